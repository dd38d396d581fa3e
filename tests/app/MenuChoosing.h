#pragma once

// Choosing from a window's menus as a user does: with the real pointer, on the rows
// where they show.

#include "support/ui/UiTest.h"

#include <gtk/gtk.h>

#include <giomm/menumodel.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::app::testing {

using test::ui::waitUntil;

// Where an entry lies in a menu model: the labels of the submenus to open, then the
// entry's action and target.
struct MenuPath {
    std::vector<std::string> submenus;
    std::string action;
    Glib::VariantBase target;
    std::string label;
};

inline bool sameTarget(const Glib::VariantBase& a, const Glib::VariantBase& b) {
    if (!a.gobj() || !b.gobj()) return !a.gobj() && !b.gobj();
    return g_variant_equal(a.gobj(), b.gobj());
}

inline std::string stringAttribute(const Glib::RefPtr<Gio::MenuModel>& menu, int index, Gio::MenuModel::Attribute name) {
    const auto value = menu->get_item_attribute(index, name, Glib::VARIANT_TYPE_STRING);
    return value.gobj() ? Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get().raw() : "";
}

// `target` none: the first entry of the action, whatever its target.
inline std::optional<MenuPath> pathTo(const Glib::RefPtr<Gio::MenuModel>& menu, const std::string& action,
                               const std::optional<Glib::VariantBase>& target, std::vector<std::string> submenus = {}) {
    for (int i = 0; menu && i < menu->get_n_items(); ++i) {
        if (stringAttribute(menu, i, Gio::MenuModel::Attribute::ACTION) == action) {
            const auto found = menu->get_item_attribute(i, Gio::MenuModel::Attribute::TARGET, {});
            if (!target || sameTarget(found, *target))
                return MenuPath{submenus, action, found, stringAttribute(menu, i, Gio::MenuModel::Attribute::LABEL)};
        }
        if (auto path = pathTo(menu->get_item_link(i, Gio::MenuModel::Link::SECTION), action, target, submenus))
            return path;
        auto inside = submenus;
        inside.push_back(stringAttribute(menu, i, Gio::MenuModel::Attribute::LABEL));
        if (auto path = pathTo(menu->get_item_link(i, Gio::MenuModel::Link::SUBMENU), action, target, inside))
            return path;
    }
    return std::nullopt;
}

// The shown widget under `root` that `matches`.
inline GtkWidget* shownWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
    if (gtk_widget_get_mapped(root) && matches(root)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = shownWidget(child, matches)) return found;
    return nullptr;
}

// A row of a menu, by the label of its entry (the menu shows no mnemonics): one
// that opens a submenu, or an entry.
inline bool isMenuRow(GtkWidget* widget, const std::string& label, bool opensSubmenu) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(widget), "menu-name")) return false;
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == '_' && i + 1 < label.size()) ++i;
        shown += label[i];
    }
    gchar* text = nullptr;
    gchar* submenu = nullptr;
    g_object_get(widget, "text", &text, "menu-name", &submenu, nullptr);
    const bool same = text && shown == text && (submenu != nullptr) == opensSubmenu;
    g_free(text);
    g_free(submenu);
    return same;
}

// Clicks a widget with the real pointer once it has come to rest: its sliding page
// and the layout around it (a column that opens or closes) no longer move it.
inline bool clickWhenSteady(GtkWidget* widget) {
    for (GtkWidget* at = widget; at; at = gtk_widget_get_parent(at))
        if (GTK_IS_STACK(at) && !waitUntil([&] { return !gtk_stack_get_transition_running(GTK_STACK(at)); }))
            return false;
    Gtk::Widget& wrapped = *Glib::wrap(widget);
    const auto where = [&] {
        graphene_rect_t bounds{};
        if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(gtk_widget_get_native(widget)), &bounds)) return bounds;
        return bounds;
    };
    const bool steady = waitUntil([&] {
        const auto before = where();
        test::ui::waitForFrames(wrapped, 1);
        const auto after = where();
        return graphene_rect_equal(&before, &after) && gtk_widget_get_mapped(widget);
    });
    return steady && test::ui::clickWithPointer(wrapped, gtk_widget_get_width(widget) / 2.0,
                                                gtk_widget_get_height(widget) / 2.0);
}

// Opens the menu of `button` with the pointer and chooses the entry: its submenus
// first, then the entry itself, each clicked where it shows. A dimmed or missing
// entry is reported.
// The keys a menu's entry shows, as an accelerator; empty without.
inline std::string shownKeys(GtkWidget* entry) {
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(entry), "accel")) return {};
    gchar* accel = nullptr;
    g_object_get(entry, "accel", &accel, nullptr);
    std::string keys = accel ? accel : "";
    g_free(accel);
    return keys;
}

inline bool sameKeys(const std::string& a, std::string_view b) {
    guint keyA = 0, keyB = 0;
    GdkModifierType modsA{}, modsB{};
    return gtk_accelerator_parse(a.c_str(), &keyA, &modsA) && gtk_accelerator_parse(std::string(b).c_str(), &keyB, &modsB) &&
           keyA == keyB && modsA == modsB;
}

// Opens the menu of `button` with the pointer.
inline ::testing::AssertionResult openMenu(Gtk::MenuButton& button, Gtk::Popover*& popover) {
    if (!button.get_mapped()) return ::testing::AssertionFailure() << "the menu's button is not shown";
    const auto opened = [&] {
        popover = button.get_popover();
        return popover && popover->get_mapped();
    };
    // A click the window did not take in yet (a window that just came to the front) is
    // given once more, as a user would; a button that never opens its menu fails.
    const auto hovered = [&] { return (button.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT; };
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        if (opened()) break;
        // A window that opened and went meanwhile may have left another over this one.
        if (auto* window = dynamic_cast<Gtk::Window*>(button.get_root())) test::ui::raiseWindow(*window);
        // GTK on X11 can stop taking the pointer in after a menu closed under it, until
        // the pointer has left the window and come back: the button shows its hover
        // before the click, or (and before a second click) the pointer goes away and
        // back, as a hand's would.
        test::ui::movePointerTo(button, button.get_width() / 2.0, button.get_height() / 2.0);
        if (attempt > 0 || !waitUntil(hovered, std::chrono::seconds(3))) {
            test::ui::movePointerAway();
            test::ui::movePointerTo(button, button.get_width() / 2.0, button.get_height() / 2.0);
            waitUntil(hovered, std::chrono::seconds(5));
        }
        if (!clickWhenSteady(GTK_WIDGET(button.gobj()))) return ::testing::AssertionFailure() << "no click on the menu's button";
        open = waitUntil(opened, std::chrono::seconds(10));
    }
    if (!open && !opened()) return ::testing::AssertionFailure() << "the menu did not open";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult chooseFromMenu(Gtk::MenuButton& button, const std::string& action,
                                          const std::optional<Glib::VariantBase>& target = Glib::VariantBase(),
                                          std::string* keys = nullptr) {
    Gtk::Popover* popover = nullptr;
    if (auto opened = openMenu(button, popover); !opened) return opened;
    const auto model = button.get_menu_model();
    const auto path = pathTo(model, action, target);
    if (!path) return ::testing::AssertionFailure() << "no entry for " << action << " in the menu";
    GtkWidget* root = GTK_WIDGET(popover->gobj());
    for (const auto& label : path->submenus) {
        GtkWidget* row = nullptr;
        if (!waitUntil([&] { return (row = shownWidget(root, [&](GtkWidget* w) { return isMenuRow(w, label, true); })); }))
            return ::testing::AssertionFailure() << "the submenu " << label << " is not shown";
        if (!clickWhenSteady(row)) return ::testing::AssertionFailure() << "no click on " << label;
    }
    GtkWidget* entry = nullptr;
    if (!waitUntil([&] { return (entry = shownWidget(root, [&](GtkWidget* w) { return isMenuRow(w, path->label, false); })); }))
        return ::testing::AssertionFailure() << "the entry for " << action << " is not shown";
    // An entry whose command waits on what was just selected or synced comes alive as
    // that arrives, as the user sees it do; one that stays dimmed is reported.
    if (!waitUntil([&] { return gtk_widget_is_sensitive(entry); }, std::chrono::seconds(10)))
        return ::testing::AssertionFailure() << "the entry for " << action << " is dimmed";
    if (keys) *keys = shownKeys(entry);
    // Choosing may take the button away (a toolbar rebuilt): the menu is held until it closed.
    g_object_ref(root);
    // A menu closes as its entry runs, so one still open a while after the click never
    // took it in (a loaded machine can drop a click on a menu that just appeared): it is
    // clicked again, as a user would, while the entry still shows.
    bool clicked = false, closed = false;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
        if (attempt > 0) {
            entry = shownWidget(root, [&](GtkWidget* w) { return isMenuRow(w, path->label, false); });
            if (!entry || !gtk_widget_is_sensitive(entry)) break;
        }
        clicked = clickWhenSteady(entry);
        if (!clicked) break;
        closed = waitUntil([&] { return !gtk_widget_get_mapped(root); }, std::chrono::seconds(10));
    }
    g_object_unref(root);
    if (!clicked) return ::testing::AssertionFailure() << "no click on the entry";
    if (!closed) return ::testing::AssertionFailure() << "the menu stayed open after its entry was chosen";
    return ::testing::AssertionSuccess();
}

}  // namespace nalvo::app::testing
