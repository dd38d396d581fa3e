/*
 * Pins the rules behind menus and keys: which commands are enabled in a given situation, how they
 * are titled, what closing does, and which key press stands for which command. The tests build
 * plain facts about the application's state, pass them to functions and compare the answers with
 * tables, so no window is opened. The shortcut reference is checked against the command table, so
 * the keys shown to the user and the accelerators in force cannot drift apart.
 */
#include "viewrules/app/Commands.h"
#include "viewrules/app/ShortcutReference.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace nalvo::app {
namespace {

using enum CommandID;

// The common starting point: an account and one selected message outside any system label. Other
// situations are made by copying it and changing single facts.
StateFacts oneMessageSelected() {
    StateFacts facts;
    facts.hasAccounts = true;
    facts.hasSelectedMessage = true;
    facts.hasLastSelectedMessage = true;
    facts.hasSelectedMessages = true;
    facts.selectionIsEmpty = false;
    facts.systemLabelId = std::nullopt;
    return facts;
}

// Collects only commands that the menu bar offers. A command that is enabled but offered elsewhere
// is left out, so it must not be listed in the expected sets either.
std::set<CommandID> enabledCommands(const CommandContext& context) {
    std::set<CommandID> enabled;
    for (const auto& entry : commandTable())
        if (entry.offeredOn(Surface::menuBar) && commandEnabled(entry.id, context)) enabled.insert(entry.id);
    return enabled;
}

TEST(CommandTable, EnabledStatesInTheSituationsOfTheMenus) {
    // These stay enabled without a state object and without a window, so every expected set
    // contains them.
    const std::set<CommandID> alwaysOn = {close,      quit,         undo,       redo,         cut,
                                          copy,       paste,        selectAll,  pasteAndMatchStyle,
                                          pasteAsMarkdown, zoomIn,  zoomOut,    actualSize,   toggleFullScreen,
                                          supportNalvo, about};
    // Takes its set by value and adds the common commands, so each case lists only what its
    // situation brings.
    const auto with = [&](std::set<CommandID> more) {
        more.insert(alwaysOn.begin(), alwaysOn.end());
        return more;
    };
    StateFacts twoSelected = oneMessageSelected();
    twoSelected.hasSelectedMessage = false;  // several rows: no single message
    StateFacts trash = oneMessageSelected();
    trash.systemLabelId = "TRASH";
    // Left at its defaults, which leaves it without accounts and without a selection.
    StateFacts noAccounts;
    StateFacts pending = oneMessageSelected();
    pending.hasPendingSend = true;
    pending.canLoadMore = true;

    // The flag beside the state says whether the main window is in front. With two messages
    // selected, replying, printing, exporting and sharing drop out while deleting, labelling and
    // moving stay. In Trash, restoreFromTrash takes the place of deleteMessages. The pending case
    // adds exactly loadMore, sendNow and undoSend.
    const struct {
        const char* name;
        CommandContext context;
        std::set<CommandID> expected;
    } cases[] = {
        {"before the state object exists", {std::nullopt, false}, with({})},
        {"no window, or About in front", {oneMessageSelected(), false},
         with({searchMail, settings, selectProfile, showOriginal})},
        {"main window, one message",
         {oneMessageSelected(), true},
         with({composeMail, sync, exportAsPDF, exportConversationAsPDF, print, printConversation, settings, searchMail,
               reply, replyAll, forward, copyNalvoLink, copyGmailLink, share, forwardAsAttachment, deleteMessages,
               editLabels, moveTo, selectProfile, showOriginal})},
        {"two selected",
         {twoSelected, true},
         with({composeMail, sync, settings, searchMail, forwardAsAttachment, deleteMessages, editLabels, moveTo,
               selectProfile})},
        {"Trash",
         {trash, true},
         with({composeMail, sync, exportAsPDF, exportConversationAsPDF, print, printConversation, settings, searchMail,
               reply, replyAll, forward, copyNalvoLink, copyGmailLink, share, forwardAsAttachment, restoreFromTrash,
               editLabels, moveTo, selectProfile, showOriginal})},
        {"no accounts", {noAccounts, true}, with({settings, selectProfile})},
        {"queued send and a further page",
         {pending, true},
         with({composeMail, sync, exportAsPDF, exportConversationAsPDF, print, printConversation, settings, searchMail,
               reply, replyAll, forward, copyNalvoLink, copyGmailLink, share, forwardAsAttachment, deleteMessages,
               editLabels, moveTo, loadMore, sendNow, undoSend, selectProfile, showOriginal})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole sets are compared, so a command enabled by mistake fails the test just as a
        // missing one does.
        EXPECT_EQ(enabledCommands(c.context), c.expected);
    }
}

TEST(CommandTable, FilterItemsFollowTheListFilterSearchAndSettings) {
    StateFacts facts = oneMessageSelected();
    facts.showMessageListFilter = true;
    // The context holds its own copy of the facts. Changes below must go through context.state to
    // reach commandEnabled, and changing facts afterwards affects only the calls that are given
    // facts directly.
    CommandContext context{facts, true};
    EXPECT_TRUE(showsFilterMenu(facts));
    EXPECT_TRUE(commandEnabled(filterUnread, context));
    EXPECT_FALSE(commandEnabled(clearFilters, context)) << "nothing to clear";
    // One active filter is enough to enable clearing, and only that filter's own item shows as
    // switched on.
    context.state->filterStarred = true;
    EXPECT_TRUE(commandEnabled(clearFilters, context));
    EXPECT_TRUE(commandToggleState(filterStarred, context));
    EXPECT_FALSE(commandToggleState(filterUnread, context));
    // The first round has search active and settings hidden, the second the reverse, so each is
    // shown to disable the filter items by itself.
    for (const bool search : {true, false}) {
        auto during = context;
        during.state->isSearchActive = search;
        during.state->showsSettings = !search;
        EXPECT_FALSE(commandEnabled(filterUnread, during));
        EXPECT_FALSE(commandEnabled(clearFilters, during));
    }
    facts.showMessageListFilter = false;
    EXPECT_FALSE(showsFilterMenu(facts));
}

// The title from the state is used only while the main window is in front. With the flag off the
// general title returns, even though the state still says "Sync ada".
TEST(CommandTable, SyncItemIsTitledByTheFocusedStateObject) {
    StateFacts facts = oneMessageSelected();
    facts.syncCommandTitle = "Sync ada";
    EXPECT_EQ(commandTitle(sync, {facts, true}), "Sync ada");
    EXPECT_EQ(commandTitle(sync, {facts, false}), "Synchronise Mailboxes");
    EXPECT_EQ(commandTitle(sync, {std::nullopt, false}), "Synchronise Mailboxes");
    EXPECT_EQ(commandTitle(exportConversationAsPDF, {}), "Export Conversation as PDF…");
}

TEST(CommandTable, ProfileSubmenuListsAllAccountsAndTheFirstNineWithOneTick) {
    StateFacts facts;
    EXPECT_TRUE(profileMenuItems(facts).empty()) << "no profiles: no submenu";

    // Ten profiles give ten items: "All Accounts" plus P1 to P9. P10 is left out, as the digits
    // Alt+0 to Alt+9 are then used up.
    for (int i = 1; i <= 10; ++i) facts.profileNames.push_back("P" + std::to_string(i));
    auto items = profileMenuItems(facts);
    ASSERT_EQ(items.size(), 10u);
    // With no active profile set, the tick is on "All Accounts".
    EXPECT_EQ(items[0], (ProfileMenuItem{0, "✓ All Accounts", "<Alt>0"}));
    EXPECT_EQ(items[9], (ProfileMenuItem{9, "P9", "<Alt>9"}));

    // The active index counts profiles from 0, while item 0 of the menu is "All Accounts". Index 2
    // is therefore P3, which sits at item 3.
    facts.activeProfileIndex = 2;
    items = profileMenuItems(facts);
    EXPECT_EQ(items[0].title, "All Accounts");
    EXPECT_EQ(items[3].title, "✓ P3");
    facts.activeProfileIndex = 9;  // the tenth: not listed, nothing ticked
    items = profileMenuItems(facts);
    // Searching backwards from position 0 is a test for the prefix. The loop includes "All
    // Accounts", which must not take over the tick of an unlisted profile.
    for (const auto& item : items) EXPECT_EQ(item.title.rfind("✓", 0), std::string::npos) << item.title;
}

// The cases fix an order of precedence. Compose closes first, but only when it is in front
// together with its draft; then settings are left; then the main window is hidden with a tray icon
// or minimised without one. Any other window in front is simply closed.
TEST(CommandTable, CloseClosesTheWindowInFrontAndHidesOnlyWithATrayIcon) {
    // focused state, compose in front, its draft, settings shown, a window in front,
    // the main one, a tray icon
    const struct {
        // Filled by position, so a reordered or inserted field would silently change what the rows
        // mean. Without a focused state the settings flag has no effect: the first row has it set
        // and still closes the window in front.
        CloseSituation situation;
        CloseOutcome outcome;
    } cases[] = {
        {{false, false, false, true, true, false, false}, CloseOutcome::closeKeyWindow},  // "Original Message"
        {{false, false, false, true, true, false, true}, CloseOutcome::closeKeyWindow},
        {{false, false, false, false, false, false, false}, CloseOutcome::nothing},       // no window in front
        {{true, true, true, true, true, false, false}, CloseOutcome::closeCompose},
        {{true, true, false, false, true, false, false}, CloseOutcome::closeKeyWindow},  // compose without its draft
        {{true, true, false, true, true, false, false}, CloseOutcome::leaveSettings},
        {{true, false, true, true, true, true, false}, CloseOutcome::leaveSettings},
        {{true, false, false, false, true, true, true}, CloseOutcome::hideApplication},
        {{true, false, false, false, true, true, false}, CloseOutcome::minimizeMainWindow},  // nothing to come back by
    };
    for (const auto& c : cases) EXPECT_EQ(performClose(c.situation), c.outcome);
}

// Modifiers must match exactly: Delete alone maps to deleteMessages but Shift+Delete to nothing,
// and Ctrl+Right maps to editLabels but Ctrl+Shift+Right to nothing.
TEST(CommandTable, EditableTextKeepsDeletionAndWordMotionKeys) {
    const KeyModifiers none{};
    const KeyModifiers ctrl{.control = true};
    const KeyModifiers ctrlShift{.control = true, .shift = true};
    const KeyModifiers shift{.shift = true};
    const struct {
        std::uint32_t key;
        KeyModifiers modifiers;
        // The command expected while the focus is outside editable text, or none if the key is not
        // one of these shortcuts.
        std::optional<CommandID> elsewhere;
    } cases[] = {
        {kKeyDelete, none, deleteMessages},
        {kKeyKPDelete, none, deleteMessages},
        {kKeyBackSpace, ctrl, deleteMessages},
        {kKeyRight, ctrl, editLabels},
        {kKeyLeft, ctrl, moveTo},
        {kKeyBackSpace, none, std::nullopt},  // the column keys' business
        {kKeyDelete, shift, std::nullopt},
        {kKeyRight, ctrlShift, std::nullopt},  // selection by words
        {kKeyRight, none, std::nullopt},
        {kKeyLeft, KeyModifiers{.alt = true}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(textYieldingCommand(c.key, c.modifiers, false), c.elsewhere);
        // Inside editable text each of these keys must give no command, so that the text field can
        // use it for deleting or moving by words.
        EXPECT_EQ(textYieldingCommand(c.key, c.modifiers, true), std::nullopt);
    }
    // The table has to mark the same three commands as yielding to text, in agreement with the key
    // lookup above.
    for (const auto id : {deleteMessages, editLabels, moveTo})
        EXPECT_EQ(commandEntry(id).keyScope, KeyScope::textYielding);
}

TEST(ShortcutReference, TenEntriesInOrderNamingTheirMenuKeys) {
    // Keyed by shortcut, so the order of the rows here does not matter; the order of the reference
    // is looked at separately below.
    const std::map<MailKeyboardShortcut, std::pair<std::string, std::string>> expected = {
        {MailKeyboardShortcut::compose, {"Compose mail", "Ctrl+N"}},
        {MailKeyboardShortcut::reply, {"Reply", "Ctrl+R"}},
        {MailKeyboardShortcut::replyAll, {"Reply All", "Ctrl+Shift+R"}},
        {MailKeyboardShortcut::forward, {"Forward", "Ctrl+Shift+F"}},
        {MailKeyboardShortcut::deleteMessages, {"Delete", "Delete"}},
        {MailKeyboardShortcut::editLabels, {"Edit Labels", "Ctrl+→"}},
        {MailKeyboardShortcut::moveToLabel, {"Move to", "Ctrl+←"}},
        {MailKeyboardShortcut::syncMailboxes, {"Synchronise Mailboxes", "Ctrl+S"}},
        {MailKeyboardShortcut::searchMail, {"Search Mail", "Ctrl+F"}},
        {MailKeyboardShortcut::closeMessage, {"Close message", "Ctrl+W"}},
    };
    // The accelerator each text stands for, which the command must carry.
    const std::map<std::string, std::string> accelOf = {
        {"Ctrl+N", "<Control>n"}, {"Ctrl+R", "<Control>r"},       {"Ctrl+Shift+R", "<Control><Shift>r"},
        {"Ctrl+Shift+F", "<Control><Shift>f"}, {"Delete", "Delete"}, {"Ctrl+→", "<Control>Right"},
        {"Ctrl+←", "<Control>Left"}, {"Ctrl+S", "<Control>s"},   {"Ctrl+F", "<Control>f"},
        {"Ctrl+W", "<Control>w"}};
    // An assertion and not an expectation, because the calls to front and back below need a list
    // that is not empty.
    ASSERT_EQ(allMailKeyboardShortcuts.size(), 10u);
    EXPECT_EQ(allMailKeyboardShortcuts.front(), MailKeyboardShortcut::compose);
    EXPECT_EQ(allMailKeyboardShortcuts.back(), MailKeyboardShortcut::closeMessage);
    for (const auto shortcut : allMailKeyboardShortcuts) {
        // Looking up with at() throws for a shortcut without a row, so a newly listed one cannot
        // pass unchecked.
        const auto& [name, keys] = expected.at(shortcut);
        SCOPED_TRACE(name);
        EXPECT_EQ(title(shortcut), name);
        EXPECT_EQ(displayKeys(shortcut), keys);
        const auto& accels = commandEntry(command(shortcut)).accelerators;
        // Follows the shortcut to its command and looks for the real accelerator there. For
        // editLabels the text "Ctrl+→" becomes "<Control>Right", which must be among the command's
        // accelerators; further ones are allowed.
        EXPECT_NE(std::find(accels.begin(), accels.end(), accelOf.at(keys)), accels.end());
    }
    // These two rows stand outside the ten shortcuts, so the loop above does not reach them and
    // their accelerators are compared below.
    EXPECT_EQ(extraShortcutRows(), (std::vector<ShortcutReferenceRow>{{"Load More", "Ctrl+Shift+M"},
                                                                      {"Paste and Match Style", "Ctrl+Shift+V"}}));
    EXPECT_EQ(closeShortcutNote(), "Ctrl+W closes Compose or Settings when open, or hides Nalvo otherwise.");
    // Here the accelerator must be the first one of its command, which is stricter than the search
    // in the loop.
    EXPECT_EQ(commandEntry(loadMore).accelerators.front(), "<Control><Shift>m");
    EXPECT_EQ(commandEntry(pasteAndMatchStyle).accelerators.front(), "<Control><Shift>v");
}

}  // namespace
}  // namespace nalvo::app
