#include "state/LabelPath.h"

#include "labels/LabelDisplay.h"

namespace nalvo::state {

std::vector<std::string> labelPathParts(std::string_view name) { return ui::labelPathParts(name); }

std::string labelLeafName(std::string_view name) { return ui::labelLeafName(name); }

}  // namespace nalvo::state
