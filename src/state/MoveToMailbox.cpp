/*
 * Gives each move target its raw text, title and symbol, and finds a target by raw text, all from
 * one table.
 */
#include "state/MoveToMailbox.h"

#include "state/EnumText.h"

namespace nalvo::state {

namespace {

// Rows hold no enum value, so a row's position ties it to its target; reorder both together.
constexpr std::array<EnumTextRow, 6> rows = {{
    {"inbox", "Inbox", "tray"},
    {"archive", "Archive", "archivebox"},
    {"starred", "Starred", "star"},
    {"sent", "Sent", "paperplane"},
    {"spam", "Spam", "exclamationmark.octagon"},
    {"trash", "Trash", "trash"},
}};

}  // namespace

std::string_view rawText(MoveToMailbox target) { return enumRow(rows, target).raw; }

std::optional<MoveToMailbox> moveToMailboxFromRawText(std::string_view text) {
    return enumFromRawText<MoveToMailbox>(rows, text);
}

std::string_view title(MoveToMailbox target) { return enumRow(rows, target).title; }
std::string_view symbol(MoveToMailbox target) { return enumRow(rows, target).symbol; }

}  // namespace nalvo::state
