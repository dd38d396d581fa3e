// Search mode of the state object: entering it, the suggestion rows and the recent
// searches.

#include "state/AppState.h"

#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// The trimmed query first, then the older entries that differ from it ignoring
// case, at most 10; an empty query changes nothing.
std::vector<std::string> recentSearchesAdding(std::string_view query, const std::vector<std::string>& recent) {
    std::string trimmed(model::trimWhitespace(query));
    if (trimmed.empty()) return recent;
    std::vector<std::string> result{trimmed};
    for (const auto& entry : recent) {
        if (result.size() == 10) break;
        if (!model::equalsIgnoringCase(entry, trimmed)) result.push_back(entry);
    }
    return result;
}

// The recent searches that contain the trimmed query ignoring case. People and
// subjects come with the search panel's own suggestions.
std::vector<SearchSuggestion> suggestionsFor(std::string_view query, const std::vector<std::string>& recent) {
    const std::string needle = model::lowercased(model::trimWhitespace(query));
    std::vector<SearchSuggestion> rows;
    for (const auto& entry : recent) {
        if (!needle.empty() && model::lowercased(entry).find(needle) == std::string::npos) continue;
        rows.push_back(SearchSuggestion{SearchSuggestion::Kind::recent, entry, std::nullopt, entry});
    }
    return rows;
}

}  // namespace

void AppState::beginSearch() {
    if (isSearchActive.get()) {
        searchFocusToken.raise();
        return;
    }
    mailboxBeforeSearch.set(mailboxSelection.get());
    isSearchActive.set(true);
    searchQuery.set("");
    searchThreads.set({});
    isSearchingRemotely.set(false);
    replaceTask(searchTask, std::nullopt);
    searchFocusToken.raise();
    refreshSearchSuggestions({});
}

void AppState::refreshSearchSuggestions(const std::vector<model::MailMessage>& /*messages*/) {
    searchSuggestionsDismissed.set(false);
    highlightedSearchSuggestionIndex.set(std::nullopt);
    searchSuggestions.set(showSearchSuggestions.get() ? suggestionsFor(searchQuery.get(), recentSearches.get())
                                                      : std::vector<SearchSuggestion>{});
}

void AppState::recordRecentSearch(std::string_view query) {
    if (!showSearchSuggestions.get()) return;
    recentSearches.set(recentSearchesAdding(query, recentSearches.get()));  // written even when unchanged
}

}  // namespace nalvo::state
