/*
 * Turns Tab presses inside a widget into a focus direction, using a capture-phase key controller,
 * and lets a callback decide whether each press goes any further.
 */
#include "ui/common/TabKeys.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>

namespace nalvo::ui {

void onTabKeys(Gtk::Widget& widget, std::function<bool(Gtk::DirectionType)> leave) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [leave = std::move(leave)](guint keyval, guint, Gdk::ModifierType modifiers) {
            // Shift+Tab can arrive as ISO_Left_Tab or as Tab with Shift held, so both forms count
            // as backwards; false lets the press travel on.
            const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
            if (!tab || (modifiers & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK) return false;
            const bool backwards = keyval == GDK_KEY_ISO_Left_Tab ||
                                   (modifiers & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
            return leave(backwards ? Gtk::DirectionType::TAB_BACKWARD : Gtk::DirectionType::TAB_FORWARD);
        },
        false);
    widget.add_controller(keys);
}

}  // namespace nalvo::ui
