/*
 * Holds the rules behind the account and compose-font settings, as functions that take values and
 * return new ones without changing the caller's. The account fields are edited as copies: they are
 * loaded from an account, then reconciled with the stored account when it changes, so that text
 * being typed is not lost. Font sizes are parsed, clamped and reduced to what has to be stored in
 * separate steps.
 */
#include "viewrules/settings/AccountRules.h"

#include "model/TextUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace nalvo::settings {

// Only a first letter from a to z is changed, by plain arithmetic, so the result does not depend
// on the locale and any other first byte stays as it is.
std::string colorDisplayName(std::string_view colorName) {
    std::string text(colorName);
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// A selection whose account is gone falls back to the first account.
std::optional<UUID> keptAccountSelection(const std::vector<model::MailAccount>& accounts,
                                         const std::optional<UUID>& selected) {
    if (accounts.empty()) return std::nullopt;
    if (selected && std::ranges::any_of(accounts, [&](const auto& a) { return a.id == *selected; })) return selected;
    return accounts.front().id;
}

std::optional<AccountMove> accountDropMove(std::size_t source, std::size_t target, bool afterTarget,
                                           std::size_t count) {
    if (source >= count || target >= count) return std::nullopt;
    // The destination is a gap in the order before the move, so it may equal count. With source 1,
    // a drop after row 2 gives gap 3 and a move; a drop before row 2 gives gap 2, which changes
    // nothing.
    const std::size_t to = afterTarget ? target + 1 : target;
    // Landing before itself or before its follower leaves the order as it is.
    if (to == source || to == source + 1) return std::nullopt;
    return AccountMove{{source}, to};
}

double clampedComposeFontSize(double size) { return std::min(kMaxComposeFontSize, std::max(kMinComposeFontSize, size)); }

std::optional<double> parseComposeFontSize(std::string_view text) {
    std::string cleaned(model::trimWhitespace(text));
    if (cleaned.empty()) return std::nullopt;
    // "12,5" reads as 12.5, while "1.234,5" now holds two points and is refused below.
    std::ranges::replace(cleaned, ',', '.');
    // Digits and one separator only: strtod would also take "inf", "nan" and hex.
    bool seenPoint = false;
    bool seenDigit = false;
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        const char c = cleaned[i];
        if (c >= '0' && c <= '9') {
            seenDigit = true;
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
        } else if ((c == '-' || c == '+') && i == 0) {
        } else {
            return std::nullopt;
        }
    }
    if (!seenDigit) return std::nullopt;
    std::istringstream in(cleaned);
    // The classic locale reads "." as the decimal point whatever the global locale is.
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // A number too large for a double fails here. The range is not checked: "-3" gives -3, and
    // limiting it is left to clampedComposeFontSize.
    if (in.fail() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string composeFontSizeText(double size) {
    // Rounds to one decimal, halves away from zero: 12.25 gives "12.3", and 12.04 gives "12"
    // because whole numbers drop the decimal.
    const double rounded = std::round(size * 10) / 10;
    char buffer[32];
    if (rounded == std::floor(rounded))
        std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f", rounded);
    return buffer;
}

// Sets only what departs from the defaults. The sizes are compared exactly, so the size must
// already be clamped.
StoredComposeFont storedComposeFont(const std::string& family, double clampedSize, double systemFontSize) {
    StoredComposeFont stored;
    if (!family.empty()) stored.family = family;
    if (clampedSize != systemFontSize) stored.size = clampedSize;
    return stored;
}

AccountFieldCopies loadedFieldCopies(const model::MailAccount& account) {
    AccountFieldCopies copies;
    copies.customName = account.customName.value_or("");
    copies.colorName = account.colorName;
    copies.includeInUnifiedInbox = account.includeInUnifiedInbox;
    copies.localSendingName = account.localSendingName.value_or("");
    copies.localSignatureHTML = account.localSignatureHTML.value_or("");
    return copies;
}

// The custom name follows the store only while it still equals the previous stored name; the
// colour and the inbox choice take the stored value every time.
AccountFieldCopies followStoredAccount(AccountFieldCopies shown, const model::MailAccount& previous,
                                       const model::MailAccount& current) {
    // A name the user is typing is never overwritten from outside.
    if (shown.customName == previous.customName.value_or("")) shown.customName = current.customName.value_or("");
    shown.colorName = current.colorName;
    shown.includeInUnifiedInbox = current.includeInUnifiedInbox;
    // A field whose text is what is stored, but for spaces at its ends, is being typed
    // into: the store keeps the trimmed text, the field keeps every space typed.
    const auto follow = [](std::string& field, const std::optional<std::string>& stored) {
        const std::string trimmed(model::trimWhitespace(field));
        // With "Ann" stored, "Ann " is kept but "Ann B" is replaced by "Ann". A field of spaces
        // alone is not kept: it takes the stored text, or becomes empty when there is none.
        if (!trimmed.empty() && trimmed == stored) return;
        field = stored.value_or("");
    };
    follow(shown.localSendingName, current.localSendingName);
    follow(shown.localSignatureHTML, current.localSignatureHTML);
    return shown;
}

namespace {
bool isBlank(const std::optional<std::string>& text) { return !text || model::trimWhitespace(*text).empty(); }
}  // namespace

bool hasGmailDisplayName(const model::MailAccount& account) { return !isBlank(account.gmailDisplayName); }
bool hasGmailSignature(const model::MailAccount& account) { return !isBlank(account.gmailSignatureHTML); }

GmailNameDisplay gmailNameDisplay(const model::MailAccount& account) {
    // The blank test is also true for an unset name, so the value exists when it is dereferenced.
    // The first flag marks that no name was found, the second that the account's displayName
    // stands in.
    if (hasGmailDisplayName(account)) return {*account.gmailDisplayName, false, false};
    if (!isBlank(account.displayName)) return {*account.displayName, false, true};
    return {std::string(kNoGmailNameText), true, false};
}

model::MailAccount badgePreview(model::MailAccount account, const std::string& customName,
                                const std::string& colorName) {
    // A blank custom name becomes none, not an empty string. The account is a copy, so the preview
    // leaves the caller's record as it was.
    const std::string trimmed(model::trimWhitespace(customName));
    account.customName = trimmed.empty() ? std::nullopt : std::optional(trimmed);
    account.colorName = colorName;
    return account;
}

}  // namespace nalvo::settings
