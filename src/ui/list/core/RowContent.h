#pragma once

#include "model/MailAccount.h"
#include "model/MailLabel.h"
#include "model/MailThread.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::list {

// Everything a conversation row shows that does not change with the clock, worked
// out once per conversation value rather than on every bind while scrolling.
struct RowContent {
    std::string participants;
    std::string avatarInitials;
    std::string avatarColorName;  // by the first participant's address
    bool unread = false;
    bool starred = false;
    bool important = false;
    bool hasAttachments = false;  // the newest message's
    std::optional<std::string> countText;
    std::string subject;
    std::string snippet;
    std::optional<std::string> accountName;  // none: no account, no badge
    std::string colorName;                   // "blue" without an account
    std::vector<std::string> chips;          // user label names of the newest message

    friend bool operator==(const RowContent&, const RowContent&) = default;
};

inline constexpr std::size_t maxRowChips = 3;

// `labels`: the account's labels (may be null).
RowContent makeRowContent(const model::MailThread& thread, const model::MailAccount* account,
                          const std::vector<model::MailLabel>* labels);

// What a screen reader says for a row: one sentence of everything the row shows, the
// trailing text (date, countdown or snooze return) included.
std::string rowAccessibleLabel(const RowContent& content, std::string_view trailing);

}  // namespace nalvo::list
