// Label changes: Gmail first, then the local copy of the same change.

#include "state/AppState.h"

#include "base/Log.h"
#include "sync/SyncService.h"
#include "state/MessageActionHelpers.h"

#include <algorithm>
#include <unordered_map>

namespace nalvo::state {

namespace {

bool contains(const std::vector<std::string>& list, std::string_view id) {
    return std::ranges::find(list, id) != list.end();
}

}  // namespace

// Removing "UNREAD" and adding "STARRED" turns "INBOX", "UNREAD" into "INBOX", "STARRED", with
// isUnread false and isStarred true. The work is done on the by-value parameter, so the caller's
// message keeps its old labels.
model::MailMessage applyingLabelChanges(model::MailMessage message, const std::vector<std::string>& removing,
                                        const std::vector<std::string>& adding) {
    std::erase_if(message.labelIds, [&](const std::string& id) { return contains(removing, id); });
    for (const auto& id : adding) {
        // The check runs against the growing list, so an id given twice in `adding` is appended
        // once.
        if (!contains(message.labelIds, id)) message.labelIds.push_back(id);
    }
    // Both flags are recomputed from the final labels even when neither label was part of the
    // change, which keeps them from disagreeing with the list.
    message.isUnread = contains(message.labelIds, "UNREAD");
    message.isStarred = contains(message.labelIds, "STARRED");
    return message;
}

std::vector<std::pair<UUID, std::vector<model::MailMessage>>> groupMessagesByAccountInOrder(
    const std::vector<model::MailMessage>& messages) {
    std::vector<std::pair<UUID, std::vector<model::MailMessage>>> groups;
    std::unordered_map<UUID, std::size_t> index;
    for (const auto& message : messages) {
        // `index` maps an account to its position in `groups`. For accounts A, B, A, the first two
        // get positions 0 and 1, and the third finds 0 and joins the first group. Positions are
        // stored rather than pointers because a growing vector may move its elements.
        auto [entry, isNew] = index.try_emplace(message.accountId, groups.size());
        if (isNew) groups.emplace_back(message.accountId, std::vector<model::MailMessage>{});
        groups[entry->second].second.push_back(message);
    }
    return groups;
}

Task<void> batchModifyInChunks(gmail::GmailAPIClient client, std::function<Task<std::string>()> token,
                               std::vector<std::string> ids, std::vector<std::string> add,
                               std::vector<std::string> remove) {
    // With 2500 ids the requests cover 0–999, 1000–1999 and 2000–2499. With no ids the loop does
    // not run, so neither a token nor a request is made.
    for (std::size_t start = 0; start < ids.size(); start += kBatchModifyLimit) {
        const auto end = std::min(ids.size(), start + kBatchModifyLimit);
        gmail::ModifyRequest request;
        request.ids.assign(ids.begin() + static_cast<std::ptrdiff_t>(start),
                           ids.begin() + static_cast<std::ptrdiff_t>(end));
        // The label lists are copied, not moved, because later chunks need them again.
        request.addLabelIds = add;
        request.removeLabelIds = remove;
        std::string accessToken = co_await token();
        co_await client.batchModify(std::move(request), std::move(accessToken));
    }
}

std::vector<model::MailMessage> applyLocalLabelEdits(AppState& state, const std::vector<LabelEdit>& edits) {
    std::unordered_map<UUID, const LabelEdit*> byID;
    for (const auto& edit : edits) {
        try {
            state.messageStore().upsertMessage(applyingLabelChanges(edit.message, edit.removing, edit.adding));
        } catch (const std::exception& error) {
            // The next sync rewrites the row from Gmail.
            log::error(AppState::logCategory, std::string("saving a label change failed: ") + error.what());
        }
        // This is reached after a failed write too, so the open conversation shows the change even
        // if its row could not be saved. The map points into `edits`, which outlives it.
        byID.try_emplace(edit.message.id, &edit);
    }
    std::vector<model::MailMessage> open = state.reading().threadMessages.get();
    // Messages of the open conversation without an edit pass through unchanged, and edits for
    // messages outside it affect the store alone.
    for (auto& message : open) {
        if (auto found = byID.find(message.id); found != byID.end())
            message = applyingLabelChanges(std::move(message), found->second->removing, found->second->adding);
    }
    return open;
}

void MessageActions::applyLocalLabelChanges(std::vector<model::MailMessage> messages, std::vector<std::string> added,
                                            std::vector<std::string> removed) {
    // Marking read is its own bookkeeping, the same for every path: only "UNREAD"
    // leaves, whatever else the change names, and the Unread mailbox may keep it.
    if (contains(removed, "UNREAD")) {
        owner_.reading().applyLocalReadState(messages);
        return;
    }
    std::vector<LabelEdit> edits;
    edits.reserve(messages.size());
    // LabelEdit lists `removing` before `adding`, the reverse of this method's parameters;
    // swapping them would compile and invert the change.
    for (auto& message : messages) edits.push_back({std::move(message), removed, added});
    // The whole batch is written and the open conversation set before the single reload, so the
    // list is rebuilt from the finished change.
    owner_.reading().threadMessages.set(applyLocalLabelEdits(owner_, edits));
    owner_.mailboxList().reloadMailbox();
}

Task<std::string> AccountList::accessToken(UUID accountID) const {
    // The token source is copied into a local so that the callable stays alive while its task is
    // awaited, even if the service's own one is replaced meanwhile.
    auto source = owner_.syncService().tokenSource;
    co_return co_await source(accountID);
}

Task<void> MessageActions::setLabel(std::string labelId, bool add, std::vector<model::MailMessage> messages) {
    if (messages.empty()) co_return;
    const std::vector<std::string> labels{labelId};
    const std::vector<std::string> none;
    std::exception_ptr failure;
    try {
        // The groups hold copies, which leaves `messages` intact for the local change after the
        // loop.
        const auto groups = groupMessagesByAccountInOrder(messages);
        for (const auto& [accountID, group] : groups) {
            std::vector<std::string> ids;
            ids.reserve(group.size());
            for (const auto& message : group) ids.push_back(message.gmailMessageId);
            const std::function<Task<std::string>()> token = [this, id = accountID] {
                return owner_.accountList().accessToken(id);
            };
            // One of the two lists is always empty: adding sends the label as `adding` and `none`
            // as `removing`, and removing does the opposite.
            const std::vector<std::string>& adding = add ? labels : none;
            const std::vector<std::string>& removing = add ? none : labels;
            co_await batchModifyInChunks(owner_.gmailClient(), token, ids, adding, removing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Accounts Gmail already accepted stay changed there; the next sync brings
        // them into the store.
        owner_.statusLine().showError(failure);
        co_return;
    }
    // This is reached once every account has accepted, so one call covers the messages of all of
    // them and the list is not rebuilt per account.
    applyLocalLabelChanges(std::move(messages), add ? labels : none, add ? none : labels);
    co_await owner_.mailboxList().updateNewMailNotifications();
}

}  // namespace nalvo::state
