// Mail search of the state object: the snapshot of cached mail, the local search
// at every change of the query, Gmail's search after a pause, and applying results.

#include "state/AppState.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "base/ErrorText.h"
#include "base/Log.h"
#include "base/SuspendAwareSleep.h"
#include "base/TaskGroup.h"
#include "gmail/UserFacingError.h"
#include "model/TextUtilities.h"
#include "search/FuzzyMatcher.h"
#include "state/MailboxRules.h"
#include "sync/SyncService.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// One account's part of a Gmail search: what it found, or why it failed.
struct AccountSearch {
    std::vector<model::MailMessage> found;
    // When set, `found` is empty, since the assignment was never reached.
    std::exception_ptr failure;
};

// Turns an account's failure into a value, so the other accounts' results still count.
// Cancellation is rethrown instead, to keep it from being reported as a failed search.
Task<AccountSearch> searchOneAccount(sync::SyncService service, model::MailAccount account, std::string query) {
    AccountSearch result;
    try {
        result.found = co_await service.searchAccount(std::move(account), std::move(query),
                                                      sync::SyncService::kSearchResultsPerAccount);
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        result.failure = std::current_exception();
    }
    co_return result;
}

// The search snapshot as the store holds it now; none when the read fails (logged).
std::optional<std::vector<model::MailMessage>> readSnapshot(const store::MessageStore& store) {
    try {
        return store.searchMessages({}, SearchState::kSearchSnapshotLimit);
    } catch (const std::exception& error) {
        log::notice(AppState::logCategory, std::string("search snapshot not read: ") + error.what());
        return std::nullopt;
    }
}

}  // namespace

// Each in the snapshot's order.
struct SearchState::SnapshotIndex {
    // `folded[i]` and `scopes[i]` belong to message i, while `newestFirst` lists positions: {2, 0,
    // 1} says message 2 is the newest.
    std::vector<search::FuzzyMatcher::FoldedTexts> folded;
    std::vector<SearchScope> scopes;  // the scope each message needs
    std::vector<std::uint32_t> newestFirst;
    static SnapshotIndexPtr of(const std::vector<model::MailMessage>& messages);
};

SearchState::SnapshotIndexPtr SearchState::SnapshotIndex::of(const std::vector<model::MailMessage>& messages) {
    auto index = std::make_shared<SnapshotIndex>();
    index->folded = search::FuzzyMatcher::foldedTextsOf(messages);
    index->scopes.reserve(messages.size());
    for (const auto& message : messages) index->scopes.push_back(SearchScope::needed(message));
    index->newestFirst.reserve(messages.size());
    // The pointers lead into `messages`, so subtracting its start gives the position, which stays
    // right when the vector is moved into the shared snapshot.
    for (const auto* message : SearchSuggestion::newestFirst(messages))
        index->newestFirst.push_back(static_cast<std::uint32_t>(message - messages.data()));
    return index;
}

std::string SearchState::trimmedSearchQuery() const { return std::string(model::trimWhitespace(searchQuery.get())); }

// Compared with the count noted at a snapshot's read to tell whether the store was written since;
// 0 without a database.
std::uint64_t AppState::storeWrites() const { return database_ ? database_->writeCount() : 0; }

bool SearchState::searchSnapshotIsCurrent() const {
    return searchCacheSnapshot.get() && searchSnapshotWrites_ == owner_.storeWrites();
}

// Reads on the calling thread when nothing is held. The reference points into the held snapshot,
// so it must not be used after that one is replaced or dropped. What is held may be older than the
// store.
const std::vector<model::MailMessage>& SearchState::searchSnapshot() {
    static const std::vector<model::MailMessage> none;
    // Not copied: the command panel asks at every keystroke.
    if (const auto& snapshot = searchCacheSnapshot.get()) return *snapshot;
    // Counted before the read: a write meanwhile makes the next rebuild read again.
    const std::uint64_t writes = owner_.storeWrites();
    auto messages = readSnapshot(owner_.messageStore());
    if (!messages) return none;
    takeSearchSnapshot(std::move(*messages), writes);
    return *searchCacheSnapshot.get();
}

// Takes a read only if it is newer than the one held: with 12 held, reads counted at 10 or 12 are
// refused and 13 is taken. This keeps a slow read from replacing a later one. Callers set the
// index only on true.
bool SearchState::takeSearchSnapshot(std::vector<model::MailMessage> messages, std::uint64_t writes) {
    if (searchCacheSnapshot.get() && searchSnapshotWrites_ && *searchSnapshotWrites_ >= writes) return false;
    searchCacheSnapshot.set(std::make_shared<const std::vector<model::MailMessage>>(std::move(messages)));
    searchSnapshotWrites_ = writes;
    return true;
}

// Does nothing while a read is under way, so many calls lead to one read; `refreshSearchSnapshot`
// starts over instead.
void SearchState::readSearchSnapshotAhead() {
    if (searchCacheSnapshot.get() || searchSnapshotTask.get()) return;
    searchSnapshotTask.set(spawn(owner_.scheduler(), performSnapshotRead()));
}

void SearchState::refreshSearchSnapshot() {
    if (searchSnapshotIsCurrent()) return;
    // A read under way may have begun before the write.
    replaceTask(searchSnapshotTask, spawn(owner_.scheduler(), performSnapshotRead()));
}

// The index and the matches are positions in the snapshot and mean nothing without it, so they go
// together.
void SearchState::dropSearchSnapshot() {
    replaceTask(searchSnapshotTask, std::nullopt);
    searchCacheSnapshot.set(nullptr);
    searchSnapshotWrites_.reset();
    index_.reset();
    matched_.reset();
}

// Ties the index to the snapshot held at this moment, so call it after the snapshot it was built
// from has been set.
void SearchState::holdSnapshotIndex(SnapshotIndexPtr index) {
    indexedFrom_ = searchCacheSnapshot.get();
    index_ = std::move(index);
}

// An index is handed out only for the very snapshot it was built from. The null test matters: an
// expired `indexedFrom_` locks to null and would equal a null snapshot.
SearchState::SnapshotIndexPtr SearchState::indexOf(const MessageSnapshot& snapshot) const {
    return snapshot && indexedFrom_.lock() == snapshot ? index_ : nullptr;
}

void SearchState::keepSearchWork(const MessageSnapshot& snapshot, const std::string& query,
                                 const LocalSearchOutput& output) {
    // An index of a snapshot that was replaced meanwhile would match old mail.
    if (!snapshot || searchCacheSnapshot.get() != snapshot) return;
    if (output.index) holdSnapshotIndex(output.index);
    // Absent when Gmail's results were used; the earlier matches then stay, still labelled with
    // their own query.
    if (output.matched) {
        matchedIn_ = snapshot;
        matchedQuery_ = query;
        matched_ = output.matched;
    }
}

// Reads and indexes the store in the background, then takes the result if the object still lives,
// a search is active and nothing newer is held.
Task<void> SearchState::performSnapshotRead() {
    const std::weak_ptr<int> alive = owner_.lifetime_;
    // A local, not a temporary in the co_await: GCC 12 may destroy those twice.
    const std::uint64_t writes = owner_.storeWrites();
    // Indexed here too, so no keystroke pays for it.
    struct Read {
        std::optional<std::vector<model::MailMessage>> messages;
        SnapshotIndexPtr index;
    };
    // The closure has its own `store` and touches no member, since it runs off the main thread.
    auto read = [store = owner_.messageStore()] {
        Read result{readSnapshot(store), nullptr};
        if (result.messages) result.index = SnapshotIndex::of(*result.messages);
        return result;
    };
    Read result = co_await background(std::move(read));
    std::optional<std::vector<model::MailMessage>>& messages = result.messages;
    if (alive.expired()) co_return;
    // Emptied before any of the returns below, because `readSearchSnapshotAhead` starts no read
    // while the slot is filled.
    searchSnapshotTask.set(std::nullopt);
    // Kept only for the search it was read for.
    if (!isSearchActive.get()) co_return;
    if (!messages) {
        // Searched as empty and not kept: the next keystroke reads again. A snapshot
        // still held keeps serving until then.
        if (!searchCacheSnapshot.get() && !trimmedSearchQuery().empty()) searchThreads.set({});
        co_return;
    }
    if (!takeSearchSnapshot(std::move(*messages), writes)) co_return;
    // Only after the snapshot was accepted; otherwise the index would be tied to a different one.
    holdSnapshotIndex(std::move(result.index));
    // Runs the search that `runLocalSearch` put off for lack of a snapshot, or repeats it over the
    // newer mail.
    if (!trimmedSearchQuery().empty()) runLocalSearch();
}

void SearchState::openSearchPanel() {
    if (owner_.accountList().accounts.get().empty()) return;
    searchPanelMode.set(SearchPanelMode::search);
    // Reopening the panel during an active search does not begin it anew.
    if (!isSearchActive.get()) beginSearch();
    searchPanelHighlight.set(std::nullopt);
    showsSearchPanel.set(true);
    searchFocusToken.raise();
}

// Searches locally at every change, while the Gmail search is replaced each time and so starts
// only once typing pauses. The query is stored as typed; comparisons use the trimmed text.
void SearchState::updateSearchQuery(std::string query) {
    searchQuery.set(std::move(query));
    if (!trimmedSearchQuery().empty()) {
        runLocalSearch();
        replaceTask(searchTask, spawn(owner_.scheduler(), delayedRemoteSearch()));
        return;
    }
    replaceTask(searchTask, std::nullopt);
    searchThreads.set({});
    // Reset here because the Gmail search that set it may just have been taken away.
    isSearchingRemotely.set(false);
    refreshSearchSuggestions({});
}

// Collects all that the search needs into `LocalSearchInput` before it starts, so the work in the
// background reads no member.
void SearchState::runLocalSearch() {
    const std::string trimmed = trimmedSearchQuery();
    if (trimmed.empty()) {
        searchThreads.set({});
        return;
    }
    // No snapshot (a store change dropped it): it is read off the main thread, once however
    // many keys are typed meanwhile, and the search runs when it arrives.
    const auto& held = searchCacheSnapshot.get();
    if (!held) {
        readSearchSnapshotAhead();
        return;
    }
    // Written since it was read: the held one answers now, a fresh one shortly.
    if (!searchSnapshotTask.get()) refreshSearchSnapshot();
    LocalSearchInput input;
    // Shared, not copied: the search keeps this snapshot alive even if a newer one replaces it
    // meanwhile.
    input.snapshot = held;
    input.typedQuery = searchQuery.get();
    input.trimmedQuery = trimmed;
    input.recentSearches = owner_.preferences().recentSearches.get();
    input.suggestionsOn = owner_.preferences().showSearchSuggestions.get();
    // Gmail's results count only for exactly the text they were found for; after another key the
    // search falls back to fuzzy matching.
    if (remoteSearchQuery.get() == trimmed) input.remoteResults = remoteSearchResults.get();
    input.index = indexOf(held);
    // If `narrows` accepts the step from "inv" to "invo", only the messages that matched "inv" are
    // looked at again. Another snapshot would make the positions wrong, and another scope could
    // let in messages that were left out before, so either one starts over.
    if (matched_ && matchedIn_.lock() == held && SearchScope::of(matchedQuery_) == SearchScope::of(trimmed) &&
        search::FuzzyMatcher::narrows(matchedQuery_, trimmed))
        input.narrowedTo = matched_;
    replaceTask(localSearchTask, std::nullopt);
    localSearchTask.set(spawn(owner_.scheduler(), performLocalSearch(std::move(input))));
}

// Works from `input` alone, because it runs in the background. The index, the matches and the
// results all go back in the output for the caller to keep or drop.
SearchState::LocalSearchOutput SearchState::computeLocalSearch(const LocalSearchInput& input) {
    LocalSearchOutput output;
    const auto& messages = *input.snapshot;
    // Built here only if none was handed in; `keepSearchWork` then holds it for the following
    // searches.
    output.index = input.index ? input.index : SnapshotIndex::of(messages);
    const SnapshotIndex& index = *output.index;
    if (input.suggestionsOn) {
        std::vector<const model::MailMessage*> newestFirst;
        newestFirst.reserve(messages.size());
        for (const std::uint32_t position : index.newestFirst) newestFirst.push_back(&messages[position]);
        output.suggestions =
            SearchSuggestion::suggestionsNewestFirst(input.typedQuery, input.recentSearches, newestFirst);
    }
    // Returns without `matched`: merged Gmail results say nothing about which messages the fuzzy
    // matcher would accept.
    if (input.remoteResults) {
        output.threads = model::MailThread::groupMessages(
            localSearchResults(input.trimmedQuery, messages, *input.remoteResults));
        return output;
    }
    // The same as matching the whole snapshot in scope: a message left out could not match.
    const SearchScope scope = SearchScope::of(input.trimmedQuery);
    // Filled in step, so candidate k is the message at `positions[k]`.
    std::vector<std::uint32_t> positions;
    std::vector<search::FuzzyMatcher::Candidate> candidates;
    const auto consider = [&](std::uint32_t position) {
        if (!scope.covers(index.scopes[position])) return;
        positions.push_back(position);
        candidates.push_back({&messages[position], &index.folded[position]});
    };
    if (input.narrowedTo) {
        for (const std::uint32_t position : *input.narrowedTo) consider(position);
    } else {
        for (std::uint32_t position = 0; position < messages.size(); ++position) consider(position);
    }
    auto ranking = search::FuzzyMatcher::rank(input.trimmedQuery, candidates, kSearchResultLimit);
    auto matched = std::make_shared<std::vector<std::uint32_t>>();
    matched->reserve(ranking.matched.size());
    // The ranking counts within the candidates and has to be translated back: with positions {3,
    // 7, 9}, matches {0, 2} become {3, 9}.
    for (const std::uint32_t at : ranking.matched) matched->push_back(positions[at]);
    output.matched = std::move(matched);
    output.threads = model::MailThread::groupMessages(ranking.best);
    return output;
}

// The same merge as in `computeLocalSearch`, so a later local search for this query builds its
// threads by the same rule.
std::vector<model::MailThread> SearchState::computeRemoteSearchThreads(const std::string& query,
                                                                       const std::vector<model::MailMessage>& snapshot,
                                                                       const std::vector<model::MailMessage>& found) {
    return model::MailThread::groupMessages(localSearchResults(query, snapshot, found));
}

Task<void> SearchState::performLocalSearch(LocalSearchInput input) {
    const std::weak_ptr<int> alive = owner_.lifetime_;
    // Matching runs over the copies; a cancelled search throws here and changes nothing.
    LocalSearchOutput output = co_await background([&input] { return computeLocalSearch(input); });
    // The index and matches are kept even if the query has moved on, since they can serve the next
    // search; the results below are shown only for the query they belong to.
    if (!alive.expired()) keepSearchWork(input.snapshot, input.trimmedQuery, output);
    if (alive.expired() || trimmedSearchQuery() != input.trimmedQuery) co_return;
    searchSuggestionsDismissed.set(false);
    // The highlight is an index into the old suggestions and would point at another row in the new
    // ones.
    highlightedSearchSuggestionIndex.set(std::nullopt);
    searchSuggestions.set(std::move(output.suggestions));
    applySearchThreads(std::move(output.threads));
}

// Typing on cancels the pause, which ends quietly without a request to Gmail.
Task<void> SearchState::delayedRemoteSearch() {
    try {
        co_await sleepCountingSuspend(kRemoteSearchPause);
    } catch (const CancelledError&) {
        co_return;
    }
    co_await performRemoteSearch();
}

// Asks all signed-in accounts, merges their answers with a fresh snapshot and shows the result.
// After each long wait the query is compared again, and an answer to an older text is dropped.
Task<void> SearchState::performRemoteSearch() {
    const std::string query = trimmedSearchQuery();
    const std::vector<model::MailAccount> searched = owner_.accountList().signedInAccounts();
    if (query.empty() || searched.empty()) co_return;
    isSearchingRemotely.set(true);

    std::vector<model::MailMessage> found;
    std::exception_ptr firstFailure;
    // Counts accounts that did not fail, even if they found nothing. With two answers and one
    // failure, the results are shown and the error as well.
    std::size_t answered = 0;
    bool cancelled = false;
    {
        TaskGroup<AccountSearch> group;
        for (const auto& account : searched) group.add(searchOneAccount(owner_.syncService(), account, query));
        try {
            while (auto part = co_await group.next()) {
                found.insert(found.end(), std::make_move_iterator(part->found.begin()),
                             std::make_move_iterator(part->found.end()));
                if (!part->failure) ++answered;
                else if (!firstFailure) firstFailure = part->failure;
            }
        } catch (const CancelledError&) {
            cancelled = true;
        }
        // Outside the handler, where `co_await` is allowed; the remaining searches are waited for
        // before the group goes out of scope.
        if (cancelled) co_await group.cancelAndWait();
    }
    if (cancelled || trimmedSearchQuery() != query) {
        isSearchingRemotely.set(false);
        co_return;
    }

    // The answer is in the store now: read the snapshot again so it holds it, off the main
    // thread together with the merge; the held one serves keystrokes meanwhile.
    replaceTask(searchSnapshotTask, std::nullopt);
    // Taken after the accounts have answered and before the read, so a write during the merge
    // makes this snapshot count as outdated.
    const std::uint64_t writes = owner_.storeWrites();
    struct Merged {
        std::optional<std::vector<model::MailMessage>> snapshot;
        SnapshotIndexPtr index;
        std::vector<model::MailThread> conversations;
    };
    // `query` and `found` may be captured by reference because they live in this coroutine, which
    // waits for the merge. If the store cannot be read, the merge uses an empty snapshot and what
    // Gmail found is still shown.
    auto merge = [store = owner_.messageStore(), &query, &found] {
        Merged merged;
        merged.snapshot = readSnapshot(store);
        if (merged.snapshot) merged.index = SnapshotIndex::of(*merged.snapshot);
        merged.conversations = computeRemoteSearchThreads(
            query, merged.snapshot ? *merged.snapshot : std::vector<model::MailMessage>{}, found);
        return merged;
    };
    std::vector<model::MailThread> conversations;
    try {
        Merged merged = co_await background(std::move(merge));
        // A failed read is not kept: the next search reads again.
        if (merged.snapshot && takeSearchSnapshot(std::move(*merged.snapshot), writes))
            holdSnapshotIndex(std::move(merged.index));
        conversations = std::move(merged.conversations);
    } catch (const CancelledError&) {
        cancelled = true;
    }
    // Checked a second time, as the query may have changed during the merge.
    if (cancelled || trimmedSearchQuery() != query) {
        isSearchingRemotely.set(false);
        co_return;
    }

    // A search no account answered is not kept as this query's answer, so a later
    // search of the same text asks Gmail again.
    if (answered > 0) {
        // `runLocalSearch` uses these while the text stays the same, so a search repeated after a
        // store change keeps Gmail's results.
        remoteSearchResults.set(found);
        remoteSearchQuery.set(query);
    }
    // A local search still running for the same query would pass its own check and overwrite the
    // merged results.
    replaceTask(localSearchTask, std::nullopt);
    applySearchThreads(std::move(conversations));
    isSearchingRemotely.set(false);
    if (firstFailure) owner_.statusLine().showError(firstFailure, std::string("Gmail search failed"));
}

// Sets the results and then fits the selection to them: a pending message is selected if it is
// there, otherwise the selection shrinks to the messages still shown.
void SearchState::applySearchThreads(std::vector<model::MailThread> conversations) {
    searchThreads.set(std::move(conversations));
    // Used up once found. If it is not among these results it stays pending, so Gmail's later
    // answer can still bring it.
    if (const auto pending = pendingSearchSelectionID.get()) {
        for (const auto& thread : searchThreads.get()) {
            for (const auto& message : thread.messages) {
                if (message.id != *pending) continue;
                pendingSearchSelectionID.set(std::nullopt);
                owner_.mailboxList().selectedMessageIDs.set({message.id});
                owner_.mailboxList().lastSelectedMessageID.set(message.id);
                owner_.mailboxList().selectionAnchorMessageID.set(message.id);
                owner_.mailboxList().mailColumnFocus.set(MailColumnFocus::messageList);
                return;
            }
        }
    }
    std::set<UUID> kept;
    for (const UUID& id : owner_.mailboxList().selectedMessageIDs.get())
        if (searchResultsContainMessage(id)) kept.insert(id);
    owner_.mailboxList().selectedMessageIDs.set(kept);
    // A last selected message that fell out is replaced by the smallest kept id, the first in the
    // ordered set, or by none.
    if (const auto last = owner_.mailboxList().lastSelectedMessageID.get(); last && !kept.contains(*last))
        owner_.mailboxList().lastSelectedMessageID.set(kept.empty() ? std::nullopt
                                                                    : std::optional<UUID>(*kept.begin()));
    owner_.mailboxList().validateSelectionAnchor();
}

bool SearchState::searchResultsContainMessage(const UUID& messageID) const {
    return std::ranges::any_of(searchThreads.get(), [&](const model::MailThread& thread) {
        return std::ranges::any_of(thread.messages,
                                   [&](const model::MailMessage& message) { return message.id == messageID; });
    });
}

// At most `kPanelMailRowLimit` conversations, from the front of the list; the smaller of the two
// sizes keeps the range inside a shorter list.
std::vector<model::MailThread> SearchState::searchPanelMailResults() const {
    if (trimmedSearchQuery().empty()) return {};
    const auto& all = searchThreads.get();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kPanelMailRowLimit))};
}

// Applies one test to the mailbox list and the search results, so a conversation rejected by
// `keep` leaves both. Order is preserved, and the selection is not touched here.
void SearchState::filterThreadLists(const std::function<bool(const model::MailThread&)>& keep) {
    std::vector<model::MailThread> list;
    std::ranges::copy_if(owner_.mailboxList().threads.get(), std::back_inserter(list), keep);
    owner_.mailboxList().threads.set(std::move(list));
    std::vector<model::MailThread> results;
    std::ranges::copy_if(searchThreads.get(), std::back_inserter(results), keep);
    searchThreads.set(std::move(results));
}

// True means the thread's id is not in `keys`; with an empty set that holds for every thread.
bool SearchState::threadNotInKeySet(const model::MailThread& thread, const std::set<std::string>& keys) {
    return !keys.contains(thread.id);
}

}  // namespace nalvo::state
