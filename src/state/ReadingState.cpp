// Opening the selected conversation and reopening Gmail drafts.

#include "state/AppState.h"

#include "compose/ReplyQuoting.h"

#include "base/Log.h"
#include "model/MailThread.h"
#include "model/TextUtilities.h"
#include "sync/SyncService.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// Missing, empty and whitespace-only text all count as blank; all_of is true for an empty string.
// Only these six ASCII characters are whitespace here, so a non-breaking space counts as content.
bool isBlankText(const std::optional<std::string>& text) {
    if (!text) return true;
    return std::ranges::all_of(
        *text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; });
}

std::string subjectOf(const std::optional<gmail::GmailMessagePart>& payload) {
    if (!payload || !payload->headers) return {};
    return gmail::headerText("Subject", *payload->headers);
}

}  // namespace

// Shows the conversation in two steps: first the stored copy, then the synced one if a sync is due
// and succeeds. The id is taken by value because it is used again after the awaits.
Task<void> ReadingState::loadThread(UUID messageID) {
    // Comes before the early returns, so the prefetch is rescheduled even when the message or its
    // account is not found.
    scheduleBodyPrefetch(messageID);

    const auto message = owner_.mailboxList().findMessage(messageID);
    // An unknown message empties the pane and ends here, with no sync and no marking as read.
    if (!message) {
        threadMessages.set({});
        co_return;
    }
    const auto account = owner_.accountList().accountWithID(message->accountId);
    // Without its account there is nothing to sync with, so the message is shown alone and is not
    // marked as read here.
    if (!account) {
        threadMessages.set({*message});
        co_return;
    }

    std::vector<model::MailMessage> stored;
    try {
        stored = owner_.messageStore().threadMessages(account->id, message->gmailThreadId);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("reading a conversation failed: ") + error.what());
        // If the store cannot be read, the message already at hand stands in for the conversation.
        stored = {*message};
    }
    // Set before the network is awaited, so the reader does not wait for Gmail to see the stored
    // mail.
    threadMessages.set(std::move(stored));

    const std::string key = model::MailThread::conversationKey(account->id, message->gmailThreadId);
    const auto synced = threadSyncedAt.get().find(key);
    // Fresh means strictly under the interval: synced 119 seconds ago opens from the store,
    // exactly 120 seconds ago syncs again. A conversation with no recorded time is not fresh.
    const bool fresh = synced != threadSyncedAt.get().end() && owner_.wallNow() - synced->second < threadResyncInterval;
    if (!fresh) {
        std::optional<std::vector<model::MailMessage>> result;
        try {
            result = co_await owner_.syncService().syncThread(*account, message->gmailThreadId);
        } catch (const std::exception& error) {
            // The stored copy stays shown; the next opening tries again.
            log::info(owner_.logCategory, std::string("conversation sync failed: ") + error.what());
        }
        // The time is recorded only after a successful sync; recording it on failure would hold
        // back the next attempt for two minutes.
        if (result) {
            threadSyncedAt.modify([&](auto& map) { map[key] = owner_.wallNow(); });
            threadMessages.set(std::move(*result));
            owner_.mailboxList().reloadMailbox();
        }
    }

    // Reached after a fresh opening and a failed sync too, so marking as read does not depend on
    // the network. The task ends only when this wait does.
    co_await markReadAfterDelay(messageID);
}

// Only rearranges data already fetched. Attachments and inline images need further requests, which
// openDraft makes afterwards.
ComposeDraft ReadingState::draftFromGmailMessage(const model::MailMessage& message,
                                                 const gmail::GmailFullMessageDTO& fetched, std::string gmailDraftId) {
    const auto& body = fetched.body;
    ComposeDraft draft;
    // A new local id; the link to the draft in Gmail is kept by gmailDraftId and gmailMessageId
    // below.
    draft.id = UUID::random();
    draft.accountId = message.accountId;
    draft.isRichBody = !isBlankText(body.bodyHTML);
    draft.subject = subjectOf(fetched.payload);
    const std::string lowerSubject = model::lowercased(draft.subject);
    // A reply header outweighs the subject: "Fwd: Plan" with In-Reply-To is a reply, without it a
    // forward. "Re: Plan" without the header is a new message.
    if (!isBlankText(body.inReplyTo)) draft.mode = ComposeMode::reply;
    else if (lowerSubject.starts_with("fwd:") || lowerSubject.starts_with("fw:")) draft.mode = ComposeMode::forward;
    else draft.mode = ComposeMode::newMessage;
    draft.to = body.toRaw.value_or("");
    draft.cc = body.ccRaw.value_or("");
    draft.bcc = body.bccRaw.value_or("");
    draft.bodyPlain = body.bodyText.value_or("");
    draft.bodyHTML = body.bodyHTML.value_or("");
    // A saved reply carries Gmail's quote block: it goes back under the body.
    if (draft.isRichBody) {
        // All three parts are replaced together, so the quote is not left in the body as well.
        // When no quote is found both bodies stay as fetched; plain drafts are not split at all.
        if (auto split = compose::splitGmailQuote(draft.bodyPlain, draft.bodyHTML)) {
            draft.bodyPlain = std::move(split->plainText);
            draft.bodyHTML = std::move(split->html);
            draft.quotedOriginal = std::move(split->quote);
        }
    }
    draft.threadId = message.gmailThreadId;
    draft.inReplyTo = body.inReplyTo;
    draft.references = body.references;
    draft.gmailDraftId = std::move(gmailDraftId);
    draft.gmailMessageId = message.gmailMessageId;
    return draft;
}

// Messages without the DRAFT label are ignored silently. The message is taken by value since it is
// used across several awaits.
Task<void> ReadingState::openDraft(model::MailMessage message) {
    if (std::ranges::find(message.labelIds, "DRAFT") == message.labelIds.end()) co_return;

    // A draft still waiting to be sent is not fetched: opening it clears the selection and cancels
    // the sending instead.
    if (owner_.compose().pendingSendForMessage(message)) {
        owner_.mailboxList().selectedMessageIDs.set({});
        owner_.mailboxList().lastSelectedMessageID.set(std::nullopt);
        owner_.mailboxList().selectionAnchorMessageID.set(std::nullopt);
        owner_.compose().cancelPendingSend();
        co_return;
    }

    // Both ways out below call endSyncing() once; a new return after this point needs its own
    // call.
    owner_.mailSync().beginSyncing();
    std::optional<ComposeDraft> draft;
    // Holds the exception until after the try block, so that one branch handles it together with a
    // draft that was not found.
    std::exception_ptr failure;
    bool notFound = false;
    try {
        const std::string token = co_await owner_.accountList().accessToken(message.accountId);
        const auto draftID = co_await owner_.gmailClient().findDraftID(message.gmailMessageId, token);
        if (!draftID) {
            notFound = true;
        } else {
            const auto fetched = co_await owner_.gmailClient().fetchFullMessage(message.gmailMessageId, token);
            draft = draftFromGmailMessage(message, fetched, *draftID);
            // Both report their own failures and never stop the opening.
            draft->attachments = co_await owner_.compose().loadDraftAttachments(message, fetched.body.attachments);
            // Runs after draftFromGmailMessage has split off the quote, so it works on the
            // remaining body and replaces it with the result.
            draft->bodyHTML =
                co_await owner_.compose().loadDraftInlineImages(message, fetched.body.attachments, draft->bodyHTML);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The selection is left alone on failure, so the message stays selected.
    if (failure || notFound) {
        if (notFound) owner_.statusLine().showErrorMessage("Could not find this draft in Gmail.");
        else owner_.statusLine().showError(failure, "Could not open draft");
        owner_.mailSync().endSyncing();
        co_return;
    }

    owner_.mailboxList().selectedMessageIDs.set({});
    owner_.mailboxList().lastSelectedMessageID.set(std::nullopt);
    owner_.mailboxList().selectionAnchorMessageID.set(std::nullopt);
    // The draft is set here: the try block either filled it, recorded a failure or set notFound,
    // and the last two have returned.
    owner_.compose().openComposeWindow(std::move(*draft));
    owner_.mailSync().endSyncing();
}

}  // namespace nalvo::state
