// The command palette: the command table built from the current state, its rows
// with the mail search rows, running a row, and the recently run commands.

#include "state/AppState.h"

#include "model/TextUtilities.h"
#include "search/FuzzyMatcher.h"
#include "state/CommandTable.h"
#include "state/MailboxRules.h"
#include "state/PaletteFiltering.h"

#include <algorithm>
#include <array>

namespace nalvo::state {

namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

// Compares label ids exactly, including case, so callers pass the ids as Gmail writes them, such
// as "INBOX".
bool hasLabel(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

// There is no default case, so a compiler can warn when a new kind lacks a symbol. A label has no
// symbol of its own here and falls through to the tray; mailboxIcon deals with labels before
// calling this.
std::string unifiedIcon(Kind kind) {
    switch (kind) {
        case Kind::allInboxes:
            return "tray.2";
        case Kind::unread:
            return "envelope.badge";
        case Kind::starred:
            return "star";
        case Kind::snoozed:
            return "clock";
        case Kind::important:
            return "exclamationmark.shield";
        case Kind::drafts:
            return "doc.text";
        case Kind::sent:
            return "paperplane";
        case Kind::archive:
            return "archivebox";
        case Kind::spam:
            return "exclamationmark.octagon";
        case Kind::trash:
            return "trash";
        case Kind::account:
            return "tray";
        case Kind::label:
            break;
    }
    return "tray";
}

std::string mailboxIcon(const MailboxSelection& selection) {
    if (selection.kind() != Kind::label) return unifiedIcon(selection.kind());
    // Dereferenced without a check: a selection of kind label must carry its label id.
    const std::string& id = *selection.gmailLabelID();
    if (std::ranges::find(model::accountSystemLabelIds, id) != model::accountSystemLabelIds.end())
        return model::systemLabelSymbol(id);
    return "tray";
}

struct SectionRow {
    SettingsSection section;
    std::string_view name;
    std::string_view icon;
};
// The name is both the visible title and part of the command id ("settings.General"), so renaming
// a pane also orphans its entry in the recent commands. The array size has to follow the number of
// rows, since a size too large would add blank panes.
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

// Leaves `detail` unset; a caller that wants the secondary text fills it in on the returned row.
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

// The row of a command of the table: its palette id, title, symbol, keywords and the
// label of its first accelerator; `on` picks the toggled title and symbol.
PaletteCommand command(CommandID id, std::function<void()> run, bool on = false) {
    const auto& entry = commandEntry(id);
    const auto look = entry.lookFor(on);
    // The special palette title replaces only the normal, untoggled one. With `on` set, the
    // toggled title wins even if the table has a palette title, so the row names what running it
    // will do.
    const std::string_view title = on || entry.paletteTitle.empty() ? look.title : entry.paletteTitle;
    return command(std::string(entry.paletteID), std::string(title), std::string(look.symbol),
                   {entry.keywords.begin(), entry.keywords.end()}, commandShortcut(id), std::move(run));
}

// A free coroutine with the message and label taken by value: its frame owns them across
// suspension. A coroutine lambda would keep its captures in the closure, which may be gone by the
// time it resumes. `state` is a reference and must outlive the task.
Task<void> changeOneLabel(AppState& state, model::MailMessage message, std::string label, bool remove) {
    // Named lists: temporaries of a conditional inside a co_await ended too early (GCC).
    std::vector<std::string> added;
    std::vector<std::string> removed;
    (remove ? removed : added).push_back(std::move(label));
    // Exactly one of the two lists holds the label. For a starred message the toggle passes
    // "STARRED" with `remove` true, so `added` is empty and `removed` has the one entry.
    co_await state.actions().modifyMessageLabels(std::move(message), std::move(added), std::move(removed));
}

}  // namespace

std::string SearchState::syncCommandTitle() const {
    if (const auto account = owner_.mailSync().refreshTargetAccount()) return "Sync " + account->shortName();
    return "Sync All Accounts";
}

// Does nothing without an account. The query, mode and highlight are set before the panel is
// shown, so it never appears with the text or highlight of an earlier use.
void SearchState::openCommandPanel() {
    if (owner_.accountList().accounts.get().empty()) return;
    searchPanelMode.set(SearchPanelMode::commands);
    commandQuery.set("");
    searchPanelHighlight.set(0);
    showsSearchPanel.set(true);
    searchFocusToken.raise();
}

// The highlight goes back to the first row on each change, since the old index would point at a
// different row of the new list. The command table is built here only for a blank query, as the
// test stops at the first false part.
void SearchState::setCommandQuery(std::string text) {
    commandQuery.set(std::move(text));
    // Typed text always offers the mail search row; only the commands can leave none.
    const bool none = model::trimWhitespace(commandQuery.get()).empty() &&
                      filterPaletteCommands(paletteCommands(), "", owner_.preferences().recentCommandIDs.get()).empty();
    searchPanelHighlight.set(none ? std::nullopt : std::optional<std::int64_t>(0));
}

// The order matters because the highlight is a position in this list. With two matching commands,
// rows 0 and 1 are commands, row 2 is the mail search and messages start at row 3.
std::vector<CommandPanelItem> SearchState::commandPanelItems() {
    const std::string q(model::trimWhitespace(commandQuery.get()));
    std::vector<CommandPanelItem> items;
    for (auto& found : filterPaletteCommands(paletteCommands(), q, owner_.preferences().recentCommandIDs.get()))
        items.push_back(CommandPanelItem{std::move(found)});
    if (q.empty()) return items;
    // Carries the trimmed text, so activating the row searches for what was matched here and not
    // for the surrounding blanks.
    items.push_back(CommandPanelItem{CommandPanelItem::SearchMail{q}});
    // The scope narrows the messages before the fuzzy match, so the three places go to messages
    // within it. searchSnapshot reads the store on this thread when no snapshot is held, which
    // makes the first non-blank query the costly one.
    const auto inScope = messagesInSearchScope(searchSnapshot(), q);
    for (auto& message : search::FuzzyMatcher::search(q, inScope, kPaletteMailRowLimit))
        items.push_back(CommandPanelItem{std::move(message)});
    return items;
}

// Moves the id to the front without leaving a duplicate: running b with a, b, c recorded gives b,
// a, c. With eight others recorded, a new id keeps the first seven and drops the last. The list is
// built aside and set once, after the loop has finished reading the old one.
void SearchState::recordRecentCommand(const std::string& id) {
    std::vector<std::string> recent{id};
    for (const auto& old : owner_.preferences().recentCommandIDs.get()) {
        if (recent.size() == kRecentCommandLimit) break;
        if (old != id) recent.push_back(old);
    }
    owner_.preferences().recentCommandIDs.set(std::move(recent));
}

// `item` may belong to rows that are rebuilt as soon as a property changes, so each branch copies
// what it needs before closing the panel or switching its mode.
void SearchState::activatePanelItem(const CommandPanelItem& item) {
    if (const auto* chosen = std::get_if<PaletteCommand>(&item.row)) {
        // The action may rebuild the panel's rows: keep it before closing.
        const std::function<void()> run = chosen->run;
        // Recorded before the panel closes, while `chosen` can still be read.
        recordRecentCommand(chosen->id);
        showsSearchPanel.set(false);
        searchPanelMode.set(SearchPanelMode::search);
        // A row may have no action, and calling an empty std::function throws.
        if (run) run();
        return;
    }
    if (const auto* searchMail = std::get_if<CommandPanelItem::SearchMail>(&item.row)) {
        // This branch leaves `showsSearchPanel` alone: the panel stays open and only changes from
        // commands to search.
        const std::string query = searchMail->query;
        searchPanelMode.set(SearchPanelMode::search);
        // Has to come before updateSearchQuery, because beginSearch empties the query. When a
        // search is already active it is skipped, so the mailbox remembered from before that
        // search stays.
        if (!isSearchActive.get()) beginSearch();
        searchPanelHighlight.set(std::nullopt);
        updateSearchQuery(query);
        searchFocusToken.raise();
        return;
    }
    // The last remaining kind of row; std::get would throw if another kind were added to the
    // variant without a branch above.
    const auto& message = std::get<model::MailMessage>(item.row);
    const UUID messageID = message.id;
    const std::string query = commandQuery.get();
    showsSearchPanel.set(false);
    searchPanelMode.set(SearchPanelMode::search);
    if (!isSearchActive.get()) beginSearch();
    // Set after search mode is entered and before the query runs, so that the id is already
    // waiting when the results are applied and the message can be selected among them.
    pendingSearchSelectionID.set(messageID);
    updateSearchQuery(query);
    // Opening a message counts as a finished search and is recorded; the mail search row only
    // starts one and records nothing here.
    recordRecentSearch(query);
}

// Each row that acts on this message captures its own copy, so it still means the message the rows
// were built for if the selection changes. Rows that open a picker instead work on the selection
// at the time they run.
std::vector<PaletteCommand> SearchState::messagePaletteCommands(const model::MailMessage& message) {
    // A row can outlive the state object. The weak pointer is tested before `owner_` is touched,
    // as `this` may no longer exist by then.
    const std::weak_ptr<int> alive = owner_.lifetime_;
    // Runs the operation as a task on the main thread while the state object exists.
    auto task = [this, alive](std::function<Task<void>(AppState&)> start) {
        // The returned closure owns a copy of `start`, since the one passed to the helper ends
        // with the call.
        return [this, alive, start] {
            if (alive.expired()) return;
            spawn(owner_.scheduler(), start(owner_));
        };
    };
    auto direct = [this, alive](std::function<void(AppState&)> call) {
        return [this, alive, call] {
            if (!alive.expired()) call(owner_);
        };
    };
    // `remove` is fixed when the row is built. An unread message gives toggle("UNREAD", true),
    // which takes the label away and so marks it read; a read one gets the label added.
    auto toggle = [task, message](std::string label, bool remove) {
        return task(
            [message, label, remove](AppState& state) { return changeOneLabel(state, message, label, remove); });
    };

    std::vector<PaletteCommand> rows;
    rows.push_back(
        command(CommandID::reply, task([message](AppState& s) { return s.compose().replyToMessage(message, false); })));
    rows.push_back(command(CommandID::replyAll,
                           task([message](AppState& s) { return s.compose().replyToMessage(message, true); })));
    rows.push_back(command(CommandID::forward,
                           task([message](AppState& s) { return s.compose().forwardMessage(message, std::nullopt); })));
    rows.push_back(command(CommandID::forwardAsAttachment,
                           task([message](AppState& s) { return s.compose().forwardAsAttachment({message}); })));
    // Offered only when the conversation has more than this one message. The row asks for the
    // conversation again when it runs, so mail that arrived in between is included.
    if (owner_.compose().conversationMessagesOf(message).size() > 1)
        rows.push_back(command(CommandID::forwardConversationAsAttachment, task([message](AppState& s) {
                                   return s.compose().forwardAsAttachment(s.compose().conversationMessagesOf(message));
                               })));
    // Archiving is offered only for a message that carries the inbox label.
    if (hasLabel(message, "INBOX"))
        rows.push_back(command(CommandID::archive,
                               task([message](AppState& s) { return s.actions().archiveMessageThread(message); })));
    // Depends on the mailbox being viewed and not on the labels of the message: only the trash
    // view hides this row.
    if (owner_.mailboxList().mailboxSelection.get().systemLabelId() != "TRASH")
        rows.push_back(command(CommandID::reportSpam, task([message](AppState& s) {
                                   return s.actions().reportMessageThreadAsSpam(message);
                               })));
    // Titles and actions read the message as captured now, so they agree.
    rows.push_back(command(CommandID::toggleRead, toggle("UNREAD", message.isUnread), message.isUnread));
    rows.push_back(command(CommandID::toggleStar, toggle("STARRED", message.isStarred), message.isStarred));
    const bool important = hasLabel(message, "IMPORTANT");
    // The title and the label change both come from the same `important` value, so the row cannot
    // say one thing and do the other.
    auto importance = command(CommandID::toggleImportant, toggle("IMPORTANT", important), important);
    // The palette keeps the plain shield either way.
    importance.icon = commandEntry(CommandID::toggleImportant).look.symbol;
    rows.push_back(std::move(importance));
    // Only the kind of picker is passed on, not the message, so this and the next row do not
    // capture it.
    rows.push_back(command(CommandID::moveTo, direct([](AppState& s) {
                               s.actions().requestLabelPicker(LabelPickerRequest::Kind::moveToLabel);
                           })));
    rows.push_back(command(CommandID::editLabels, direct([](AppState& s) {
                               s.actions().requestLabelPicker(LabelPickerRequest::Kind::editLabels);
                           })));
    // Hidden while snoozing is off, as everywhere else.
    if (owner_.preferences().snoozeEnabled.get())
        rows.push_back(command(CommandID::snooze, direct([](AppState& s) {
                                   // Tested again at run time, because the preference can be
                                   // switched off after the rows were built. The picker gets the
                                   // messages selected at that moment.
                                   if (s.preferences().snoozeEnabled.get())
                                       s.actions().requestSnoozePicker(s.mailboxList().selectedMessages());
                               })));
    rows.push_back(
        command(CommandID::share, task([message](AppState& s) { return s.compose().shareMessage(message); })));
    rows.push_back(command(CommandID::copyNalvoLink,
                           task([message](AppState& s) { return s.compose().copyMessageLink(message); })));
    rows.push_back(
        command(CommandID::copyGmailLink, direct([message](AppState& s) { s.compose().copyGmailLink(message); })));
    // The last argument separates the paired rows: false prints, true exports a PDF. The
    // conversation rows below do the same.
    rows.push_back(command(CommandID::print,
                           task([message](AppState& s) { return s.compose().printMessages({message}, false); })));
    rows.push_back(command(CommandID::exportAsPDF,
                           task([message](AppState& s) { return s.compose().printMessages({message}, true); })));
    rows.push_back(command(CommandID::printConversation, task([message](AppState& s) {
                               return s.compose().printMessages(s.compose().conversationMessagesOf(message), false);
                           })));
    rows.push_back(command(CommandID::exportConversationAsPDF, task([message](AppState& s) {
                               return s.compose().printMessages(s.compose().conversationMessagesOf(message), true);
                           })));
    // Captures just the id, which is all this action needs, instead of a copy of the whole
    // message.
    rows.push_back(command(CommandID::showOriginal,
                           direct([id = message.id](AppState& s) { s.reading().showMessageSource(id); })));
    return rows;
}

// Availability is decided while the table is built: a command that does not apply is left out, not
// shown disabled. Ids have to be unique and stay the same between calls, since the recent commands
// are stored by id.
std::vector<PaletteCommand> SearchState::paletteCommands() {
    const std::weak_ptr<int> alive = owner_.lifetime_;
    auto direct = [this, alive](std::function<void(AppState&)> call) {
        return [this, alive, call] {
            if (!alive.expired()) call(owner_);
        };
    };
    std::vector<PaletteCommand> rows;

    // 1. Unified mailboxes.
    for (const auto& mailbox : owner_.sidebar().visibleUnifiedMailboxes()) {
        const std::string name = mailbox.title();
        // The id is made from the title, so a changed title gives a new id and the recent entry
        // under the old one no longer matches.
        rows.push_back(command("go." + name, "Go to " + name, mailboxIcon(mailbox), {"mailbox"}, std::nullopt,
                               direct([mailbox](AppState& s) { s.mailboxList().selectMailbox(mailbox); })));
    }

    // 2. Accounts: inbox, system mailboxes, user labels.
    for (const auto& account : owner_.accountList().accounts.get()) {
        const std::string idText = account.id.text();
        const std::string shortName = account.shortName();
        const auto inbox = MailboxSelection::account(account.id);
        // The account address is a keyword, so typing it finds the inbox even when the short name
        // looks quite different.
        rows.push_back(command("go.inbox." + idText, "Go to " + shortName + " Inbox", "tray",
                               {"account", account.email}, std::nullopt,
                               direct([inbox](AppState& s) { s.mailboxList().selectMailbox(inbox); })));
        if (owner_.preferences().showAccountMailboxes.get()) {
            // The same mailbox list serves every account; the account id in the command id keeps
            // the rows apart.
            for (const auto& labelId : owner_.sidebar().visibleAccountMailboxes()) {
                const auto mailbox = MailboxSelection::label(account.id, labelId);
                rows.push_back(command("go." + idText + "." + labelId,
                                       "Go to " + shortName + " " + model::systemLabelTitle(labelId),
                                       model::systemLabelSymbol(labelId), {"account"}, std::nullopt,
                                       direct([mailbox](AppState& s) { s.mailboxList().selectMailbox(mailbox); })));
            }
        }
        // An account whose labels are not loaded has no entry and simply adds no rows. Both get()
        // calls must refer to the same stored map, or comparing the iterators would be invalid.
        if (const auto labels = owner_.sidebar().labelsByAccount.get().find(account.id);
            labels != owner_.sidebar().labelsByAccount.get().end()) {
            for (const auto& label : labels->second) {
                // System labels are skipped, as the mailbox rows above stand for those.
                if (label.type != "user") continue;
                const auto mailbox = MailboxSelection::label(account.id, label.gmailLabelId);
                auto row =
                    command("go.label." + idText + "." + label.gmailLabelId, "Go to " + label.name, "tag", {"label"},
                            std::nullopt, direct([mailbox](AppState& s) { s.mailboxList().selectMailbox(mailbox); }));
                // Shows the account beside the label, which tells two labels of the same name in
                // different accounts apart.
                row.detail = shortName;
                rows.push_back(std::move(row));
            }
        }
    }

    // 3. The selected message, unless a draft or several are selected.
    if (owner_.mailboxList().selectedMessageIDs.get().size() <= 1) {
        // A draft gets none of these rows, since replying, forwarding or archiving is meant for
        // real mail.
        if (const auto message = owner_.mailboxList().selectedMessage(); message && !hasLabel(*message, "DRAFT")) {
            for (auto& row : messagePaletteCommands(*message)) rows.push_back(std::move(row));
        }
    }

    // 4. The selection.
    const auto selectedCount = owner_.mailboxList().selectedMessageIDs.get().size();
    // With three messages selected outside the trash, this adds the forward row and the block
    // below the delete row; with one selected, only the delete row is added.
    if (selectedCount > 1) {
        auto forward =
            command(CommandID::forwardSelectionAsAttachments, direct([](AppState& s) {
                        spawn(*s.scheduler_, s.compose().forwardAsAttachment(s.mailboxList().selectedMessages()));
                    }));
        // The count is the one at build time, whereas the action reads the selection when it runs.
        forward.title = forwardSelectionTitle(selectedCount);
        rows.push_back(std::move(forward));
    }
    if (selectedCount > 0) {
        // Restoring and deleting exclude each other: the trash view offers only the first, any
        // other mailbox only the second.
        if (owner_.mailboxList().mailboxSelection.get().systemLabelId() == "TRASH") {
            rows.push_back(command(CommandID::restoreFromTrash, direct([](AppState& s) {
                                       spawn(*s.scheduler_, s.actions().restoreSelectedFromTrash());
                                   })));
        } else {
            rows.push_back(
                command(CommandID::deleteMessages, direct([](AppState& s) { s.actions().requestBulkTrash(); })));
        }
    }

    // 5. Message-list filters.
    if (owner_.preferences().showMessageListFilter.get() && !isSearchActive.get() && !owner_.showsSettings.get()) {
        const auto active = owner_.mailboxList().activeMessageListFilters();
        for (const MessageListFilter filter :
             {MessageListFilter::unread, MessageListFilter::starred, MessageListFilter::attachments}) {
            const std::string name(title(filter));
            // The id is built from the raw value and not from the title, so it stays the same
            // whether the row turns the filter on or off.
            rows.push_back(command("filter." + std::string(rawText(filter)),
                                   (active.contains(filter) ? "Turn Off Filter: " : "Filter: ") + name,
                                   std::string(symbol(filter)), {"filter", "show only"}, std::nullopt,
                                   direct([filter](AppState& s) { s.mailboxList().toggleMessageListFilter(filter); })));
        }
        // Offered only while at least one filter is active, as there is nothing to clear
        // otherwise.
        if (!active.empty())
            rows.push_back(command(CommandID::clearFilters,
                                   direct([](AppState& s) { s.mailboxList().setMessageListFilters({}); })));
    }

    // 6. Composing.
    if (paletteTargets.composeNewMessage) {
        // The target is looked up again through the state when the row runs, not copied now. A
        // target replaced since then is used, and one emptied since then is skipped.
        rows.push_back(command(CommandID::composeMail, direct([](AppState& s) {
                                   if (s.search().paletteTargets.composeNewMessage)
                                       s.search().paletteTargets.composeNewMessage(std::nullopt);
                               })));
        // With a single account these rows would only repeat the general one, which passes no
        // account and so uses the default.
        if (owner_.accountList().accounts.get().size() > 1) {
            for (const auto& account : owner_.accountList().accounts.get()) {
                rows.push_back(command("compose." + account.id.text(), "New Message from " + account.shortName(),
                                       "square.and.pencil", {"compose", "write", account.email}, std::nullopt,
                                       direct([id = account.id](AppState& s) {
                                           if (s.search().paletteTargets.composeNewMessage)
                                               s.search().paletteTargets.composeNewMessage(id);
                                       })));
            }
        }
    }

    // 7. Sync and settings.
    auto sync = command(CommandID::sync, direct([](AppState& s) { spawn(*s.scheduler_, s.mailSync().refresh()); }));
    // Replaces the title from the table, so that the row names the account when only one is
    // refreshed.
    sync.title = syncCommandTitle();
    rows.push_back(std::move(sync));
    if (paletteTargets.showSettings)
        rows.push_back(command(CommandID::settings, direct([](AppState& s) {
                                   if (s.search().paletteTargets.showSettings) s.search().paletteTargets.showSettings();
                               })));

    // 8. Profiles.
    if (!owner_.preferences().profiles.get().empty()) {
        const std::string icon = "person.crop.rectangle.stack";
        // Accelerator 0 belongs to "all accounts" and must exist, as it is dereferenced directly.
        rows.push_back(command("profile.all", "Switch to All Accounts", icon, {"profile"},
                               shortcutLabel(*profileAccelerator(0)),
                               direct([](AppState& s) { s.profiles().setActiveProfileID(std::nullopt); })));
        std::size_t k = 0;
        for (const auto& profile : owner_.preferences().profiles.get()) {
            std::optional<std::string> shortcut;
            // Positions are shifted by one because of that: the first profile gets accelerator 1,
            // the second 2. A profile beyond the available accelerators is still listed, without a
            // shortcut.
            if (const auto accelerator = profileAccelerator(k + 1)) shortcut = shortcutLabel(*accelerator);
            rows.push_back(command("profile." + profile.id.text(), "Switch to Profile: " + profile.name, icon,
                                   {"profile"}, shortcut,
                                   direct([id = profile.id](AppState& s) { s.profiles().setActiveProfileID(id); })));
            ++k;
        }
    }

    // 9. Templates for the key compose window's account.
    if (const auto draft = owner_.compose().keyComposeDraft()) {
        // Only templates for the draft's own account are listed, so without a key compose window
        // there are none.
        for (const auto& mailTemplate : owner_.compose().templatesForAccount(draft->accountId)) {
            std::vector<std::string> keywords{"template"};
            // As a keyword, the template's own shortcut text finds it in the palette.
            if (!mailTemplate.shortcut.empty()) keywords.push_back(mailTemplate.shortcut);
            rows.push_back(command("template." + mailTemplate.id.text(), "Insert Template: " + mailTemplate.name,
                                   "doc.text", std::move(keywords), std::nullopt, direct([mailTemplate](AppState& s) {
                                       // The compose window may have closed since the row was
                                       // built, so a draft is looked for again before inserting.
                                       if (s.compose().keyComposeDraft()) s.compose().insertTemplate(mailTemplate);
                                   })));
        }
    }

    // 10. Settings panes.
    if (paletteTargets.showSettings) {
        for (const auto& row : settingsSections) {
            const std::string name(row.name);
            rows.push_back(command("settings." + name, "Settings: " + name, std::string(row.icon), {"preferences"},
                                   std::nullopt, direct([section = row.section](AppState& s) {
                                       // The pane is set before the settings are shown, so that
                                       // they can open on it.
                                       s.requestedSettingsSection.set(section);
                                       if (s.search().paletteTargets.showSettings)
                                           s.search().paletteTargets.showSettings();
                                   })));
        }
    }

    // 11. Updates.
    if (paletteTargets.checkForUpdates && paletteTargets.canCheckForUpdates && paletteTargets.canCheckForUpdates()) {
        // This row holds its own copy of the function and does not go through `owner_`, which is
        // why it needs no lifetime test. Whether a check can start is asked when the table is
        // built.
        rows.push_back(command("updates", "Check for Updates", "arrow.down.circle", {}, std::nullopt,
                               [check = paletteTargets.checkForUpdates] { check(); }));
    }
    return rows;
}

}  // namespace nalvo::state
