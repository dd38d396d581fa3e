/*
 * Checks which commands the search state offers for a given selection, mailbox and set of
 * preferences, what activating a row does, and which addresses complete a typed text. The tests
 * write observable properties through PropertyWriter and then ask for the rows again; a list held
 * in a local is a snapshot and does not follow later changes. Mail that a test selects is put in
 * the store and listed by reloadMailbox first. Work that finishes later, such as a mail search, is
 * driven by the fixture's scheduler.
 */
#include "MailboxStateFixture.h"
#include "support/PropertyWriter.h"

#include "state/CommandTable.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nalvo::state {
namespace {

using namespace std::chrono_literals;
using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

// The command palette's table and rows, and the address book's completions.
class Palette : public testing::MailboxStateFixture {
protected:
    // Panel ids carry the kind of row in front, as in command|sync or mail|<message id>, while the
    // row that starts a search is plain searchMail. commandIDs below returns the bare command ids,
    // so the two results cannot be compared directly.
    std::vector<std::string> itemIDs() {
        std::vector<std::string> ids;
        for (const auto& item : state->search().commandPanelItems()) ids.push_back(item.id());
        return ids;
    }
    std::vector<std::string> commandIDs() {
        std::vector<std::string> ids;
        for (const auto& command : state->search().paletteCommands()) ids.push_back(command.id);
        return ids;
    }
    // The result points into the caller's vector, so that vector has to be a named local that
    // outlives it; a temporary list would leave the pointer dangling. Null means the command is
    // not offered.
    const PaletteCommand* find(const std::vector<PaletteCommand>& commands, std::string_view id) {
        auto it = std::ranges::find(commands, id, &PaletteCommand::id);
        return it == commands.end() ? nullptr : &*it;
    }
    // Exactly one row counts as offered, so a duplicate gives false just as a missing command
    // does.
    bool offers(std::string_view id) { return std::ranges::count(commandIDs(), id) == 1; }
    // Writes both properties that describe a single selection. The callers reload the mailbox
    // beforehand, so the message is already in the list when it becomes selected.
    void selectOnly(const model::MailMessage& message) {
        PropertyWriter::set(state->mailboxList().selectedMessageIDs, {message.id});
        PropertyWriter::set(state->mailboxList().lastSelectedMessageID, message.id);
    }
};

TEST_F(Palette, TableOrderTitlesAndConditions) {
    const auto m = put(alice, "m1", "t1", {"INBOX"}, 1, {.unread = true});
    state->mailboxList().reloadMailbox();
    // The system label INBOX is there to be left out: just the user label Label_7 gets a go.label
    // row in the expected list.
    PropertyWriter::set(
        state->sidebar().labelsByAccount,
        {{alice.id,
          {label(alice.id, "Label_7", "Work/Projects", "user"), label(alice.id, "INBOX", "INBOX", "system")}}});

    // Nothing selected: mailboxes, accounts, labels, sync; no message commands.
    auto ids = commandIDs();
    std::vector<std::string> expected;
    for (const auto& mailbox : state->sidebar().visibleUnifiedMailboxes()) expected.push_back("go." + mailbox.title());
    for (const auto& account : {alice, bob, carol}) {
        expected.push_back("go.inbox." + account.id.text());
        // Labels follow their own account's inbox row directly, so alice's label stands before
        // bob's inbox.
        if (account.id == alice.id) expected.push_back("go.label." + alice.id.text() + ".Label_7");
    }
    // No palette target is wired in this test, so compose, settings and updates rows are absent
    // and sync closes the list.
    expected.push_back("sync");
    for (const auto& id : std::vector<std::string>{"go.All Inboxes", "go.Starred"})
        EXPECT_EQ(std::ranges::count(expected, id), 1) << id;
    // The expected list was computed from the sidebar itself, so an empty sidebar would agree with
    // a palette without mailboxes; the two literal ids checked before this pin it to real content.
    EXPECT_EQ(ids, expected);
    const auto commands = state->search().paletteCommands();
    EXPECT_EQ(find(commands, "go.All Inboxes")->title, "Go to All Inboxes");
    EXPECT_EQ(find(commands, "go.All Inboxes")->icon, "tray.2");
    EXPECT_EQ(find(commands, "go.inbox." + bob.id.text())->title, "Go to Bob Inbox");
    const auto* label = find(commands, "go.label." + alice.id.text() + ".Label_7");
    EXPECT_EQ(label->title, "Go to Work/Projects");
    EXPECT_EQ(label->detail, "alice");
    EXPECT_EQ(find(commands, "sync")->title, "Sync All Accounts");

    // One unread inbox message selected.
    selectOnly(m);
    const auto withMessage = state->search().paletteCommands();
    const auto* read = find(withMessage, "read");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "Mark as Read");
    EXPECT_EQ(read->icon, "envelope.open");
    EXPECT_TRUE(find(withMessage, "archive"));
    EXPECT_TRUE(find(withMessage, "spam"));
    EXPECT_FALSE(find(withMessage, "forwardConversationAttachment"));  // a one-message conversation
    EXPECT_EQ(find(withMessage, "reply")->shortcut, "Ctrl+R");
    EXPECT_EQ(find(withMessage, "trash")->shortcut, "Delete");
    EXPECT_EQ(find(withMessage, "showOriginal")->shortcut, "Ctrl+Alt+U");
    // The message commands follow the accounts and precede the selection's.
    const auto order = commandIDs();
    // An id that is not in the list gives order.size(), which is greater than the index of any
    // real row. The left side of each comparison below therefore has to exist for it to hold.
    auto at = [&](std::string_view id) { return std::ranges::find(order, id) - order.begin(); };
    EXPECT_LT(at("go.inbox." + carol.id.text()), at("reply"));
    EXPECT_LT(at("showOriginal"), at("trash"));
    EXPECT_LT(at("trash"), at("sync"));

    // Two selected: no message commands, the selection's count in the title.
    const auto second = put(alice, "m2", "t2", {"INBOX"}, 2);
    state->mailboxList().reloadMailbox();
    // The messages are in threads t1 and t2, so they count as two conversations in the title. Two
    // ids in the set are enough to drop reply, which needs a single message.
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {m.id, second.id});
    const auto two = state->search().paletteCommands();
    EXPECT_FALSE(find(two, "reply"));
    ASSERT_TRUE(find(two, "forwardSelectionAttachment"));
    EXPECT_EQ(find(two, "forwardSelectionAttachment")->title, "Forward 2 Conversations as Attachments");

    // In Trash: restore instead of trash, and no spam report.
    const auto trashed = put(alice, "m3", "t3", {"TRASH"}, 3);
    // The order is mailbox, reload, selection: the list has to be the one for Trash before the
    // trashed message is selected in it.
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::trash));
    state->mailboxList().reloadMailbox();
    selectOnly(trashed);
    EXPECT_TRUE(offers("restore"));
    EXPECT_FALSE(offers("trash"));
    EXPECT_FALSE(offers("spam"));
    EXPECT_FALSE(offers("archive"));

    // A selected draft offers no message command.
    const auto draft = put(alice, "d1", "t4", {"DRAFT"}, 4);
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::drafts));
    state->mailboxList().reloadMailbox();
    selectOnly(draft);
    EXPECT_FALSE(offers("reply"));
    // Trash belongs to the commands for a selection, which stay for a draft, while reply belongs
    // to those for a single message.
    EXPECT_TRUE(offers("trash"));
}

TEST_F(Palette, FiltersProfilesComposeSettingsAndUpdates) {
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection::account(alice.id));
    EXPECT_TRUE(offers("filter.unread"));
    // filter.clear needs an active filter: it is missing now and shows up once filter.unread has
    // been run below.
    EXPECT_FALSE(offers("filter.clear"));
    auto items = state->search().commandPanelItems();
    // The query is written straight to the property, without opening the panel, and the next list
    // of items already follows it.
    PropertyWriter::set(state->search().commandQuery, "filter: unread");
    items = state->search().commandPanelItems();
    ASSERT_EQ(items.front().id(), "command|filter.unread");
    // Activating the row runs the command, which switches the unread filter on. The same id then
    // returns with a Turn Off title, so one row serves both directions.
    state->search().activatePanelItem(items.front());
    EXPECT_EQ(state->mailboxList().activeMessageListFilters(), std::set<MessageListFilter>{MessageListFilter::unread});
    const auto filtered = state->search().paletteCommands();
    EXPECT_EQ(find(filtered, "filter.unread")->title, "Turn Off Filter: Unread");
    EXPECT_EQ(find(filtered, "filter.clear")->shortcut, "Ctrl+Shift+L");

    // Ten profiles: the tenth has no shortcut.
    std::vector<MailProfile> profiles(10);
    for (std::size_t i = 0; i < profiles.size(); ++i) profiles[i].name = "P" + std::to_string(i + 1);
    PropertyWriter::set(state->preferences().profiles, profiles);
    const auto withProfiles = state->search().paletteCommands();
    EXPECT_EQ(find(withProfiles, "profile.all")->shortcut, "Alt+0");
    // Index i goes with the digit i + 1: profiles[8] is P9 on Alt+9, while profiles[9] is P10 and
    // has no digit left, as Alt+0 belongs to profile.all. The lookups go by id, so they rely on
    // default-built profiles having distinct ids.
    EXPECT_EQ(find(withProfiles, "profile." + profiles[8].id.text())->shortcut, "Alt+9");
    EXPECT_EQ(find(withProfiles, "profile." + profiles[9].id.text())->shortcut, std::nullopt);
    EXPECT_EQ(find(withProfiles, "profile." + profiles[0].id.text())->title, "Switch to Profile: P1");

    // Commands whose target is not wired are not offered.
    EXPECT_FALSE(offers("compose"));
    EXPECT_FALSE(offers("settings"));
    EXPECT_FALSE(offers("updates"));
    std::vector<std::optional<UUID>> composed;
    int settingsShown = 0;
    bool canCheck = false;
    int checks = 0;
    // These lambdas refer to the locals above, while the state belongs to the fixture and outlives
    // the test body. They may therefore run only before the body returns.
    state->search().paletteTargets.composeNewMessage = [&](std::optional<UUID> id) { composed.push_back(id); };
    state->search().paletteTargets.showSettings = [&] { ++settingsShown; };
    state->search().paletteTargets.canCheckForUpdates = [&] { return canCheck; };
    state->search().paletteTargets.checkForUpdates = [&] { ++checks; };
    const auto wired = state->search().paletteCommands();
    ASSERT_TRUE(find(wired, "compose"));
    EXPECT_EQ(find(wired, "compose." + bob.id.text())->title, "New Message from Bob");
    // One row for each of the three accounts; the general compose row has no dot after its name
    // and is not counted.
    EXPECT_EQ(std::ranges::count_if(wired, [](const auto& c) { return c.id.starts_with("compose."); }), 3);
    EXPECT_EQ(find(wired, "settings.Privacy")->title, "Settings: Privacy");
    EXPECT_FALSE(find(wired, "updates"));
    find(wired, "compose." + bob.id.text())->run();
    find(wired, "settings.Privacy")->run();
    EXPECT_EQ(composed, std::vector<std::optional<UUID>>{bob.id});
    // Running a settings row has two effects: the pane is kept in requestedSettingsSection and
    // showSettings is called once.
    EXPECT_EQ(state->requestedSettingsSection.get(), SettingsSection::privacy);
    EXPECT_EQ(settingsShown, 1);
    // canCheckForUpdates is asked again when a list is built, so changing its answer is enough for
    // updates to appear in the next list. It was wired but answered false before, and the row was
    // absent.
    canCheck = true;
    const auto checkable = state->search().paletteCommands();
    ASSERT_TRUE(find(checkable, "updates"));
    find(checkable, "updates")->run();
    EXPECT_EQ(checks, 1);

    // One account refreshing alone names it.
    PropertyWriter::set(state->preferences().refreshOnlySelectedAccount, true);
    // The account comes from the mailbox selection made at the top of the test, which is still
    // alice's.
    EXPECT_EQ(state->search().syncCommandTitle(), "Sync alice");
}

// Every command row is a command of the one table, with its symbol and the label of
// its first accelerator; the other rows are families over mailboxes, accounts,
// filters, profiles, templates and settings panes.
TEST_F(Palette, CommandRowsComeFromTheCommandTable) {
    // first and second share thread t1, so selecting second gives a conversation of two messages.
    // The conversation forward command needs that and would otherwise be missing from the rows
    // collected below.
    const auto first = put(alice, "m1", "t1", {"INBOX"}, 1, {.unread = true});
    const auto second = put(alice, "m2", "t1", {"INBOX", "IMPORTANT"}, 2, {.starred = true});
    const auto trashed = put(alice, "m3", "t3", {"TRASH"}, 3);
    state->mailboxList().reloadMailbox();
    PropertyWriter::set(state->preferences().showMessageListFilter, true);
    // An active filter is what brings filter.clear into the rows.
    state->mailboxList().setMessageListFilters({MessageListFilter::starred});
    // Ten profiles, so that the last one lies beyond the nine that have a shortcut.
    PropertyWriter::set(state->preferences().profiles, std::vector<MailProfile>(10));
    // Snooze… shows only while snoozing is on.
    PropertyWriter::set(state->preferences().snoozeEnabled, true);
    state->search().paletteTargets.composeNewMessage = [](std::optional<UUID>) {};
    state->search().paletteTargets.showSettings = [] {};

    std::vector<PaletteCommand> rows;
    // Adds the rows of the present state to those already collected. No single selection offers
    // every command, so the test takes one message, then two, then a trashed one, which brings in
    // restore.
    const auto take = [&] {
        for (auto& row : state->search().paletteCommands()) rows.push_back(std::move(row));
    };
    selectOnly(second);
    take();
    PropertyWriter::set(state->mailboxList().selectedMessageIDs, {first.id, second.id});
    take();
    state->mailboxList().setMessageListFilters({});
    PropertyWriter::set(state->mailboxList().mailboxSelection, MailboxSelection(Kind::trash));
    state->mailboxList().reloadMailbox();
    selectOnly(trashed);
    take();

    // Rows with these prefixes are not looked up in the command table. The three filters are named
    // one by one because filter.clear is a table command, and the dots in compose. and settings.
    // leave the plain compose and settings rows to the table check as well.
    const auto families = {"go.", "compose.", "profile.", "settings.", "template.", "filter.unread",
                           "filter.starred", "filter.attachments", "updates"};
    std::set<std::string> seen;
    std::vector<std::optional<std::string>> profileShortcuts;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        if (std::ranges::any_of(families, [&](std::string_view prefix) { return row.id.starts_with(prefix); })) {
            if (row.id.starts_with("profile.")) {
                profileShortcuts.push_back(row.shortcut);
            } else {
                // Among these families the profile rows alone may carry a shortcut.
                EXPECT_EQ(row.shortcut, std::nullopt);
            }
            continue;
        }
        // The iterator is compared with the end from a second call, so commandTable has to hand
        // out the same table both times.
        const auto entry = std::ranges::find(commandTable(), row.id, &CommandEntry::paletteID);
        ASSERT_NE(entry, commandTable().end());
        EXPECT_TRUE(entry->offeredOn(Surface::palette));
        // A toggle command has a second look for when it is on. Either symbol passes here, since
        // the rows come from states that differ in what is switched on.
        EXPECT_TRUE(row.icon == entry->look.symbol || (entry->lookWhenOn && row.icon == entry->lookWhenOn->symbol));
        EXPECT_EQ(row.shortcut, commandShortcut(entry->id));
        seen.insert(row.id);
    }
    // All Accounts and nine profiles carry their menu keys, the tenth none; three times.
    std::vector<std::optional<std::string>> expectedProfiles;
    // Position 0 is All Accounts and 1 to 10 are the profiles, so a round gives 11 entries and the
    // three takes give 33. Comparing whole vectors also checks that the rows come in position
    // order.
    for (int round = 0; round < 3; ++round)
        for (std::size_t position = 0; position <= 10; ++position) {
            const auto accelerator = profileAccelerator(position);
            expectedProfiles.push_back(accelerator ? std::optional(shortcutLabel(*accelerator)) : std::nullopt);
        }
    EXPECT_EQ(profileShortcuts, expectedProfiles);
    // And the table offers nothing on the palette that the palette never shows.
    for (const auto& entry : commandTable())
        if (entry.offeredOn(Surface::palette)) {
            // A new palette command that needs a state none of the three takes sets up fails here
            // under its own name; add a take that brings it out.
            EXPECT_TRUE(seen.contains(std::string(entry.paletteID))) << entry.name;
        }
}

TEST_F(Palette, QueryRowsRecentsAndRunningRows) {
    const auto a1 = put(alice, "a1", "t1", {"INBOX"}, 1);
    put(alice, "a2", "t2", {"INBOX"}, 2);
    put(alice, "a3", "t3", {"TRASH"}, 3);

    // Empty query: recent first (unknown ids skipped), no search rows.
    PropertyWriter::set(state->preferences().recentCommandIDs, {"sync", "gone", "go.Starred"});
    state->search().openCommandPanel();
    auto ids = itemIDs();
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], "command|sync");
    EXPECT_EQ(ids[1], "command|go.Starred");
    // After the recent commands the table follows in its own order, which starts with go.All
    // Inboxes.
    EXPECT_EQ(ids[2], "command|go.All Inboxes");
    EXPECT_EQ(std::ranges::count(ids, "searchMail"), 0);

    // A query that matches no command still searches mail: trash left out, at most three.
    state->search().setCommandQuery("  snippet ");
    EXPECT_EQ(state->search().searchPanelHighlight.get(), 0);
    ids = itemIDs();
    // The newer message comes first: a2 at minute 2 stands before a1 at minute 1, and a3 is newer
    // still but lies in Trash. The spaces around the query do not prevent the match.
    EXPECT_EQ(ids, (std::vector<std::string>{"searchMail", "mail|" + model::stableMessageID(alice.id, "a2").text(),
                                             "mail|" + a1.id.text()}));
    // "go in": every word in the match text, titles with a word starting "go" first.
    state->search().setCommandQuery("go in");
    for (const auto& item : state->search().commandPanelItems()) {
        // A row holds one of several types; get_if passes over the search and mail rows, which
        // have no command title.
        if (const auto* command = std::get_if<PaletteCommand>(&item.row)) {
            EXPECT_TRUE(command->title.starts_with("Go to ")) << command->id;
        }
    }

    // Running a command: remembered first, once, at most eight, persisted.
    int runs = 0;
    for (int i = 0; i < 9; ++i) {
        PaletteCommand command;
        command.id = "c" + std::to_string(i);
        command.run = [&] { ++runs; };
        // Activation closes the panel and puts its mode back to search, so each round has to set
        // both again.
        PropertyWriter::set(state->search().showsSearchPanel, true);
        PropertyWriter::set(state->search().searchPanelMode, SearchPanelMode::commands);
        state->search().activatePanelItem(CommandPanelItem{command});
        EXPECT_FALSE(state->search().showsSearchPanel.get());
        EXPECT_EQ(state->search().searchPanelMode.get(), SearchPanelMode::search);
    }
    // This command has no run function. Activating it still moves its id to the front of the
    // recent list, and runs stays at nine.
    PaletteCommand again;
    again.id = "c5";
    state->search().activatePanelItem(CommandPanelItem{again});
    EXPECT_EQ(runs, 9);
    // Nine runs of c0 to c8 leave c8 down to c1, since the limit of eight pushes out c0 and the
    // ids stored earlier. Running c5 again moves it to the front instead of adding it twice, so c6
    // is followed by c4.
    EXPECT_EQ(state->preferences().recentCommandIDs.get(), (std::vector<std::string>{"c5", "c8", "c7", "c6", "c4", "c3", "c2", "c1"}));
    EXPECT_EQ(storedPreferences()["nalvo.recentCommands"], nlohmann::json(state->preferences().recentCommandIDs.get()));

    // The search row keeps the panel open in search mode with the query.
    state->search().openCommandPanel();
    state->search().setCommandQuery("snippet of a1");
    // Row 0 is the search row, because the typed text matches no command.
    state->search().activatePanelItem(state->search().commandPanelItems()[0]);
    EXPECT_TRUE(state->search().showsSearchPanel.get());
    EXPECT_EQ(state->search().searchPanelMode.get(), SearchPanelMode::search);
    EXPECT_TRUE(state->search().isSearchActive.get());
    EXPECT_EQ(state->search().searchQuery.get(), "snippet of a1");
    // Ends the search that the row started, so the mail row below is tried from an inactive
    // search.
    state->search().escapeSearch();
    EXPECT_FALSE(state->search().isSearchActive.get());

    // A mail row closes the panel, searches the typed text and selects the message.
    state->search().openCommandPanel();
    state->search().setCommandQuery("snippet");
    const auto rows = state->search().commandPanelItems();
    const auto mailRow = std::ranges::find(rows, "mail|" + a1.id.text(), &CommandPanelItem::id);
    ASSERT_NE(mailRow, rows.end());
    state->search().activatePanelItem(*mailRow);
    EXPECT_FALSE(state->search().showsSearchPanel.get());
    EXPECT_EQ(state->search().searchQuery.get(), "snippet");
    // The search finishes through the scheduler, so the selection is waited for rather than
    // checked at once. By then the pending selection has to be cleared, or the message could be
    // selected again later.
    ASSERT_TRUE(
        scheduler.runUntil([&] { return state->mailboxList().selectedMessageIDs.get() == std::set<UUID>{a1.id}; }));
    EXPECT_EQ(state->search().pendingSearchSelectionID.get(), std::nullopt);
    EXPECT_EQ(state->mailboxList().mailColumnFocus.get(), MailColumnFocus::messageList);
}

TEST_F(Palette, AddressBookCompletionsAndMentions) {
    // put stores a message with the fixture's own sender; the second upsert replaces that record,
    // under the same id, with the address fields given here. The thread is named after the message
    // id, so messages stay in separate conversations unless a test joins them.
    auto from = [&](const std::string& id, const std::string& sender, std::optional<std::string> name,
                    std::vector<std::string> labels, std::int64_t minute, std::optional<std::string> to = {}) {
        auto m = put(alice, id, "thread-" + id, std::move(labels), minute);
        m.senderEmail = sender;
        m.senderName = std::move(name);
        m.recipientsRaw = std::move(to);
        state->messageStore().upsertMessage(m);
        return m;
    };
    from("r1", "ann.smith@x.org", "Ann Smith", {"INBOX"}, 1);
    from("r2", "smithy@x.org", std::nullopt, {"INBOX"}, 2);
    // Both alice's address and bob's are in another letter case than their accounts use, so own
    // addresses have to be recognised without regard to case.
    from("s1", "Alice@Example.com", std::nullopt, {"SENT"}, 3, "Jo Ruiz <jo@x.org>, BOB@example.com");
    // smiley would match the text smi used below; it must stay out because the mail is spam.
    from("junk", "smiley@spam.org", "Spam", {"SPAM"}, 4);

    auto emails = [](const std::vector<RecipientAddress>& found) {
        std::string text;
        for (const auto& a : found) text += a.email + " ";
        return text;
    };
    EXPECT_EQ(emails(state->search().recipientSuggestions("smi", {})), "smithy@x.org ann.smith@x.org ");
    // The second argument holds addresses to leave out, and leading spaces in the typed text do
    // not matter.
    EXPECT_EQ(emails(state->search().recipientSuggestions("  smi", {"smithy@x.org"})), "ann.smith@x.org ");
    // Blank text gives no suggestions at all rather than the whole book.
    EXPECT_EQ(emails(state->search().recipientSuggestions(" \t", {})), "");
    EXPECT_EQ(emails(state->search().recipientSuggestions("bob", {})), "");  // an own address
    // No step here builds the book explicitly; once the lookups above have run, it exists and has
    // its build time.
    ASSERT_TRUE(state->search().addressBookBuiltAt.get());
    EXPECT_EQ(state->search().addressBook.get().front().email, "jo@x.org");  // sent to: weight 3

    // Mail that arrives within 300 seconds waits for the next rebuild.
    from("r3", "smits@x.org", std::nullopt, {"INBOX"}, 5);
    // 299 seconds is still inside the limit; two more make 301, and the next lookup rebuilds the
    // book with the new sender.
    scheduler.advance(299s);
    EXPECT_EQ(emails(state->search().recipientSuggestions("smits", {})), "");
    scheduler.advance(2s);
    EXPECT_EQ(emails(state->search().recipientSuggestions("smits", {})), "smits@x.org ");

    // Off: no recipient suggestions, but mentions still use the book.
    PropertyWriter::set(state->preferences().suggestRecipientsFromMail, false);
    EXPECT_EQ(emails(state->search().recipientSuggestions("smi", {})), "");
    EXPECT_EQ(emails(state->search().mentionCandidates("smi", alice.id, std::nullopt)),
              "smits@x.org smithy@x.org ann.smith@x.org ");

    // The conversation's people first, oldest message first, without own addresses.
    auto reply = put(alice, "t1b", "thread-s1", {"INBOX"}, 6);
    reply.senderEmail = "jo@x.org";
    reply.senderName = "Jo Ruiz";
    reply.recipientsRaw = "alice@example.com, Dee <dee@x.org>";
    state->messageStore().upsertMessage(reply);
    // s1 brings jo and bob, the reply brings jo again, alice and dee. Own addresses drop out and
    // jo counts once, which leaves jo, then dee. Empty text is answered here from the conversation
    // alone, without the rest of the book.
    EXPECT_EQ(emails(state->search().mentionCandidates("", alice.id, std::string("thread-s1"))), "jo@x.org dee@x.org ");
    EXPECT_EQ(emails(state->search().mentionCandidates("ru", alice.id, std::string("thread-s1"))), "jo@x.org ");
}

}  // namespace
}  // namespace nalvo::state
