/*
 * Shows the templates menu from an icon button, with a tooltip that follows the shortcuts
 * preference.
 */
#include "ui/compose/ComposeTemplatesButton.h"

#include "state/PreferencesState.h"
#include "ui/common/Tooltip.h"
#include "viewrules/compose/TemplateCandidates.h"

#include <gtk/gtk.h>
#include <gtkmm/popovermenu.h>

namespace nalvo::ui {

ComposeTemplatesButton::ComposeTemplatesButton(ComposeTemplates& templates, state::PreferencesState& preferences)
    : templates_(templates), preferences_(preferences) {
    set_name("compose-templates-button");
    set_icon_name("emblem-documents-symbolic");
    set_has_frame(false);
    set_always_show_arrow(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Templates", -1);
    // The prefix has to stay "templates": the model names its actions "templates.insert",
    // "templates.save" and so on.
    insert_action_group("templates", templates_.actions());
    // Runs before each opening, so both the list and the enabled state of "save" are current.
    set_create_popup_func([this] { set_menu_model(templates_.menuModel()); });
    refreshTooltip();
    lifetime_ += preferences_.templateShortcuts.signalChanged().connect([this] { refreshTooltip(); });
}

void ComposeTemplatesButton::refreshTooltip() {
    setTooltip(*this, std::string(compose::templatesButtonTooltip(preferences_.templateShortcuts.get())));
}

}  // namespace nalvo::ui
