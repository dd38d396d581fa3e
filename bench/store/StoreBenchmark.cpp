// Listing, search and sync-upsert timings over a large local store.
// Run: nalvo_bench_store [message count] (default 200000). With NALVO_BENCH_DB set to a
// file path, the store is kept there and reused by later runs (a file of an older
// schema is upgraded on the first open, which is timed, and the file size printed).
// NALVO_BENCH_ONLY=text runs only the measurements whose name holds the text.
// NALVO_BENCH_ANALYZE=1 adds a comparison with sampled planner statistics. Each line
// gives wall-time median, p95 and p99 and the median CPU time of the measuring thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/CancelledError.h"
#include "model/StableMessageID.h"
#include "store/AccountStore.h"
#include "store/Database.h"
#include "store/DatabaseError.h"
#include "store/MessageStore.h"
#include "store/Migrator.h"

using namespace nalvo;
using namespace nalvo::store;
using model::MailboxSelection;

namespace {

// Also the stride of the bulk load: message i goes to account i % accountCount, and the sync
// measurement relies on that to name messages of account 0.
constexpr int accountCount = 3;
// Nine system labels leave 31 user labels, Label_9 to Label_39. labelsFor draws with r() % 31, so
// changing this count or systemLabels means changing that figure too.
constexpr int labelsPerAccount = 40;
const std::vector<std::string> systemLabels = {"INBOX", "UNREAD", "STARRED", "IMPORTANT", "SENT",
                                               "DRAFT", "TRASH",  "SPAM",    "CHAT"};
const std::vector<std::string> words = {"meeting", "report", "invoice", "project", "update", "weekly", "team",
                                        "review",  "budget", "travel",  "launch",  "notes",  "draft",  "order",
                                        "payment", "offer",  "welcome", "reminder", "schedule", "question"};
const std::vector<std::string> domains = {"acme.test", "example.com", "mail.test", "corp.test", "shop.test"};

struct Timing {
    double median;
    double p95;
    double p99;
};

// Sorts its own copy of the samples, which must not be empty. Indexes are cut down to whole
// numbers: 50 samples give index 25 for the median, 47 for p95 and 49 for p99. With 20 samples p95
// and p99 both land on index 19, the slowest run.
Timing timingOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(static_cast<double>(ms.size()) * q))]; };
    return {ms[ms.size() / 2], at(0.95), at(0.99)};
}

// This clock advances only while the calling thread is on a processor, so waiting for the disk, a
// lock or other programs is left out, and so is work done by other threads.
double threadCPUms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// CPU time of the measuring thread per run, median: on a busy machine it shows what the
// wall time would be on an idle one.
double lastCPUMedian = 0;

// Calls body once untimed, then up to runs times. After five timed runs it stops as soon as the
// total passes budgetMs: a body of 3 s is at 9 s after three runs, still gets its five, then ends.
// runs must be at least 1. A body that changes the store has to bear the extra warm-up call.
Timing measure(int runs, const std::function<void()>& body, double budgetMs = 8'000) {
    std::vector<double> ms;
    std::vector<double> cpu;
    body();  // warm the page cache and the statement cache
    double spent = 0;
    for (int i = 0; i < runs && (i < 5 || spent < budgetMs); ++i) {
        auto start = std::chrono::steady_clock::now();
        // The CPU clock is read inside the wall-clock interval, so the cost of reading it falls on
        // the wall time and not on the CPU figure.
        const double cpuStart = threadCPUms();
        body();
        cpu.push_back(threadCPUms() - cpuStart);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        spent += ms.back();
    }
    std::sort(cpu.begin(), cpu.end());
    // CPU times are sorted apart from wall times, so the two medians may come from different runs.
    // The value is left in a global for the next report to print.
    lastCPUMedian = cpu[cpu.size() / 2];
    return timingOf(ms);
}

// NALVO_BENCH_ONLY=text runs only the measurements whose name contains the text.
bool wanted(const std::string& name) {
    // The match is a case-sensitive substring test. Without the variable each measurement runs.
    const char* only = std::getenv("NALVO_BENCH_ONLY");
    return !only || name.find(only) != std::string::npos;
}

// Prints lastCPUMedian next to the timing it is given, so it has to be called before another
// measure overwrites that value. Passing measure(...) directly as the argument keeps the pair
// together.
void report(const std::string& name, Timing t, const char* unit = "ms") {
    std::printf("%-48s median %8.3f %s   p95 %8.3f %s   p99 %8.3f %s   cpu %8.3f %s\n", name.c_str(), t.median, unit,
                t.p95, unit, t.p99, unit, lastCPUMedian, unit);
}

// Works from the page figures SQLite itself reports, so unused pages inside the file count too:
// 1,024 pages of 4,096 bytes are 4 MiB.
double fileMiB(Database& db) {
    return db.read([](Connection& connection) {
        auto pages = connection.prepare("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()");
        pages.step();
        return static_cast<double>(pages.integer(0)) / (1024.0 * 1024.0);
    });
}

// Prints how SQLite would run the query without running it. The arguments are bound just as for a
// real run.
void explain(Database& db, const char* title, const Query& query) {
    std::printf("\nEXPLAIN QUERY PLAN: %s\n", title);
    db.read([&](Connection& connection) {
        auto plan = connection.prepare("EXPLAIN QUERY PLAN " + query.sql);
        // SQLite numbers its parameters from 1, hence the increment before each bind.
        int index = 0;
        for (const auto& argument : query.arguments)
            std::visit([&](const auto& value) { plan.bind(++index, value); }, argument);
        // Columns 0 and 1 are the id of a plan step and the id of its parent, from which the tree
        // can be read; column 3 is the description.
        while (plan.step()) std::printf("  [%lld<-%lld] %s\n", static_cast<long long>(plan.integer(0)),
                                        static_cast<long long>(plan.integer(1)), plan.text(3).c_str());
    });
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
std::string joined(std::initializer_list<std::string> pieces) {
    std::string text;
    for (const auto& piece : pieces) text += piece;
    return text;
}

// Draws one random number per word, and the same word may come up twice. Changing a count shifts
// the sequence for everything generated after it.
std::string phrase(std::mt19937& rng, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += words[rng() % words.size()];
    }
    return text;
}

}  // namespace

int run(int argc, char** argv);

int main(int argc, char** argv) {
    try {
        // The work sits in its own function so that a database error from any step ends here, with
        // a message and exit status 1.
        return run(argc, argv);
    } catch (const DatabaseError& error) {
        std::fprintf(stderr, "database error: %s (%d)\n", error.detail().c_str(), error.sqliteCode());
        return 1;
    }
}

int run(int argc, char** argv) {
    const int messageCount = argc > 1 ? std::atoi(argv[1]) : 200'000;
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable string, and the
    // path may be taken from it only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "nalvo-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;

    int status = 0;
    {
        const char* keptFile = std::getenv("NALVO_BENCH_DB");
        // This has to be asked before the database is opened: opening creates a file that is not
        // there yet, and a new store would then pass for a reused one.
        const bool reuse = keptFile && std::filesystem::exists(keptFile);
        // The kept file lies where the variable says and not in the temporary directory, so the
        // clean-up at the end leaves it in place.
        const std::filesystem::path file = keptFile ? std::filesystem::path(keptFile) : dir / "nalvo.sqlite";
        // A kept file from an older build is upgraded here, so this is the one-time cost.
        auto openStart = std::chrono::steady_clock::now();
        auto db = std::make_shared<Database>(file);
        const double firstOpenMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - openStart).count();
        AccountStore accounts(db);
        MessageStore messages(db);
        // The fixed seed repeats the same draws on each run. Account ids and dates still differ,
        // as they come from random UUIDs and the current time.
        std::mt19937 rng(42);

        std::vector<model::MailAccount> accountList;
        // A reused store brings its own accounts, and the loop below is then skipped. Later code
        // indexes accountList up to 2, so a kept file must hold at least three accounts.
        if (reuse) accountList = accounts.loadAccounts();
        for (int a = 0; !reuse && a < accountCount; ++a) {
            model::MailAccount account;
            account.id = UUID::random();
            account.email = joined({"user", std::to_string(a), "@example.com"});
            account.colorName = "blue";
            account.createdAt = Instant::now();
            accounts.upsertAccount(account);
            accountList.push_back(account);

            std::vector<model::MailLabel> labels;
            for (int l = 0; l < labelsPerAccount; ++l) {
                model::MailLabel label;
                label.id = UUID::random();
                label.accountId = account.id;
                // Labels 0 to 8 take the system names and the rest are numbered from 9, so Label_9
                // is the first user label.
                label.gmailLabelId = l < static_cast<int>(systemLabels.size()) ? systemLabels[l]
                                                                               : joined({"Label_", std::to_string(l)});
                label.name = label.gmailLabelId;
                label.type = l < static_cast<int>(systemLabels.size()) ? "system" : "user";
                labels.push_back(label);
            }
            messages.replaceLabels(labels, account.id);
        }

        // Label mix per message: inbox 35% (a fifth of it unread), sent 10%, drafts 1%,
        // trash 3%, spam 3%, chats 1%, the rest archived; starred 4%, important 20%, and
        // 40% carry one or two user labels.
        auto labelsFor = [&](std::mt19937& r) {
            std::vector<std::string> ids;
            // One draw decides the place, and the bounds below are running totals: 47 passes 46
            // and is under 49, so it means trash. Values from 53 to 99 match no branch, which
            // leaves 47% archived.
            int where = static_cast<int>(r() % 100);
            if (where < 35) {
                ids.push_back("INBOX");
                if (r() % 5 == 0) ids.push_back("UNREAD");
            } else if (where < 45) {
                ids.push_back("SENT");
            } else if (where < 46) {
                ids.push_back("DRAFT");
            } else if (where < 49) {
                ids.push_back("TRASH");
            } else if (where < 52) {
                ids.push_back("SPAM");
            } else if (where < 53) {
                ids.push_back("CHAT");
            }
            // Starred and important are drawn apart from the place, so a message in the trash or
            // the archive can carry them too.
            if (r() % 25 == 0) ids.push_back("STARRED");
            if (r() % 5 == 0) ids.push_back("IMPORTANT");
            // Values 0 to 3 give a first user label (40%), and 0 gives a second as well (10%).
            // Both draws can hit the same label, so the list may hold a duplicate.
            int user = static_cast<int>(r() % 10);
            if (user < 4) ids.push_back(joined({"Label_", std::to_string(systemLabels.size() + r() % 31)}));
            if (user == 0) ids.push_back(joined({"Label_", std::to_string(systemLabels.size() + r() % 31)}));
            return ids;
        };
        // Taken once, so all generated dates count back from the same moment however long the load
        // takes.
        const auto newest = Instant::now();
        auto makeMessage = [&](std::mt19937& r, const model::MailAccount& account, const std::string& gmailId) {
            model::MailMessage m;
            // The id follows from the account and the Gmail id. Generating a message again with
            // the same pair gives the same id with new contents, which is how the sync measurement
            // updates rows that are already stored.
            m.id = model::stableMessageID(account.id, gmailId);
            m.accountId = account.id;
            m.gmailMessageId = gmailId;
            // With 200,000 messages and 80,000 thread names, each name is used 2.5 times on
            // average. Accounts share the names, so a conversation is identified only together
            // with its account.
            m.gmailThreadId = joined({"thread-", std::to_string(r() % 80'000)});
            m.subject = phrase(r, 4);
            m.senderName = phrase(r, 2);
            m.senderEmail = words[r() % words.size()] + "@" + domains[r() % domains.size()];
            m.snippet = phrase(r, 14);
            // A few senders with non-ASCII names: rare terms, long and short.
            if (r() % 500 == 0) m.senderName = "Zo\xc3\xab \xc3\x9cnal";
            // Five years of mail.
            m.date = newest - std::chrono::seconds(static_cast<std::int64_t>(r() % (5LL * 365 * 86'400)));
            // One message in a hundred has no internal date, so orderings by
            // COALESCE(internal_date, date) also meet the fallback.
            if (r() % 100 != 0) m.internalDate = m.date;
            m.isUnread = r() % 5 == 0;
            m.labelIds = labelsFor(r);
            m.lastFetchedAt = newest;
            return m;
        };

        auto loadStart = std::chrono::steady_clock::now();
        // Bulk load in one transaction with the store's own statements; the timed
        // sync below goes through upsertMessage.
        if (!reuse) db->write([&](Connection& connection) {
            // message_labels refers to rows of the labels table, and each account has its own row
            // for a name such as INBOX. One map per account turns the name into the right row id.
            std::vector<std::unordered_map<std::string, std::string>> labelRows(accountCount);
            for (int a = 0; a < accountCount; ++a) {
                auto select = connection.prepare("SELECT gmail_label_id, id FROM labels WHERE account_id = ?");
                select.bindAll(accountList[a].id);
                while (select.step()) labelRows[a][select.text(0)] = select.text(1);
            }
            for (int i = 0; i < messageCount; ++i) {
                // Spreads the messages in turn: g0, g3 and g6 belong to account 0, g1 and g4 to
                // account 1.
                int a = i % accountCount;
                auto m = makeMessage(rng, accountList[a], joined({"g", std::to_string(i)}));
                // The bound values must stay in the order of the fifteen columns named in the
                // statement.
                connection
                    .prepare(
                        "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, "
                        "sender_name, sender_email, snippet, date, internal_date, is_unread, is_starred, "
                        "has_attachments, last_fetched_at, recipients_raw) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, ?, ?, ?)")
                    .bindAll(m.id, m.accountId, m.gmailMessageId, m.gmailThreadId, m.subject, m.senderName,
                             m.senderEmail, m.snippet, m.date, m.internalDate, m.isUnread, m.isStarred,
                             m.hasAttachments, m.lastFetchedAt, m.recipientsRaw)
                    .run();
                // unique removes only neighbouring duplicates, so the list is sorted first:
                // Label_12, INBOX, Label_12 becomes INBOX, Label_12. Without this, a message with
                // a doubled draw would have the same link inserted twice.
                std::sort(m.labelIds.begin(), m.labelIds.end());
                m.labelIds.erase(std::unique(m.labelIds.begin(), m.labelIds.end()), m.labelIds.end());
                // The lookup with [] would add an empty id for an unknown name, so labelsFor may
                // only return labels that were created above.
                for (const auto& label : m.labelIds)
                    connection.prepare("INSERT INTO message_labels (message_id, label_id) VALUES (?, ?)")
                        .bindAll(m.id, labelRows[a][label])
                        .run();
            }
        });
        if (reuse)
            std::printf("store: reused %s\n", file.c_str());
        else
            std::printf("store: %d messages, %d accounts, %d labels each (%d in all); loaded in %.1f s\n",
                        messageCount, accountCount, labelsPerAccount, accountCount * labelsPerAccount,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
        // Counted in the store itself, because the message count from the command line says
        // nothing about a reused file.
        db->read([&](Connection& connection) {
            auto counts = connection.prepare("SELECT (SELECT COUNT(*) FROM messages), (SELECT COUNT(*) FROM message_labels)");
            counts.step();
            std::printf("messages: %lld, label links: %lld\n", static_cast<long long>(counts.integer(0)),
                        static_cast<long long>(counts.integer(1)));
        });
        std::printf("first open (with any pending migration)       %8.3f ms\n", firstOpenMs);
        std::printf("file size %.1f MiB\n", fileMiB(*db));
        // A second connection next to the first, as a program start would open it.
        if (wanted("open")) report("open an up-to-date store", measure(20, [&] { Database again(file); }));
        std::printf("\n");

        std::vector<UUID> allIds;
        for (const auto& account : accountList) allIds.push_back(account.id);
        const MessageFilter allInboxes{MailboxSelection(MailboxSelection::Kind::allInboxes), allIds};
        // The selection names its account itself, so no list of accounts is passed. A user label
        // is on about 1.6% of an account's messages (0.5 labels per message spread over 31).
        const MessageFilter oneLabel{MailboxSelection::label(accountList[0].id, "Label_12"), std::nullopt};
        const MessageFilter archive{MailboxSelection(MailboxSelection::Kind::archive), allIds};
        const MessageFilter accountInbox{MailboxSelection::account(accountList[1].id), std::nullopt};
        const std::vector<std::string> twoWords = {"invoice", "acme"};
        std::string threadId;
        db->read([&](Connection& connection) {
            // Picks the conversation of the newest message in account 1. If that account has no
            // messages, threadId stays empty.
            auto newest = connection.prepare(
                "SELECT gmail_thread_id FROM messages WHERE account_id = ? ORDER BY COALESCE(internal_date, date) "
                "DESC LIMIT 1");
            newest.bindAll(accountList[1].id);
            if (newest.step()) threadId = newest.text(0);
        });

        const int runs = 50;
        // IMPORTANT is on about a fifth of the messages, against under 2% for a user label, so the
        // two listings show how the cost depends on how common the label is.
        const MessageFilter denseLabel{MailboxSelection::label(accountList[0].id, "IMPORTANT"), std::nullopt};
        const MessageFilter starred{MailboxSelection(MailboxSelection::Kind::starred), allIds};
        const MessageFilter important{MailboxSelection(MailboxSelection::Kind::important), allIds};
        // The list holds pointers, so the filters above must stay alive as long as measureReads
        // can be called.
        const std::vector<std::pair<std::string, const MessageFilter*>> listings = {
            {"All Inboxes", &allInboxes},         {"account inbox", &accountInbox},
            {"dense label (IMPORTANT of one)", &denseLabel}, {"sparse user label", &oneLabel},
            {"Starred", &starred},                {"Important", &important},
            {"Archive", &archive}};
        // Searches typed into the search field: long and short terms, hits and none.
        const std::vector<std::vector<std::string>> searches = {
            {"invoice", "acme"}, {"invoice"}, {"acme"}, {"weekly team"}, {"meeting", "notes", "budget"},
            {"example.com"}, {"ice"}, {"nothing-like-this"}, {"xyz"}, {"\xc3\xa9xample"}, {"50%"}, {"a_b"},
            {"invoice", "e"}, {"e"}, {"ee"}, {"zo\xc3\xab"}, {"\xc3\xab"}, {"\xc3\xbcn"}, {"z"}, {"zq"}, {"\xc3\xbc"}, {"%"}, {}};
        // The text becomes part of the measurement's name, which NALVO_BENCH_ONLY is matched
        // against: the terms invoice and acme give "invoice acme" in quotes. A size above 1 means
        // that something follows the opening quote, so a space is due.
        auto termsText = [](const std::vector<std::string>& terms) {
            std::string text = "\"";
            for (const auto& term : terms) text += (text.size() > 1 ? " " : "") + term;
            return text + "\"";
        };
        // Kept as a lambda because the same reads are measured again under other planner
        // statistics.
        auto measureReads = [&] {
            std::size_t count = 0;
            for (const auto& [name, filter] : listings) {
                // The name is tested without the ", 200 newest" that report adds, so a filter text
                // has to match the shorter form, such as "list Starred".
                if (!wanted("list " + name)) continue;
                report("list " + name + ", 200 newest",
                       measure(runs, [&] { count = messages.fetchMessages(*filter, 200).size(); }));
                // count is overwritten by each call, so this shows the rows of the last run.
                std::printf("  (%zu rows)\n", count);
            }
            if (wanted("one conversation")) report("one conversation (threadMessages)",
                   measure(runs, [&] { count = messages.threadMessages(accountList[1].id, threadId).size(); }));
            for (std::int64_t limit : {200, 5000}) {
                for (const auto& terms : searches) {
                    if (!wanted("search " + termsText(terms) + ", limit " + std::to_string(limit))) continue;
                    report("search " + termsText(terms) + ", limit " + std::to_string(limit),
                           measure(20, [&] { count = messages.searchMessages(terms, limit).size(); }));
                    std::printf("  (%zu rows)\n", count);
                }
            }
            // A short search that reads much of the store (every match of "e"); a newer
            // keystroke's search stops it. Time from the stop request until the old call
            // returned.
            std::vector<double> latencies;
            // When the measurement is not wanted the loop runs zero times, and the empty list then
            // skips the report below.
            for (int i = 0; i < (wanted("interrupt") ? 20 : 0); ++i) {
                // A stop request can't be taken back, so each attempt needs a fresh source.
                std::stop_source first;
                // started is atomic because the main thread polls it while the other runs. ended
                // and cancelled can be plain variables, as they are read only after join.
                std::atomic<bool> started{false};
                std::chrono::steady_clock::time_point ended;
                bool cancelled = false;
                std::thread running([&] {
                    started = true;
                    try {
                        // The large limit keeps the search from ending early with a full page of
                        // results, so that there is still work to stop.
                        messages.searchMessages({"e"}, 100'000, first.get_token());
                    } catch (const CancelledError&) {
                        // Only a search that was really stopped counts. One that finished before
                        // the request leaves cancelled false and adds no latency.
                        cancelled = true;
                    }
                    ended = std::chrono::steady_clock::now();
                });
                while (!started) std::this_thread::yield();
                // started is set just before the search is called, so this pause lets the search
                // get under way before the stop arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
                const auto requested = std::chrono::steady_clock::now();
                first.request_stop();
                // Plays the newer keystroke while the old search is winding down. Nobody keeps
                // this token's source, so no stop is ever requested through it.
                messages.searchMessages({"zq"}, 200, std::stop_source().get_token());
                running.join();
                if (cancelled)
                    latencies.push_back(std::chrono::duration<double, std::milli>(ended - requested).count());
            }
            // The latencies are wall times taken across two threads and have no CPU figure.
            // Without the reset, report would print the one left by the previous measurement.
            lastCPUMedian = 0;
            if (!latencies.empty()) report("interrupt a short search (stop to return)", timingOf(latencies));
            if (!latencies.empty()) std::printf("  (%zu of 20 interrupted)\n", latencies.size());
        };
        auto explainAll = [&] {
            explain(*db, "All Inboxes", *listingQuery(allInboxes, 200));
            explain(*db, "one account inbox", *listingQuery(accountInbox, 200));
            // A label listing is built in two steps: the label rows are really read from the store
            // first, then the listing query is made from them. walkedLabel is dereferenced
            // unchecked, so pass only filters for which it gives a label.
            auto labelQuery = [&](const MessageFilter& filter) {
                auto rowsQuery = *walkedLabelRowsQuery(filter, *walkedLabel(filter));
                std::vector<LabelRow> rows;
                db->read([&](Connection& connection) {
                    auto select = connection.prepare(rowsQuery.sql);
                    int index = 0;
                    for (const auto& argument : rowsQuery.arguments)
                        std::visit([&](const auto& value) { select.bind(++index, value); }, argument);
                    while (select.step()) rows.push_back({select.text(0), select.text(1)});
                });
                return labelListingQuery(filter, rows, 200);
            };
            explain(*db, "one user label", labelQuery(oneLabel));
            explain(*db, "Starred", labelQuery(starred));
            explain(*db, "Archive", *listingQuery(archive, 200));
            explain(*db, "search", searchQuery(twoWords, 200));
        };

        std::printf("== the schema as migrated\n");
        measureReads();

        // One sync's worth: 200 upserts of one account, each its own transaction, half
        // of them already cached.
        std::mt19937 syncRng(7);
        int round = 0;
        if (wanted("sync")) {
            // Generating the messages is part of the timed work here, unlike in the page
            // measurements below, which build theirs beforehand.
            auto upserts = [&] {
                ++round;
                for (int i = 0; i < 200; ++i) {
                    // Odd i names a loaded message of account 0, whose numbers are multiples of
                    // three: i = 1 gives g3 and i = 199 gives g597. Even i includes the round, so
                    // it is a new message on every call.
                    std::string gmailId = i % 2 ? joined({"g", std::to_string(i * accountCount)})
                                                : joined({"new-", std::to_string(round), "-", std::to_string(i)});
                    messages.upsertMessage(makeMessage(syncRng, accountList[0], gmailId));
                }
            };
            // On a store of this run, first without what keeps the search index and the
            // label walks current (the schema before them), then with each part back, on
            // the very same store.
            // Each part as the latest migration that writes it has it.
            const Migrator migrator = makeMigrator();
            // Walks the migrations from the newest back, runs the statements that start with the
            // prefix in the first migration that has any, and stops there. Going on would run
            // older definitions of things that have just been created again.
            auto restore = [&](std::string_view prefix) {
                db->write([&](Connection& connection) {
                    const auto& all = migrator.migrations();
                    for (auto migration = all.rbegin(); migration != all.rend(); ++migration) {
                        bool found = false;
                        for (const auto& sql : migration->statements)
                            if (sql.rfind(prefix, 0) == 0) {
                                connection.execute(sql);
                                found = true;
                            }
                        if (found) break;
                    }
                });
            };
            // Taking the schema apart is limited to the temporary store. With a kept file, only
            // the full upsert measurement below runs.
            if (!keptFile) {
                db->write([](Connection& connection) {
                    // Each name dropped here must be put back by one of the restore calls below,
                    // before the measurement of the full schema.
                    connection.execute(
                        "DROP TRIGGER messages_search_insert; DROP TRIGGER message_search_flush;"
                        "DROP TRIGGER messages_search_update; DROP TRIGGER message_labels_sort_date;"
                        "DROP TRIGGER messages_sort_date; DROP INDEX idx_message_labels_label_date;");
                });
                report("sync: 200 upserts without any index upkeep", measure(20, upserts));
                restore("CREATE INDEX idx_message_labels_label_date");
                restore("CREATE TRIGGER message_labels_sort_date");
                restore("CREATE TRIGGER messages_sort_date");
                report("sync: 200 upserts with the label dates only", measure(20, upserts));
                // The prefix covers both the insert and the update trigger. message_search_flush
                // is spelled without the s, so it needs its own call.
                restore("CREATE TRIGGER messages_search");
                restore("CREATE TRIGGER message_search_flush");
            }
            auto syncTiming = measure(20, upserts);
            report("sync: 200 upserts (one transaction each)", syncTiming);
            // A median of 50 ms for 200 upserts gives 200 / 0.05 = 4,000 per second.
            std::printf("  throughput %.0f upserts/s at the median\n", 200.0 / (syncTiming.median / 1000.0));
            std::vector<model::MailMessage> page;
            // Built outside the timed part, so the page measurements do not include generating
            // text.
            for (int i = 0; i < 200; ++i)
                page.push_back(makeMessage(syncRng, accountList[0], joined({"page-", std::to_string(i)})));
            report("sync: 200 upserts, one page per transaction", measure(20, [&] {
                       // round keeps counting across the measurements, so the ids never repeat and
                       // each run inserts 200 new messages instead of updating the last ones.
                       ++round;
                       for (std::size_t i = 0; i < page.size(); ++i) {
                           page[i].gmailMessageId = joined({"page-", std::to_string(round), "-", std::to_string(i)});
                           // The id depends on the Gmail id, so it has to be worked out again
                           // after each renaming. Otherwise the new message would keep the id of
                           // the previous round.
                           page[i].id = model::stableMessageID(page[i].accountId, page[i].gmailMessageId);
                       }
                       messages.upsertMessages(std::vector(page.begin(), page.begin() + 100));
                       messages.upsertMessages(std::vector(page.begin() + 100, page.end()));
                   }));
            // What a sync pass writes: its pages, then the queue taken into the search index.
            report("sync: 200 upserts by pages, then indexed", measure(20, [&] {
                       ++round;
                       for (std::size_t i = 0; i < page.size(); ++i) {
                           page[i].gmailMessageId = joined({"page-", std::to_string(round), "-", std::to_string(i)});
                           page[i].id = model::stableMessageID(page[i].accountId, page[i].gmailMessageId);
                       }
                       messages.upsertMessages(std::vector(page.begin(), page.begin() + 100));
                       messages.upsertMessages(std::vector(page.begin() + 100, page.end()));
                       // The flush is inside the timed body, so the figure includes the indexing
                       // that the measurement before it leaves queued.
                       messages.flushSearchIndex();
                   }));
        }
        // Single upserts only queue their messages for the search index until a sync takes
        // the queue in (or it reaches its bound); every search checks the queued ones.
        if (wanted("queue")) {
            // Empties the queue of whatever the sync measurements left, so that the searches below
            // start from the 500 messages added here.
            messages.flushSearchIndex();
            std::mt19937 queueRng(11);
            for (int i = 0; i < 500; ++i)
                messages.upsertMessage(makeMessage(queueRng, accountList[2], joined({"queued-", std::to_string(i)})));
            for (const auto& terms : std::vector<std::vector<std::string>>{{"invoice", "acme"}, {"xyz"}, {"e"}, {"zq"}})
                report("search " + termsText(terms) + " with 500 queued",
                       measure(20, [&] { messages.searchMessages(terms, 200); }));
            // Timed once by hand and not through measure: the first flush empties the queue, so a
            // warm-up call would leave nothing to time.
            const auto flushStart = std::chrono::steady_clock::now();
            messages.flushSearchIndex();
            std::printf("take in 500 queued messages                    %8.3f ms\n",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - flushStart)
                            .count());
        }
        if (wanted("explain")) explainAll();
        if (wanted("explain")) explain(*db, "labels of one message",
                {"SELECT l.gmail_label_id\nFROM message_labels ml\nJOIN labels l ON l.id = ml.label_id\nWHERE "
                 "ml.message_id = ?",
                 {std::string("x")}});

        // For comparison only (NALVO_BENCH_ANALYZE=1): statistics measured by a sampled
        // ANALYZE replace the fixed figures the schema carries. Drops them afterwards,
        // so a kept file must be rebuilt before it is used again.
        if (std::getenv("NALVO_BENCH_ANALYZE")) {
            // measure makes a warm-up call first, so ANALYZE runs twice and the second run is the
            // one reported.
            auto analyze = measure(1, [&] {
                db->write([](Connection& connection) {
                    // The limit applies to the connection it is set on, so it must be set in the
                    // same write and before ANALYZE.
                    connection.execute("PRAGMA analysis_limit = 400");
                    connection.execute("ANALYZE");
                });
            });
            std::printf("\n== with sampled statistics (analysis_limit = 400) in place of the fixed ones\n");
            report("ANALYZE", analyze);
            // Repeats the same measurements under the same names, so the lines can be compared
            // with the first set.
            measureReads();
            explainAll();
        }
    }
    std::error_code ignored;
    // The block above has ended, so the stores and the database are already closed when their
    // directory goes. The error_code form reports a failure there instead of throwing, and a
    // failed clean-up does not change the exit status.
    std::filesystem::remove_all(dir, ignored);
    return status;
}
