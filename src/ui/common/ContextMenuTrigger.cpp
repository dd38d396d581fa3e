/*
 * Binds one callback to a right click, a long press and, on request, the menu keys of a widget,
 * and positions the popover such a callback may open. The controllers made by a call are listed
 * under a key in the widget's GObject data, which is how a repeated call finds and removes the
 * earlier ones. The positioning function shares no state with this and needs only the popover's
 * parent.
 */
#include "ui/common/ContextMenuTrigger.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/gesturelongpress.h>

#include <memory>
#include <vector>

namespace nalvo::ui {

namespace {
constexpr const char* kControllersKey = "nalvo-context-menu-controllers";

using Controllers = std::vector<GtkEventController*>;
}  // namespace

void attachContextMenu(Gtk::Widget& widget, std::function<bool(double x, double y)> open, ContextMenuKeys keys) {
    GtkWidget* own = widget.gobj();
    // Removing the old controllers first keeps one press from opening two menus. The old list
    // itself is freed further down, when the new one takes its slot.
    if (auto* old = static_cast<Controllers*>(g_object_get_data(G_OBJECT(own), kControllersKey))) {
        for (auto* controller : *old) gtk_widget_remove_controller(own, controller);
    }
    // The handlers share one callable, so any state it keeps is common to all the triggers.
    auto shared = std::make_shared<std::function<bool(double, double)>>(std::move(open));
    auto* attached = new Controllers;

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_SECONDARY);
    click->signal_pressed().connect([shared](int, double x, double y) { (*shared)(x, y); });
    attached->push_back(GTK_EVENT_CONTROLLER(click->gobj()));
    widget.add_controller(click);

    // Claimed once the menu is open, so the primary button's release neither clicks nor
    // activates, and the press starts no drag.
    auto press = Gtk::GestureLongPress::create();
    // The gesture is captured as a raw pointer: a RefPtr held by its own handler would keep it
    // alive forever.
    press->signal_pressed().connect([shared, gesture = press.get()](double x, double y) {
        if ((*shared)(x, y)) gesture->set_state(Gtk::EventSequenceState::CLAIMED);
    });
    attached->push_back(GTK_EVENT_CONTROLLER(press->gobj()));
    widget.add_controller(press);

    if (keys == ContextMenuKeys::widget) {
        auto keysController = Gtk::EventControllerKey::create();
        keysController->signal_key_pressed().connect(
            [shared, &widget](guint key, guint, Gdk::ModifierType modifiers) {
                // Lock keys are masked out, so Caps Lock does not matter, while Ctrl+Shift+F10
                // matches neither test.
                const auto held = modifiers & (Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                                               Gdk::ModifierType::ALT_MASK);
                const bool menuKey = key == GDK_KEY_Menu && held == Gdk::ModifierType{};
                const bool shiftF10 = key == GDK_KEY_F10 && held == Gdk::ModifierType::SHIFT_MASK;
                if (!menuKey && !shiftF10) return false;
                // When no menu opened, false lets the key travel on to other handlers.
                return (*shared)(widget.get_width() / 2.0, widget.get_height() / 2.0);
            },
            false);
        attached->push_back(GTK_EVENT_CONTROLLER(keysController->gobj()));
        widget.add_controller(keysController);
    }
    // Storing the list runs the deleter on the previous one, and the widget's end runs it on the
    // last. It frees the vector only; the widget owns the controllers.
    g_object_set_data_full(G_OBJECT(own), kControllersKey, attached,
                           [](gpointer controllers) { delete static_cast<Controllers*>(controllers); });
}

void placeMenuAt(Gtk::Popover& menu, double x, double y) {
    menu.set_has_arrow(false);
    // A popover without a parent is placed as for left-to-right text.
    const bool rightToLeft = menu.get_parent() && menu.get_parent()->get_direction() == Gtk::TextDirection::RTL;
    menu.set_position(rightToLeft ? Gtk::PositionType::LEFT : Gtk::PositionType::RIGHT);
    menu.set_valign(Gtk::Align::START);
    menu.set_pointing_to(Gdk::Rectangle(static_cast<int>(x), static_cast<int>(y), 1, 1));
}

}  // namespace nalvo::ui
