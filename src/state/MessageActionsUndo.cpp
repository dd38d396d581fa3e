// The one undoable change: pending for 6 seconds, undone message by message.

#include "state/AppState.h"
#include "state/LabelPath.h"

#include "base/Log.h"
#include "base/Sleep.h"
#include "state/MailboxRules.h"
#include "state/MessageActionHelpers.h"

#include <algorithm>
#include <chrono>

namespace nalvo::state {

namespace {

constexpr auto kUndoWindow = std::chrono::seconds(6);

bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// What undo sends for one message, judged by its labels before the change.
struct Inverse {
    // Labels the message carried and the change removed.
    std::vector<std::string> addBack;
    // Labels the change added that the message did not carry before.
    std::vector<std::string> takeAway;
};

// Labels the change did not really alter are left alone. For a message with INBOX, a change that
// adds A and removes INBOX and STARRED gives addBack INBOX and takeAway A; STARRED was not there
// before, so it is not added.
Inverse inverseOf(const UndoableChange::Kind& kind, const model::MailMessage& before) {
    Inverse inverse;
    if (const auto* labels = std::get_if<UndoableChange::Labels>(&kind)) {
        for (const auto& id : labels->removed)
            if (carries(before, id)) inverse.addBack.push_back(id);
        for (const auto& id : labels->added)
            if (!carries(before, id)) inverse.takeAway.push_back(id);
    } else {
        if (carries(before, "INBOX")) inverse.addBack.push_back("INBOX");
        // Needed for the local edit only; restoreOne sends an untrash request instead of removing
        // this label.
        inverse.takeAway.push_back("TRASH");
    }
    return inverse;
}

// Sends a batch of one id, so a failure belongs to exactly one message. The strings and lists are
// taken by value and live in this coroutine's frame across the await.
Task<void> modifyOne(gmail::GmailAPIClient client, std::string accessToken, std::string id,
                     std::vector<std::string> add, std::vector<std::string> remove) {
    gmail::ModifyRequest request;
    request.ids.push_back(std::move(id));
    request.addLabelIds = std::move(add);
    request.removeLabelIds = std::move(remove);
    co_await client.batchModify(std::move(request), std::move(accessToken));
}

// The requests that put one message's labels back; it fails when any of them fails.
Task<void> restoreOne(UndoableChange::Kind kind, gmail::GmailAPIClient client, std::string accessToken,
                      model::MailMessage message) {
    const Inverse inverse = inverseOf(kind, message);
    // The message leaves the trash first, then gets INBOX back if it had it. One trashed from
    // outside the inbox needs the first request only.
    if (std::holds_alternative<UndoableChange::Trash>(kind)) {
        co_await client.untrashMessage(message.gmailMessageId, accessToken);
        if (!inverse.addBack.empty())
            co_await modifyOne(client, accessToken, message.gmailMessageId, inverse.addBack,
                               std::vector<std::string>());
    } else if (!inverse.addBack.empty() || !inverse.takeAway.empty()) {
        // When both lists are empty nothing is sent, and the message counts as restored.
        co_await modifyOne(client, accessToken, message.gmailMessageId, inverse.addBack, inverse.takeAway);
    }
}

}  // namespace

void MessageActions::registerUndoableChange(UndoableChange::Kind kind, std::string title,
                                            std::vector<model::MailMessage> messages) {
    UndoableChange change{UUID::random(), std::move(kind), std::move(title), std::move(messages)};
    // Only one change can be pending, so the earlier one's timer is stopped and its undo is given
    // up.
    if (const auto& pending = pendingUndoTask.get()) pending->cancel();
    // Has to come before the spawn, which moves change away.
    pendingUndo.set(change);
    pendingUndoTask.set(spawn(owner_.scheduler(), expirePendingUndo(std::move(change))));
}

Task<void> MessageActions::expirePendingUndo(UndoableChange change) {
    // Taken before the first suspension, while the owner surely exists. After the sleep it tells
    // whether the members may still be touched.
    std::weak_ptr<int> alive = owner_.lifetime_;
    try {
        co_await sleepFor(kUndoWindow);
    } catch (const CancelledError&) {
    }
    // A cancelled sleep also arrives here and ends. The lifetime is tested after the await, so the
    // answer is current when pendingUndo is read.
    if ((co_await currentStopToken()).stop_requested() || alive.expired()) co_return;
    // The id check keeps an old timer from clearing a change registered since.
    if (pendingUndo.get() && pendingUndo.get()->id == change.id) pendingUndo.set(std::nullopt);
}

Task<void> MessageActions::undoPendingChange() {
    if (!pendingUndo.get()) co_return;
    if (const auto& pending = pendingUndoTask.get()) pending->cancel();
    // Copied out because the next line clears the stored value. Clearing it before the first await
    // makes a second call during the requests return at once.
    const UndoableChange change = *pendingUndo.get();
    pendingUndo.set(std::nullopt);

    const UndoableChange::Kind kind = change.kind;
    // Not a coroutine itself: it passes a copy of kind to restoreOne, whose frame then owns it.
    const MailSync::MessageAction restore = [kind](gmail::GmailAPIClient client, std::string accessToken,
                                                   model::MailMessage message) {
        return restoreOne(kind, std::move(client), std::move(accessToken), std::move(message));
    };
    const std::set<UUID> failed = co_await owner_.mailSync().postMessageAction(change.messages, restore);

    // Only what Gmail restored is restored locally, on top of the stored copy so
    // changes made since are kept.
    std::vector<LabelEdit> edits;
    for (const auto& before : change.messages) {
        if (failed.contains(before.id)) continue;
        // The copy from before the change stands in when the store has no such message or reading
        // it throws.
        model::MailMessage current = before;
        try {
            if (auto stored = owner_.messageStore().fetchMessage(before.id)) current = std::move(*stored);
        } catch (const std::exception& error) {
            log::error(owner_.logCategory, std::string("reading a message to restore failed: ") + error.what());
        }
        // The inverse is judged by the old labels but applied to the current copy. If a message
        // was archived and then starred, INBOX returns and the star stays. Note that takeAway
        // comes before addBack here, the reverse of modifyOne.
        Inverse inverse = inverseOf(kind, before);
        edits.push_back({std::move(current), std::move(inverse.takeAway), std::move(inverse.addBack)});
    }
    owner_.reading().threadMessages.set(applyLocalLabelEdits(owner_, edits));
    owner_.mailboxList().reloadMailbox();

    // The local restore is already done by now, so a stop skips only the refresh and the error
    // text.
    if ((co_await currentStopToken()).stop_requested()) co_return;
    // Gmail's own view of the restored labels, whatever failed.
    co_await owner_.mailSync().refresh();
    if (!failed.empty())
        owner_.statusLine().showErrorMessage("Could not undo " + std::to_string(failed.size()) + " message(s)");
}

std::string MessageActions::moveToLabelTitle(std::string_view labelId, std::optional<UUID> accountID,
                                             std::size_t count) const {
    // Stays when there is no account, the account has no label list, or the id is not in it.
    std::string name = "label";
    if (accountID) {
        // The iterator is compared with the end of a second get(), so both calls must refer to the
        // same map.
        if (auto found = owner_.sidebar().labelsByAccount.get().find(*accountID);
            found != owner_.sidebar().labelsByAccount.get().end()) {
            const auto label = std::ranges::find_if(
                found->second, [&](const model::MailLabel& l) { return l.gmailLabelId == labelId; });
            if (label != found->second.end()) name = labelLeafName(label->name);
        }
    }
    return moveStatusMessage("Moved", static_cast<long long>(count), name);
}

// Sends nothing to Gmail: the change stands and only the offer to undo it goes away.
void MessageActions::dismissPendingUndo() {
    if (const auto& task = pendingUndoTask.get()) task->cancel();
    pendingUndo.set(std::nullopt);
}

}  // namespace nalvo::state
