// The least form of the search query that opening a message link relies on: the
// local search at once and Gmail's results merged in after a pause. The search
// issue replaces it with the full one.

#include "state/AppState.h"

#include "base/Sleep.h"
#include "model/TextUtilities.h"
#include "sync/SyncService.h"

#include <chrono>
#include <unordered_set>

namespace nalvo::state {

void AppState::updateSearchQuery(std::string query) {
    searchQuery.set(query);
    runLocalSearch();
    if (model::trimWhitespace(query).empty()) {
        replaceTask(searchTask, std::nullopt);
        return;
    }
    replaceTask(searchTask, spawn(*scheduler_, runGmailSearch(std::move(query))));
}

Task<void> AppState::runGmailSearch(std::string query) {
    co_await sleepFor(std::chrono::milliseconds(400));
    isSearchingRemotely.set(true);
    std::vector<model::MailMessage> found;
    try {
        found = co_await syncService().searchMessages(visibleAccounts(), query);
    } catch (...) {
        isSearchingRemotely.set(false);
        throw;
    }
    isSearchingRemotely.set(false);
    if (!isSearchActive.get() || searchQuery.get() != query) co_return;
    remoteSearchResults.set(found);
    remoteSearchQuery.set(query);
    std::vector<model::MailMessage> merged;
    std::unordered_set<UUID> seen;
    for (const auto& thread : searchThreads.get())
        for (const auto& message : thread.messages)
            if (seen.insert(message.id).second) merged.push_back(message);
    for (const auto& message : found)
        if (seen.insert(message.id).second) merged.push_back(message);
    searchThreads.set(model::MailThread::groupMessages(merged));
}

}  // namespace nalvo::state
