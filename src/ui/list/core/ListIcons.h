#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nalvo::list {

// The desktop icon name (without "-symbolic") for a symbol name the list uses;
// "image-missing" for one it does not know.
std::string listIconName(std::string_view symbol);
// Every symbol name the list knows.
std::vector<std::string_view> listIconSymbols();

}  // namespace nalvo::list
