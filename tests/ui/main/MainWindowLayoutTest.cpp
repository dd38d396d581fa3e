#include "support/PropertyWriter.h"
#include "state/MessageActionsFixture.h"
#include "state/MailProfile.h"
#include "support/ui/UiTest.h"
#include "ui/main/MainWindowView.h"
#include "ui/common/EmptyStateView.h"
#include "ui/main/SidebarView.h"
#include "ui/list/InboxListView.h"
#include "ui/list/ThreadRowView.h"
#include "model/StableMessageID.h"
#include "ui/reading/MessageActionToolbar.h"
#include "ui/common/OverflowRow.h"

#include <adwaita.h>
#include <pango/pangocairo.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/separator.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <string_view>
#include <vector>

namespace nalvo::ui {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

// GTK's warnings from now on (a widget finalized with children left, and the rest),
// still written out as usual. GLib takes one writer per process: installed once.
std::vector<std::string>& gtkWarnings() {
    static std::vector<std::string> warnings;
    static const bool installed = [] {
        g_log_set_writer_func(
            [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
                if (level & (G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL))
                    for (gsize i = 0; i < count; ++i)
                        if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0)
                            gtkWarnings().emplace_back(static_cast<const char*>(fields[i].value));
                return g_log_writer_default(level, fields, count, nullptr);
            },
            nullptr, nullptr);
        return true;
    }();
    (void)installed;
    return warnings;
}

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
    resize(view->threeColumnWidth());
    EXPECT_LT(view->innerPane().get_position(), list);  // squeezed while narrow
    resize(1200);
    EXPECT_EQ(view->outerPane().get_position(), sidebar);
    EXPECT_EQ(view->innerPane().get_position(), list);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-after-narrow-and-wide").empty());

    // A width the user drags to is the one kept from then on.
    view->innerPane().set_position(420);
    resize(view->threeColumnWidth());
    resize(1200);
    EXPECT_EQ(view->innerPane().get_position(), 420);
}

// At any width the window's content ends at the window's edge: wide enough, three
// columns; narrower than they need (a small screen, a tiling desktop), the sidebar
// folds away and comes back on request in the reading column's place. The sender's
// name keeps room beside the message's actions.
TEST_F(MainWindowLayout, NothingIsCutOffAtAnyWidth) {
    const auto selected = state->mailboxList().visibleThreads().at(0).messages.front().id;
    state->mailboxList().selectMessages({selected}, false);
    Gtk::Label* sender = nullptr;
    ASSERT_TRUE(pump([&] {
        sender = dynamic_cast<Gtk::Label*>(findByName(*view, "sender-name"));
        return sender && sender->get_mapped() && sender->get_width() > 0;
    }));
    // The window asks for all three columns.
    int least = 0, natural = 0, ignored = 0;
    view->measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
    EXPECT_GE(least, view->threeColumnWidth());
    const auto rightEdge = [&](Gtk::Widget& widget) {
        graphene_rect_t bounds;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), GTK_WIDGET(window->gobj()), &bounds));
        return bounds.origin.x + bounds.size.width;
    };
    const auto surfaceWidth = [&] { return window->get_surface()->get_width(); };
    struct Case {
        int width;
        bool narrow;
    };
    // The default width (960) shows three columns.
    EXPECT_LE(view->threeColumnWidth(), 960);
    for (const auto& c : {Case{760, true}, Case{900, 900 < view->threeColumnWidth()}, Case{960, false},
                          Case{1400, false}, Case{700, true}}) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(test::ui::resizeThroughServer(*window, c.width, 700));
        ASSERT_TRUE(pump([&] { return view->isNarrow() == c.narrow && window->get_width() <= surfaceWidth(); }))
            << view->isNarrow() << " " << window->get_width() << " " << surfaceWidth() << " " << view->threeColumnWidth();
        test::ui::waitForFrames(*window);
        EXPECT_EQ(view->isSidebarHidden(), c.narrow);
        EXPECT_TRUE(findByName(*view, "show-sidebar")->get_visible() == c.narrow);
        // The reading column's bar, with the window's close button, ends inside the window.
        auto* readingBar = Glib::wrap(view->readingHeader());
        EXPECT_TRUE(readingBar->get_mapped());
        EXPECT_LE(rightEdge(*readingBar), surfaceWidth() + 0.5);
        // At least the name's first ten characters.
        int nameLeast = 0, nameNatural = 0;
        sender->measure(Gtk::Orientation::HORIZONTAL, -1, nameLeast, nameNatural, ignored, ignored);
        EXPECT_GE(sender->get_width(), nameLeast);
        EXPECT_GE(nameLeast, nameNatural * 10 / 16 - 2) << sender->get_text().raw();
        for (const bool dark : {false, true}) {
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                               dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
            test::ui::waitForFrames(*window, 20);
            EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-" + std::to_string(c.width) +
                                                               (dark ? "-dark" : "-light")).empty());
        }
    }
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);

    // Narrow, the sidebar comes back when asked, in the reading column's place.
    auto* show = findByName(*view, "show-sidebar");
    ASSERT_TRUE(test::ui::clickWithPointer(*show, show->get_width() / 2.0, show->get_height() / 2.0));
    ASSERT_TRUE(pump([&] { return !view->isSidebarHidden(); }));
    test::ui::waitForFrames(*window);
    EXPECT_TRUE(view->sidebar().get_mapped());
    EXPECT_FALSE(Glib::wrap(view->readingHeader())->get_mapped());
    EXPECT_LE(rightEdge(*findByName(*view, "hide-sidebar")), surfaceWidth() + 0.5);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-700-sidebar-asked").empty());
    // Wide again: three columns.
    ASSERT_TRUE(test::ui::resizeThroughServer(*window, 1200, 700));
    ASSERT_TRUE(pump([&] { return !view->isNarrow(); }));
    test::ui::waitForFrames(*window);
    EXPECT_TRUE(view->sidebar().get_mapped());
    EXPECT_TRUE(Glib::wrap(view->readingHeader())->get_mapped());
}

namespace {

struct MenuEntry {
    std::string label;
    std::string action;
    Glib::VariantBase target;
};

// The rows of a menu, sections opened, a submenu as its own row.
void collectEntries(const Glib::RefPtr<Gio::MenuModel>& menu, std::vector<MenuEntry>& into) {
    if (!menu) return;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MenuModel::Link::SECTION)) {
            collectEntries(section, into);
            continue;
        }
        MenuEntry entry;
        const auto text = [&](const char* attribute) {
            gchar* value = nullptr;
            if (!g_menu_model_get_item_attribute(menu->gobj(), i, attribute, "s", &value)) return std::string();
            std::string result = value;
            g_free(value);
            return result;
        };
        entry.label = text(G_MENU_ATTRIBUTE_LABEL);
        entry.action = text(G_MENU_ATTRIBUTE_ACTION);
        entry.target = Glib::VariantBase(g_menu_model_get_item_attribute_value(menu->gobj(), i, G_MENU_ATTRIBUTE_TARGET,
                                                                               nullptr),
                                         false);
        into.push_back(std::move(entry));
    }
}

}  // namespace

// With the sidebar folded away at 760 px the reading column's bar is narrow: every
// command on it stays reachable, as a button wholly inside the bar and clear of the
// window's buttons, or as a row of the bar's overflow menu that runs the command.
TEST_F(MainWindowLayout, EveryReadingBarCommandIsReachableAtANarrowWidth) {
    const auto selected = state->mailboxList().visibleThreads().at(0).messages.front().id;
    state->mailboxList().selectMessages({selected}, false);
    ASSERT_TRUE(test::ui::resizeThroughServer(*window, 760, 700));
    ASSERT_TRUE(pump([&] { return view->isNarrow() && view->isSidebarHidden(); }));
    auto* toolbar = dynamic_cast<MessageActionToolbar*>(findByName(*view, "mailbox-action-toolbar"));
    ASSERT_NE(toolbar, nullptr);
    ASSERT_TRUE(pump([&] { return toolbar->widgetFor(reading::ToolbarAction::toggleStar) != nullptr; }));
    test::ui::waitForFrames(*window, 4);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-760-reading-bar").empty());

    auto* bar = Glib::wrap(view->readingHeader());
    const auto bounds = [&](Gtk::Widget& widget) {
        graphene_rect_t rect;
        EXPECT_TRUE(gtk_widget_compute_bounds(widget.gobj(), bar->gobj(), &rect));
        return rect;
    };
    // Where the window's own buttons begin.
    double buttonsStart = bar->get_width();
    std::vector<Gtk::Widget*> stack{bar};
    while (!stack.empty()) {
        auto* widget = stack.back();
        stack.pop_back();
        if (GTK_IS_WINDOW_CONTROLS(widget->gobj()) && widget->get_mapped() && widget->get_width() > 0)
            buttonsStart = std::min<double>(buttonsStart, bounds(*widget).origin.x);
        for (auto* child = widget->get_first_child(); child; child = child->get_next_sibling()) stack.push_back(child);
    }
    ASSERT_LT(buttonsStart, bar->get_width());  // the bar shows the window's buttons

    std::vector<MenuEntry> overflowed;
    auto* more = dynamic_cast<Gtk::MenuButton*>(findByName(*toolbar, "toolbar-overflow"));
    if (more && more->get_child_visible() && more->get_mapped()) {
        EXPECT_LE(bounds(*more).origin.x + bounds(*more).size.width, buttonsStart + 0.5);
        more->popup();
        collectEntries(more->get_menu_model(), overflowed);
        more->popdown();
    }
    const auto inMenu = [&](const std::string& title) {
        return std::ranges::find(overflowed, title, &MenuEntry::label) != overflowed.end();
    };
    for (const auto& control : toolbar->controls()) {
        if (control.action == reading::ToolbarAction::divider) continue;
        SCOPED_TRACE(control.title);
        auto* widget = toolbar->widgetFor(control.action);
        ASSERT_NE(widget, nullptr);
        const bool shown = widget->get_mapped() && widget->get_child_visible() && widget->get_width() > 0;
        const auto rect = bounds(*widget);
        const bool clear = shown && rect.origin.x >= 0 && rect.origin.x + rect.size.width <= buttonsStart + 0.5;
        EXPECT_TRUE(clear || inMenu(control.title)) << rect.origin.x << "+" << rect.size.width << " " << buttonsStart;
    }

    // An overflowed row runs its command: Star stars the selected conversation.
    const auto star = std::ranges::find(overflowed, std::string("Add Star"), &MenuEntry::label);
    ASSERT_NE(star, overflowed.end());
    const auto dot = star->action.find('.');
    ASSERT_NE(dot, std::string::npos);
    gtk_widget_activate_action_variant(GTK_WIDGET(more->gobj()), star->action.c_str(), star->target.gobj());
    ASSERT_TRUE(pump([&] {
        const auto message = state->messageStore().fetchMessage(selected);
        return message && std::ranges::find(message->labelIds, std::string("STARRED")) != message->labelIds.end();
    }));
}

// With the search button set to show in the toolbar, the reading bar sends controls into
// its overflow menu only when they do not fit: wide with the sidebar folded away, Search
// and New Message are buttons in it, and a click on Search opens the search; with the
// sidebar shown and at the narrowest width, the overflow button shows exactly when the
// controls need more than the row's width, and the row keeps every leading control that
// fits beside it.
TEST_F(MainWindowLayout, TheReadingBarOverflowsOnlyWhatDoesNotFit) {
    state::PropertyWriter::set(state->preferences().searchButtonInToolbar, true);
    const auto selected = state->mailboxList().visibleThreads().at(0).messages.front().id;
    state->mailboxList().selectMessages({selected}, false);
    auto* toolbar = dynamic_cast<MessageActionToolbar*>(findByName(*view, "mailbox-action-toolbar"));
    ASSERT_NE(toolbar, nullptr);
    auto* row = toolbar->overflowRow();
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(pump([&] { return toolbar->widgetFor(reading::ToolbarAction::searchMail) != nullptr; }));
    const auto shownInBar = [&](Gtk::Widget& widget) {
        return !row->isOverflowed(widget) && widget.get_child_visible() && widget.get_mapped() && widget.get_width() > 0;
    };
    const auto naturalWidth = [](Gtk::Widget& widget) {
        int least = 0, natural = 0, ignored = 0;
        widget.measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
        return std::max(least, natural);
    };
    constexpr int spacing = 4;  // the header bar's own
    struct Case {
        const char* name;
        int width;
        bool sidebarHidden;
        bool narrow;
    };
    for (const auto& c : {Case{"1400-no-sidebar", 1400, true, false}, Case{"1400-sidebar", 1400, false, false},
                          Case{"narrowest", 700, true, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::ui::resizeThroughServer(*window, c.width, 700));
        if (!c.narrow) view->setSidebarHidden(c.sidebarHidden);
        ASSERT_TRUE(pump([&] {
            return view->isNarrow() == c.narrow && view->isSidebarHidden() == c.sidebarHidden && row->get_width() > 0;
        }));
        ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
        EXPECT_FALSE(test::ui::saveScreenshot(*window, std::string("main-window-search-in-toolbar-") + c.name).empty());
        int needed = 0, shownWidth = 0, shown = 0, ofShown = 0;
        bool overflowedOne = false, firstOverflowedFits = false;
        // The row's controls left to right (the dividers are separators).
        for (auto* widget = row->get_first_child(); widget; widget = widget->get_next_sibling()) {
            if (widget == &row->overflowButton() || !widget->get_visible()) continue;
            SCOPED_TRACE(widget->get_name().raw());
            const int width = naturalWidth(*widget);
            needed += (shown++ > 0 ? spacing : 0) + width;
            if (!row->isOverflowed(*widget)) {
                // What shows comes first: nothing after an overflowed control is in the row.
                EXPECT_FALSE(overflowedOne);
                EXPECT_TRUE(shownInBar(*widget));
                shownWidth += (ofShown++ > 0 ? spacing : 0) + width;
            } else if (!overflowedOne && !dynamic_cast<Gtk::Separator*>(widget)) {
                overflowedOne = true;
                const int room = row->get_width() - naturalWidth(row->overflowButton()) - spacing;
                firstOverflowedFits = shownWidth + spacing + width <= room;
            }
        }
        EXPECT_EQ(row->overflowButton().get_child_visible(), needed > row->get_width())
            << needed << " " << row->get_width();
        EXPECT_EQ(overflowedOne, needed > row->get_width());
        EXPECT_FALSE(firstOverflowedFits) << "a control went into the menu while it had room in the row";
        if (needed <= row->get_width()) {
            EXPECT_TRUE(shownInBar(*toolbar->widgetFor(reading::ToolbarAction::searchMail)));
            EXPECT_TRUE(shownInBar(*toolbar->widgetFor(reading::ToolbarAction::newMessage)));
        }
        if (std::string_view(c.name) == "1400-no-sidebar") {
            ASSERT_LE(needed, row->get_width());
            auto* search = toolbar->widgetFor(reading::ToolbarAction::searchMail);
            ASSERT_TRUE(test::ui::clickWithPointer(*search, search->get_width() / 2.0, search->get_height() / 2.0));
            EXPECT_TRUE(pump([&] { return state->search().showsSearchPanel.get(); }));
            state->search().closeSearchPanel(false);
            ASSERT_TRUE(pump([&] { return !state->search().showsSearchPanel.get(); }));
        }
    }
}

// Expanding and collapsing an account in the sidebar changes the mailbox shown, and
// with it the reading column's toolbars and their pickers: every popover goes with
// its button, none is left on a finalized widget (criticals are fatal here too).
TEST_F(MainWindowLayout, TogglingAnAccountLeavesNoPopoverBehind) {
    // The account's labels make its row one that expands and collapses.
    a.model().addUserLabel("Receipts");
    run(state->syncService().syncLabels(a.account, a.token));
    state->sidebar().loadLabels();
    auto& warnings = gtkWarnings();
    warnings.clear();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto selected = state->mailboxList().visibleThreads().at(0).messages.front().id;
        state->mailboxList().selectMessages({selected}, false);
        ASSERT_TRUE(pump([&] {
            auto* toolbar = findByName(*view, "message-action-toolbar");
            return toolbar && toolbar->get_mapped();
        }));
        // The transfer picker once opened hangs on the More button.
        auto* more = dynamic_cast<Gtk::MenuButton*>(findByName(*view, "toolbar-more"));
        if (more) more->popup();
        test::ui::waitForFrames(*window);
        if (more) more->popdown();
        Gtk::Widget* account = nullptr;
        ASSERT_TRUE(pump([&] {
            account = findByName(view->sidebar(), "sidebar-account-" + a.account.id.text());
            if (!account)
                account = findByName(view->sidebar(), "sidebar-row-" + model::MailboxSelection::account(a.account.id).storageKey());
            return account && account->get_mapped() && account->get_width() > 0;
        }));
        // A click on the account row expands or collapses it and shows its inbox; one
        // on All Inboxes goes back, as a user would go to and fro.
        const auto expandedBefore = state->preferences().expandedSidebarAccountIDs.get();
        account->activate();
        ASSERT_TRUE(pump([&] {
            return state->preferences().expandedSidebarAccountIDs.get() != expandedBefore ||
                   state->mailboxList().mailboxSelection.get() == model::MailboxSelection::account(a.account.id);
        }));
        test::ui::waitForFrames(*window, 4);
        auto* all = findByName(view->sidebar(), "sidebar-row-allInboxes");
        ASSERT_NE(all, nullptr);
        all->activate();
        EXPECT_TRUE(pump([&] {
            return state->mailboxList().mailboxSelection.get().kind() == model::MailboxSelection::Kind::allInboxes;
        }));
        test::ui::waitForFrames(*window, 4);
    }
    test::ui::drainEvents();
    for (const auto& warning : warnings) ADD_FAILURE() << warning;
}

TEST_F(MainWindowLayout, TheMailboxTitleSitsInTheListColumnsHeaderBar) {
    Gtk::Label* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        title = dynamic_cast<Gtk::Label*>(findByName(*view, "mailbox-title"));
        return title && title->get_mapped() && title->get_width() > 0;
    }));
    EXPECT_EQ(gtk_widget_get_ancestor(GTK_WIDGET(title->gobj()), ADW_TYPE_HEADER_BAR), view->listHeader());
    EXPECT_EQ(title->get_text().raw(), state->mailboxList().mailboxTitle());
    // The title and the sidebar's brand name in the system font at 20 points semibold
    // and 22 bold: 11/13 of that in the desktop's points.
    auto* brand = findByName(*view, "sidebar-brand-name");
    ASSERT_NE(brand, nullptr);
    for (const auto& [label, points, weight] :
         {std::tuple{static_cast<Gtk::Widget*>(title), 20.0, PANGO_WEIGHT_SEMIBOLD},
          std::tuple{brand, 22.0, PANGO_WEIGHT_BOLD}}) {
        SCOPED_TRACE(label->get_name());
        PangoContext* context = gtk_widget_get_pango_context(label->gobj());
        const auto* font = pango_context_get_font_description(context);
        double size = double(pango_font_description_get_size(font)) / PANGO_SCALE;
        // GTK hands the style's size over in pixels.
        if (pango_font_description_get_size_is_absolute(font)) size *= 72 / pango_cairo_context_get_resolution(context);
        EXPECT_NEAR(size, points * 11 / 13, 0.05);
        EXPECT_EQ(pango_font_description_get_weight(font), weight);
    }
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

// The title at the list bar's leading end shows whole while the bar has room for it,
// beside the profile icons, for a mailbox and for Settings, wide and narrow.
TEST_F(MainWindowLayout, TheListTitleIsNotCutWhileTheBarHasRoom) {
    std::vector<state::MailProfile> profiles(3);
    const char* icons[] = {"briefcase.fill", "house.fill", "gamecontroller.fill"};
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        profiles[i].name = "Profile " + std::to_string(i + 1);
        profiles[i].iconName = icons[i];
        profiles[i].colorName = "teal";
    }
    state->profiles().setProfiles(profiles);
    struct Case {
        int width;
        bool settings;
    };
    // Narrow, settings fold the list column away: no title to show.
    for (const auto& c : {Case{1400, false}, Case{760, false}, Case{1400, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + (c.settings ? " settings" : " mailbox"));
        if (c.settings) state->showSettings();
        else state->leaveSettings();
        ASSERT_TRUE(test::ui::resizeThroughServer(*window, c.width, 700));
        Gtk::Label* title = nullptr;
        const std::string expected = c.settings ? "Settings" : state->mailboxList().mailboxTitle();
        ASSERT_TRUE(pump([&] {
            title = dynamic_cast<Gtk::Label*>(findByName(*view, "mailbox-title"));
            return title && title->get_mapped() && title->get_width() > 0 && title->get_text().raw() == expected;
        }));
        ASSERT_TRUE(test::ui::waitUntilQuiet(*window));
        for (const bool dark : {false, true}) {
            adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                               dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
            test::ui::waitForFrames(*window, 20);
            EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-list-title-" + std::to_string(c.width) +
                                                               (c.settings ? "-settings" : "") + (dark ? "-dark" : "-light"))
                             .empty());
        }
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
        // The bar has the room: the whole title and what follows it fit its width beside
        // the sidebar button and the bar's padding.
        auto* bar = Glib::wrap(view->listHeader());
        int least = 0, natural = 0, ignored = 0;
        findByName(*view, "mailbox-header-title")->measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
        ASSERT_LT(natural, bar->get_width() - 60);
        EXPECT_FALSE(pango_layout_is_ellipsized(title->get_layout()->gobj())) << title->get_width();
    }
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
    // The drop highlight ended with the drag, though the pointer still rests there.
    test::ui::waitForFrames(*window);
    const std::function<int(Gtk::Widget&)> highlighted = [&](Gtk::Widget& widget) {
        int count = (widget.get_state_flags() & Gtk::StateFlags::DROP_ACTIVE) == Gtk::StateFlags::DROP_ACTIVE ? 1 : 0;
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) count += highlighted(*child);
        return count;
    };
    EXPECT_EQ(highlighted(view->sidebar()), 0);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-after-a-drop-on-a-label").empty());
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

// The keyboard alone through the two mail columns: the arrows act on the column the
// focus is in, however it came there; Tab steps from the list to the reading pane and
// back to the row, which shows its focus ring; Return opens the focused row.
TEST_F(MainWindowLayout, TheKeysActOnTheColumnTheFocusIsIn) {
    auto* all = findByName(view->sidebar(), "sidebar-row-allInboxes");
    ASSERT_NE(all, nullptr);
    ASSERT_TRUE(waitUntil([&] { return all->get_mapped() && all->get_width() > 0; }));
    ASSERT_TRUE(test::ui::clickWithPointer(*all, 40, all->get_height() / 2.0));
    const auto allInboxes = model::MailboxSelection(model::MailboxSelection::Kind::allInboxes);
    ASSERT_TRUE(pump([&] {
        return state->mailboxList().mailboxSelection.get() == allInboxes && !state->mailboxList().visibleThreads().empty();
    }));
    std::vector<UUID> rows;
    for (const auto& thread : state->mailboxList().visibleThreads()) rows.push_back(thread.messages.front().id);
    ASSERT_GE(rows.size(), 4u);

    auto* list = findByName(*view, "message-list");
    // The reading column: its bar of actions, then the conversation.
    auto* reading = findByName(*view, "reading-column");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(reading, nullptr);
    reading = reading->get_parent();
    const auto focus = [&] { return gtk_root_get_focus(GTK_ROOT(window->gobj())); };
    const auto focusIn = [&](Gtk::Widget* column) {
        GtkWidget* focused = focus();
        return focused && gtk_widget_is_ancestor(focused, column->gobj());
    };
    // The conversation of the row that has the focus.
    const auto focusedRow = [&]() -> std::optional<UUID> {
        GtkWidget* focused = focus();
        if (!focused || !gtk_widget_is_ancestor(focused, list->gobj())) return std::nullopt;
        auto* row = dynamic_cast<list::ThreadRowView*>(Glib::wrap(focused)->get_first_child());
        if (!row || !row->item()) return std::nullopt;
        return row->item()->rowID();
    };
    const auto press = [&](const std::string& keys) {
        GtkWidget* before = focus();
        const auto selection = state->mailboxList().selectedMessageIDs.get();
        const auto mailbox = state->mailboxList().mailboxSelection.get();
        EXPECT_TRUE(test::ui::pressKeys(*window, keys));
        // Each of these keys moves the focus, the selection or the mailbox.
        EXPECT_TRUE(pump([&] {
            return focus() != before || state->mailboxList().selectedMessageIDs.get() != selection ||
                   !(state->mailboxList().mailboxSelection.get() == mailbox);
        })) << keys;
        test::ui::waitForFrames(*window);
    };
    const auto tabIntoList = [&] {
        for (int presses = 0; presses < 40 && !focusedRow(); ++presses) press("Tab");
        ASSERT_TRUE(focusedRow().has_value());
    };

    // Tab, not a click, brings the focus to a row: Down selects the next conversation
    // and the sidebar stays on All Inboxes.
    tabIntoList();
    press("Down");
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), allInboxes);
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{rows[1]});
    ASSERT_TRUE(pump([&] { return focusedRow() == rows[1]; }));

    // With the message open, Tab goes on to the reading pane, not to the next row, and
    // Shift+Tab comes back to the row, ringed.
    press("Tab");
    EXPECT_TRUE(focusIn(reading)) << (focus() ? gtk_widget_get_name(focus()) : "nothing");
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{rows[1]});
    press("shift+Tab");
    ASSERT_EQ(focusedRow(), rows[1]);
    auto* item = Glib::wrap(focus());
    EXPECT_EQ(item->get_state_flags() & Gtk::StateFlags::FOCUS_VISIBLE, Gtk::StateFlags::FOCUS_VISIBLE);
    test::ui::waitForFrames(*window);
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-focused-row-after-shift-tab").empty());

    // Left goes back to the sidebar and closes the conversation; Tab comes back to a
    // row that is not selected, and Return opens it.
    press("Left");
    EXPECT_TRUE(state->mailboxList().selectedMessageIDs.get().empty());
    tabIntoList();
    const auto target = *focusedRow();
    press("Return");
    EXPECT_EQ(state->mailboxList().selectedMessageIDs.get(), std::set<UUID>{target});
    EXPECT_EQ(state->mailboxList().mailboxSelection.get(), allInboxes);
}

// A message's paperclip, once its fetched body has shown attachments, stays through
// what follows: the inbox syncs, whose headers say nothing of attachments, and the
// opening of a row whose body came with the neighbours' prefetch.
TEST_F(MainWindowLayout, APaperclipStaysThroughTheSyncsAfterIt) {
    const auto withAttachment = [&](int n) {
        const std::string raw =
            "From: Grace <grace@example.org>\r\nTo: " + a.account.email + "\r\nSubject: Report " + std::to_string(n) +
            "\r\nMessage-ID: <report-" + std::to_string(n) + "@example.org>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nAttached.\r\n"
            "--b\r\nContent-Type: application/pdf; name=\"r.pdf\"\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b--\r\n";
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        options.internalDateMs = 1704153600000 - std::int64_t{n} * 60'000;
        return a.model().addMessage(raw, options);
    };
    const auto newest = withAttachment(1), next = withAttachment(2);
    syncBoth();
    auto* list = dynamic_cast<list::InboxListView*>(findByName(*view, "inbox-list-view"));
    ASSERT_NE(list, nullptr);
    const auto idOf = [&](const std::string& gmailId) { return model::stableMessageID(a.account.id, gmailId); };
    const auto row = [&](const std::string& gmailId) {
        list->refreshNow();
        auto* shown = list->rowForMessage(idOf(gmailId));
        return shown && shown->get_mapped() && shown->get_width() > 0 ? shown : nullptr;
    };
    const auto paperclip = [&](const std::string& gmailId) {
        auto* shown = row(gmailId);
        return shown && shown->accessibleLabel().find("Has attachments") != std::string::npos;
    };
    ASSERT_TRUE(pump([&] { return row(newest) && row(next); }));

    // Opened: the body shows the attachment, and the prefetch brings the next one's.
    ASSERT_TRUE(test::ui::clickWithPointer(*row(newest), 120, 30));
    ASSERT_TRUE(pump([&] { return paperclip(newest); }));
    ASSERT_TRUE(pump([&] {
        scheduler.advance(state::ReadingState::prefetchDelay);
        return paperclip(next);
    }));

    // The inbox synced again: both keep it.
    syncBoth();
    EXPECT_TRUE(paperclip(newest));
    EXPECT_TRUE(paperclip(next));

    // The next one opened: its conversation is synced, and it keeps it too.
    ASSERT_TRUE(test::ui::clickWithPointer(*row(next), 120, 30));
    const auto key = model::MailThread::conversationKey(a.account.id, *a.model().threadIdOf(next));
    ASSERT_TRUE(pump([&] { return state->reading().threadSyncedAt.get().contains(key); }));
    test::ui::drainEvents();
    EXPECT_TRUE(paperclip(next));
    EXPECT_TRUE(stored(a, next).hasAttachments);
    EXPECT_TRUE(stored(a, newest).hasAttachments);
}

// While a row's context menu shows, its row is marked, so the user sees which
// conversation the menu is for; the mark leaves with the menu.
TEST_F(MainWindowLayout, TheRowOfAnOpenMenuIsMarked) {
    auto* list = dynamic_cast<list::InboxListView*>(findByName(*view, "inbox-list-view"));
    ASSERT_NE(list, nullptr);
    const auto id = state->mailboxList().visibleThreads().at(1).messages.front().id;
    list::ThreadRowView* row = nullptr;
    ASSERT_TRUE(pump([&] {
        list->refreshNow();
        row = list->rowForMessage(id);
        return row && row->get_mapped() && row->get_width() > 0;
    }));
    // The pointer rests on the row already: only the menu changes how it looks.
    ASSERT_TRUE(test::ui::movePointerTo(*row, 120, 30));
    ASSERT_TRUE(waitUntil([&] { return (row->get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT; }));
    test::ui::waitForFrames(*window);
    const auto edge = [&] { return test::ui::pixelAt(*row, 1, row->get_height() / 2); };
    const auto before = edge();
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(test::ui::clickWithPointer(*row, 120, 30, 3));
    ASSERT_TRUE(waitUntil([&] { return list->rowMenu().get_mapped(); }));
    test::ui::waitForFrames(*window);
    const auto marked = edge();
    ASSERT_TRUE(marked.has_value());
    EXPECT_FALSE(test::ui::sameColor(*before, *marked, 0.1));
    EXPECT_FALSE(test::ui::saveScreenshot(*window, "main-window-row-menu-open").empty());
    list->rowMenu().popdown();
    ASSERT_TRUE(waitUntil([&] { return !list->rowMenu().get_mapped(); }));
    test::ui::waitForFrames(*window);
    const auto after = edge();
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(test::ui::sameColor(*before, *after));
}

}  // namespace
}  // namespace nalvo::ui
