#pragma once

#include "ui/common/ViewLifetime.h"
#include "ui/compose/ComposeTemplates.h"

#include <gtkmm/menubutton.h>

namespace nalvo::state {
class PreferencesState;
}

namespace nalvo::ui {

// The formatting toolbar's templates button: its menu is made afresh each time it
// opens, from the templates of the draft's account.
class ComposeTemplatesButton : public Gtk::MenuButton {
public:
    // `templates` and `state` outlive the button.
    ComposeTemplatesButton(ComposeTemplates& templates, state::PreferencesState& preferences);

    void setHeld(bool held) { set_sensitive(!held); }

private:
    void refreshTooltip();

    ComposeTemplates& templates_;
    state::PreferencesState& preferences_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
