#pragma once

#include "model/MailMessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::reading {

// What a control of the message action toolbar does.
enum class ToolbarAction {
    reply,
    replyAll,
    forward,
    forwardOptions,  // menu
    editLabels,      // picker (a dimmed placeholder when it cannot open)
    moveTo,          // picker
    transferToAccount,
    share,
    archive,
    snoozeMenu,  // menu
    unsnooze,
    reportSpam,
    trash,
    restoreFromTrash,
    toggleRead,
    toggleStar,
    toggleImportant,
    searchMail,
    newMessage,
    more,  // menu
    divider,
};

struct ToolbarControl {
    ToolbarAction action;
    std::string title;   // the tooltip; empty for menus and dividers
    std::string symbol;  // empty for dividers
    bool enabled = true;
    bool isDestructive = false;

    friend bool operator==(const ToolbarControl&, const ToolbarControl&) = default;
};

// Everything the toolbar's rules read, taken when it is drawn.
struct ToolbarInputs {
    std::optional<model::MailMessage> message;
    bool showsMailboxActions = false;  // the list's layout, else one message's
    std::size_t selectedThreadCount = 0;
    std::optional<std::string> mailboxSystemLabel;  // of the mailbox on show
    bool mailboxIsSnoozed = false;
    bool snoozeEnabled = false;
    bool searchButtonInToolbar = false;
    bool hasAccounts = false;
    bool canTransferMessage = false;  // for `message`
    bool hasSelectedMessages = false;  // what the forward and snooze menus act on
    // With several conversations selected: whether any of their messages is unread,
    // starred, important (the toggles' titles and what they set).
    bool selectionUnread = false;
    bool selectionStarred = false;
    bool selectionImportant = false;
};

// Trash, or a message that carries "TRASH".
bool isTrashContext(const ToolbarInputs& inputs);
// The controls left to right.
std::vector<ToolbarControl> toolbarControls(const ToolbarInputs& inputs);

// One label turned on or off from the state of the message as drawn.
struct LabelToggle {
    std::vector<std::string> add, remove;
    friend bool operator==(const LabelToggle&, const LabelToggle&) = default;
};
// `label` is "UNREAD", "STARRED" or "IMPORTANT".
LabelToggle toggleLabel(const model::MailMessage& message, std::string_view label);

enum class ToolbarMenuAction {
    forwardAsAttachment,
    forwardConversationAsAttachments,
    share,
    copyNalvoLink,
    copyGmailLink,
    toggleStar,
    toggleRead,
    toggleImportant,
    transferToAccount,
    restoreMessage,
    trashMessage,  // asks first
    divider,
};

struct ToolbarMenuItem {
    ToolbarMenuAction action;
    std::string title;
    bool enabled = true;
    bool isDestructive = false;
    friend bool operator==(const ToolbarMenuItem&, const ToolbarMenuItem&) = default;
};

// The forward options menu over `selectedCount` selected messages; `conversationSize`
// is the length of the one selected message's conversation.
std::vector<ToolbarMenuItem> forwardOptionsItems(std::size_t selectedCount, std::size_t conversationSize);
// The "More" menu of one message.
std::vector<ToolbarMenuItem> moreMenuItems(const model::MailMessage& message, bool trashContext,
                                           std::size_t conversationSize, bool canTransfer);

// The trash confirmation of one message.
inline constexpr std::string_view kTrashQuestionTitle = "Are you sure?";
inline constexpr std::string_view kTrashQuestionMessage = "This message will be moved to Trash.";

}  // namespace nalvo::reading
