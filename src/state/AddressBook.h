#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Instant.h"
#include "model/MailAddress.h"
#include "model/MailMessage.h"

namespace nalvo::state {

// One recipient offered to the compose window: a display name and the address.
using RecipientAddress = model::MailAddress;

// Correspondents ranked from cached mail, for recipient completion. Pure; any thread.
struct AddressBook {
    struct Entry {
        std::optional<std::string> name;
        std::string email;
        double score = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Sent mail counts its recipients (weight 3), other mail its sender (weight 1),
    // spam nothing; weights halve every 90 days of age. Invalid and own addresses
    // (lower-cased in `ownAddresses`) are left out. Highest score first.
    static std::vector<Entry> build(const std::vector<model::MailMessage>& messages,
                                    const std::set<std::string>& ownAddresses, Instant now);
    // At most `limit` entries for what was typed: those whose address, name or a
    // word of the name begins with it first, then those containing it; each group
    // in book order. Lower-cased addresses in `excluded` are skipped.
    static std::vector<Entry> completions(std::string_view query, const std::vector<Entry>& entries,
                                          const std::set<std::string>& excluded, std::size_t limit);
};

}  // namespace nalvo::state
