#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {

// One command of the command panel. Identified by `id`, which also keys the
// recently run commands stored across launches, so it must never change. No
// equality: the action cannot be compared.
struct PaletteCommand {
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    std::string icon;  // symbol name
    std::optional<std::string> shortcut;
    std::vector<std::string> keywords;  // found by, never shown
    std::function<void()> run;          // main thread
};

}  // namespace nalvo::state
