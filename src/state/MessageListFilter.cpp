/*
 * Maps each list filter to its raw text, title and symbol, and raw text back to a filter, all from
 * one table.
 */
#include "state/MessageListFilter.h"

#include "state/EnumText.h"

namespace nalvo::state {

namespace {

// Rows hold no enum value, so their order must follow MessageListFilter's.
constexpr std::array<EnumTextRow, 3> rows = {{
    {"unread", "Unread", "envelope.badge"},
    {"starred", "Starred", "star"},
    {"attachments", "Has Attachments", "paperclip"},
}};

}  // namespace

std::string_view rawText(MessageListFilter filter) { return enumRow(rows, filter).raw; }

std::optional<MessageListFilter> messageListFilterFromRawText(std::string_view text) {
    return enumFromRawText<MessageListFilter>(rows, text);
}

std::string_view title(MessageListFilter filter) { return enumRow(rows, filter).title; }
std::string_view symbol(MessageListFilter filter) { return enumRow(rows, filter).symbol; }

}  // namespace nalvo::state
