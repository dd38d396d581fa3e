#include "state/MoveToMailbox.h"

#include <cstddef>

namespace nalvo::state {

namespace {

struct Row {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

constexpr std::array<Row, 6> rows = {{
    {"inbox", "Inbox", "tray"},
    {"archive", "Archive", "archivebox"},
    {"starred", "Starred", "star"},
    {"sent", "Sent", "paperplane"},
    {"spam", "Spam", "exclamationmark.octagon"},
    {"trash", "Trash", "trash"},
}};

const Row& row(MoveToMailbox target) { return rows[static_cast<std::size_t>(target)]; }

}  // namespace

std::string_view rawText(MoveToMailbox target) { return row(target).raw; }

std::optional<MoveToMailbox> moveToMailboxFromRawText(std::string_view text) {
    for (MoveToMailbox target : allMoveToMailboxes) {
        if (rawText(target) == text) return target;
    }
    return std::nullopt;
}

std::string_view title(MoveToMailbox target) { return row(target).title; }
std::string_view symbol(MoveToMailbox target) { return row(target).symbol; }

}  // namespace nalvo::state
