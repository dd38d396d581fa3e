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
// `button` 3 is a right click. A widget that leaves the window meanwhile (a row the
// list hands to other mail) is not clicked.
inline bool clickWhenSteady(GtkWidget* widget, int button = 1) {
    g_object_ref(widget);
    const auto shown = [&] { return gtk_widget_get_mapped(widget) && gtk_widget_get_native(widget) != nullptr; };
    const auto where = [&] {
        graphene_rect_t bounds{};
        if (!shown() || !gtk_widget_compute_bounds(widget, GTK_WIDGET(gtk_widget_get_native(widget)), &bounds))
            graphene_rect_init(&bounds, -1, -1, 0, 0);
        return bounds;
    };
    bool steady = true;
    for (GtkWidget* at = widget; at && steady; at = gtk_widget_get_parent(at))
        if (GTK_IS_STACK(at)) steady = waitUntil([&] { return !gtk_stack_get_transition_running(GTK_STACK(at)); });
    steady = steady && waitUntil([&] {
        if (!shown()) return false;
        const auto before = where();
        test::ui::waitForFrames(*Glib::wrap(GTK_WIDGET(gtk_widget_get_native(widget))), 1);
        const auto after = where();
        return shown() && graphene_rect_equal(&before, &after);
    });
    const bool clicked = steady && shown() &&
                         test::ui::clickWithPointer(*Glib::wrap(widget), gtk_widget_get_width(widget) / 2.0,
                                                    gtk_widget_get_height(widget) / 2.0, button);
    g_object_unref(widget);
    return clicked;
}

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

inline bool showsHover(Gtk::Widget& widget) {
    return (widget.get_state_flags() & Gtk::StateFlags::PRELIGHT) == Gtk::StateFlags::PRELIGHT;
}

// Clicks `widget` in its middle with the real pointer until `opened` holds (a menu it
// opens): a click the window did not take in yet (a window that just came to the
// front) is given once more, as a user would; one that never opens the menu fails.
inline ::testing::AssertionResult clickUntilOpen(Gtk::Widget& widget, int button, const std::function<bool()>& opened) {
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        if (opened()) break;
        if (!widget.get_mapped()) return ::testing::AssertionFailure() << "it left the screen";
        // A window that opened and went meanwhile may have left another over this one.
        if (auto* window = dynamic_cast<Gtk::Window*>(widget.get_root())) test::ui::raiseWindow(*window);
        // GTK on X11 can stop taking the pointer in after a menu closed under it, until
        // the pointer has left the window and come back: the widget shows its hover
        // before the click, or (and before a second click) the pointer goes away and
        // back, as a hand's would.
        const auto hovered = [&] { return showsHover(widget); };
        test::ui::movePointerTo(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
        if (attempt > 0 || !waitUntil(hovered, std::chrono::seconds(3))) {
            test::ui::movePointerAway();
            test::ui::movePointerTo(widget, widget.get_width() / 2.0, widget.get_height() / 2.0);
            waitUntil(hovered, std::chrono::seconds(5));
        }
        if (!clickWhenSteady(GTK_WIDGET(widget.gobj()), button)) return ::testing::AssertionFailure() << "no click";
        open = waitUntil(opened, std::chrono::seconds(10));
    }
    if (!open && !opened()) return ::testing::AssertionFailure() << "the menu did not open";
    return ::testing::AssertionSuccess();
}

// Opens the menu of `button` with the pointer.
inline ::testing::AssertionResult openMenu(Gtk::MenuButton& button, Gtk::Popover*& popover) {
    if (!button.get_mapped()) return ::testing::AssertionFailure() << "the menu's button is not shown";
    return clickUntilOpen(button, 1, [&] {
        popover = button.get_popover();
        return popover && popover->get_mapped();
    });
}

// Opens `menu`, the one a right click on `widget` shows, with the real pointer: open
// for the user once it points into the widget and has taken the keyboard.
inline ::testing::AssertionResult openMenuByRightClick(Gtk::Widget& widget, Gtk::Popover& menu) {
    if (!widget.get_mapped()) return ::testing::AssertionFailure() << "what opens the menu is not shown";
    // A menu that closed a moment ago can still hold the pointer.
    GdkDisplay* display = widget.get_display()->gobj();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!waitUntil([&] { return !gdk_display_device_is_grabbed(display, pointer); }))
        return ::testing::AssertionFailure() << "the pointer stays grabbed";
    const auto pointsIntoWidget = [&] {
        Gdk::Rectangle at;
        auto* parent = menu.get_parent();
        if (!menu.get_mapped() || !parent || !menu.get_pointing_to(at)) return false;
        double x = 0, y = 0;
        if (!parent->translate_coordinates(widget, at.get_x(), at.get_y(), x, y)) return false;
        return x >= 0 && y >= 0 && x < widget.get_width() && y < widget.get_height();
    };
    if (auto opened = clickUntilOpen(widget, 3, pointsIntoWidget); !opened) return opened;
    if (!waitUntil([&] {
            return (menu.get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) == Gtk::StateFlags::FOCUS_WITHIN;
        }))
        return ::testing::AssertionFailure() << "the menu did not take the keyboard";
    return ::testing::AssertionSuccess();
}

// Chooses the entry of an open menu: its submenus first, then the entry itself, each
// clicked where it shows. A dimmed or missing entry is reported.
inline ::testing::AssertionResult chooseFromOpenMenu(Gtk::Popover& popover, const Glib::RefPtr<Gio::MenuModel>& model,
                                              const std::string& action, const std::optional<Glib::VariantBase>& target,
                                              std::string* keys = nullptr) {
    const auto path = pathTo(model, action, target);
    if (!path) return ::testing::AssertionFailure() << "no entry for " << action << " in the menu";
    GtkWidget* root = GTK_WIDGET(popover.gobj());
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
            // As for the menu's button: the pointer goes away and back before the next click.
            test::ui::movePointerAway();
            test::ui::movePointerTo(*Glib::wrap(entry), gtk_widget_get_width(entry) / 2.0,
                                    gtk_widget_get_height(entry) / 2.0);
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

// Opens the menu of `button` with the pointer and chooses the entry.
inline ::testing::AssertionResult chooseFromMenu(Gtk::MenuButton& button, const std::string& action,
                                          const std::optional<Glib::VariantBase>& target = Glib::VariantBase(),
                                          std::string* keys = nullptr) {
    Gtk::Popover* popover = nullptr;
    if (auto opened = openMenu(button, popover); !opened) return opened;
    return chooseFromOpenMenu(*popover, button.get_menu_model(), action, target, keys);
}

}  // namespace nalvo::app::testing
