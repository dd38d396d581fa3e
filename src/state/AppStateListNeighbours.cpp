// The least forms of the sync and search operations the message list calls: the
// unified-inbox accounts, the unread inbox, paging state, the arrival highlight,
// ending a search and the local search over cached mail.

#include "state/AppState.h"

#include "base/Sleep.h"
#include "model/TextUtilities.h"
#include "store/MessageFilter.h"

#include <algorithm>
#include <sstream>

namespace nalvo::state {

namespace {
constexpr std::int64_t kSearchCacheLimit = 5000;
constexpr std::int64_t kLocalSearchLimit = 200;
constexpr auto kArrivalHighlight = std::chrono::milliseconds(1600);
}  // namespace
void AppState::runLocalSearch() {
    std::vector<std::string> terms;
    {
        std::istringstream words{std::string(model::trimWhitespace(searchQuery.get()))};
        for (std::string word; words >> word;) terms.push_back(model::lowercased(word));
    }
    if (terms.empty()) {
        searchThreads.set({});
        return;
    }
    if (!searchCacheSnapshot.get()) {
        try {
            searchCacheSnapshot.set(messageStore().searchMessages({}, kSearchCacheLimit));
        } catch (const std::exception&) {
            searchThreads.set({});  // a failed read is not cached as empty
            return;
        }
    }
    std::vector<model::MailMessage> found;
    for (const auto& message : *searchCacheSnapshot.get()) {
        const std::string text = model::lowercased(message.subject + "\n" + message.senderName.value_or("") + "\n" +
                                                   message.senderEmail + "\n" + message.snippet);
        if (std::ranges::all_of(terms, [&](const std::string& term) { return text.find(term) != std::string::npos; })) {
            found.push_back(message);
            if (static_cast<std::int64_t>(found.size()) == kLocalSearchLimit) break;
        }
    }
    searchThreads.set(model::MailThread::groupMessages(found));
}
}  // namespace nalvo::state
