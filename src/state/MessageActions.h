#pragma once

#include "base/Instant.h"
#include "base/SharedTask.h"
#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/GmailAPIClient.h"
#include "gmail/MessageMetadata.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"
#include "model/MailThread.h"
#include "model/Snooze.h"
#include "state/ChangeKey.h"
#include "state/LabelPickerRequest.h"
#include "state/MoveToMailbox.h"
#include "state/Property.h"
#include "state/StatusLine.h"
#include "state/TaskProperty.h"
#include "state/UndoableChange.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// What the user does to messages: label changes, archive, trash, spam, restore, read
// and star, moves and drops, transfers between accounts, snoozing, and undo. Main thread only.
class MessageActions {
public:
    // `owner` holds the services and the other collaborators; it outlives this.
    explicit MessageActions(AppState& owner) : owner_(owner) {}
    MessageActions(const MessageActions&) = delete;
    MessageActions& operator=(const MessageActions&) = delete;

    using MoveToMailbox = state::MoveToMailbox;
    using UndoableChange = state::UndoableChange;
    using ChangeKey = state::ChangeKey;
    Property<bool> showsBulkTrashConfirmation{false};
    Property<std::optional<LabelPickerRequest>> labelPickerRequest;
    Property<std::vector<model::Snooze>> snoozes;
    Property<std::optional<std::vector<model::MailMessage>>> snoozePickerTargets;
    Property<std::optional<UndoableChange>> pendingUndo;
    TaskProperty pendingUndoTask;
    void requestLabelPicker(LabelPickerRequest::Kind kind);
    // The picker of the request opened: the request is taken.
    void takeLabelPickerRequest();
    void requestBulkTrash();
    // The bulk-trash question went away, however it was answered.
    void dismissBulkTrashConfirmation();
    bool canTransferMessage(const model::MailMessage& message) const;

    // Every action changes Gmail first and the store after (per-message calls go
    // through MailSync::postMessageAction), then rebuilds the list once; it never
    // throws and reports through the status line.

    // Brings the store, the open conversation and the list in line with a label
    // change Gmail has accepted. Never talks to Gmail.
    void applyLocalLabelChanges(std::vector<model::MailMessage> messages, std::vector<std::string> added,
                                std::vector<std::string> removed);
    // Adds (or removes) one label on messages of any accounts: Gmail first, one
    // account after the other, stopping at the first failure; the store only
    // once every account accepted.
    Task<void> setLabel(std::string labelId, bool add, std::vector<model::MailMessage> messages);

    // Takes the messages' conversations out of the shown lists at once and moves
    // the selection on. With `removedLabelIds`, only mailboxes listing one of
    // them lose the rows; without, every mailbox but Trash does.
    void removeThreadsFromList(const std::vector<model::MailMessage>& messages,
                               const std::optional<std::set<std::string>>& removedLabelIds);
    void deselectThreadMessages(const model::MailThread& thread);

    Task<void> archiveThread(model::MailThread thread);
    Task<void> trashThread(model::MailThread thread);
    Task<void> trashSelectedThreads();
    Task<void> trashMessage(model::MailMessage message);
    Task<void> reportThreadAsSpam(model::MailThread thread);
    // The listed conversation of the message (same account and Gmail thread), else
    // the message alone: a list showing other mail does not widen a command of the
    // reading pane to messages the user cannot see.
    Task<void> archiveMessageThread(model::MailMessage message);
    Task<void> reportMessageThreadAsSpam(model::MailMessage message);
    // Archive and spam over exactly these messages of the conversation.
    Task<void> archiveConversationMessages(model::MailThread thread, std::vector<model::MailMessage> all);
    Task<void> reportConversationMessagesAsSpam(model::MailThread thread, std::vector<model::MailMessage> all);
    // Trashes each message in Gmail, marks the trashed ones locally; the number
    // that failed.
    Task<std::size_t> trashMessagesCountingFailures(std::vector<model::MailMessage> messages);
    void markTrashedLocally(const std::vector<model::MailMessage>& messages);

    // The per-message call of trashing, for postMessageAction.
    static Task<void> trashAction(gmail::GmailAPIClient client, std::string accessToken, model::MailMessage message);

    // The one undoable change, pending for 6 seconds.
    void registerUndoableChange(UndoableChange::Kind kind, std::string title, std::vector<model::MailMessage> messages);
    Task<void> undoPendingChange();
    // The user closed the undo banner: the change stays done.
    void dismissPendingUndo();
    // Body of `pendingUndoTask`: ends the change after its delay unless a newer
    // one replaced it.
    Task<void> expirePendingUndo(UndoableChange change);
    std::string moveToLabelTitle(std::string_view labelId, std::optional<UUID> accountID, std::size_t count) const;

    // Restore from Trash. A conversation's failures are counted in one banner; only
    // messages Gmail untrashed are restored in the store.
    Task<void> restoreThreadFromTrash(model::MailThread thread);
    Task<void> restoreMessageFromTrash(model::MailMessage message);
    // Every listed conversation holding a selected message, in one pass: the
    // selection is cleared and the failures are reported as one total.
    Task<void> restoreSelectedFromTrash();
    // Drops "TRASH" (and adds "INBOX" where the back-to-Inbox rule holds) in the
    // store, then rebuilds the list once.
    void applyRestoreLocally(const std::vector<model::MailMessage>& messages);
    static Task<void> restoreAction(gmail::GmailAPIClient client, std::string accessToken, model::MailMessage message);

    // One message's label change; true when Gmail accepted it.
    Task<bool> modifyMessageLabels(model::MailMessage message, std::vector<std::string> add,
                                   std::vector<std::string> remove);
    // Setting touches the newest message only; clearing every message that has the state.
    Task<void> setThreadUnread(model::MailThread thread, bool unread);
    Task<void> setThreadStarred(model::MailThread thread, bool starred);
    Task<void> setThreadImportant(model::MailThread thread, bool important);
    // The label picker: makes each message carry exactly the ticked user labels of
    // its account, one request per account and change, then refreshes.
    Task<void> applyLabelChanges(std::set<std::string> tickedLabelIds, std::vector<model::MailMessage> messages);
    // Only the changes the user made: `add` where missing, `remove` where carried;
    // every other label of every message stays.
    Task<void> applyLabelEdits(std::set<std::string> add, std::set<std::string> remove,
                               std::vector<model::MailMessage> messages);
    Task<void> sendLabelChangeGroups(LabelChangeGroups groups);

    // The whole stored conversations of the messages shown in the list with those ids.
    std::vector<model::MailMessage> conversationMessagesForMessages(const std::vector<UUID>& messageIDs) const;
    std::vector<model::MailMessage> conversationMessagesForIDs(const std::set<UUID>& messageIDs) const;
    // A drop on a built-in mailbox ("ARCHIVE" for the Archive mailbox).
    Task<void> moveMessagesToMailbox(std::vector<UUID> messageIDs, std::string labelId);
    Task<void> moveThreadsToMailbox(std::vector<model::MailMessage> messages, MoveToMailbox target);
    // A drop on an account row (no label) or a label row of an account.
    Task<void> performDropAction(std::vector<UUID> messageIDs, UUID accountID, std::optional<std::string> labelId);
    Task<void> moveMessagesToLabel(std::string labelId, std::vector<model::MailMessage> messages);
    Task<void> moveThreadToInbox(model::MailThread thread);
    Task<void> moveThreadToSent(model::MailThread thread);
    Task<void> moveThreadToLabel(std::string labelId, model::MailMessage message);

    // Copies the conversations to `destination` one raw message at a time, then
    // archives at the source what arrived.
    Task<void> transferMessagesToAccount(std::vector<model::MailMessage> messages, model::MailAccount destination,
                                         std::optional<std::string> labelId);

    static constexpr std::string_view kSnoozedLabelName = "Nalvo/Snoozed";
    // The wake time of the conversation's snooze, if it has one.
    std::optional<Instant> snoozeForThread(const model::MailThread& thread) const;
    // The hidden snoozed label's Gmail id in the account, created when missing.
    Task<std::string> ensureSnoozedLabel(UUID accountID, std::string accessToken);
    // Snoozes the messages' conversations until `wakeAt`, one after the other;
    // reports through the status line, never throws.
    Task<void> snoozeMessages(std::vector<model::MailMessage> messages, Instant wakeAt);
    // Brings back every snooze that is due or whose conversation is back in the
    // Inbox. Silent; a failed wake is tried again next pass.
    Task<void> wakeDueSnoozes();
    // `dueToTime`: the wake time passed (mark the newest unread and notify).
    Task<void> wakeSnooze(model::Snooze snooze, std::vector<model::MailMessage> messages, bool dueToTime);
    Task<void> unsnoozeMessage(model::MailThread thread);
    // Asks for the snooze picker for the messages.
    void requestSnoozePicker(std::vector<model::MailMessage> targets);
    // The snooze sheet closed (a choice or Cancel).
    void closeSnoozePicker();

private:
    friend class AppState;
    friend struct PreferenceTable;

    // Finds or creates the snoozed label; one at a time per account, so concurrent
    // snoozes share one creation.
    Task<std::string> findOrCreateSnoozedLabel(UUID accountID, std::string accessToken);
    std::map<UUID, SharedTask<std::string>> snoozedLabelLookups_;
    AppState& owner_;
};

}  // namespace nalvo::state
