/*
 * Builds a frameless icon button whose menu rows trigger actions in its own "insert" group, each
 * forwarding to a callback that the host supplies.
 */
#include "ui/editor/ComposeInsertMenuButton.h"

#include "ui/common/Tooltip.h"
#include "viewrules/common/SymbolIcons.h"

#include <giomm/menu.h>

namespace nalvo::ui {

ComposeInsertMenuButton::ComposeInsertMenuButton() {
    set_name("insert-menu");
    set_has_frame(false);
    set_icon_name(symbolicIconName("photo.badge.plus"));
    setTooltip(*this, "Insert a file or photos.");
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Insert", -1);
    actions_ = Gio::SimpleActionGroup::create();
    // The callback is read when the row is chosen, so the host may set it after construction;
    // while it is empty, the row does nothing.
    actions_->add_action("attach-file", [this] {
        if (onAttachFile) onAttachFile();
    });
    actions_->add_action("photos", [this] {
        if (onPhotos) onPhotos();
    });
    insert_action_group("insert", actions_);
    auto menu = Gio::Menu::create();
    menu->append("Attach File\u2026", "insert.attach-file");
    menu->append("Photos\u2026", "insert.photos");
    set_menu_model(menu);
}

}  // namespace nalvo::ui
