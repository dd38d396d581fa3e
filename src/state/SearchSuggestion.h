#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/MailMessage.h"

namespace nalvo::state {

// One row of the suggestion list under the search field.
struct SearchSuggestion {
    enum class Kind { recent, person, subject };

    Kind kind = Kind::recent;
    std::string title;
    std::optional<std::string> detail;
    std::string query;

    // "recent-…", "person-…" or "subject-…" followed by the query.
    std::string id() const;

    friend bool operator==(const SearchSuggestion&, const SearchSuggestion&) = default;

    // Recent searches, then people, then subjects of the messages (any order) for
    // what was typed; a blank query lists the recent searches alone. Pure; any
    // thread.
    static std::vector<SearchSuggestion> suggestions(std::string_view query, const std::vector<std::string>& recent,
                                                     const std::vector<model::MailMessage>& messages);
    // The same over messages already newest first (as `newestFirst` orders them).
    static std::vector<SearchSuggestion> suggestionsNewestFirst(std::string_view query,
                                                                const std::vector<std::string>& recent,
                                                                const std::vector<const model::MailMessage*>& messages);
    // Newest first by sort date; equal dates keep their order.
    static std::vector<const model::MailMessage*> newestFirst(const std::vector<model::MailMessage>& messages);
    // The trimmed query first, then the older entries that differ from it
    // ignoring case; at most 10. A blank query changes nothing.
    static std::vector<std::string> recentSearchesAdding(std::string_view query, const std::vector<std::string>& recent);
    // The subject without leading reply and forward prefixes ("Re:", "Fwd:", …).
    static std::string normalizedSubject(std::string_view subject);

    // Rows of the builder; `foldedQuery` is trimmed and folded, messages newest first.
    static std::vector<SearchSuggestion> personSuggestions(std::string_view foldedQuery,
                                                           const std::vector<const model::MailMessage*>& messages);
    static std::vector<SearchSuggestion> subjectSuggestions(std::string_view foldedQuery,
                                                            const std::vector<const model::MailMessage*>& messages);
};

}  // namespace nalvo::state
