#pragma once

#include "model/MailAccount.h"
#include "model/MailAddress.h"
#include "model/MailMessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nalvo::reading {

// A line shows every address up to 7; from 8 on it shows the first 6 and a chip for
// the rest until the user expands it.
inline constexpr std::size_t recipientLineLimit = 8;
inline constexpr std::size_t recipientsShownWhenFolded = 6;

struct RecipientLine {
    std::vector<model::MailAddress> shown;
    std::size_t total = 0;
    std::optional<std::string> moreChipTitle;    // "+N more"
    std::optional<std::string> moreChipTooltip;  // "Show all M recipients"
};
RecipientLine recipientLine(const std::string& raw, bool expanded);

// The token's text: the name when set and not empty, else the address.
std::string recipientTokenLabel(const model::MailAddress& entry);
std::string recipientTokenTooltip(const model::MailAddress& entry);
std::string recipientTokenAccessibleLabel(const model::MailAddress& entry);

enum class AddressMenuCommand { copyAddress, copyNameAndAddress, copyAllRecipients, newMessage, showMail };
struct AddressMenuItem {
    AddressMenuCommand command;
    std::string title;
    friend bool operator==(const AddressMenuItem&, const AddressMenuItem&) = default;
};
// The items in order; the separator stands between the copy items and the others.
std::vector<AddressMenuItem> addressMenuItems(const std::optional<std::string>& name, const std::string& email,
                                              const std::optional<std::string>& toRaw,
                                              const std::optional<std::string>& ccRaw);
// "Copy Name and Address": the address alone when there is no name.
std::string nameAndAddressText(const std::optional<std::string>& name, const std::string& email);
// "Copy All Recipients": To then Cc, normalised, joined with ", ".
std::string allRecipientsText(const std::optional<std::string>& toRaw, const std::optional<std::string>& ccRaw);

// The tracker badge: "1 tracker blocked" / "N trackers blocked".
std::string trackerBadgeText(std::size_t count);
// One entry per distinct name with its count, sorted by name ignoring case.
std::vector<std::pair<std::string, int>> blockedTrackerSummary(const std::vector<std::string>& blockedTrackers);
// "Name" or "Name (N)".
std::string trackerSummaryRowText(const std::pair<std::string, int>& entry);

// Links found in a plain-text body: web addresses (a bare "www." gets "http://") and
// mail addresses (as "mailto:"). Byte offsets; trailing punctuation stays text.
struct DetectedLink {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string url;
    friend bool operator==(const DetectedLink&, const DetectedLink&) = default;
};
std::vector<DetectedLink> detectLinks(std::string_view text);

inline constexpr const char* showTrimmedContentText = "Show trimmed content";
inline constexpr const char* hideTrimmedContentText = "Hide trimmed content";

// The sender of a section or folded row: the text its avatar's initials come from (the
// account's sending name for own mail, else the stored name, else the address), and
// the name shown (the same rule, the address when there is no name).
std::string senderAvatarText(const model::MailMessage& message, const std::optional<model::MailAccount>& account);
// The name alone; none when there is only the address.
std::optional<std::string> senderAvatarName(const model::MailMessage& message,
                                            const std::optional<model::MailAccount>& account);
std::string senderShownName(const model::MailMessage& message, const std::optional<model::MailAccount>& account);

}  // namespace nalvo::reading
