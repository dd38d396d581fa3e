// Sending a draft, the undo-send hold of one message, and the steps after a send.

#include "state/AppState.h"

#include "base/CancelledError.h"
#include "base/Log.h"
#include "base/Sleep.h"
#include "base/SuspendAwareSleep.h"
#include "gmail/UserFacingError.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// At one check every 50 milliseconds, the limit allows 600 rounds of waiting.
constexpr auto kQuitWaitLimit = std::chrono::seconds(30);
constexpr auto kQuitPollInterval = std::chrono::milliseconds(50);

}  // namespace

// Returns true when the message was sent and also when it is only held for undo; false means the
// check refused it or a step failed. The syncing state, sendsInFlight_ and the entry in
// draftsBeingSent are set together, and each exit after that must release all of them.
Task<bool> ComposeState::sendDraft(ComposeDraft draft) {
    const auto check = checkOutgoing(draft, true);
    if (!check) co_return false;
    owner_.mailSync().beginSyncing();
    ++sendsInFlight_;
    noteSending(draft.id, true);
    std::string failureContext = "Send failed";
    bool sent = false;
    try {
        const std::string token = co_await owner_.accountList().accessToken(draft.accountId);
        const std::string text = buildOutgoingMIME(*check);
        if (owner_.preferences().undoSendDelay.get() > 0) {
            // The message now waits in pendingSend, so this call releases its marks and reports
            // success. The steps after a send are left to sendPendingNow. If queueing throws, the
            // handler below reports it like any failed send.
            co_await queuePendingSend(draft, text, token);
            noteSending(draft.id, false);
            --sendsInFlight_;
            owner_.mailSync().endSyncing();
            co_return true;
        }
        // Gmail sends a draft as it is stored there, so the current text has to be saved into it
        // first. A message without a Gmail draft is sent directly.
        if (draft.gmailDraftId) {
            const std::string path = gmail::GmailAPIClient::draftPath(*draft.gmailDraftId);
            co_await owner_.gmailClient().saveDraft(text, draft.threadId, "PUT", path, token);
            co_await owner_.gmailClient().sendDraft(*draft.gmailDraftId, token);
        } else {
            co_await owner_.gmailClient().sendMessage(text, draft.threadId, token);
        }
        sent = true;
    } catch (...) {
        // A cancelled send is not counted as a failure. The count decides whether quitting ends
        // with a notification.
        if (quitting_ && !gmail::isCancellationError(std::current_exception())) ++sendFailuresWhileQuitting_;
        owner_.statusLine().showError(std::current_exception(), failureContext);
    }
    if (!sent) {
        noteSending(draft.id, false);
        --sendsInFlight_;
        owner_.mailSync().endSyncing();
        co_return false;
    }
    // The copy left in the account the draft was moved away from goes now.
    removeOldDraftsAfterSave(draft);
    // The marks stay set during these steps, so quitting also waits for the archiving and the
    // refresh.
    co_await runAfterSendSteps(draft);
    noteSending(draft.id, false);
    --sendsInFlight_;
    owner_.mailSync().endSyncing();
    co_return true;
}

// Saves the message as a Gmail draft, then holds it under that draft's ID for the undo time. The
// saved copy is what gets sent later, and it remains in Drafts if the send fails or is undone.
Task<void> ComposeState::queuePendingSend(ComposeDraft draft, std::string messageText, std::string accessToken) {
    const bool creates = !draft.gmailDraftId;
    const std::string method = creates ? "POST" : "PUT";
    const std::string path = creates ? std::string("/drafts") : gmail::GmailAPIClient::draftPath(*draft.gmailDraftId);
    const gmail::GmailDraftWriteResponse answer =
        co_await owner_.gmailClient().saveDraft(messageText, draft.threadId, method, path, accessToken);
    ComposeDraft held = std::move(draft);
    // The IDs come from Gmail's answer: the later send needs the draft ID, and
    // pendingSendForMessage matches on the message ID. The baseline is taken after both are set,
    // so it describes the copy just saved.
    held.gmailDraftId = answer.id;
    held.gmailMessageId = answer.message.id;
    held.baselineSnapshot = held.snapshot();
    removeOldDraftsAfterSave(held);

    // The older message goes first. Another send may be held while that one is on its
    // way: it goes too, so the one held next never pushes an earlier one out unsent.
    while (pendingSend.get()) co_await sendHeldMessageNow();

    // Read after the wait above, so the message gets its full time. With a delay of 10 seconds and
    // an older send that took 3, the hold still ends 10 seconds from here.
    const std::int64_t delay = owner_.preferences().undoSendDelay.get();
    const Instant now = owner_.wallNow();
    PendingSend next{UUID::random(), held, answer.id, now + std::chrono::seconds(delay), now};
    // Must be set before the countdown starts, because the countdown gives up unless it finds its
    // own ID here.
    pendingSend.set(next);
    replaceTask(owner_.compose().pendingSendTask,
                spawn(owner_.scheduler(), pendingSendCountdown(delay, std::move(next))));
    spawn(owner_.scheduler(), reloadDraftsMailboxIfShown());
}

Task<void> ComposeState::pendingSendCountdown(std::int64_t delaySeconds, PendingSend held) {
    // Lets the code after a suspension tell whether the owner still exists before it touches any
    // member.
    const std::weak_ptr<int> alive = owner_.lifetime_;
    try {
        // A negative delay counts as 0.
        co_await sleepCountingSuspend(std::chrono::seconds(std::max<std::int64_t>(delaySeconds, 0)));
    } catch (const CancelledError&) {
        co_return;  // undone or sent now
    }
    // Catches a cancellation that came too late to interrupt the sleep.
    if ((co_await currentStopToken()).stop_requested() || alive.expired()) co_return;
    // If another message is held by now, this countdown is out of date and must not send it early.
    if (!pendingSend.get() || pendingSend.get()->id != held.id) co_return;
    if (pendingSendTask.get()) pendingSendTask.set(std::nullopt);  // does not cancel itself
    co_await sendPendingNow();
}

// Sends the held draft by its ID without uploading the text again. With nothing held it does
// nothing, so a second call is harmless.
Task<void> ComposeState::sendPendingNow() {
    if (!pendingSend.get()) co_return;
    const PendingSend held = *pendingSend.get();
    pendingSend.set(std::nullopt);  // undo and a second send now find nothing from here on
    // Follows the clearing of pendingSend without a suspension between, so the wait before
    // quitting finds one or the other set.
    ++sendsInFlight_;
    noteSending(held.draft.id, true);
    owner_.mailSync().beginSyncing();
    const std::weak_ptr<int> alive = owner_.lifetime_;
    // Carries the error out of the handler, since C++ does not allow co_await inside a catch block
    // and the failure path needs it.
    std::exception_ptr failure;
    try {
        const std::string token = co_await owner_.accountList().accessToken(held.draft.accountId);
        co_await owner_.gmailClient().sendDraft(held.gmailDraftId, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    // Announced before the slower steps below, so observers need not wait for the refresh.
    FinishedPendingSend outcome{UUID::random(), held.draft.id, !failure, held.gmailDraftId, held.draft.gmailMessageId};
    finishedPendingSend.set(outcome);
    if (failure) {
        if (quitting_ && !gmail::isCancellationError(failure)) ++sendFailuresWhileQuitting_;
        owner_.statusLine().showError(failure, "Send failed. The message is in Drafts");
        co_await reloadDraftsMailboxIfShown();
    } else {
        co_await runAfterSendSteps(held.draft);
    }
    noteSending(held.draft.id, false);
    --sendsInFlight_;
    owner_.mailSync().endSyncing();
}

// Cancels the countdown before sending, so that it does not send as well.
Task<void> ComposeState::sendHeldMessageNow() {
    if (const auto& task = owner_.compose().pendingSendTask.get()) task->cancel();
    owner_.compose().pendingSendTask.set(std::nullopt);
    co_await sendPendingNow();
}

// Works only while the message is still held; once sendPendingNow has cleared pendingSend, it
// returns at once. The body has no suspension, so a send cannot start halfway through.
void ComposeState::cancelPendingSend() {
    if (!pendingSend.get()) return;
    const PendingSend held = *pendingSend.get();
    if (const auto& task = owner_.compose().pendingSendTask.get()) task->cancel();
    owner_.compose().pendingSendTask.set(std::nullopt);
    pendingSend.set(std::nullopt);
    finishedPendingSend.set(
        FinishedPendingSend{UUID::random(), held.draft.id, false, held.gmailDraftId, held.draft.gmailMessageId});
    // The compose window may have stayed open during the hold. Then a status line is enough;
    // otherwise the held draft is opened again.
    if (!owner_.compose().openComposes.get().contains(held.draft.id)) {
        owner_.compose().openComposeWindow(held.draft);
    } else {
        owner_.statusLine().showStatus("Send cancelled. You can edit the message.");
    }
    spawn(owner_.scheduler(), reloadDraftsMailboxIfShown());
}

void ComposeState::noteSending(const UUID& draftID, bool sending) {
    draftsBeingSent.modify([&](std::set<UUID>& ids) {
        if (sending) {
            ids.insert(draftID);
        } else {
            ids.erase(draftID);
        }
    });
}

// Leaves out drafts whose message is being sent or held. With A, B and C open, A being sent and B
// held, only C is returned.
std::vector<ComposeDraft> ComposeState::draftsBeingWritten() const {
    std::vector<ComposeDraft> writing;
    const auto& held = pendingSend.get();
    for (const auto& [id, draft] : openComposes.get()) {
        if (draftsBeingSent.get().contains(id) || (held && held->draft.id == id)) continue;
        writing.push_back(draft);
    }
    return writing;
}

// If windows stay open until sent, the banner is needed only when the held draft's window has been
// closed.
bool ComposeState::showsPendingSendBanner() const {
    if (!pendingSend.get()) return false;
    if (!owner_.preferences().keepComposeOpenUntilSent.get()) return true;
    return !owner_.compose().openComposes.get().contains(pendingSend.get()->draft.id);
}

std::optional<PendingSend> ComposeState::pendingSendForMessage(const model::MailMessage& message) const {
    const auto& held = pendingSend.get();
    if (!held || !held->draft.gmailMessageId || *held->draft.gmailMessageId != message.gmailMessageId)
        return std::nullopt;
    return held;
}

// Archives first, so that the refresh already fetches the changed conversation. The owner is
// checked again after each wait, as it may be gone by then.
Task<void> ComposeState::runAfterSendSteps(ComposeDraft draft) {
    const std::weak_ptr<int> alive = owner_.lifetime_;
    if (owner_.preferences().sentSoundEnabled.get() && owner_.hooks_.playSound) owner_.hooks_.playSound("MailSent");
    co_await archiveConversationAfterSend(draft);
    if (alive.expired()) co_return;
    co_await owner_.mailSync().refresh();
    if (alive.expired()) co_return;
    owner_.statusLine().showStatus("Message sent");
    syncRecipientAccountsAfterSend(draft);
}

Task<void> ComposeState::archiveConversationAfterSend(ComposeDraft draft) {
    if (!draft.archivesAfterSend || !draft.threadId) co_return;
    // Only the IDs are filled in; the rest of the thread keeps its defaults.
    model::MailThread thread;
    thread.id = *draft.threadId;
    thread.accountId = draft.accountId;
    thread.gmailThreadId = *draft.threadId;
    co_await owner_.actions().archiveThread(std::move(thread));
}

void ComposeState::syncRecipientAccountsAfterSend(const ComposeDraft& draft) {
    owner_.mailSync().scheduleFollowUpInboxSync(draft.accountId, {draft.to, draft.cc, draft.bcc});
}

Task<void> ComposeState::finishPendingSendBeforeQuit() {
    quitting_ = true;
    sendFailuresWhileQuitting_ = 0;
    // The held send is watched through its handle, never told to write back: when it is
    // cancelled at the limit it ends on a later turn, after this frame is gone.
    TaskHandle held;
    // Covers a message still held, the send started below, and sends begun elsewhere that have not
    // finished.
    const auto sending = [&] { return pendingSend.get().has_value() || !held.isDone() || sendsInFlight_ > 0; };
    auto waited = std::chrono::milliseconds(0);
    while (sending() && waited < kQuitWaitLimit) {
        // A message on its way when quitting began may be held for undo only now: it goes too.
        if (pendingSend.get() && held.isDone()) held = spawn<void>(owner_.scheduler(), sendHeldMessageNow());
        // Gives the sends their turns to run. The time waited is the sum of these intervals, not a
        // clock reading.
        co_await sleepFor(kQuitPollInterval);
        waited += kQuitPollInterval;
    }
    // Read before the cancel below, which could change the answer.
    const bool timedOut = sending();
    held.cancel();
    quitting_ = false;
    if ((sendFailuresWhileQuitting_ > 0 || timedOut) && owner_.hooks_.postDesktopNotification) {
        owner_.hooks_.postDesktopNotification(
            "Send failed",
            timedOut ? "The message may not have been sent. It is in Drafts." : "The message is in Drafts.");
    }
}

}  // namespace nalvo::state
