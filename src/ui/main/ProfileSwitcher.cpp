/*
 * Keeps a row of round profile buttons in step with the preferences by throwing the row away and
 * building it again. Changes to the profile list or the active profile run rebuild(), which takes
 * the facts for each button from profileBarButtons() and uses the two free functions for icon and
 * colour. A click does not touch the bar itself: it sets the active profile through profiles_.
 */
#include "ui/main/ProfileSwitcher.h"

#include "labels/LabelDisplay.h"
#include "state/PreferencesState.h"
#include "state/ProfilesState.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/ProfileRules.h"
#include "ui/common/Tooltip.h"

#include <gtkmm/button.h>
#include <glibmm/main.h>

#include <sigc++/adaptors/track_obj.h>

#include <cmath>

namespace nalvo::ui {

// The asset prefix is tested first, so such a name is never shrunk. At 20 points an asset is drawn
// at 23 pixels, a smaller symbol at 16 and the rest at 20.
void setProfileIcon(Gtk::Image& image, std::string_view iconName, double pointSize) {
    double size = pointSize;
    if (iconName.starts_with("asset:"))
        size = 1.15 * pointSize;
    else if (settings::isSmallerProfileSymbol(iconName))
        size = 0.8 * pointSize;
    image.set_from_icon_name(symbolicIconName(iconName));
    image.set_pixel_size(static_cast<int>(std::lround(size)));
}

std::string profileColorClass(std::string_view colorName) {
    if (colorName.empty()) return "nalvo-profile-accent";
    return "nalvo-profile-" + std::string(accountColor(colorName));
}

// The gap is a quarter of the button size, rounded: 22 gives 5.5, so 6. Both state objects are
// held by reference and must outlive the bar.
ProfileIconBar::ProfileIconBar(state::ProfilesState& profiles, state::PreferencesState& preferences, int size)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, static_cast<int>(std::lround(0.25 * size))), profiles_(profiles), preferences_(preferences), size_(size) {
    set_name("profile-icon-bar");
    set_valign(Gtk::Align::CENTER);
    preferences_.profiles.signalChanged().connect(sigc::mem_fun(*this, &ProfileIconBar::rebuild));
    preferences_.activeProfileID.signalChanged().connect(sigc::mem_fun(*this, &ProfileIconBar::rebuild));
    rebuild();
}

void ProfileIconBar::rebuild() {
    while (auto* child = get_first_child()) remove(*child);
    const auto& profiles = preferences_.profiles.get();
    set_visible(!profiles.empty());
    if (profiles.empty()) return;
    for (const auto& facts : settings::profileBarButtons(profiles, preferences_.activeProfileID.get())) {
        auto* button = Gtk::make_managed<Gtk::Button>();
        button->set_name(facts.profileID ? "profile-button-" + facts.profileID->text() : "profile-button-all");
        button->set_has_frame(false);
        button->add_css_class("nalvo-profile-button");
        button->add_css_class(profileColorClass(facts.colorName));
        if (facts.isActive) button->add_css_class("active");
        button->set_valign(Gtk::Align::CENTER);
        button->set_focus_on_click(false);
        // The circle is a child of its own: header bars pad their buttons, which
        // would squash a round button into an oval.
        auto* circle = Gtk::make_managed<Gtk::Box>();
        circle->set_name("profile-circle");
        circle->add_css_class("nalvo-profile-circle");
        circle->set_size_request(size_, size_);
        auto* image = Gtk::make_managed<Gtk::Image>();
        // The icon takes half the circle's width before its own scaling: 11 in a circle of 22.
        setProfileIcon(*image, facts.iconName, 0.5 * size_);
        image->set_hexpand(true);
        image->set_halign(Gtk::Align::CENTER);
        circle->append(*image);
        circle->set_hexpand(false);
        button->set_child(*circle);
        ui::setTooltip(*button, facts.help);
        // The button holds only a picture, so its spoken name is set here; -1 ends the property
        // list.
        gtk_accessible_update_property(GTK_ACCESSIBLE(button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       facts.accessibility.c_str(), -1);
        // The target is copied because the facts are gone by the time of the click. track_obj()
        // drops the queued call if the bar is destroyed first.
        button->signal_clicked().connect([this, target = facts.clickTarget] {
            // After the click's own handling: the switch rebuilds this bar.
            Glib::signal_idle().connect_once(
                sigc::track_obj([this, target] { profiles_.setActiveProfileID(target); }, *this));
        });
        append(*button);
    }
}

}  // namespace nalvo::ui
