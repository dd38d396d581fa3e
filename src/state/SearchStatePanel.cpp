// The search and command panel's rows and keys: Return, clicks, arrows and Esc.

#include "state/AppState.h"

#include "state/SearchPanelRows.h"

namespace nalvo::state {

// Rebuilds the row layout from the current suggestions and mail results on every call, so arrows,
// clicks and Return number the rows alike. With the suggestions preference off, an empty static
// list stands in and the layout starts from zero suggestions.
SearchPanelRows SearchState::searchPanelRows() const {
    static const std::vector<SearchSuggestion> none;
    const auto& shown = owner_.preferences().showSearchSuggestions.get() ? searchSuggestions.get() : none;
    return SearchPanelRows::of(shown, searchPanelMailResults().size());
}

bool SearchState::isShowingSearchSuggestions() const { return searchPanelRows().hasClearRow; }

std::optional<std::int64_t> SearchState::searchSuggestionRowCount() const { return searchPanelRows().clearRowIndex(); }

// Steps through whichever list the mode shows: command items in command mode, otherwise the
// combined search rows. The row count is taken afresh here because both lists change with the
// typed text. The result is true even when there is no row to move to.
bool SearchState::moveSearchPanelHighlight(std::int64_t step) {
    const std::int64_t rows = searchPanelMode.get() == SearchPanelMode::commands
                                  ? static_cast<std::int64_t>(commandPanelItems().size())
                                  : searchPanelRows().count();
    if (rows == 0) return true;
    searchPanelHighlight.set(movedPanelHighlight(searchPanelHighlight.get(), step, rows));
    return true;
}

void SearchState::setSearchPanelQuery(std::string text) {
    // Command text takes its own path, so typing a command leaves the mail search query alone.
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        setCommandQuery(std::move(text));
        return;
    }
    // Typing takes the keyboard back to the field, so Return then shows all results.
    searchPanelHighlight.set(std::nullopt);
    updateSearchQuery(std::move(text));
}

void SearchState::closeSearchPanel(bool keepsSearch) {
    // Leaving command mode resets the mode to search and drops the highlight, but neither records
    // nor ends a mail search, whatever `keepsSearch` says.
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        showsSearchPanel.set(false);
        searchPanelMode.set(SearchPanelMode::search);
        searchPanelHighlight.set(std::nullopt);
        return;
    }
    showsSearchPanel.set(false);
    searchPanelHighlight.set(std::nullopt);
    // A search is kept only if it has text. With a blank query, even `keepsSearch` falls through
    // to ending the search and reloading the mailbox.
    if (keepsSearch && !trimmedSearchQuery().empty()) {
        recordRecentSearch(searchQuery.get());
        searchSuggestionsDismissed.set(true);
        return;
    }
    endSearch(true);
    owner_.mailboxList().reloadMailbox();
}

void SearchState::activateHighlightedPanelItem() {
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        const auto items = commandPanelItems();
        // Without a highlight, Return in command mode runs the first item. The range check below
        // covers an empty list, where row 0 does not exist, and a highlight left beyond a list
        // that has since become shorter.
        const std::int64_t row = searchPanelHighlight.get().value_or(0);
        if (row < 0 || row >= static_cast<std::int64_t>(items.size())) return;
        activatePanelItem(items[static_cast<std::size_t>(row)]);
        return;
    }
    if (const auto highlight = searchPanelHighlight.get()) {
        activatePanelRow(*highlight);
        return;
    }
    // No highlighted row means the keyboard is in the field: the panel closes and the typed search
    // stays with its full results.
    closeSearchPanel(true);
}

void SearchState::activatePanelRow(std::int64_t index) {
    if (index < 0) return;
    if (searchPanelMode.get() == SearchPanelMode::commands) {
        const auto items = commandPanelItems();
        if (index < static_cast<std::int64_t>(items.size())) activatePanelItem(items[static_cast<std::size_t>(index)]);
        return;
    }
    // `rowAt` turns the flat index into a kind and an offset within that kind's own list, so the
    // offset must be used on the list matching the kind. An index without a row does nothing.
    const auto row = searchPanelRows().rowAt(index);
    if (!row) return;
    switch (row->kind) {
        case SearchPanelRows::Kind::suggestion: {
            // Copied: applying the suggestion replaces the list it came from.
            const SearchSuggestion chosen = searchSuggestions.get()[row->offset];
            applySearchSuggestion(chosen);
            searchPanelHighlight.set(std::nullopt);
            return;
        }
        case SearchPanelRows::Kind::clearRecent:
            clearRecentSearches();
            searchPanelHighlight.set(std::nullopt);
            return;
        case SearchPanelRows::Kind::mail:
            break;
    }
    const auto mailRows = searchPanelMailResults();
    const auto& thread = mailRows[row->offset];
    if (thread.messages.empty()) return;
    // The panel closes before the message is selected, because closing with a blank query reloads
    // the mailbox. The id is taken beforehand and selected in the list as it stands afterwards.
    const UUID first = thread.messages.front().id;
    closeSearchPanel(true);
    owner_.mailboxList().selectMessages({first}, false);
    if (owner_.mailboxList().mailColumnFocus.get() != MailColumnFocus::messageList)
        owner_.mailboxList().mailColumnFocus.set(MailColumnFocus::messageList);
    // The keyboard goes to the selected row, where Escape ends the search.
    auto& list = owner_.mailboxList();
    list.messageListFocusShouldSelectRow.set(false);
    list.messageListFocusToken.set(list.messageListFocusToken.get() + 1);
}

void SearchState::applySearchSuggestion(const SearchSuggestion& suggestion) {
    // The text is copied first, since `suggestion` may refer into the list that updating the query
    // replaces. The copy is then used for both the update and the recent searches.
    const std::string query = suggestion.query;
    updateSearchQuery(query);
    recordRecentSearch(query);
    searchSuggestionsDismissed.set(true);
    searchFocusToken.raise();
}

void SearchState::escapeSearch() {
    // Esc undoes one layer at a time: first the panel, then the open suggestion list, and finally
    // the search itself, with a mailbox reload. Closing the panel in command mode leaves the
    // search running.
    if (showsSearchPanel.get()) {
        closeSearchPanel(false);
        return;
    }
    if (showsSearchSuggestionList()) {
        searchSuggestionsDismissed.set(true);
        return;
    }
    endSearch(true);
    owner_.mailboxList().reloadMailbox();
}

void SearchState::dismissSearchSuggestions() { searchSuggestionsDismissed.set(true); }

}  // namespace nalvo::state
