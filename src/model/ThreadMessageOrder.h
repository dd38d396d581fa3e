#pragma once

#include <optional>
#include <string_view>

namespace nalvo::model {

// The user's message order inside an open conversation; stored as its case name.
enum class ThreadMessageOrder { newestFirst, oldestFirst };

std::string_view storedText(ThreadMessageOrder order);
std::optional<ThreadMessageOrder> threadMessageOrderFromStoredText(std::string_view text);

}  // namespace nalvo::model
