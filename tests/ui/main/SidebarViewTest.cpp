#include "state/MessageActionsFixture.h"
#include "support/ui/UiTest.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/IconButton.h"
#include "viewrules/list/ConversationDragPayload.h"
#include "ui/main/MainWindowView.h"
#include "ui/main/SidebarRowFrame.h"
#include "ui/main/SidebarView.h"
#include "support/PropertyWriter.h"

#include <adwaita.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/listboxrow.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <cmath>

namespace nalvo::ui {
namespace {

using model::MailboxSelection;
using test::ui::findByName;
using test::ui::waitUntil;

// The main window over a state object with two accounts, each with its own
// stand-in Gmail mailbox and nested labels.
class MainWindowSidebar : public state::testing::MessageActionsFixture {
protected:
    void SetUp() override {
        MessageActionsFixture::SetUp();
        nalvo::state::PropertyWriter::modify(state->accountList().accounts, [](auto& accounts) {
            accounts[0].colorName = "teal";
            accounts[1].colorName = "orange";
        });
        clients = a.model().addUserLabel("Clients", "#fb4c2f");
        acme = a.model().addUserLabel("Clients/Acme", "#16a766");
        // No label is made for Clients/Beta itself, so Beta can only appear as a folder without a
        // label. Clients, in contrast, is both a folder and a label, which gives the tests both
        // kinds.
        year = a.model().addUserLabel("Clients/Beta/2024");
        receipts = a.model().addUserLabel("Receipts");
        travel = b.model().addUserLabel("Travel");
        // Each mailbox is synced with its own account and token; run finishes one before the next
        // begins.
        for (Mailbox* mailbox : {&a, &b}) run(state->syncService().syncLabels(mailbox->account, mailbox->token));
        state->sidebar().loadLabels();

        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1000, 640);
        MainWindowView::Options options;
        options.openCommandPanel = [this] { ++paletteRequests; };
        view = Gtk::make_managed<MainWindowView>(state.get(), std::move(options));
        window->set_child(*view);
        view->attachToWindow(*window);
        window->present();
        // A width above 0 means GTK has laid the sidebar out, which pointer, focus and pixel
        // checks depend on. A failure here is fatal, so GoogleTest skips the test body but still
        // calls TearDown.
        ASSERT_TRUE(waitUntil([&] { return view->sidebar().get_width() > 0; }));
    }

    // The view works on a bare pointer to the state, so the window that owns it goes first, then
    // the events it left behind are drained, and only then does the base fixture tear down the
    // state.
    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
        MessageActionsFixture::TearDown();
    }

    // Searches the widget tree anew on each call and gives nullptr when no row has that name.
    // Callers that wait for a change call it inside the wait, since a row can be added, replaced
    // or removed between two polls.
    Gtk::Widget* row(const std::string& name) { return findByName(view->sidebar(), name); }
    std::string labelKey(Mailbox& mailbox, const std::string& id) {
        return "sidebar-row-" + MailboxSelection::label(mailbox.account.id, id).storageKey();
    }
    // Folders are named by path and not by label ID, because a folder such as Clients/Beta has no
    // label. The text after the prefix is the account ID, a bar and the full path, the same form
    // setSidebarLabelPathExpanded takes.
    std::string folderKey(Mailbox& mailbox, const std::string& path) {
        return "sidebar-folder-" + mailbox.account.id.text() + "|" + path;
    }
    // The assertion leaves only this helper when the row is missing: the test is marked as failed
    // but carries on after the call. Wait for a row that is still to appear before activating it.
    void activate(const std::string& name) {
        auto* found = dynamic_cast<Gtk::ListBoxRow*>(row(name));
        ASSERT_NE(found, nullptr) << name;
        found->activate();
    }
    // Lets the idle update run.
    void settle() { EXPECT_TRUE(test::ui::waitForFrames(*window)); }

    std::string clients, acme, year, receipts, travel;
    std::unique_ptr<Gtk::Window> window;
    // Owned by the window as a managed child, so it dangles once TearDown has reset the window.
    MainWindowView* view = nullptr;
    int paletteRequests = 0;
};

TEST_F(MainWindowSidebar, ShowsAccountsExpandedLabelFoldersAndCountsInLightAndDark) {
    nalvo::state::PropertyWriter::set(state->preferences().showMailboxCounts, true);
    // The first of an account's three numbers is the one its header shows: 12 for a and 4 for b.
    nalvo::state::PropertyWriter::set(state->mailSync().mailboxCounts,
                                      {{a.account.id, {12, 3, 1}}, {b.account.id, {4, 0, 0}}});
    nalvo::state::PropertyWriter::set(state->preferences().showLabelColors, true);
    nalvo::state::PropertyWriter::set(state->preferences().expandedSidebarAccountIDs, {a.account.id});
    // Opens Clients alone. Clients/Beta has an expansion state of its own and stays shut, which
    // the check on the 2024 row relies on.
    state->sidebar().setSidebarLabelPathExpanded(a.account.id.text() + "|Clients", true);
    // Acme's row needs both the open account card and the open Clients folder, so once it is there
    // both changes have reached the list.
    ASSERT_TRUE(waitUntil([&] { return row(labelKey(a, acme)) != nullptr; }));

    // ada's card: header (with the count, not expanded mailbox rows), the open
    // Clients folder with Acme and the Beta folder, Receipts last.
    auto* header = row("sidebar-account-" + a.account.id.text());
    ASSERT_NE(header, nullptr);
    auto* count = dynamic_cast<Gtk::Label*>(findByName(*header, "sidebar-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(count->get_visible());
    EXPECT_EQ(count->get_text(), "12");
    EXPECT_NE(row(folderKey(a, "Clients")), nullptr);
    EXPECT_NE(row(folderKey(a, "Clients/Beta")), nullptr);
    EXPECT_EQ(row(labelKey(a, year)), nullptr);  // Beta is shut
    // A row's first child is its frame, which knows its place in the account card. Receipts is the
    // last row of a's card, so its frame must be the one that closes the group.
    auto* last = dynamic_cast<SidebarRowFrame*>(row(labelKey(a, receipts))->get_first_child());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->groupPosition(), SidebarAccountGroupPosition::bottom);
    // bob: collapsed, one header with its inbox count; the unified inbox sums both.
    auto* bobHeader = row("sidebar-account-" + b.account.id.text());
    ASSERT_NE(bobHeader, nullptr);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(findByName(*bobHeader, "sidebar-count"))->get_text(), "4");
    auto* allInboxes = row("sidebar-row-allInboxes");
    ASSERT_NE(allInboxes, nullptr);
    // 12 from a plus 4 from b gives 16.
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(findByName(*allInboxes, "sidebar-count"))->get_text(), "16");

    // Counts follow the state object's signal.
    nalvo::state::PropertyWriter::set(state->mailSync().mailboxCounts,
                                      {{a.account.id, {13, 3, 1}}, {b.account.id, {4, 0, 0}}});
    // The lookup is repeated on each poll, so the check holds whether the update changes the label
    // or puts a new one in its place.
    ASSERT_TRUE(waitUntil([&] {
        auto* label = dynamic_cast<Gtk::Label*>(findByName(*row("sidebar-account-" + a.account.id.text()), "sidebar-count"));
        return label && label->get_text() == "13";
    }));

    window->set_default_size(1000, 780);
    // The new size is granted by the windowing system some time after the request. Waiting for 700
    // rather than the full 780 leaves room for a window that ends up a little smaller.
    ASSERT_TRUE(waitUntil([&] { return window->get_height() >= 700; }));
    settle();
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-two-accounts-light").empty());
    // The style manager is shared by the whole process, so the scheme is set back to the default
    // after the dark screenshot; otherwise later tests would run in the dark style.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_DARK);
    settle();
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-two-accounts-dark").empty());
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(MainWindowSidebar, AnAppearingCountFadesIn) {
    // The count is in place before counts are switched on, so the badge goes straight from hidden
    // to 3 in one step.
    nalvo::state::PropertyWriter::set(state->mailSync().mailboxCounts, {{b.account.id, {3, 0, 0}}});
    nalvo::state::PropertyWriter::set(state->preferences().showMailboxCounts, true);  // 0 -> 3
    Gtk::Label* badge = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        auto* header = row("sidebar-account-" + b.account.id.text());
        badge = header ? dynamic_cast<Gtk::Label*>(findByName(*header, "sidebar-count")) : nullptr;
        return badge && badge->get_visible();
    }));
    // Has to follow the wait directly: it catches the badge while it is visible but still fading.
    // Any further wait in between could let the fade finish and fail the check.
    EXPECT_LT(badge->get_opacity(), 1.0);
    ASSERT_TRUE(waitUntil([&] {
        badge = dynamic_cast<Gtk::Label*>(findByName(*row("sidebar-account-" + b.account.id.text()), "sidebar-count"));
        return badge->get_opacity() == 1.0;
    }));
    // 3 -> 4: the capsule stays, only the digits change.
    nalvo::state::PropertyWriter::set(state->mailSync().mailboxCounts, {{b.account.id, {4, 0, 0}}});
    // Ends as soon as the new digit shows, so the opacity check below would still catch a second
    // fade that had just started.
    ASSERT_TRUE(waitUntil([&] {
        badge = dynamic_cast<Gtk::Label*>(findByName(*row("sidebar-account-" + b.account.id.text()), "sidebar-count"));
        return badge->get_text() == "4";
    }));
    EXPECT_EQ(badge->get_opacity(), 1.0);
}

TEST_F(MainWindowSidebar, ChoosingRowsSelectsMailboxesAndOpensFolders) {
    activate("sidebar-row-starred");
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection(MailboxSelection::Kind::starred));

    // A header of an account without mailbox rows opens the card and selects the inbox.
    activate("sidebar-account-" + a.account.id.text());
    EXPECT_TRUE(state->preferences().expandedSidebarAccountIDs.get().contains(a.account.id));
    // One activation does two things here: it adds the account to the expanded set and moves the
    // selection to its inbox.
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::account(a.account.id));

    // A folder that is a label opens and selects; one that is not only opens.
    ASSERT_TRUE(waitUntil([&] { return row(folderKey(a, "Clients")) != nullptr; }));
    // Clients is a label as well as a folder, so this selects it and also uncovers the Beta folder
    // that the next wait looks for.
    activate(folderKey(a, "Clients"));
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::label(a.account.id, clients));
    ASSERT_TRUE(waitUntil([&] { return row(folderKey(a, "Clients/Beta")) != nullptr; }));
    activate(folderKey(a, "Clients/Beta"));
    // Still Clients: opening Beta, which has no label, must leave the selection where it was.
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::label(a.account.id, clients));
    ASSERT_TRUE(waitUntil([&] { return row(labelKey(a, year)) != nullptr; }));
    activate(labelKey(a, year));
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), MailboxSelection::label(a.account.id, year));
    // Expansion survives in the preferences.
    EXPECT_TRUE(storedPreferences()["nalvo.sidebar.expandedLabelPaths"].dump().find("|Clients/Beta") != std::string::npos);
}

TEST_F(MainWindowSidebar, SelectingALabelElsewhereRevealsIt) {
    // Guards the test's starting point: the row is hidden at first, so its later appearance must
    // come from the selection.
    ASSERT_EQ(row(labelKey(a, year)), nullptr);
    state->mailboxList().selectMailbox(MailboxSelection::label(a.account.id, year));  // as the command palette does
    // Three levels have to open for this row: a's card, then Clients, then Clients/Beta. The test
    // opens none of them itself.
    ASSERT_TRUE(waitUntil([&] { return row(labelKey(a, year)) != nullptr; }));
    EXPECT_TRUE(state->preferences().expandedSidebarAccountIDs.get().contains(a.account.id));
    auto* frame = dynamic_cast<SidebarRowFrame*>(row(labelKey(a, year))->get_first_child());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isSelected());
    // bob stays shut.
    EXPECT_FALSE(state->preferences().expandedSidebarAccountIDs.get().contains(b.account.id));
}

TEST_F(MainWindowSidebar, FavoritesAreAddedReorderedAndKept) {
    EXPECT_EQ(row("sidebar-section-Favorites"), nullptr);
    // The action takes a selection's storage key as its string target and works both ways: the
    // first call for a mailbox adds it to the favourites, the next one removes it.
    auto toggle = [&](const MailboxSelection& selection) {
        view->sidebar().activate_action("sidebar.toggle-favorite",
                                        Glib::Variant<Glib::ustring>::create(selection.storageKey()));
    };
    toggle(MailboxSelection(MailboxSelection::Kind::starred));
    toggle(MailboxSelection::account(b.account.id));
    ASSERT_TRUE(waitUntil([&] {
        return row("sidebar-favorite-" + MailboxSelection::account(b.account.id).storageKey()) != nullptr;
    }));
    EXPECT_NE(row("sidebar-section-Favorites"), nullptr);

    // Dragging bob's inbox above Starred.
    view->sidebar().moveFavorite(1, 0);
    // The toggles left Starred at index 0 and bob's inbox at index 1; moving 1 to 0 turns that
    // round. The same order must be in the live preference and in the stored one, or it would be
    // lost at the next start.
    const std::vector<std::string> expected = {MailboxSelection::account(b.account.id).storageKey(), "starred"};
    EXPECT_EQ(state->preferences().favoriteMailboxKeys.get(), expected);
    EXPECT_EQ(storedPreferences()["nalvo.favoriteMailboxes"].get<std::vector<std::string>>(), expected);
    // Row 0 is not a favourite, so the first favourite is at index 1. The size check keeps that
    // index in range while the list is being rebuilt.
    ASSERT_TRUE(waitUntil([&] {
        const auto& rows = view->sidebar().rows();
        return rows.size() > 2 && rows[1].selection == MailboxSelection::account(b.account.id);
    }));
    // The favourite row and its own row both show the selection.
    activate("sidebar-favorite-starred");
    for (const auto* name : {"sidebar-favorite-starred", "sidebar-row-starred"}) {
        // The rows are rebuilt after the selection changes: wait for the frame that shows it.
        EXPECT_TRUE(waitUntil([&] {
            auto* frame = row(name) ? dynamic_cast<SidebarRowFrame*>(row(name)->get_first_child()) : nullptr;
            return frame && frame->isSelected();
        })) << name;
    }
    // Removing it again from its own row's menu.
    toggle(MailboxSelection(MailboxSelection::Kind::starred));
    // Only the favourite's row is waited for; Starred's ordinary row has a name of its own and is
    // not part of this check.
    ASSERT_TRUE(waitUntil([&] { return row("sidebar-favorite-starred") == nullptr; }));
}

// A row whose menu was open goes back to how every other row looks once the menu is
// closed and the pointer has moved on: the menu took the pointer while it showed, and
// the row kept its hover shade until Nalvo was started again.
TEST_F(MainWindowSidebar, ARowLosesItsHoverShadeAfterItsMenuClosed) {
    auto* starred = dynamic_cast<Gtk::ListBoxRow*>(row("sidebar-row-starred"));
    auto* other = dynamic_cast<Gtk::ListBoxRow*>(row("sidebar-row-allInboxes"));
    ASSERT_NE(starred, nullptr);
    ASSERT_NE(other, nullptr);
    // Compares with the flag itself after masking, so other state bits set on the widget make no
    // difference.
    const auto has = [](Gtk::Widget& widget, Gtk::StateFlags flag) { return (widget.get_state_flags() & flag) == flag; };
    // Button 3 is the secondary button, which opens the row's menu; the press lands 40 pixels in
    // from the left at half the row's height.
    ASSERT_TRUE(test::ui::clickWithPointer(*starred, 40, starred->get_height() / 2.0, 3));
    Gtk::Popover* menu = nullptr;
    // The menu is a popover parented to the row, so it is found among the row's children. Being
    // mapped is not enough: Escape goes to whatever has the focus, so the wait also asks for the
    // focus to be inside the menu.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* child = starred->get_first_child(); child; child = child->get_next_sibling())
            if (auto* popover = dynamic_cast<Gtk::Popover*>(child); popover && popover->get_mapped()) menu = popover;
        return menu && has(*menu, Gtk::StateFlags::FOCUS_WITHIN);
    }));
    ASSERT_TRUE(test::ui::pressKeys(*window, "Escape"));
    // The menu counts as closed once the popover is no longer the row's last child, not merely
    // hidden. The first test covers a row with no children, for which there is no last child to
    // cast.
    ASSERT_TRUE(waitUntil([&] { return !starred->get_first_child() || !dynamic_cast<Gtk::Popover*>(starred->get_last_child()); }));
    // The pointer moves on to another row, as a hand would.
    ASSERT_TRUE(test::ui::movePointerTo(*other, 40, other->get_height() / 2.0));
    // Once the other row is lit, GTK has handled the pointer's move, so the state of the starred
    // row can be judged. Checked earlier, it might still hold its shade for a good reason.
    ASSERT_TRUE(waitUntil([&] { return has(*other, Gtk::StateFlags::PRELIGHT); }));
    EXPECT_FALSE(has(*starred, Gtk::StateFlags::PRELIGHT));
    EXPECT_FALSE(has(*starred, Gtk::StateFlags::ACTIVE));
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-sidebar-after-row-menu").empty());
}

TEST_F(MainWindowSidebar, DroppedConversationsAreMovedTrashedOrTransferred) {
    const auto first = addMessage(a, {"INBOX"});
    const auto second = addMessage(a, {"INBOX"});
    const auto third = addMessage(a, {"INBOX"});
    // Brings the new messages into the local store; the payloads below need their stored IDs.
    syncBoth();
    settle();
    // A drag carries the local store's message IDs, not Gmail's, so the Gmail ID is first looked
    // up in a's stored mail.
    auto payload = [&](const std::string& gmailId) {
        return list::ConversationDragPayload{{stored(a, gmailId).id}}.encode();
    };
    auto& sidebar = view->sidebar();

    // Nothing to move: refused, no request.
    EXPECT_FALSE(sidebar.dropOnRow("sidebar-row-trash", {list::ConversationDragPayload{}.encode(), "not ours"}));
    // A folder without a label and Drafts take no drops.
    EXPECT_FALSE(sidebar.dropOnRow("sidebar-row-drafts", {payload(first)}));
    settle();
    // Both refusals above must have left a's server without a single POST; the drops that follow
    // do cause requests.
    EXPECT_EQ(a.server.requestCount("POST", ""), 0u);

    // On the unified Trash row.
    ASSERT_TRUE(sidebar.dropOnRow("sidebar-row-trash", {payload(first)}));
    // An accepted drop only starts the work, so the scheduler is run until the server's own copy
    // has the label. The labels are tested for presence before they are read, and a count of
    // exactly 1 also rules out the label being added twice.
    ASSERT_TRUE(scheduler.runUntil([&] { return a.model().labelIdsOf(first) &&
                                                 std::ranges::count(*a.model().labelIdsOf(first), "TRASH") == 1; },
                                   std::chrono::seconds(30)));

    // On a label row of its own account: moved to that label.
    nalvo::state::PropertyWriter::set(state->preferences().expandedSidebarAccountIDs, {a.account.id});
    // A drop is addressed by row name, so the label row must be on screen first, and it is there
    // only while a's card is open.
    ASSERT_TRUE(waitUntil([&] { return row(labelKey(a, receipts)) != nullptr; }));
    ASSERT_TRUE(sidebar.dropOnRow(labelKey(a, receipts), {payload(second)}));
    ASSERT_TRUE(scheduler.runUntil([&] { return a.model().labelIdsOf(second) &&
                                                 std::ranges::count(*a.model().labelIdsOf(second), receipts) == 1; },
                                   std::chrono::seconds(30)));

    // On the other account's header: transferred into its inbox.
    ASSERT_TRUE(sidebar.dropOnRow("sidebar-account-" + b.account.id.text(), {payload(third)}));
    // An import request on b's server shows that the message is being put into the receiving
    // account.
    ASSERT_TRUE(scheduler.runUntil([&] { return b.server.requestCount("POST", "/messages/import") > 0; },
                                   std::chrono::seconds(30)));
    // The source account must be changed too. Either of the two endpoints will do, so their counts
    // are added and one request in total is enough.
    EXPECT_GE(a.server.requestCount("POST", "/messages/batchModify") + a.server.requestCount("POST", "/threads/"), 1u);
}

TEST_F(MainWindowSidebar, EditLabelOpensTheEditorForThatLabel) {
    std::vector<std::string> edited;
    view->sidebar().setLabelEditor([&](const model::MailLabel& label) { edited.push_back(label.name); });
    view->sidebar().activate_action("sidebar.edit-label",
                                    Glib::Variant<Glib::ustring>::create(
                                        MailboxSelection::label(a.account.id, acme).storageKey()));
    // The editor gets the label with its full path as name, Clients/Acme, not just the last part
    // that a nested row stands for.
    EXPECT_EQ(edited, (std::vector<std::string>{"Clients/Acme"}));
    // The action reports the label in two ways, through the callback and through the state; this
    // checks the second, and that it is the same label by ID.
    ASSERT_TRUE(state->sidebar().editingLabel.get());
    EXPECT_EQ(state->sidebar().editingLabel.get()->gmailLabelId, acme);
}

TEST_F(MainWindowSidebar, AccountWithoutTokensShowsTheSignInWarning) {
    // Shows that the warning is absent beforehand, so its later appearance is owed to the property
    // written next.
    EXPECT_EQ(findByName(*row("sidebar-account-" + b.account.id.text()), "sidebar-needs-sign-in"), nullptr);
    nalvo::state::PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {b.account.id});
    ASSERT_TRUE(waitUntil([&] {
        auto* header = row("sidebar-account-" + b.account.id.text());
        return header && findByName(*header, "sidebar-needs-sign-in");
    }));
    auto* warning = findByName(*row("sidebar-account-" + b.account.id.text()), "sidebar-needs-sign-in");
    EXPECT_EQ(warning->get_tooltip_text(), "Needs sign-in. Use Reconnect Google Account in Settings > Accounts.");
    // The warning belongs to one account only: a's header stays without it while b's has it.
    EXPECT_EQ(findByName(*row("sidebar-account-" + a.account.id.text()), "sidebar-needs-sign-in"), nullptr);
}

TEST_F(MainWindowSidebar, ASyncThatChangesNothingShownLeavesTheAccountRowAlone) {
    nalvo::state::PropertyWriter::set(state->preferences().showMailboxCounts, true);
    auto* sync = dynamic_cast<IconButton*>(findByName(*view, "sidebar-sync"));
    ASSERT_NE(sync, nullptr);
    // Presses the sync button a minute on and lets the sync and the sidebar's updates run
    // in turns, as in the app, until the account's sync time has moved.
    const auto pressSync = [&] {
        // Kept from before the press, to be compared with the sync time afterwards. The clock
        // moves on a minute so that the new time is sure to differ from this one.
        const auto before = state->accountList().accountWithID(a.account.id)->lastSyncAt;
        scheduler.advance(std::chrono::minutes(1));
        g_signal_emit_by_name(sync->gobj(), "clicked");
        ASSERT_TRUE(waitUntil([&] {
            scheduler.runPending();
            // Both conditions are needed: isSyncing is also false before the sync has begun, so on
            // its own it could end the wait too early.
            return !state->mailSync().isSyncing.get() &&
                   state->accountList().accountWithID(a.account.id)->lastSyncAt != before;
        }));
        settle();
    };
    const std::string headerName = "sidebar-account-" + a.account.id.text();
    // A first sync before anything is recorded: whatever it changes in the sidebar is done by the
    // time the header and its frame are remembered.
    pressSync();
    auto* header = dynamic_cast<Gtk::ListBoxRow*>(row(headerName));
    ASSERT_NE(header, nullptr);
    auto* frame = header->get_first_child();
    int redrawn = 0;
    // Counts each time the row is given another child, which is how a redraw shows here. An update
    // inside the existing frame leaves the count alone.
    header->property_child().signal_changed().connect([&] { ++redrawn; });

    // Nothing shown changed (only the sync time): the very same row, never redrawn.
    pressSync();
    // Compares addresses: a new row of the same name and look would fail here, and with it would
    // go any focus or hover state the old row had.
    EXPECT_EQ(row(headerName), header);
    EXPECT_EQ(header->get_first_child(), frame);
    EXPECT_EQ(redrawn, 0);

    // A new unread message: the badge of that row shows it, in the same frame.
    addMessage(a, {"INBOX", "UNREAD"});
    pressSync();
    // The counts are fetched after the account's sync time moves: wait for them.
    Gtk::Label* badge = nullptr;
    EXPECT_TRUE(waitUntil([&] {
        scheduler.runPending();
        badge = dynamic_cast<Gtk::Label*>(findByName(*header, "sidebar-count"));
        return badge && badge->get_text() == "1";
    }));
    // The wait above fails without ending the test, so this stops a missing badge from being
    // dereferenced.
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->get_text(), "1");
    EXPECT_EQ(header->get_first_child(), frame);

    // Losing the sign-in redraws the row with its warning.
    nalvo::state::PropertyWriter::set(state->accountList().accountIDsNeedingSignIn, {a.account.id});
    ASSERT_TRUE(waitUntil([&] { return findByName(*header, "sidebar-needs-sign-in") != nullptr; }));
    EXPECT_EQ(row(headerName), header);
    // The count has stood at 0 through a sync without news and a badge update, so the 1 is the
    // warning's redraw alone.
    EXPECT_EQ(redrawn, 1);
}

TEST_F(MainWindowSidebar, FocusRequestsAndUpdatesKeepThePlace) {
    // A focus request lands on the selection's row and is answered with 0.
    nalvo::state::PropertyWriter::set(state->preferences().expandedSidebarAccountIDs, {a.account.id});
    state->mailboxList().selectMailbox(MailboxSelection::label(a.account.id, receipts));
    // Any value other than 0 is a request. The sidebar sets it back to 0 once it has moved the
    // focus, so the wait below also tells that the focus can be read.
    nalvo::state::PropertyWriter::set(state->sidebar().sidebarFocusToken, 1);
    ASSERT_TRUE(waitUntil([&] { return state->sidebar().sidebarFocusToken.get() == 0; }));
    auto* focused = window->get_focus();
    ASSERT_NE(focused, nullptr);
    // Compared by name, which ties the focus to the row of the selected label and not just to
    // something in the sidebar.
    EXPECT_EQ(focused->get_name().raw(), labelKey(a, receipts));
    // Counts arriving change badges only: the focused row is the same widget.
    auto* header = row("sidebar-account-" + a.account.id.text());
    nalvo::state::PropertyWriter::set(state->mailSync().mailboxCounts, {{a.account.id, {7, 0, 0}}});
    nalvo::state::PropertyWriter::set(state->preferences().showMailboxCounts, true);
    ASSERT_TRUE(waitUntil([&] {
        auto* badge = dynamic_cast<Gtk::Label*>(findByName(*header, "sidebar-count"));
        return badge && badge->get_text() == "7";
    }));
    EXPECT_EQ(window->get_focus(), focused);
    EXPECT_EQ(row("sidebar-account-" + a.account.id.text()), header);
    // Opening a folder above it inserts rows; the focused row stays put as well.
    state->sidebar().setSidebarLabelPathExpanded(a.account.id.text() + "|Clients", true);
    // Acme's row goes in above Receipts, so the focused row moves down the list but must remain
    // the same widget with the focus.
    ASSERT_TRUE(waitUntil([&] { return row(labelKey(a, acme)) != nullptr; }));
    EXPECT_EQ(window->get_focus(), focused);

    // A short window: scrolled down, an update leaves the list where it was.
    window->set_default_size(1000, 360);
    // The extra mailbox rows make the list longer, so that it overflows the short window and can
    // be scrolled.
    nalvo::state::PropertyWriter::set(state->preferences().showAccountMailboxes, true);
    // One widget sits between the list and the scrolled window: GTK wraps a child that can't
    // scroll by itself in a viewport.
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(view->sidebar().list().get_parent()->get_parent());
    ASSERT_NE(scroller, nullptr);
    auto adjustment = scroller->get_vadjustment();
    ASSERT_TRUE(waitUntil([&] {
        // The furthest scroll position is the upper bound less the page size. Asking for more than
        // 80 keeps the position of 60 used below within reach, where GTK would otherwise clamp it
        // to a smaller value.
        return window->get_height() <= 400 && adjustment->get_upper() > adjustment->get_page_size() + 80;
    }));
    settle();
    const double place = 60;
    adjustment->set_value(place);
    auto* trash = row("sidebar-row-trash");
    nalvo::state::PropertyWriter::set(state->mailSync().mailboxCounts, {{a.account.id, {2, 0, 0}}});
    settle();
    // Exact equality is right here: the value was set as a whole number and nothing should write
    // to it again, not even by a fraction.
    EXPECT_EQ(adjustment->get_value(), place);
    EXPECT_EQ(row("sidebar-row-trash"), trash);
    EXPECT_FALSE(test::ui::saveScreenshot(view->sidebar(), "sidebar-scrolled-after-counts").empty());
}

TEST_F(MainWindowSidebar, FooterFollowsSettingsSyncAndAccounts) {
    auto* settings = dynamic_cast<IconButton*>(findByName(*view, "sidebar-settings"));
    auto* search = dynamic_cast<IconButton*>(findByName(*view, "sidebar-search"));
    auto* sync = dynamic_cast<IconButton*>(findByName(*view, "sidebar-sync"));
    ASSERT_TRUE(settings && search && sync);
    EXPECT_EQ(sync->get_tooltip_text(), "Sync All Accounts");
    EXPECT_TRUE(search->isEnabled());

    // Emitting the signal runs the click handlers before the call returns, so the state, the
    // visible column and the tooltip are read without waiting.
    g_signal_emit_by_name(settings->gobj(), "clicked");
    EXPECT_TRUE(state->showsSettings.get());
    auto* reading = dynamic_cast<Gtk::Stack*>(findByName(*view, "reading-column"));
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->get_visible_child_name(), "settings");
    EXPECT_EQ(settings->get_tooltip_text(), "Close Settings");
    g_signal_emit_by_name(settings->gobj(), "clicked");
    EXPECT_FALSE(state->showsSettings.get());
    EXPECT_EQ(settings->get_tooltip_text(), "Settings");
    EXPECT_EQ(reading->get_visible_child_name(), "conversation");

    // With search moved to the toolbar, the footer's own button goes away so that it isn't offered
    // twice.
    nalvo::state::PropertyWriter::set(state->preferences().searchButtonInToolbar, true);
    EXPECT_FALSE(search->get_visible());
    nalvo::state::PropertyWriter::set(state->mailSync().isSyncing, true);
    EXPECT_EQ(sync->get_tooltip_text(), "Syncing");
    // While a sync runs the button is disabled as well as renamed, so a second one can't be
    // started from here.
    EXPECT_FALSE(sync->isEnabled());
    nalvo::state::PropertyWriter::set(state->mailSync().isSyncing, false);
    // Without accounts there is nothing to sync or search. Settings must stay usable in this state
    // too.
    nalvo::state::PropertyWriter::set(state->accountList().accounts, {});
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_FALSE(search->isEnabled());
    EXPECT_TRUE(settings->isEnabled());
}

TEST_F(MainWindowSidebar, CommandPaletteKeysAskForThePanel) {
    ASSERT_TRUE(test::ui::pressKeys(*window, "ctrl+k"));
    ASSERT_TRUE(waitUntil([&] { return paletteRequests == 1; }));
    ASSERT_TRUE(test::ui::pressKeys(*window, "ctrl+shift+p"));
    ASSERT_TRUE(waitUntil([&] { return paletteRequests == 2; }));
    // The bare letter must not open the panel. The events are given time to arrive before the
    // count is compared, since a wait for something not to happen has no condition to end on.
    ASSERT_TRUE(test::ui::pressKeys(*window, "k"));
    settle();
    EXPECT_EQ(paletteRequests, 2);
}

TEST_F(MainWindowSidebar, OneSidebarToggleInTheColumnThatShows) {
    auto* hide = findByName(*view, "hide-sidebar");
    auto* show = findByName(*view, "show-sidebar");
    ASSERT_TRUE(hide && show);
    // is_drawable also takes the ancestors into account, while get_visible reads only the widget's
    // own flag. The first shows that the button is really on screen, whichever container might
    // hide it.
    EXPECT_TRUE(hide->is_drawable());
    EXPECT_FALSE(show->get_visible());
    EXPECT_EQ(hide->get_tooltip_text(), "Hide Sidebar");
    g_signal_emit_by_name(hide->gobj(), "clicked");
    // Holds whether the sidebar itself or a container around it is hidden.
    EXPECT_FALSE(view->sidebar().is_drawable());
    EXPECT_TRUE(show->get_visible());
    EXPECT_EQ(show->get_tooltip_text(), "Show Sidebar");
    settle();
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-sidebar-hidden").empty());
    g_signal_emit_by_name(show->gobj(), "clicked");
    EXPECT_TRUE(view->sidebar().get_visible());
    EXPECT_FALSE(show->get_visible());
}

TEST_F(MainWindowSidebar, ReadingColumnShowsTheSelectionPlaceholder) {
    auto* empty = findByName(*view, "reading-empty-state");
    ASSERT_NE(empty, nullptr);
    auto* emptyState = dynamic_cast<EmptyStateView*>(empty);
    ASSERT_NE(emptyState, nullptr);
    auto title = [&] { return emptyState->title(); };
    EXPECT_EQ(title(), "No message selected");
    // The IDs are random and belong to no stored message; the title depends only on how many are
    // selected, here three.
    nalvo::state::PropertyWriter::set(state->mailboxList().selectedMessageIDs,
                                      {UUID::random(), UUID::random(), UUID::random()});
    EXPECT_EQ(title(), "3 conversations selected");
}

}  // namespace
}  // namespace nalvo::ui
