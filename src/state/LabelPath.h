#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

// The non-empty "/"-separated parts of a label name ("A//B/" gives "A", "B").
std::vector<std::string> labelPathParts(std::string_view name);
// The last non-empty part, or the whole name when it has none.
std::string labelLeafName(std::string_view name);

}  // namespace nalvo::state
