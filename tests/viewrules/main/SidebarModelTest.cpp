/*
 * Checks how the sidebar's rows are built, how one list of rows turns into the next, and how rows
 * are outlined and take drops. The fixture fills a SidebarInputs with two accounts; its tests
 * change that and call buildSidebarRows, whose flat list starts as heading 0, unified mailboxes 1
 * to 5, heading 6, ada 7 and bob 8. preferredFocusRow works from the same inputs and must agree
 * with that list, and sidebarUpdate compares the lists from before and after a change. The other
 * tests call the symbol, outline and drop functions directly.
 */
#include "viewrules/main/SidebarDrop.h"
#include "viewrules/main/SidebarModel.h"
#include "viewrules/list/ConversationDragPayload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numbers>

namespace nalvo::ui {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using Row = SidebarRow;
using Pos = SidebarAccountGroupPosition;

model::MailLabel label(const UUID& account, const std::string& id, const std::string& name) {
    model::MailLabel result;
    result.accountId = account;
    result.gmailLabelId = id;
    // The name holds the path, with "/" between levels, and so places the label in the tree; the
    // id says which label the row stands for.
    result.name = name;
    result.type = "user";
    return result;
}

model::MailAccount account(const std::string& email, const std::string& colour = "blue") {
    model::MailAccount result;
    // A random id for each call keeps accounts apart, as labels, favourites and opened folders are
    // all tied to it.
    result.id = UUID::random();
    result.email = email;
    result.colorName = colour;
    return result;
}

// Two accounts: ada with nested labels, bob with none.
class SidebarModel : public ::testing::Test {
protected:
    // Runs anew for every TEST_F, so a test can change the inputs without affecting the next. The
    // accounts are set by their own initialisers before this body reads their ids.
    SidebarModel() {
        inputs.unified = {MailboxSelection(Kind::allInboxes), MailboxSelection(Kind::unread),
                          MailboxSelection(Kind::starred), MailboxSelection(Kind::drafts), MailboxSelection(Kind::trash)};
        inputs.accounts = {ada, bob};
        // "Clients" comes after its child here, and "Clients/Beta" has no label of its own, so
        // building the tree has to put the parent first and make the missing folder.
        inputs.labels[ada.id] = {label(ada.id, "L1", "Clients/Acme"), label(ada.id, "L2", "Clients"),
                                 label(ada.id, "L3", "Clients/Beta/2024"), label(ada.id, "L4", "Zed")};
        inputs.accountMailboxIDs = {"STARRED", "DRAFT", "TRASH"};
    }

    // The row index of the first row whose selection is `selection`, outside favourites.
    std::optional<std::size_t> indexOf(const std::vector<Row>& rows, const MailboxSelection& selection) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind != Row::Kind::favorite && rows[i].selection == selection) return i;
        return std::nullopt;
    }

    model::MailAccount ada = account("ada@example.com", "teal");
    model::MailAccount bob = account("bob@example.com");
    SidebarInputs inputs;
};

TEST_F(SidebarModel, CollapsedAccountsAndSingleRowGroups) {
    const auto rows = buildSidebarRows(inputs);
    // Mailboxes header, 5 unified, Accounts header, ada's header, bob's single row.
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].title, "Mailboxes");
    EXPECT_EQ(rows[6].title, "Accounts");
    const Row& adaHeader = rows[7];
    EXPECT_EQ(adaHeader.kind, Row::Kind::accountHeader);
    EXPECT_EQ(adaHeader.position, Pos::single);
    EXPECT_EQ(adaHeader.accountColor, "teal");
    EXPECT_FALSE(adaHeader.selection);  // never selected by the list
    // While the account is closed its header stands for the inbox, so it shows that count although
    // it selects nothing.
    EXPECT_EQ(adaHeader.countSelection, MailboxSelection::account(ada.id));
    EXPECT_EQ(adaHeader.drop, Row::Drop::conversation);
    // The header takes conversations but names no label, unlike the unified rows below, which
    // carry theirs.
    EXPECT_FALSE(adaHeader.dropLabelID);
    EXPECT_EQ(adaHeader.topGap, 0);
    const Row& bobRow = rows[8];
    // With no labels and no mailbox rows there is nothing to open, so this row selects the account
    // itself.
    EXPECT_EQ(bobRow.kind, Row::Kind::accountSingle);
    EXPECT_EQ(bobRow.selection, MailboxSelection::account(bob.id));
    // The gap sets account groups apart: 0 above the first, 4 above the next.
    EXPECT_EQ(bobRow.topGap, 4);
    EXPECT_EQ(bobRow.position, Pos::single);

    // Drop targets of unified rows: All Inboxes drops on INBOX, Unread and Drafts take none.
    EXPECT_EQ(rows[1].dropLabelID, "INBOX");
    EXPECT_EQ(rows[2].drop, Row::Drop::none);
    EXPECT_EQ(rows[3].dropLabelID, "STARRED");
    EXPECT_EQ(rows[4].drop, Row::Drop::none);
    // The switch is read while building, so the rows are built again. It takes the drop away from
    // rows such as All Inboxes and Starred, which had one above.
    inputs.dropOntoMailboxes = false;
    for (const auto& row : buildSidebarRows(inputs)) {
        if (row.kind == Row::Kind::unified) {
            EXPECT_EQ(row.drop, Row::Drop::none);
        }
    }
}

TEST_F(SidebarModel, ExpandedGroupIsOneCardEndingAtTheLastVisibleRow) {
    inputs.expandedAccounts = {ada.id};
    inputs.showAccountMailboxes = true;
    inputs.selection = MailboxSelection::account(ada.id);
    auto rows = buildSidebarRows(inputs);
    // ada: header, Inbox, 3 mailbox rows, Clients, Zed.
    std::vector<Row> group(rows.begin() + 7, rows.begin() + 14);
    // Stops here if the slice from 7 up to 14 does not end at ada's last row, before the fixed
    // indexes below read the wrong ones.
    ASSERT_EQ(group.back().nodeID, "Zed");
    EXPECT_EQ(group[0].position, Pos::top);
    EXPECT_FALSE(group[0].countSelection);  // the Inbox row carries the count
    // The selection matches the account, but only one row may show it: the Inbox row does, and the
    // header leaves it to that row.
    EXPECT_FALSE(group[0].isSelected);
    EXPECT_EQ(group[1].selection, MailboxSelection::account(ada.id));
    EXPECT_TRUE(group[1].isSelected);
    EXPECT_FALSE(group[1].favoriteTarget);  // the Inbox row has no menu
    EXPECT_EQ(group[3].selection, MailboxSelection::label(ada.id, "DRAFT"));
    EXPECT_EQ(group[3].drop, Row::Drop::none);  // Drafts never takes drops
    EXPECT_EQ(group[4].dropLabelID, "TRASH");
    // Stops one short of the end, since the last row closes the card and the first one opens it.
    for (std::size_t i = 1; i + 1 < group.size(); ++i) EXPECT_EQ(group[i].position, Pos::middle) << i;
    EXPECT_EQ(group.back().position, Pos::bottom);
    EXPECT_EQ(group[5].nodeID, "Clients");
    // A folder that is also a label does both: a click opens or closes it, and a drop still lands
    // on L2.
    EXPECT_TRUE(group[5].togglesOnClick);
    EXPECT_EQ(group[5].dropLabelID, "L2");

    // Opened folders show their rows one level deeper each.
    inputs.expandedLabelPaths = {labelExpansionKey(ada.id, "Clients"), labelExpansionKey(ada.id, "Clients/Beta")};
    rows = buildSidebarRows(inputs);
    std::vector<std::string> ids;
    for (const auto& row : rows)
        if (row.kind == Row::Kind::labelFolder) ids.push_back(row.nodeID + ":" + std::to_string(row.depth));
    EXPECT_EQ(ids, (std::vector<std::string>{"Clients:1", "Clients/Acme:2", "Clients/Beta:2", "Clients/Beta/2024:3",
                                             "Zed:1"}));
    // Looked up by its path, because this folder has no selection to search for.
    const auto beta = std::ranges::find(rows, std::string("Clients/Beta"), &Row::nodeID);
    EXPECT_FALSE(beta->selection);  // a folder without a label selects nothing
    EXPECT_EQ(beta->drop, Row::Drop::none);
    EXPECT_FALSE(beta->favoriteTarget);

    // Without labels visible the last mailbox row closes the card.
    inputs.labels.erase(ada.id);
    rows = buildSidebarRows(inputs);
    // The value is wrapped in an optional because a row's selection is one; no favourites are set
    // here, so the first match is the account's own row.
    const auto trash = std::ranges::find(rows, std::optional(MailboxSelection::label(ada.id, "TRASH")), &Row::selection);
    EXPECT_EQ(trash->position, Pos::bottom);
}

TEST_F(SidebarModel, HeaderWithoutMailboxRowsShowsTheInboxCountAndSelection) {
    // showAccountMailboxes stays off, so opening the account adds label rows but no Inbox row. The
    // header then keeps the count and the selection, and it is Pos::top because labels follow it.
    inputs.expandedAccounts = {ada.id};
    inputs.selection = MailboxSelection::account(ada.id);
    const auto rows = buildSidebarRows(inputs);
    const Row& header = rows[7];
    EXPECT_FALSE(header.hasMailboxRows);
    EXPECT_TRUE(header.isSelected);
    EXPECT_EQ(header.countSelection, MailboxSelection::account(ada.id));
    EXPECT_EQ(header.position, Pos::top);
}

TEST_F(SidebarModel, PreferredFocusRowIsTheSelectionsRowIndex) {
    EXPECT_EQ(preferredFocusRow(inputs), 1u);  // All Inboxes, no favourites
    // Both favourites repeat rows further down and push all of those down, so an index worked out
    // without them would be wrong.
    inputs.favorites = {MailboxSelection(Kind::starred), MailboxSelection::account(bob.id)};
    inputs.expandedAccounts = {ada.id};
    inputs.showAccountMailboxes = true;
    // "L3" sits two folders deep, and both have to be open for it to have a row.
    inputs.expandedLabelPaths = {labelExpansionKey(ada.id, "Clients"), labelExpansionKey(ada.id, "Clients/Beta")};

    std::vector<MailboxSelection> selections = {
        MailboxSelection(Kind::allInboxes),          MailboxSelection(Kind::starred),
        MailboxSelection::account(ada.id),           MailboxSelection::label(ada.id, "TRASH"),
        MailboxSelection::label(ada.id, "L2"),       MailboxSelection::label(ada.id, "L3"),
        MailboxSelection::label(ada.id, "L4")};
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.storageKey());
        inputs.selection = selection;
        const auto rows = buildSidebarRows(inputs);
        // indexOf gives no value when the row is absent, and no index equals that, so this also
        // proves that the row is shown.
        EXPECT_EQ(preferredFocusRow(inputs), indexOf(rows, selection));  // the section row, not the favourite
    }
    // Collapsed account: its label is not shown, nothing matches.
    inputs.expandedAccounts.clear();
    inputs.selection = MailboxSelection::label(ada.id, "L4");
    // Falls back to the first row under the top heading, which is now a favourite; without
    // favourites the same index is All Inboxes.
    EXPECT_EQ(preferredFocusRow(inputs), 1u);
    // Collapsed account: its header stands for the inbox.
    inputs.selection = MailboxSelection::account(ada.id);
    const auto rows = buildSidebarRows(inputs);
    // The header has no selection of its own, so indexOf could not find it; its kind and account
    // are checked instead.
    EXPECT_EQ(rows[preferredFocusRow(inputs)].kind, Row::Kind::accountHeader);
    EXPECT_EQ(rows[preferredFocusRow(inputs)].accountID, ada.id);
}

TEST_F(SidebarModel, UpdatesSpliceOnlyTheRowsThatComeOrGo) {
    using Change = SidebarUpdate::Change;
    using list::ListSplice;
    std::map<std::string, std::int64_t> counts;
    // Reads the map at the time the rows are built, so a case can change a count between two
    // builds. A selection without an entry counts as 0.
    inputs.countOf = [&](const MailboxSelection& selection) {
        const auto found = counts.find(selection.storageKey());
        return found == counts.end() ? std::int64_t{0} : found->second;
    };
    const auto adaInbox = MailboxSelection::account(ada.id).storageKey();
    // Opening ada inserts Clients and Zed at 8 and 9, which is the splice {8, 0, 8, 2}. The header
    // at 7 changes too, as its position goes from single to top. Bob's row moves from 8 to 10 but
    // looks the same, so it has no entry in `changed`.
    struct Case {
        const char* name;
        // `before` sets up the old rows and `after` then works on top of it, with no reset in
        // between.
        std::function<void()> before, after;
        // A splice is position, removed, insertFrom and inserted. The position counts in the list
        // as the earlier splices left it, insertFrom in the new list. When the favourite moves,
        // {1, 0, 1, 1} puts bob at 1 and pushes his old row from 2 to 3, so {3, 1, 3, 0} removes
        // it there.
        std::vector<ListSplice> splices;
        // Indexes are those of the new list, so a removed row cannot appear here: closing the
        // account lists only its header.
        std::map<std::size_t, Change> changed;  // rows whose change is not `none`
        // Only a badge that was not there before counts as appearing: 0 to 5 gives row 7, while 5
        // to 6 and 5 to 0 give none.
        std::vector<std::size_t> appearing;
    } cases[] = {
        // Mailboxes, 5 unified, Accounts, ada's header (7), bob (8).
        {"a count appears: only the badge", [] {}, [&] { counts[adaInbox] = 5; }, {}, {{7, Change::count}}, {7}},
        {"a count changes", [&] { counts[adaInbox] = 5; }, [&] { counts[adaInbox] = 6; }, {}, {{7, Change::count}}, {}},
        {"a count goes", [&] { counts[adaInbox] = 5; }, [&] { counts[adaInbox] = 0; }, {}, {{7, Change::count}}, {}},
        {"opening an account inserts its rows", [] {}, [&] { inputs.expandedAccounts = {ada.id}; },
         {{8, 0, 8, 2}}, {{7, Change::content}, {8, Change::inserted}, {9, Change::inserted}}, {}},
        {"closing it removes them", [&] { inputs.expandedAccounts = {ada.id}; }, [&] { inputs.expandedAccounts = {}; },
         {{8, 2, 8, 0}}, {{7, Change::content}}, {}},
        {"a favourite moves: one row out and in, the other stays",
         [&] { inputs.favorites = {MailboxSelection(Kind::starred), MailboxSelection::account(bob.id)}; },
         [&] { inputs.favorites = {MailboxSelection::account(bob.id), MailboxSelection(Kind::starred)}; },
         {{1, 0, 1, 1}, {3, 1, 3, 0}}, {{1, Change::inserted}}, {}},
        {"a new selection redraws two rows in place", [] {},
         [&] { inputs.selection = MailboxSelection(Kind::starred); }, {}, {{1, Change::content}, {3, Change::content}}, {}},
        {"addresses shown redraw the account rows", [] {}, [&] { inputs.showEmail = true; }, {},
         {{7, Change::content}, {8, Change::content}}, {}},
        {"a sync stamps ada's time and signature: nothing shown changes", [] {},
         [&] {
             // Both fields belong to the account but show in no row. Comparing whole accounts
             // would redraw the row after a sync for nothing.
             inputs.accounts[0].lastSyncAt = Instant::now();
             inputs.accounts[0].gmailSignatureHTML = "<b>Ada</b>";
         },
         {}, {}, {}},
        {"a new name redraws the row", [] {}, [&] { inputs.accounts[0].customName = "Work"; }, {},
         {{7, Change::content}}, {}},
        {"losing the sign-in redraws the row", [] {}, [&] { inputs.accountsNeedingSignIn = {bob.id}; }, {},
         {{8, Change::content}}, {}},
    };
    // Copied after countOf is set, so restoring it keeps the lookup. The lookup refers to the one
    // `counts` map, which is not part of the inputs and has to be cleared separately.
    const SidebarInputs initial = inputs;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        inputs = initial;
        counts.clear();
        c.before();
        const auto from = buildSidebarRows(inputs);
        c.after();
        const auto to = buildSidebarRows(inputs);
        const auto update = sidebarUpdate(from, to);
        EXPECT_EQ(update.splices, c.splices);
        std::map<std::size_t, Change> changed;
        // There is one change for each new row; the loop below indexes by that, so a wrong size
        // ends the test first.
        ASSERT_EQ(update.changes.size(), to.size());
        for (std::size_t i = 0; i < to.size(); ++i)
            if (update.changes[i] != Change::none) changed[i] = update.changes[i];
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(update.appearingBadges, c.appearing);
        // Applied to the old names, the splices give the new ones.
        std::vector<std::string> names;
        for (const auto& row : from) names.push_back(sidebarRowName(row));
        for (const auto& splice : update.splices) {
            // Removal comes before insertion at the same position, and the splices run in their
            // given order, since each position relies on the ones before it.
            names.erase(names.begin() + splice.position, names.begin() + splice.position + splice.removed);
            for (std::size_t i = 0; i < splice.inserted; ++i)
                names.insert(names.begin() + splice.position + i, sidebarRowName(to[splice.insertFrom + i]));
        }
        std::vector<std::string> expected;
        for (const auto& row : to) expected.push_back(sidebarRowName(row));
        // Holds the splices to their purpose and not only to the listed numbers: they have to turn
        // the old order into the new one.
        EXPECT_EQ(names, expected);
    }
}

TEST(SidebarRules, SymbolsLabelIDsAndDropSet) {
    const UUID id = UUID::random();
    struct Case {
        MailboxSelection selection;
        const char* symbol;
        const char* labelID;
    } cases[] = {
        {MailboxSelection::account(id), "tray", "INBOX"},
        {MailboxSelection::label(id, "TRASH"), "trash", "TRASH"},
        {MailboxSelection::label(id, "Label_1"), "tray", ""},
        {MailboxSelection(Kind::allInboxes), "tray.2", ""},
        {MailboxSelection(Kind::unread), "envelope.badge", ""},
        {MailboxSelection(Kind::snoozed), "clock", ""},
        {MailboxSelection(Kind::drafts), "doc.text", "DRAFT"},
        {MailboxSelection(Kind::archive), "archivebox", "ARCHIVE"},
    };
    // The symbol follows the label id only where the id is a known one: "TRASH" has its own, while
    // "Label_1" gets the same tray as the account.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.storageKey());
        EXPECT_EQ(sidebarMailboxSymbol(c.selection), c.symbol);
        EXPECT_EQ(sidebarMailboxLabelID(c.selection), c.labelID);
    }
    // Favourites are held as storage keys, so a selection is found by its key and not by comparing
    // selections.
    const std::vector<std::string> favorites = {"starred", MailboxSelection::account(id).storageKey()};
    EXPECT_EQ(favoriteToggleTitle(favorites, MailboxSelection::account(id)), "Remove from Favorites");
    EXPECT_EQ(favoriteToggleTitle(favorites, MailboxSelection(Kind::sent)), "Add to Favorites");
    EXPECT_TRUE(isSystemMailboxDropLabelID("SENT"));
    // Matches the rows built above, where Drafts and Unread take no drop.
    EXPECT_FALSE(isSystemMailboxDropLabelID("DRAFT"));
    EXPECT_FALSE(isSystemMailboxDropLabelID("UNREAD"));
}

TEST(SidebarRules, OutlinePaths) {
    using S = OutlineSegment;
    constexpr double pi = std::numbers::pi;
    // The fields are kind, x, y, radius, start and end angle, width and height. A single row is
    // one closed shape; the other positions leave open the edges they share with a neighbour.
    EXPECT_EQ(sidebarAccountGroupOutline(Pos::single, 0, 0, 100, 30, 8),
              (std::vector<S>{{S::Kind::roundedRect, 0, 0, 8, 0, 0, 100, 30}}));
    const auto top = sidebarAccountGroupOutline(Pos::top, 0, 0, 100, 30, 8);
    ASSERT_EQ(top.size(), 6u);
    EXPECT_EQ(top[0], (S{S::Kind::moveTo, 0, 30}));  // starts at the bottom left: no bottom edge
    // The centre lies one radius in from the left and the top. With y growing downwards, pi points
    // left and 1.5 pi points up, so the arc joins the left edge to the top edge.
    EXPECT_EQ(top[2], (S{S::Kind::arc, 8, 8, 8, pi, 1.5 * pi}));
    EXPECT_EQ(top[5], (S{S::Kind::lineTo, 100, 30}));
    // Two separate strokes for the sides. Without the second moveTo a line would run across the
    // row from the bottom left to the top right.
    EXPECT_EQ(sidebarAccountGroupOutline(Pos::middle, 0, 0, 100, 30, 8),
              (std::vector<S>{{S::Kind::moveTo, 0, 0}, {S::Kind::lineTo, 0, 30}, {S::Kind::moveTo, 100, 0},
                              {S::Kind::lineTo, 100, 30}}));
    const auto bottom = sidebarAccountGroupOutline(Pos::bottom, 0, 0, 100, 30, 8);
    EXPECT_EQ(bottom.front(), (S{S::Kind::moveTo, 0, 0}));
    // The centre is 100 - 8 = 92 across and 30 - 8 = 22 down. The path runs down the left side and
    // along the bottom, so the angle falls from 0.5 pi to 0, turning the other way from the top
    // row's arcs.
    EXPECT_EQ(bottom[4], (S{S::Kind::arc, 92, 22, 8, 0.5 * pi, 0}));
    EXPECT_EQ(bottom.back(), (S{S::Kind::lineTo, 100, 0}));
    // A row under 16 high: the radius shrinks to half its height.
    EXPECT_EQ(sidebarAccountGroupOutline(Pos::single, 0, 0, 100, 12, 8).front().radius, 6);
}

TEST(SidebarDrops, PayloadsJoinInOrderAndForeignDataAddsNothing) {
    const UUID a = UUID::random(), b = UUID::random(), c = UUID::random();
    const std::string first = list::ConversationDragPayload{{a, b}}.encode();
    EXPECT_EQ(first, R"({"messageIDs":[")" + a.text() + R"(",")" + b.text() + R"("]})");
    // `a` is in both payloads and comes out twice: the ids are joined as they stand, without
    // removing duplicates.
    EXPECT_EQ(droppedMessageIDs({first, list::ConversationDragPayload{{c, a}}.encode()}), (std::vector<UUID>{a, b, c, a}));
    // A valid payload can be empty, so no ids here does not mean that decoding failed.
    EXPECT_TRUE(droppedMessageIDs({list::ConversationDragPayload{}.encode()}).empty());
    for (const char* bad : {"", "[]", "{}", R"({"messageIDs":["nope"]})", R"({"messageIDs":"x"})", R"({"messageIDs":[1]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(list::ConversationDragPayload::decode(bad));
        // Data that does not decode counts as no ids and raises no error, so a drop of something
        // else simply moves nothing.
        EXPECT_TRUE(droppedMessageIDs({bad}).empty());
    }
    EXPECT_EQ(list::ConversationDragPayload::decode(first), (list::ConversationDragPayload{{a, b}}));
}

}  // namespace
}  // namespace nalvo::ui
