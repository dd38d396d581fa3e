#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Drop targets and copying conversations between accounts.
namespace nalvo::state::MessageTransfer {

// Add the label and take "INBOX" away, within the messages' own account.
struct MoveToLabel {
    std::string labelId;
    friend bool operator==(const MoveToLabel&, const MoveToLabel&) = default;
};
// Copy to another account, into the label or, without one, its Inbox.
struct TransferToAccount {
    UUID destinationAccountID;
    std::optional<std::string> labelId;
    friend bool operator==(const TransferToAccount&, const TransferToAccount&) = default;
};
struct NoAction {
    friend bool operator==(const NoAction&, const NoAction&) = default;
};
using DropAction = std::variant<MoveToLabel, TransferToAccount, NoAction>;

// Gmail refuses an import above 25 MiB of decoded source.
inline constexpr std::size_t kGmailSizeLimit = 26'214'400;

// The accounts other than `accountID`, in the given order.
std::vector<model::MailAccount> otherAccounts(const std::vector<model::MailAccount>& accounts, const UUID& accountID);
// Whether a base64url raw message decodes to more than the limit; text that is
// not base64 counts as too large. Counts without decoding.
bool exceedsGmailSizeLimit(std::string_view raw);
// The label (else "INBOX"), then "UNREAD" and "STARRED" as the source has them.
std::vector<std::string> importLabelIds(const model::MailMessage& source, const std::optional<std::string>& labelId);

}  // namespace nalvo::state::MessageTransfer
