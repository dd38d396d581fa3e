/*
 * Holds the one table that describes the commands and answers questions about them. The table is
 * built on first use; lookups by id or action name scan it, and titles and shortcut labels are
 * derived from the entry found. Whether a menu item is enabled, how it is titled and whether it is
 * checked depend on the CommandContext passed in, so those functions keep no state of their own. A
 * new command needs a CommandID, a row in the table and a case in commandEnabled.
 */
#include "state/CommandTable.h"

#include "state/MessageListFilter.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace nalvo::state {

namespace {

using enum CommandID;
constexpr auto A = KeyScope::application;
constexpr auto T = KeyScope::textYielding;
constexpr auto F = KeyScope::focusedText;
// Surface is a scoped enum without an | operator, so its bits are converted to integers here and
// combined in the rows: M | P is 1 | 4 = 5, which offeredOn then tests bit by bit.
constexpr auto M = std::uint8_t(Surface::menuBar);
constexpr auto R = std::uint8_t(Surface::rowMenu);
constexpr auto P = std::uint8_t(Surface::palette);
constexpr auto W = std::uint8_t(Surface::mainWindow);

// CommandLook holds string views, so the text that title and symbol refer to must live as long as
// the table.
CommandLook filterLook(MessageListFilter filter) { return {title(filter), symbol(filter)}; }

// Designated initializers must follow the order in which CommandEntry declares its fields; a field
// left out takes its default, so a row without accelerators has KeyScope::none unless it says
// otherwise. Ids and names must be unique, because the lookups return the first match and would
// never reach a second row.
std::vector<CommandEntry> makeTable() {
    return {
        {.id = composeMail, .name = "compose-mail", .surfaces = M | P, .look = {"Compose mail", "square.and.pencil"},
         .accelerators = {"<Control>n"}, .keyScope = A, .paletteID = "compose",
         .paletteTitle = "New Message", .keywords = {"compose", "write"}},
        {.id = close, .name = "close", .surfaces = M, .look = {"Close"}, .accelerators = {"<Control>w"}, .keyScope = A},
        // The menu's title while no window shows the state object; else the state's own.
        {.id = sync, .name = "sync", .surfaces = M | P, .look = {"Synchronise Mailboxes", "arrow.clockwise"},
         .accelerators = {"<Control>s"}, .keyScope = A, .paletteID = "sync", .keywords = {"refresh", "sync"}},
        {.id = exportAsPDF, .name = "export-pdf", .surfaces = M | P, .look = {"Export as PDF…", "doc.richtext"},
         .paletteID = "exportPDF", .keywords = {"pdf", "save"}},
        {.id = exportConversationAsPDF, .name = "export-conversation-pdf", .surfaces = M | P,
         .look = {"Export Conversation as PDF…", "doc.richtext"},
         .paletteID = "exportConversationPDF", .keywords = {"pdf", "save", "thread"}},
        {.id = print, .name = "print", .surfaces = M | P, .look = {"Print…", "printer"},
         .accelerators = {"<Control>p"}, .keyScope = A, .paletteID = "print"},
        // A row prints its whole conversation, titled as "Print…" when it has one message.
        {.id = printConversation, .name = "print-conversation", .surfaces = M | R | P,
         .look = {"Print Conversation…", "printer"}, .paletteID = "printConversation",
         .keywords = {"thread"}},
        {.id = quit, .name = "quit", .surfaces = M, .look = {"Quit Nalvo"}, .accelerators = {"<Control>q"},
         .keyScope = A},
        // Text items forward to the focused text widget, whose own keys stay in force.
        {.id = undo, .name = "undo", .surfaces = M, .look = {"Undo"}, .accelerators = {"<Control>z"}, .keyScope = F},
        {.id = redo, .name = "redo", .surfaces = M, .look = {"Redo"}, .accelerators = {"<Control><Shift>z"},
         .keyScope = F},
        {.id = cut, .name = "cut", .surfaces = M, .look = {"Cut"}, .accelerators = {"<Control>x"}, .keyScope = F},
        {.id = copy, .name = "copy", .surfaces = M, .look = {"Copy"}, .accelerators = {"<Control>c"}, .keyScope = F},
        {.id = paste, .name = "paste", .surfaces = M, .look = {"Paste"}, .accelerators = {"<Control>v"}, .keyScope = F},
        {.id = selectAll, .name = "select-all", .surfaces = M, .look = {"Select All"}, .accelerators = {"<Control>a"},
         .keyScope = F},
        {.id = pasteAndMatchStyle, .name = "paste-match-style", .surfaces = M, .look = {"Paste and Match Style"},
         .accelerators = {"<Control><Shift>v"}, .keyScope = A},
        {.id = pasteAsMarkdown, .name = "paste-markdown", .surfaces = M, .look = {"Paste as Markdown"}},
        {.id = settings, .name = "settings", .surfaces = M | P, .look = {"Settings…", "gearshape"},
         .accelerators = {"<Control>comma"}, .keyScope = A, .paletteID = "settings",
         .paletteTitle = "Settings", .keywords = {"preferences"}},
        {.id = searchMail, .name = "search-mail", .surfaces = M, .look = {"Search Mail"},
         .accelerators = {"<Control>f"}, .keyScope = A},
        {.id = reply, .name = "reply", .surfaces = M | R | P, .look = {"Reply", "arrowshape.turn.up.left"},
         .accelerators = {"<Control>r"}, .keyScope = A, .paletteID = "reply"},
        {.id = replyAll, .name = "reply-all", .surfaces = M | R | P, .look = {"Reply All", "arrowshape.turn.up.left.2"},
         .accelerators = {"<Control><Shift>r"}, .keyScope = A,
         .paletteID = "replyAll"},
        {.id = forward, .name = "forward", .surfaces = M | R | P, .look = {"Forward", "arrowshape.turn.up.right"},
         .accelerators = {"<Control><Shift>f"}, .keyScope = A,
         .paletteID = "forward"},
        {.id = copyNalvoLink, .name = "copy-nalvo-link", .surfaces = M | R | P, .look = {"Copy Nalvo Link", "link"},
         .accelerators = {"<Control><Alt>c"}, .keyScope = A, .paletteID = "copyNalvoLink", .keywords = {"url", "link"}},
        {.id = copyGmailLink, .name = "copy-gmail-link", .surfaces = M | R | P, .look = {"Copy Gmail Link", "link"},
         .paletteID = "copyGmailLink", .keywords = {"url", "link", "web"}},
        {.id = share, .name = "share", .surfaces = M | R | P, .look = {"Share…", "square.and.arrow.up"},
         .paletteID = "share", .keywords = {"airdrop", "messages", "notes"}},
        {.id = forwardAsAttachment, .name = "forward-as-attachment", .surfaces = M | R | P,
         .look = {"Forward as Attachment", "paperclip"},
         .paletteID = "forwardAttachment", .keywords = {"eml", "forward"}},
        {.id = deleteMessages, .name = "delete", .surfaces = M | R | P, .look = {"Delete", "trash"},
         .accelerators = {"Delete", "<Control>BackSpace"}, .keyScope = T, .rowTitle = "Move to Trash",
         .paletteID = "trash", .paletteTitle = "Move to Trash", .keywords = {"delete", "remove"},
         .isDestructive = true},
        {.id = restoreFromTrash, .name = "restore-from-trash", .surfaces = M | R | P,
         .look = {"Restore from Trash", "arrow.uturn.backward"}, .paletteID = "restore", .keywords = {"undelete"}},
        {.id = editLabels, .name = "edit-labels", .surfaces = M | R | P, .look = {"Edit Labels", "tag"},
         .accelerators = {"<Control>Right"}, .keyScope = T,
         .rowTitle = "Edit Labels…", .paletteID = "editLabels", .paletteTitle = "Edit Labels…"},
        {.id = moveTo, .name = "move-to", .surfaces = M | R | P, .look = {"Move to", "folder"},
         .accelerators = {"<Control>Left"}, .keyScope = T,
         .rowTitle = "Move to Label…", .paletteID = "moveTo", .paletteTitle = "Move to…",
         .keywords = {"label", "folder"}},
        // The list filters under their own names.
        {.id = filterUnread, .name = "filter-unread", .surfaces = M, .look = filterLook(MessageListFilter::unread),
         .isToggle = true},
        {.id = filterStarred, .name = "filter-starred", .surfaces = M, .look = filterLook(MessageListFilter::starred),
         .isToggle = true},
        {.id = filterAttachments, .name = "filter-attachments", .surfaces = M,
         .look = filterLook(MessageListFilter::attachments), .isToggle = true},
        {.id = clearFilters, .name = "clear-filters", .surfaces = M | P,
         .look = {"Clear Filters", "line.3.horizontal.decrease.circle"}, .accelerators = {"<Control><Shift>l"},
         .keyScope = A, .paletteID = "filter.clear", .keywords = {"filter", "show all"}},
        {.id = loadMore, .name = "load-more", .surfaces = M, .look = {"Load More"},
         .accelerators = {"<Control><Shift>m"}, .keyScope = A},
        {.id = sendNow, .name = "send-now", .surfaces = M, .look = {"Send Now"}, .accelerators = {"<Control>Return"},
         .keyScope = A},
        {.id = undoSend, .name = "undo-send", .surfaces = M, .look = {"Undo Send"}},
        {.id = zoomIn, .name = "zoom-in", .surfaces = M, .look = {"Zoom In"},
         .accelerators = {"<Control>plus", "<Control>equal", "<Control>KP_Add"}, .keyScope = A},
        {.id = zoomOut, .name = "zoom-out", .surfaces = M, .look = {"Zoom Out"},
         .accelerators = {"<Control>minus", "<Control>KP_Subtract"}, .keyScope = A},
        {.id = actualSize, .name = "zoom-reset", .surfaces = M, .look = {"Actual Size"},
         .accelerators = {"<Control>0", "<Control>KP_0"}, .keyScope = A},
        // Its keys are per target: profileAccelerator.
        {.id = selectProfile, .name = "select-profile", .surfaces = M, .look = {"Profile"}},
        {.id = showOriginal, .name = "show-original", .surfaces = M | R | P,
         .look = {"Show Original", "chevron.left.forwardslash.chevron.right"}, .accelerators = {"<Control><Alt>u"},
         .keyScope = A, .paletteID = "showOriginal",
         .keywords = {"source", "raw", "headers", "eml"}},
        {.id = toggleFullScreen, .name = "full-screen", .surfaces = M, .look = {"Full Screen"},
         .accelerators = {"F11"}, .keyScope = A},
        {.id = supportNalvo, .name = "support", .surfaces = M, .look = {"Support Nalvo…"}},
        {.id = about, .name = "about", .surfaces = M, .look = {"About Nalvo"}},

        {.id = commandPalette, .name = "command-palette", .surfaces = W, .look = {"Command Palette"},
         .accelerators = {"<Control>k", "<Control><Shift>p"}, .keyScope = KeyScope::mainWindow},
        {.id = forwardConversationAsAttachment, .name = "forward-conversation-as-attachment", .surfaces = P,
         .look = {"Forward Conversation as Attachments", "paperclip"},
         .paletteID = "forwardConversationAttachment", .keywords = {"eml", "forward", "thread"}},
        // Titled with the count: forwardSelectionTitle.
        {.id = forwardSelectionAsAttachments, .name = "forward-selection-as-attachments", .surfaces = P,
         .look = {"", "paperclip"}, .paletteID = "forwardSelectionAttachment",
         .keywords = {"eml", "forward"}},
        {.id = transferToAccount, .name = "transfer-to-account", .surfaces = R,
         .look = {"Transfer to Account…", "arrow.right.arrow.left"}},
        // On: some message of the conversation is unread.
        {.id = toggleRead, .name = "toggle-read", .surfaces = R | P, .look = {"Mark as Unread", "envelope.badge"},
         .lookWhenOn = CommandLook{"Mark as Read", "envelope.open"}, .paletteID = "read"},
        {.id = toggleStar, .name = "toggle-star", .surfaces = R | P, .look = {"Add Star", "star"},
         .lookWhenOn = CommandLook{"Remove Star", "star.slash"}, .paletteID = "star"},
        {.id = toggleImportant, .name = "toggle-important", .surfaces = R | P,
         .look = {"Mark as Important", "exclamationmark.shield"},
         .lookWhenOn = CommandLook{"Mark as Not Important", "exclamationmark.shield.fill"}, .paletteID = "important"},
        // A submenu on rows; H in the mail columns.
        {.id = snooze, .name = "snooze", .surfaces = R | P, .look = {"Snooze", "clock"}, .accelerators = {"h"},
         .keyScope = KeyScope::mailColumn, .paletteID = "snooze",
         .paletteTitle = "Snooze…", .keywords = {"later", "remind"}},
        {.id = unsnooze, .name = "unsnooze", .surfaces = R, .look = {"Unsnooze", "clock.arrow.circlepath"}},
        {.id = archive, .name = "archive", .surfaces = R | P, .look = {"Archive", "archivebox"},
         .paletteID = "archive"},
        {.id = reportSpam, .name = "report-spam", .surfaces = R | P, .look = {"Report Spam", "exclamationmark.octagon"},
         .paletteID = "spam", .keywords = {"junk"}},
        {.id = deleteDraft, .name = "delete-draft", .surfaces = R, .look = {"Delete Draft"}, .isDestructive = true},
    };
}

// GTK's names of the keys whose accelerator name is not what a keycap shows.
struct KeyName {
    // Compared exactly, including case, with what is left of an accelerator once its modifiers are
    // stripped.
    std::string_view accelerator;
    std::string_view label;
};
// The size is written out, so adding a name means raising the 11 as well; more initializers than
// that do not compile.
constexpr std::array<KeyName, 11> kKeyNames = {{
    {"comma", ","},
    {"period", "."},
    {"plus", "+"},
    {"minus", "-"},
    {"equal", "="},
    // Keypad keys: "KP", a thin space, the key.
    {"KP_Add", "KP\u2009+"},
    {"KP_Subtract", "KP\u2009-"},
    // Arrows: the reference and the palette show the arrow itself.
    {"Left", "←"},
    {"Right", "→"},
    {"Up", "↑"},
    {"Down", "↓"},
}};

// Turns a bare key name into its label in three steps: the names above first, then
// single-character keypad keys, then single letters. A name that fits none of them, such as "F11"
// or "Delete", is returned unchanged.
std::string keyLabel(std::string_view key) {
    for (const auto& name : kKeyNames)
        if (name.accelerator == key) return std::string(name.label);
    // Size 4 is the three characters of "KP_" plus one, so "KP_0" becomes KP, thin space, 0.
    // Longer keypad names outside the list keep their GTK spelling.
    if (key.starts_with("KP_") && key.size() == 4) return "KP\u2009" + std::string(key.substr(3));
    std::string label(key);
    // Only a lone ASCII letter is raised, so "r" shows as "R" while a longer name keeps its own
    // case.
    if (label.size() == 1 && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
    return label;
}

}  // namespace

const std::vector<CommandEntry>& commandTable() {
    // A function-local static is initialized once, even when threads race to the first call. It is
    // const and lives until the program ends, so callers may keep references to its entries and
    // views of their text.
    static const std::vector<CommandEntry> table = makeTable();
    return table;
}

const CommandEntry& commandEntry(CommandID id) {
    const auto& table = commandTable();
    const auto found = std::find_if(table.begin(), table.end(), [id](const auto& e) { return e.id == id; });
    // A missing row is a programming error, not a runtime condition, hence an exception instead of
    // an empty result. Functions that go through here, such as commandShortcut and commandTitle,
    // rely on each id having a row.
    if (found == table.end()) throw std::logic_error("a command without a table entry");
    return *found;
}

// Expects the bare name, without the "app." or "row." prefix: "reply-all" finds replyAll,
// "app.reply-all" finds nothing. An unknown name is an ordinary result here, unlike in
// commandEntry.
std::optional<CommandID> commandWithAction(std::string_view actionName) {
    for (const auto& entry : commandTable())
        if (entry.name == actionName) return entry.id;
    return std::nullopt;
}

// Strips the leading modifiers into flags, then labels the key that remains. "<Control><Shift>r"
// sets control and shift, leaves "r" and gives "Ctrl+Shift+R". Because flags are collected first,
// the order and repetition of modifiers in the input do not affect the label.
std::string shortcutLabel(std::string_view accelerator) {
    bool control = false, shift = false, alt = false, super = false;
    while (accelerator.starts_with('<')) {
        const auto end = accelerator.find('>');
        // Without a closing bracket the rest is treated as the key name. Going on would loop
        // forever: npos + 1 wraps to 0, so remove_prefix would take nothing off.
        if (end == std::string_view::npos) break;
        const auto modifier = accelerator.substr(1, end - 1);
        // Several GTK spellings lead to the same flag. The match is case-sensitive, and a modifier
        // not named here is stripped without appearing in the label.
        if (modifier == "Control" || modifier == "Ctrl" || modifier == "Primary") control = true;
        else if (modifier == "Shift") shift = true;
        else if (modifier == "Alt" || modifier == "Mod1") alt = true;
        else if (modifier == "Super") super = true;
        accelerator.remove_prefix(end + 1);
    }
    std::string label;
    // This list fixes the order of the modifiers shown. std::pair deduces const char* for each
    // literal, so the four pairs share one type despite their different lengths.
    for (const auto& [on, name] : {std::pair{control, "Ctrl+"}, std::pair{shift, "Shift+"}, std::pair{alt, "Alt+"},
                                   std::pair{super, "Super+"}})
        if (on) label += name;
    return label + keyLabel(accelerator);
}

// Only the first accelerator counts, so the order in the table decides what users see:
// deleteMessages shows "Delete", not its Ctrl+BackSpace alternative, and zoomIn shows "Ctrl++".
std::optional<std::string> commandShortcut(CommandID id) {
    const auto& accelerators = commandEntry(id).accelerators;
    if (accelerators.empty()) return std::nullopt;
    return shortcutLabel(accelerators.front());
}

std::optional<std::string> profileAccelerator(std::size_t position) {
    // Position 0 gives "<Alt>0" and 9 gives "<Alt>9"; from 10 on there is no single digit key to
    // press. The type is unsigned, so no lower bound is needed.
    if (position > 9) return std::nullopt;
    return "<Alt>" + std::to_string(position);
}

// The count is known only when the palette is shown, so the title cannot come from the table: 3
// gives "Forward 3 Conversations as Attachments".
std::string forwardSelectionTitle(std::size_t count) {
    return "Forward " + std::to_string(count) + " Conversations as Attachments";
}

// Each rule first chooses which pointer it reads. Rules on state hold whenever the state object
// exists, even with About in front; rules on focused also need a key window that publishes it.
// Either pointer may be null, so each rule tests it before reading a fact.
bool commandEnabled(CommandID id, const CommandContext& context) {
    // Points into the caller's context, so it is valid only during this call.
    const StateFacts* state = context.state ? &*context.state : nullptr;
    // Items that act on the focused state object need a key main or compose window.
    const StateFacts* focused = context.focusedStateExists ? state : nullptr;
    const bool focusedHasMessage = focused && focused->hasSelectedMessage;
    // With no system label the comparison is false, so such a mailbox counts as outside the trash.
    const auto inTrash = [&](const StateFacts& s) { return s.systemLabelId == std::optional<std::string>("TRASH"); };
    // The filters read state, not focused, so they stay usable when another kind of window is in
    // front. They are off while search or settings replace the ordinary list.
    const bool filtersUsable = state && state->showMessageListFilter && !state->isSearchActive && !state->showsSettings;
    switch (id) {
        case composeMail:
        case sync:
            return focused && focused->hasAccounts;
        case exportAsPDF:
        case exportConversationAsPDF:
        case print:
        case printConversation:
        case reply:
        case replyAll:
        case forward:
        case copyNalvoLink:
        case copyGmailLink:
        case share:
            return focusedHasMessage;
        case forwardAsAttachment:
            // Has its own fact because it takes a set of messages, while the group above acts on
            // the single selected one.
            return focused && focused->hasSelectedMessages;
        case searchMail:
            return state && state->hasAccounts;
        case deleteMessages:
            // This rule and the next differ only in the trash test, so a non-empty selection
            // enables exactly one of Delete and Restore from Trash. The null check must come
            // first, since inTrash takes a dereferenced pointer.
            return focused && !focused->selectionIsEmpty && !inTrash(*focused);
        case restoreFromTrash:
            return focused && !focused->selectionIsEmpty && inTrash(*focused);
        case editLabels:
        case moveTo:
            // Follows the message last clicked, not the selected ids that Delete looks at.
            return focused && focused->hasLastSelectedMessage;
        case filterUnread:
        case filterStarred:
        case filterAttachments:
            return filtersUsable;
        case clearFilters:
            // filtersUsable can be true only when state is non-null, so it must stay on the left
            // of the reads. At least one filter has to be on, or there is nothing to clear.
            return filtersUsable && (state->filterUnread || state->filterStarred || state->filterAttachments);
        case loadMore:
            return focused && focused->canLoadMore;
        case sendNow:
        case undoSend:
            // Both act on the same pending send, one finishing it early and one withdrawing it, so
            // they are enabled and disabled together.
            return focused && focused->hasPendingSend;
        case showOriginal:
            // The focused object, else the main one: the same object here.
            return state && state->hasSelectedMessage;
        case selectProfile:
        case settings:
            // The state object alone is enough: both work before there is an account and without a
            // focused mail window.
            return state != nullptr;
        case close:
        case quit:
        case undo:
        case redo:
        case cut:
        case copy:
        case paste:
        case selectAll:
        case pasteAndMatchStyle:
        case pasteAsMarkdown:
        case toggleFullScreen:
        case zoomIn:
        case zoomOut:
        case actualSize:
        case supportNalvo:
        case about:
            // These do not depend on the state object, so they remain available before it exists.
            return true;
        // Not on the menu bar: the window, the row menu and the palette decide when to offer them.
        case commandPalette:
        case forwardConversationAsAttachment:
        case forwardSelectionAsAttachments:
        case transferToAccount:
        case toggleRead:
        case toggleStar:
        case toggleImportant:
        case snooze:
        case unsnooze:
        case archive:
        case reportSpam:
        case deleteDraft:
            return true;
    }
    // Reached only by a value without a case, which is then disabled. Leaving out a default label
    // lets compilers that check enum switches point out a command that was not handled.
    return false;
}

std::string commandTitle(CommandID id, const CommandContext& context) {
    // Sync is the only command whose title varies with the context. Both conditions are needed:
    // the flag alone does not guarantee that state holds a value, and without focus the table's
    // "Synchronise Mailboxes" is shown.
    if (id == sync && context.focusedStateExists && context.state) return context.state->syncCommandTitle;
    return std::string(commandEntry(id).look.title);
}

// Covers the three entries marked isToggle; a new one needs a case here or it never appears
// checked. Row toggles such as toggleRead give false, since StateFacts carries nothing about them.
// Focus is not consulted, so a filter can be checked while commandEnabled reports it as disabled.
bool commandToggleState(CommandID id, const CommandContext& context) {
    if (!context.state) return false;
    switch (id) {
        case filterUnread: return context.state->filterUnread;
        case filterStarred: return context.state->filterStarred;
        case filterAttachments: return context.state->filterAttachments;
        default: return false;
    }
}

}  // namespace nalvo::state
