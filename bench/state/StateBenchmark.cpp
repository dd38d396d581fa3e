// What the message list costs the state object over a large local store: a full
// rebuild of All Inboxes (fetch, group, filter) and search as the user types.
// Run: nalvo_bench_state [message count] (default 200000).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/ManualScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/HTTPClient.h"
#include "model/StableMessageID.h"
#include "state/AppState.h"
#include "store/Connection.h"
#include "store/Database.h"
#include "store/Statement.h"

using namespace nalvo;
using model::MailboxSelection;

namespace {

constexpr int accountCount = 3;
const std::vector<std::string> systemLabels = {"INBOX",     "UNREAD",          "STARRED",
                                               "IMPORTANT", "SENT",            "DRAFT",
                                               "TRASH",     "SPAM",            "CATEGORY_SOCIAL",
                                               "CATEGORY_PROMOTIONS", "CATEGORY_UPDATES", "CATEGORY_FORUMS"};
const std::vector<std::string> words = {"meeting", "report", "invoice", "project", "update", "weekly", "team",
                                        "review",  "budget", "travel",  "launch",  "notes",  "draft",  "order",
                                        "payment", "offer",  "welcome", "reminder", "schedule", "question"};

struct Timing {
    double median;
    double p99;
};

// `before` runs untimed ahead of each timed `body`.
Timing measure(int runs, const std::function<void()>& body, const std::function<void()>& before = {}) {
    std::vector<double> ms;
    if (before) before();
    body();
    for (int i = 0; i < runs; ++i) {
        if (before) before();
        auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    auto p99Index = std::min(ms.size() - 1, static_cast<std::size_t>(static_cast<double>(ms.size()) * 0.99));
    return {ms[ms.size() / 2], ms[p99Index]};
}

void report(const char* name, Timing t, double goal) {
    std::printf("%-52s median %8.3f ms   p99 %8.3f ms   goal < %4.0f ms  %s\n", name, t.median, t.p99, goal,
                t.median < goal ? "met" : "MISSED");
}

std::string phrase(std::mt19937& rng, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += words[rng() % words.size()];
    }
    return text;
}

void fill(store::Database& db, const std::vector<model::MailAccount>& accounts, int messageCount) {
    std::mt19937 rng(42);
    const auto newest = Instant::now();
    db.write([&](store::Connection& connection) {
        std::vector<std::vector<std::string>> labelRows(accounts.size());
        for (std::size_t a = 0; a < accounts.size(); ++a) {
            for (const auto& label : systemLabels) {
                auto id = UUID::random();
                connection.prepare("INSERT INTO labels (id, account_id, gmail_label_id, name, type) VALUES (?, ?, ?, ?, ?)")
                    .bindAll(id, accounts[a].id, label, label, std::string("system"))
                    .run();
                labelRows[a].push_back(id.text());
            }
        }
        auto labelIndex = [](const std::string& name) {
            return static_cast<std::size_t>(std::find(systemLabels.begin(), systemLabels.end(), name) - systemLabels.begin());
        };
        for (int i = 0; i < messageCount; ++i) {
            const auto& account = accounts[i % accounts.size()];
            model::MailMessage m;
            m.gmailMessageId = "g" + std::to_string(i);
            m.id = model::stableMessageID(account.id, m.gmailMessageId);
            m.accountId = account.id;
            m.gmailThreadId = "thread-" + std::to_string(rng() % 80'000);
            m.subject = phrase(rng, 4);
            m.senderName = phrase(rng, 2);
            m.senderEmail = words[rng() % words.size()] + "@example.com";
            m.snippet = phrase(rng, 14);
            m.date = newest - std::chrono::seconds(static_cast<std::int64_t>(rng() % (5LL * 365 * 86'400)));
            m.internalDate = m.date;
            m.isUnread = rng() % 5 == 0;
            m.isStarred = rng() % 25 == 0;
            m.lastFetchedAt = newest;
            std::vector<std::string> labels;
            if (rng() % 100 < 35) {
                labels.push_back("INBOX");
                int category = static_cast<int>(rng() % 10);
                if (category >= 6) labels.push_back(systemLabels[8 + category - 6]);
            } else {
                labels.push_back("SENT");
            }
            if (m.isUnread) labels.push_back("UNREAD");
            if (m.isStarred) labels.push_back("STARRED");
            connection
                .prepare(
                    "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, sender_name, "
                    "sender_email, snippet, date, internal_date, is_unread, is_starred, has_attachments, "
                    "last_fetched_at, recipients_raw) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .bindAll(m.id, m.accountId, m.gmailMessageId, m.gmailThreadId, m.subject, m.senderName, m.senderEmail,
                         m.snippet, m.date, m.internalDate, m.isUnread, m.isStarred, m.hasAttachments,
                         m.lastFetchedAt, m.recipientsRaw)
                .run();
            for (const auto& label : labels)
                connection.prepare("INSERT INTO message_labels (message_id, label_id) VALUES (?, ?)")
                    .bindAll(m.id, labelRows[i % accounts.size()][labelIndex(label)])
                    .run();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int messageCount = argc > 1 ? std::atoi(argv[1]) : 200'000;
    std::string pattern = (std::filesystem::temp_directory_path() / "nalvo-bench-state-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    {
        ManualScheduler scheduler;
        ScopedScheduler scope(scheduler);
        state::AppState::Dependencies dependencies;
        dependencies.folders = Folders::under(dir);
        dependencies.preferences = std::make_shared<PreferencesFile>(dependencies.folders.preferencesFile());
        dependencies.http = std::make_shared<gmail::HTTPClient>();
        dependencies.gmailBaseURL = "http://127.0.0.1:9/gmail/v1/users/me";
        dependencies.scheduler = &scheduler;
        auto state = std::make_unique<state::AppState>(std::move(dependencies));

        std::vector<model::MailAccount> accounts;
        for (int a = 0; a < accountCount; ++a) {
            model::MailAccount account;
            account.id = UUID::random();
            account.email = "user" + std::to_string(a) + "@example.com";
            account.colorName = "blue";
            state->accountStore().upsertAccount(account);
            accounts.push_back(account);
        }
        auto loadStart = std::chrono::steady_clock::now();
        fill(*store::sharedDatabase(Folders::under(dir)), accounts, messageCount);
        std::printf("store: %d messages, %d accounts; loaded in %.1f s\n\n", messageCount, accountCount,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
        state->accounts.set(accounts);
        state->showInboxCategories.set(true);
        state->showMessageListFilter.set(true);
        state->selectMailbox(MailboxSelection(MailboxSelection::Kind::allInboxes));
        state->setMessageListFilters({state::MessageListFilter::unread});
        scheduler.runPending();

        const int runs = 100;
        std::size_t shown = 0;
        // A mailbox switch: nothing is skipped as unchanged.
        report("All Inboxes, rebuilt after a switch (+ visible list)",
               measure(
                   runs,
                   [&] {
                       state->reloadMailbox();
                       shown = state->visibleThreads().size();
                   },
                   [&] {
                       scheduler.runPending();
                       state->lastReloadedMailbox.set(std::nullopt);
                       state->threads.set({});
                       state->messages.set({});
                   }),
               15);
        report("All Inboxes, rebuilt unchanged (+ visible list)",
               measure(runs,
                       [&] {
                           state->reloadMailbox();
                           shown = state->visibleThreads().size();
                       },
                       [&] { scheduler.runPending(); }),
               15);
        std::printf("  (%zu conversations of %zu shown)\n", shown, state->threads.get().size());

        state->beginSearch();
        const std::string typed = "invoice team";
        std::size_t next = 1;
        // A keystroke counts until its results are applied: the matching runs on the worker
        // pool and its answer is taken in on the scheduler thread.
        const auto waitForLocalSearch = [&] {
            scheduler.runUntil([&] {
                const auto& read = state->searchSnapshotTask.get();
                const auto& task = state->localSearchTask.get();
                return (!read || read->isDone()) && (!task || task->isDone());
            });
        };
        const auto keystroke = [&](const std::string& query) {
            state->searchQuery.set(query);
            state->runLocalSearch();
            waitForLocalSearch();
            shown = state->visibleThreads().size();
        };
        report("search, one keystroke, results applied", measure(runs, [&] { keystroke(typed.substr(0, next)); },
                                                                 [&] { next = next % typed.size() + 1; }),
               16);
        // The first keystroke of a new search, typed once the search has begun (its snapshot
        // is read while the user moves to type).
        report("search, first keystroke of a search, applied",
               measure(
                   20, [&] { keystroke("i"); },
                   [&] {
                       state->endSearch(false);
                       state->beginSearch();
                       scheduler.runUntil([&] { return state->searchCacheSnapshot.get().has_value(); });
                   }),
               16);
        state->searchQuery.set(typed);
        // The rebuild drops the snapshot; the search reads it again beside the matching.
        report("search, rebuilt after a store change, applied", measure(20, [&] {
                   state->reloadMailbox();
                   waitForLocalSearch();
               }),
               16);
        std::printf("  (%zu conversations found for \"%s\")\n", state->searchThreads.get().size(),
                    state->searchQuery.get().c_str());
        scheduler.runPending();
    }
    std::filesystem::remove_all(dir);
    return 0;
}
