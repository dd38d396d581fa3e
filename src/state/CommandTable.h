#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::state {

// Every command of the application, whichever surface offers it: the menu bar, a
// conversation row's menu, the command palette, the tray and the shortcut reference
// all name their entries by these.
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
    // The main window's own
    commandPalette,
    // Offered on conversation rows and in the palette only
    forwardConversationAsAttachment,
    forwardSelectionAsAttachments,
    transferToAccount,
    toggleRead,
    toggleStar,
    toggleImportant,
    snooze,
    unsnooze,
    archive,
    reportSpam,
    deleteDraft,
};

// How a command's keys reach it. `application`: accelerators of the application.
// `textYielding`: a capture-phase handler on the window that lets the key go to an
// editable text (word motion, word deletion) and acts on mail everywhere else.
// `mailColumn`: the mail columns' own key handler; the key is only shown here.
// `mainWindow`: a shortcut controller of the main window, while it is the key window.
// `focusedText`: the focused text widget's own keys; the menu only shows them.
enum class KeyScope { none, application, textYielding, mailColumn, mainWindow, focusedText };

// Where a command is offered; a command may be on several.
// `mainWindow`: the main window's own keys and buttons.
enum class Surface : std::uint8_t { menuBar = 1, rowMenu = 2, palette = 4, mainWindow = 8 };

// A title and symbol pair; toggles show the other pair while their condition holds.
struct CommandLook {
    std::string_view title;
    std::string_view symbol;  // empty: none
};

struct CommandEntry {
    CommandID id;
    // The action's name: "app." + name on the menu bar, "row." + name on rows.
    std::string_view name;
    std::uint8_t surfaces = 0;  // Surface bits
    // The menu bar's title (also the row's and palette's unless they have their own),
    // and the symbol rows and the palette show.
    CommandLook look;
    // GTK accelerator strings, the first shown wherever a shortcut is shown.
    std::vector<std::string_view> accelerators = {};
    KeyScope keyScope = KeyScope::none;
    // A toggle (stateful boolean action) on the menu bar.
    bool isToggle = false;
    // The row menu's title where it differs, and the look while its toggle is on.
    std::string_view rowTitle = {};
    std::optional<CommandLook> lookWhenOn = std::nullopt;
    // The palette's identifier, kept across launches in the recently run list, so it
    // never changes; its title where it differs, and the further words it is found by.
    std::string_view paletteID = {};
    std::string_view paletteTitle = {};
    std::vector<std::string_view> keywords = {};
    bool isDestructive = false;

    bool offeredOn(Surface surface) const { return (surfaces & std::uint8_t(surface)) != 0; }
    // What the row or the palette shows, by whether the toggle's condition holds.
    CommandLook lookFor(bool on) const { return on && lookWhenOn ? *lookWhenOn : look; }
};

// The table, in menu order within each menu, then the row and palette commands.
const std::vector<CommandEntry>& commandTable();
const CommandEntry& commandEntry(CommandID id);
std::optional<CommandID> commandWithAction(std::string_view actionName);

// A shortcut as the reference and the palette show it: GTK's key names with the
// modifiers Ctrl first ("Ctrl+Shift+R") and arrow keys as arrows ("Ctrl+→").
std::string shortcutLabel(std::string_view accelerator);
// The palette's title of the forwarding of a selection of `count` conversations.
std::string forwardSelectionTitle(std::size_t count);
// The label of the command's first accelerator; none without one.
std::optional<std::string> commandShortcut(CommandID id);
// The accelerator of the profile at `position` (0 All Accounts, 1...9 a profile); none
// past the ninth.
std::optional<std::string> profileAccelerator(std::size_t position);

// What the menu bar's rules read of the one state object.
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
};

// The menu bar's rules.
bool commandEnabled(CommandID id, const CommandContext& context);
std::string commandTitle(CommandID id, const CommandContext& context);
// The on-state of a toggle command.
bool commandToggleState(CommandID id, const CommandContext& context);

}  // namespace nalvo::state
