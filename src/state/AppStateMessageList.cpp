// The visible message list of the state object.

#include "state/AppState.h"

#include "base/Log.h"
#include "store/MessageFilter.h"

namespace nalvo::state {

namespace {
// Counts messages before grouping, so the list may show fewer conversations than this.
constexpr std::int64_t kListLimit = 200;
}

// Fetching and grouping finish before either list is set, so an error there leaves the shown list
// as it was and is just logged. Grouping must also precede the move of the fetched messages.
void AppState::reloadMailbox() {
    try {
        auto listed = messageStore().fetchMessages(store::MessageFilter{mailboxSelection.get(), std::nullopt}, kListLimit);
        auto grouped = model::MailThread::groupMessages(listed);
        messages.set(std::move(listed));
        threads.set(std::move(grouped));
    } catch (const std::exception& error) {
        log::error(logCategory, std::string("reloading the mailbox failed: ") + error.what());
    }
}

}  // namespace nalvo::state
