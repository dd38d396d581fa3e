#pragma once

#include "base/UUID.h"
#include "model/MailAccount.h"

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the accounts pane and the account detail decide without a display.
namespace nalvo::settings {

// The colours the application writes into `colorName`, in the order the picker
// shows them.
inline constexpr std::array<std::string_view, 8> accountColorNames = {"blue", "green", "orange", "purple",
                                                                     "pink", "red",   "teal",   "indigo"};

// A colour name as a swatch's accessible label: first letter in capitals.
std::string colorDisplayName(std::string_view colorName);

// The picked account after the list changed: kept while it is still listed, else
// the first account, none without accounts.
std::optional<UUID> keptAccountSelection(const std::vector<model::MailAccount>& accounts,
                                         const std::optional<UUID>& selected);

// A list move: the rows at `from` land before the row that was at `to` (counted
// before the move), as AccountList::moveAccounts takes it.
struct AccountMove {
    std::set<std::size_t> from;
    std::size_t to = 0;
    friend bool operator==(const AccountMove&, const AccountMove&) = default;
};

// The move for a row dragged from `source` and dropped on row `target` of a list
// of `count` rows, in its lower half when `afterTarget`. None when the row would
// land where it is, or an index is outside the list.
std::optional<AccountMove> accountDropMove(std::size_t source, std::size_t target, bool afterTarget,
                                           std::size_t count);

// ---- Compose font ----

inline constexpr double kMinComposeFontSize = 8;
inline constexpr double kMaxComposeFontSize = 72;

double clampedComposeFontSize(double size);

// The number in the size field, '.' or ',' as the decimal separator; none for
// text that is no finite number (it is never stored).
std::optional<double> parseComposeFontSize(std::string_view text);

// The size as the field shows it: no digit after the separator for whole
// numbers, else one.
std::string composeFontSizeText(double size);

// What setComposeFont gets for the picked family ("" is the system font) and a
// clamped size: the system font and the system size are stored as none.
struct StoredComposeFont {
    std::optional<std::string> family;
    std::optional<double> size;
    friend bool operator==(const StoredComposeFont&, const StoredComposeFont&) = default;
};
StoredComposeFont storedComposeFont(const std::string& family, double clampedSize, double systemFontSize);

// ---- The detail's editable copies ----

struct AccountFieldCopies {
    std::string customName;
    std::string colorName = "blue";
    bool includeInUnifiedInbox = true;
    std::string localSendingName;
    std::string localSignatureHTML;
    friend bool operator==(const AccountFieldCopies&, const AccountFieldCopies&) = default;
};

// The copies as the detail loads them (none stored: the empty text).
AccountFieldCopies loadedFieldCopies(const model::MailAccount& account);

// The copies after the stored account changed from `previous` to `current` while
// shown: the name follows only while the field still holds the previous stored
// name; the colour and the unified-inbox switch always follow; the sending name and
// the signature follow unless the field holds the stored text with spaces around it.
AccountFieldCopies followStoredAccount(AccountFieldCopies shown, const model::MailAccount& previous,
                                       const model::MailAccount& current);

// ---- What came from Gmail ----

bool hasGmailDisplayName(const model::MailAccount& account);
bool hasGmailSignature(const model::MailAccount& account);

// The "From Gmail" name: the send-as name, else the Google profile name with a
// note, else a placeholder.
struct GmailNameDisplay {
    std::string text;
    bool isPlaceholder = false;
    bool showsDefaultNote = false;
    friend bool operator==(const GmailNameDisplay&, const GmailNameDisplay&) = default;
};
GmailNameDisplay gmailNameDisplay(const model::MailAccount& account);

inline constexpr std::string_view kDefaultGoogleNameNote =
    "Default Google account name (Gmail has no custom send-as name).";
inline constexpr std::string_view kNoGmailNameText = "No name available from Gmail";

// The account as its badge previews it while the user types or picks.
model::MailAccount badgePreview(model::MailAccount account, const std::string& customName,
                                const std::string& colorName);

}  // namespace nalvo::settings
