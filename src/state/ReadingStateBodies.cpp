// Message bodies from the cache or Gmail, their attachment rows and inline images.

#include "state/AppState.h"

#include "attachments/AttachmentFiles.h"
#include "base/CancelledError.h"
#include "base/Log.h"
#include "gmail/GmailAPIError.h"

#include <algorithm>

namespace nalvo::state {

namespace {

constexpr std::string_view kEmbeddedPrefix = "embedded:";

// True for an HTTP 404 from Gmail and false for other errors. The exception has to be rethrown to
// learn its type, so the pointer must not be null; the caller asks only after a failure.
bool isNotFound(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const gmail::GmailAPIError& apiError) {
        return apiError.kind() == gmail::GmailAPIError::Kind::httpError && apiError.status() == 404;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Decides what counts as an attachment for the user. A part with a Content-ID that is not marked
// as an attachment is left out, as an image inside the text would be; one without a Content-ID is
// listed whatever its disposition.
bool ReadingState::isListedAttachment(const model::MailAttachment& attachment) {
    return attachment.disposition == model::AttachmentDisposition::attachment || !attachment.contentId;
}

// Returns the stored body while it is still valid. A body without an expiry does not age, and one
// that expires exactly now is already stale. A failed read is logged and treated like a missing
// body, so callers go on to Gmail.
std::optional<model::MailMessageBody> ReadingState::freshCachedBody(const model::MailMessage& message) const {
    std::optional<model::MailMessageBody> body;
    try {
        body = owner_.messageStore().fetchBody(message.id);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("reading a body failed: ") + error.what());
        return std::nullopt;
    }
    if (!body) return std::nullopt;
    if (!body->expiresAt || *body->expiresAt > owner_.wallNow()) return body;
    return std::nullopt;
}

// Answers at once, without the network. It returns nothing if the HTML refers to inline images
// that have not been filled in yet; fetchMessageBody can then supply them, starting from the same
// cached body.
std::optional<model::MailMessageBody> ReadingState::cachedBodyForDisplay(const model::MailMessage& message) const {
    auto body = freshCachedBody(message);
    if (!body) return std::nullopt;
    if (!body->bodyHTMLResolved && body->bodyHTML && !body->bodyHTML->empty()) {
        std::vector<model::MailAttachment> stored;
        try {
            // If the rows cannot be read, the list stays empty, no reference is found and the body
            // is given out as it is.
            stored = owner_.messageStore().fetchAttachments(message.id);
        } catch (const std::exception&) {
        }
        if (!attachments::inlineReferencedAttachments(*body->bodyHTML, stored).empty()) return std::nullopt;
    }
    return body;
}

// Uses a fresh cached body if there is one, otherwise fetches the message and stores its
// attachment rows and then its body. Both ways end in resolveInlineImages. On failure the result
// is empty; reportFailures decides whether the user hears of it.
Task<std::optional<model::MailMessageBody>> ReadingState::fetchMessageBody(model::MailMessage message,
                                                                           bool reportFailures) {
    // No rows are at hand on this path, so resolveInlineImages reads them from the store.
    if (auto cached = freshCachedBody(message))
        co_return co_await resolveInlineImages(message, std::move(*cached), std::nullopt);

    std::exception_ptr failure;
    std::optional<model::MailMessageBody> result;
    try {
        const std::string token = co_await owner_.accountList().accessToken(message.accountId);
        const auto fetched = co_await owner_.gmailClient().fetchFullMessage(message.gmailMessageId, token);
        // The rows come back with their new ids, which the embedded copies are filed under, and
        // are passed on below without being read again.
        auto rows = storeFetchedAttachments(fetched.body.attachments, message);
        model::MailMessageBody body;
        body.messageId = message.id;
        body.bodyText = fetched.body.bodyText;
        body.bodyHTML = fetched.body.bodyHTML;
        body.toRaw = fetched.body.toRaw;
        body.ccRaw = fetched.body.ccRaw;
        body.fetchedAt = owner_.wallNow();
        body.expiresAt = body.fetchedAt + bodyLifetime;
        // Stored before resolving: the resolution stores its HTML only when every
        // image was found, so an incomplete one is retried at the next display.
        owner_.messageStore().upsertBody(body);
        result = co_await resolveInlineImages(message, std::move(body), std::move(rows));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return result;
    // Gmail no longer has the message, so it is removed here too, even when failures are not to be
    // reported; the flag then merely silences the status line.
    if (isNotFound(failure)) removeDeletedMessage(message, reportFailures);
    else if (reportFailures) owner_.statusLine().showError(failure, "Failed to load body");
    co_return std::nullopt;
}

// Makes sure a body was fetched if none is fresh, then returns the listed rows from the store. The
// body itself is not returned. After a failed fetch, rows from an earlier one may still be found.
Task<std::vector<model::MailAttachment>> ReadingState::loadMessageBody(model::MailMessage message) {
    if (!freshCachedBody(message)) co_await fetchMessageBody(message, true);
    std::vector<model::MailAttachment> stored;
    try {
        stored = owner_.messageStore().fetchAttachments(message.id);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("reading attachments failed: ") + error.what());
    }
    std::vector<model::MailAttachment> listed;
    std::ranges::copy_if(stored, std::back_inserter(listed), isListedAttachment);
    co_return listed;
}

// Replaces the Content-ID references in the HTML with the image data. A missing token or image
// does not fail the call: the body comes back with as much filled in as could be obtained. If no
// rows are given, those in the store are used.
Task<model::MailMessageBody> ReadingState::resolveInlineImages(
    model::MailMessage message, model::MailMessageBody body, std::optional<std::vector<model::MailAttachment>> given) {
    if (!body.bodyHTML || body.bodyHTML->empty()) co_return body;
    std::vector<model::MailAttachment> candidates;
    if (given) {
        candidates = std::move(*given);
    } else {
        try {
            candidates = owner_.messageStore().fetchAttachments(message.id);
        } catch (const std::exception&) {
        }
    }
    const auto referenced = attachments::inlineReferencedAttachments(*body.bodyHTML, candidates);
    if (referenced.empty()) co_return body;
    // Filled in by an earlier call, so nothing is downloaded again.
    if (body.bodyHTMLResolved && !body.bodyHTMLResolved->empty()) co_return body;

    std::string token;
    try {
        token = co_await owner_.accountList().accessToken(message.accountId);
    } catch (...) {
        co_return body;
    }

    // Keyed by gmailAttachmentId, which for embedded parts is the prefixed id and so is present
    // there too.
    std::map<std::string, std::string> images;
    bool incomplete = false;
    for (const auto& attachment : referenced) {
        std::optional<std::string> bytes;
        try {
            bytes = attachments::cachedEmbeddedAttachmentData(owner_.folders(), message.id, attachment);
        } catch (const std::exception&) {
        }
        if (bytes) {
            images[attachment.gmailAttachmentId] = std::move(*bytes);
            continue;
        }
        // Without a stored copy there is nowhere to get these bytes from: Gmail knows neither an
        // empty nor a prefixed id.
        if (attachment.gmailAttachmentId.empty() || attachment.gmailAttachmentId.starts_with(kEmbeddedPrefix)) {
            incomplete = true;
            continue;
        }
        std::exception_ptr failure;
        try {
            images[attachment.gmailAttachmentId] = co_await owner_.gmailClient().fetchAttachment(
                message.gmailMessageId, attachment.gmailAttachmentId, token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A cancelled download gives up the whole resolution, including images already
            // collected, and returns the body unchanged.
            if (isCancellationError(failure)) co_return body;
            incomplete = true;
        }
    }
    if (images.empty()) co_return body;

    // The original stays in bodyHTML, so a later attempt can start from the unreplaced references.
    // With two of three images found, this result shows the two, but it is not stored.
    body.bodyHTMLResolved = attachments::replacingContentIDsWithDataURIs(*body.bodyHTML, referenced, images);
    if (!incomplete) {
        try {
            owner_.messageStore().upsertBody(body);
        } catch (const std::exception& error) {
            log::error(owner_.logCategory, std::string("storing a resolved body failed: ") + error.what());
        }
    }
    co_return body;
}

// Turns the parsed parts into rows, writes embedded bytes to disk and replaces the message's rows
// in the store. The order matters: old copies go first, since after the replacement no row would
// name them.
std::vector<model::MailAttachment> ReadingState::storeFetchedAttachments(
    const std::vector<model::ParsedAttachmentInfo>& parts, const model::MailMessage& message) {
    std::vector<model::MailAttachment> rows;
    // The rows about to be replaced name the embedded copies of the last fetch;
    // their bytes are written again under the new ids.
    attachments::removeEmbeddedAttachmentData(owner_.folders(), message.id);
    for (const auto& part : parts) {
        model::MailAttachment row;
        row.id = UUID::random();
        row.messageId = message.id;
        // An embedded part gets an id made from the prefix and its own row id, so it is unique and
        // can be told from an id Gmail gave out.
        row.gmailAttachmentId =
            part.embeddedData ? std::string(kEmbeddedPrefix) + row.id.text() : part.gmailAttachmentId;
        row.filename = part.filename;
        row.mimeType = part.mimeType;
        row.size = part.size;
        row.contentId = part.contentId;
        row.disposition = part.disposition;
        rows.push_back(row);
        if (part.embeddedData) {
            const auto& data = *part.embeddedData;
            attachments::saveEmbeddedAttachmentData(
                owner_.folders(), std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), message.id,
                row);
        }
    }
    // Replaced even if the list is empty, so rows from an earlier fetch do not linger.
    owner_.messageStore().replaceAttachments(message.id, rows);
    syncHasAttachments(message, rows);
    return rows;
}

// Brings the message's attachment flag into line with its rows, in the store and in the lists on
// screen. Parts shown inside the text do not count: a message with just an inline logo gets false.
void ReadingState::syncHasAttachments(const model::MailMessage& message,
                                      const std::vector<model::MailAttachment>& attachments) {
    const bool listed = std::ranges::any_of(attachments, isListedAttachment);
    // An unchanged flag ends here, which spares a write and the resetting of three lists.
    if (listed == message.hasAttachments) return;
    model::MailMessage updated = message;
    updated.hasAttachments = listed;
    // A failed write is logged, and the lists are corrected all the same.
    try {
        owner_.messageStore().upsertMessage(updated);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("storing the attachment flag failed: ") + error.what());
    }
    // Works on a copy and returns it, so each list is changed by a single set() with the finished
    // value.
    const auto correct = [&](std::vector<model::MailMessage> list) {
        for (auto& entry : list)
            if (entry.id == message.id) entry.hasAttachments = listed;
        return list;
    };
    threadMessages.set(correct(threadMessages.get()));
    owner_.mailboxList().messages.set(correct(owner_.mailboxList().messages.get()));
    // The rows show the conversations, not the messages: they take it too.
    auto threads = owner_.mailboxList().threads.get();
    for (auto& thread : threads) thread.messages = correct(std::move(thread.messages));
    owner_.mailboxList().threads.set(std::move(threads));
}

// Removes the message locally, its files included, and takes it out of the selection. A failed
// delete in the store is logged and does not stop the rest.
void ReadingState::removeDeletedMessage(const model::MailMessage& message, bool showStatusText) {
    try {
        owner_.messageStore().deleteMessage(message.accountId, message.gmailMessageId);
    } catch (const std::exception& error) {
        log::error(owner_.logCategory, std::string("removing a deleted message failed: ") + error.what());
    }
    attachments::removeMessageAttachmentFolder(owner_.folders(), message.id);
    if (owner_.mailboxList().selectedMessageIDs.get().contains(message.id)) {
        owner_.mailboxList().selectedMessageIDs.modify([&](auto& ids) { ids.erase(message.id); });
        // The last selected message must be one that is still selected. With A and B selected and
        // A deleted, B takes its place; with A alone, there is none.
        if (owner_.mailboxList().lastSelectedMessageID.get() == message.id) {
            const auto& remaining = owner_.mailboxList().selectedMessageIDs.get();
            owner_.mailboxList().lastSelectedMessageID.set(remaining.empty() ? std::nullopt
                                                                             : std::optional<UUID>(*remaining.begin()));
        }
    }
    if (owner_.mailboxList().selectionAnchorMessageID.get() == message.id)
        owner_.mailboxList().selectionAnchorMessageID.set(std::nullopt);
    // Reloaded after the selection has been put right, so the new list does not meet an id that is
    // gone.
    owner_.mailboxList().reloadMailbox();
    if (showStatusText)
        owner_.statusLine().showStatus("That message was deleted in Gmail and is removed from the list.");
}

}  // namespace nalvo::state
