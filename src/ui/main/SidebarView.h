#pragma once

#include "state/AppState.h"
#include "ui/common/ColumnFocusBridge.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/main/SidebarModel.h"

#include <giomm/liststore.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

class SidebarFooter;

// One row of the sidebar's list model.
class SidebarItem : public Glib::Object {
public:
    static Glib::RefPtr<SidebarItem> create(SidebarRow row);
    SidebarRow row;

protected:
    explicit SidebarItem(SidebarRow row);
};

// The first column of the main window: favourites, unified mailboxes and one
// card per account with its mailboxes and label folders, drawn from the state
// object. When what it shows changes, the rows' model is spliced: rows that stay
// keep their widgets (and so focus and scroll), a row whose look changed is
// redrawn in place. Choosing a row selects its mailbox; conversations dropped on
// rows are moved, labelled or transferred.
//
// Rows tests address are named: "sidebar-row-<storage key>" (selectable rows of
// the Mailboxes and Accounts sections), "sidebar-favorite-<storage key>",
// "sidebar-account-<UUID>" (an account's header), "sidebar-folder-<UUID>|<path>"
// (label rows with children or without a label).
class SidebarView : public Gtk::Box {
public:
    explicit SidebarView(state::AppState* state);
    ~SidebarView() override;

    // What a drop of `payloads` (the dropped data of each item) on the named row
    // does. False, and nothing happens, when the row takes no drops or the payloads
    // hold no message id. The move runs as its own task; this returns at once.
    bool dropOnRow(const std::string& rowName, const std::vector<std::string>& payloads);
    // Moves the favourite shown at `from` to where the favourite at `onto` is.
    void moveFavorite(std::size_t from, std::size_t onto);

    // Shows the label editor while `editingLabel` holds a label; the editor clears
    // `editingLabel` when it closes. Without one the rows offer no "Edit Label…".
    void setLabelEditor(std::function<void(const model::MailLabel&)> present);

    // The rows as last shown, in list order.
    const std::vector<SidebarRow>& rows() const { return rows_; }
    Gtk::ListBox& list() { return list_; }

private:
    SidebarInputs readInputs() const;
    void scheduleUpdate();
    void update();
    Gtk::Widget* makeRow(const Glib::RefPtr<SidebarItem>& item);
    void setRowContent(Gtk::ListBoxRow& listRow, const SidebarRow& row);
    void animateBadgeIn(Gtk::Widget& row);
    void attachDropTarget(Gtk::Widget& widget, const std::string& rowName);
    void attachFavoriteReorder(Gtk::ListBoxRow& listRow);
    void attachContextMenu(Gtk::ListBoxRow& listRow);
    // The favourite shown in the row at `rowIndex` is the how-manieth favourite.
    std::optional<std::size_t> favoriteIndex(int rowIndex) const;
    void activateRow(std::size_t index);
    void revealSelection();
    void applyFocusToken();
    bool deliverDrop(std::size_t rowIndex, const std::vector<std::string>& payloads);

    state::AppState* state_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    Glib::RefPtr<Gio::ListStore<SidebarItem>> store_ = Gio::ListStore<SidebarItem>::create();
    SidebarFooter* footer_ = nullptr;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::vector<SidebarRow> rows_;  // the model's rows, in its order
    std::vector<std::string> rowNames_;
    ViewLifetime lifetime_;
    sigc::connection pendingUpdate_;
    ColumnFocusBridge focusBridge_{list_};
    std::function<void(const model::MailLabel&)> presentLabelEditor_;
    bool hasShown_ = false;
    bool menuOpen_ = false;
    Gtk::Widget* openMenu_ = nullptr;  // the context menu showing, parented to its row
    bool updateAfterMenu_ = false;
};

}  // namespace nalvo::ui
