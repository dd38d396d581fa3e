#pragma once

#include "base/Instant.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/MailboxSelection.h"
#include "state/AddressBook.h"
#include "state/CommandPanelItem.h"
#include "state/PaletteCommand.h"
#include "state/Property.h"
#include "state/SearchPanelMode.h"
#include "state/SearchPanelRows.h"
#include "state/SearchSuggestion.h"
#include "state/TaskProperty.h"

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// Search and the command panel: local and Gmail search, suggestions and recent
// searches, the panel's rows and keys, the command palette, and the address book. Main thread only.
class SearchState {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit SearchState(AppState& owner) : owner_(owner) {}
    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;

    Property<bool> isSearchActive{false};
    Property<std::string> searchQuery;
    Property<std::vector<model::MailThread>> searchThreads;
    Property<std::vector<model::MailMessage>> remoteSearchResults;
    Property<std::optional<std::string>> remoteSearchQuery;
    // Shared and never changed once read: a keystroke hands it to the search without a copy.
    using MessageSnapshot = std::shared_ptr<const std::vector<model::MailMessage>>;
    Property<MessageSnapshot> searchCacheSnapshot;
    TaskProperty localSearchTask;
    TaskProperty searchSnapshotTask;
    Property<bool> isSearchingRemotely{false};
    Property<std::int64_t> searchFocusToken{0};
    Property<std::vector<AddressBook::Entry>> addressBook;
    Property<std::optional<Instant>> addressBookBuiltAt;
    Property<std::vector<SearchSuggestion>> searchSuggestions;
    Property<std::optional<std::int64_t>> highlightedSearchSuggestionIndex;
    Property<bool> searchSuggestionsDismissed{false};
    Property<std::optional<model::MailboxSelection>> mailboxBeforeSearch;
    TaskProperty searchTask;
    Property<bool> showsSearchPanel{false};
    Property<std::optional<std::int64_t>> searchPanelHighlight;
    Property<SearchPanelMode> searchPanelMode{SearchPanelMode::search};
    Property<std::string> commandQuery;
    Property<std::optional<UUID>> pendingSearchSelectionID;
    // Forgets the recent-search history: empties `recentSearches` (written even
    // when already empty), drops the recent rows of `searchSuggestions`, and
    // clears the highlighted suggestion.
    void clearRecentSearches();
    // Whether the suggestion list under the search field is shown.
    bool showsSearchSuggestionList() const;
    // Enters search mode, or only focuses the field when already searching.
    void beginSearch();
    void refreshSearchSuggestions(const std::vector<model::MailMessage>& messages);
    void recordRecentSearch(std::string_view query);
    void endSearch(bool restoreMailbox);

    // The newest cached messages a search looks through, and its result caps.
    static constexpr std::int64_t kSearchSnapshotLimit = 5000;
    static constexpr std::size_t kSearchResultLimit = 200;
    static constexpr std::size_t kPanelMailRowLimit = 6;
    static constexpr std::size_t kPaletteMailRowLimit = 3;
    static constexpr std::size_t kRecentCommandLimit = 8;
    static constexpr std::chrono::milliseconds kRemoteSearchPause{400};
    static constexpr std::chrono::seconds kAddressBookLifetime{300};

    // `searchQuery` trimmed of white space and line breaks.
    std::string trimmedSearchQuery() const;
    // The search snapshot, read from the store when absent. A failed read gives an
    // empty list that is not kept, so the next search reads again. Valid until the
    // snapshot is next dropped or replaced.
    const std::vector<model::MailMessage>& searchSnapshot();
    // Reads the snapshot off the main thread while none is held, so the first keystroke
    // of a search finds it ready; a store change meanwhile (dropSearchSnapshot) voids it.
    // Once read, the search runs again for the query typed meanwhile.
    void readSearchSnapshotAhead();
    // Drops the snapshot and any read of it still under way.
    void dropSearchSnapshot();
    // Whether a snapshot is held and nothing was written to the store since it was read.
    bool searchSnapshotIsCurrent() const;
    // After a store write: reads the snapshot again off the main thread, searching the
    // one held meanwhile; the search runs again once the new one arrives.
    void refreshSearchSnapshot();

    // Opens the panel in search mode (begins a search unless one is active).
    void openSearchPanel();
    // The field changed: the local search at once, Gmail's after a pause of 0.4 s.
    void updateSearchQuery(std::string query);
    // Searches the snapshot for the current query off the main thread.
    void runLocalSearch();

    // What a search needs of a snapshot besides its messages: made once per snapshot,
    // off the main thread, and never changed.
    struct SnapshotIndex;
    using SnapshotIndexPtr = std::shared_ptr<const SnapshotIndex>;
    // Positions in a snapshot.
    using SnapshotPositions = std::shared_ptr<const std::vector<std::uint32_t>>;

    // What a local search works on, copied on the main thread.
    struct LocalSearchInput {
        std::string typedQuery;
        std::string trimmedQuery;
        std::vector<std::string> recentSearches;
        bool suggestionsOn = false;
        std::optional<std::vector<model::MailMessage>> remoteResults;
        MessageSnapshot snapshot;
        // The index of `snapshot` when already made; else the search makes it.
        SnapshotIndexPtr index;
        // Every message of `snapshot` that a broader query of the same scope matched:
        // the only ones this query can match. None: the whole snapshot.
        SnapshotPositions narrowedTo;
    };
    struct LocalSearchOutput {
        std::vector<SearchSuggestion> suggestions;
        std::vector<model::MailThread> threads;
        SnapshotIndexPtr index;
        // Every message of the snapshot the query matched (none when merged with Gmail's).
        SnapshotPositions matched;
    };
    static LocalSearchOutput computeLocalSearch(const LocalSearchInput& input);
    static std::vector<model::MailThread> computeRemoteSearchThreads(const std::string& query,
                                                                     const std::vector<model::MailMessage>& snapshot,
                                                                     const std::vector<model::MailMessage>& found);
    Task<void> performLocalSearch(LocalSearchInput input);
    Task<void> performSnapshotRead();
    // Holds a snapshot read at `writes` unless the one held is as new; whether it did.
    bool takeSearchSnapshot(std::vector<model::MailMessage> messages, std::uint64_t writes);
    Task<void> delayedRemoteSearch();
    // Gmail's search of every signed-in account, merged with the local hits. An
    // account that fails keeps the others' results and is named in the status line.
    Task<void> performRemoteSearch();
    // Makes a result set current; selects the pending message when it is there.
    void applySearchThreads(std::vector<model::MailThread> conversations);
    bool searchResultsContainMessage(const UUID& messageID) const;
    // The mail rows of the panel in search mode: the first six conversations.
    std::vector<model::MailThread> searchPanelMailResults() const;

    // Panel keys and rows.
    // The panel's field changed: the command query, or the search query with the
    // highlight cleared.
    void setSearchPanelQuery(std::string text);
    void activateHighlightedPanelItem();
    void activatePanelRow(std::int64_t index);
    void applySearchSuggestion(const SearchSuggestion& suggestion);
    void escapeSearch();
    // Hides the suggestion list until the query is typed again.
    void dismissSearchSuggestions();
    // Always true: the arrow key was handled.
    bool moveSearchPanelHighlight(std::int64_t step);
    void closeSearchPanel(bool keepsSearch);
    bool isShowingSearchSuggestions() const;
    // How the panel's rows are numbered in search mode now.
    SearchPanelRows searchPanelRows() const;
    // The index of the "Clear Recent Searches" row, when it is shown.
    std::optional<std::int64_t> searchSuggestionRowCount() const;

    // Keeps only the conversations `keep` accepts, in the list and the results.
    void filterThreadLists(const std::function<bool(const model::MailThread&)>& keep);
    static bool threadNotInKeySet(const model::MailThread& thread, const std::set<std::string>& keys);

    // The command palette. Targets that live with other windows; a command whose
    // target is empty is not offered.
    struct PaletteTargets {
        // A new compose window for the account, or for the default one.
        std::function<void(std::optional<UUID> accountID)> composeNewMessage;
        // Shows the settings (the pane asked for in `requestedSettingsSection`).
        std::function<void()> showSettings;
        // Whether an update check can start now, and starting it.
        std::function<bool()> canCheckForUpdates;
        std::function<void()> checkForUpdates;
    };
    PaletteTargets paletteTargets;

    void openCommandPanel();
    void setCommandQuery(std::string text);
    // The rows in display order: matching commands, then "search mail" and up to
    // three messages for a non-empty query. Built afresh on every call.
    std::vector<CommandPanelItem> commandPanelItems();
    void activatePanelItem(const CommandPanelItem& item);
    // Every command offered now, in table order.
    std::vector<PaletteCommand> paletteCommands();
    // "Sync All Accounts", or "Sync <short name>" when only one account refreshes.
    std::string syncCommandTitle() const;

    // Recipient completion from the address book (at most 6); nothing while
    // suggestions from mail are off or the query is blank.
    std::vector<RecipientAddress> recipientSuggestions(std::string_view query, const std::set<std::string>& excluded);
    // Rebuilds the book when older than 300 s, then its best matches.
    std::vector<RecipientAddress> addressBookMatches(std::string_view query, const std::set<std::string>& excluded);
    // The conversation's people first, then the address book; at most 8.
    std::vector<RecipientAddress> mentionCandidates(std::string_view query, const UUID& accountID,
                                                    const std::optional<std::string>& gmailThreadID);

private:
    friend class AppState;
    friend struct PreferenceTable;

    std::vector<PaletteCommand> messagePaletteCommands(const model::MailMessage& message);
    void recordRecentCommand(const std::string& id);
    // The store's write count when the held search snapshot was read.
    std::optional<std::uint64_t> searchSnapshotWrites_;
    // The index of the snapshot `indexedFrom_`; used only while that one is held.
    std::weak_ptr<const std::vector<model::MailMessage>> indexedFrom_;
    SnapshotIndexPtr index_;
    // The matches of the last local search, to narrow the next one over the same snapshot.
    std::weak_ptr<const std::vector<model::MailMessage>> matchedIn_;
    std::string matchedQuery_;
    SnapshotPositions matched_;
    // Keeps an index made from the snapshot held now.
    void holdSnapshotIndex(SnapshotIndexPtr index);
    // The index of `snapshot` when made; none otherwise.
    SnapshotIndexPtr indexOf(const MessageSnapshot& snapshot) const;
    // Keeps what a search over `snapshot` made, while that snapshot is held.
    void keepSearchWork(const MessageSnapshot& snapshot, const std::string& query, const LocalSearchOutput& output);
    AppState& owner_;
};

}  // namespace nalvo::state
