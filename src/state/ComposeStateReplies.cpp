// Replies and forwards prepared from Gmail's copy of a message, forwards of whole
// messages as .eml files, and the files a message is shared or printed as.

#include "state/AppState.h"

#include "attachments/AttachmentFiles.h"
#include "base/CancelledError.h"
#include "base/FileNames.h"
#include "base/Log.h"
#include "compose/ReplyDraft.h"
#include "compose/ReplyQuoting.h"
#include "base/Base64.h"
#include "editor/InlineImageStore.h"
#include "render/PrintDocument.h"
#include "render/TrackerBlocking.h"
#include "gmail/UserFacingError.h"
#include "gmail/MIMEPayloadDecoder.h"
#include "model/DateDisplay.h"
#include "model/TextUtilities.h"
#include "render/HTMLToPlainText.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <span>

namespace nalvo::state {

namespace {

// Owner-only, written to a temporary name beside it and renamed; a failure names the file.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    // Only filesystem errors are reworded, so the user reads the bare file name and not the whole
    // path. Any other exception passes through unchanged.
    try {
        attachments::writeAttachmentFile(path, bytes, 0600);
    } catch (const std::filesystem::filesystem_error&) {
        throw std::runtime_error("Could not write the file " + path.filename().string() + ".");
    }
}

std::string formatForwardDate(Instant date) {
    return model::DateDisplay::current().formatDetailDate(date, false, date);
}

std::string trimmed(std::string_view text) { return std::string(model::trimWhitespace(text)); }

// Writes the bytes to the path that composeAttachmentFileURL gives for fileName and describes the
// result for a draft. The file name in the description comes from that path, not from fileName, so
// it agrees with what is on disk. It throws when the write fails, so an attachment is returned
// only once its file is written.
model::ComposeAttachment writeComposeAttachment(const Folders& folders, std::string_view fileName,
                                                std::string_view bytes, std::string mimeType) {
    const std::filesystem::path file = attachments::composeAttachmentFileURL(folders, fileName);
    writeFileAtomically(file, bytes);
    model::ComposeAttachment attachment;
    attachment.id = UUID::random();
    attachment.url = attachments::fileURL(file);
    attachment.filename = file.filename().string();
    attachment.mimeType = std::move(mimeType);
    attachment.size = static_cast<std::int64_t>(bytes.size());
    return attachment;
}

}  // namespace

std::string ComposeState::emlFileName(std::string_view subject) {
    // The subject is cleaned on its own first: one of only dots or NULs would
    // otherwise lose its stem and leave "eml".
    const std::string stem = safeFileNameComponent(trimmed(subject), "Message");
    // The joined name is cleaned again as a whole, since the stem was checked without its
    // extension.
    return safeFileNameComponent(stem + ".eml", "Message.eml");
}

// The name starts with the day of the message in UTC, which can differ from the local day near
// midnight. A message of 5 March 2024 with the subject "Re: Plan" gives "2024-03-05 Re- Plan.pdf"
// before the last cleaning.
std::string ComposeState::pdfFileName(const model::MailMessage& first) {
    const std::int64_t micros = first.sortDate().unixMicroseconds();
    // Times before 1970 are rounded down, not toward zero. For -1 microsecond the sum is (-1 -
    // 999999) / 1000000 = -1 second, which falls on 1969-12-31; plain division would give 0 and so
    // 1970-01-01.
    const std::time_t time =
        static_cast<std::time_t>(micros >= 0 ? micros / 1'000'000 : (micros - 999'999) / 1'000'000);
    std::tm utc{};
    gmtime_r(&time, &utc);
    // A date with a four-digit year takes 10 characters and the closing NUL, 11 in all.
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &utc);
    std::string name = std::string(date) + " " + (first.subject.empty() ? std::string("Message") : first.subject);
    // Slashes and colons become dashes before the general cleaning, so that "Q1/Q2" stays readable
    // as "Q1-Q2" and cannot be taken for a folder and a file.
    std::ranges::replace(name, '/', '-');
    std::ranges::replace(name, ':', '-');
    return safeFileNameComponent(name + ".pdf", "Message.pdf");
}

// Looks for the conversation holding this message first in the open thread, then in the visible
// threads, where the first match wins. The result is a copy sorted by ascending date.
std::vector<model::MailMessage> ComposeState::conversationMessagesOf(const model::MailMessage& message) const {
    std::vector<model::MailMessage> list;
    const auto& open = owner_.reading().threadMessages.get();
    if (std::ranges::any_of(open, [&](const auto& m) { return m.id == message.id; })) {
        list = open;
    } else {
        for (const auto& thread : owner_.mailboxList().visibleThreads()) {
            if (std::ranges::any_of(thread.messages, [&](const auto& m) { return m.id == message.id; })) {
                list = thread.messages;
                break;
            }
        }
    }
    // A message found in neither place stands alone, so the list is never empty and its first
    // element can be used without a check.
    if (list.empty()) list.push_back(message);
    // The sort is stable: messages with equal dates keep the order they had in their thread.
    std::ranges::stable_sort(list, {}, [](const model::MailMessage& m) { return m.sortDate(); });
    return list;
}

// Builds the reply from two sources: the headers come from Gmail each time, the body from the
// local store if it has one. The message is taken by value because the coroutine still needs it
// after its first suspension, when the caller's object may be gone.
Task<void> ComposeState::replyToMessage(model::MailMessage message, bool replyAll) {
    const auto account = owner_.accountList().accountWithID(message.accountId);
    // Leaving here is fine without endSyncing, because beginSyncing has not run yet; each later
    // path has to pair the two.
    if (!account) co_return;
    owner_.mailSync().beginSyncing();
    try {
        const std::string token = co_await owner_.accountList().accessToken(account->id);
        std::optional<model::MailMessageBody> cached;
        try {
            // An unreadable cache is only logged. The body then counts as missing and is requested
            // from Gmail with the headers, so the reply can still be made.
            cached = owner_.messageStore().fetchBody(message.id);
        } catch (const std::exception& error) {
            log::notice(owner_.logCategory, std::string("cached body not readable: ") + error.what());
        }
        // A stored body with neither text nor HTML counts as missing too.
        const bool needsBody = !cached || (!cached->bodyText && !cached->bodyHTML);
        const gmail::GmailComposeContext context =
            co_await owner_.gmailClient().fetchComposeContext(message.gmailMessageId, needsBody, token);

        ComposeDraft draft = compose::makeReplyDraft(message, *account, context, replyAll, UUID::random());
        composeSignatureHTML(draft, account->id, std::nullopt);
        QuotedMessage quote;
        // The date in the attribution is the one Gmail returned, then the message's internal date,
        // then its plain date.
        quote.attribution = compose::replyAttribution(
            context.fromRaw, context.date.value_or(message.internalDate.value_or(message.date)));
        // The first source present wins: stored text, stored HTML turned into text, the text just
        // fetched, and last the short snippet. The fetched text matters only when the store had
        // neither form, which is also when needsBody asked for it.
        if (cached && cached->bodyText) quote.text = *cached->bodyText;
        else if (cached && cached->bodyHTML) quote.text = render::htmlToPlainText(*cached->bodyHTML);
        else if (context.bodyText) quote.text = *context.bodyText;
        else quote.text = message.snippet;
        // HTML for the quote comes only from the store. A body that had to be fetched is quoted as
        // plain text, with both HTML fields left unset.
        if (cached) {
            quote.html = cached->bodyHTML;
            quote.displayHTML = cached->bodyHTMLResolved ? cached->bodyHTMLResolved : cached->bodyHTML;
        }
        draft.quotedOriginal = std::move(quote);
        owner_.compose().openComposeWindow(std::move(draft));
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not prepare reply");
    }
    // Reached after success and after failure alike, because the handler above swallows every
    // exception. A return added inside the try block would have to end the syncing itself.
    owner_.mailSync().endSyncing();
}

// A given bodyText is forwarded as it is and spares fetching the body; without one, Gmail is asked
// for it along with the headers.
Task<void> ComposeState::forwardMessage(model::MailMessage message, std::optional<std::string> bodyText) {
    const auto account = owner_.accountList().accountWithID(message.accountId);
    if (!account) co_return;
    owner_.mailSync().beginSyncing();
    try {
        const std::string token = co_await owner_.accountList().accessToken(account->id);
        const gmail::GmailComposeContext context =
            co_await owner_.gmailClient().fetchComposeContext(message.gmailMessageId, !bodyText.has_value(), token);
        const std::string dateText =
            formatForwardDate(context.date.value_or(message.internalDate.value_or(message.date)));
        // An empty string still counts as given: bodyText "" forwards an empty body, while an
        // unset one falls back to the fetched text and then to the snippet.
        const std::string forwarded = bodyText ? *bodyText : context.bodyText.value_or(message.snippet);

        ComposeDraft draft;
        draft.id = UUID::random();
        draft.accountId = account->id;
        draft.mode = ComposeMode::forward;
        draft.subject = compose::forwardSubject(context.subject);
        // The header block goes into the plain body itself, so nothing is set as quotedOriginal
        // here. It shows the subject as Gmail has it, while the draft's own subject passes through
        // forwardSubject.
        draft.bodyPlain = "---------- Forwarded message ----------\nFrom: " + context.fromRaw + "\nDate: " + dateText +
                          "\nSubject: " + context.subject + "\nTo: " + context.toRaw + "\n\n" + forwarded;
        draft.sourceMessageId = message.id;
        // This call reports its own failures and returns the files it could get, so a lost
        // attachment does not stop the forward from opening.
        draft.attachments = co_await loadForwardAttachments(message);
        composeSignatureHTML(draft, account->id, std::nullopt);
        owner_.compose().openComposeWindow(std::move(draft));
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not prepare forward");
    }
    owner_.mailSync().endSyncing();
}

// Fetches the raw source of each message, stores it as an .eml file and opens one draft with all
// of them. The draft belongs to the account of the first message.
Task<void> ComposeState::forwardAsAttachment(std::vector<model::MailMessage> messages) {
    if (messages.empty()) co_return;
    const auto account = owner_.accountList().accountWithID(messages.front().accountId);
    if (!account) co_return;
    owner_.mailSync().beginSyncing();
    std::vector<model::ComposeAttachment> attachments;
    for (const model::MailMessage& message : messages) {
        try {
            // The token is that of the message's own account, so the selection may span several
            // accounts. The try block sits inside the loop so that one failed message does not end
            // the others.
            const std::string token = co_await owner_.accountList().accessToken(message.accountId);
            const std::string raw = co_await owner_.gmailClient().fetchRawMessage(message.gmailMessageId, token);
            const auto bytes = decodeBase64URL(raw);
            if (!bytes) continue;  // undecodable: skipped without a report
            attachments.push_back(
                writeComposeAttachment(owner_.folders(), emlFileName(message.subject), *bytes, "message/rfc822"));
        } catch (...) {
            owner_.statusLine().showError(std::current_exception(),
                                          "Could not attach \u201C" + message.subject + "\u201D");
        }
    }
    // With no file at all there is nothing to forward and no window opens. This return skips the
    // end of the function, so it ends the syncing here.
    if (attachments.empty()) {
        owner_.mailSync().endSyncing();
        co_return;
    }
    // Counts distinct subjects by exact comparison. Two messages both called "Plan" leave one
    // entry and the draft takes the forward form of "Plan"; "Plan" and "Re: Plan" leave two and
    // the subject becomes "Fwd: 2 messages".
    std::set<std::string> subjects;
    for (const auto& message : messages) subjects.insert(message.subject);
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountId = account->id;
    draft.mode = ComposeMode::forward;
    draft.attachments = std::move(attachments);
    draft.subject = subjects.size() == 1 ? compose::forwardSubject(messages.front().subject)
                                         : "Fwd: " + std::to_string(messages.size()) + " messages";
    draft.sourceMessageId = messages.front().id;
    composeSignatureHTML(draft, account->id, std::nullopt);
    owner_.compose().openComposeWindow(std::move(draft));
    owner_.mailSync().endSyncing();
}

// Stores the message source as an .eml file and hands its path to the platform's share hook. Any
// failure before the file is complete is shown and ends the share, so the hook never gets a path
// without a written file.
Task<void> ComposeState::shareMessage(model::MailMessage message) {
    std::filesystem::path file;
    try {
        const std::string token = co_await owner_.accountList().accessToken(message.accountId);
        const std::string raw = co_await owner_.gmailClient().fetchRawMessage(message.gmailMessageId, token);
        const auto bytes = decodeBase64URL(raw);
        // Thrown, not returned, so that it reaches the handler below and the user is told.
        // forwardAsAttachment skips such a message instead.
        if (!bytes) throw std::runtime_error("Gmail sent a source Nalvo could not read.");
        file = attachments::composeAttachmentFileURL(owner_.folders(), emlFileName(message.subject));
        writeFileAtomically(file, *bytes);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not share the message");
        co_return;
    }
    // The subject and the link back to the message go along as text; a message
    // without a link is shared as the file alone, and that is not an error.
    std::optional<std::string> text;
    try {
        // The text is assigned only once the link has arrived. If messageLink throws, it stays
        // unset and not even the subject is passed on.
        text = message.subject + "\n" + co_await owner_.reading().messageLink(message);
    } catch (const CancelledError&) {
        // Cancellation must leave the function, or a cancelled share would go on to the hook
        // below.
        throw;
    } catch (...) {
    }
    if (owner_.hooks_.shareFile) owner_.hooks_.shareFile(file, std::move(text));
}

// Collects bodies and attachment lists, renders them into one HTML document and gives it to the
// print hook. The same hook serves paper and PDF; pdfFile is set only for a PDF.
Task<void> ComposeState::printMessages(std::vector<model::MailMessage> messages, bool asPDF) {
    if (messages.empty() || !owner_.hooks_.printDocument) co_return;
    AppState::PlatformHooks::PrintRequest request;
    if (asPDF) {
        // The target is asked for before any body is loaded, so cancelling costs no downloads.
        if (!owner_.hooks_.chooseAttachmentSaveURL) co_return;
        request.pdfFile =
            co_await owner_.hooks_.chooseAttachmentSaveURL(pdfFileName(messages.front()), "application/pdf");
        if (!request.pdfFile) co_return;  // cancelled: nothing printed, nothing said
    }
    // One after the other; a message whose body cannot be had is printed without it.
    std::vector<render::PrintableMessage> printable;
    for (const auto& message : messages) {
        const auto body = co_await owner_.reading().fetchMessageBody(message, true);
        // Despite its name, this call supplies the attachment list here; the body is the result of
        // the line above.
        const auto attachments = co_await owner_.reading().loadMessageBody(message);
        render::PrintableMessage item;
        item.subject = message.subject;
        item.from = message.senderName && !message.senderName->empty()
                        ? *message.senderName + " <" + message.senderEmail + ">"
                        : message.senderEmail;
        // The recipients kept with the message stand in when the body has none. Cc has no such
        // substitute and is missing without a body.
        item.to = body && body->toRaw ? body->toRaw : message.recipientsRaw;
        if (body) item.cc = body->ccRaw;
        item.date = message.sortDate();
        if (body) {
            item.bodyHTML = body->bodyHTMLResolved ? body->bodyHTMLResolved : body->bodyHTML;
            // Tracking images are taken out of the HTML before it enters the document. The same
            // preference is also passed to the hook further down.
            if (item.bodyHTML && owner_.preferences().blockTrackers.get())
                item.bodyHTML = render::blockTrackingImages(*item.bodyHTML).html;
        }
        // The text is filled in even when there is HTML, and falls back to the snippet.
        item.bodyText = body && body->bodyText ? *body->bodyText : message.snippet;
        // An inline part with a content ID belongs to the body and is not listed. A part marked as
        // an attachment is listed even if it has an ID, and so is an inline part without one.
        for (const auto& attachment : attachments)
            if (attachment.disposition == model::AttachmentDisposition::attachment || !attachment.contentId)
                item.attachments.push_back({attachment.filename, attachment.size});
        printable.push_back(std::move(item));
    }
    // Read once and used for both the document and the hook, so the two follow the same rule.
    request.allowsInsecureContent = owner_.preferences().loadInsecureRemoteContent.get();
    request.blocksTrackers = owner_.preferences().blockTrackers.get();
    request.document = render::makePrintHTML(printable, request.allowsInsecureContent);
    request.title = messages.front().subject.empty() ? std::string("Message") : messages.front().subject;
    owner_.hooks_.printDocument(std::move(request));
}

// Failures end in the status line, not with the caller: without a part list the result is empty,
// and a single failed file is left out. Unlike loadDraftAttachments, it does not filter the listed
// parts by disposition.
Task<std::vector<model::ComposeAttachment>> ComposeState::loadForwardAttachments(model::MailMessage message) {
    std::vector<model::ComposeAttachment> result;
    std::vector<model::ParsedAttachmentInfo> parts;
    std::string token;
    try {
        // The message's files as Gmail lists them (the reading path caches the same).
        token = co_await owner_.accountList().accessToken(message.accountId);
        const gmail::GmailFullMessageDTO full =
            co_await owner_.gmailClient().fetchFullMessage(message.gmailMessageId, token);
        parts = gmail::listedAttachments(full.payload);
    } catch (...) {
        owner_.statusLine().showError(std::current_exception(), "Could not include the attachments in forward");
        co_return result;
    }
    for (const auto& part : parts) {
        try {
            std::string bytes;
            if (part.embeddedData) {
                bytes.assign(part.embeddedData->begin(), part.embeddedData->end());
            } else {
                // Requested again for each download, since the token used for the listing could
                // expire during a long series.
                token = co_await owner_.accountList().accessToken(message.accountId);
                bytes = co_await owner_.gmailClient().fetchAttachment(message.gmailMessageId, part.gmailAttachmentId,
                                                                      token);
            }
            result.push_back(writeComposeAttachment(owner_.folders(), part.filename, bytes, part.mimeType));
        } catch (...) {
            owner_.statusLine().showError(std::current_exception(),
                                          "Could not include " + part.filename + " in forward");
        }
    }
    co_return result;
}

// Takes the part list from the caller and restores only the real files of a draft. A file that
// cannot be loaded is reported and left out, and the loop goes on.
Task<std::vector<model::ComposeAttachment>> ComposeState::loadDraftAttachments(
    model::MailMessage message, std::vector<model::ParsedAttachmentInfo> parts) {
    std::vector<model::ComposeAttachment> result;
    for (const auto& part : parts) {
        // Inline parts with a content ID are skipped here; loadDraftInlineImages handles those.
        const bool isFile = part.disposition == model::AttachmentDisposition::attachment || !part.contentId;
        if (!isFile) continue;
        try {
            std::string bytes;
            if (part.embeddedData) {
                // Came inside the message: nothing to download.
                bytes.assign(part.embeddedData->begin(), part.embeddedData->end());
            } else {
                const std::string token = co_await owner_.accountList().accessToken(message.accountId);
                bytes = co_await owner_.gmailClient().fetchAttachment(message.gmailMessageId, part.gmailAttachmentId,
                                                                      token);
            }
            result.push_back(writeComposeAttachment(owner_.folders(), part.filename, bytes, part.mimeType));
        } catch (...) {
            owner_.statusLine().showError(std::current_exception(), "Could not include " + part.filename + " in draft");
        }
    }
    co_return result;
}

// Puts the images that the draft's HTML refers to into the inline image store and returns the
// HTML, changed only where an image had to be stored under another ID.
Task<std::string> ComposeState::loadDraftInlineImages(model::MailMessage message,
                                                      std::vector<model::ParsedAttachmentInfo> parts,
                                                      std::string html) {
    namespace images = editor::InlineImageStore;
    // Only referenced IDs matter: a part that the HTML does not mention is never downloaded, and
    // HTML without references returns at once.
    const auto referenced = images::contentIDs(html);
    const std::set<std::string> keys(referenced.begin(), referenced.end());
    if (keys.empty()) co_return html;
    // Ids from outside that cannot name a file are stored under ids of our own.
    std::map<std::string, std::string> renamed;
    for (const auto& part : parts) {
        if (part.disposition != model::AttachmentDisposition::inline_ || !part.contentId) continue;
        // Normalized so that it can be compared with the IDs found in the HTML.
        const std::string key = gmail::normalizeContentID(*part.contentId);
        // The second test skips a further part with an ID that already has a replacement, which
        // would otherwise be stored twice.
        if (!keys.contains(key) || renamed.contains(key)) continue;
        const bool named = images::isSafeContentID(key);
        // The store is asked only about IDs that can name a file. An image found there is neither
        // downloaded again nor overwritten.
        if (named && images::fileURL(key)) continue;  // stored already
        std::string bytes;
        if (part.embeddedData) {
            bytes.assign(part.embeddedData->begin(), part.embeddedData->end());
        } else {
            try {
                const std::string token = co_await owner_.accountList().accessToken(message.accountId);
                bytes = co_await owner_.gmailClient().fetchAttachment(message.gmailMessageId, part.gmailAttachmentId,
                                                                      token);
            } catch (...) {
                // The reference stays in the HTML without a stored image, and the remaining images
                // are still tried.
                owner_.statusLine().showError(std::current_exception(), "Could not load an image of this draft");
                continue;
            }
        }
        // A view into bytes, not a copy, so it must not be used beyond this round of the loop.
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        // A usable ID is kept, and the HTML needs no change. Otherwise the store picks a new one,
        // and the pair is noted for the replacement at the end; if it returns none, the old
        // reference stays.
        if (named) {
            images::store(data, part.mimeType, key);
        } else if (auto fresh = images::storeForeign(data, part.mimeType)) {
            renamed.emplace(key, std::move(*fresh));
        }
    }
    co_return renamed.empty() ? html : images::replacingContentIDs(html, renamed);
}

}  // namespace nalvo::state
