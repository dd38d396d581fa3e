/*
 * Opens the settings with the message selection put aside, and lets Escape undo a search one layer
 * at a time: panel, then suggestions, then the search itself.
 */
#include "state/AppState.h"

namespace nalvo::state {

void AppState::showSettings() {
    if (showsSettings.get()) return;
    // Must come before the selection is cleared below; the early return above keeps a second call
    // from overwriting it with an empty one.
    selectionBeforeSettings.set(SelectionBeforeSettings{selectedMessageIDs.get(), lastSelectedMessageID.get()});
    showsSettings.set(true);
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
}

void AppState::escapeSearch() {
    if (showsSearchPanel.get()) {
        showsSearchPanel.set(false);
    } else if (showsSearchSuggestionList()) {
        searchSuggestionsDismissed.set(true);
    } else {
        endSearch(true);
        reloadMailbox();
    }
}

}  // namespace nalvo::state
