#pragma once

#include "base/UUID.h"

#include <gtkmm/box.h>
#include <gtkmm/image.h>

#include <optional>
#include <string>
#include <string_view>

namespace nalvo::state {
class ProfilesState;
class PreferencesState;
}

namespace nalvo::ui {

// Draws a profile's icon name (a symbol, or "asset:" and an image of our own) at
// `pointSize` in the current foreground colour. Two wide symbols are drawn at 0.8
// of the size; our own images fill 1.15 times it.
void setProfileIcon(Gtk::Image& image, std::string_view iconName, double pointSize);

// The colour class of a profile or account colour name ("nalvo-profile-teal");
// empty names the accent colour.
std::string profileColorClass(std::string_view colorName);

// The row of round switcher buttons after the mailbox title: All Accounts, then
// every profile in list order. A click makes that profile active; the active
// profile's button goes back to All Accounts. Follows the profile list and the
// active profile; hidden while there are no profiles.
class ProfileIconBar : public Gtk::Box {
public:
    ProfileIconBar(state::ProfilesState& profiles, state::PreferencesState& preferences, int size);

private:
    void rebuild();

    state::ProfilesState& profiles_;
    state::PreferencesState& preferences_;
    int size_;
};

}  // namespace nalvo::ui
