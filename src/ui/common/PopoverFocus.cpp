#include "ui/common/PopoverFocus.h"

#include <gtk/gtk.h>

namespace nalvo::ui {

namespace {

// On a popover while it shows: a GWeakRef to the widget that had the focus before.
constexpr const char* kFocusBeforeKey = "nalvo-focus-before-popover";

GtkWidget* enclosingPopover(GtkWidget* widget) {
    for (GtkWidget* at = widget; at; at = gtk_widget_get_parent(at))
        if (GTK_IS_POPOVER(at)) return at;
    return nullptr;
}

// A new reference, or null.
GtkWidget* focusBefore(GtkWidget* popover) {
    auto* weak = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(popover), kFocusBeforeKey));
    return weak ? static_cast<GtkWidget*>(g_weak_ref_get(weak)) : nullptr;
}

void rememberFocus(GtkWidget* popover) {
    GtkRoot* root = gtk_widget_get_root(popover);
    GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
    GtkWidget* before = nullptr;
    if (GtkWidget* outer = enclosingPopover(focus)) {
        // Opened from another popover (a picker from a menu): what that one came from.
        before = outer != popover ? focusBefore(outer) : nullptr;
    } else if (focus) {
        before = GTK_WIDGET(g_object_ref(focus));
    }
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, before);
    if (before) g_object_unref(before);
    g_object_set_data_full(G_OBJECT(popover), kFocusBeforeKey, weak, [](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
    });
}

bool canTakeFocus(GtkWidget* widget, GtkRoot* root) {
    return widget && gtk_widget_get_root(widget) == root && gtk_widget_get_mapped(widget) &&
           gtk_widget_is_sensitive(widget) && !enclosingPopover(widget);
}

// Back into a text field as it was left: its text is not selected, or the next
// letter typed would replace it.
bool takeFocus(GtkWidget* widget) {
    if (GTK_IS_TEXT(widget)) return gtk_text_grab_focus_without_selecting(GTK_TEXT(widget));
    if (GTK_IS_ENTRY(widget)) return gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
    return gtk_widget_grab_focus(widget);
}

struct PendingReturn {
    GWeakRef popover;
    GWeakRef root;
    GWeakRef before;
};

gboolean returnFocus(gpointer data) {
    auto* pending = static_cast<PendingReturn*>(data);
    auto* popover = static_cast<GtkWidget*>(g_weak_ref_get(&pending->popover));
    auto* rootWidget = static_cast<GtkWidget*>(g_weak_ref_get(&pending->root));
    auto* before = static_cast<GtkWidget*>(g_weak_ref_get(&pending->before));
    // Shown again meanwhile: it holds the focus by right.
    if (rootWidget && !(popover && gtk_widget_get_mapped(popover))) {
        GtkRoot* root = GTK_ROOT(rootWidget);
        GtkWidget* focus = gtk_root_get_focus(root);
        GtkWidget* opener = popover ? gtk_widget_get_parent(popover) : nullptr;
        // GTK's own choice after a close: nothing, a widget of the hidden popover, or
        // the menu's button. A focus the chosen entry moved elsewhere (a field, another
        // popover, a row) stays.
        const bool stranded = !focus || !gtk_widget_get_mapped(focus) || (popover && gtk_widget_is_ancestor(focus, popover)) ||
                              (opener && GTK_IS_MENU_BUTTON(opener) &&
                               (focus == opener || gtk_widget_is_ancestor(focus, opener)));
        if (stranded && focus != before) {
            if (!(canTakeFocus(before, root) && takeFocus(before)) &&
                (!focus || !gtk_widget_get_mapped(focus)))
                // Nowhere to go back to: the window itself, whose keys then still work.
                gtk_root_set_focus(root, nullptr);
        }
    }
    if (popover) g_object_unref(popover);
    if (rootWidget) g_object_unref(rootWidget);
    if (before) g_object_unref(before);
    return G_SOURCE_REMOVE;
}

void scheduleReturn(GtkWidget* popover) {
    GtkRoot* root = gtk_widget_get_root(popover);
    if (!root) return;
    auto* pending = g_new0(PendingReturn, 1);
    g_weak_ref_init(&pending->popover, popover);
    g_weak_ref_init(&pending->root, root);
    GtkWidget* before = focusBefore(popover);
    g_weak_ref_init(&pending->before, before);
    if (before) g_object_unref(before);
    // After GTK has moved the focus itself, and after the chosen entry ran.
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, returnFocus, pending, [](gpointer data) {
        auto* pending = static_cast<PendingReturn*>(data);
        g_weak_ref_clear(&pending->popover);
        g_weak_ref_clear(&pending->root);
        g_weak_ref_clear(&pending->before);
        g_free(pending);
    });
}

gboolean onMapOrUnmap(GSignalInvocationHint* hint, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    static const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    if (GTK_IS_MENU_BUTTON(widget) && hint->signal_id == map) {
        // A click on a menu's button leaves the focus where the user was, so the menu's
        // entries act there and it goes back there; Tab still reaches the button.
        for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
            if (GTK_IS_BUTTON(child)) gtk_widget_set_focus_on_click(child, FALSE);
        return TRUE;
    }
    if (!GTK_IS_POPOVER(widget)) return TRUE;
    // Mapped before it takes the focus (GTK moves it in right after).
    if (hint->signal_id == map) {
        rememberFocus(widget);
    } else {
        scheduleReturn(widget);
    }
    return TRUE;  // stay connected
}

}  // namespace

void returnFocusWhenPopoversClose() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onMapOrUnmap, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, onMapOrUnmap, nullptr, nullptr);
}

}  // namespace nalvo::ui
