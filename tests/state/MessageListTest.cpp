/*
 * Fills a message store, rebuilds the mailbox list and checks which conversations come out, in
 * what order, and what the rebuild does to highlights, selection, search and notifications. A test
 * writes messages with put, picks a mailbox through show and then reads the published properties.
 * Messages changed while a mailbox is shown need another reloadMailbox or show before the list is
 * checked again. State that user actions would otherwise produce, such as kept or selected
 * messages, is written straight into the properties with PropertyWriter. Delayed effects wait on
 * the scheduler, which the tests move by hand.
 */
#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using testing::ChangeCounter;

// Adds mailbox switching to the shared fixture, which brings the accounts alice, bob and carol,
// the store and the application state.
class MessageList : public testing::MailboxStateFixture {
protected:
    // The selection has to be written before the reload, because the rebuild lists whatever
    // mailboxSelection holds at that moment.
    void show(MailboxSelection selection) {
        PropertyWriter::set(state->mailboxList().mailboxSelection, std::move(selection));
        state->mailboxList().reloadMailbox();
    }
};

// One set of messages serves all cases, so each row also checks that messages of other mailboxes
// and accounts stay out.
TEST_F(MessageList, EachMailboxReadsItsOwnMessages) {
    put(alice, "a1", "ta1", {"INBOX", "CATEGORY_SOCIAL"}, 10, {.unread = true});
    put(alice, "a2", "ta2", {"Label_7"}, 20, {.starred = true});
    put(alice, "a3", "ta3", {"SENT"}, 30);
    // Starred is given as a flag here, not as a label, and the "account starred" case still has to
    // find this message through the label STARRED.
    put(bob, "b1", "tb1", {"INBOX"}, 40, {.starred = true});
    put(bob, "b2", "tb2", {"TRASH"}, 50);
    // Carries INBOX and SPAM together, so it must be missing from "all inboxes" and from Bob's
    // account inbox although it has the INBOX label.
    put(bob, "b3", "tb3", {"INBOX", "SPAM"}, 55);
    put(carol, "c1", "tc1", {"INBOX"}, 60, {.unread = true, .starred = true});

    struct Case {
        const char* name;
        MailboxSelection selection;
        std::vector<std::string> expected;  // newest conversation first
    };
    // The fifth argument of put decides the order. In the starred case c1 at 60 comes before b1 at
    // 40 and a2 at 20, which gives tc1, tb1, ta2. Carol is left out of "all inboxes" but does
    // appear under unread and starred.
    const Case cases[] = {
        // Carol stays out of the unified inbox; spam never shows outside Spam.
        {"all inboxes", MailboxSelection(Kind::allInboxes), {key(bob, "tb1"), key(alice, "ta1")}},
        {"unread", MailboxSelection(Kind::unread), {key(carol, "tc1"), key(alice, "ta1")}},
        {"starred", MailboxSelection(Kind::starred), {key(carol, "tc1"), key(bob, "tb1"), key(alice, "ta2")}},
        {"sent", MailboxSelection(Kind::sent), {key(alice, "ta3")}},
        {"trash", MailboxSelection(Kind::trash), {key(bob, "tb2")}},
        {"spam", MailboxSelection(Kind::spam), {key(bob, "tb3")}},
        {"account inbox", MailboxSelection::account(bob.id), {key(bob, "tb1")}},
        {"user label", MailboxSelection::label(alice.id, "Label_7"), {key(alice, "ta2")}},
        {"account starred", MailboxSelection::label(bob.id, "STARRED"), {key(bob, "tb1")}},
        {"empty snoozed", MailboxSelection(Kind::snoozed), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.selection);
        EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), c.expected);
        // The rebuild also records which mailbox it was made for, even when the list comes out
        // empty as in the snoozed case.
        EXPECT_EQ(state->mailboxList().lastReloadedMailbox.get(), c.selection);
    }
}

// The messages carry no labels, so the snooze entries alone bring a conversation into this list.
// Carol's tc1 has messages but no entry, and "missing" has an entry but no messages, so neither
// gives a row.
TEST_F(MessageList, SnoozedListsWholeConversationsOfVisibleAccountsNewestFirst) {
    put(alice, "a1", "ta1", {}, 10);
    put(alice, "a2", "ta1", {}, 70);
    put(bob, "b1", "tb1", {}, 40);
    put(carol, "c1", "tc1", {}, 50);
    PropertyWriter::set(state->actions().snoozes, {{alice.id, "ta1", Instant::fromUnixMilliseconds(1)},
                                                   {bob.id, "tb1", Instant::fromUnixMilliseconds(0)},
                                                   {alice.id, "missing", Instant::fromUnixMilliseconds(2)}});
    show(MailboxSelection(Kind::snoozed));
    // ta1 leads because its newer message a2 is at 70, ahead of b1 at 40, although a1 at 10 is the
    // oldest of all.
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), (std::vector{key(alice, "ta1"), key(bob, "tb1")}));
    EXPECT_EQ(state->mailboxList().threads.get().front().messages.size(), 2u);

    // A profile of Bob only leaves Alice's snoozed conversation out.
    MailProfile profile;
    profile.accountEmails = {"bob@example.com"};
    state->profiles().setProfiles({profile});
    // Activating the profile is enough to rebuild the list: the check below follows without a
    // reloadMailbox.
    state->profiles().setActiveProfileID(profile.id);
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), (std::vector{key(bob, "tb1")}));
}

// The messages are numbered 0 to 204 by age. A limit of 200 drops the five oldest, 0 to 4, so the
// list runs from t204 down to t5.
TEST_F(MessageList, OnlyThe200NewestMessagesAreRead) {
    for (int i = 0; i < 205; ++i) put(alice, "m" + std::to_string(i), "t" + std::to_string(i), {"INBOX"}, i);
    show(MailboxSelection(Kind::allInboxes));
    // Stops the test on a wrong size, since front and back of an empty list would be undefined
    // behavior.
    ASSERT_EQ(state->mailboxList().messages.get().size(), 200u);
    EXPECT_EQ(state->mailboxList().threads.get().front().id, key(alice, "t204"));
    EXPECT_EQ(state->mailboxList().threads.get().back().id, key(alice, "t5"));
}

// Filling the list after a change of mailbox is not an arrival. The unread mailbox is empty here
// because a1 is read, so going to All Inboxes takes the list from none to one conversation and
// must still leave the highlight and the scroll token alone.
TEST_F(MessageList, AFirstRebuildNeitherHighlightsNorScrolls) {
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    // An ID that belongs to no stored message; the rebuild has to drop it instead of carrying it
    // along.
    PropertyWriter::set(state->mailboxList().stickyReadMessageIDs, {UUID::random()});
    show(MailboxSelection(Kind::unread));
    EXPECT_TRUE(state->mailboxList().stickyReadMessageIDs.get().empty());
    show(MailboxSelection(Kind::allInboxes));
    EXPECT_EQ(state->mailboxList().threads.get().size(), 1u);
    EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
    EXPECT_EQ(state->mailboxList().messageListScrollToTopToken.get(), 0);
}

// Runs one list through four reloads: an older arrival, a newer one, a changed read state and no
// change. Each step builds on the list and the recorded animations of the step before.
TEST_F(MessageList, NewerArrivalsAreHighlightedAndScrolledToOlderOnesAreNot) {
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    put(bob, "b1", "tb1", {"INBOX"}, 20);
    show(MailboxSelection(Kind::allInboxes));

    // The animation is recorded inside the change signal because threadsChangeAnimation has a
    // value only while the change is announced; further down it is checked to be empty again
    // afterwards. The number of entries also counts the announcements.
    std::vector<std::optional<MailboxList::ListAnimation>> animations;
    state->mailboxList().threads.signalChanged().connect(
        [&] { animations.push_back(state->mailboxList().threadsChangeAnimation()); });

    // An older conversation entering the list: animated, but not new mail.
    put(bob, "b0", "tb0", {"INBOX"}, 5);
    state->mailboxList().reloadMailbox();
    EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
    EXPECT_EQ(state->mailboxList().messageListScrollToTopToken.get(), 0);
    // Guards the index below, and shows that one reload announces the list once.
    ASSERT_EQ(animations.size(), 1u);
    EXPECT_EQ(animations[0], MailboxList::listAnimation(false));

    // A newer one on top: highlighted, scrolled to, animated linearly with reduced motion.
    PropertyWriter::set(state->mailboxList().reduceMotion, true);
    put(alice, "a2", "ta2", {"INBOX"}, 30);
    state->mailboxList().reloadMailbox();
    // Just the new conversation is highlighted, not the others that moved down to make room for
    // it.
    EXPECT_EQ(state->mailboxList().recentlyArrivedThreadIDs.get(), (std::set{key(alice, "ta2")}));
    // The token is a counter, going from 0 to 1 for this one request to scroll.
    EXPECT_EQ(state->mailboxList().messageListScrollToTopToken.get(), 1);
    ASSERT_EQ(animations.size(), 2u);
    EXPECT_EQ(animations[1]->curve, MailboxList::ListAnimation::Curve::linear);
    EXPECT_DOUBLE_EQ(animations[1]->duration, 0.12);
    EXPECT_EQ(state->mailboxList().threadsChangeAnimation(), std::nullopt);

    // Only a read state changed: a plain assignment without animation.
    put(alice, "a2", "ta2", {"INBOX"}, 30, {.unread = true});
    state->mailboxList().reloadMailbox();
    ASSERT_EQ(animations.size(), 3u);
    EXPECT_EQ(animations[2], std::nullopt);
    // Nothing changed at all: no announcement.
    state->mailboxList().reloadMailbox();
    EXPECT_EQ(animations.size(), 3u);

    // The highlight fades after 1.6 seconds.
    scheduler.advance(std::chrono::milliseconds(1599));
    EXPECT_FALSE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
    scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
}

// The list does change here, from one conversation to none, but without a newest conversation
// there is nothing to highlight or scroll to.
TEST_F(MessageList, AListThatEmptiesAsksForNothing) {
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    show(MailboxSelection(Kind::allInboxes));
    put(alice, "a1", "ta1", {}, 10);  // archived
    state->mailboxList().reloadMailbox();
    EXPECT_TRUE(state->mailboxList().threads.get().empty());
    EXPECT_EQ(state->mailboxList().messageListScrollToTopToken.get(), 0);
    EXPECT_TRUE(state->mailboxList().recentlyArrivedThreadIDs.get().empty());
}

// stickyReadMessageIDs keeps messages in the unread mailbox after they were read. The test follows
// one such ID while the message is still in the inbox, after it leaves it, and after the mailbox
// itself is left.
TEST_F(MessageList, ReadMailStaysInTheUnifiedUnreadMailboxWhileInTheInbox) {
    // The returned message is kept for its ID, which stays the same when a1 is written again
    // below.
    auto read = put(alice, "a1", "ta1", {"INBOX"}, 10, {.unread = true});
    put(bob, "b1", "tb1", {"INBOX"}, 20, {.unread = true});
    show(MailboxSelection(Kind::unread));
    ASSERT_EQ(state->mailboxList().threads.get().size(), 2u);

    // Marked read while shown.
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    // Without this entry the rebuild would drop a1, which no longer counts as unread.
    PropertyWriter::modify(state->mailboxList().stickyReadMessageIDs, [&](auto& ids) { ids.insert(read.id); });
    state->mailboxList().reloadMailbox();
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), (std::vector{key(bob, "tb1"), key(alice, "ta1")}));
    // The kept row shows the message as stored now, not the unread copy listed earlier.
    EXPECT_FALSE(state->mailboxList().threads.get().back().messages.front().isUnread);
    // The ID survives the rebuild because its message is still in the inbox; the next step shows
    // it being removed.
    EXPECT_EQ(state->mailboxList().stickyReadMessageIDs.get(), std::set{read.id});

    // Archived meanwhile: it goes.
    put(alice, "a1", "ta1", {}, 10);
    state->mailboxList().reloadMailbox();
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), (std::vector{key(bob, "tb1")}));
    EXPECT_TRUE(state->mailboxList().stickyReadMessageIDs.get().empty());

    // Leaving the mailbox forgets the kept messages.
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    PropertyWriter::set(state->mailboxList().stickyReadMessageIDs, {read.id});
    show(MailboxSelection(Kind::allInboxes));
    show(MailboxSelection(Kind::unread));
    EXPECT_EQ(threadIDs(state->mailboxList().threads.get()), (std::vector{key(bob, "tb1")}));
}

// Archiving b1, which is both the last selected message and the anchor, forces the rebuild to
// choose replacements for the two as well as to shrink the selection.
TEST_F(MessageList, TheSelectionIsPrunedToListedMessages) {
    auto a1 = put(alice, "a1", "ta1", {"INBOX"}, 10);
    auto b1 = put(bob, "b1", "tb1", {"INBOX"}, 20);
    auto b2 = put(bob, "b2", "tb2", {"INBOX"}, 30);
    show(MailboxSelection(Kind::allInboxes));
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {a1.id, b1.id, b2.id});
    PropertyWriter::set(state->mailboxList().lastSelectedMessageID, b1.id);
    PropertyWriter::set(state->mailboxList().selectionAnchorMessageID, b1.id);
    // Remembered so that the end of the test can show that pruning the selection leaves the open
    // conversation as it was.
    const auto open = state->reading().threadMessages.get();

    put(bob, "b1", "tb1", {}, 20);
    state->mailboxList().reloadMailbox();
    std::set<UUID> expected{a1.id, b2.id};
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), expected);
    // Both markers fall back to the first remaining ID in set order. Which of a1 and b2 that is
    // depends on their UUIDs, so the expected value is taken from the set and not named.
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), *expected.begin());
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), *expected.begin());
    EXPECT_EQ(state->reading().threadMessages.get(), open);
}

// While a search is active, a reload must leave the mailbox list alone and still refresh the
// unread inbox and the data the search works on.
TEST_F(MessageList, ARebuildDuringSearchOnlyRerunsTheSearch) {
    put(alice, "a1", "ta1", {"INBOX"}, 10, {.unread = true});
    show(MailboxSelection(Kind::allInboxes));
    state->search().beginSearch();
    PropertyWriter::set(state->search().searchQuery, "a1");
    // Starts from an empty snapshot, so the two messages found in it later can come only from a
    // fresh read of the store.
    PropertyWriter::set(state->search().searchCacheSnapshot, std::make_shared<const std::vector<model::MailMessage>>());
    put(alice, "a2", "ta2", {"INBOX"}, 20, {.unread = true});
    // Taken after a2 was written but before the reload, so it lacks ta2. Staying equal to it
    // proves that the list was not rebuilt.
    auto threadsBefore = state->mailboxList().threads.get();

    state->mailboxList().reloadMailbox();
    EXPECT_EQ(state->mailSync().unreadInbox.get().size(), 2u);  // always refreshed
    EXPECT_EQ(state->mailboxList().threads.get(), threadsBefore);
    EXPECT_EQ(state->mailboxList().lastReloadedMailbox.get(), MailboxSelection(Kind::allInboxes));
    // The snapshot was read again, so the search sees the store as it is now.
    finishLocalSearch();
    ASSERT_TRUE(state->search().searchCacheSnapshot.get());
    EXPECT_EQ(state->search().searchCacheSnapshot.get()->size(), 2u);
    // a2 is in the new snapshot too but does not match the query "a1", so a single conversation is
    // visible.
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()), (std::vector{key(alice, "ta1")}));
}

// The conversation listed first makes sure that the empty list at the end comes from the failed
// read and not from missing data.
TEST_F(MessageList, AFailedReadGivesAnEmptyListAndTheRebuildCompletes) {
    put(alice, "a1", "ta1", {"INBOX"}, 10);
    show(MailboxSelection(Kind::allInboxes));
    ASSERT_EQ(state->mailboxList().threads.get().size(), 1u);

    // A second connection renames the table behind the store's back, so that its next read of
    // messages fails.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(folders.databaseFile().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "ALTER TABLE messages RENAME TO gone", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    state->mailboxList().reloadMailbox();
    EXPECT_TRUE(state->mailboxList().threads.get().empty());
    EXPECT_TRUE(state->mailboxList().messages.get().empty());
    EXPECT_TRUE(state->mailSync().unreadInbox.get().empty());
    // The failure is not reported to the user through the status line.
    EXPECT_EQ(state->statusLine().statusMessage.get(), std::nullopt);
}

// The hook is called from the scheduler, not inside reloadMailbox, and receives the All Inboxes
// messages together with the accounts that have finished a sync.
TEST_F(MessageList, EachRebuildFeedsTheNotificationsAfterItReturns) {
    // A hook that records what it was handed.
    std::vector<std::vector<model::MailMessage>> posted;
    std::vector<std::set<UUID>> synced;
    // Takes both arguments by value, so the coroutine owns what it moves into the two recording
    // vectors.
    auto hooked = [&](std::vector<model::MailMessage> list, std::set<UUID> accounts) -> Task<void> {
        posted.push_back(std::move(list));
        synced.push_back(std::move(accounts));
        co_return;
    };
    auto dependencies = test::stateDependencies(dir.path(), scheduler, gmailServer.baseURL(), preferences);
    dependencies.hooks.postNewMailNotifications = hooked;
    // The hook goes in through the constructor, so a new AppState is needed. Without the reset the
    // new one would be built while the old one still existed, since assignment destroys the old
    // object last.
    state.reset();
    state = std::make_unique<AppState>(std::move(dependencies));
    // Only Bob has a sync that went through to its end.
    auto bobSynced = bob;
    bobSynced.lastSyncAt = Instant::fromUnixMilliseconds(1'700'000'000'000);
    // The new state has to be given its accounts again, this time with Bob's changed copy.
    PropertyWriter::set(state->accountList().accounts, {alice, bobSynced, carol});

    put(alice, "a1", "ta1", {"INBOX"}, 10, {.unread = true});
    put(carol, "c1", "tc1", {"INBOX"}, 20, {.unread = true});
    put(bob, "b1", "tb1", {"SENT"}, 30);
    // Sent is shown on purpose: it lists Bob's b1, which must not turn up in what the hook
    // receives.
    show(MailboxSelection(Kind::sent));
    EXPECT_TRUE(posted.empty());
    scheduler.runPending();
    ASSERT_EQ(posted.size(), 1u);
    // The All Inboxes listing whatever is shown; Carol is not in the unified inbox.
    ASSERT_EQ(posted[0].size(), 1u);
    EXPECT_EQ(posted[0][0].gmailMessageId, "a1");
    EXPECT_EQ(synced[0], std::set<UUID>{bob.id});
}

// Each message is built to pass or fail one rule: category tab, unread, starred, or kept despite
// the filters.
TEST_F(MessageList, VisibleThreadsApplyTheCategoryAndEveryFilter) {
    put(alice, "p1", "primary-read", {"INBOX"}, 10);
    put(alice, "p2", "primary-unread", {"INBOX"}, 20, {.unread = true});
    put(alice, "p3", "unread-and-starred", {"INBOX"}, 30, {.unread = true});
    put(alice, "p4", "unread-and-starred", {"INBOX"}, 31, {.starred = true});
    // Read and not starred, so it can pass the two filters only through filterKeptMessageIDs.
    auto kept = put(alice, "p5", "kept", {"INBOX"}, 40);
    // Passes both filters by itself but belongs to the Social tab, so it must stay hidden until
    // that tab is chosen.
    put(alice, "s1", "social", {"INBOX", "CATEGORY_SOCIAL"}, 50, {.unread = true, .starred = true});
    PropertyWriter::set(state->preferences().showInboxCategories, true);
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    show(MailboxSelection(Kind::allInboxes));

    state->mailboxList().setMessageListFilters({MessageListFilter::unread, MessageListFilter::starred});
    // Unread and starred in one conversation, not necessarily the same message.
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()), (std::vector{key(alice, "unread-and-starred")}));
    PropertyWriter::set(state->mailboxList().filterKeptMessageIDs, {kept.id});
    // The kept conversation takes its normal place by time, 40 ahead of 31, and is not added at
    // the end.
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()),
              (std::vector{key(alice, "kept"), key(alice, "unread-and-starred")}));

    state->mailboxList().selectInboxCategory(InboxCategory::social);
    EXPECT_TRUE(state->mailboxList().filterKeptMessageIDs.get().empty());
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()), (std::vector{key(alice, "social")}));

    // Filters and tabs do not apply to search results.
    state->search().beginSearch();
    PropertyWriter::set(state->search().searchQuery, "snippet");
    runLocalSearch();
    // The six messages form five conversations, since p3 and p4 share one, and all five are
    // visible, including those that the filters or the tab would hide.
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 5u);
}

}  // namespace
}  // namespace nalvo::state
