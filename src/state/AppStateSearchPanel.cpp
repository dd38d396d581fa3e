// The search and command panel's rows and keys: Return, clicks, arrows and Esc.

#include "state/AppState.h"

#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::state {

// Rows of other kinds do not count: without a recent row this is false even when the list has
// entries, and then the row that clears recent searches does not exist either.
bool AppState::isShowingSearchSuggestions() const {
    return preferences_.showSearchSuggestions.get() &&
           std::ranges::any_of(searchSuggestions.get(), [](const SearchSuggestion& suggestion) {
               return suggestion.kind == SearchSuggestion::Kind::recent;
           });
}

// The count doubles as the index of the clearing row. With three suggestions at 0 to 2 it returns
// 3, which activatePanelRow compares with the chosen index.
std::optional<std::int64_t> AppState::searchSuggestionRowCount() const {
    if (!isShowingSearchSuggestions()) return std::nullopt;
    return static_cast<std::int64_t>(searchSuggestions.get().size());
}

// The rows are counted in the order activatePanelRow resolves them: suggestions, the clearing row,
// mail results. A change to one method needs the same change in the other, or the highlight and
// the action drift apart.
bool AppState::moveSearchPanelHighlight(std::int64_t step) {
    std::int64_t rows = 0;
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        rows = static_cast<std::int64_t>(commandPanelItems().size());
    } else {
        if (preferences_.showSearchSuggestions.get()) rows += static_cast<std::int64_t>(searchSuggestions.get().size());
        if (isShowingSearchSuggestions()) rows += 1;
        rows += static_cast<std::int64_t>(searchPanelMailResults().size());
    }
    if (rows == 0) return true;
    const auto current = searchPanelHighlight.get();
    // Without a highlight a downward step of whatever size lands on row 0, and an upward step
    // changes nothing.
    if (!current) {
        if (step >= 1) searchPanelHighlight.set(0);
        return true;
    }
    // Stepping above row 0 removes the highlight, while the lower end clamps: with 5 rows, 4 + 1
    // gives 5 and is held at 4.
    const std::int64_t next = *current + step;
    if (next < 0) {
        searchPanelHighlight.set(std::nullopt);
        return true;
    }
    searchPanelHighlight.set(std::min(next, rows - 1));
    return true;
}

// Command mode ignores keepsSearch: it only hides the panel and returns it to search mode, leaving
// the search state alone.
void AppState::closeSearchPanel(bool keepsSearch) {
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        showsSearchPanel.set(false);
        searchPanelMode.set(SearchPanelMode::search);
        searchPanelHighlight.set(std::nullopt);
        return;
    }
    showsSearchPanel.set(false);
    searchPanelHighlight.set(std::nullopt);
    // A query that trims to nothing is not worth keeping, so it falls through to ending the search
    // even when the caller asked to keep it.
    if (keepsSearch && !trimmedSearchQuery().empty()) {
        recordRecentSearch(searchQuery.get());
        searchSuggestionsDismissed.set(true);
        return;
    }
    endSearch(true);
    reloadMailbox();
}

// With no highlight the two modes differ: commands run row 0, while search closes the panel and
// keeps the typed query.
void AppState::activateHighlightedPanelItem() {
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        const auto items = commandPanelItems();
        const std::int64_t row = searchPanelHighlight.get().value_or(0);
        if (row < 0 || row >= static_cast<std::int64_t>(items.size())) return;
        activatePanelItem(items[static_cast<std::size_t>(row)]);
        return;
    }
    if (const auto highlight = searchPanelHighlight.get()) {
        activatePanelRow(*highlight);
        return;
    }
    closeSearchPanel(true);
}

// In search mode the index is peeled section by section. With 3 suggestions, one of them recent, 0
// to 2 are suggestions, 3 clears the recent searches and mail starts at 4, so index 5 becomes mail
// row 1. Indexes outside the rows do nothing.
void AppState::activatePanelRow(std::int64_t index) {
    if (index < 0) return;
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        const auto items = commandPanelItems();
        if (index < static_cast<std::int64_t>(items.size())) activatePanelItem(items[static_cast<std::size_t>(index)]);
        return;
    }
    const std::int64_t suggestionRows =
        preferences_.showSearchSuggestions.get() ? static_cast<std::int64_t>(searchSuggestions.get().size()) : 0;
    if (index < suggestionRows) {
        // Copied: applying the suggestion replaces the list it came from.
        const SearchSuggestion chosen = searchSuggestions.get()[static_cast<std::size_t>(index)];
        applySearchSuggestion(chosen);
        searchPanelHighlight.set(std::nullopt);
        return;
    }
    const auto clearRow = searchSuggestionRowCount();
    if (clearRow && index == *clearRow) {
        clearRecentSearches();
        searchPanelHighlight.set(std::nullopt);
        return;
    }
    // The clearing row takes up a place only when it is shown; without it, mail follows the
    // suggestions directly.
    const std::int64_t mailIndex = index - suggestionRows - (clearRow ? 1 : 0);
    const auto mailRows = searchPanelMailResults();
    if (mailIndex < 0 || mailIndex >= static_cast<std::int64_t>(mailRows.size())) return;
    const auto& thread = mailRows[static_cast<std::size_t>(mailIndex)];
    if (thread.messages.empty()) return;
    const UUID first = thread.messages.front().id;
    // The panel closes before the selection is made, because closing with a blank query ends the
    // search and reloads the mailbox.
    closeSearchPanel(true);
    selectMessages({first}, false);
    if (mailColumnFocus.get() != MailColumnFocus::messageList) mailColumnFocus.set(MailColumnFocus::messageList);
}

// The dismissal comes after the query update, since refreshSearchSuggestions resets that flag
// whenever it rebuilds the rows.
void AppState::applySearchSuggestion(const SearchSuggestion& suggestion) {
    const std::string query = suggestion.query;
    updateSearchQuery(query);
    recordRecentSearch(query);
    searchSuggestionsDismissed.set(true);
    searchFocusToken.raise();
}

// Each press undoes one layer: first the open panel, then the suggestion list, and finally the
// search itself with a reload of the mailbox.
void AppState::escapeSearch() {
    if (showsSearchPanel.get()) {
        closeSearchPanel(false);
        return;
    }
    if (showsSearchSuggestionList()) {
        searchSuggestionsDismissed.set(true);
        return;
    }
    endSearch(true);
    reloadMailbox();
}

void AppState::dismissSearchSuggestions() { searchSuggestionsDismissed.set(true); }

}  // namespace nalvo::state
