#include "ui/common/AppLogo.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/IconButton.h"
#include "ui/common/Tooltip.h"
#include "viewrules/common/SymbolIcons.h"

#include "CommonWidgetsFixture.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <giomm/resource.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/image.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <string>
#include <string_view>

namespace nalvo::ui::testing {
namespace {

using test::ui::findByName;
using test::ui::waitUntil;

class EmptyStateTest : public CommonWidgetsFixture {};

// The icon the view's tile shows.
std::string symbolOf(EmptyStateView& view) {
    auto* image = dynamic_cast<Gtk::Image*>(view.get_first_child()->get_first_child());
    return image ? std::string(image->get_icon_name()) : "";
}

// Closed in the middle of its entrance, the window takes the view with it: nothing
// (its animation, a tick) keeps it alive, and nothing warns as it goes.
TEST_F(EmptyStateTest, GoesWithTheContainerThatHoldsIt) {
    auto* stack = Gtk::make_managed<Gtk::Stack>();
    auto* view = Gtk::make_managed<EmptyStateView>("No Conversations", "tray", "This mailbox is empty.");
    stack->add(*view, "empty");
    showWindow("empty-state-in-stack", stack);
    ASSERT_TRUE(waitUntil([&] { return view->isAnimating(); }));
    gpointer alive = view->gobj();
    g_object_add_weak_pointer(G_OBJECT(view->gobj()), &alive);
    FatalWarnings fatal;
    windows.clear();
    EXPECT_TRUE(waitUntil([&] { return alive == nullptr; }));
    if (alive) g_object_remove_weak_pointer(G_OBJECT(alive), &alive);
}

TEST_F(EmptyStateTest, WithAnimationsOffItShowsAtOnceWithoutABounce) {
    setAnimations(false);
    auto* view = Gtk::make_managed<EmptyStateView>("No Conversations", "tray", "This mailbox is empty.");
    showWindow("empty-state", view);
    ASSERT_TRUE(waitUntil([&] { return view->get_mapped(); }));
    EXPECT_TRUE(view->hasAppeared());
    EXPECT_EQ(view->get_opacity(), 1.0);
    EXPECT_EQ(view->bounceCount(), 0);
    EXPECT_EQ(symbolOf(*view), symbolicIconName("tray"));
}

TEST_F(EmptyStateTest, WithAnimationsOnItFadesInAndTheSymbolBouncesOnce) {
    auto* view = Gtk::make_managed<EmptyStateView>("No Results", "magnifyingglass", "Try other words.");
    Gtk::Window& window = showWindow("empty-state", view);
    EXPECT_TRUE(view->hasAppeared());
    EXPECT_TRUE(view->isAnimating());
    // The entrance starts from the first frame painted with the view in it, transparent
    // and without its symbol.
    ASSERT_TRUE(waitUntil([&] { return view->bounceCount() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return view->get_opacity() > 0.99; }));
    EXPECT_EQ(symbolOf(*view), symbolicIconName("magnifyingglass"));  // set once the entrance shows it
    // New texts on the same view do not play the entrance again.
    view->set("No Conversation Selected", "envelope", "Select a conversation to read it.");
    waitFrames(window);
    EXPECT_EQ(view->bounceCount(), 1);
}

TEST_F(EmptyStateTest, ALongDescriptionWrapsWithinItsColumnAndTheTileKeepsItsSize) {
    setAnimations(false);
    auto* view = Gtk::make_managed<EmptyStateView>(
        "All Caught Up", "checkmark.circle",
        "There is nothing left in this mailbox. New mail shows up here as soon as it arrives, and conversations "
        "you snoozed come back at the time you chose.");
    auto* button = Gtk::make_managed<Gtk::Button>("Refresh");
    view->actions().append(*button);
    Gtk::Window& window = showWindow("empty-state", view, 640, 480);
    ASSERT_TRUE(waitUntil([&] { return view->get_width() > 0 && button->get_width() > 0; }));
    auto* description = view->get_first_child()->get_next_sibling()->get_first_child();  // the text column
    ASSERT_NE(description, nullptr);
    EXPECT_GT(description->get_height(), 60);  // the description wrapped
    EXPECT_LE(description->get_width(), 280);
    screenshotLightAndDark(window, "empty-state-with-action");

    // A symbol with no icon leaves an empty tile of the same size.
    auto* unknown = Gtk::make_managed<EmptyStateView>("Nothing", "no.such.symbol", "Empty.");
    Gtk::Window& other = showWindow("empty-state-unknown-symbol", unknown);
    Gtk::Widget* tile = unknown->get_first_child();
    ASSERT_TRUE(waitUntil([&] { return tile->get_width() > 0; }));
    EXPECT_EQ(tile->get_width(), 68);
    EXPECT_EQ(tile->get_height(), 68);
    waitFrames(other);
}

// A tooltip set before the widget is in a window, or while it is hidden or shown in
// one, is the widget's tooltip, and its visibility stays as it was.
TEST_F(EmptyStateTest, TooltipsSetAnywhereKeepTheWidgetsVisibility) {
    Gtk::Window window;
    auto* placed = Gtk::make_managed<Gtk::Button>("In a window");
    window.set_child(*placed);
    window.present();
    ASSERT_TRUE(waitUntil([&] { return placed->get_mapped(); }));
    Gtk::Button loose("Loose"), hidden("Hidden");
    hidden.set_visible(false);
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(&loose), static_cast<Gtk::Widget*>(&hidden),
                                static_cast<Gtk::Widget*>(placed)}) {
        const bool visible = widget->get_visible();
        setTooltip(*widget, "First");
        setTooltip(*widget, "Second");
        EXPECT_EQ(widget->get_tooltip_text(), "Second");
        EXPECT_TRUE(widget->get_has_tooltip());
        EXPECT_EQ(widget->get_visible(), visible);
    }
    EXPECT_TRUE(placed->get_mapped());

    // A window made ahead and not shown yet keeps its focus and default button.
    Gtk::Window ahead;
    auto* box = Gtk::make_managed<Gtk::Box>();
    auto* focused = Gtk::make_managed<Gtk::Button>("Focused");
    auto* preferred = Gtk::make_managed<Gtk::Button>("Default");
    box->append(*focused);
    box->append(*preferred);
    ahead.set_child(*box);
    ahead.set_focus(*focused);
    ahead.set_default_widget(*preferred);
    setTooltip(*focused, "Focused");
    setTooltip(*box, "Around them");
    setTooltip(*preferred, "Default");
    EXPECT_EQ(ahead.get_focus(), focused);
    EXPECT_EQ(ahead.get_default_widget(), preferred);
    EXPECT_EQ(focused->get_tooltip_text(), "Focused");
}

class IconButtonTest : public CommonWidgetsFixture {};

TEST_F(IconButtonTest, ATurnedOffButtonIsDimmedKeepsItsTooltipAndIgnoresClicks) {
    int clicks = 0;
    auto* button = Gtk::make_managed<IconButton>("Archive", "archivebox", false, [&] { ++clicks; });
    showWindow("icon-button", button, 120, 80);
    g_signal_emit_by_name(button->gobj(), "clicked");
    EXPECT_EQ(clicks, 1);
    button->setEnabled(false);
    EXPECT_NEAR(button->get_opacity(), 0.35, 0.01);  // stored in steps of 1/255
    EXPECT_EQ(button->get_tooltip_text(), "Archive");
    EXPECT_TRUE(button->is_sensitive());  // so the tooltip still shows
    g_signal_emit_by_name(button->gobj(), "clicked");
    EXPECT_EQ(clicks, 1);
    button->setEnabled(true);
    EXPECT_DOUBLE_EQ(button->get_opacity(), 1.0);
    g_signal_emit_by_name(button->gobj(), "clicked");
    EXPECT_EQ(clicks, 2);
}

// Tab goes past a turned-off button to the next control, and stops on it again once
// it is turned on.
TEST_F(IconButtonTest, TabPassesATurnedOffButtonBy) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* first = Gtk::make_managed<Gtk::Button>("First");
    auto* off = Gtk::make_managed<IconButton>("Archive", "archivebox", false, [] {});
    auto* last = Gtk::make_managed<Gtk::Button>("Last");
    box->append(*first);
    box->append(*off);
    box->append(*last);
    auto* window = &showWindow("icon-button-tab", box, 240, 80);
    for (const bool enabled : {false, true}) {
        off->setEnabled(enabled);
        first->grab_focus();
        ASSERT_TRUE(test::ui::pressKeys(*window, "Tab"));
        Gtk::Widget* expected = enabled ? static_cast<Gtk::Widget*>(off) : last;
        EXPECT_TRUE(test::ui::waitUntil([&] { return window->get_focus() == expected; }))
            << (enabled ? "on" : "off") << ": the focus is on "
            << (window->get_focus() ? G_OBJECT_TYPE_NAME(window->get_focus()->gobj()) : "nothing");
    }
}

TEST_F(IconButtonTest, DestructiveButtonsAreRedAndUnknownSymbolsKeepTheirSize) {
    auto* trash = Gtk::make_managed<IconButton>("Delete", "trash", true, [] {});
    auto* unknown = Gtk::make_managed<IconButton>("Mystery", "no.such.symbol", false, [] {});
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->append(*trash);
    box->append(*unknown);
    showWindow("icon-buttons", box, 120, 80);
    EXPECT_TRUE(trash->get_child()->has_css_class("error"));
    trash->setDestructive(false);
    EXPECT_FALSE(trash->get_child()->has_css_class("error"));
    ASSERT_TRUE(waitUntil([&] { return unknown->get_child()->get_width() > 0; }));
    EXPECT_EQ(unknown->get_child()->get_width(), 16);
    EXPECT_EQ(unknown->get_child()->get_height(), 16);
}

TEST_F(IconButtonTest, TheSymbolsTheBuildingBlocksDrawResolveInTheIconTheme) {
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    for (const char* symbol : {"xmark", "checkmark.circle.fill", "exclamationmark.triangle.fill", "paperplane.fill",
                               "tray", "tray.2", "archivebox", "magnifyingglass", "envelope", "trash", "star",
                               "clock", "tag", "folder", "sidebar.left", "gearshape", "arrow.clockwise"}) {
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(theme->has_icon(symbolicIconName(symbol))) << symbolicIconName(symbol);
    }
}

// Our own symbols load as images at the sizes the window draws them (the SVG renderer
// would cost the start dearly); other sizes still come from the SVG.
TEST_F(IconButtonTest, OurSymbolsArePreRenderedAtTheSizesTheWindowDrawsThem) {
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    const auto files = Gio::Resource::enumerate_children_global("/com/orvendalim/Nalvo/icons/scalable/actions/");
    ASSERT_GT(files.size(), 20U);
    const auto loadedFrom = [&](const std::string& icon, int size) {
        auto paintable = theme->lookup_icon(icon, size, 1, Gtk::TextDirection::LTR, Gtk::IconLookupFlags::FORCE_SYMBOLIC);
        auto file = paintable ? paintable->get_file() : Glib::RefPtr<Gio::File>();
        return file ? file->get_uri() : std::string();
    };
    for (const std::string& file : files) {
        const std::string icon = file.substr(0, file.size() - std::string_view(".svg").size());
        SCOPED_TRACE(icon);
        EXPECT_TRUE(loadedFrom(icon, 16).ends_with("/16x16/actions/" + icon + ".symbolic.png"));
        EXPECT_TRUE(loadedFrom(icon, 32).ends_with("/32x32/actions/" + icon + ".symbolic.png"));
        EXPECT_TRUE(loadedFrom(icon, 64).ends_with("/scalable/actions/" + icon + ".svg"));
    }
}

// The list filter's symbol is a ring around three lines, open between them: drawn as
// strokes, the desktop's symbolic colouring would fill the circle into a plain dot.
TEST_F(IconButtonTest, TheFilterSymbolIsAnOpenRingAroundThreeLines) {
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        auto* image = Gtk::make_managed<Gtk::Image>();
        image->set_from_icon_name(symbolicIconName("line.3.horizontal.decrease.circle"));
        image->set_pixel_size(size);
        image->set_halign(Gtk::Align::START);
        image->set_valign(Gtk::Align::START);
        Gtk::Window& window = showWindow("filter-symbol-" + std::to_string(size), image, 80, 80);
        ASSERT_TRUE(waitUntil([&] { return image->get_width() == size; }));
        ASSERT_TRUE(test::ui::waitForFrames(window));
        const auto pixels = test::ui::renderPixels(*image);
        ASSERT_TRUE(pixels);
        const GdkRGBA background = pixels->at(0, 0);  // outside the ring
        const auto inked = [&](double x, double y) {
            const auto& c = pixels->at(static_cast<int>(x * size / 16), static_cast<int>(y * size / 16));
            return !test::ui::sameColor(c, background, 0.2);
        };
        EXPECT_TRUE(inked(8, 1.6)) << "the ring";
        EXPECT_TRUE(inked(8, 6)) << "the first line";
        EXPECT_FALSE(inked(8, 3.8)) << "between the ring and the first line";
        EXPECT_FALSE(inked(3.2, 8.2)) << "beside the middle line";
        EXPECT_FALSE(inked(8, 12.4)) << "under the last line";
    }
}

// The sidebar's logo is drawn, not loaded: it must stay the artwork of the program's icon.
TEST_F(IconButtonTest, TheDrawnLogoIsTheProgramsIcon) {
    constexpr int size = 64;
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* drawn = Gtk::make_managed<AppLogo>(size);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("com.orvendalim.Nalvo");
    icon->set_pixel_size(size);
    icon->set_valign(Gtk::Align::CENTER);
    row->append(*drawn);
    row->append(*icon);
    auto& window = showWindow("app-logo", row, 200, 100);
    test::ui::waitForFrames(window);
    const auto a = test::ui::renderPixels(*drawn);
    const auto b = test::ui::renderPixels(*icon);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    int differing = 0, inked = 0;
    for (int y = 0; y < a->height; ++y) {
        for (int x = 0; x < a->width; ++x) {
            if (b->at(x, y).alpha > 0.5) ++inked;
            if (!test::ui::sameColor(a->at(x, y), b->at(x, y), 0.1)) ++differing;
        }
    }
    EXPECT_GT(inked, size * size / 2);  // the icon did load
    // Antialiased edges may differ; the shapes and colours may not.
    EXPECT_LT(differing, size * size / 50);
}

}  // namespace
}  // namespace nalvo::ui::testing
