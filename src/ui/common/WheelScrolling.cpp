#include "ui/common/WheelScrolling.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nalvo::ui {

namespace {

bool takesWheelAsValue(GtkWidget* widget) {
    return GTK_IS_SPIN_BUTTON(widget) || GTK_IS_RANGE(widget) || GTK_IS_DROP_DOWN(widget) || GTK_IS_COMBO_BOX(widget) ||
           GTK_IS_CALENDAR(widget);
}

// The adjustment of the nearest page around the control that scrolls that way (a
// row scrolling sideways inside a page scrolling down passes the vertical wheel on).
GtkAdjustment* scrollingAdjustment(GtkWidget* control, GtkOrientation orientation) {
    for (GtkWidget* at = gtk_widget_get_ancestor(control, GTK_TYPE_SCROLLED_WINDOW); at;
         at = gtk_widget_get_parent(at) ? gtk_widget_get_ancestor(gtk_widget_get_parent(at), GTK_TYPE_SCROLLED_WINDOW)
                                        : nullptr) {
        auto* scrolled = GTK_SCROLLED_WINDOW(at);
        GtkAdjustment* adjustment = orientation == GTK_ORIENTATION_VERTICAL ? gtk_scrolled_window_get_vadjustment(scrolled)
                                                                            : gtk_scrolled_window_get_hadjustment(scrolled);
        if (gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment) >
            gtk_adjustment_get_lower(adjustment))
            return adjustment;
    }
    return nullptr;
}

void scrollBy(GtkAdjustment* adjustment, double delta, GdkScrollUnit unit) {
    if (!adjustment || delta == 0) return;
    const double page = gtk_adjustment_get_page_size(adjustment);
    // A wheel notch moves as far as the scrolled window's own step would.
    if (unit == GDK_SCROLL_UNIT_WHEEL) delta *= std::pow(page, 2.0 / 3.0);
    const double lower = gtk_adjustment_get_lower(adjustment);
    const double upper = std::max(lower, gtk_adjustment_get_upper(adjustment) - page);
    gtk_adjustment_set_value(adjustment, std::clamp(gtk_adjustment_get_value(adjustment) + delta, lower, upper));
}

// The spin button, scale or pop-up at the point of `root`, if any.
GtkWidget* valueControlAt(GtkWidget* root, double x, double y) {
    for (GtkWidget* at = gtk_widget_pick(root, x, y, GTK_PICK_DEFAULT); at; at = gtk_widget_get_parent(at)) {
        if (takesWheelAsValue(at)) return at;
        if (at == root) break;
    }
    return nullptr;
}

}  // namespace

void keepWheelForScrolling(Gtk::Widget& root) {
    // The value control the pointer came over last. GTK hands the wheel to the widget
    // the pointer last moved onto, also after the page moved under a resting pointer,
    // so that one counts, not what lies under the pointer now.
    struct Hovered {
        GWeakRef control;
        Hovered() { g_weak_ref_init(&control, nullptr); }
        ~Hovered() { g_weak_ref_clear(&control); }
    };
    auto hovered = std::make_shared<Hovered>();
    auto motion = Gtk::EventControllerMotion::create();
    motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    const auto moved = [hovered, rootWidget = root.gobj()](double x, double y) {
        g_weak_ref_set(&hovered->control, valueControlAt(rootWidget, x, y));
    };
    motion->signal_enter().connect(moved);
    motion->signal_motion().connect(moved);
    motion->signal_leave().connect([hovered] { g_weak_ref_set(&hovered->control, nullptr); });
    root.add_controller(motion);

    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    // Ahead of the control's own handling, which would take the wheel as a step.
    scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    auto* raw = GTK_EVENT_CONTROLLER_SCROLL(scroll->gobj());
    scroll->signal_scroll().connect(
        [raw, hovered](double dx, double dy) {
            auto* control = static_cast<GtkWidget*>(g_weak_ref_get(&hovered->control));
            if (!control) return false;
            const GdkScrollUnit unit = gtk_event_controller_scroll_get_unit(raw);
            scrollBy(scrollingAdjustment(control, GTK_ORIENTATION_VERTICAL), dy, unit);
            scrollBy(scrollingAdjustment(control, GTK_ORIENTATION_HORIZONTAL), dx, unit);
            g_object_unref(control);
            return true;
        },
        false);
    root.add_controller(scroll);
}

}  // namespace nalvo::ui
