#pragma once

#include "base/UUID.h"

#include <optional>
#include <string>
#include <vector>

namespace nalvo::ui {

// The message ids of every dropped payload joined in order, duplicates kept. A
// payload that is not one of our conversation drags adds nothing.
std::vector<UUID> droppedMessageIDs(const std::vector<std::string>& payloads);

}  // namespace nalvo::ui
