#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gmail/GmailWireRecords.h"

// Which of an account's send-as entries stands for the account, and the Gmail
// sender name and signature taken from it. Pure functions.
namespace nalvo::gmail {

// In list order, the first entry that is primary or whose address equals the
// account's ignoring letter case; else the first entry; none for an empty list.
std::optional<GmailSendAsDTO> preferredSendAs(std::string_view accountEmail,
                                              const std::vector<GmailSendAsDTO>& entries);

// The chosen entry's signature or sender name, trimmed; none when absent or blank,
// so storing the result clears an earlier value.
std::optional<std::string> sendAsSignature(std::string_view accountEmail, const std::vector<GmailSendAsDTO>& entries);
std::optional<std::string> sendAsDisplayName(std::string_view accountEmail,
                                             const std::vector<GmailSendAsDTO>& entries);

}  // namespace nalvo::gmail
