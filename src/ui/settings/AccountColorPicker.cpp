/*
 * Lays out a button for each account colour name and reports clicks through a callback. The click
 * handler leaves the ring alone, so the owner has to call setSelection() to move it. swatches_
 * runs parallel to settings::accountColorNames, which is how setSelection() finds the button for a
 * name.
 */
#include "ui/settings/AccountColorPicker.h"

#include "ui/main/ProfileSwitcher.h"
#include "viewrules/settings/AccountRules.h"
#include "ui/common/Accessible.h"
#include "ui/common/Tooltip.h"

namespace nalvo::ui {

AccountColorPicker::AccountColorPicker(std::function<void(const std::string&)> onPick)
    : onPick_(std::move(onPick)) {
    set_name("account-color-picker");
    set_valign(Gtk::Align::CENTER);
    set_selection_mode(Gtk::SelectionMode::NONE);
    set_homogeneous(false);
    set_column_spacing(10);
    set_row_spacing(10);
    // The limit equals the number of colours, so only a lack of width breaks the line.
    set_max_children_per_line(static_cast<guint>(settings::accountColorNames.size()));
    add_css_class("nalvo-wrap-row");
    setAccessibleLabel(*this, "Color");
    for (const auto name : settings::accountColorNames) {
        auto* swatch = Gtk::make_managed<Gtk::Button>();
        swatch->set_name("color-swatch-" + std::string(name));
        swatch->set_has_frame(false);
        swatch->add_css_class("nalvo-color-swatch");
        swatch->add_css_class(profileColorClass(name));
        auto* disc = Gtk::make_managed<Gtk::Box>();
        disc->add_css_class("nalvo-swatch-disc");
        disc->set_size_request(22, 22);
        swatch->set_child(*disc);
        ui::setTooltip(*swatch, settings::colorDisplayName(name));
        gtk_accessible_update_property(GTK_ACCESSIBLE(swatch->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       settings::colorDisplayName(name).c_str(), -1);
        swatch->signal_clicked().connect([this, picked = std::string(name)] {
            if (onPick_) onPick_(picked);
        });
        swatches_.push_back(swatch);
        // The flow box wraps the button in a holder of its own, so get_parent() gives that holder
        // only from here on.
        append(*swatch);
        // Tab goes from swatch to swatch, not through the line's holders.
        swatch->get_parent()->set_focusable(false);
        labelledBy(*swatch->get_parent(), *swatch);
    }
}

void AccountColorPicker::setSelection(const std::string& colorName) {
    selection_ = colorName;
    for (std::size_t i = 0; i < swatches_.size(); ++i) {
        // The comparison is exact, case included. A name that matches nothing clears the ring
        // everywhere but is still kept in selection_.
        const bool on = settings::accountColorNames[i] == colorName;
        if (on)
            swatches_[i]->add_css_class("selected");
        else
            swatches_[i]->remove_css_class("selected");
        gtk_accessible_update_state(GTK_ACCESSIBLE(swatches_[i]->gobj()), GTK_ACCESSIBLE_STATE_SELECTED, on, -1);
    }
}

}  // namespace nalvo::ui
