#pragma once

#include "people/Contacts.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::compose {

// A recipient row's text with the addresses picked from the contacts appended:
// an address already in the row (any case) keeps its entry, one picked twice comes
// once; names lose control characters and surrounding space, a blank name is none.
// None for an empty pick: the text stays as it is.
std::optional<std::string> appendPickedContacts(std::string_view text,
                                                const std::vector<people::PickedContactEmail>& picked);

}  // namespace nalvo::compose
