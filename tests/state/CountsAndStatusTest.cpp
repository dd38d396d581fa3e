#include "SyncStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using model::AccountMailboxCounts;
using model::MailAccount;
using model::MailboxSelection;
using testing::SyncStateFixture;

using CountsAndStatus = SyncStateFixture;

// One account's failing count request keeps its old figures and leaves the others alone;
// the per-mailbox counts follow their table.
TEST_F(CountsAndStatus, CountsWithOneFailingRequest) {
    make();
    const auto inbox = addInbox(3);
    server.model().modifyLabels(inbox[0], {"UNREAD"}, {});
    server.model().modifyLabels(inbox[1], {"UNREAD", "STARRED"}, {});
    server.model().createDraft("From: me@example.com\r\nSubject: Draft\r\n\r\nText\r\n");
    const MailAccount first = addAccount("a@example.com");
    const MailAccount second = addAccount("b@example.com");
    const MailAccount outside = addAccount("c@example.com");
    PropertyWriter::modify(state->accountList().accounts, [](auto& list) { list[1].includeInUnifiedInbox = false; });
    PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {outside.id});

    // Off: nothing is asked and every count is 0.
    run(state->mailSync().refreshMailboxCounts());
    EXPECT_EQ(server.requests().size(), 0u);

    // Without the switch's own refresh, so the fault meets the call below.
    PropertyWriter::setInitial(state->preferences().showMailboxCounts, true);
    const AccountMailboxCounts old{7, 7, 7};
    PropertyWriter::set(state->mailSync().mailboxCounts, {{first.id, old}});
    // The first account's starred request fails (requests of one account run at once, so
    // match the first STARRED request whichever order they arrive in).
    server.addFault({.method = "GET", .pathPrefix = "/labels/STARRED", .nth = 1, .status = 500});
    run(state->mailSync().refreshMailboxCounts());

    const AccountMailboxCounts fresh{2, 1, 1};
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(first.id), old);
    EXPECT_EQ(state->mailSync().mailboxCounts.get().at(second.id), fresh);
    EXPECT_FALSE(state->mailSync().mailboxCounts.get().contains(outside.id));
    EXPECT_TRUE(logs.contains("mailbox counts failed: Gmail API error 500"));

    struct Case {
        const char* name;
        MailboxSelection selection;
        std::int64_t count;
    };
    const Case cases[] = {
        {"first inbox", MailboxSelection::account(first.id), 7},
        {"second starred label", MailboxSelection::label(second.id, "STARRED"), 1},
        {"second drafts label", MailboxSelection::label(second.id, "DRAFT"), 1},
        {"second important label", MailboxSelection::label(second.id, "IMPORTANT"), 0},
        {"all inboxes: the unified accounts only", MailboxSelection(MailboxSelection::Kind::allInboxes), 7},
        {"starred: every entry", MailboxSelection(MailboxSelection::Kind::starred), 8},
        {"drafts: every entry", MailboxSelection(MailboxSelection::Kind::drafts), 8},
        {"unread", MailboxSelection(MailboxSelection::Kind::unread), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(state->mailSync().mailboxCount(c.selection), c.count);
    }
    PropertyWriter::set(state->preferences().showMailboxCounts, false);
    EXPECT_EQ(state->mailSync().mailboxCount(MailboxSelection::account(first.id)), 0);
}

// An informational status clears itself 5 seconds after it was shown, only while it is
// still the text shown; an error stays.
TEST_F(CountsAndStatus, StatusDismissalOnlyWhenUnchanged) {
    make();
    state->statusLine().showStatus("first");
    scheduler.advance(3s);
    state->statusLine().showStatus("second");
    scheduler.advance(4900ms);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "second");
    scheduler.advance(100ms);
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
    EXPECT_FALSE(state->statusLine().statusIsError.get());

    state->statusLine().showStatus("third");
    scheduler.advance(2s);
    state->statusLine().showError(std::make_exception_ptr(std::runtime_error("disk full")), "Could not archive");
    scheduler.advance(10s);
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Could not archive: disk full");
    EXPECT_TRUE(state->statusLine().statusIsError.get());

    // An error that replaced nothing is not dismissed by an older task either; a
    // cancellation is never shown.
    state->statusLine().showError(std::make_exception_ptr(CancelledError()));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Could not archive: disk full");
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

// Arrivals at 0 and 1 second stay highlighted together until 2.6 seconds, then
// fade out together.
TEST_F(CountsAndStatus, ArrivalsExtendTheHighlight) {
    make();
    state->mailboxList().highlightNewArrivals({});
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);

    state->mailboxList().highlightNewArrivals({"A|t1"});
    scheduler.advance(1s);
    state->mailboxList().highlightNewArrivals({"A|t2"});
    scheduler.advance(1599ms);
    EXPECT_EQ(state->mailboxList().recentlyArrivedThreadIDs.get(), (std::set<std::string>{"A|t1", "A|t2"}));
    EXPECT_TRUE(state->mailboxList().fadingArrivedThreadIDs.get().empty());
    scheduler.advance(1ms);
    EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
    EXPECT_EQ(state->mailboxList().fadingArrivedThreadIDs.get(), (std::set<std::string>{"A|t1", "A|t2"}));
}

// The unread inbox: unread messages among the newest of the unified accounts.
TEST_F(CountsAndStatus, UnreadInboxListsTheUnreadOfTheUnifiedAccounts) {
    make();
    const auto inbox = addInbox(3);
    server.model().modifyLabels(inbox[2], {"UNREAD"}, {});
    const MailAccount in = addAccount("in@example.com");
    const MailAccount out = addAccount("out@example.com");
    PropertyWriter::modify(state->accountList().accounts, [](auto& list) { list[1].includeInUnifiedInbox = false; });
    run(state->mailSync().syncAllInboxes());

    state->mailSync().refreshUnreadInbox();
    ASSERT_EQ(state->mailSync().unreadInbox.get().size(), 1u);
    EXPECT_EQ(state->mailSync().unreadInbox.get()[0].accountId, in.id);
    EXPECT_EQ(state->mailSync().unreadInbox.get()[0].gmailMessageId, inbox[2]);
    (void)out;
}

// A selected label that vanished falls back to All Inboxes; one that was renamed stays.
TEST_F(CountsAndStatus, AVanishedLabelFallsBackToAllInboxes) {
    make();
    const std::string project = server.model().addUserLabel("Project");
    addInbox(1, {"INBOX", project});
    const MailAccount account = addAccount("a@example.com");
    run(state->mailSync().syncAllInboxes());
    const MailboxSelection selected = MailboxSelection::label(account.id, project);
    const MailboxSelection all(MailboxSelection::Kind::allInboxes);

    PropertyWriter::set(state->mailboxList().mailboxSelection, selected);
    state->sidebar().loadLabels();
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), selected);

    server.model().removeLabel(project);
    run(state->syncService().syncLabels(account, "test-access-token"));
    state->sidebar().loadLabels();
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), all);

    // A system label stays while its account exists.
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::label(account.id, "SPAM"));
    state->sidebar().resetSelectionIfLabelMissing();
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::label(account.id, "SPAM"));
    PropertyWriter::set(state->accountList().accounts, {});
    state->sidebar().resetSelectionIfLabelMissing();
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), all);
}

}  // namespace
}  // namespace nalvo::state
