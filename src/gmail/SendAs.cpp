/*
 * Chooses one send-as entry for an account and reads its signature or sender name. Both getters go
 * through preferredSendAs and then trimmedOrNone, so a blank field in the chosen entry gives none
 * and is never filled from another entry.
 */
#include "gmail/SendAs.h"

#include "model/TextUtilities.h"

namespace nalvo::gmail {

namespace {

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = model::trimWhitespace(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

}  // namespace

std::optional<GmailSendAsDTO> preferredSendAs(std::string_view accountEmail,
                                              const std::vector<GmailSendAsDTO>& entries) {
    if (entries.empty()) {
        return std::nullopt;
    }
    // The primary flag and an address match rank equally, so list order decides: if entry 0
    // matches the address and entry 1 is primary, entry 0 wins. An absent flag counts as false.
    for (const auto& entry : entries) {
        if (entry.isPrimary.value_or(false) || model::equalsIgnoringCase(entry.sendAsEmail, accountEmail)) {
            return entry;
        }
    }
    return entries.front();
}

std::optional<std::string> sendAsSignature(std::string_view accountEmail, const std::vector<GmailSendAsDTO>& entries) {
    auto chosen = preferredSendAs(accountEmail, entries);
    return chosen ? trimmedOrNone(chosen->signature) : std::nullopt;
}

std::optional<std::string> sendAsDisplayName(std::string_view accountEmail,
                                             const std::vector<GmailSendAsDTO>& entries) {
    auto chosen = preferredSendAs(accountEmail, entries);
    return chosen ? trimmedOrNone(chosen->displayName) : std::nullopt;
}

}  // namespace nalvo::gmail
