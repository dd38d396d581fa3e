#pragma once

#include <adwaita.h>

#include <string_view>

namespace nalvo::ui {

// Gives an avatar the colour every view shows for this sender: the one the
// message list paints (from the address), not the avatar's own hash of its text.
void applyAvatarColor(AdwAvatar* avatar, std::string_view email);

}  // namespace nalvo::ui
