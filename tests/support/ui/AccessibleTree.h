#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::test::ui {

// One object of the program's accessible tree, as a screen reader reads it.
struct AccessibleNode {
    std::string role;         // the role's name ("push button", "list item")
    std::string name;         // what a screen reader says for it
    std::string description;  // what it says after a pause (the tooltip)
    uint64_t states = 0;      // the state bits (AtspiStateType as bit numbers)
    std::string where;        // the path of roles and names from the window down, for messages
    int depth = 0;            // 0: a window
};

// The accessible tree of this program's windows, read over the accessibility bus the way
// a screen reader reads it: GTK must have been started with GTK_A11Y=atspi on a session
// bus that can start the accessibility bus (at-spi2-core). The calls go out on a thread
// of their own while this thread runs the main context that answers them. None when the
// bus or the program's tree cannot be reached within `timeout`.
std::optional<std::vector<AccessibleNode>> readAccessibleTree(
    std::chrono::milliseconds timeout = std::chrono::seconds(120));

// The AT-SPI state bit numbers a test looks at.
namespace accessible_state {
inline constexpr int showing = 25;
inline constexpr int visible = 30;
}  // namespace accessible_state

}  // namespace nalvo::test::ui
