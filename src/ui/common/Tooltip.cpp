#include "ui/common/Tooltip.h"
#include "ui/common/TooltipGuard.h"

#include <cstring>

namespace nalvo::ui {

namespace {

bool showsText(GtkWidget* widget) {
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        if (GTK_IS_LABEL(child) && *gtk_label_get_text(GTK_LABEL(child))) return true;
        if (showsText(child)) return true;
    }
    return false;
}

// A button that shows only a symbol has no words of its own for a screen reader: its
// tooltip names it. A menu button's inner button, the one that takes the focus, is
// labelled by the menu button already: a name of its own would be said twice.
void nameSymbolButton(GtkWidget* widget, const char* text) {
    if (!text || !*text) return;
    if (!GTK_IS_MENU_BUTTON(widget) && !GTK_IS_BUTTON(widget)) return;
    if (showsText(widget)) return;
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, text, -1);
}

}  // namespace

void setTooltip(GtkWidget* widget, const char* text) {
    const char* shown = gtk_widget_get_tooltip_text(widget);
    if (shown && text && std::strcmp(shown, text) == 0) return;
    const bool quiet = gtk_widget_get_visible(widget) && !gtk_widget_get_mapped(widget);
    if (quiet) gtk_widget_set_visible(widget, false);
    gtk_widget_set_tooltip_text(widget, text);
    if (quiet) gtk_widget_set_visible(widget, true);
    nameSymbolButton(widget, text);
}

namespace {

// The widgets whose tooltips were turned off for an open popover, per popover.
constexpr const char* kSilencedKey = "nalvo-silenced-tooltips";

void restoreTooltips(gpointer data) {
    auto* widgets = static_cast<GPtrArray*>(data);
    for (guint i = 0; i < widgets->len; ++i) {
        auto* widget = static_cast<GtkWidget*>(g_ptr_array_index(widgets, i));
        gtk_widget_set_has_tooltip(widget, TRUE);
    }
    g_ptr_array_unref(widgets);
}

// The widget under the pointer in the popover's window, and those above it.
void silenceTooltipsUnderPointer(GtkWidget* popover) {
    GtkWidget* parent = gtk_widget_get_parent(popover);
    GtkNative* native = parent ? gtk_widget_get_native(parent) : nullptr;
    // A popover can map while the window it hangs on is not on screen (yet or any more):
    // there is no pointer over it then.
    if (!native || !gtk_widget_get_mapped(GTK_WIDGET(native))) return;
    GdkSurface* surface = gtk_native_get_surface(native);
    GdkSeat* seat = surface ? gdk_display_get_default_seat(gdk_surface_get_display(surface)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    double x = 0, y = 0;
    if (!pointer || !gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr)) return;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    GtkWidget* under = gtk_widget_pick(GTK_WIDGET(native), x - dx, y - dy, GTK_PICK_DEFAULT);
    GPtrArray* silenced = g_ptr_array_new_with_free_func(g_object_unref);
    for (GtkWidget* widget = under; widget; widget = gtk_widget_get_parent(widget)) {
        if (!gtk_widget_get_has_tooltip(widget)) continue;
        gtk_widget_set_has_tooltip(widget, FALSE);
        g_ptr_array_add(silenced, g_object_ref(widget));
    }
    if (silenced->len == 0) {
        g_ptr_array_unref(silenced);
        return;
    }
    // Asking again with no tooltip there hides the one shown.
    gtk_widget_trigger_tooltip_query(static_cast<GtkWidget*>(g_ptr_array_index(silenced, 0)));
    g_object_set_data_full(G_OBJECT(popover), kSilencedKey, silenced, restoreTooltips);
}

gboolean onMapOrUnmap(GSignalInvocationHint* hint, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (!GTK_IS_POPOVER(widget)) return TRUE;
    static const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    if (hint->signal_id == map) {
        silenceTooltipsUnderPointer(widget);
    } else {
        // Closed: the tooltips come back (the pointer has to rest again to show one).
        g_object_set_data(G_OBJECT(widget), kSilencedKey, nullptr);
    }
    return TRUE;  // stay connected
}

}  // namespace

void hideTooltipsWhilePopoversShow() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onMapOrUnmap, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, onMapOrUnmap, nullptr, nullptr);
}

}  // namespace nalvo::ui
