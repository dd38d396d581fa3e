#pragma once

#include "base/Instant.h"
#include "base/SharedTask.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "compose/MIMEMessage.h"
#include "model/ComposeAttachment.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "model/ParsedAttachmentInfo.h"
#include "state/ComposeDraft.h"
#include "state/FinishedPendingSend.h"
#include "state/MailTemplate.h"
#include "state/PendingSend.h"
#include "state/Property.h"
#include "state/TaskProperty.h"

#include <sigc++/signal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nalvo::state {

class AppState;

// The open compose windows: their drafts, which one is key, the requests to open
// and close a window, and inserting templates into the key one. Main thread only.
class ComposeState {
public:
    // `owner` holds the accounts, the templates and the clock; it outlives this.
    explicit ComposeState(AppState& owner) : owner_(owner) {}
    ComposeState(const ComposeState&) = delete;
    ComposeState& operator=(const ComposeState&) = delete;

    Property<std::map<UUID, ComposeDraft>> openComposes;
    Property<std::optional<UUID>> keyComposeID;
    Property<std::int64_t> composeWindowToken{0};
    Property<std::optional<UUID>> composeWindowDraftID;
    Property<std::optional<UUID>> composeCloseRequestedID;

    // A compose window copies its body into its open draft when the draft is read, not
    // on every key (the copy is an HTML export that grows with the body). Whoever reads
    // the open drafts' text without their windows (quitting, the session's end) asks
    // every window to bring its draft up to date first.
    void bringOpenDraftsUpToDate() { signalBringDraftsUpToDate.emit(); }
    sigc::signal<void()> signalBringDraftsUpToDate;

    std::optional<ComposeDraft> keyComposeDraft() const;
    std::optional<ComposeDraft> composeDraftWithID(const std::optional<UUID>& id) const;
    // Stores a draft under its id; an equal draft announces nothing.
    void updateComposeDraft(ComposeDraft draft);
    // Registers the draft (or finds the open one with its id, or of its account with
    // its Gmail draft or message id) and asks for its window.
    void openComposeWindow(ComposeDraft draft);
    void closeCompose(const UUID& draftID);
    void requestComposeClose(std::optional<UUID> draftID);
    // The window of `draftID` answers a close request for it: true when the request
    // named that draft, and it is then cleared.
    bool takeComposeCloseRequest(const UUID& draftID);
    // A compose window became the key window.
    void noteKeyCompose(const UUID& draftID) { keyComposeID.set(draftID); }
    std::vector<MailTemplate> templatesForAccount(const UUID& accountID) const;
    struct TemplateRenderContext {
        std::optional<std::string> recipientName;
        std::optional<std::string> recipientEmail;
        std::optional<std::string> myName;
        Instant date;
        friend bool operator==(const TemplateRenderContext&, const TemplateRenderContext&) = default;
    };
    TemplateRenderContext templateRenderContext(const ComposeDraft& draft) const;
    // "insertMailTemplate": the key compose window inserts the template.
    void insertTemplate(const MailTemplate& mailTemplate);
    sigc::signal<void(UUID templateID, UUID composeID)> signalInsertMailTemplate;

    using FinishedPendingSend = state::FinishedPendingSend;
    Property<std::optional<PendingSend>> pendingSend;
    Property<std::optional<ComposeState::FinishedPendingSend>> finishedPendingSend;
    TaskProperty pendingSendTask;
    // Drafts on their way to Gmail: sent at once, saved for undo send, or taken from the
    // hold and sent. Their windows may still show, but nothing typed in them is unsent.
    Property<std::set<UUID>> draftsBeingSent;
    // The open compose drafts that are neither on their way nor held for undo send.
    std::vector<ComposeDraft> draftsBeingWritten() const;

    // Opening.
    std::optional<model::MailAccount> defaultComposeAccount() const;
    // Puts, swaps or removes the automatic signature of the account in the draft.
    void composeSignatureHTML(ComposeDraft& draft, const UUID& accountID,
                              const std::optional<std::string>& previousSignatureHTML) const;
    void composeMessageTo(std::string address, const UUID& accountID);

    // Replies, forwards, files of a message.
    Task<void> replyToMessage(model::MailMessage message, bool replyAll);
    Task<void> forwardMessage(model::MailMessage message, std::optional<std::string> bodyText);
    Task<void> forwardAsAttachment(std::vector<model::MailMessage> messages);
    Task<void> shareMessage(model::MailMessage message);
    Task<void> printMessages(std::vector<model::MailMessage> messages, bool asPDF);
    // The message's Nalvo link on the clipboard, "Nalvo link copied"; a failure shows
    // "Could not copy the link: …" and leaves the clipboard as it was.
    Task<void> copyMessageLink(model::MailMessage message);
    // The Gmail web address of the message on the clipboard, "Gmail link copied";
    // nothing at all when its account is gone.
    void copyGmailLink(const model::MailMessage& message);
    Task<std::vector<model::ComposeAttachment>> loadForwardAttachments(model::MailMessage message);
    Task<std::vector<model::ComposeAttachment>> loadDraftAttachments(model::MailMessage message,
                                                                     std::vector<model::ParsedAttachmentInfo> parts);
    // Gives the HTML back with any content id the store could not name a file by
    // replaced by the id the image was stored under.
    Task<std::string> loadDraftInlineImages(model::MailMessage message, std::vector<model::ParsedAttachmentInfo> parts,
                                            std::string html);
    // "<subject>.eml", "Message.eml" for a blank subject; one safe path component.
    static std::string emlFileName(std::string_view subject);
    // "<UTC date> <subject>.pdf" with "/" and ":" turned into "-".
    static std::string pdfFileName(const model::MailMessage& first);
    // The conversation of a message, oldest first (open conversation, list, itself).
    std::vector<model::MailMessage> conversationMessagesOf(const model::MailMessage& message) const;

    // Gmail drafts.
    Task<std::optional<ComposeDraft>> saveDraft(ComposeDraft draft);
    Task<bool> deleteDraft(UUID accountID, std::optional<std::string> gmailDraftId,
                           std::optional<std::string> gmailMessageId, std::optional<UUID> localMessageID);
    Task<void> reloadDraftsMailboxIfShown();
    // The From menu moved a saved draft to another account: the old account's copy
    // is removed once the draft is first saved (or sent) under the new account.
    void switchDraftAccount(const UUID& draftID, const UUID& oldAccountID, std::optional<std::string> oldDraftId,
                            std::optional<std::string> oldMessageId);

    // Sending.
    Task<bool> sendDraft(ComposeDraft draft);
    Task<void> queuePendingSend(ComposeDraft draft, std::string messageText, std::string accessToken);
    Task<void> pendingSendCountdown(std::int64_t delaySeconds, PendingSend held);
    Task<void> sendPendingNow();
    // The send-now rule: cancel the countdown, then send the held message.
    Task<void> sendHeldMessageNow();
    void cancelPendingSend();
    bool showsPendingSendBanner() const;
    std::optional<PendingSend> pendingSendForMessage(const model::MailMessage& message) const;
    Task<void> archiveConversationAfterSend(ComposeDraft draft);
    void syncRecipientAccountsAfterSend(const ComposeDraft& draft);
    // Before the program ends: sends a held message now and waits for sends in
    // flight (at most 30 seconds); a failure posts a desktop notification.
    Task<void> finishPendingSendBeforeQuit();
    // A message is held for undo or on its way to Gmail.
    bool hasSendToFinish() const { return pendingSend.get().has_value() || sendsInFlight_ > 0; }
    // What attachFiles made of the files it was given.
    struct AttachedFiles {
        std::vector<model::ComposeAttachment> attachments;
        // One sentence per file that is not attached ("Could not attach <name>: why"),
        // for the compose window that asked to show.
        std::vector<std::string> refusals;
    };
    // Copies each file into its own compose folder, off the main thread, and hands
    // back the attachments for the draft. Only a regular file of at most Gmail's
    // 25 MB is read (a link is attached as the file it leads to, under that file's
    // name).
    Task<AttachedFiles> attachFiles(std::vector<std::filesystem::path> files);

private:
    friend class AppState;
    friend struct PreferenceTable;
    // What the checks before a save or a send hand on to the MIME builder.
    struct OutgoingCheck {
        compose::OutgoingMessage message;
    };
    // Sending also needs a recipient in To and valid addresses; a draft saves as it is.
    std::optional<OutgoingCheck> checkOutgoing(const ComposeDraft& draft, bool forSending);
    std::string buildOutgoingMIME(const OutgoingCheck& check) const;
    Task<void> runAfterSendSteps(ComposeDraft draft);
    void noteSending(const UUID& draftID, bool sending);
    Task<std::optional<ComposeDraft>> saveDraftNow(ComposeDraft draft);
    Task<void> removeOldDraft(UUID oldAccountID, std::optional<std::string> oldDraftId,
                              std::optional<std::string> oldMessageId);
    void removeOldDraftsAfterSave(const ComposeDraft& saved);
    void deleteCachedMessage(const UUID& accountID, const std::string& gmailMessageId);
    struct OldDraft {
        UUID accountID;
        std::optional<std::string> draftId;
        std::optional<std::string> messageId;
    };
    std::map<UUID, SharedTask<std::optional<ComposeDraft>>> draftSaves_;
    std::map<UUID, std::vector<OldDraft>> oldDraftsToRemove_;
    int sendsInFlight_ = 0;
    bool quitting_ = false;
    int sendFailuresWhileQuitting_ = 0;
    AppState& owner_;
};

}  // namespace nalvo::state
