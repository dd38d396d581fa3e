#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "state/PaletteCommand.h"

namespace nalvo::state {

// The palette's commands for what was typed: with no query the recent ones
// first, then the rest; with a query the commands containing every word, those
// whose title starts with the first word ahead of the others. Pure.
std::vector<PaletteCommand> filterPaletteCommands(const std::vector<PaletteCommand>& commands, std::string_view query,
                                                  const std::vector<std::string>& recentCommandIDs);

}  // namespace nalvo::state
