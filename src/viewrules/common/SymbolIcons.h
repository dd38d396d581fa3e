#pragma once

#include <string>
#include <string_view>

namespace nalvo::ui {

// The desktop icon name (without "-symbolic") that draws a symbol name the views
// keep as data ("tray", "paperplane.fill", "xmark"). Our own icons are
// "nalvo-…"; a name with no icon gives an empty string (an empty image of the same
// size is drawn).
std::string iconNameForSymbol(std::string_view symbol);

// The same name with "-symbolic", ready for an image; empty stays empty.
std::string symbolicIconName(std::string_view symbol);

}  // namespace nalvo::ui
