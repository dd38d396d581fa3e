/*
 * Checks how the message list narrows and names what it shows: filters kept per mailbox, category
 * tabs for inboxes, and the identity and title strings that depend on them. The fixture tests put
 * messages in place, choose a mailbox, change preferences and read the list's computed results.
 * Each test body runs on one shared state, so a block starts from the mailbox, filters and tab the
 * block before it left. The last test builds threads in memory and calls inboxCategoryOfThread
 * directly.
 */
#include "state/ThreadCategory.h"

#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using testing::ChangeCounter;

class ListFilters : public testing::MailboxStateFixture {
protected:
    void show(MailboxSelection selection) { state->mailboxList().selectMailbox(std::move(selection)); }
};

TEST_F(ListFilters, FiltersAreStoredPerMailboxAndApplyOnlyWhereTheyMay) {
    put(alice, "a1", "read", {"INBOX"}, 10);
    put(alice, "a2", "unread", {"INBOX"}, 20, {.unread = true});
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    show(MailboxSelection(Kind::allInboxes));

    // Unread is switched on before starred, yet the stored array is expected as starred, unread,
    // so the order of toggling does not show in the preferences.
    state->mailboxList().toggleMessageListFilter(MessageListFilter::unread);
    state->mailboxList().toggleMessageListFilter(MessageListFilter::starred);
    show(MailboxSelection::account(alice.id));
    state->mailboxList().toggleMessageListFilter(MessageListFilter::attachments);
    EXPECT_EQ(storedPreferences()["nalvo.messageListFilters"],
              (nlohmann::json{{"allInboxes", {"starred", "unread"}}, {"account." + alice.id.text(), {"attachments"}}}));

    // Each mailbox shows its own filters again.
    show(MailboxSelection(Kind::allInboxes));
    EXPECT_EQ(state->mailboxList().activeMessageListFilters(),
              (std::set{MessageListFilter::unread, MessageListFilter::starred}));
    state->mailboxList().toggleMessageListFilter(MessageListFilter::starred);
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()), std::vector{key(alice, "unread")});

    // Kept while filters, settings or a search hide them.
    PropertyWriter::set(state->showsSettings, true);
    EXPECT_TRUE(state->mailboxList().activeMessageListFilters().empty());
    PropertyWriter::set(state->showsSettings, false);
    PropertyWriter::set(state->preferences().showMessageListFilter, false);
    EXPECT_TRUE(state->mailboxList().activeMessageListFilters().empty());
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 2u);
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    state->search().beginSearch();
    EXPECT_TRUE(state->mailboxList().activeMessageListFilters().empty());
    state->search().endSearch(true);
    EXPECT_EQ(state->mailboxList().activeMessageListFilters(), std::set{MessageListFilter::unread});

    // Toggling the last filter off removes the mailbox's entry; toggling works with
    // the controls hidden too.
    PropertyWriter::set(state->preferences().showMessageListFilter, false);
    // The active set is empty at this point because the preference is off. The toggle has to work
    // from the stored set {unread}; working from the active one, it would switch unread on again
    // and the entry would stay.
    state->mailboxList().toggleMessageListFilter(MessageListFilter::unread);
    EXPECT_EQ(storedPreferences()["nalvo.messageListFilters"],
              (nlohmann::json{{"account." + alice.id.text(), {"attachments"}}}));
    // All Inboxes has no entry left, and setting an empty set must not create one with an empty
    // list.
    state->mailboxList().setMessageListFilters({});
    EXPECT_EQ(storedPreferences()["nalvo.messageListFilters"],
              (nlohmann::json{{"account." + alice.id.text(), {"attachments"}}}));
}

TEST_F(ListFilters, SwitchingAFilterOnDropsTheSelectedRowsItHides) {
    auto read = put(alice, "a1", "read", {"INBOX"}, 10);
    auto unread = put(alice, "a2", "unread", {"INBOX"}, 20, {.unread = true});
    auto starred = put(alice, "a3", "starred", {"INBOX"}, 30, {.starred = true});
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    show(MailboxSelection(Kind::allInboxes));
    state->mailboxList().selectMessages({read.id, unread.id}, false);
    // Read is marked as kept beforehand. A new choice of filters has to empty that set, and having
    // been in it does not protect the message from being deselected.
    PropertyWriter::set(state->mailboxList().filterKeptMessageIDs, {read.id});

    state->mailboxList().setMessageListFilters({MessageListFilter::unread});
    EXPECT_TRUE(state->mailboxList().filterKeptMessageIDs.get().empty());
    // Of {read, unread} only unread passes the filter. The last selected id and the anchor must
    // end on an id that is still selected.
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set{unread.id});
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), unread.id);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), unread.id);

    // Nothing dropped: the selection is not handed over again.
    ChangeCounter selection(state->mailboxList().selectedMessageIDs);
    // The unread message was put without an attachment option, so the added filter hides the last
    // selected row too. Pruning as above would leave nothing; here the selection keeps unread and
    // no change is signalled.
    state->mailboxList().setMessageListFilters({MessageListFilter::unread, MessageListFilter::attachments});
    // Hiding every selected row leaves the selection as it was.
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set{unread.id});
    EXPECT_EQ(selection.changed, 0);
    (void)starred;
}

TEST_F(ListFilters, CategoryTabsCountUnreadConversationsAndFallBackToPrimary) {
    put(alice, "p1", "primary", {"INBOX"}, 10, {.unread = true});
    put(alice, "p2", "primary-read", {"INBOX"}, 11);
    put(alice, "s1", "social", {"INBOX", "CATEGORY_SOCIAL"}, 20, {.unread = true});
    // A second unread message in the same conversation: Social must still count 1, not 2.
    put(alice, "s2", "social", {"INBOX", "CATEGORY_SOCIAL"}, 21, {.unread = true});
    put(bob, "pr1", "promo", {"INBOX", "CATEGORY_PROMOTIONS"}, 30, {.unread = true});
    put(bob, "f1", "forum", {"INBOX", "CATEGORY_FORUMS"}, 40, {.unread = true});
    PropertyWriter::set(state->preferences().showInboxCategories, true);
    show(MailboxSelection(Kind::allInboxes));

    ASSERT_TRUE(state->mailboxList().inboxCategoriesActive());
    // Primary counts 1 because primary-read has nothing unread. Updates has no mail and is absent
    // from the map instead of being listed with 0, so a reader has to allow for a missing key.
    EXPECT_EQ(state->mailboxList().inboxCategoryUnreadCounts(),
              (std::map<InboxCategory, std::int64_t>{{InboxCategory::primary, 1},
                                                     {InboxCategory::social, 1},
                                                     {InboxCategory::promotions, 1},
                                                     {InboxCategory::forums, 1}}));
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()),
              (std::vector{key(alice, "primary-read"), key(alice, "primary")}));

    // Choosing a tab clears the selection and the open conversation.
    auto primaryHead = state->mailboxList().visibleThreads().front().messages.front().id;
    state->mailboxList().selectMessages({primaryHead}, false);
    PropertyWriter::set(state->reading().threadMessages, state->mailboxList().visibleThreads().front().messages);
    ChangeCounter tabs(state->mailboxList().selectedInboxCategories);
    // Choosing the current tab again is a no-op: no change signal, and the selection survives.
    state->mailboxList().selectInboxCategory(InboxCategory::primary);  // already chosen
    EXPECT_EQ(tabs.changed, 0);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set{primaryHead});
    state->mailboxList().selectInboxCategory(InboxCategory::forums);
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    EXPECT_EQ(state->mailboxList().lastSelectedMessageID.get(), std::nullopt);
    EXPECT_EQ(state->mailboxList().selectionAnchorMessageID.get(), std::nullopt);
    EXPECT_TRUE(state->reading().threadMessages.get().empty());
    EXPECT_EQ(threadIDs(state->mailboxList().visibleThreads()), std::vector{key(bob, "forum")});

    // Hiding Forums: the tab falls back to Primary and its mail counts there; the choice stays.
    PropertyWriter::set(state->preferences().hiddenInboxCategories, {"forums", "primary"});
    // Primary is in the hidden list as well and stays visible all the same; it is the tab that a
    // hidden choice falls back to.
    EXPECT_EQ(state->mailboxList().visibleInboxCategories(),
              (std::vector{InboxCategory::primary, InboxCategory::social, InboxCategory::promotions,
                           InboxCategory::updates}));
    EXPECT_EQ(state->mailboxList().selectedInboxCategory(), InboxCategory::primary);
    // Primary's own unread conversation plus the one from Forums: 1 + 1 = 2.
    EXPECT_EQ(state->mailboxList().inboxCategoryUnreadCounts().at(InboxCategory::primary), 2);
    PropertyWriter::set(state->preferences().hiddenInboxCategories, {});
    // The fallback does not overwrite the choice, so showing Forums again brings it back without
    // another selectInboxCategory call.
    EXPECT_EQ(state->mailboxList().selectedInboxCategory(), InboxCategory::forums);

    // Tabs belong to inboxes only.
    show(MailboxSelection::account(bob.id));
    EXPECT_TRUE(state->mailboxList().inboxCategoriesActive());
    // Tab choices are kept per mailbox: Forums was chosen in All Inboxes, and Bob's inbox starts
    // at Primary.
    EXPECT_EQ(state->mailboxList().selectedInboxCategory(), InboxCategory::primary);
    show(MailboxSelection(Kind::unread));
    EXPECT_FALSE(state->mailboxList().inboxCategoriesActive());
    // Without tabs the categories mix: primary, social, promo and forum are listed, the two social
    // messages share one row, and primary-read is left out as read.
    EXPECT_EQ(state->mailboxList().visibleThreads().size(), 4u);
}

TEST_F(ListFilters, IdentityAndTitleNameWhatTheListShows) {
    const std::string a = alice.id.text();
    model::MailAccount named = alice;
    named.customName = "Work";
    PropertyWriter::set(state->accountList().accounts, {named, bob});
    // The label name is a path and the title shows its last part, so "Work/Projects" becomes
    // "Projects".
    PropertyWriter::set(state->sidebar().labelsByAccount,
                        {{alice.id, {label(alice.id, "Label_7", "Work/Projects", "user")}}});

    struct Case {
        const char* name;
        MailboxSelection selection;
        bool categories;
        std::string identity;
        std::string title;
    };
    // An account's inbox has two forms of identity: with tabs "account." plus the id plus
    // "|primary", without them "account|" plus the id. The user label and Snoozed get no tab
    // suffix even with the preference on. For an account or label that cannot be found the title
    // is a general word, and Drafts then goes without the account name that Starred carries in
    // brackets.
    const Case cases[] = {
        {"all inboxes", MailboxSelection(Kind::allInboxes), false, "allInboxes", "All Inboxes"},
        {"all inboxes, tabs", MailboxSelection(Kind::allInboxes), true, "allInboxes|primary", "All Inboxes"},
        {"account, tabs", MailboxSelection::account(alice.id), true, "account." + a + "|primary", "Work"},
        {"account", MailboxSelection::account(bob.id), false, "account|" + bob.id.text(), "Bob"},
        {"missing account", MailboxSelection::account(carol.id), false, "account|" + carol.id.text(), "Account"},
        {"user label", MailboxSelection::label(alice.id, "Label_7"), true, "label|" + a + "|Label_7", "Projects"},
        {"label not loaded", MailboxSelection::label(bob.id, "Label_9"), false, "label|" + bob.id.text() + "|Label_9",
         "Label"},
        {"account starred", MailboxSelection::label(alice.id, "STARRED"), false, "label|" + a + "|STARRED",
         "Starred (Work)"},
        {"drafts of a missing account", MailboxSelection::label(carol.id, "DRAFT"), false,
         "label|" + carol.id.text() + "|DRAFT", "Drafts"},
        {"snoozed", MailboxSelection(Kind::snoozed), true, "snoozed", "Snoozed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one state, so both inputs are written on every pass; a value left from
        // the case before would alter the identity.
        PropertyWriter::set(state->preferences().showInboxCategories, c.categories);
        PropertyWriter::set(state->mailboxList().mailboxSelection, c.selection);
        EXPECT_EQ(state->mailboxList().messageListIdentity(), c.identity);
        EXPECT_EQ(state->mailboxList().mailboxTitle(), c.title);
    }

    // The tab changes the identity, filters do not.
    PropertyWriter::set(state->preferences().showInboxCategories, true);
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::allInboxes));
    state->mailboxList().toggleMessageListFilter(MessageListFilter::unread);
    EXPECT_EQ(state->mailboxList().messageListIdentity(), "allInboxes|primary");
    state->mailboxList().selectInboxCategory(InboxCategory::updates);
    EXPECT_EQ(state->mailboxList().messageListIdentity(), "allInboxes|updates");

    PropertyWriter::set(state->showsSettings, true);
    EXPECT_EQ(state->mailboxList().mailboxTitle(), "Settings");
    PropertyWriter::set(state->showsSettings, false);
    state->search().beginSearch();
    // The query enters the identity as typed: the spaces around "Invoice" are kept, not trimmed.
    PropertyWriter::set(state->search().searchQuery, " Invoice ");
    EXPECT_EQ(state->mailboxList().messageListIdentity(), "search| Invoice ");
    EXPECT_EQ(state->mailboxList().mailboxTitle(), "Search");
}

TEST(InboxCategoryOfThread, TheFirstListedCategoryOfTheInboxMessagesWins) {
    auto thread = [](std::vector<std::vector<std::string>> labelSets) {
        std::vector<model::MailMessage> messages;
        int i = 0;
        for (auto& labels : labelSets) {
            model::MailMessage message;
            message.gmailMessageId = "m" + std::to_string(i);
            message.gmailThreadId = "t";
            // The increment comes after the id has used i, so the first message is m0 at 1000 ms
            // and the second m1 at 2000 ms.
            message.date = Instant::fromUnixMilliseconds(++i * 1000);
            message.labelIds = std::move(labels);
            messages.push_back(std::move(message));
        }
        return model::MailThread::makeThread(std::move(messages));
    };
    const std::vector<InboxCategory> all(allInboxCategories.begin(), allInboxCategories.end());
    const std::vector<InboxCategory> noSocial{InboxCategory::primary, InboxCategory::promotions};
    struct Case {
        const char* name;
        model::MailThread thread;
        std::vector<InboxCategory> categories;
        InboxCategory expected;
    };
    // The order of the category list decides, not that of labels or messages: Forums precedes
    // Social in the second case's labels, and Social still wins. Once a message is in the inbox,
    // labels on messages outside it are ignored; with none in the inbox, all messages are looked
    // at. When nothing in the list matches, the answer is Primary, even for an empty list that
    // does not contain it.
    const Case cases[] = {
        {"no category", thread({{"INBOX"}}), all, InboxCategory::primary},
        {"social before forums", thread({{"INBOX", "CATEGORY_FORUMS", "CATEGORY_SOCIAL"}}), all, InboxCategory::social},
        {"across messages", thread({{"INBOX", "CATEGORY_UPDATES"}, {"INBOX", "CATEGORY_PROMOTIONS"}}), all,
         InboxCategory::promotions},
        {"only inbox messages count", thread({{"INBOX"}, {"SENT", "CATEGORY_SOCIAL"}}), all, InboxCategory::primary},
        {"no inbox message: all count", thread({{"CATEGORY_SOCIAL"}, {"SENT"}}), all, InboxCategory::social},
        {"hidden category never answers", thread({{"INBOX", "CATEGORY_SOCIAL"}}), noSocial, InboxCategory::primary},
        {"empty list", thread({{"INBOX", "CATEGORY_SOCIAL"}}), {}, InboxCategory::primary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inboxCategoryOfThread(c.thread, c.categories), c.expected);
    }
}

}  // namespace
}  // namespace nalvo::state
