#pragma once

#include "ui/common/IconButton.h"
#include "ui/common/LeftAlignedTextField.h"
#include "ui/common/ViewLifetime.h"
#include "ui/common/WidthLimit.h"
#include "ui/search/SearchPanelLineItem.h"
#include "viewrules/search/SearchPanelContent.h"

#include <adwaita.h>
#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/listview.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/spinner.h>

#include <set>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

class SearchPanelRowView;

// The search and command panel: a dimmed backdrop over the whole window (a click
// closes) and a card with the field, the rows and the hint. It draws the state's
// panel and hands every key, click and edit back to the state's operations; it
// shows itself, fading in and out, while `showsSearchPanel` is on.
//
// The rows are one list model that follows the state in place: the command list by
// the smallest splices of its rows' identities, the search section place by place, so
// a keystroke updates rows instead of rebuilding them.
class SearchPanelOverlay : public Gtk::Overlay {
public:
    explicit SearchPanelOverlay(state::AppState& state);
    ~SearchPanelOverlay() override;

    // Applies the state now instead of on the next idle turn.
    void refreshNow();
    // Whether a change of the state waits for the next refresh.
    bool isRefreshPending() const { return refreshIdle_.connected(); }

    const SearchPanelContent& content() const { return content_; }
    LeftAlignedTextField& field() { return field_; }
    Gtk::Widget& card() { return card_; }
    Gtk::ListView& list() { return *list_; }
    const std::set<SearchPanelRowView*>& boundRows() const { return boundRows_; }

private:
    void observe();
    void scheduleRefresh();
    void refresh();
    SearchPanelInputs inputs();
    void applyLines(const std::vector<SearchPanelLine>& lines);
    void applyHighlight();
    void fadeTo(bool shown);
    void followShown();
    void rememberFocus();
    void restoreFocus();
    void setPreviousFocus(GtkWidget* widget);
    bool holdsFocus() const;
    void closePanel();

    state::AppState& state_;
    Gtk::Box backdrop_;
    Gtk::Box card_{Gtk::Orientation::VERTICAL};
    WidthLimit cardWidth_{card_, 600, 600};
    Gtk::Box fieldRow_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Image modeSymbol_;
    LeftAlignedTextField field_;
    Gtk::Spinner spinner_;
    IconButton close_;
    Gtk::Separator listDivider_;
    Gtk::ScrolledWindow scroller_;
    Gtk::ListView* list_ = nullptr;
    Glib::RefPtr<Gio::ListStore<SearchPanelLineItem>> store_;
    Gtk::Separator hintDivider_;
    Gtk::Label hint_;
    std::set<SearchPanelRowView*> boundRows_;
    SearchPanelContent content_;
    std::optional<std::int64_t> shownHighlight_;
    bool shown_ = false;
    bool stale_ = true;
    AdwAnimation* fade_ = nullptr;
    // Where the keyboard was when the panel opened; it goes back there when the panel
    // closes. Cleared by GTK when that widget goes.
    GtkWidget* previousFocus_ = nullptr;
    sigc::connection refreshIdle_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
