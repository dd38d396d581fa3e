#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nalvo::state {

// A quick filter of the conversation list. Stored by raw text.
enum class MessageListFilter { unread, starred, attachments };

inline constexpr std::array<MessageListFilter, 3> allMessageListFilters = {
    MessageListFilter::unread, MessageListFilter::starred, MessageListFilter::attachments};

std::string_view rawText(MessageListFilter filter);
// Exact, case-sensitive match of a raw text; anything else gives none.
std::optional<MessageListFilter> messageListFilterFromRawText(std::string_view text);
std::string_view title(MessageListFilter filter);
std::string_view symbol(MessageListFilter filter);

}  // namespace nalvo::state
