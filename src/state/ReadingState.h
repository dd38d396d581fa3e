#pragma once

#include "base/Instant.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "calendar/CalendarInvite.h"
#include "calendar/InvitationReply.h"
#include "gmail/MessageMetadata.h"
#include "gmail/UserFacingError.h"
#include "model/MailAttachment.h"
#include "model/MailMessage.h"
#include "model/MailMessageBody.h"
#include "model/ParsedAttachmentInfo.h"
#include "state/ComposeDraft.h"
#include "state/Property.h"
#include "state/TaskProperty.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// The reading pane: the open conversation, bodies and inline images, prefetch and
// mark-as-read, message source, message links, attachments and invitations. Main thread only.
class ReadingState {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit ReadingState(AppState& owner) : owner_(owner) {}
    ReadingState(const ReadingState&) = delete;
    ReadingState& operator=(const ReadingState&) = delete;

    Property<std::vector<model::MailMessage>> threadMessages;
    TaskProperty bodyPrefetchTask;
    Property<std::map<std::string, Instant>> threadSyncedAt;
    Property<std::optional<UUID>> sourceWindowMessageID;
    Property<std::int64_t> sourceWindowToken{0};
    Property<std::map<UUID, std::string>> rfc822MessageIDs;

    // A conversation synced less than this long ago opens from the store alone.
    static constexpr std::chrono::seconds threadResyncInterval{120};
    // A fetched body stays fresh for 90 days.
    static constexpr std::chrono::seconds bodyLifetime{7'776'000};
    static constexpr std::chrono::milliseconds prefetchDelay{400};

    // Fills `threadMessages` from the store, syncs the conversation unless synced in
    // the last 120 s, starts the neighbours' prefetch and awaits the delayed
    // mark-as-read. Never fails.
    Task<void> loadThread(UUID messageID);
    // Reopens a message of Drafts as an editable draft in a compose window.
    Task<void> openDraft(model::MailMessage message);
    // The draft rebuilt from a fetched Gmail draft message.
    static ComposeDraft draftFromGmailMessage(const model::MailMessage& message,
                                              const gmail::GmailFullMessageDTO& fetched, std::string gmailDraftId);

    // The stored body while it has no expiry or expires after now.
    std::optional<model::MailMessageBody> freshCachedBody(const model::MailMessage& message) const;
    // As freshCachedBody, but none while stored inline images still need resolving.
    std::optional<model::MailMessageBody> cachedBodyForDisplay(const model::MailMessage& message) const;
    // The body from the cache, else from Gmail (stored for 90 days). None on failure;
    // a 404 removes the message locally.
    Task<std::optional<model::MailMessageBody>> fetchMessageBody(model::MailMessage message, bool reportFailures);
    // Makes sure a body is cached; the listed attachments.
    Task<std::vector<model::MailAttachment>> loadMessageBody(model::MailMessage message);
    // Turns "cid:" images into data URIs; stores the body only when all were found.
    Task<model::MailMessageBody> resolveInlineImages(model::MailMessage message, model::MailMessageBody body,
                                                     std::optional<std::vector<model::MailAttachment>> attachments);
    // Replaces the message's attachment rows (new ids) and writes embedded bytes.
    std::vector<model::MailAttachment> storeFetchedAttachments(const std::vector<model::ParsedAttachmentInfo>& parts,
                                                               const model::MailMessage& message);
    void syncHasAttachments(const model::MailMessage& message, const std::vector<model::MailAttachment>& attachments);
    // Removes a message Gmail no longer has from the store, the selection and the list.
    void removeDeletedMessage(const model::MailMessage& message, bool showStatus);
    // A listed attachment: disposition attachment, or no Content-ID.
    static bool isListedAttachment(const model::MailAttachment& attachment);

    // Cancels the running prefetch and starts one for the neighbours of the message's
    // conversation (i+1, i-1, i+2, i-2; three newest messages each).
    void scheduleBodyPrefetch(const UUID& messageID);
    // Body of `bodyPrefetchTask`: waits 0.4 s, then fetches missing or stale bodies
    // one by one, quietly. Holds the object weakly.
    Task<void> prefetchMessageBodies(std::vector<model::MailMessage> messages);
    Task<void> markReadAfterDelay(UUID messageID);
    Task<void> markMessageRead(UUID messageID);
    // Marks the messages read in the store, the open conversation and the list.
    void applyLocalReadState(const std::vector<model::MailMessage>& messages);

    // What the source window shows.
    struct MessageSourceData {
        std::string rawData;
        std::string rawText;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    // A source that cannot be had; `code` 404 (not stored) or 422 (undecodable).
    class MessageSourceError : public std::runtime_error, public gmail::UserFacingError {
    public:
        MessageSourceError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
        int code() const noexcept { return code_; }
        std::string errorDescription() const override { return what(); }

    private:
        int code_;
    };
    static constexpr std::string_view sourceNotStoredText = "This message is no longer on this computer.";
    static constexpr std::string_view sourceUnreadableText = "Gmail sent a source Nalvo could not read.";
    void showMessageSource(const UUID& messageID);
    // Fetches and decodes the message's raw source; nothing is cached.
    Task<MessageSourceData> loadMessageSource(UUID messageID);
    // Gmail's base64url "raw" text decoded; throws MessageSourceError 422.
    static MessageSourceData decodeMessageSource(std::string_view raw);

    // "nalvo://message/<percent-encoded Message-ID>".
    static constexpr std::string_view kMessageLinkPrefix = "nalvo://message/";
    // The Message-ID of a cached message without angle brackets, asked of Gmail once.
    // Throws MessageLinkError when the message has none.
    Task<std::string> rfc822MessageID(model::MailMessage message);
    Task<std::string> messageLink(model::MailMessage message);
    // The message in the Gmail web interface; none without its account.
    std::optional<std::string> gmailWebURL(const model::MailMessage& message) const;
    // The link's Message-ID, percent-decoded once; none for another host, an empty
    // id, or an id that does not look like a Message-ID.
    static std::optional<std::string> messageIDFromLink(std::string_view url);
    // Opens a link the system handed over: brings the application to the front and
    // starts openMessageLink. False (nothing done) when the link is not usable.
    bool openMessageLinkURL(std::string_view url);
    // Finds the message in every account and shows its conversation. Reports failures
    // itself; an id that does not look like a Message-ID is ignored.
    Task<void> openMessageLink(std::string messageID);
    void selectLinkedMessage(const UUID& messageID);
    // Writes the link to the clipboard as an HTML anchor (and rich text) titled
    // `title`, and as plain text.
    void copyLinkToClipboard(const std::string& url, const std::string& title);

    // The first invitation among the message's calendar attachments ("text/calendar"
    // ones first): bytes from the embedded-attachment lookup, else from Gmail; files
    // over 1 MiB are skipped; decoding and parsing run on the worker pool. A request
    // or cancellation is returned; any other method ends the search with none.
    // Never fails: a candidate that cannot be read is passed over.
    Task<std::optional<calendar::CalendarInvite>> loadCalendarInvite(model::MailMessage message,
                                                                     std::vector<model::MailAttachment> attachments);
    // The saved bytes of an "embedded:" attachment (the attachment folder's lookup,
    // wired by the program); empty: such attachments are not read.
    std::function<std::optional<std::string>(const UUID& messageID, const model::MailAttachment& attachment)>
        embeddedAttachmentData;
    // The user's own entry in the invitation for the account.
    calendar::InvitationIdentity invitationAttendee(const calendar::CalendarInvite& invite,
                                                    const UUID& accountID) const;
    // Mails the answer to the organizer (only when that is exactly one valid address)
    // in the invitation's conversation and records it for the account and UID.
    // False when nothing was sent; failures are shown in the status line.
    Task<bool> answerInvitation(calendar::CalendarInvite invite, model::MailMessage message,
                                calendar::CalendarInvite::Answer answer, std::optional<std::string> comment);
    // The answer last sent from the account for the invitation; none for an empty UID.
    std::optional<calendar::CalendarInvite::Answer> invitationAnswer(const UUID& accountID, std::string_view uid) const;
    // "<ACCOUNT-UUID>|<uid>", the key of `invitationAnswers`.
    static std::string invitationAnswerKey(const UUID& accountID, std::string_view uid);

    // The bytes of a received attachment: its embedded copy, else a Gmail download.
    // An embedded attachment whose copy is gone throws AttachmentUnavailableError.
    Task<std::string> attachmentData(model::MailMessage message, model::MailAttachment attachment);
    // Writes a new copy below the message's folder and opens it with its default
    // application; programs are refused (the user is told to save them). Reports
    // its own errors ("Could not open attachment").
    Task<void> openAttachment(model::MailAttachment attachment, model::MailMessage message);
    // The one preview copy of the attachment, written once; none on failure
    // ("Could not preview attachment" when `showErrors`).
    Task<std::optional<std::filesystem::path>> previewFileURL(model::MailAttachment attachment,
                                                              model::MailMessage message, bool showErrors);
    // Into `attachmentSaveFolder` (free name) or where the save dialog says.
    Task<void> saveAttachment(model::MailAttachment attachment, model::MailMessage message);
    // Every attachment in turn; a failure skips that one and the first error is reported.
    Task<void> saveAllAttachments(std::vector<model::MailAttachment> attachments, model::MailMessage message);
    // The embedded copy of an attachment is gone and Gmail cannot send it again.
    class AttachmentUnavailableError : public std::runtime_error, public gmail::UserFacingError {
    public:
        AttachmentUnavailableError() : std::runtime_error(std::string(text)) {}
        std::string errorDescription() const override { return std::string(text); }
        static constexpr std::string_view text =
            "This attachment is no longer on this computer. Open the message again to load it.";
    };
    // A program or launcher, which is never opened from mail.
    class ProgramAttachmentError : public std::runtime_error, public gmail::UserFacingError {
    public:
        ProgramAttachmentError() : std::runtime_error(std::string(text)) {}
        std::string errorDescription() const override { return std::string(text); }
        static constexpr std::string_view text =
            "Programs are not opened from mail. Save the attachment to open it yourself.";
    };

private:
    friend class AppState;
    friend struct PreferenceTable;

    AppState& owner_;
};

}  // namespace nalvo::state
