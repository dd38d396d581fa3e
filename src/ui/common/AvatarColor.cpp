/*
 * Swaps an avatar's colour class for the one chosen from the address, removing the listed colour
 * classes first so that a reused avatar does not keep its old one.
 */
#include "ui/common/AvatarColor.h"

#include "people/AvatarText.h"

#include <string>

namespace nalvo::ui {

void applyAvatarColor(AdwAvatar* avatar, std::string_view email) {
    auto* widget = GTK_WIDGET(avatar);
    for (const auto name : people::avatarColorNames)
        gtk_widget_remove_css_class(widget, ("nalvo-avatar-" + std::string(name)).c_str());
    gtk_widget_add_css_class(widget, ("nalvo-avatar-" + people::avatarColorName(email)).c_str());
}

}  // namespace nalvo::ui
