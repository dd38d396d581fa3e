/*
 * Derives the names an account is shown and sends under, and hashes accounts. Each name comes from
 * a fallback chain that skips unset and empty values. The two per-message methods compare the
 * sender with the account's address first and use sendingDisplayName only on a match.
 */
#include "model/MailAccount.h"

#include "model/Hashing.h"
#include "model/MailMessage.h"
#include "model/TextUtilities.h"

namespace nalvo::model {

std::string MailAccount::shortName() const {
    if (customName && !customName->empty()) {
        return *customName;
    }
    std::string_view rest = email;
    while (!rest.empty()) {
        auto at = rest.find('@');
        std::string_view piece = rest.substr(0, at);
        if (!piece.empty()) {
            return std::string(piece);
        }
        if (at == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(at + 1);
    }
    return email;
}

std::optional<std::string> MailAccount::sendingDisplayName() const {
    for (const auto* name : {&gmailDisplayName, &displayName, &localSendingName}) {
        if (*name) {
            std::string_view trimmed = trimWhitespace(**name);
            if (!trimmed.empty()) {
                return std::string(trimmed);
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> MailAccount::senderNameForMessage(const MailMessage& message) const {
    if (equalsIgnoringCase(message.senderEmail, email)) {
        if (auto name = sendingDisplayName(); name && !name->empty()) {
            return name;
        }
    }
    // Also reached for the account's own messages when all three sending names are unset or blank.
    return message.senderName;
}

std::string MailAccount::senderNameOrEmailForMessage(const MailMessage& message) const {
    if (equalsIgnoringCase(message.senderEmail, email)) {
        if (auto name = sendingDisplayName(); name && !name->empty()) {
            return *name;
        }
    }
    return message.senderNameOrEmail();
}

}  // namespace nalvo::model

// Covers the same fields as the defaulted operator==. Changing any of them while the account is a
// key in an unordered container makes it unfindable there.
std::size_t std::hash<nalvo::model::MailAccount>::operator()(
    const nalvo::model::MailAccount& a) const noexcept {
    return nalvo::model::hashValues(
        a.id, a.email, a.displayName, a.customName, a.colorName, a.provider, a.createdAt,
        a.lastSyncAt, a.sortOrder, a.gmailSignatureHTML, a.localSignatureHTML, a.signatureFetchedAt,
        a.gmailDisplayName, a.localSendingName, a.includeInUnifiedInbox, a.composeFontFamily,
        a.composeFontSize, a.googleContactsEnabled, a.googleContactsFetchedAt, a.signatureOnReplies);
}
