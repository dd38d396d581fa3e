#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nalvo::search {

// Text as search and completion compare it: Unicode default lower-casing (no
// locale), then composed form, so a precomposed letter and its decomposed
// spelling meet while accents still count. Pure; any thread.
std::string foldedForMatching(std::string_view text);
// The same into `out`, reusing its storage (loops over many texts).
void foldForMatchingInto(std::string_view text, std::string& out);

// The pieces of a text between single spaces, empty pieces dropped.
std::vector<std::string_view> wordsBetweenSpaces(std::string_view text);

// Whether `text` or one of its words begins with `prefix` (both already folded).
bool textOrWordBeginsWith(std::string_view text, std::string_view prefix);

}  // namespace nalvo::search
