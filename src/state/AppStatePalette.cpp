// The command palette: the command table built from the current state, its rows
// with the mail search rows, running a row, and the recently run commands.

#include "state/AppState.h"

#include "model/TextUtilities.h"
#include "search/FuzzyMatcher.h"
#include "state/MailboxRules.h"
#include "state/PaletteFiltering.h"

#include <algorithm>
#include <array>

namespace nalvo::state {

namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

bool hasLabel(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// Covers the kinds whose icon follows from the kind alone. A label needs its id for that, so it
// falls through to the plain tray here and is handled in mailboxIcon.
std::string unifiedIcon(Kind kind) {
    switch (kind) {
        case Kind::allInboxes: return "tray.2";
        case Kind::unread: return "envelope.badge";
        case Kind::starred: return "star";
        case Kind::snoozed: return "clock";
        case Kind::important: return "exclamationmark.shield";
        case Kind::drafts: return "doc.text";
        case Kind::sent: return "paperplane";
        case Kind::archive: return "archivebox";
        case Kind::spam: return "exclamationmark.octagon";
        case Kind::trash: return "trash";
        case Kind::account: return "tray";
        case Kind::label: break;
    }
    return "tray";
}

// A label listed among the account system labels gets its own symbol; other labels get the plain
// tray.
std::string mailboxIcon(const MailboxSelection& selection) {
    if (selection.kind() != Kind::label) return unifiedIcon(selection.kind());
    // The label id is read without a check, which relies on the test above having left just
    // selections of the label kind.
    const std::string& id = *selection.gmailLabelID();
    if (std::ranges::find(model::accountSystemLabelIds, id) != model::accountSystemLabelIds.end())
        return model::systemLabelSymbol(id);
    return "tray";
}

// One settings pane as the palette offers it. The name serves as the row's title and also as part
// of its command id.
struct SectionRow {
    SettingsSection section;
    std::string_view name;
    std::string_view icon;
};
// The palette lists the panes in this order. Changing a name also changes the command id built
// from it, so an entry among the recent commands would no longer match.
constexpr std::array<SectionRow, 9> settingsSections = {{
    {SettingsSection::general, "General", "gearshape"},
    {SettingsSection::accounts, "Accounts", "person.2"},
    {SettingsSection::appearance, "Appearance", "paintbrush"},
    {SettingsSection::notifications, "Notifications", "bell"},
    {SettingsSection::shortcuts, "Shortcuts", "keyboard"},
    {SettingsSection::templates, "Templates", "doc.text"},
    {SettingsSection::profiles, "Profiles", "person.crop.rectangle.stack"},
    {SettingsSection::privacy, "Privacy", "hand.raised"},
    {SettingsSection::updates, "Updates", "arrow.down.circle"},
}};

// Fills a row from its parts. The detail text is not a parameter; callers that need one, such as
// the label rows, set it afterwards.
PaletteCommand command(std::string id, std::string title, std::string icon, std::vector<std::string> keywords,
                       std::optional<std::string> shortcut, std::function<void()> run) {
    PaletteCommand made;
    made.id = std::move(id);
    made.title = std::move(title);
    made.icon = std::move(icon);
    made.keywords = std::move(keywords);
    made.shortcut = std::move(shortcut);
    made.run = std::move(run);
    return made;
}

// Message and label are taken by value because a coroutine may suspend and outlive its caller's
// arguments; the copies then live in its frame. The state is a reference and has to outlive the
// task.
Task<void> changeOneLabel(AppState& state, model::MailMessage message, std::string label, bool remove) {
    const std::vector<std::string> change{std::move(label)};
    // The first list holds the labels to add and the second those to remove, so one of them is
    // empty. For UNREAD with remove set, the call adds nothing and removes UNREAD.
    co_await state.modifyMessageLabels(std::move(message), remove ? std::vector<std::string>{} : change,
                                       remove ? change : std::vector<std::string>{});
}

}  // namespace

// The title follows the account a refresh would target at this moment, and names all accounts when
// there is none.
std::string AppState::syncCommandTitle() const {
    if (const auto account = refreshTargetAccount()) return "Sync " + account->shortName();
    return "Sync All Accounts";
}

// Does nothing without an account. Mode, empty query and highlight are set before the panel is
// shown, so it does not appear with the rows of an earlier query.
void AppState::openCommandPanel() {
    if (accounts.get().empty()) return;
    searchPanelMode.set(SearchPanelMode::commands);
    commandQuery.set("");
    searchPanelHighlight.set(0);
    showsSearchPanel.set(true);
    searchFocusToken.raise();
}

void AppState::setCommandQuery(std::string text) {
    commandQuery.set(std::move(text));
    // The query has to be stored first, because commandPanelItems reads it to build the rows. The
    // highlight goes back to the first row on each change of the text, or to none when there are
    // no rows.
    searchPanelHighlight.set(commandPanelItems().empty() ? std::nullopt : std::optional<std::int64_t>(0));
}

// Puts the matching commands first, then a row that searches mail for the text, then messages that
// match it directly. The rows are built anew on each call, so callers should not hold on to
// pointers into an earlier result.
std::vector<CommandPanelItem> AppState::commandPanelItems() {
    const std::string q(model::trimWhitespace(commandQuery.get()));
    std::vector<CommandPanelItem> items;
    for (auto& found : filterPaletteCommands(paletteCommands(), q, recentCommandIDs.get()))
        items.push_back(CommandPanelItem{std::move(found)});
    // Blank text, including text of spaces alone, offers commands but no mail rows.
    if (q.empty()) return items;
    items.push_back(CommandPanelItem{CommandPanelItem::SearchMail{q}});
    // The search scope is applied before the fuzzy match, so messages outside it do not use up the
    // row limit.
    const auto inScope = filterMessagesForSearchScope(searchSnapshot(), q);
    for (auto& message : search::FuzzyMatcher::search(q, inScope, kPaletteMailRowLimit))
        items.push_back(CommandPanelItem{std::move(message)});
    return items;
}

// Moves the id to the front and drops its older entry. With a, b, c stored, running b gives b, a,
// c. The size is checked before each push, so the oldest ids fall off once the limit is reached.
void AppState::recordRecentCommand(const std::string& id) {
    std::vector<std::string> recent{id};
    for (const auto& old : recentCommandIDs.get()) {
        if (recent.size() == kRecentCommandLimit) break;
        if (old != id) recent.push_back(old);
    }
    recentCommandIDs.set(std::move(recent));
}

// Handles the three kinds of row: a command closes the panel and runs, the mail search row turns
// the panel into a search, and a message row closes the panel and opens a search with that message
// to be selected.
void AppState::activatePanelItem(const CommandPanelItem& item) {
    if (const auto* chosen = std::get_if<PaletteCommand>(&item.row)) {
        // The action may rebuild the panel's rows: keep it before closing.
        const std::function<void()> run = chosen->run;
        // Recorded while the row is still at hand, before the panel closes and the command changes
        // the state.
        recordRecentCommand(chosen->id);
        // The panel closes and returns to search mode before the command runs, so a command that
        // opens the panel again is not undone afterwards.
        showsSearchPanel.set(false);
        searchPanelMode.set(SearchPanelMode::search);
        // Calling an empty std::function would throw.
        if (run) run();
        return;
    }
    if (const auto* searchMail = std::get_if<CommandPanelItem::SearchMail>(&item.row)) {
        // Copied because the state changes below may rebuild the rows that hold it.
        const std::string query = searchMail->query;
        searchPanelMode.set(SearchPanelMode::search);
        // A search already under way is kept and just gets the new query.
        if (!isSearchActive.get()) beginSearch();
        searchPanelHighlight.set(std::nullopt);
        updateSearchQuery(query);
        searchFocusToken.raise();
        return;
    }
    const auto& message = std::get<model::MailMessage>(item.row);
    // The id and the query are copied before the panel changes, so the steps below do not depend
    // on the row still existing.
    const UUID messageID = message.id;
    const std::string query = commandQuery.get();
    showsSearchPanel.set(false);
    searchPanelMode.set(SearchPanelMode::search);
    if (!isSearchActive.get()) beginSearch();
    // Set before the query is updated, because updateSearchQuery runs the local search at once and
    // the wanted id must be in place when those results arrive.
    pendingSearchSelectionID.set(messageID);
    updateSearchQuery(query);
    recordRecentSearch(query);
}

// Builds the rows that act on one message. Most closures carry their own copy of it, so they still
// act on that message if the selection changes before the row is run.
std::vector<PaletteCommand> AppState::messagePaletteCommands(const model::MailMessage& message) {
    // A row can outlive the state object. The weak pointer lets its closure notice that without
    // keeping the object alive.
    const std::weak_ptr<int> alive = lifetime_;
    // Runs the operation as a task on the main thread while the state object exists.
    auto task = [this, alive](std::function<Task<void>(AppState&)> start) {
        // The check comes first because both the scheduler and the call that starts the task go
        // through this object.
        return [this, alive, start] {
            if (alive.expired()) return;
            spawn(*scheduler_, start(*this));
        };
    };
    // The counterpart for calls that need no task: same check, but the call runs at once in the
    // caller.
    auto direct = [this, alive](std::function<void(AppState&)> call) {
        return [this, alive, call] {
            if (!alive.expired()) call(*this);
        };
    };
    // Label and direction are fixed when the row is built, so running it does what its title said
    // even if the message has changed since.
    auto toggle = [task, message](std::string label, bool remove) {
        return task([message, label, remove](AppState& state) { return changeOneLabel(state, message, label, remove); });
    };

    std::vector<PaletteCommand> rows;
    rows.push_back(command("reply", "Reply", "arrowshape.turn.up.left", {}, "Ctrl+R",
                           task([message](AppState& s) { return s.replyToMessage(message, false); })));
    rows.push_back(command("replyAll", "Reply All", "arrowshape.turn.up.left.2", {}, "Ctrl+Shift+R",
                           task([message](AppState& s) { return s.replyToMessage(message, true); })));
    rows.push_back(command("forward", "Forward", "arrowshape.turn.up.right", {}, "Ctrl+Shift+F",
                           task([message](AppState& s) { return s.forwardMessage(message, std::nullopt); })));
    rows.push_back(command("forwardAttachment", "Forward as Attachment", "paperclip", {"eml", "forward"}, std::nullopt,
                           task([message](AppState& s) { return s.forwardAsAttachment({message}); })));
    // A conversation of one message would give the same result as the row above, so this row needs
    // at least two.
    if (conversationMessagesOf(message).size() > 1)
        rows.push_back(command("forwardConversationAttachment", "Forward Conversation as Attachments", "paperclip",
                               {"eml", "forward", "thread"}, std::nullopt, task([message](AppState& s) {
                                   // The conversation is looked up again when the row runs, so
                                   // messages that arrived after the row was built can be
                                   // included.
                                   return s.forwardAsAttachment(s.conversationMessagesOf(message));
                               })));
    // Archiving is offered just for messages that carry the inbox label.
    if (hasLabel(message, "INBOX"))
        rows.push_back(command("archive", "Archive", "archivebox", {}, std::nullopt,
                               task([message](AppState& s) { return s.archiveMessageThread(message); })));
    if (mailboxSelection.get().systemLabelId() != "TRASH")
        rows.push_back(command("spam", "Report Spam", "exclamationmark.octagon", {"junk"}, std::nullopt,
                               task([message](AppState& s) { return s.reportMessageThreadAsSpam(message); })));
    // Titles and actions read the message as captured now, so they agree.
    rows.push_back(command("read", message.isUnread ? "Mark as Read" : "Mark as Unread",
                           message.isUnread ? "envelope.open" : "envelope.badge", {}, std::nullopt,
                           toggle("UNREAD", message.isUnread)));
    rows.push_back(command("star", message.isStarred ? "Remove Star" : "Add Star",
                           message.isStarred ? "star.slash" : "star", {}, std::nullopt,
                           toggle("STARRED", message.isStarred)));
    // Read once, so that the title and the direction of the change cannot disagree.
    const bool important = hasLabel(message, "IMPORTANT");
    rows.push_back(command("important", important ? "Mark as Not Important" : "Mark as Important",
                           "exclamationmark.shield", {}, std::nullopt, toggle("IMPORTANT", important)));
    // Passes the kind of picker and not the captured message. The next row opens the same picker
    // for editing labels.
    rows.push_back(command("moveTo", "Move to…", "folder", {"label", "folder"}, "Ctrl+←", direct([](AppState& s) {
                               s.requestLabelPicker(LabelPickerRequest::Kind::moveToLabel);
                           })));
    rows.push_back(command("editLabels", "Edit Labels…", "tag", {}, "Ctrl+→", direct([](AppState& s) {
                               s.requestLabelPicker(LabelPickerRequest::Kind::editLabels);
                           })));
    // The snooze switch and the target messages are read when the row runs, not when it is built.
    rows.push_back(command("snooze", "Snooze…", "clock", {"later", "remind"}, "H", direct([](AppState& s) {
                               if (s.snoozeEnabled.get()) s.snoozePickerTargets.set(s.selectedMessages());
                           })));
    rows.push_back(command("share", "Share…", "square.and.arrow.up", {"airdrop", "messages", "notes"}, std::nullopt,
                           task([message](AppState& s) { return s.shareMessage(message); })));
    rows.push_back(command("copyNalvoLink", "Copy Nalvo Link", "link", {"url", "link"}, "Ctrl+Alt+C",
                           task([message](AppState& s) { return s.copyMessageLink(message); })));
    rows.push_back(command("copyGmailLink", "Copy Gmail Link", "link", {"url", "link", "web"}, std::nullopt,
                           direct([message](AppState& s) { s.copyGmailLink(message); })));
    rows.push_back(command("print", "Print…", "printer", {}, "Ctrl+P",
                           task([message](AppState& s) { return s.printMessages({message}, false); })));
    // Uses the same call as Print; the last argument selects the PDF export.
    rows.push_back(command("exportPDF", "Export as PDF…", "doc.richtext", {"pdf", "save"}, std::nullopt,
                           task([message](AppState& s) { return s.printMessages({message}, true); })));
    rows.push_back(command("printConversation", "Print Conversation…", "printer", {"thread"}, std::nullopt,
                           task([message](AppState& s) {
                               return s.printMessages(s.conversationMessagesOf(message), false);
                           })));
    rows.push_back(command("exportConversationPDF", "Export Conversation as PDF…", "doc.richtext",
                           {"pdf", "save", "thread"}, std::nullopt, task([message](AppState& s) {
                               return s.printMessages(s.conversationMessagesOf(message), true);
                           })));
    // Needs just the id, so the closure does not carry a copy of the whole message.
    rows.push_back(command("showOriginal", "Show Original", "chevron.left.forwardslash.chevron.right",
                           {"source", "raw", "headers", "eml"}, "Ctrl+Alt+U",
                           direct([id = message.id](AppState& s) { s.showMessageSource(id); })));
    return rows;
}

// Builds the whole table from the current state on each call; the order of the sections is the
// order handed to the filter. Titles describe the state at this moment, while most actions read it
// again when run. Ids have to stay the same from one build to the next, because the recent
// commands are stored by id.
std::vector<PaletteCommand> AppState::paletteCommands() {
    const std::weak_ptr<int> alive = lifetime_;
    auto direct = [this, alive](std::function<void(AppState&)> call) {
        return [this, alive, call] {
            if (!alive.expired()) call(*this);
        };
    };
    std::vector<PaletteCommand> rows;

    // 1. Unified mailboxes.
    for (const auto& mailbox : visibleUnifiedMailboxes()) {
        // The title is part of the id here, so a renamed mailbox counts as a new command among the
        // recent ones.
        const std::string name = mailbox.title();
        rows.push_back(command("go." + name, "Go to " + name, mailboxIcon(mailbox), {"mailbox"}, std::nullopt,
                               direct([mailbox](AppState& s) { s.selectMailbox(mailbox); })));
    }

    // 2. Accounts: inbox, system mailboxes, user labels.
    for (const auto& account : accounts.get()) {
        // The account id inside each command id keeps the rows of two accounts apart, even when
        // their short names are the same.
        const std::string idText = account.id.text();
        const std::string shortName = account.shortName();
        const auto inbox = MailboxSelection::account(account.id);
        rows.push_back(command("go.inbox." + idText, "Go to " + shortName + " Inbox", "tray",
                               {"account", account.email}, std::nullopt,
                               direct([inbox](AppState& s) { s.selectMailbox(inbox); })));
        if (showAccountMailboxes.get()) {
            for (const auto& labelId : visibleAccountMailboxes()) {
                const auto mailbox = MailboxSelection::label(account.id, labelId);
                rows.push_back(command("go." + idText + "." + labelId,
                                       "Go to " + shortName + " " + model::systemLabelTitle(labelId),
                                       model::systemLabelSymbol(labelId), {"account"}, std::nullopt,
                                       direct([mailbox](AppState& s) { s.selectMailbox(mailbox); })));
            }
        }
        // An account with no entry in the label map simply adds no label rows.
        if (const auto labels = labelsByAccount.get().find(account.id); labels != labelsByAccount.get().end()) {
            for (const auto& label : labels->second) {
                // System labels are left out here; those meant for the sidebar come from the
                // account mailboxes above.
                if (label.type != "user") continue;
                const auto mailbox = MailboxSelection::label(account.id, label.gmailLabelId);
                auto row = command("go.label." + idText + "." + label.gmailLabelId, "Go to " + label.name, "tag",
                                   {"label"}, std::nullopt,
                                   direct([mailbox](AppState& s) { s.selectMailbox(mailbox); }));
                // Two accounts may have labels of the same name, and the titles would then be
                // equal; the short name tells them apart.
                row.detail = shortName;
                rows.push_back(std::move(row));
            }
        }
    }

    // 3. The selected message, unless a draft or several are selected.
    if (selectedMessageIDs.get().size() <= 1) {
        // The reply, label and print rows are left out for a draft, which still gets the selection
        // rows below.
        if (const auto message = selectedMessage(); message && !hasLabel(*message, "DRAFT")) {
            for (auto& row : messagePaletteCommands(*message)) rows.push_back(std::move(row));
        }
    }

    // 4. The selection.
    const auto selectedCount = selectedMessageIDs.get().size();
    // The count in the title is taken now, while the messages to forward are read when the row
    // runs.
    if (selectedCount > 1) {
        rows.push_back(command("forwardSelectionAttachment",
                               "Forward " + std::to_string(selectedCount) + " Conversations as Attachments",
                               "paperclip", {"eml", "forward"}, std::nullopt, direct([](AppState& s) {
                                   spawn(*s.scheduler_, s.forwardAsAttachment(s.selectedMessages()));
                               })));
    }
    if (selectedCount > 0) {
        // Restore and Move to Trash take each other's place, depending on whether Trash is the
        // shown mailbox.
        if (mailboxSelection.get().systemLabelId() == "TRASH") {
            rows.push_back(command("restore", "Restore from Trash", "arrow.uturn.backward", {"undelete"}, std::nullopt,
                                   direct([](AppState& s) { spawn(*s.scheduler_, s.restoreSelectedFromTrash()); })));
        } else {
            rows.push_back(command("trash", "Move to Trash", "trash", {"delete", "remove"}, "Delete",
                                   direct([](AppState& s) { s.requestBulkTrash(); })));
        }
    }

    // 5. Message-list filters.
    if (showMessageListFilter.get() && !isSearchActive.get() && !showsSettings.get()) {
        // Taken once, so the on and off titles and the Clear Filters row below describe the same
        // set.
        const auto active = activeMessageListFilters();
        for (const MessageListFilter filter : {MessageListFilter::unread, MessageListFilter::starred,
                                               MessageListFilter::attachments}) {
            const std::string name(title(filter));
            // The id comes from the filter's raw text and not from the title, so it stays the same
            // whether the filter is on or off.
            rows.push_back(command("filter." + std::string(rawText(filter)),
                                   (active.contains(filter) ? "Turn Off Filter: " : "Filter: ") + name,
                                   std::string(symbol(filter)), {"filter", "show only"}, std::nullopt,
                                   direct([filter](AppState& s) { s.toggleMessageListFilter(filter); })));
        }
        if (!active.empty())
            rows.push_back(command("filter.clear", "Clear Filters", "line.3.horizontal.decrease.circle",
                                   {"filter", "show all"}, "Ctrl+Shift+L",
                                   direct([](AppState& s) { s.setMessageListFilters({}); })));
    }

    // 6. Composing.
    if (paletteTargets.composeNewMessage) {
        rows.push_back(command("compose", "New Message", "square.and.pencil", {"compose", "write"}, "Ctrl+N",
                               direct([](AppState& s) {
                                   // Checked again although the row exists only if the target was
                                   // set: it may have been cleared since, and calling an empty
                                   // function would throw.
                                   if (s.paletteTargets.composeNewMessage) s.paletteTargets.composeNewMessage(std::nullopt);
                               })));
        // With a single account the plain New Message row is enough. With two or more, each
        // account also gets its own row, found by its email address as well.
        if (accounts.get().size() > 1) {
            for (const auto& account : accounts.get()) {
                rows.push_back(command("compose." + account.id.text(), "New Message from " + account.shortName(),
                                       "square.and.pencil", {"compose", "write", account.email}, std::nullopt,
                                       direct([id = account.id](AppState& s) {
                                           if (s.paletteTargets.composeNewMessage) s.paletteTargets.composeNewMessage(id);
                                       })));
            }
        }
    }

    // 7. Sync and settings.
    rows.push_back(command("sync", syncCommandTitle(), "arrow.clockwise", {"refresh", "sync"}, "Ctrl+S",
                           direct([](AppState& s) { spawn(*s.scheduler_, s.refresh()); })));
    // Without a target that opens the settings, neither this row nor the settings panes in section
    // 10 are listed.
    if (paletteTargets.showSettings)
        rows.push_back(command("settings", "Settings", "gearshape", {"preferences"}, "Ctrl+,", direct([](AppState& s) {
                                   if (s.paletteTargets.showSettings) s.paletteTargets.showSettings();
                               })));

    // 8. Profiles.
    if (!profiles.get().empty()) {
        const std::string icon = "person.crop.rectangle.stack";
        // No profile id means all accounts. This row takes Alt+0, which leaves 1 to 9 for the
        // profiles.
        rows.push_back(command("profile.all", "Switch to All Accounts", icon, {"profile"}, "Alt+0",
                               direct([](AppState& s) { s.setActiveProfileID(std::nullopt); })));
        std::size_t k = 0;
        for (const auto& profile : profiles.get()) {
            std::optional<std::string> shortcut;
            // k counts from zero: the first profile gets Alt+1, the ninth has k at 8 and gets
            // Alt+9, and later ones are listed without a shortcut.
            if (k < 9) shortcut = "Alt+" + std::to_string(k + 1);
            rows.push_back(command("profile." + profile.id.text(), "Switch to Profile: " + profile.name, icon,
                                   {"profile"}, shortcut,
                                   direct([id = profile.id](AppState& s) { s.setActiveProfileID(id); })));
            ++k;
        }
    }

    // 9. Templates for the key compose window's account.
    if (const auto draft = keyComposeDraft()) {
        // Just the templates for the draft's account are offered; with no key compose draft the
        // section is empty.
        for (const auto& mailTemplate : templatesForAccount(draft->accountId)) {
            std::vector<std::string> keywords{"template"};
            // Lets the template be found by typing its shortcut; an empty one is not added as a
            // keyword.
            if (!mailTemplate.shortcut.empty()) keywords.push_back(mailTemplate.shortcut);
            rows.push_back(command("template." + mailTemplate.id.text(), "Insert Template: " + mailTemplate.name,
                                   "doc.text", std::move(keywords), std::nullopt,
                                   direct([mailTemplate](AppState& s) {
                                       // The compose window may have closed since the row was
                                       // built, so the draft is looked up again before inserting.
                                       if (s.keyComposeDraft()) s.insertTemplate(mailTemplate);
                                   })));
        }
    }

    // 10. Settings panes.
    if (paletteTargets.showSettings) {
        for (const auto& row : settingsSections) {
            const std::string name(row.name);
            rows.push_back(command("settings." + name, "Settings: " + name, std::string(row.icon), {"preferences"},
                                   std::nullopt, direct([section = row.section](AppState& s) {
                                       // The wanted pane is set before the settings open, so the
                                       // request is already there when they appear.
                                       s.requestedSettingsSection.set(section);
                                       if (s.paletteTargets.showSettings) s.paletteTargets.showSettings();
                                   })));
        }
    }

    // 11. Updates.
    if (paletteTargets.checkForUpdates && paletteTargets.canCheckForUpdates && paletteTargets.canCheckForUpdates()) {
        // Listed only while a check is possible. The conditions above run from left to right, so
        // the query is not called when it is empty. The closure holds its own copy of the function
        // and does not touch the state object, so it needs no lifetime check.
        rows.push_back(command("updates", "Check for Updates", "arrow.down.circle", {}, std::nullopt,
                               [check = paletteTargets.checkForUpdates] { check(); }));
    }
    return rows;
}

}  // namespace nalvo::state
