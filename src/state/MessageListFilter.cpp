#include "state/MessageListFilter.h"

#include <cstddef>

namespace nalvo::state {

namespace {

struct Row {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

constexpr std::array<Row, 3> rows = {{
    {"unread", "Unread", "envelope.badge"},
    {"starred", "Starred", "star"},
    {"attachments", "Has Attachments", "paperclip"},
}};

const Row& row(MessageListFilter filter) { return rows[static_cast<std::size_t>(filter)]; }

}  // namespace

std::string_view rawText(MessageListFilter filter) { return row(filter).raw; }

std::optional<MessageListFilter> messageListFilterFromRawText(std::string_view text) {
    for (MessageListFilter filter : allMessageListFilters) {
        if (rawText(filter) == text) return filter;
    }
    return std::nullopt;
}

std::string_view title(MessageListFilter filter) { return row(filter).title; }
std::string_view symbol(MessageListFilter filter) { return row(filter).symbol; }

}  // namespace nalvo::state
