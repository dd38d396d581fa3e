#pragma once

#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>

#include <vector>

namespace nalvo::app {

// What the main window shows until the three-column window replaces it: who is
// signed in and how much mail is listed, or how to sign in. Follows the state
// object's accounts, list and status line.
class MainWindowContent : public Gtk::Box {
public:
    explicit MainWindowContent(state::AppState* state);
    ~MainWindowContent() override;

private:
    void refresh();
    void scheduleRefresh();

    state::AppState* state_;
    GtkWidget* page_ = nullptr;  // AdwStatusPage, owned by this box
    GtkWidget* detail_ = nullptr;
    GtkWidget* addButton_ = nullptr;
    ui::ViewLifetime lifetime_;
    sigc::connection pendingRefresh_;
};

}  // namespace nalvo::app
