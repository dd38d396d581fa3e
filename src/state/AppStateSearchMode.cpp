// Search mode of the state object: entering it, the suggestion rows and the recent
// searches.

#include "state/AppState.h"


namespace nalvo::state {

// An active search only gets the focus again, so its query and results survive. A fresh one saves
// the shown mailbox before anything else changes, then empties the previous query and threads and
// drops the running search task.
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
    readSearchSnapshotAhead();
}

// Replaced rows make an old index meaningless, so the highlight goes with them, and an earlier
// dismissal ends too.
void AppState::refreshSearchSuggestions(const std::vector<model::MailMessage>& messages) {
    searchSuggestionsDismissed.set(false);
    highlightedSearchSuggestionIndex.set(std::nullopt);
    searchSuggestions.set(preferences_.showSearchSuggestions.get()
                              ? SearchSuggestion::suggestions(searchQuery.get(), preferences_.recentSearches.get(), messages)
                              : std::vector<SearchSuggestion>{});
}

// With suggestions turned off nothing is recorded, so the stored list stays as it was.
void AppState::recordRecentSearch(std::string_view query) {
    if (!preferences_.showSearchSuggestions.get()) return;
    preferences_.recentSearches.set(SearchSuggestion::recentSearchesAdding(query, preferences_.recentSearches.get()));  // written even when unchanged
}

}  // namespace nalvo::state
