#pragma once

#include "viewrules/main/SidebarModel.h"

#include <gtkmm/box.h>

#include <optional>
#include <string>

namespace nalvo::ui {

// The box behind a sidebar row's content. It paints the row's slice of its
// account's card (tint, outline, selection) or, outside account groups, the
// accent selection background, then the content on top.
class SidebarRowFrame : public Gtk::Box {
public:
    SidebarRowFrame();

    // A row of an account group; `colorName` is one of the eight account colours.
    void setGroup(std::string colorName, SidebarAccountGroupPosition position, bool isSelected, double topGap);
    // A row outside the account groups.
    void setPlain(bool isSelected);

    std::optional<SidebarAccountGroupPosition> groupPosition() const { return group_ ? std::optional(position_) : std::nullopt; }
    bool isSelected() const { return selected_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    bool group_ = false;
    std::string colorName_ = "blue";
    SidebarAccountGroupPosition position_ = SidebarAccountGroupPosition::single;
    bool selected_ = false;
    double topGap_ = 0;
};

}  // namespace nalvo::ui
