#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::app {

// Every menu command of the application. The shell registers one action per
// entry; menus, the tray and key handling point at the same action names.
enum class CommandID {
    // File
    composeMail,
    close,
    sync,
    exportAsPDF,
    exportConversationAsPDF,
    print,
    printConversation,
    quit,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    pasteAndMatchStyle,
    pasteAsMarkdown,
    settings,
    // Mail
    searchMail,
    reply,
    replyAll,
    forward,
    copyNalvoLink,
    copyGmailLink,
    share,
    forwardAsAttachment,
    deleteMessages,
    restoreFromTrash,
    editLabels,
    moveTo,
    filterUnread,
    filterStarred,
    filterAttachments,
    clearFilters,
    loadMore,
    sendNow,
    undoSend,
    // View
    zoomIn,
    zoomOut,
    actualSize,
    selectProfile,  // parameter: 0 All Accounts, 1... the profile's position
    showOriginal,
    toggleFullScreen,
    // Help
    supportNalvo,
    about,
};

// Parts of the program a command leads into that may not be present in a build
// stage; a command that needs a missing one stays disabled.
enum class Feature { composeWindow, searchPanel, labelPickers, settingsView, printing, sharing, messageSourceWindow };

// How a command's keys reach it. `application`: accelerators of the application.
// `textYielding`: a capture-phase handler on the window that lets the key go to an
// editable text (word motion, word deletion) and acts on mail everywhere else.
enum class KeyScope { none, application, textYielding };

struct CommandEntry {
    CommandID id;
    std::string_view actionName;  // "app." + actionName
    std::vector<std::string_view> accelerators;  // GTK accelerator strings, first shown in menus
    KeyScope keyScope = KeyScope::none;
    std::optional<Feature> needs;
    // A toggle (stateful boolean action) in menus.
    bool isToggle = false;
};

// The table, in menu order within each menu.
const std::vector<CommandEntry>& commandTable();
const CommandEntry& commandEntry(CommandID id);
std::optional<CommandID> commandWithAction(std::string_view actionName);

// What the rules read of the one state object.
struct StateFacts {
    bool hasAccounts = false;
    bool hasSelectedMessage = false;      // the single message commands act on
    bool hasLastSelectedMessage = false;  // the message last clicked
    bool hasSelectedMessages = false;     // the messages "Forward as Attachment" takes
    bool selectionIsEmpty = true;         // no selected ids
    std::optional<std::string> systemLabelId;  // of the mailbox shown
    bool canLoadMore = false;
    bool hasPendingSend = false;
    std::string syncCommandTitle = "Sync All Accounts";
    bool showMessageListFilter = false;
    bool isSearchActive = false;
    bool showsSettings = false;
    bool filterUnread = false;
    bool filterStarred = false;
    bool filterAttachments = false;
    std::vector<std::string> profileNames;  // in stored order
    std::optional<std::size_t> activeProfileIndex;  // position in profileNames
};

struct CommandContext {
    // None until the state object exists.
    std::optional<StateFacts> state;
    // Whether the key window publishes the state object (a main or compose window);
    // false with no window, or with About or a message source in front.
    bool focusedStateExists = false;
    std::set<Feature> available;
};

bool commandEnabled(CommandID id, const CommandContext& context);
std::string commandTitle(CommandID id, const CommandContext& context);
// The on-state of a toggle command.
bool commandToggleState(CommandID id, const CommandContext& context);

// The "Profile" submenu: present only with profiles; "All Accounts" then the first
// nine profiles, the active one (or All Accounts) prefixed "✓ ".
struct ProfileMenuItem {
    std::int32_t target = 0;  // 0 All Accounts, else the position from 1
    std::string title;
    std::string accelerator;  // "<Alt>0" ... "<Alt>9"
    friend bool operator==(const ProfileMenuItem&, const ProfileMenuItem&) = default;
};
std::vector<ProfileMenuItem> profileMenuItems(const StateFacts& facts);
// The filter submenu is present only while the list filter is turned on.
bool showsFilterMenu(const StateFacts& facts);

// The Close command: what Ctrl+W does. It closes the window in front; on the main
// window it hides Nalvo only when a tray icon can bring it back, else it minimises.
enum class CloseOutcome { hideApplication, closeCompose, leaveSettings, closeKeyWindow, minimizeMainWindow, nothing };
struct CloseSituation {
    bool focusedStateExists = false;
    bool keyWindowIsCompose = false;
    bool keyComposeHasDraft = false;
    bool showsSettings = false;
    bool hasKeyWindow = false;
    bool keyWindowIsMain = false;
    bool trayIconShown = false;
};
CloseOutcome performClose(const CloseSituation& situation);

// Key handling of the text-yielding commands.
struct KeyModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};
// X key symbols, the values GDK uses.
inline constexpr std::uint32_t kKeyBackSpace = 0xff08;
inline constexpr std::uint32_t kKeyDelete = 0xffff;
inline constexpr std::uint32_t kKeyLeft = 0xff51;
inline constexpr std::uint32_t kKeyRight = 0xff53;
inline constexpr std::uint32_t kKeyKPDelete = 0xff9f;

// The command a key press asks for, or none when the key belongs to the focused
// widget: an editable text keeps Delete, Ctrl+BackSpace and Ctrl+arrows.
std::optional<CommandID> textYieldingCommand(std::uint32_t keyval, KeyModifiers modifiers, bool editableTextHasFocus);

}  // namespace nalvo::app
