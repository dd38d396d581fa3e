// Search mode of the state object: entering it, the suggestion rows and the recent
// searches.

#include "state/AppState.h"

namespace nalvo::state {

void SearchState::beginSearch() {
    if (isSearchActive.get()) {
        searchFocusToken.raise();
        return;
    }
    // Saved only on entry. The early return above keeps a second call from replacing the mailbox
    // to go back to, and from wiping the query and results.
    mailboxBeforeSearch.set(owner_.mailboxList().mailboxSelection.get());
    isSearchActive.set(true);
    searchQuery.set("");
    searchThreads.set({});
    isSearchingRemotely.set(false);
    replaceTask(searchTask, std::nullopt);
    searchFocusToken.raise();
    // Must follow the reset of `searchQuery`, which the suggestions are computed from. No messages
    // are passed, as the snapshot is only requested on the next line.
    refreshSearchSuggestions({});
    readSearchSnapshotAhead();
}

void SearchState::refreshSearchSuggestions(const std::vector<model::MailMessage>& messages) {
    searchSuggestionsDismissed.set(false);
    highlightedSearchSuggestionIndex.set(std::nullopt);
    searchSuggestions.set(
        owner_.preferences().showSearchSuggestions.get()
            ? SearchSuggestion::suggestions(searchQuery.get(), owner_.preferences().recentSearches.get(), messages)
            : std::vector<SearchSuggestion>{});
}

// Recording follows the suggestions preference: while it is off, the history stays unchanged.
void SearchState::recordRecentSearch(std::string_view query) {
    if (!owner_.preferences().showSearchSuggestions.get()) return;
    owner_.preferences().recentSearches.set(SearchSuggestion::recentSearchesAdding(
        query, owner_.preferences().recentSearches.get()));  // written even when unchanged
}

}  // namespace nalvo::state
