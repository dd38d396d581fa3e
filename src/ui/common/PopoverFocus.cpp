#include "ui/common/PopoverFocus.h"

#include <gtk/gtk.h>

namespace nalvo::ui {

namespace {

// After GTK's layout and drawing of a turn (where it moves a focus whose widget went),
// before plain idle work that could keep it waiting.
constexpr int kAfterLayout = G_PRIORITY_HIGH_IDLE + 30;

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
            if (!(canTakeFocus(before, root) && takeFocusBack(before)) &&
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
    g_idle_add_full(kAfterLayout, returnFocus, pending, [](gpointer data) {
        auto* pending = static_cast<PendingReturn*>(data);
        g_weak_ref_clear(&pending->popover);
        g_weak_ref_clear(&pending->root);
        g_weak_ref_clear(&pending->before);
        g_free(pending);
    });
}

gboolean presentParent(gpointer data) {
    auto* parent = static_cast<GtkWidget*>(g_weak_ref_get(static_cast<GWeakRef*>(data)));
    if (!parent) return G_SOURCE_REMOVE;
    // Unless another window took the keyboard meanwhile (one the sheet opened).
    bool otherActive = false;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels) && !otherActive; ++i) {
        auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
        otherActive = GTK_WIDGET(window) != parent && gtk_widget_get_mapped(GTK_WIDGET(window)) &&
                      (gtk_window_is_active(window) || gtk_window_get_transient_for(window) == GTK_WINDOW(parent));
        g_object_unref(window);
    }
    if (!otherActive && gtk_widget_get_mapped(parent) && !gtk_window_is_active(GTK_WINDOW(parent)))
        gtk_window_present(GTK_WINDOW(parent));
    g_object_unref(parent);
    return G_SOURCE_REMOVE;
}

// A sheet or question that had the keyboard closed: its window gets it back, also
// where no window manager hands it on, so the keys go on where the user was.
void returnKeyboardToParent(GtkWidget* window) {
    GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(window));
    if (!parent || !gtk_window_is_active(GTK_WINDOW(window))) return;
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, parent);
    g_idle_add_full(kAfterLayout, presentParent, weak, [](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
    });
}

gboolean onMapOrUnmap(GSignalInvocationHint* hint, guint, const GValue* values, gpointer) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    static const guint map = g_signal_lookup("map", GTK_TYPE_WIDGET);
    if (GTK_IS_WINDOW(widget)) {
        if (hint->signal_id != map) returnKeyboardToParent(widget);
        return TRUE;
    }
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

bool takeFocusBack(GtkWidget* widget) {
    if (GTK_IS_TEXT(widget)) return gtk_text_grab_focus_without_selecting(GTK_TEXT(widget));
    if (GTK_IS_ENTRY(widget)) return gtk_entry_grab_focus_without_selecting(GTK_ENTRY(widget));
    return gtk_widget_grab_focus(widget);
}

void returnFocusWhenPopoversClose() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onMapOrUnmap, nullptr, nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, onMapOrUnmap, nullptr, nullptr);
}

}  // namespace nalvo::ui
