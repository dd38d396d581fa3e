/*
 * Checks which controls and menu entries are offered for a message or selection, in which order
 * and in which state. Inputs go through toolbarControls or one of the menu functions, and row() or
 * titles() flattens the result into one line of text. A single string comparison then covers
 * order, dividers, titles, enabled state and the destructive mark. The mailbox cases start from
 * mailbox() and change only the fields they are about.
 */
#include "viewrules/reading/MessageActionToolbarRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nalvo;
using namespace nalvo::reading;

namespace {

// The unread and starred flags are set apart from the labels, so a test can let them disagree.
// Importance has no parameter and comes from the "IMPORTANT" label. The ids are random because the
// expectations here do not look at them.
model::MailMessage message(std::vector<std::string> labels, bool unread = false, bool starred = false) {
    model::MailMessage m;
    m.id = UUID::random();
    m.accountId = UUID::random();
    m.gmailThreadId = "t";
    m.labelIds = std::move(labels);
    m.isUnread = unread;
    m.isStarred = starred;
    return m;
}

// One word per control: its tooltip ("|" for a divider), "~" before a disabled one
// and "!" before a destructive one.
std::string row(const std::vector<ToolbarControl>& controls) {
    std::string line;
    for (const auto& control : controls) {
        if (!line.empty()) line += ", ";
        // A divider is written without marks whatever its other fields hold, so those fields are
        // not tested.
        if (control.action == ToolbarAction::divider) {
            line += "|";
            continue;
        }
        // The disabled mark comes first, so a disabled destructive control reads "~!Trash". The
        // std::string is needed because two character pointers cannot be added.
        line += std::string(control.enabled ? "" : "~") + (control.isDestructive ? "!" : "") + control.title;
    }
    return line;
}

// The message and the count are independent: with count 3 the message stands for the last one
// selected. Pass std::nullopt as box for a mailbox without a system label, such as a user label.
// hasSelectedMessages follows from the count, so the two cannot contradict each other.
ToolbarInputs mailbox(std::optional<model::MailMessage> m, std::size_t count, std::optional<std::string> box = "INBOX") {
    ToolbarInputs in;
    in.message = std::move(m);
    in.showsMailboxActions = true;
    in.selectedThreadCount = count;
    in.mailboxSystemLabel = std::move(box);
    in.hasAccounts = true;
    in.hasSelectedMessages = count > 0;
    in.canTransferMessage = true;
    return in;
}

TEST(MessageActionToolbarRules, MailboxLayoutPerSelectionAndMailbox) {
    // The name is printed when a row fails, as the flattened strings look much alike.
    struct Case {
        const char* name;
        ToolbarInputs inputs;
        std::string expected;
    };
    auto snoozed = mailbox(message({}), 1, std::nullopt);
    // Both snooze flags are set here, which gives "Unsnooze"; snoozeOn sets only snoozeEnabled and
    // gets "Snooze (H)" in the same place.
    snoozed.snoozeEnabled = true;
    snoozed.mailboxIsSnoozed = true;
    auto snoozeOn = mailbox(message({"INBOX"}), 1);
    snoozeOn.snoozeEnabled = true;
    snoozeOn.searchButtonInToolbar = true;
    auto draft = mailbox(message({"DRAFT"}), 1, "DRAFT");
    // A single message that cannot be transferred keeps the control but disabled. With no message
    // or several selected the control is left out altogether.
    draft.canTransferMessage = false;
    auto noAccounts = mailbox(std::nullopt, 0);
    // Having no accounts disables even New Message and Search Mail. With an account, New Message
    // stays enabled although nothing is selected.
    noAccounts.hasAccounts = false;
    noAccounts.searchButtonInToolbar = true;
    auto labelled = mailbox(message({"Label_1"}, true, true), 1, std::nullopt);
    auto important = mailbox(message({"INBOX", "IMPORTANT"}), 1);
    // The last selected is read and plain; another selected one is not.
    auto selectionFlagged = mailbox(message({"INBOX"}), 3);
    // The message itself is read and unstarred and lacks the label, so "Mark Read", "Remove Star"
    // and "Mark Not Important" can only come from these selection flags.
    selectionFlagged.selectionUnread = selectionFlagged.selectionStarred = selectionFlagged.selectionImportant = true;

    // Selecting several disables Reply, Reply All, Forward and Share, which need one message, and
    // keeps the controls that work on whole conversations. Restore from Trash appears both in the
    // trash mailbox and for a message labelled TRASH elsewhere; in both cases Report Spam and
    // Trash are disabled.
    const Case cases[] = {
        {"nothing selected", mailbox(std::nullopt, 0),
         "~Reply, ~Reply All, ~Forward, ~More forward options, |, ~Edit Labels, ~Move to, ~Share, |, ~Archive, "
         "~Report Spam, ~!Trash, |, ~Mark Unread, ~Add Star, ~Mark Important, |, New Message"},
        {"one in the inbox", mailbox(message({"INBOX"}), 1),
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, Report Spam, !Trash, |, Mark Unread, Add Star, Mark Important, |, New Message"},
        {"three selected: what acts on each conversation acts on all three", mailbox(message({"INBOX"}), 3),
         "~Reply, ~Reply All, ~Forward, More forward options, |, Edit Labels, Move to, ~Share, |, Archive, "
         "Report Spam, !Trash, |, Mark Unread, Add Star, Mark Important, |, New Message"},
        {"three selected, the toggles titled by all of them", selectionFlagged,
         "~Reply, ~Reply All, ~Forward, More forward options, |, Edit Labels, Move to, ~Share, |, Archive, "
         "Report Spam, !Trash, |, Mark Read, Remove Star, Mark Not Important, |, New Message"},
        {"trash mailbox", mailbox(message({"TRASH"}), 1, "TRASH"),
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, ~Report Spam, ~!Trash, Restore from Trash, |, Mark Unread, Add Star, Mark Important, |, "
         "New Message"},
        {"a trashed message found elsewhere", mailbox(message({"TRASH"}), 2, std::nullopt),
         "~Reply, ~Reply All, ~Forward, More forward options, |, Edit Labels, Move to, ~Share, |, Archive, "
         "~Report Spam, ~!Trash, Restore from Trash, |, Mark Unread, Add Star, Mark Important, |, New Message"},
        {"spam keeps Report Spam", mailbox(message({"SPAM"}), 1, "SPAM"),
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, Report Spam, !Trash, |, Mark Unread, Add Star, Mark Important, |, New Message"},
        {"snoozed mailbox", snoozed,
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, Unsnooze, Report Spam, !Trash, |, Mark Unread, Add Star, Mark Important, |, New Message"},
        {"snooze and search on", snoozeOn,
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, Snooze (H), Report Spam, !Trash, |, Mark Unread, Add Star, Mark Important, |, Search Mail, "
         "New Message"},
        {"a draft", draft,
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, ~Transfer to Account, Share, |, "
         "Archive, Report Spam, !Trash, |, Mark Unread, Add Star, Mark Important, |, New Message"},
        {"a label, unread and starred", labelled,
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, Report Spam, !Trash, |, Mark Read, Remove Star, Mark Important, |, New Message"},
        {"important", important,
         "Reply, Reply All, Forward, More forward options, |, Edit Labels, Move to, Transfer to Account, Share, |, "
         "Archive, Report Spam, !Trash, |, Mark Unread, Add Star, Mark Not Important, |, New Message"},
        {"no accounts", noAccounts,
         "~Reply, ~Reply All, ~Forward, ~More forward options, |, ~Edit Labels, ~Move to, ~Share, |, ~Archive, "
         "~Report Spam, ~!Trash, |, ~Mark Unread, ~Add Star, ~Mark Important, |, ~Search Mail, ~New Message"},
    };
    for (const auto& c : cases) EXPECT_EQ(row(toolbarControls(c.inputs)), c.expected) << c.name;
}

TEST(MessageActionToolbarRules, ConversationLayoutAndSymbols) {
    // showsMailboxActions keeps its default here, which selects the short layout for one message
    // in a conversation.
    ToolbarInputs in;
    in.message = message({"INBOX"}, true);
    EXPECT_EQ(row(toolbarControls(in)), "Reply, Reply All, Forward, More actions for this message");
    // Without a message the three reply controls stay, disabled, but the menu for more actions
    // disappears.
    in.message.reset();
    EXPECT_EQ(row(toolbarControls(in)), "~Reply, ~Reply All, ~Forward");

    // Toggle symbols follow the message as drawn.
    auto controls = toolbarControls(mailbox(message({"IMPORTANT"}, true, true), 1));
    std::vector<std::string> symbols;
    for (const auto& c : controls)
        if (c.action == ToolbarAction::toggleRead || c.action == ToolbarAction::toggleStar ||
            c.action == ToolbarAction::toggleImportant)
            symbols.push_back(c.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"envelope.open", "star.fill", "exclamationmark.shield.fill"}));
}

// The first list of a LabelToggle holds labels to add, the second labels to remove. For the unread
// message, toggling UNREAD removes it, while STARRED and IMPORTANT are added.
TEST(MessageActionToolbarRules, TogglesDecideFromTheMessageAsDrawn) {
    const auto unread = message({"INBOX", "UNREAD"}, true);
    EXPECT_EQ(toggleLabel(unread, "UNREAD"), (LabelToggle{{}, {"UNREAD"}}));
    EXPECT_EQ(toggleLabel(unread, "STARRED"), (LabelToggle{{"STARRED"}, {}}));
    EXPECT_EQ(toggleLabel(unread, "IMPORTANT"), (LabelToggle{{"IMPORTANT"}, {}}));
    // The message has no STARRED label, only the flag, and still the label is to be removed: the
    // flag decides for the star. For IMPORTANT the label in the list decides.
    EXPECT_EQ(toggleLabel(message({"IMPORTANT"}, false, true), "STARRED"), (LabelToggle{{}, {"STARRED"}}));
    EXPECT_EQ(toggleLabel(message({"IMPORTANT"}), "IMPORTANT"), (LabelToggle{{}, {"IMPORTANT"}}));
}

// Uses the same notation as row(), so menu and toolbar expectations read alike.
std::string titles(const std::vector<ToolbarMenuItem>& items) {
    std::string line;
    for (const auto& item : items) {
        if (!line.empty()) line += ", ";
        // The std::string around the middle part makes this a string concatenation; the mark
        // before it is only a character pointer.
        line += item.action == ToolbarMenuAction::divider ? "|"
                                                         : (item.enabled ? "" : "~") +
                                                               std::string(item.isDestructive ? "!" : "") + item.title;
    }
    return line;
}

TEST(MessageActionToolbarRules, MenuEntries) {
    struct Case {
        const char* name;
        std::vector<ToolbarMenuItem> items;
        std::string expected;
    };
    const auto plain = message({"INBOX"});
    // The first number given to forwardOptionsItems is the count of selected conversations, the
    // second the messages in the conversation. So (1, 4) adds an entry for the whole conversation,
    // while (3, 4) leaves one entry that speaks of 3 conversations. In the last case a transfer
    // that is not possible drops its menu entry, where the toolbar would show it disabled.
    const Case cases[] = {
        {"forward, nothing selected", forwardOptionsItems(0, 0), "~Forward as Attachment"},
        {"forward, one short conversation", forwardOptionsItems(1, 1), "Forward as Attachment"},
        {"forward, one long conversation", forwardOptionsItems(1, 4),
         "Forward as Attachment, Forward Conversation as Attachments"},
        {"forward, three selected", forwardOptionsItems(3, 4), "Forward 3 Conversations as Attachments"},
        {"more, inbox", moreMenuItems(plain, false, 1, true),
         "Forward as Attachment, Share…, Copy Nalvo Link, Copy Gmail Link, |, Add Star, Mark as Unread, "
         "Mark as Important, Transfer to Account…, |, !Trash This Message"},
        {"more, trash, long, unread, starred, important, no transfer",
         moreMenuItems(message({"TRASH", "IMPORTANT"}, true, true), true, 2, false),
         "Forward as Attachment, Forward Conversation as Attachments, Share…, Copy Nalvo Link, Copy Gmail Link, |, "
         "Remove Star, Mark as Read, Mark as Not Important, |, Restore This Message"},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(c.items), c.expected) << c.name;
}

}  // namespace
