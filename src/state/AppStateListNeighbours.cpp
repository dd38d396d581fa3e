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

std::vector<UUID> AppState::unifiedInboxAccountIDs() const {
    std::vector<UUID> ids;
    for (const auto& account : visibleAccounts())
        if (account.includeInUnifiedInbox) ids.push_back(account.id);
    return ids;
}

void AppState::refreshUnreadInbox() {
    std::vector<model::MailMessage> unread;
    try {
        auto ids = unifiedInboxAccountIDs();
        if (!ids.empty()) {
            auto listed = messageStore().fetchMessages(
                store::MessageFilter{model::MailboxSelection(model::MailboxSelection::Kind::allInboxes), std::move(ids)},
                mailboxListLimit);
            std::ranges::copy_if(listed, std::back_inserter(unread), [](const auto& m) { return m.isUnread; });
        }
    } catch (const std::exception&) {
        unread.clear();
    }
    unreadInbox.set(std::move(unread));
}

void AppState::updateCanLoadMore() {
    const auto& selection = mailboxSelection.get();
    bool more = false;
    switch (selection.kind()) {
        case model::MailboxSelection::Kind::account:
            more = inboxPageTokens.get().contains(*selection.accountID());
            break;
        case model::MailboxSelection::Kind::label:
            more = labelPageTokens.get().contains(selection.accountID()->text() + "|" + *selection.gmailLabelID());
            break;
        case model::MailboxSelection::Kind::allInboxes:
            for (const auto& id : unifiedInboxAccountIDs()) more = more || inboxPageTokens.get().contains(id);
            break;
        default:
            break;
    }
    canLoadMore.set(more);
}

void AppState::highlightNewArrivals(std::vector<std::string> threadIDs) {
    if (threadIDs.empty()) return;
    recentlyArrivedThreadIDs.modify([&](auto& ids) { ids.insert(threadIDs.begin(), threadIDs.end()); });
    auto clearLater = [](AppState* self, std::weak_ptr<int> alive) -> Task<void> {
        co_await sleepFor(kArrivalHighlight);
        if (alive.expired()) co_return;
        self->recentlyArrivedThreadIDs.set({});
    };
    replaceTask(arrivalHighlightTask, spawn(*scheduler_, clearLater(this, lifetime_)));
}

void AppState::endSearch(bool restore) {
    replaceTask(searchTask, std::nullopt);
    isSearchActive.set(false);
    isSearchingRemotely.set(false);
    searchQuery.set("");
    searchThreads.set({});
    remoteSearchResults.set({});
    remoteSearchQuery.set(std::nullopt);
    searchCacheSnapshot.set(std::nullopt);
    if (restore && mailboxBeforeSearch.get()) mailboxSelection.set(*mailboxBeforeSearch.get());
    mailboxBeforeSearch.set(std::nullopt);
    pendingSearchSelectionID.set(std::nullopt);
}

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

Task<void> AppState::syncSelectedMailbox(bool /*includeOtherInboxes*/) { co_return; }

Task<void> AppState::openDraft(model::MailMessage message) {
    if (std::ranges::find(message.labelIds, "DRAFT") == message.labelIds.end()) co_return;
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = message.accountId;
    draft.to = message.recipientsRaw.value_or("");
    draft.subject = message.subject;
    draft.bodyPlain = message.snippet;
    draft.threadId = message.gmailThreadId;
    draft.gmailMessageId = message.gmailMessageId;
    selectedMessageIDs.set({});
    lastSelectedMessageID.set(std::nullopt);
    selectionAnchorMessageID.set(std::nullopt);
    openComposeWindow(std::move(draft));
}

void AppState::resetSelectionIfLabelMissing() {
    const auto& selection = mailboxSelection.get();
    if (selection.kind() != model::MailboxSelection::Kind::label) return;
    const std::string& id = *selection.gmailLabelID();
    const bool systemLabel = id == "INBOX" || id == "UNREAD" ||
                             std::ranges::find(model::accountSystemLabelIds, id) != model::accountSystemLabelIds.end();
    if (systemLabel) return;
    auto found = labelsByAccount.get().find(*selection.accountID());
    if (found != labelsByAccount.get().end() &&
        std::ranges::any_of(found->second, [&](const model::MailLabel& label) { return label.gmailLabelId == id; }))
        return;
    selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
}

std::optional<std::int64_t> AppState::mailboxCount(const model::MailboxSelection& selection) const {
    if (!showMailboxCounts.get()) return std::nullopt;
    const auto& table = mailboxCounts.get();
    using Kind = model::MailboxSelection::Kind;
    switch (selection.kind()) {
        case Kind::account: {
            auto found = table.find(*selection.accountID());
            if (found == table.end()) return std::nullopt;
            return found->second.inboxUnread;
        }
        case Kind::label: {
            auto found = table.find(*selection.accountID());
            if (found == table.end()) return std::nullopt;
            if (*selection.gmailLabelID() == "STARRED") return found->second.starred;
            if (*selection.gmailLabelID() == "DRAFT") return found->second.drafts;
            return std::nullopt;
        }
        case Kind::allInboxes: {
            std::int64_t sum = 0;
            for (const auto& id : unifiedInboxAccountIDs())
                if (auto found = table.find(id); found != table.end()) sum += found->second.inboxUnread;
            return sum;
        }
        case Kind::starred:
        case Kind::drafts: {
            std::int64_t sum = 0;
            for (const auto& [id, counts] : table) sum += selection.kind() == Kind::starred ? counts.starred : counts.drafts;
            return sum;
        }
        default:
            return std::nullopt;
    }
}

}  // namespace nalvo::state
