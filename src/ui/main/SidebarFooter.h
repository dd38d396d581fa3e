#pragma once

#include "state/AppState.h"

#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

namespace nalvo::ui {

class IconButton;

// The bar under the sidebar list: Settings, Search and Sync.
class SidebarFooter : public Gtk::Box {
public:
    // The search panel and the sync title belong to the search state; until it is
    // wired these default to opening the panel flag and naming the refresh target.
    struct Hooks {
        std::function<void()> openSearchPanel;
        std::function<std::string()> syncCommandTitle;
    };

    explicit SidebarFooter(state::AppState* state);
    ~SidebarFooter() override;
    void setHooks(Hooks hooks);

private:
    void refresh();

    state::AppState* state_;
    Hooks hooks_;
    IconButton* settings_ = nullptr;
    IconButton* search_ = nullptr;
    IconButton* sync_ = nullptr;
    std::vector<sigc::connection> connections_;
};

}  // namespace nalvo::ui
