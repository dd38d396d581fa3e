#include "viewrules/compose/RecipientContacts.h"

#include "viewrules/compose/RecipientTokenModel.h"

namespace nalvo::compose {

std::optional<std::string> appendPickedContacts(std::string_view text,
                                                const std::vector<people::PickedContactEmail>& picked) {
    if (picked.empty()) return std::nullopt;
    auto entries = model::parseAddressList(text);
    for (const auto& contact : picked) {
        RecipientAddress entry = headerSafeRecipient(contact.name, contact.email);
        if (!entry.email.empty()) entries.push_back(std::move(entry));
    }
    return model::formatAddressList(model::deduplicateAddresses(entries));
}

}  // namespace nalvo::compose
