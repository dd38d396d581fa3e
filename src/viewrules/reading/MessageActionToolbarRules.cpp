/*
 * Builds the message toolbar and its menus as plain lists of actions, titles, symbols and enabled
 * flags, in display order. Everything is computed from the inputs passed in, with no state kept
 * between calls, so the lists must be rebuilt when a selection or message changes. The toolbar has
 * a short form for a single message and a long one for the mailbox, whose buttons follow from a
 * few conditions on the message and the selection count. Toggles are computed separately, as
 * labels to add or remove.
 */
#include "viewrules/reading/MessageActionToolbarRules.h"

#include <algorithm>

namespace nalvo::reading {

namespace {

// Exact, case-sensitive match against the message's label ids.
bool carries(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

ToolbarControl button(ToolbarAction action, std::string title, std::string symbol, bool enabled,
                      bool destructive = false) {
    return {action, std::move(title), std::move(symbol), enabled, destructive};
}

// Counts as enabled although it has no title or symbol, so code that looks for usable controls
// must test the action as well.
ToolbarControl divider() { return {ToolbarAction::divider, {}, {}, true, false}; }

// The read, star and importance buttons, titled by the message's state.
void appendToggles(std::vector<ToolbarControl>& controls, const ToolbarInputs& in, bool several, bool enabled) {
    const auto& message = in.message;
    // With several conversations the selection flags decide and the message is ignored, so one
    // unread message among them is enough for "Mark Read". Without a message the flags are false,
    // which gives the "Mark Unread" and "Add Star" titles.
    const bool unread = several ? in.selectionUnread : message && message->isUnread;
    const bool starred = several ? in.selectionStarred : message && message->isStarred;
    const bool important = several ? in.selectionImportant : message && carries(*message, "IMPORTANT");
    controls.push_back(button(ToolbarAction::toggleRead, unread ? "Mark Read" : "Mark Unread",
                              unread ? "envelope.open" : "envelope.badge", enabled));
    controls.push_back(button(ToolbarAction::toggleStar, starred ? "Remove Star" : "Add Star",
                              starred ? "star.fill" : "star", enabled));
    controls.push_back(button(ToolbarAction::toggleImportant, important ? "Mark Not Important" : "Mark Important",
                              important ? "exclamationmark.shield.fill" : "exclamationmark.shield", enabled));
}

}  // namespace

bool isTrashContext(const ToolbarInputs& inputs) {
    // A mailbox without a system label compares unequal here, leaving the decision to the
    // message's own labels.
    return inputs.mailboxSystemLabel == std::optional<std::string>("TRASH") ||
           (inputs.message && carries(*inputs.message, "TRASH"));
}

std::vector<ToolbarControl> toolbarControls(const ToolbarInputs& in) {
    std::vector<ToolbarControl> controls;
    const bool hasMessage = in.message.has_value();
    // The short form returns early and ignores the selection. The reply buttons stay in place,
    // dimmed, without a message, while the "More" button is left out because its menu needs one.
    if (!in.showsMailboxActions) {
        controls.push_back(button(ToolbarAction::reply, "Reply", "arrowshape.turn.up.left", hasMessage));
        controls.push_back(button(ToolbarAction::replyAll, "Reply All", "arrowshape.turn.up.left.2", hasMessage));
        controls.push_back(button(ToolbarAction::forward, "Forward", "arrowshape.turn.up.right", hasMessage));
        if (hasMessage) controls.push_back(button(ToolbarAction::more, "More actions for this message", "ellipsis", true));
        return controls;
    }
    // A message can be on show with nothing selected. With a count of 0, replying, sharing and
    // archiving are enabled, but labels, moving and trash are not; with a count of 1 all of these
    // can be used outside Trash.
    const bool single = hasMessage && in.selectedThreadCount < 2;
    const bool canPickLabels = hasMessage && in.selectedThreadCount > 0;
    const bool onSelection = in.selectedThreadCount > 0;
    // Archive, spam and the toggles act on every selected conversation.
    const bool several = in.selectedThreadCount >= 2;
    const bool onConversations = single || several;
    const bool trash = isTrashContext(in);

    controls.push_back(button(ToolbarAction::reply, "Reply", "arrowshape.turn.up.left", single));
    controls.push_back(button(ToolbarAction::replyAll, "Reply All", "arrowshape.turn.up.left.2", single));
    controls.push_back(button(ToolbarAction::forward, "Forward", "arrowshape.turn.up.right", single));
    controls.push_back(button(ToolbarAction::forwardOptions, "More forward options", "chevron.down",
                              in.hasSelectedMessages));
    controls.push_back(divider());
    // Dimmed stand-ins keep the row's shape while no picker can open.
    controls.push_back(button(ToolbarAction::editLabels, "Edit Labels", "tag", canPickLabels));
    controls.push_back(button(ToolbarAction::moveTo, "Move to", "folder", canPickLabels));
    // Left out rather than dimmed when there is no single message, so the row's length depends on
    // the selection.
    if (single)
        controls.push_back(button(ToolbarAction::transferToAccount, "Transfer to Account", "arrow.right.arrow.left",
                                  in.canTransferMessage));
    controls.push_back(button(ToolbarAction::share, "Share", "square.and.arrow.up", single));
    controls.push_back(divider());
    controls.push_back(button(ToolbarAction::archive, "Archive", "archivebox", onConversations));
    if (in.snoozeEnabled) {
        // The snoozed mailbox swaps the menu for a direct button. The two are enabled by different
        // inputs: the message on show for unsnoozing, the selected messages for snoozing.
        if (in.mailboxIsSnoozed)
            controls.push_back(button(ToolbarAction::unsnooze, "Unsnooze", "clock.arrow.circlepath", hasMessage));
        else
            controls.push_back(button(ToolbarAction::snoozeMenu, "Snooze (H)", "clock", in.hasSelectedMessages));
    }
    controls.push_back(
        button(ToolbarAction::reportSpam, "Report Spam", "exclamationmark.octagon", onConversations && !trash));
    // In a trash context this button stays, dimmed, and the restore button is added after it, so
    // both can be in the row but never enabled together.
    controls.push_back(button(ToolbarAction::trash, "Trash", "trash", onSelection && !trash, true));
    if (trash)
        controls.push_back(button(ToolbarAction::restoreFromTrash, "Restore from Trash", "arrow.uturn.backward",
                                  onSelection));
    controls.push_back(divider());
    appendToggles(controls, in, several, onConversations);
    controls.push_back(divider());
    if (in.searchButtonInToolbar)
        controls.push_back(button(ToolbarAction::searchMail, "Search Mail", "magnifyingglass", in.hasAccounts));
    controls.push_back(button(ToolbarAction::newMessage, "New Message", "square.and.pencil", in.hasAccounts));
    return controls;
}

LabelToggle toggleLabel(const model::MailMessage& message, std::string_view label) {
    bool has = false;
    // Read and star state come from the message's own flags; other labels are looked up in its
    // label ids.
    if (label == "UNREAD") has = message.isUnread;
    else if (label == "STARRED") has = message.isStarred;
    else has = carries(message, label);
    // Exactly one list is filled, removal being the second: a starred message with "STARRED" gives
    // an empty `add` and a `remove` of that label.
    if (has) return {{}, {std::string(label)}};
    return {{std::string(label)}, {}};
}

std::vector<ToolbarMenuItem> forwardOptionsItems(std::size_t selectedCount, std::size_t conversationSize) {
    std::vector<ToolbarMenuItem> items;
    const std::string title = selectedCount < 2
                                  ? std::string("Forward as Attachment")
                                  : "Forward " + std::to_string(selectedCount) + " Conversations as Attachments";
    // With nothing selected the item remains, disabled, under the singular title. A count of 3
    // gives "Forward 3 Conversations as Attachments".
    items.push_back({ToolbarMenuAction::forwardAsAttachment, title, selectedCount > 0});
    // The conversation size describes one selected message, so it is only consulted when the count
    // is exactly 1.
    if (selectedCount == 1 && conversationSize >= 2)
        items.push_back({ToolbarMenuAction::forwardConversationAsAttachments, "Forward Conversation as Attachments"});
    return items;
}

std::vector<ToolbarMenuItem> moreMenuItems(const model::MailMessage& message, bool trashContext,
                                           std::size_t conversationSize, bool canTransfer) {
    using A = ToolbarMenuAction;
    std::vector<ToolbarMenuItem> items;
    items.push_back({A::forwardAsAttachment, "Forward as Attachment"});
    // For a lone message this would do the same as the item above, so it needs at least two.
    if (conversationSize >= 2) items.push_back({A::forwardConversationAsAttachments, "Forward Conversation as Attachments"});
    items.push_back({A::share, "Share…"});
    items.push_back({A::copyNalvoLink, "Copy Nalvo Link"});
    items.push_back({A::copyGmailLink, "Copy Gmail Link"});
    items.push_back({A::divider, {}});
    // Titles name the change to be made, not the present state: a starred message offers "Remove
    // Star".
    items.push_back({A::toggleStar, message.isStarred ? "Remove Star" : "Add Star"});
    items.push_back({A::toggleRead, message.isUnread ? "Mark as Read" : "Mark as Unread"});
    items.push_back({A::toggleImportant, carries(message, "IMPORTANT") ? "Mark as Not Important" : "Mark as Important"});
    if (canTransfer) items.push_back({A::transferToAccount, "Transfer to Account…"});
    items.push_back({A::divider, {}});
    // The menu ends with either restoring or trashing, never both. Only trashing is marked
    // destructive; the two trailing values are enabled and destructive.
    if (trashContext) items.push_back({A::restoreMessage, "Restore This Message"});
    else items.push_back({A::trashMessage, "Trash This Message", true, true});
    return items;
}

}  // namespace nalvo::reading
