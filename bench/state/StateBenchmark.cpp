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
#include "state/AppState.h"
#include "store/Database.h"
#include "support/BenchMailbox.h"
#include "support/PropertyWriter.h"

using namespace nalvo;
using model::MailboxSelection;
using state::PropertyWriter;
using bench::accountCount;
using bench::fill;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    const int messageCount = argc > 1 ? std::atoi(argv[1]) : 200'000;
    std::string pattern = (std::filesystem::temp_directory_path() / "nalvo-bench-state-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    {
        ManualScheduler scheduler;
        ScopedScheduler scope(scheduler);
        auto state = bench::benchState(dir, scheduler);

        const auto accounts = bench::storedAccounts(*state);
        auto loadStart = std::chrono::steady_clock::now();
        fill(*store::sharedDatabase(Folders::under(dir)), accounts, messageCount);
        std::printf("store: %d messages, %d accounts; loaded in %.1f s\n\n", messageCount, accountCount,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count());
        PropertyWriter::set(state->accountList().accounts, accounts);
        PropertyWriter::set(state->preferences().showInboxCategories, true);
        PropertyWriter::set(state->preferences().showMessageListFilter, true);
        state->mailboxList().selectMailbox(MailboxSelection(MailboxSelection::Kind::allInboxes));
        state->mailboxList().setMessageListFilters({state::MessageListFilter::unread});
        scheduler.runPending();

        const int runs = 100;
        std::size_t shown = 0;
        // A mailbox switch: nothing is skipped as unchanged.
        report("All Inboxes, rebuilt after a switch (+ visible list)",
               measure(
                   runs,
                   [&] {
                       state->mailboxList().reloadMailbox();
                       shown = state->mailboxList().visibleThreads().size();
                   },
                   [&] {
                       scheduler.runPending();
                       PropertyWriter::set(state->mailboxList().lastReloadedMailbox, std::nullopt);
                       PropertyWriter::set(state->mailboxList().threads, {});
                       PropertyWriter::set(state->mailboxList().messages, {});
                   }),
               15);
        report("All Inboxes, rebuilt unchanged (+ visible list)",
               measure(
                   runs,
                   [&] {
                       state->mailboxList().reloadMailbox();
                       shown = state->mailboxList().visibleThreads().size();
                   },
                   [&] { scheduler.runPending(); }),
               15);
        std::printf("  (%zu conversations of %zu shown)\n", shown, state->mailboxList().threads.get().size());

        report(
            "search snapshot, read from the store",
            measure(20,
                    [&] {
                        shown =
                            state->messageStore().searchMessages({}, state::SearchState::kSearchSnapshotLimit).size();
                    }),
            16);
        state->search().beginSearch();
        const std::string typed = "invoice team";
        std::size_t next = 1;
        // A keystroke counts until its results are applied: the matching runs on the worker
        // pool and its answer is taken in on the scheduler thread.
        const auto waitForLocalSearch = [&] {
            scheduler.runUntil([&] {
                const auto& read = state->search().searchSnapshotTask.get();
                const auto& task = state->search().localSearchTask.get();
                return (!read || read->isDone()) && (!task || task->isDone());
            });
        };
        const auto keystroke = [&](const std::string& query) {
            PropertyWriter::set(state->search().searchQuery, query);
            state->search().runLocalSearch();
            waitForLocalSearch();
            shown = state->mailboxList().visibleThreads().size();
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
                       state->search().endSearch(false);
                       state->search().beginSearch();
                       scheduler.runUntil([&] { return state->search().searchCacheSnapshot.get() != nullptr; });
                   }),
               16);
        PropertyWriter::set(state->search().searchQuery, typed);
        // A rebuild with nothing written keeps the snapshot; after a write (one message
        // changes, as a sync does) the snapshot is read again off the main thread.
        report("search, rebuilt with the store unchanged, applied", measure(20, [&] {
                   state->mailboxList().reloadMailbox();
                   waitForLocalSearch();
               }),
               16);
        auto changed = state->search().searchCacheSnapshot.get()->front();
        const auto writeOne = [&] {
            changed.isUnread = !changed.isUnread;
            state->messageStore().upsertMessage(changed);
        };
        // Until the results hold the change: the fresh read and the search after it, all
        // off the main thread.
        report("search, rebuilt after a store change, fresh results", measure(
                   20,
                   [&] {
                       state->mailboxList().reloadMailbox();
                       waitForLocalSearch();
                   },
                   writeOne),
               16);
        // A keystroke right after a sync wrote and rebuilt: it is searched in the snapshot
        // held until the fresh one arrives (which searches again).
        const auto waitForSearchOnly = [&] {
            scheduler.runUntil([&] {
                const auto& task = state->search().localSearchTask.get();
                return !task || task->isDone();
            });
        };
        report("search, keystroke after a store change, applied",
               measure(
                   20,
                   [&] {
                       PropertyWriter::set(state->search().searchQuery, typed.substr(0, next));
                       state->search().runLocalSearch();
                       waitForSearchOnly();
                   },
                   [&] {
                       waitForLocalSearch();
                       next = next % typed.size() + 1;
                       writeOne();
                       state->mailboxList().reloadMailbox();
                   }),
               16);
        waitForLocalSearch();
        PropertyWriter::set(state->search().searchQuery, typed);
        state->search().runLocalSearch();
        waitForLocalSearch();
        std::printf("  (%zu conversations found for \"%s\")\n", state->search().searchThreads.get().size(),
                    state->search().searchQuery.get().c_str());
        scheduler.runPending();
    }
    std::filesystem::remove_all(dir);
    return 0;
}
