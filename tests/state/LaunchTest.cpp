/*
 * Checks how the application starts: which steps run once, which need accounts with tokens, and
 * where the focus is when the first sync ends. Stored accounts and hooks are in place before make
 * builds the state, and launch then loads the accounts, handles links and notification clicks that
 * came early, and syncs. Some tests hold a server reply so that they can act while a request is
 * under way. Results are read from the state, the tables, the preferences and the server's request
 * counts.
 */
#include "AccountsFixture.h"

#include "model/MailAccountJSON.h"
#include "model/StableMessageID.h"
#include "store/MessageFilter.h"
#include "store/MessageStore.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

class Launch : public testing::AccountsFixture {
protected:
    // The notification code's side of the hooks, as the shell keeps them.
    void recordHooks() {
        // Permission is refused, so the tests also show that launch carries on without it. The
        // lambdas capture the fixture, which owns the fields they fill.
        hooks.requestNotificationAuthorization = [this]() -> Task<bool> {
            ++permissionRequests;
            co_return false;
        };
        hooks.installNotificationSuppressionFilter = [this](std::function<bool()> filter) {
            ++filterInstalls;
            suppression = std::move(filter);
        };
        hooks.installNotificationOpenHandler = [this](std::function<void(UUID)> handler) {
            openHandler = std::move(handler);
        };
        // Taking the id also clears it, so a click is handed over once and a second call gets
        // nothing.
        hooks.takePendingNotificationMessageID = [this] { return std::exchange(clickedBeforeLaunch, std::nullopt); };
    }

    std::size_t cachedMessages(const UUID& accountID) {
        // This reads the message table, not the list on screen, so it also finds mail of accounts
        // that are not selected. The count stops at 1000.
        return state->messageStore()
            .fetchMessages(store::MessageFilter{model::MailboxSelection::account(accountID), std::nullopt}, 1000)
            .size();
    }

    int permissionRequests = 0;
    int filterInstalls = 0;
    std::function<bool()> suppression;
    std::function<void(UUID)> openHandler;
    std::optional<UUID> clickedBeforeLaunch;
};

TEST_F(Launch, WithoutAccountsItRunsToTheEndWithoutTouchingGmail) {
    recordHooks();
    AppState& state = make();
    // The link arrives before any account is loaded, so it is held until launch; with no account
    // to write from, launch drops it and shows an error.
    state.receiveMailtoLink(*model::MailtoLink::fromURL("mailto:one@example.org"));

    run(state.launch());

    EXPECT_EQ(permissionRequests, 1);
    EXPECT_TRUE(state.accountList().hasLoadedAccounts.get());
    EXPECT_EQ(state.pendingMailtoLink.get(), std::nullopt);
    EXPECT_EQ(state.statusLine().statusMessage.get(), "Add an account before composing mail.");
    EXPECT_TRUE(state.statusLine().statusIsError.get());
    EXPECT_TRUE(state.mailSync().backgroundRefreshTask.get().has_value());
    EXPECT_EQ(state.mailboxList().mailColumnFocus.get(), MailColumnFocus::sidebar);
    // One means that the sidebar was asked to take the focus exactly once.
    EXPECT_EQ(state.sidebar().sidebarFocusToken.get(), 1);
    EXPECT_TRUE(openHandler && suppression);
    EXPECT_FALSE(suppression());  // no profile, no working hours
    // Work that launch left running gets its turn first, as a later request would otherwise be
    // missed.
    scheduler.runUntilIdle();
    EXPECT_TRUE(server.requests().empty());

    // A profile chosen from outside is written, then announced: launch listens.
    MailProfile work;
    work.id = UUID::random();
    work.name = "Work";
    state.profiles().setProfiles({work});
    // The signal carries no id, so the listener has to find the new value in the preferences; the
    // write must come before the emit.
    preferences->set("nalvo.activeProfile", work.id.text());
    state.signalFocusProfileChanged.emit();
    EXPECT_EQ(state.preferences().activeProfileID.get(), work.id);
}

TEST_F(Launch, OlderAccountListMovesIntoAnEmptyTableOnce) {
    model::MailAccount old;
    old.id = UUID::random();
    old.email = "old@example.com";
    old.colorName = "green";
    old.createdAt = Instant::fromUnixMicroseconds(1'600'000'000'000'000);
    model::MailAccount second = old;
    // The copy needs its own id and address, or both entries would be one account.
    second.id = UUID::random();
    second.email = "second@example.com";
    AppState& state = make();
    const std::string key = state.accountList().accountsStorageKey;

    // Unreadable: stays for the next launch.
    preferences->set(key, "[{\"id\": 3}]");
    state.accountList().migrateLegacyAccounts();
    EXPECT_TRUE(preferences->contains(key));
    EXPECT_TRUE(accountStore().loadAccounts().empty());

    // One account cannot be written: nothing is lost, the list stays.
    execSQL("CREATE TRIGGER refuse_second BEFORE INSERT ON accounts WHEN NEW.email = 'second@example.com' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger refuses only the second of these two, so one row is written, and a list that was
    // not fully imported must stay.
    preferences->set(key, model::encodeMailAccountList({old, second}));
    state.accountList().migrateLegacyAccounts();
    EXPECT_TRUE(preferences->contains(key));
    EXPECT_EQ(accountStore().loadAccounts().size(), 1u);

    // The table holds accounts now: nothing more is imported and the list goes.
    execSQL("DROP TRIGGER refuse_second;");
    state.accountList().migrateLegacyAccounts();
    EXPECT_FALSE(preferences->contains(key));
    // The key has to be gone from what is stored as well as from the live preferences, or the next
    // start would bring it back.
    EXPECT_FALSE(storedPreferences().contains(key));
    ASSERT_EQ(accountStore().loadAccounts().size(), 1u);

    // Into an empty table every account moves, and the list is removed.
    state.accountList().removeAccount(old);
    preferences->set(key, model::encodeMailAccountList({old, second}));
    run(state.launch());
    EXPECT_FALSE(preferences->contains(key));
    ASSERT_EQ(state.accountList().accounts.get().size(), 2u);
    EXPECT_EQ(state.accountList().accounts.get()[0].email, "old@example.com");
    EXPECT_EQ(state.accountList().accountIDsNeedingSignIn.get(), (std::set<UUID>{old.id, second.id}));  // no tokens
    EXPECT_TRUE(server.requests().empty());  // nothing to sync without tokens
}

TEST_F(Launch, LoadsTokensOpensEarlyLinksAndSyncsOnlySignedInAccounts) {
    recordHooks();
    server.model().setSendAs({{"me@example.com", "Ada From Gmail", "<b>Ada</b>", true}});
    const auto signedIn = storedAccount("me@example.com", 0);
    const auto withoutTokens = storedAccount("nobody@example.com", 1, false);
    // Tokens that do not decode count as none.
    const auto brokenTokens = storedAccount("broken@example.com", 2, false);
    tokens.save("not json", brokenTokens.id.text(), "tokens");
    server.model().addMessage("From: a@example.org\r\nSubject: Hi\r\nMessage-ID: <hi@example.org>\r\n\r\nBody\r\n",
                              [] {
                                  test::GmailAddOptions options;
                                  options.labelIds = {"INBOX", "UNREAD"};
                                  return options;
                              }());
    AppState& state = make();
    // One link can wait at a time, so the second replaces the first.
    state.receiveMailtoLink(*model::MailtoLink::fromURL("mailto:first@example.org"));
    state.receiveMailtoLink(*model::MailtoLink::fromURL("mailto:second@example.org"));

    run(state.launch());

    EXPECT_EQ(state.accountList().accountIDsNeedingSignIn.get(), (std::set<UUID>{withoutTokens.id, brokenTokens.id}));
    ASSERT_EQ(state.accountList().accounts.get().size(), 3u);
    // The later of two early links, once, for the first account.
    ASSERT_EQ(state.compose().openComposes.get().size(), 1u);
    EXPECT_EQ(state.compose().openComposes.get().begin()->second.to, "second@example.org");
    EXPECT_EQ(state.compose().openComposes.get().begin()->second.accountId, signedIn.id);
    // Send-as once, for the signed-in account only, stored and shown.
    EXPECT_EQ(server.requestCount("GET", "/settings/sendAs"), 1u);
    const auto row = storedRow(signedIn.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->gmailDisplayName, "Ada From Gmail");
    EXPECT_EQ(row->gmailSignatureHTML, "<b>Ada</b>");
    EXPECT_TRUE(row->signatureFetchedAt.has_value());
    EXPECT_EQ(state.accountList().accounts.get()[0].gmailDisplayName, "Ada From Gmail");
    // The first sync: only the account with tokens.
    EXPECT_EQ(cachedMessages(signedIn.id), 1u);
    EXPECT_EQ(cachedMessages(withoutTokens.id), 0u);
    EXPECT_EQ(state.mailboxList().threads.get().size(), 1u);

    // A second launch (the main window shown again) repeats no one-time step.
    const auto sendAsRequests = server.requestCount("GET", "/settings/sendAs");
    // With the open composes cleared, a link that was handled a second time would show up here.
    PropertyWriter::set(state.compose().openComposes, {});
    const auto focusToken = state.sidebar().sidebarFocusToken.get();
    run(state.launch());
    EXPECT_EQ(permissionRequests, 1);
    EXPECT_EQ(filterInstalls, 1);
    EXPECT_EQ(server.requestCount("GET", "/settings/sendAs"), sendAsRequests);
    EXPECT_TRUE(state.compose().openComposes.get().empty());
    EXPECT_EQ(state.sidebar().sidebarFocusToken.get(), focusToken);
}

TEST_F(Launch, NotificationClickedBeforeTheHooksOpensItsMessage) {
    recordHooks();
    const auto account = storedAccount("me@example.com", 0);
    server.model().addMessage("From: a@example.org\r\nSubject: Hi\r\nMessage-ID: <hi@example.org>\r\n\r\nBody\r\n",
                              test::GmailAddOptions{{"INBOX"}, std::nullopt, std::nullopt});
    AppState& state = make();
    // The message is cached from an earlier run.
    state.accountList().reloadAccounts();
    run(state.mailSync().refresh());
    ASSERT_EQ(state.mailboxList().threads.get().size(), 1u);
    const model::MailMessage message = state.mailboxList().threads.get().front().messages.front();
    // The selection is cleared, so a selected message later can come only from the notification.
    PropertyWriter::set(state.mailboxList().selectedMessageIDs, {});
    clickedBeforeLaunch = message.id;
    // Settings are open at this point, so opening the message also has to close them.
    state.showSettings();

    run(state.launch());

    EXPECT_FALSE(clickedBeforeLaunch.has_value());  // taken
    EXPECT_FALSE(state.showsSettings.get());
    EXPECT_EQ(state.mailboxList().selectedMessageIDs.get(), std::set<UUID>{message.id});
    // The end of the first sync leaves the focus on the opened message.
    EXPECT_EQ(state.mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);
    // Zero means that the sidebar never asked for the focus, while a launch with nothing to open
    // ends at one.
    EXPECT_EQ(state.sidebar().sidebarFocusToken.get(), 0);
    // Later clicks go straight to the state object.
    PropertyWriter::set(state.mailboxList().selectedMessageIDs, {});
    ASSERT_TRUE(openHandler);
    openHandler(message.id);
    EXPECT_EQ(state.mailboxList().selectedMessageIDs.get(), std::set<UUID>{message.id});
    EXPECT_EQ(state.mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);
}

// What the user does while the first sync is on its way decides where the focus is
// when it ends: the sidebar only when nothing else was taken up.
TEST_F(Launch, TheEndOfTheFirstSyncLeavesTheFocusWhereTheUserPutItMeanwhile) {
    struct Case {
        const char* what;
        std::function<void(AppState&, const UUID&)> meanwhile;
        bool sidebarTakesFocus;
    };
    const std::vector<Case> cases = {
        {"nothing done", [](AppState&, const UUID&) {}, true},
        {"a message picked",
         [](AppState& state, const UUID& id) { state.mailboxList().selectMessages({id}, false); }, false},
        {"the palette opened", [](AppState& state, const UUID&) { state.search().openCommandPanel(); }, false},
        {"Settings opened", [](AppState& state, const UUID&) { state.showSettings(); }, false},
    };
    const auto account = storedAccount("me@example.com", 0);
    server.model().addMessage("From: a@example.org\r\nSubject: Hi\r\nMessage-ID: <hi@example.org>\r\n\r\nBody\r\n",
                              test::GmailAddOptions{{"INBOX"}, std::nullopt, std::nullopt});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new state, so the fixture is torn down by hand, also before the first
        // make and again by the framework at the end; TearDown must bear repeated calls. The
        // stored account and the server's message have to outlast it.
        TearDown();
        AppState& state = make();
        // The message is cached from an earlier run; this launch's sync is held.
        state.accountList().reloadAccounts();
        run(state.mailSync().refresh());
        ASSERT_EQ(state.mailboxList().threads.get().size(), 1u);
        const UUID id = state.mailboxList().threads.get().front().messages.front().id;
        PropertyWriter::set(state.mailboxList().selectedMessageIDs, {});
        // The fault is added after the refresh above, so it catches the launch's own request. That
        // earlier sync left a history position, and so this one asks for changes under /history.
        server.addFault({.method = "GET", .pathPrefix = "/history", .nth = 1, .action = test::GmailFaultAction::hold});
        bool launched = false;
        spawn(scheduler, state.launch(), [&](TaskOutcome<void>) { launched = true; });
        // Once a request is in flight, launch has reached the held reply; acting earlier would
        // come before the sync began.
        ASSERT_TRUE(runUntilOutside([&] { return server.inFlight() == 1; }));
        c.meanwhile(state, id);
        // The column is read after the user's action, since that is the place the end of the sync
        // must leave alone.
        const auto columnBefore = state.mailboxList().mailColumnFocus.get();
        server.releaseHeld();
        ASSERT_TRUE(scheduler.runUntil([&] { return launched; }));
        // A new state starts this token at 0, so anything above it means the sidebar asked for the
        // focus.
        EXPECT_EQ(state.sidebar().sidebarFocusToken.get() > 0, c.sidebarTakesFocus);
        EXPECT_EQ(state.mailboxList().mailColumnFocus.get(),
                  c.sidebarTakesFocus ? MailColumnFocus::sidebar : columnBefore);
    }
}

TEST_F(Launch, SendAsRefreshWritesOnlyItsOwnFieldsAndNothingForARemovedAccount) {
    server.model().setSendAs({{"me@example.com", "Gmail Name", "Sig", true}});
    const auto edited = storedAccount("me@example.com", 0);
    const auto removed = storedAccount("gone@example.com", 1);
    AppState& state = make();
    state.accountList().reloadAccounts();
    test::GmailFault hold;
    hold.method = "GET";
    hold.pathPrefix = "/settings/sendAs";
    hold.action = test::GmailFaultAction::hold;
    server.addFault(hold);

    bool first = false;
    bool second = false;
    spawn(scheduler, state.accountList().refreshSendAsSettings(edited.id), [&](TaskOutcome<void>) { first = true; });
    spawn(scheduler, state.accountList().refreshSendAsSettings(removed.id), [&](TaskOutcome<void>) { second = true; });
    // Both requests must be at the server before the edits, so that each refresh started from the
    // old account data.
    ASSERT_TRUE(runUntilOutside([&] { return server.requestCount("GET", "/settings/sendAs") == 2; }));
    // Meanwhile the user renames one account and removes the other.
    state.accountList().updateAccount(edited.id, "Work", "teal", true);
    // Index 1 is the account stored in second place, and its refresh is still waiting.
    state.accountList().removeAccount(state.accountList().accounts.get()[1]);
    ASSERT_TRUE(scheduler.runUntil([&] {
        server.releaseHeld();  // also a request that only now reached its hold
        return first && second;
    }));

    const auto row = storedRow(edited.id);
    ASSERT_TRUE(row);
    // A refresh that wrote back the whole account as it was at the start would undo the new name
    // and colour; it may touch only the Gmail fields.
    EXPECT_EQ(row->customName, "Work");
    EXPECT_EQ(row->colorName, "teal");
    EXPECT_EQ(row->gmailDisplayName, "Gmail Name");
    EXPECT_EQ(row->gmailSignatureHTML, "Sig");
    EXPECT_EQ(state.accountList().accounts.get().at(0), *row);
    // The late reply must not create the removed account's row again.
    EXPECT_FALSE(storedRow(removed.id));
    EXPECT_EQ(state.accountList().accounts.get().size(), 1u);
}

}  // namespace
}  // namespace nalvo::state
