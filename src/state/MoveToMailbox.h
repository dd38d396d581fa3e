#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace nalvo::state {

// A move target that is a mailbox rather than a label (MessageActions::MoveToMailbox).
// Its `starred` shares the raw text of MessageListFilter::starred; the two types
// are unrelated.
enum class MoveToMailbox { inbox, archive, starred, sent, spam, trash };

inline constexpr std::array<MoveToMailbox, 6> allMoveToMailboxes = {
    MoveToMailbox::inbox, MoveToMailbox::archive, MoveToMailbox::starred,
    MoveToMailbox::sent,  MoveToMailbox::spam,    MoveToMailbox::trash};

std::string_view rawText(MoveToMailbox target);
// Exact, case-sensitive match of a raw text; anything else gives none.
std::optional<MoveToMailbox> moveToMailboxFromRawText(std::string_view text);
std::string_view title(MoveToMailbox target);
std::string_view symbol(MoveToMailbox target);

}  // namespace nalvo::state
