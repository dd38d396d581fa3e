/*
 * Checks the pickers that label, move or transfer mail, without any window: the tests call the
 * models and rule functions directly and compare what they return. A picker model is built from a
 * label list and the target messages, then driven by search text, clicks or keys, and it keeps
 * focus and choice in step with the filtered rows. Key handling takes the place that has focus as
 * an argument and answers with an outcome the caller acts on, such as confirm or cancel. The free
 * functions decide which messages and accounts an action reaches.
 */
#include "viewrules/pickers/LabelPickerModel.h"
#include "viewrules/pickers/MovePickerModel.h"
#include "viewrules/pickers/PickerRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nalvo;
using namespace nalvo::pickers;

namespace {

// Random for each run, so the tests compare these ids only with each other and never with a fixed
// value.
const UUID accountA = UUID::random();
const UUID accountB = UUID::random();

// The models are addressed by gmailLabelId, such as "W", in clicks, focus and edits; the random id
// only keeps labels apart.
model::MailLabel label(const std::string& id, const std::string& name, UUID account = accountA) {
    model::MailLabel l;
    l.id = UUID::random();
    l.accountId = account;
    l.gmailLabelId = id;
    l.name = name;
    l.type = "user";
    return l;
}

// Each call draws a new id, so messages built with equal labels and thread still differ.
model::MailMessage message(std::vector<std::string> labels, const std::string& thread = "t1", UUID account = accountA) {
    model::MailMessage m;
    m.id = UUID::random();
    m.accountId = account;
    m.gmailThreadId = thread;
    m.labelIds = std::move(labels);
    return m;
}

std::vector<std::string> ids(const std::vector<model::MailLabel>& labels) {
    std::vector<std::string> result;
    for (const auto& l : labels) result.push_back(l.gmailLabelId);
    return result;
}

// Has to stay below accountA: globals in one source file are initialised from top to bottom, and
// label() reads accountA through its default argument. The names are chosen so that "work" matches
// W at the end of a path and Y at its start.
const std::vector<model::MailLabel> labels = {label("W", "Clients/Work"), label("X", "X-files"),
                                              label("Y", "Work/2024"), label("Z", "Zeta")};

TEST(LabelPickerModel, TriStateSendsOnlyWhatTheUserChanged) {
    // X on every message, Y on two of three, Z on none.
    LabelPickerModel model(labels, {message({"X", "Y", "INBOX"}), message({"X", "Y"}), message({"X"})});
    EXPECT_EQ(model.rowSymbol("X"), "checkmark.circle.fill");
    EXPECT_EQ(model.rowSymbol("Y"), "minus.circle");
    EXPECT_EQ(model.rowSymbol("Z"), "circle");
    EXPECT_FALSE(model.canApply());

    // The two lists in expected are the labels to add and the labels to remove, in that order.
    struct Case {
        const char* name;
        std::vector<std::string> clicks;
        LabelEdits expected;
        std::string symbolOfY;
    };
    const Case cases[] = {
        {"tick Z, Y left partial", {"Z"}, {{"Z"}, {}}, "minus.circle"},
        {"tick the partial Y", {"Y"}, {{"Y"}, {}}, "checkmark.circle.fill"},
        {"tick Y twice: back to partial", {"Y", "Y"}, {}, "minus.circle"},
        {"untick X", {"X"}, {{}, {"X"}}, "minus.circle"},
    };
    // A new model for each case, so clicks from one case do not carry over. Y is on two of the
    // three targets, so a first click asks to add it everywhere and a second click withdraws that
    // and shows the partial symbol again, leaving no edit to send.
    for (const auto& c : cases) {
        LabelPickerModel m(labels, model.targets());
        for (const auto& id : c.clicks) m.togglePending(id);
        EXPECT_EQ(m.edits(), c.expected) << c.name;
        EXPECT_EQ(m.canApply(), !c.expected.empty()) << c.name;
        EXPECT_EQ(m.rowSymbol("Y"), c.symbolOfY) << c.name;
    }
    // A label every target carries shows a plain circle once unticked.
    LabelPickerModel unticked(labels, model.targets());
    unticked.togglePending("X");
    EXPECT_EQ(unticked.rowSymbol("X"), "circle");
}

TEST(LabelPickerModel, NoTargetsStartsWithNothingTicked) {
    // With no targets, "every target carries it" would be true of each label, so the empty list
    // needs its own answer: nothing is ticked.
    LabelPickerModel model(labels, {});
    for (const auto& l : labels) EXPECT_EQ(model.rowSymbol(l.gmailLabelId), "circle");
}

TEST(LabelPickerModel, FilteringAndTitles) {
    LabelPickerModel model(labels, {message({})});
    struct Case {
        const char* search;
        std::vector<std::string> expected;
    };
    // The search is trimmed, ignores case and looks at the whole path, so "clients/w" matches
    // across the slash and a blank search keeps every label.
    const Case cases[] = {{"", {"W", "X", "Y", "Z"}},
                          {"   ", {"W", "X", "Y", "Z"}},
                          {"work", {"W", "Y"}},
                          {"  WORK\n", {"W", "Y"}},
                          {"clients/w", {"W"}},
                          {"nothing", {}}};
    for (const auto& c : cases) {
        model.setSearchText(c.search);
        EXPECT_EQ(ids(model.filteredLabels()), c.expected) << '"' << c.search << '"';
    }
    // Blank text counts as no search for the titles too: the last part of the path comes first
    // with the full path beside it, and a top-level label has no second title. During a real
    // search the full path is the only title.
    model.setSearchText("   ");
    EXPECT_EQ(model.rowTitles(labels[0]), (LabelRowTitles{"Work", "Clients/Work"}));
    EXPECT_EQ(model.rowTitles(labels[3]), (LabelRowTitles{"Zeta", std::nullopt}));
    model.setSearchText("work");
    EXPECT_EQ(model.rowTitles(labels[0]), (LabelRowTitles{"Clients/Work", std::nullopt}));
}

TEST(LabelPickerModel, Keys) {
    using P = PickerFocusPlace;
    using K = PickerKey;
    // The target carries no label, so nothing is ticked at the start and Return has nothing to
    // confirm until Space ticks a row.
    LabelPickerModel model(labels, {message({})});
    // Shift-Tab in the field is the platform's; Tab and Down go to the first row.
    EXPECT_EQ(model.handleKey(K::tab, true, P::searchField), KeyOutcome::unhandled);
    EXPECT_EQ(model.handleKey(K::down, false, P::searchField), KeyOutcome::handled);
    EXPECT_EQ(model.focus.focusedID, "W");
    EXPECT_FALSE(model.focus.searchFocused);
    EXPECT_EQ(model.handleKey(K::up, false, P::row), KeyOutcome::handled);
    EXPECT_EQ(model.focus.focusedID, "W");  // stays on the first row
    EXPECT_EQ(model.handleKey(K::enter, false, P::row), KeyOutcome::handled);  // nothing to apply
    EXPECT_EQ(model.handleKey(K::space, false, P::row), KeyOutcome::handled);
    EXPECT_TRUE(model.isTicked("W"));
    EXPECT_EQ(model.handleKey(K::enter, false, P::row), KeyOutcome::confirm);
    EXPECT_EQ(model.handleKey(K::tab, true, P::row), KeyOutcome::handled);  // first row: back to the field
    EXPECT_FALSE(model.focus.focusedID);
    EXPECT_TRUE(model.focus.searchFocused);
    // Tab from the last row reaches Apply; Tab on Apply the field; Shift-Tab the last row.
    model.handleKey(K::tab, false, P::searchField);
    // Tab put focus on W, so three steps down pass X and Y and end on Z, the last row.
    for (int i = 0; i < 3; ++i) model.handleKey(K::down, false, P::row);
    EXPECT_EQ(model.focus.focusedID, "Z");
    EXPECT_EQ(model.handleKey(K::down, false, P::row), KeyOutcome::handled);
    EXPECT_EQ(model.focus.focusedID, "Z");
    model.handleKey(K::tab, false, P::row);
    EXPECT_EQ(model.footerFocus, LabelPickerModel::FooterFocus::apply);
    // Shift-Tab from either footer button goes back to the last row. The place passed in says
    // where the key was pressed, so Cancel can be tried without moving there first.
    model.handleKey(K::tab, true, P::applyButton);
    EXPECT_EQ(model.focus.focusedID, "Z");
    model.handleKey(K::tab, true, P::cancelButton);
    EXPECT_EQ(model.focus.focusedID, "Z");
    // A search that drops the focused row moves focus to the first match, or to none.
    model.setSearchText("work");
    EXPECT_EQ(model.focus.focusedID, "W");
    model.setSearchText("nothing");
    EXPECT_FALSE(model.focus.focusedID);
    // Space and Return with no row focused are no row's.
    EXPECT_EQ(model.handleKey(K::space, false, P::row), KeyOutcome::unhandled);
    EXPECT_EQ(model.handleKey(K::escape, false, P::elsewhere), KeyOutcome::cancel);
}

// The rows depend on where the targets are now: a mailbox that would change nothing is left out,
// and Sent is offered only in the cases with a SENT message.
TEST(MovePickerModel, MailboxRowsForTheTargets) {
    using B = state::MoveToMailbox;
    struct Case {
        const char* name;
        std::vector<model::MailMessage> targets;
        std::vector<B> expected;
    };
    const Case cases[] = {
        {"inbox", {message({"INBOX"})}, {B::archive, B::starred, B::spam, B::trash}},
        {"trash", {message({"TRASH"})}, {B::inbox, B::spam}},
        {"trash, sent", {message({"TRASH", "SENT"})}, {B::inbox, B::sent, B::spam}},
        {"spam", {message({"SPAM"})}, {B::inbox, B::starred, B::trash}},
        {"archived, starred", {message({"STARRED"})}, {B::inbox, B::spam, B::trash}},
        {"own message in the inbox", {message({"INBOX", "SENT"})}, {B::archive, B::starred, B::sent, B::spam, B::trash}},
        {"inbox and trash", {message({"INBOX"}), message({"TRASH"}, "t2")}, {B::inbox, B::archive, B::spam}},
    };
    // The last case mixes two threads. Inbox is offered because t2 is outside it and Archive
    // because t1 is in it, while Starred and Trash are left out although only t2 is in the trash.
    for (const auto& c : cases) EXPECT_EQ(visibleMailboxes(c.targets), c.expected) << c.name;
}

TEST(MovePickerModel, AppliedFirstSelectionFollowsTheSearch) {
    const std::vector<model::MailLabel> list = {label("A", "clients/Acme"), label("B", "Clients/Beta"), label("W", "Work")};
    // The message already carries B, so B leads the list although A comes first in the input; the
    // others keep their order.
    MovePickerModel model(list, message({"INBOX", "B"}));
    EXPECT_EQ(ids(model.filteredLabels()), (std::vector<std::string>{"B", "A", "W"}));
    EXPECT_EQ(model.selectedLabelID(), "B");
    EXPECT_EQ(model.rowTitles(list[0]), (LabelRowTitles{"Acme", "clients/Acme"}));
    // The queries match the last part, a piece that runs across the slash, and the path in another
    // case. Each one hides the selected B, so the selection has to move to A, the one row left.
    for (const char* query : {"acme", "ents/ac", "CLIENTS/A"}) {
        model.setSearchText(query);
        EXPECT_EQ(ids(model.filteredLabels()), (std::vector<std::string>{"A"})) << query;
    }
    EXPECT_EQ(model.selectedLabelID(), "A");
    model.setSearchText("");
    EXPECT_EQ(ids(model.filteredLabels()), (std::vector<std::string>{"B", "A", "W"}));
    // Clearing the search brings B back to the top but does not undo the selection, which stays on
    // A.
    EXPECT_EQ(model.selectedLabelID(), "A");
    model.setSearchText("nothing");
    // With no match there is nothing to select, and canMove has to refuse, or a move could go to a
    // label that is not in view.
    EXPECT_FALSE(model.selectedLabelID());
    EXPECT_FALSE(model.canMove());
    // Tab with an empty list leaves every row unfocused.
    EXPECT_EQ(model.handleKey(PickerKey::tab, false, PickerFocusPlace::searchField), KeyOutcome::handled);
    EXPECT_FALSE(model.focus.focusedID);
    EXPECT_FALSE(model.focus.searchFocused);
}

TEST(MovePickerModel, Keys) {
    using P = PickerFocusPlace;
    using K = PickerKey;
    // X is applied, so the rows run X, W, Y, Z. The steps below count in that order and not in the
    // order of the list passed in.
    MovePickerModel model(labels, message({"X"}));
    model.handleKey(K::tab, false, P::searchField);
    EXPECT_EQ(model.focus.focusedID, "X");  // the applied label leads
    model.handleKey(K::up, false, P::row);
    EXPECT_EQ(model.focus.focusedID, "X");
    model.handleKey(K::tab, true, P::row);  // first row: back to the field
    EXPECT_TRUE(model.focus.searchFocused);
    EXPECT_FALSE(model.focus.focusedID);
    model.handleKey(K::down, false, P::searchField);
    // Tab steps through the rows one at a time: from X to W, Y and then Z.
    for (int i = 0; i < 3; ++i) model.handleKey(K::tab, false, P::row);
    EXPECT_EQ(model.focus.focusedID, "Z");
    model.handleKey(K::tab, false, P::row);  // last row: back to the field
    EXPECT_TRUE(model.focus.searchFocused);
    // Return on a focused row moves to that row's label, whatever was chosen.
    model.handleKey(K::down, false, P::searchField);
    // The first Down focused X and this one focuses W, so Return has to replace the selection with
    // W before it confirms.
    model.handleKey(K::down, false, P::row);
    EXPECT_EQ(model.handleKey(K::enter, false, P::row), KeyOutcome::confirm);
    EXPECT_EQ(model.selectedLabelID(), "W");
}

TEST(PickerRules, TargetsCountsAndNotice) {
    const auto anchor = message({"INBOX"}, "t0");
    // a1 and a2 share thread t1 and a3 is alone in t2, so these three messages make two
    // conversations.
    const auto a1 = message({}, "t1"), a2 = message({}, "t1"), a3 = message({}, "t2");
    const auto b1 = message({}, "t9", accountB);
    // Without a selection the functions fall back to the anchor, the message the action was
    // started on.
    SelectionFacts none;
    EXPECT_EQ(labelPickerTargets(anchor, none), (std::vector<model::MailMessage>{anchor}));
    EXPECT_EQ(moveTargets(anchor, none), (std::vector<model::MailMessage>{anchor}));
    EXPECT_EQ(transferTargets(anchor, none, {}), (std::vector<model::MailMessage>{anchor}));

    SelectionFacts selected;
    // Only a1 stands for thread t1 here; a2 reaches the targets through the conversation messages
    // set next.
    selected.selectedIDs = {a1.id, a3.id, b1.id};
    selected.selectedConversationMessages = {a1, a2, a3, b1};
    // The freshest copy stands in for the stored one.
    auto starred = a2;
    starred.isStarred = true;
    // Captures a2 and starred by reference, so the function may be used only while both are alive.
    // Returning no value means there is no fresher copy, and the stored message is used.
    selected.findMessage = [&](const UUID& id) -> std::optional<model::MailMessage> {
        if (id == a2.id) return starred;
        return std::nullopt;
    };
    // b1 is selected too but belongs to the other account, so it is dropped: the targets keep to
    // the account of the anchor.
    const std::vector<model::MailMessage> ofA = {a1, starred, a3};
    EXPECT_EQ(labelPickerTargets(anchor, selected), ofA);
    EXPECT_EQ(moveTargets(anchor, selected), ofA);
    EXPECT_EQ(transferTargets(anchor, selected, {}), ofA);
    EXPECT_EQ(conversationCount(ofA), 2u);
    EXPECT_TRUE(spansMultipleAccounts(selected.selectedConversationMessages));
    EXPECT_FALSE(spansMultipleAccounts(ofA));
    EXPECT_EQ(multipleAccountsNotice(std::string("work")),
              "Selection includes multiple accounts. Only conversations from work will be affected.");
    EXPECT_EQ(multipleAccountsNotice(std::nullopt),
              "Selection includes multiple accounts. Only conversations from this account will be affected.");

    // A row outside the selection acts on that row's conversation only.
    auto fromRow = selected;
    fromRow.rowConversation = {anchor};
    EXPECT_EQ(labelPickerTargets(anchor, fromRow), (std::vector<model::MailMessage>{anchor}));
    EXPECT_EQ(moveTargets(anchor, fromRow), (std::vector<model::MailMessage>{anchor}));
    EXPECT_EQ(transferTargets(anchor, fromRow, {}), (std::vector<model::MailMessage>{anchor}));
    // The three selected ids are still in place, but they do not count while the action belongs to
    // a single row.
    EXPECT_EQ(effectiveSelectedCount(fromRow), 0u);
}

TEST(PickerRules, TransferAccountsFilter) {
    auto account = [](const std::string& email, const std::string& custom = "") {
        model::MailAccount a;
        a.id = UUID::random();
        a.email = email;
        // An empty custom name is stored as no name, so the search has only the address to look
        // at.
        a.customName = custom.empty() ? std::nullopt : std::optional(custom);
        return a;
    };
    const auto source = account("me@example.com");
    const std::vector<model::MailAccount> accounts = {source, account("ann.lee@work.org", "Office"),
                                                      account("bob@home.net")};
    struct Case {
        const char* query;
        std::vector<std::string> expected;
    };
    // The source account is never a destination: "me@example" matches its address and still gives
    // nothing. "OFFI" finds an account by its custom name, "@home" by its address.
    const Case cases[] = {{"", {"ann.lee@work.org", "bob@home.net"}},
                          {"   ", {"ann.lee@work.org", "bob@home.net"}},
                          {"OFFI", {"ann.lee@work.org"}},
                          {"@home", {"bob@home.net"}},
                          {"me@example", {}},
                          {"zzz", {}}};
    for (const auto& c : cases) {
        std::vector<std::string> emails;
        for (const auto& a : filteredAccounts(accounts, source.id, c.query)) emails.push_back(a.email);
        EXPECT_EQ(emails, c.expected) << '"' << c.query << '"';
    }
}

}  // namespace
