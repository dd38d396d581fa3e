#pragma once

#include <string>
#include <string_view>

namespace nalvo::ui {

// The text as a menu label shows it: menus (GTK's and the tray's dbusmenu) read one
// "_" as a mnemonic mark, so each is doubled.
std::string menuLabel(std::string_view text);

}  // namespace nalvo::ui
