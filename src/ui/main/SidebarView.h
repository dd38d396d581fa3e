#pragma once

#include "state/AppState.h"
#include "viewrules/main/SidebarModel.h"

#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

class SidebarFooter;

// The first column of the main window: favourites, unified mailboxes and one
// card per account with its mailboxes and label folders, drawn from the state
// object and rebuilt when what it shows changes. Choosing a row selects its
// mailbox; conversations dropped on rows are moved, labelled or transferred.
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

    // The rows as last built, in list order.
    const std::vector<SidebarRow>& rows() const { return rows_; }
    Gtk::ListBox& list() { return list_; }

private:
    SidebarInputs readInputs() const;
    void scheduleRebuild();
    void rebuild();
    Gtk::Widget* makeRowContent(const SidebarRow& row);
    void animateBadgeIn(Gtk::Widget& content);
    void attachDropTarget(Gtk::Widget& widget, std::size_t rowIndex);
    void attachFavoriteReorder(Gtk::Widget& widget, std::size_t favoriteIndex);
    void attachContextMenu(Gtk::Widget& widget, const SidebarRow& row);
    void activateRow(std::size_t index);
    void revealSelection();
    void applyFocusToken();
    std::string rowName(const SidebarRow& row) const;
    bool deliverDrop(std::size_t rowIndex, const std::vector<std::string>& payloads);

    state::AppState* state_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListBox list_;
    SidebarFooter* footer_ = nullptr;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::vector<SidebarRow> rows_;
    std::vector<std::string> rowNames_;
    std::vector<sigc::connection> connections_;
    sigc::connection pendingRebuild_;
    std::optional<double> pendingScroll_;
    std::int64_t lastFocusToken_ = 0;
    std::function<void(const model::MailLabel&)> presentLabelEditor_;
    std::map<std::string, std::int64_t> shownCounts_;  // by row name, as last built
    bool hasBuilt_ = false;
    bool menuOpen_ = false;
    Gtk::Widget* openMenu_ = nullptr;  // the context menu showing, parented to its row
    bool rebuildAfterMenu_ = false;
    // Gone with the view: asynchronous completions check it before touching it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nalvo::ui
