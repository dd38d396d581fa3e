#pragma once

#include <optional>
#include <string>

namespace nalvo::state {

// Correspondents ranked from cached mail, for recipient completion.
struct AddressBook {
    struct Entry {
        std::optional<std::string> name;
        std::string email;
        double score = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };
};

}  // namespace nalvo::state
