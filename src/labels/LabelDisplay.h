#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "model/MailLabel.h"
#include "model/MailMessage.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::ui {

// The non-empty "/"-separated pieces of a label name ("A//B/" gives "A", "B").
std::vector<std::string> labelPathParts(std::string_view name);
// The last non-empty piece, or the whole name unchanged when it has none.
std::string labelLeafName(std::string_view name);

// A localized, case-insensitive ordering under the user's current locale
// (accents still count). Equal names compare equal, so a stable sort keeps them.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// The eight account colour names; anything not spelled exactly as one of the
// others (including "blue", "" and "Teal") is "blue".
std::string_view accountColor(std::string_view colorName);

// Red, green, blue between 0 and 1 of a label colour, read as the palette reads it.
std::optional<std::array<double, 3>> labelColorComponents(std::string_view hex);

// The ids never shown as chips.
bool isSystemLabelID(std::string_view labelID);

using LabelsByAccount = std::map<UUID, std::vector<model::MailLabel>>;

// The account's user labels (no categories), sorted by name, stable.
std::vector<model::MailLabel> userLabels(const UUID& accountID, const LabelsByAccount& labelsByAccount);
// Leaf names of the message's labels in its order, without system and category
// ids; an unknown id stands for itself.
std::vector<std::string> messageLabelNames(const model::MailMessage& message, const LabelsByAccount& labelsByAccount);
// The given labels, in their order, that the message carries.
std::vector<model::MailLabel> appliedLabels(const model::MailMessage& message, const std::vector<model::MailLabel>& labels);

struct LabelChipItem {
    std::string name;
    std::optional<std::array<double, 3>> background;
    std::optional<std::array<double, 3>> text;
    friend bool operator==(const LabelChipItem&, const LabelChipItem&) = default;
};
// The chips of a message's row. Labels Gmail keeps out of message lists give none;
// `showsColors` off drops every colour.
std::vector<LabelChipItem> chipItems(const model::MailMessage& message, const LabelsByAccount& labelsByAccount,
                                     bool showsColors);

}  // namespace nalvo::ui
