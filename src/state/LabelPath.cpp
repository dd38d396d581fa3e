#include "state/LabelPath.h"

namespace nalvo::state {

std::vector<std::string> labelPathParts(std::string_view name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (slash > start) parts.emplace_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

std::string labelLeafName(std::string_view name) {
    auto parts = labelPathParts(name);
    return parts.empty() ? std::string(name) : parts.back();
}

}  // namespace nalvo::state
