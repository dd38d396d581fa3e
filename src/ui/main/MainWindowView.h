#pragma once

#include "state/AppState.h"
#include "ui/common/KeptPositionPaned.h"
#include "ui/common/ViewLifetime.h"

#include <giomm/menumodel.h>
#include <gtkmm/box.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>
#include <gtkmm/stack.h>
#include <gtkmm/window.h>

#include <functional>
#include <optional>
#include <vector>

namespace nalvo::list {
class InboxListView;
}

namespace nalvo::ui {

class BannerHost;
class MessageDetailView;
class SearchPanelOverlay;
class SidebarView;

// The content of the main window: sidebar | message list | reading column in
// nested panes, with a bottom slot over them for the banners.
class MainWindowView : public Gtk::Box {
public:
    struct Options {
        // What the list column shows while no account is connected, in place of the
        // list's own empty state; none: the list's.
        std::function<Gtk::Widget*()> makeListPlaceholder;
        // Ctrl+K and Ctrl+Shift+P; the state's command panel when not set.
        std::function<void()> openCommandPanel;
        // The settings, shown in the reading column while `showsSettings` is on.
        std::function<Gtk::Widget*()> makeSettingsView;
    };

    MainWindowView(state::AppState* state, Options options);
    ~MainWindowView() override;

    // Makes the column header bars the window's title bar and adds the window-wide
    // keys: the command-palette shortcuts, the mail-column keys and the search
    // Escape. Call once, on the main window only, before it is shown.
    void attachToWindow(Gtk::Window& window);

    // Shows the program's menus in a primary menu button at the end of the sidebar's
    // header bar (of the list's while the sidebar is hidden); F10 opens it.
    void setPrimaryMenu(const Glib::RefPtr<Gio::MenuModel>& menu);
    Gtk::MenuButton* primaryMenuButton() const;

    // Hides or shows the sidebar column (not kept across windows). Asked to show while
    // the window is too narrow for three columns, the sidebar takes the reading
    // column's place until the window is wide enough again.
    void setSidebarHidden(bool hidden);
    bool isSidebarHidden() const { return !sidebarShown(); }
    // Whether the window is narrower than the three columns need (the sidebar, or the
    // reading column, is folded away meanwhile).
    bool isNarrow() const { return narrow_; }
    // Whether the message list is folded away too: while settings show in a window
    // narrower than the list and the settings need together.
    bool isListFolded() const { return listFolded_; }
    // The narrowest window that shows all three columns.
    int threeColumnWidth() const;
    // The header bars (AdwHeaderBar) of the list and reading columns, for their toolbar items.
    GtkWidget* listHeader() const { return listHeader_; }
    GtkWidget* readingHeader() const { return readingHeader_; }

    SidebarView& sidebar() { return *sidebar_; }
    // The search and command panel; none without a state object.
    SearchPanelOverlay* searchPanel() const { return searchPanel_; }
    // The bottom edge under all columns, where the banner host goes.
    Gtk::Box& bannerSlot() { return bannerSlot_; }
    Gtk::Paned& outerPane() { return outer_; }
    Gtk::Paned& innerPane() { return inner_; }

private:
    Gtk::Widget* withHeader(Gtk::Widget& content, GtkWidget*& header);
    Gtk::Widget* makeListColumn();
    Gtk::Widget* makeReadingColumn();
    void refreshReadingColumn();
    // Folds columns away while the window is narrower than three columns need.
    void followWindowWidth(int width);
    // The reading column's least width: the conversation's, or the settings' while they show.
    void followSettingsShown();
    void applyColumns();
    bool sidebarShown() const { return narrow_ ? sidebarAskedNarrow_ : !sidebarHidden_; }

    // The parts F6 and Shift+F6 go round: the columns on show, and the banner while one
    // shows. Each keeps the widget that last had the focus in it.
    enum Region { sidebarRegion, listRegion, readingRegion, bannerRegion, regionCount };
    Gtk::Widget* regionWidget(Region region) const;
    std::optional<Region> regionOf(GtkWidget* widget) const;
    void cycleRegions(bool backward);
    bool enterRegion(Region region);
    // Follows the window's focus: each region's last one, and the last one outside the
    // banner and the settings, where the focus goes back when what held it goes.
    void followFocus();
    // The focus was left on nothing, or on a widget no longer on screen (a row gone,
    // a banner closed, a question answered), or GTK moved it on to the window's first
    // button because its widget went (`forced`): back to where the user was.
    void recoverFocus(bool forced);
    bool focusUsable(GtkWidget* widget) const;
    GtkWidget* remembered(GWeakRef& ref) const;

    state::AppState* state_;
    Options options_;
    Gtk::Overlay overlay_;
    // The columns above the banner's room.
    Gtk::Box columnsAndBanner_{Gtk::Orientation::VERTICAL};
    KeptPositionPaned outer_{Gtk::Orientation::HORIZONTAL};
    KeptPositionPaned inner_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box bannerSlot_{Gtk::Orientation::VERTICAL};
    // The mailbox title in the list column's header bar.
    Gtk::Box listTitleSlot_{Gtk::Orientation::HORIZONTAL};
    SidebarView* sidebar_ = nullptr;
    list::InboxListView* messageList_ = nullptr;
    SearchPanelOverlay* searchPanel_ = nullptr;
    MessageDetailView* readingDetail_ = nullptr;
    Gtk::Stack* readingStack_ = nullptr;
    GtkWidget* sidebarHeader_ = nullptr;
    GtkWidget* listHeader_ = nullptr;
    GtkWidget* readingHeader_ = nullptr;
    Gtk::Widget* sidebarColumn_ = nullptr;
    Gtk::Widget* showSidebarButton_ = nullptr;
    Gtk::MenuButton* sidebarMenuButton_ = nullptr;
    Gtk::MenuButton* listMenuButton_ = nullptr;
    bool sidebarHidden_ = false;
    bool narrow_ = false;
    bool listFolded_ = false;
    Gtk::Window* window_ = nullptr;
    bool sidebarAskedNarrow_ = false;  // shown in place of the reading column
    Gtk::Widget* readingColumn_ = nullptr;
    Gtk::Widget* listColumn_ = nullptr;
    // A hidden column measures 0 wide: what each needed when it last showed.
    mutable int sidebarMinimum_ = 180;
    mutable int readingMinimum_ = 0;
    mutable int listMinimum_ = 280;
    sigc::connection surfaceWidth_;
    BannerHost* bannerHost_ = nullptr;
    // The window's GTK object, cleared by GLib when it goes.
    GtkWindow* focusWindow_ = nullptr;
    GWeakRef regionFocus_[regionCount];
    // The last focus outside the banner and the settings.
    GWeakRef workFocus_;
    std::optional<Region> workRegion_;
    // Where the user was when the settings opened.
    GWeakRef focusBeforeSettings_;
    bool settingsShown_ = false;
    // The focus as last seen, to tell a move the user made from one GTK made because
    // the focused widget went (a banner closed, a row removed).
    GWeakRef lastFocus_;
    bool hadFocus_ = false;
    bool forcedRecovery_ = false;
    sigc::connection pendingRecovery_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
