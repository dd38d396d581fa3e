/*
 * Checks how a request to focus a row reaches a list view: update() gets a token, a preferred row
 * and two flags, selects or focuses a row, and reports through a callback that the request was
 * applied. The fixture builds a list whose row widgets are recorded as they are bound, and the
 * bridge uses that record to turn a position into a widget. A button outside the list takes the
 * focus first, so a test can tell when the bridge has moved it. Each test calls build() before
 * anything else.
 */
#include "ui/common/ColumnFocusBridge.h"

#include "CommonWidgetsFixture.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listitem.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/singleselection.h>
#include <gtkmm/stringlist.h>

#include <map>
#include <string>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::waitUntil;

// A list of `rows` labels in a scrolled window, with the widget bound to each position.
class ColumnFocusBridgeTest : public CommonWidgetsFixture {
protected:
    void build(int rows, ColumnFocusBridge::Focus focus = ColumnFocusBridge::Focus::withSelection) {
        std::vector<Glib::ustring> names;
        for (int i = 0; i < rows; ++i) names.push_back("Row " + std::to_string(i));
        strings = Gtk::StringList::create(names);
        selection = Gtk::SingleSelection::create(strings);
        // With autoselect on, GtkSingleSelection picks a row by itself, and a test could not tell
        // that from a selection made by the bridge. Allowing no selection also lets a test clear
        // it later.
        selection->set_autoselect(false);
        selection->set_can_unselect(true);
        selection->unselect_all();
        auto factory = Gtk::SignalListItemFactory::create();
        factory->signal_setup().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* label = Gtk::make_managed<Gtk::Label>();
            // Fixed heights make scrolling predictable: 4 rows need 160 px and fit the 300 px
            // window, 40 rows need at least 1600 px and do not.
            label->set_size_request(-1, 40);
            item->set_child(*label);
        });
        factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
            auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
            label->set_text(strings->get_string(item->get_position()));
            // A list view reuses its row widgets, so a label belongs to a position only from bind
            // to unbind.
            bound[item->get_position()] = label;
        });
        factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
            bound.erase(item->get_position());
        });
        list = Gtk::make_managed<Gtk::ListView>(selection, factory);
        scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroller->set_child(*list);
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        other = Gtk::make_managed<Gtk::Button>("Elsewhere");
        scroller->set_vexpand(true);
        box->append(*other);
        box->append(*scroller);
        window = &showWindow("focus-bridge", box, 300, 300);
        // Returns null for a row that has no widget at the moment, as can happen far outside the
        // visible part. The lambda uses the fixture's map, so the bridge must not outlive the
        // fixture.
        bridge = std::make_unique<ColumnFocusBridge>(*list, [this](guint position) -> Gtk::Widget* {
            const auto found = bound.find(position);
            return found == bound.end() ? nullptr : found->second;
        }, focus);
        other->grab_focus();
    }

    void TearDown() override {
        // The bridge was given a reference to the list, so it goes before the base class tears
        // down.
        bridge.reset();
        CommonWidgetsFixture::TearDown();
    }

    // The focus sits on the list's own row widget, which is the parent of the bound label, so the
    // parent is compared. A position without a bound widget counts as not focused.
    bool focusIsInRow(guint position) {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->gobj()));
        const auto found = bound.find(position);
        return focus && found != bound.end() && focus == GTK_WIDGET(found->second->get_parent()->gobj());
    }

    Glib::RefPtr<Gtk::StringList> strings;
    Glib::RefPtr<Gtk::SingleSelection> selection;
    // Raw pointers, each valid only while its row stays bound.
    std::map<guint, Gtk::Widget*> bound;
    Gtk::ListView* list = nullptr;
    Gtk::ScrolledWindow* scroller = nullptr;
    Gtk::Button* other = nullptr;
    Gtk::Window* window = nullptr;
    std::unique_ptr<ColumnFocusBridge> bridge;
    int applied = 0;
};

TEST_F(ColumnFocusBridgeTest, APreferredRowIsClampedSelectedAndFocused) {
    build(4);
    // With 4 rows, the preferred 10 is clamped to the last position, 3; further down, -2 becomes
    // 0. The second call uses a new token, which makes it a new request.
    bridge->update(1, 10, true, false, [&] { ++applied; });
    EXPECT_EQ(applied, 1);  // told at once
    ASSERT_TRUE(waitUntil([&] { return selection->get_selected() == 3 && focusIsInRow(3); }));
    bridge->update(2, -2, true, false, [&] { ++applied; });
    ASSERT_TRUE(waitUntil([&] { return selection->get_selected() == 0 && focusIsInRow(0); }));
    EXPECT_EQ(applied, 2);
}

// The owner's counter: raised by one from where it is, back to 0 once applied. A view
// refreshes with it when it likes, so it may see 1, then 1 again for the next request
// without ever seeing the 0 between.
TEST_F(ColumnFocusBridgeTest, EachRequestIsAppliedOnceAlsoWhenTheResetBetweenWasNotSeen) {
    build(4);
    std::int64_t token = 0;
    const auto refresh = [&](std::int64_t preferred) {
        bridge->update(token, preferred, true, false, [&] {
            ++applied;
            // Plays the owner's part: the counter returns to 0 as soon as the request is reported
            // as applied.
            token = 0;
        });
    };
    token = 1;
    refresh(3);
    ASSERT_TRUE(waitUntil([&] { return selection->get_selected() == 3 && focusIsInRow(3); }));
    EXPECT_EQ(token, 0);
    // The next request, 1 again, with no refresh between.
    other->grab_focus();
    token = 1;
    refresh(1);
    ASSERT_TRUE(waitUntil([&] { return selection->get_selected() == 1 && focusIsInRow(1); }))
        << "the second request was taken for the first";
    EXPECT_EQ(applied, 2);
    // A refresh for something else applies nothing more (a list on screen applies a
    // request before update() returns).
    other->grab_focus();
    // The token is 0 by now, which stands for no request, so the preferred row is ignored and the
    // focus stays on the button.
    refresh(1);
    EXPECT_FALSE(focusIsInRow(1));
    EXPECT_EQ(applied, 2);
    EXPECT_EQ(token, 0);
}

// On screen, the request is taken before update() returns: a key typed right after it
// reaches the row. Without selecting, only a bridge that always takes focus moves it.
TEST_F(ColumnFocusBridgeTest, AListOnScreenTakesTheRequestAtOnce) {
    for (const auto focus : {ColumnFocusBridge::Focus::withSelection, ColumnFocusBridge::Focus::always}) {
        SCOPED_TRACE(static_cast<int>(focus));
        build(4, focus);
        // The request can be applied inside update() only if the list is on screen and row 2
        // already has a widget.
        ASSERT_TRUE(waitUntil([&] { return list->get_mapped() && bound.contains(2); }));
        bool focusedWhenTold = false;
        // The focus is sampled inside the callback, which proves that it had moved before the
        // owner was told.
        bridge->update(1, 2, true, false, [&] { focusedWhenTold = focusIsInRow(2); });
        EXPECT_TRUE(focusedWhenTold);
        EXPECT_EQ(selection->get_selected(), 2u);

        other->grab_focus();
        // Cleared so that the next call, made without selecting, would show up if it selected a
        // row anyway.
        selection->set_selected(GTK_INVALID_LIST_POSITION);
        ASSERT_EQ(selection->get_selected(), GTK_INVALID_LIST_POSITION);
        bridge->update(2, 1, false, false, nullptr);
        EXPECT_EQ(focusIsInRow(1), focus == ColumnFocusBridge::Focus::always);
        EXPECT_EQ(selection->get_selected(), GTK_INVALID_LIST_POSITION);
        // Drops the bridge and hides its window before the next round builds a new pair.
        bridge.reset();
        window->set_visible(false);
    }
}

TEST_F(ColumnFocusBridgeTest, ScrollToTopSelectsTheFirstRowAndShowsTheTop) {
    build(40);
    auto adjustment = scroller->get_vadjustment();
    // Until the rows are laid out, the adjustment has no range to scroll through.
    ASSERT_TRUE(waitUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
    // Starts from the bottom, so that a value of 0 later can only come from scrolling.
    adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
    // The last flag asks for the top and overrides the preferred row: 25 is passed, yet row 0 must
    // be selected.
    bridge->update(1, 25, true, true, nullptr);
    ASSERT_TRUE(waitUntil([&] { return selection->get_selected() == 0 && adjustment->get_value() == 0; }));
}

TEST_F(ColumnFocusBridgeTest, AnEmptyListTakesFocusButSelectsNothing) {
    build(0);
    bridge->update(1, 0, true, false, nullptr);
    // There is no row to clamp to, so the focus may land on the list itself or on something inside
    // it.
    ASSERT_TRUE(waitUntil([&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window->gobj()));
        return focus && (focus == GTK_WIDGET(list->gobj()) || gtk_widget_is_ancestor(focus, GTK_WIDGET(list->gobj())));
    }));
    EXPECT_EQ(selection->get_selected(), GTK_INVALID_LIST_POSITION);
}

}  // namespace
}  // namespace nalvo::ui::testing
