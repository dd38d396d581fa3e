#pragma once

#include "AppStateFixture.h"
#include "base/ManualScheduler.h"
#include "base/PreferencesFile.h"
#include "gmail/AuthError.h"
#include "gmail/HTTPClient.h"
#include "model/MailboxSelection.h"
#include "state/AppState.h"
#include "store/MessageFilter.h"
#include "support/LogCapture.h"
#include "support/StateDependencies.h"
#include "support/StatefulGmailServer.h"
#include "support/TempDir.h"
#include "sync/SyncService.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nalvo::state::testing {

// As a coroutine it delivers the missing-token error through the task, not as a throw from the
// callback that creates it. The token is taken by value so that it lives in the coroutine.
inline Task<std::string> handOutToken(std::string token, bool missing) {
    if (missing) throw gmail::AuthError::missingTokens();
    co_return token;
}

// A state object over a real store in a temporary folder, the manual scheduler and the
// stateful stand-in Gmail. Every account reads the same stand-in mailbox; an account in
// `revoked` presents a token Gmail refuses (401), one in `withoutTokens` has none.
class SyncStateFixture : public ::testing::Test {
protected:
    AppState& make() {
        auto dependencies = test::stateDependencies(dir.path(), scheduler, server.baseURL());
        // Must be copied out before the dependencies are moved into the state below.
        preferences = dependencies.preferences;
        // The sets are looked up on every request, so a test can revoke an account or sign it in
        // again after make. The request is counted even when no token is handed out.
        dependencies.accessTokens = [this](UUID id) {
            ++tokenRequests[id];
            return handOutToken(revoked.contains(id) ? "revoked-token" : "test-access-token",
                                withoutTokens.contains(id));
        };
        state = std::make_unique<AppState>(std::move(dependencies));
        return *state;
    }

    model::MailAccount addAccount(const std::string& email) {
        model::MailAccount account;
        account.id = UUID::random();
        account.email = email;
        account.colorName = "blue";
        // The number of accounts so far, so accounts added in turn get 0, 1, 2.
        account.sortOrder = static_cast<std::int64_t>(state->accountList().accounts.get().size());
        // The account goes into both the store and the observable list, so that the two agree
        // without a reload.
        state->accountStore().upsertAccount(account);
        nalvo::state::PropertyWriter::modify(state->accountList().accounts,
                                             [&](auto& list) { list.push_back(account); });
        return account;
    }

    // Plain inbox messages, one minute apart; their Gmail ids.
    std::vector<std::string> addInbox(int count, std::vector<std::string> labels = {"INBOX"}) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            // The counter runs on across calls, so subjects, Message-IDs and dates never repeat
            // within a test. Later messages are newer: message 1 is dated 60,000 ms after the base
            // and message 2 is dated 120,000 ms after it.
            const int n = ++counter;
            const std::string raw = "From: Sender <s" + std::to_string(n) +
                                    "@example.org>\r\nTo: me@example.com\r\nSubject: Note " + std::to_string(n) +
                                    "\r\nMessage-ID: <n" + std::to_string(n) +
                                    "@example.org>\r\nContent-Type: text/plain\r\n\r\nBody\r\n";
            test::GmailAddOptions options;
            options.labelIds = labels;
            options.internalDateMs = 1704067200000 + std::int64_t{n} * 60'000;
            ids.push_back(server.model().addMessage(raw, options));
        }
        return ids;
    }

    // Looks the account up by id, because the copy a test holds keeps the values it had when
    // added, such as an empty lastSyncAt.
    const model::MailAccount& current(const model::MailAccount& account) const {
        for (const auto& a : state->accountList().accounts.get())
            if (a.id == account.id) return a;
        throw std::logic_error("no such account");
    }

    std::size_t cachedInbox(const model::MailAccount& account) const {
        return state->messageStore()
            .fetchMessages(store::MessageFilter{model::MailboxSelection::account(account.id), std::nullopt}, 1000)
            .size();
    }

    // Spawns the task and runs the scheduler (no fake time) until it ends.
    void run(Task<void> task) {
        // Set on any outcome, so a task that fails also counts as ended. A failed ASSERT here
        // leaves only this helper, not the calling test.
        bool done = false;
        spawn(scheduler, std::move(task), [&](TaskOutcome<void>) { done = true; });
        ASSERT_TRUE(scheduler.runUntil([&] { return done; }));
    }

    std::size_t requests(std::string_view method, std::string_view prefix) const {
        return server.requestCount(method, prefix);
    }

    static std::string tagOf(const model::MailAccount& account) { return account.id.text().substr(0, 8); }

    // Counts whole-message matches only; a line that ends in a variable reason needs a search by
    // part instead.
    std::size_t logLines(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : logs.lines())
            if (line.message == text) ++n;
        return n;
    }

    // The order matters: the refresh loop is cancelled first so that it stops scheduling passes,
    // the remaining tasks are then run out or cancelled, and only after that does the state they
    // may refer to go away. A test that never called make has nothing to stop.
    void TearDown() override {
        if (state) {
            if (const auto& loop = state->mailSync().backgroundRefreshTask.get()) loop->cancel();
            scheduler.runUntilIdle();
            scheduler.cancelAndDrain();
            state.reset();
        }
    }

    // Members are destroyed in reverse order, so the state, declared last, goes before the
    // scheduler, folder and server it was built on. The scope refers to the scheduler and must
    // follow it.
    test::StatefulGmailServer server;
    test::TempDir dir;
    Folders folders = Folders::under(dir.path());
    ManualScheduler scheduler;
    ScopedScheduler scope{scheduler};
    test::LogCapture logs;
    std::shared_ptr<PreferencesFile> preferences;
    std::set<UUID> revoked;
    std::set<UUID> withoutTokens;
    std::map<UUID, int> tokenRequests;
    int counter = 0;
    std::unique_ptr<AppState> state;
};

}  // namespace nalvo::state::testing
