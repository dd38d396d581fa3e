#pragma once

#include <optional>
#include <string>

namespace nalvo::state {

// One row of the suggestion list under the search field.
struct SearchSuggestion {
    enum class Kind { recent, person, subject };

    Kind kind = Kind::recent;
    std::string title;
    std::optional<std::string> detail;
    std::string query;

    friend bool operator==(const SearchSuggestion&, const SearchSuggestion&) = default;
};

}  // namespace nalvo::state
