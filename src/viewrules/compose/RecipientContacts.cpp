#include "viewrules/compose/RecipientContacts.h"

#include "viewrules/compose/RecipientTokenModel.h"

namespace nalvo::compose {

std::optional<std::string> appendPickedContacts(std::string_view text,
                                                const std::vector<people::PickedContactEmail>& picked) {
    if (picked.empty()) return std::nullopt;
    // Read and written as the token field reads and writes the row.
    auto entries = model::parseRecipientList(text);
    for (const auto& contact : picked) {
        RecipientAddress entry = headerSafeRecipient(contact.name, contact.email);
        if (!entry.email.empty()) entries.push_back(std::move(entry));
    }
    return model::formatRecipientList(model::deduplicateAddresses(entries));
}

}  // namespace nalvo::compose
