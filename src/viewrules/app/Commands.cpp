#include "viewrules/app/Commands.h"

#include <algorithm>
#include <stdexcept>

namespace nalvo::app {

namespace {

using enum CommandID;
constexpr auto A = KeyScope::application;
constexpr auto T = KeyScope::textYielding;

std::vector<CommandEntry> makeTable() {
    return {
        {composeMail, "compose-mail", {"<Control>n"}, A, Feature::composeWindow},
        {close, "close", {"<Control>w"}, A},
        {sync, "sync", {"<Control>s"}, A},
        {exportAsPDF, "export-pdf", {}, KeyScope::none, Feature::printing},
        {exportConversationAsPDF, "export-conversation-pdf", {}, KeyScope::none, Feature::printing},
        {print, "print", {"<Control>p"}, A, Feature::printing},
        {printConversation, "print-conversation", {}, KeyScope::none, Feature::printing},
        {quit, "quit", {"<Control>q"}, A},
        // Text items forward to the focused text widget, whose own keys stay in force.
        {undo, "undo", {}, KeyScope::none},
        {redo, "redo", {}, KeyScope::none},
        {cut, "cut", {}, KeyScope::none},
        {copy, "copy", {}, KeyScope::none},
        {paste, "paste", {}, KeyScope::none},
        {selectAll, "select-all", {}, KeyScope::none},
        {pasteAndMatchStyle, "paste-match-style", {"<Control><Shift>v"}, A},
        {pasteAsMarkdown, "paste-markdown", {}, KeyScope::none},
        {settings, "settings", {"<Control>comma"}, A, Feature::settingsView},
        {searchMail, "search-mail", {"<Control>f"}, A, Feature::searchPanel},
        {reply, "reply", {"<Control>r"}, A, Feature::composeWindow},
        {replyAll, "reply-all", {"<Control><Shift>r"}, A, Feature::composeWindow},
        {forward, "forward", {"<Control><Shift>f"}, A, Feature::composeWindow},
        {copyNalvoLink, "copy-nalvo-link", {"<Control><Alt>c"}, A},
        {copyGmailLink, "copy-gmail-link", {}, KeyScope::none},
        {share, "share", {}, KeyScope::none, Feature::sharing},
        {forwardAsAttachment, "forward-as-attachment", {}, KeyScope::none, Feature::composeWindow},
        {deleteMessages, "delete", {"Delete", "<Control>BackSpace"}, T},
        {restoreFromTrash, "restore-from-trash", {}, KeyScope::none},
        {editLabels, "edit-labels", {"<Control>Right"}, T, Feature::labelPickers},
        {moveTo, "move-to", {"<Control>Left"}, T, Feature::labelPickers},
        {filterUnread, "filter-unread", {}, KeyScope::none, std::nullopt, true},
        {filterStarred, "filter-starred", {}, KeyScope::none, std::nullopt, true},
        {filterAttachments, "filter-attachments", {}, KeyScope::none, std::nullopt, true},
        {clearFilters, "clear-filters", {"<Control><Shift>l"}, A},
        {loadMore, "load-more", {"<Control><Shift>m"}, A},
        {sendNow, "send-now", {"<Control>Return"}, A},
        {undoSend, "undo-send", {}, KeyScope::none},
        {zoomIn, "zoom-in", {"<Control>plus", "<Control>equal", "<Control>KP_Add"}, A},
        {zoomOut, "zoom-out", {"<Control>minus", "<Control>KP_Subtract"}, A},
        {actualSize, "zoom-reset", {"<Control>0", "<Control>KP_0"}, A},
        {selectProfile, "select-profile", {}, KeyScope::none},
        {showOriginal, "show-original", {"<Control><Alt>u"}, A, Feature::messageSourceWindow},
        {toggleFullScreen, "full-screen", {"F11"}, A},
        {supportNalvo, "support", {}, KeyScope::none},
        {about, "about", {}, KeyScope::none},
    };
}

bool available(const CommandContext& context, CommandID id) {
    const auto& needs = commandEntry(id).needs;
    return !needs || context.available.contains(*needs);
}

}  // namespace

const std::vector<CommandEntry>& commandTable() {
    static const std::vector<CommandEntry> table = makeTable();
    return table;
}

const CommandEntry& commandEntry(CommandID id) {
    const auto& table = commandTable();
    const auto found = std::find_if(table.begin(), table.end(), [id](const auto& e) { return e.id == id; });
    if (found == table.end()) throw std::logic_error("a command without a table entry");
    return *found;
}

std::optional<CommandID> commandWithAction(std::string_view actionName) {
    for (const auto& entry : commandTable())
        if (entry.actionName == actionName) return entry.id;
    return std::nullopt;
}

bool showsFilterMenu(const StateFacts& facts) { return facts.showMessageListFilter; }

bool commandEnabled(CommandID id, const CommandContext& context) {
    if (!available(context, id)) return false;
    const StateFacts* state = context.state ? &*context.state : nullptr;
    // Items that act on the focused state object need a key main or compose window.
    const StateFacts* focused = context.focusedStateExists ? state : nullptr;
    const bool focusedHasMessage = focused && focused->hasSelectedMessage;
    const auto inTrash = [&](const StateFacts& s) { return s.systemLabelId == std::optional<std::string>("TRASH"); };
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
            return focused && focused->hasSelectedMessages;
        case searchMail:
            return state && state->hasAccounts;
        case deleteMessages:
            return focused && !focused->selectionIsEmpty && !inTrash(*focused);
        case restoreFromTrash:
            return focused && !focused->selectionIsEmpty && inTrash(*focused);
        case editLabels:
        case moveTo:
            return focused && focused->hasLastSelectedMessage;
        case filterUnread:
        case filterStarred:
        case filterAttachments:
            return filtersUsable;
        case clearFilters:
            return filtersUsable && (state->filterUnread || state->filterStarred || state->filterAttachments);
        case loadMore:
            return focused && focused->canLoadMore;
        case sendNow:
        case undoSend:
            return focused && focused->hasPendingSend;
        case showOriginal:
            // The focused object, else the main one: the same object here.
            return state && state->hasSelectedMessage;
        case selectProfile:
        case settings:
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
            return true;
    }
    return false;
}

std::string commandTitle(CommandID id, const CommandContext& context) {
    switch (id) {
        case composeMail: return "Compose mail";
        case close: return "Close";
        case sync:
            return context.focusedStateExists && context.state ? context.state->syncCommandTitle
                                                               : "Synchronise Mailboxes";
        case exportAsPDF: return "Export as PDF…";
        case exportConversationAsPDF: return "Export Conversation as PDF…";
        case print: return "Print…";
        case printConversation: return "Print Conversation…";
        case quit: return "Quit Nalvo";
        case undo: return "Undo";
        case redo: return "Redo";
        case cut: return "Cut";
        case copy: return "Copy";
        case paste: return "Paste";
        case selectAll: return "Select All";
        case pasteAndMatchStyle: return "Paste and Match Style";
        case pasteAsMarkdown: return "Paste as Markdown";
        case settings: return "Settings…";
        case searchMail: return "Search Mail";
        case reply: return "Reply";
        case replyAll: return "Reply All";
        case forward: return "Forward";
        case copyNalvoLink: return "Copy Nalvo Link";
        case copyGmailLink: return "Copy Gmail Link";
        case share: return "Share…";
        case forwardAsAttachment: return "Forward as Attachment";
        case deleteMessages: return "Delete";
        case restoreFromTrash: return "Restore from Trash";
        case editLabels: return "Edit Labels";
        case moveTo: return "Move to";
        case filterUnread: return "Unread";
        case filterStarred: return "Starred";
        case filterAttachments: return "Has Attachments";
        case clearFilters: return "Clear Filters";
        case loadMore: return "Load More";
        case sendNow: return "Send Now";
        case undoSend: return "Undo Send";
        case zoomIn: return "Zoom In";
        case zoomOut: return "Zoom Out";
        case actualSize: return "Actual Size";
        case selectProfile: return "Profile";
        case showOriginal: return "Show Original";
        case toggleFullScreen: return "Full Screen";
        case supportNalvo: return "Support Nalvo…";
        case about: return "About Nalvo";
    }
    return {};
}

bool commandToggleState(CommandID id, const CommandContext& context) {
    if (!context.state) return false;
    switch (id) {
        case filterUnread: return context.state->filterUnread;
        case filterStarred: return context.state->filterStarred;
        case filterAttachments: return context.state->filterAttachments;
        default: return false;
    }
}

std::vector<ProfileMenuItem> profileMenuItems(const StateFacts& facts) {
    std::vector<ProfileMenuItem> items;
    if (facts.profileNames.empty()) return items;
    constexpr std::string_view tick = "✓ ";
    items.push_back({0, std::string(facts.activeProfileIndex ? "" : tick) + "All Accounts", "<Alt>0"});
    // A tenth and later profile has no item here.
    const std::size_t count = std::min<std::size_t>(facts.profileNames.size(), 9);
    for (std::size_t i = 0; i < count; ++i) {
        const bool active = facts.activeProfileIndex == i;
        items.push_back({static_cast<std::int32_t>(i + 1), std::string(active ? tick : "") + facts.profileNames[i],
                         "<Alt>" + std::to_string(i + 1)});
    }
    return items;
}

CloseOutcome performClose(const CloseSituation& situation) {
    if (situation.focusedStateExists) {
        if (situation.keyWindowIsCompose && situation.keyComposeHasDraft) return CloseOutcome::closeCompose;
        if (situation.showsSettings) return CloseOutcome::leaveSettings;
    }
    if (!situation.hasKeyWindow) return CloseOutcome::nothing;
    if (!situation.keyWindowIsMain) return CloseOutcome::closeKeyWindow;
    // Hidden without a tray icon, nothing could bring Nalvo back.
    return situation.trayIconShown ? CloseOutcome::hideApplication : CloseOutcome::minimizeMainWindow;
}

std::optional<CommandID> textYieldingCommand(std::uint32_t keyval, KeyModifiers modifiers, bool editableTextHasFocus) {
    if (editableTextHasFocus) return std::nullopt;
    const KeyModifiers none{};
    const KeyModifiers control{.control = true};
    if ((keyval == kKeyDelete || keyval == kKeyKPDelete) && modifiers == none) return deleteMessages;
    if (keyval == kKeyBackSpace && modifiers == control) return deleteMessages;
    if (keyval == kKeyRight && modifiers == control) return editLabels;
    if (keyval == kKeyLeft && modifiers == control) return moveTo;
    return std::nullopt;
}

}  // namespace nalvo::app
