#pragma once

#include "labels/LabelDisplay.h"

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
    // One circle of the avatar stack.
    struct Avatar {
        std::string initials;
        std::string colorName;  // by the sender's address
        std::string email;      // whose picture stands in the circle when there is one

        friend bool operator==(const Avatar&, const Avatar&) = default;
    };

    std::string participants;
    std::vector<Avatar> avatars;  // the first senders, oldest first, at most maxRowAvatars
    bool unread = false;
    bool starred = false;
    bool important = false;
    bool hasAttachments = false;  // the newest message's
    std::optional<std::string> countText;
    std::string subject;
    std::string snippet;
    std::optional<std::string> accountName;  // none: no account, no badge
    std::string colorName;                   // "blue" without an account
    std::vector<ui::LabelChipItem> chips;    // the newest message's label chips, one per label shown

    friend bool operator==(const RowContent&, const RowContent&) = default;
};

inline constexpr std::size_t maxRowAvatars = 3;

// The avatar stack of `count` senders with circles of `size`: one sender gets a circle
// of `size`; more get smaller circles that overlap, `step` apart, over `width`.
struct AvatarStack {
    double diameter = 0;
    double step = 0;
    double width = 0;
};
AvatarStack avatarStack(std::size_t count, double size);

// `labelsByAccount` (may be null) names the chips by the reading pane's rules: leaf
// names, the labels' own colours while `showsColors`, no hidden or system labels.
RowContent makeRowContent(const model::MailThread& thread, const model::MailAccount* account,
                          const ui::LabelsByAccount* labelsByAccount, bool showsColors = false);

// What a screen reader says for a row: one sentence of everything the row shows, the
// trailing text (date, countdown or snooze return) included.
std::string rowAccessibleLabel(const RowContent& content, std::string_view trailing);

}  // namespace nalvo::list
