/*
 * Checks what the sidebar shows and what it remembers: labels per account, favourites, hidden
 * mailboxes, display names and expanded rows. Labels are put into the message store and reach the
 * sidebar through loadLabels(), so a test calls that after replacing them. The shown lists are
 * worked out from the current properties when asked for, which is why a test changes the accounts,
 * a preference or the selection and simply asks again. Actions that change a preference are mostly
 * checked twice, in the live property or list and in the stored JSON.
 */
#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using testing::ChangeCounter;

using Sidebar = testing::MailboxStateFixture;

// Storage keys are also what the favourites preference holds, so one helper builds the expected
// stored list and the expected shown list. The order is kept, so comparisons check it too.
std::vector<std::string> keysOf(const std::vector<MailboxSelection>& selections) {
    std::vector<std::string> keys;
    for (const auto& selection : selections) keys.push_back(selection.storageKey());
    return keys;
}

TEST_F(Sidebar, LabelsAreTheUserLabelsOfEveryAccountAndHiddenOnesStayOutUnlessSelected) {
    auto hidden = label(bob.id, "Label_hidden", "Secret", "user");
    hidden.labelListVisibility = "labelHide";
    // Five labels go in and three come out. INBOX is dropped as a system label, but
    // CATEGORY_SOCIAL is dropped although its type is "user", so the type alone does not decide.
    state->messageStore().replaceLabels({label(bob.id, "INBOX", "INBOX", "system"),
                                         label(bob.id, "CATEGORY_SOCIAL", "CATEGORY_SOCIAL", "user"),
                                         label(bob.id, "Label_b", "b", "user"), hidden,
                                         label(bob.id, "Label_a", "A/b", "user")},
                                        bob.id);
    // A profile does not narrow the labels.
    MailProfile profile;
    // The profile names Alice's address only, yet the labels of all three accounts are expected
    // below.
    profile.accountEmails = {"alice@example.com"};
    state->profiles().setProfiles({profile});
    state->profiles().setActiveProfileID(profile.id);
    state->sidebar().loadLabels();

    const auto& labels = state->sidebar().labelsByAccount.get();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_TRUE(labels.at(carol.id).size() == 1);  // "Work/Projects" of the fixture
    std::vector<std::string> bobs;
    for (const auto& l : labels.at(bob.id)) bobs.push_back(l.gmailLabelId);
    // Sorted by name with capitals before small letters: "A/b", "Secret", "b". Sorting by id or
    // ignoring case would put Label_b before Label_hidden.
    EXPECT_EQ(bobs, (std::vector<std::string>{"Label_a", "Label_hidden", "Label_b"}));

    auto visibleOfBob = [&] {
        std::vector<std::string> ids;
        // The map is held in a local so that the list returned by at() stays alive for the whole
        // loop.
        const auto visible = state->sidebar().visibleLabelsByAccount();
        for (const auto& l : visible.at(bob.id)) ids.push_back(l.gmailLabelId);
        return ids;
    };
    EXPECT_EQ(visibleOfBob(), (std::vector<std::string>{"Label_a", "Label_b"}));
    // The profile is dropped before a label of Bob's is selected, since it covers Alice alone.
    state->profiles().setActiveProfileID(std::nullopt);
    state->mailboxList().selectMailbox(MailboxSelection::label(bob.id, "Label_hidden"));
    // Selecting the hidden label brings it back at its sorted place, not at the end.
    EXPECT_EQ(visibleOfBob(), (std::vector<std::string>{"Label_a", "Label_hidden", "Label_b"}));

    // A selected label that vanished is left for All Inboxes.
    state->messageStore().replaceLabels({label(bob.id, "Label_b", "b", "user")}, bob.id);
    // This reload is where the selection is corrected: Label_hidden is no longer among Bob's
    // labels.
    state->sidebar().loadLabels();
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(Kind::allInboxes));
}

TEST_F(Sidebar, FavouritesToggleReorderAndWaitForTheirAccount) {
    state->sidebar().loadLabels();
    const auto starred = MailboxSelection(Kind::starred);
    const auto bobInbox = MailboxSelection::account(bob.id);
    const auto aliceLabel = MailboxSelection::label(alice.id, "Label_7");
    // SENT is not among Carol's loaded labels, which are user labels only, and it still resolves
    // as a favourite.
    const auto carolSent = MailboxSelection::label(carol.id, "SENT");
    for (const auto& selection : {starred, bobInbox, aliceLabel, carolSent})
        state->sidebar().toggleFavoriteMailbox(selection);
    EXPECT_EQ(storedPreferences()["nalvo.favoriteMailboxes"],
              nlohmann::json(keysOf({starred, bobInbox, aliceLabel, carolSent})));

    // Toggling twice restores the list; a new favourite goes to the end.
    ChangeCounter favourites(state->preferences().favoriteMailboxKeys);
    // The first call removes Bob's inbox from second place and the second call appends it, so it
    // ends up last and the other three move up. Each call announces one change.
    state->sidebar().toggleFavoriteMailbox(bobInbox);
    state->sidebar().toggleFavoriteMailbox(bobInbox);
    EXPECT_EQ(favourites.changed, 2);
    EXPECT_EQ(keysOf(state->sidebar().favoriteMailboxes()), keysOf({starred, aliceLabel, carolSent, bobInbox}));

    // Keys that do not resolve stay stored but are not shown.
    PropertyWriter::set(state->preferences().favoriteMailboxKeys, {"starred", "nonsense", "label." + alice.id.text() + ".Label_gone",
                                    "account." + UUID::random().text(), carolSent.storageKey(),
                                    bobInbox.storageKey()});
    // Without Carol two of the six keys resolve. "nonsense" is no key, Label_gone is no label of
    // Alice's, the random id has no account, and Carol's account is missing for now.
    PropertyWriter::set(state->accountList().accounts, {alice, bob});
    EXPECT_EQ(keysOf(state->sidebar().favoriteMailboxes()), keysOf({starred, bobInbox}));
    // Once Carol is back, her favourite returns to its old place between the two others, because
    // showing the list never removed its key.
    PropertyWriter::set(state->accountList().accounts, {alice, bob, carol});
    EXPECT_EQ(keysOf(state->sidebar().favoriteMailboxes()), keysOf({starred, carolSent, bobInbox}));

    // Moving the last shown favourite to the top; a missing account loses its favourite for good.
    PropertyWriter::set(state->accountList().accounts, {alice, bob});
    // Positions count the shown rows, not the stored keys: row 1 of starred and Bob's inbox is
    // Bob's inbox, moved before row 0. Only the shown keys are written back, which drops the four
    // that do not resolve.
    state->sidebar().favoriteSidebarKeys({1}, 0);
    EXPECT_EQ(state->preferences().favoriteMailboxKeys.get(), keysOf({bobInbox, starred}));
    EXPECT_EQ(storedPreferences()["nalvo.favoriteMailboxes"], nlohmann::json(keysOf({bobInbox, starred})));
    // The target is counted before the row is taken out, so 2 means after the last of two rows.
    state->sidebar().favoriteSidebarKeys({0}, 2);
    EXPECT_EQ(state->preferences().favoriteMailboxKeys.get(), keysOf({starred, bobInbox}));
}

TEST_F(Sidebar, HiddenMailboxesHaveADefaultAndAStoredEmptyListShowsAll) {
    // First launch: the default set.
    std::vector<std::string> unified;
    for (const auto& selection : state->sidebar().visibleUnifiedMailboxes()) unified.push_back(selection.title());
    EXPECT_EQ(unified, (std::vector<std::string>{"All Inboxes", "Unread", "Starred", "Drafts", "Sent", "Trash"}));
    EXPECT_EQ(state->sidebar().visibleAccountMailboxes(),
              (std::vector<std::string>{"STARRED", "DRAFT", "SENT", "TRASH"}));
    PropertyWriter::set(state->preferences().snoozeEnabled, true);
    // Once snoozing is enabled, its mailbox sits right after Starred, ahead of Drafts.
    EXPECT_EQ(state->sidebar().visibleUnifiedMailboxes()[3], MailboxSelection(Kind::snoozed));

    // Hiding Starred for the accounts leaves the unified Starred; written sorted.
    state->sidebar().setUnifiedMailboxShown("STARRED", true, false);
    // The second argument picks the scope: true for the mailboxes under each account, false for
    // the unified ones.
    EXPECT_FALSE(state->sidebar().isUnifiedMailboxShown("STARRED", true));
    EXPECT_TRUE(state->sidebar().isUnifiedMailboxShown("STARRED", false));
    EXPECT_EQ(state->sidebar().visibleAccountMailboxes(), (std::vector<std::string>{"DRAFT", "SENT", "TRASH"}));
    // The first change writes out the whole set, not just the difference: the six defaults and
    // account.STARRED. From then on the stored list replaces the default.
    EXPECT_EQ(storedPreferences()["nalvo.hiddenSidebarMailboxes"],
              (nlohmann::json{"account.ARCHIVE", "account.IMPORTANT", "account.SPAM", "account.STARRED",
                              "unified.ARCHIVE", "unified.IMPORTANT", "unified.SPAM"}));
    ChangeCounter hidden(state->preferences().hiddenSidebarMailboxes);
    state->sidebar().setUnifiedMailboxShown("STARRED", true, false);  // no change, still announced
    EXPECT_EQ(hidden.changed, 1);

    // A stored empty list hides nothing.
    writePreferences({{"nalvo.hiddenSidebarMailboxes", nlohmann::json::array()}, {"nalvo.snoozeEnabled", false}});
    // A new state has to be made so that the list just written is read at start.
    make();
    // The six default mailboxes plus Archive, Important and Spam; snoozing is switched off again
    // and adds none.
    EXPECT_EQ(state->sidebar().visibleUnifiedMailboxes().size(), 9u);
    // The four shown by default plus the same three.
    EXPECT_EQ(state->sidebar().visibleAccountMailboxes().size(), 7u);
}

TEST_F(Sidebar, DisplayNamesAndRevealPaths) {
    model::MailAccount named = alice;
    named.customName = "Work";
    // Carol is left out on purpose, so that one case below names an account that is not in the
    // list.
    PropertyWriter::set(state->accountList().accounts, {named, bob});
    state->messageStore().replaceLabels({label(bob.id, "Label_deep", "Clients/Acme/Invoices", "user"),
                                         label(bob.id, "Label_flat", "Receipts", "user")},
                                        bob.id);
    state->sidebar().loadLabels();

    struct Case {
        MailboxSelection selection;
        SidebarState::MailboxDisplayName expected;
    };
    // The second part is the account's name, the custom one if set, and is absent for unified
    // mailboxes and unknown accounts. A label shows the last part of its path, so
    // "Clients/Acme/Invoices" reads "Invoices". An id without a loaded label is treated as a name
    // itself: "Some/Unknown" gives "Unknown".
    const Case cases[] = {
        {MailboxSelection(Kind::allInboxes), {"All Inboxes", std::nullopt}},
        {MailboxSelection(Kind::important), {"Important", std::nullopt}},
        {MailboxSelection::account(alice.id), {"Inbox", "Work"}},
        {MailboxSelection::account(carol.id), {"Inbox", std::nullopt}},
        {MailboxSelection::label(bob.id, "DRAFT"), {"Drafts", "Bob"}},
        {MailboxSelection::label(bob.id, "Label_deep"), {"Invoices", "Bob"}},
        {MailboxSelection::label(bob.id, "Some/Unknown"), {"Unknown", "Bob"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.storageKey());
        EXPECT_EQ(state->sidebar().mailboxDisplayName(c.selection), c.expected);
    }

    // "Receipts" has no parent, so there is nothing to expand.
    state->sidebar().revealLabelInSidebar(bob.id, "Label_flat");
    EXPECT_TRUE(state->preferences().expandedSidebarLabelPaths.get().empty());
    state->sidebar().revealLabelInSidebar(bob.id, "Label_deep");
    const std::string b = bob.id.text();
    // Revealing opens the parents and not the label itself: a path of three parts gives two
    // entries. The account id in front keeps equal paths of different accounts apart.
    EXPECT_EQ(state->preferences().expandedSidebarLabelPaths.get(), (std::set<std::string>{b + "|Clients", b + "|Clients/Acme"}));
    EXPECT_EQ(storedPreferences()["nalvo.sidebar.expandedLabelPaths"],
              (nlohmann::json{b + "|Clients", b + "|Clients/Acme"}));
    // Collapsing a parent leaves the entry of its child, so the child is still expanded when the
    // parent is opened again.
    state->sidebar().setSidebarLabelPathExpanded(b + "|Clients", false);
    EXPECT_EQ(state->preferences().expandedSidebarLabelPaths.get(), std::set<std::string>{b + "|Clients/Acme"});

    // Bob is toggled on and off again with Alice in between, so only Alice stays expanded.
    state->sidebar().toggleSidebarAccountExpanded(bob.id);
    state->sidebar().toggleSidebarAccountExpanded(alice.id);
    state->sidebar().toggleSidebarAccountExpanded(bob.id);
    // Braces around a single string make a JSON array with one element, which is the stored form.
    EXPECT_EQ(storedPreferences()["nalvo.sidebar.expandedAccounts"], nlohmann::json{alice.id.text()});
}

}  // namespace
}  // namespace nalvo::state
