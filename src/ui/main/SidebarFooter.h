#pragma once

#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"

#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

namespace nalvo::ui {

class IconButton;

// The bar under the sidebar list: Settings, Search and Sync.
class SidebarFooter : public Gtk::Box {
public:
    explicit SidebarFooter(state::AppState* state);
    ~SidebarFooter() override;

private:
    void refresh();

    state::AppState* state_;
    IconButton* settings_ = nullptr;
    IconButton* search_ = nullptr;
    IconButton* sync_ = nullptr;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
