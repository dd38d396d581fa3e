#pragma once

#include "state/AppState.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>
#include <gtkmm/paned.h>
#include <gtkmm/window.h>

#include <functional>
#include <vector>

namespace nalvo::ui {

class EmptyStateView;
class SidebarView;

// The content of the main window: sidebar | message list | reading column in
// nested panes, with a bottom slot over them for the banners.
class MainWindowView : public Gtk::Box {
public:
    struct Options {
        // What the list column shows until the message list is there (the sign-in
        // page when no account is connected).
        std::function<Gtk::Widget*()> makeListPlaceholder;
        // Ctrl+K and Ctrl+Shift+P: AppState.openCommandPanel once the search state has it.
        std::function<void()> openCommandPanel;
    };

    MainWindowView(state::AppState* state, Options options);
    ~MainWindowView() override;

    // The window-wide keys of the main window: the command-palette shortcuts here;
    // the mail-column keys (attachColumnKeys) and the search Escape handler are
    // attached next to them. Call once, on the main window only.
    void attachWindowKeys(Gtk::Window& window);

    SidebarView& sidebar() { return *sidebar_; }
    // The bottom edge over all columns, where the banner host goes.
    Gtk::Box& bannerSlot() { return bannerSlot_; }
    Gtk::Paned& outerPane() { return outer_; }
    Gtk::Paned& innerPane() { return inner_; }

private:
    Gtk::Widget* makeListColumn();
    Gtk::Widget* makeReadingColumn();
    void refreshReadingColumn();

    state::AppState* state_;
    Options options_;
    Gtk::Overlay overlay_;
    Gtk::Paned outer_{Gtk::Orientation::HORIZONTAL};
    Gtk::Paned inner_{Gtk::Orientation::HORIZONTAL};
    Gtk::Box bannerSlot_{Gtk::Orientation::VERTICAL};
    SidebarView* sidebar_ = nullptr;
    EmptyStateView* readingEmpty_ = nullptr;
    std::vector<sigc::connection> connections_;
};

}  // namespace nalvo::ui
