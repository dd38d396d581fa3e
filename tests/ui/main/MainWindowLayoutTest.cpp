#include "support/PropertyWriter.h"
#include "state/MessageActionsFixture.h"
#include "support/ui/UiTest.h"
#include "ui/main/MainWindowView.h"
#include "ui/common/EmptyStateView.h"
#include "ui/main/SidebarView.h"

#include <adwaita.h>
#include <gtkmm/label.h>
#include <gtkmm/popover.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace nalvo::ui {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

// The main window over a state object with two accounts and a few conversations.
class MainWindowLayout : public state::testing::MessageActionsFixture {
protected:
    void SetUp() override {
        MessageActionsFixture::SetUp();
        for (int i = 0; i < 6; ++i) inbox.push_back(addMessage(a, {"INBOX", "UNREAD"}));
        syncBoth();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(1200, 700);
        view = Gtk::make_managed<MainWindowView>(state.get(), MainWindowView::Options{});
        window->set_child(*view);
        view->attachToWindow(*window);
        window->present();
        ASSERT_TRUE(waitUntil([&] { return view->innerPane().get_width() > 0; }));
    }

    void TearDown() override {
        window.reset();
        test::ui::drainEvents();
        MessageActionsFixture::TearDown();
    }

    void resize(int width) {
        window->set_default_size(width, 700);
        ASSERT_TRUE(waitUntil([&] { return std::abs(window->get_width() - width) <= 20; })) << window->get_width();
        test::ui::waitForFrames(*window);
    }

    // Iterates the main context and the state's scheduler until `done` holds.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return waitUntil(
            [&] {
                scheduler.runPending();
                return done();
            },
            timeout);
    }

    std::vector<std::string> inbox;  // oldest first
    std::unique_ptr<Gtk::Window> window;
    MainWindowView* view = nullptr;
};

TEST_F(MainWindowLayout, ColumnsTakeTheirWidthsBackWhenTheWindowWidensAgain) {
    const int sidebar = view->outerPane().get_position();
    const int list = view->innerPane().get_position();
    resize(640);
    EXPECT_LT(view->innerPane().get_position(), list);  // squeezed while narrow
    resize(1200);
    EXPECT_EQ(view->outerPane().get_position(), sidebar);
    EXPECT_EQ(view->innerPane().get_position(), list);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-after-narrow-and-wide").empty());

    // A width the user drags to is the one kept from then on.
    view->innerPane().set_position(420);
    resize(700);
    resize(1200);
    EXPECT_EQ(view->innerPane().get_position(), 420);
}

TEST_F(MainWindowLayout, TheMailboxTitleSitsInTheListColumnsHeaderBar) {
    Gtk::Label* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        title = dynamic_cast<Gtk::Label*>(findByName(*view, "mailbox-title"));
        return title && title->get_mapped() && title->get_width() > 0;
    }));
    EXPECT_EQ(gtk_widget_get_ancestor(GTK_WIDGET(title->gobj()), ADW_TYPE_HEADER_BAR), view->listHeader());
    EXPECT_EQ(title->get_text().raw(), state->mailboxList().mailboxTitle());
    // One title: the list shows none above its rows.
    EXPECT_EQ(findByName(*findByName(*view, "inbox-list-view"), "mailbox-title"), nullptr);
    state->mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::starred));
    EXPECT_TRUE(pump([&] { return title->get_text().raw() == state->mailboxList().mailboxTitle(); }));
    EXPECT_EQ(title->get_text().raw(), "Starred");
    EXPECT_TRUE(pump([&] {  // the sidebar follows too
        for (const auto& row : view->sidebar().rows())
            if (row.isSelected) return row.selection && row.selection->kind() == model::MailboxSelection::Kind::starred;
        return false;
    }));
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        test::ui::waitForFrames(*window, 20);  // the style transitions end
        EXPECT_FALSE(test::ui::saveScreenshot(*window, dark ? "main-window-title-dark" : "main-window-title-light").empty());
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

// With no account the list column shows the list's own empty state, whose button opens
// the settings.
TEST_F(MainWindowLayout, WithoutAnAccountTheListSaysSoAndOffersTheSettings) {
    state::PropertyWriter::set(state->accountList().accounts, {});
    state->mailboxList().reloadMailbox();
    EmptyStateView* empty = nullptr;
    ASSERT_TRUE(pump([&] {
        empty = dynamic_cast<EmptyStateView*>(findByName(*view, "empty-state"));
        return empty && empty->get_mapped() && empty->get_width() > 0;
    }));
    EXPECT_EQ(empty->title(), "No accounts");
    const auto labelTexts = [](Gtk::Widget& root) {
        std::vector<std::string> texts;
        std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
            if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) texts.push_back(label->get_text());
            for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
        };
        walk(root);
        return texts;
    };
    const auto texts = labelTexts(*empty);
    EXPECT_NE(std::ranges::find(texts, "Add a Google account in Settings."), texts.end());
    auto* open = findByName(*empty, "empty-state-action");
    ASSERT_NE(open, nullptr);
    const auto buttonTexts = labelTexts(*open);
    EXPECT_NE(std::ranges::find(buttonTexts, "Open Settings"), buttonTexts.end());
    for (const bool dark : {false, true}) {
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        test::ui::waitForFrames(*window, 20);  // the style transitions end
        EXPECT_FALSE(test::ui::saveScreenshot(*window, dark ? "main-window-no-account-dark" : "main-window-no-account-light")
                         .empty());
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
    ASSERT_TRUE(test::ui::clickWithPointer(*open, open->get_width() / 2.0, open->get_height() / 2.0));
    EXPECT_TRUE(pump([&] { return state->showsSettings.get(); }));
}

TEST_F(MainWindowLayout, WhileSettingsShowTheReadingBarHoldsOnlyCloseSettings) {
    const auto selected = state->mailboxList().visibleThreads().at(0).messages.front().id;
    state->mailboxList().selectMessages({selected}, false);
    state->showSettings();
    auto* bar = dynamic_cast<Gtk::Stack*>(findByName(*view, "reading-toolbar"));
    ASSERT_NE(bar, nullptr);
    Gtk::Widget* close = nullptr;
    ASSERT_TRUE(pump([&] {
        close = findByName(*view, "close-settings");
        return bar->get_visible_child_name() == "close-settings" && close->get_mapped() && close->get_width() > 0;
    }));
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    test::ui::waitForFrames(*window);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-settings-close-button").empty());
    // A real click leaves settings and brings the selection back.
    ASSERT_TRUE(test::ui::clickWithPointer(*close, close->get_width() / 2.0, close->get_height() / 2.0));
    ASSERT_TRUE(pump([&] { return !state->showsSettings.get(); }));
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{selected});
    EXPECT_TRUE(pump([&] { return bar->get_visible_child_name() == "actions"; }));
}

TEST_F(MainWindowLayout, AConversationDraggedOntoTheEmptyEndOfALabelRowIsMoved) {
    // A real pointer drag from the list to the sidebar; a critical from the drop's
    // reading fails the test (fatal criticals).
    const auto receipts = a.model().addUserLabel("Receipts");
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    nalvo::state::PropertyWriter::set(state->preferences().expandedSidebarAccountIDs, std::set<UUID>{a.account.id});
    const auto key = "sidebar-row-" + model::MailboxSelection::label(a.account.id, receipts).storageKey();
    Gtk::Widget* target = nullptr;
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        target = findByName(view->sidebar(), key);
        row = findByName(*view, "thread-row");
        return target && target->get_width() > 0 && row && row->get_width() > 0;
    }));
    // The newest conversation is the first row; it goes onto the row's far end,
    // past the label's name.
    ASSERT_TRUE(test::ui::dragWithPointer(*row, 60, 30, *target, -12, target->get_height() / 2.0));
    EXPECT_TRUE(pump([&] {
        const auto labels = a.model().labelIdsOf(inbox.back());
        return labels && std::ranges::count(*labels, receipts) == 1;
    }));
}

TEST_F(MainWindowLayout, ShiftF10AndTheMenuKeyAfterAClickOpenTheRowsMenuWhileItsMessageShows) {
    Gtk::Widget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        row = findByName(*view, "thread-row");
        return row && row->get_width() > 0;
    }));
    ASSERT_TRUE(test::ui::clickWithPointer(*row, 120, 30));
    // The message opens in the reading pane; the keys still reach the list.
    ASSERT_TRUE(pump([&] { return !state->mailboxList().selectedMessageIDs.get().empty(); }));
    // The conversation is shown (its subject laid out) before the keys go.
    ASSERT_TRUE(pump([&] {
        auto* subject = findByName(*view, "conversation-subject");
        return subject && subject->get_mapped() && subject->get_width() > 0;
    }));
    test::ui::waitForFrames(*window);
    // Each closed menu gives the focus back to the row, so the keys work again.
    for (const char* keys : {"shift+F10", "Menu", "shift+F10"}) {
        ASSERT_TRUE(test::ui::pressKeys(*window, keys));
        auto* menu = dynamic_cast<Gtk::Popover*>(findByName(*view, "row-menu"));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(waitUntil([&] { return menu->get_mapped(); })) << keys;
        menu->popdown();
        ASSERT_TRUE(waitUntil([&] { return !menu->get_mapped(); }));
    }
}

}  // namespace
}  // namespace nalvo::ui
