/*
 * Checks that a mailbox choice survives being written as a text key and read back, and that its
 * title, Gmail label ids, equality and hash follow from its kind and values. The table tests name
 * the current row through SCOPED_TRACE, so a failure tells which row broke. They share one account
 * id, spelled in upper and lower case, because keys are read in either case and written in upper
 * case. The last tests pin the shared lists and the titles and symbols of label ids, with what an
 * unknown id falls back to.
 */
#include "model/MailboxSelection.h"

#include <utility>

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

using Kind = MailboxSelection::Kind;

const char* const upperID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char* const lowerID = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
// Set up before any test runs; upperID is a constant pointer and is ready by then. The dereference
// needs the text to parse, so a changed upperID must stay a well-formed UUID.
const UUID accountID = *UUID::parse(upperID);

// Joins up to three pieces into one key. The first becomes a std::string because two C strings
// cannot be added with +.
std::string s(const char* a, const char* b = "", const char* c = "") { return std::string(a) + b + c; }

// The rows fix how dots are read. In an account key empty pieces do not count, so a doubled or
// trailing dot still parses, while an extra piece "x" does not. In a label key everything past the
// dot after the UUID is the label id, dots included: "..hidden" there gives ".hidden" and ".a."
// gives "a.". When nothing is left for the label id, the key is refused.
TEST(MailboxSelectionTest, StorageKeysParse) {
    struct Case {
        std::string name;
        std::string key;
        // No value means the key must be refused, not read as some default mailbox.
        std::optional<MailboxSelection> expected;
    };
    // The kinds without an account are matched whole and by case, so "Unread" and
    // "unified.STARRED" give nothing. A bare Gmail label id such as "INBOX" is not a key either.
    const Case cases[] = {
        {"unified", "allInboxes", MailboxSelection(Kind::allInboxes)},
        {"snoozed", "snoozed", MailboxSelection(Kind::snoozed)},
        {"account", s("account.", upperID), MailboxSelection::account(accountID)},
        {"account lower-case UUID", s("account.", lowerID), MailboxSelection::account(accountID)},
        {"account trailing dot", s("account.", upperID, "."), MailboxSelection::account(accountID)},
        {"account two dots", s("account..", upperID), MailboxSelection::account(accountID)},
        {"account extra piece", s("account.", upperID, ".x"), std::nullopt},
        {"account no UUID", "account.not-a-uuid", std::nullopt},
        {"account alone", "account", std::nullopt},
        {"label", s("label.", upperID, ".Label_12"), MailboxSelection::label(accountID, "Label_12")},
        {"label with dots", s("label.", upperID, ".Work.Clients.Acme"),
         MailboxSelection::label(accountID, "Work.Clients.Acme")},
        {"label starting with dot", s("label.", upperID, "..hidden"), MailboxSelection::label(accountID, ".hidden")},
        {"label ending with dot", s("label.", upperID, ".a."), MailboxSelection::label(accountID, "a.")},
        {"label without id", s("label.", upperID), std::nullopt},
        {"label with trailing dot only", s("label.", upperID, "."), std::nullopt},
        {"label bad UUID", "label.nope.INBOX", std::nullopt},
        {"case matters", "Unread", std::nullopt},
        {"label id is no key", "INBOX", std::nullopt},
        {"empty", "", std::nullopt},
        {"dots only", "...", std::nullopt},
        {"unified prefix", "unified.STARRED", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MailboxSelection::fromStorageKey(c.key), c.expected);
    }
}

TEST(MailboxSelectionTest, StorageKeysRoundTrip) {
    std::vector<MailboxSelection> selections = {
        MailboxSelection::account(accountID),
        MailboxSelection::label(accountID, "Work.Clients"),
        MailboxSelection::label(accountID, ".x"),
        MailboxSelection(Kind::allInboxes),
    };
    // Taken from the class itself, so a mailbox added to that list is round-tripped without a
    // change here. allInboxes stands in the list above because unifiedMailboxes leaves it out.
    for (const auto& unified : MailboxSelection::unifiedMailboxes()) selections.push_back(unified);
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.storageKey());
        EXPECT_EQ(MailboxSelection::fromStorageKey(selection.storageKey()), selection);
    }
    // Reading forgets the case of the UUID text, so a lower-case key comes back in upper case. The
    // arrow needs a value, which the lower-case row of StorageKeysParse checks.
    EXPECT_EQ(MailboxSelection::fromStorageKey(s("account.", lowerID))->storageKey(), s("account.", upperID));
    EXPECT_EQ(MailboxSelection::label(accountID, "L").storageKey(), s("label.", upperID, ".L"));
    // An empty label id writes a key that does not parse back.
    EXPECT_FALSE(MailboxSelection::fromStorageKey(MailboxSelection::label(accountID, "").storageKey()));
}

// Archive is the odd one: its label id list is empty, yet its system id is "ARCHIVE", whether it
// is chosen by kind or as a label. Snoozed has an empty list too but no system id, so an empty
// list does not mark the archive; isArchive does.
TEST(MailboxSelectionTest, TitlesAndLabelIds) {
    struct Case {
        MailboxSelection selection;
        std::string title;
        // Compared as a vector, so order counts: for unread, INBOX comes before UNREAD.
        std::vector<std::string> labelIds;
        std::optional<std::string> systemLabelId;
        bool isArchive;
    };
    // INBOX has no system id, even when chosen as a label, and neither has unread with its two
    // label ids. Case decides as well: "SPAM" is a system label, "spam" an ordinary one.
    const Case cases[] = {
        {MailboxSelection::account(accountID), "Account", {"INBOX"}, std::nullopt, false},
        {MailboxSelection::label(accountID, "ARCHIVE"), "Label", {}, "ARCHIVE", true},
        {MailboxSelection::label(accountID, "INBOX"), "Label", {"INBOX"}, std::nullopt, false},
        {MailboxSelection::label(accountID, "Label_7"), "Label", {"Label_7"}, std::nullopt, false},
        {MailboxSelection::label(accountID, "SPAM"), "Label", {"SPAM"}, "SPAM", false},
        {MailboxSelection::label(accountID, "spam"), "Label", {"spam"}, std::nullopt, false},
        {MailboxSelection(Kind::allInboxes), "All Inboxes", {"INBOX"}, std::nullopt, false},
        {MailboxSelection(Kind::unread), "Unread", {"INBOX", "UNREAD"}, std::nullopt, false},
        {MailboxSelection(Kind::starred), "Starred", {"STARRED"}, "STARRED", false},
        {MailboxSelection(Kind::drafts), "Drafts", {"DRAFT"}, "DRAFT", false},
        {MailboxSelection(Kind::sent), "Sent", {"SENT"}, "SENT", false},
        {MailboxSelection(Kind::trash), "Trash", {"TRASH"}, "TRASH", false},
        {MailboxSelection(Kind::archive), "Archive", {}, "ARCHIVE", true},
        {MailboxSelection(Kind::important), "Important", {"IMPORTANT"}, "IMPORTANT", false},
        {MailboxSelection(Kind::spam), "Spam", {"SPAM"}, "SPAM", false},
        {MailboxSelection(Kind::snoozed), "Snoozed", {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection.storageKey());
        EXPECT_EQ(c.selection.title(), c.title);
        EXPECT_EQ(c.selection.gmailLabelIds(), c.labelIds);
        EXPECT_EQ(c.selection.systemLabelId(), c.systemLabelId);
        EXPECT_EQ(c.selection.isArchive(), c.isArchive);
    }
}

TEST(MailboxSelectionTest, EqualityAndHashFollowCaseAndValues) {
    // The pairs that differ only by account rest on this random id not being accountID, which is
    // as good as certain.
    const UUID other = UUID::random();
    const std::hash<MailboxSelection> hash;
    // Each differs from every other in one of kind, account or label (its case included).
    const MailboxSelection distinct[] = {
        MailboxSelection::account(accountID), MailboxSelection::account(other),
        MailboxSelection::label(accountID, "A"), MailboxSelection::label(accountID, "a"),
        MailboxSelection::label(other, "A"),    MailboxSelection(Kind::spam),
        MailboxSelection(Kind::trash),
    };
    // Starting j at i + 1 compares each of the 21 pairs of the seven selections once, and none
    // with itself.
    for (std::size_t i = 0; i < std::size(distinct); ++i) {
        for (std::size_t j = i + 1; j < std::size(distinct); ++j) {
            SCOPED_TRACE(distinct[i].storageKey() + " / " + distinct[j].storageKey());
            EXPECT_NE(distinct[i], distinct[j]);
            // Unequal values may share a hash as far as std::hash is concerned, so this asks for
            // more than a hash table needs. It shows up a field that was left out of the hash.
            EXPECT_NE(hash(distinct[i]), hash(distinct[j]));
        }
    }
    // Built apart from the same values: equal, with one hash.
    const std::pair<MailboxSelection, MailboxSelection> alike[] = {
        {MailboxSelection::account(accountID), MailboxSelection::account(UUID(accountID))},
        {MailboxSelection::label(accountID, "A"), MailboxSelection::label(accountID, std::string("A"))},
        {MailboxSelection(Kind::spam), MailboxSelection(Kind::spam)},
    };
    for (const auto& [a, b] : alike) {
        EXPECT_EQ(a, b);
        EXPECT_EQ(hash(a), hash(b));
    }
    // However bare the values on both sides are, an account selection must not equal a label
    // selection.
    EXPECT_NE(MailboxSelection(Kind::account), MailboxSelection::label(UUID(), ""));
}

// The unified list is pinned whole, so adding, dropping or moving a mailbox fails here. The other
// two are held more loosely: one by its first entry and its size, the other by its size alone.
TEST(MailboxSelectionTest, SharedConstants) {
    std::vector<std::string> unified;
    for (const auto& selection : MailboxSelection::unifiedMailboxes()) unified.push_back(selection.storageKey());
    EXPECT_EQ(unified, (std::vector<std::string>{"unread", "starred", "snoozed", "important", "drafts", "sent",
                                                 "archive", "spam", "trash"}));
    EXPECT_EQ(accountSystemLabelIds.front(), "STARRED");
    EXPECT_EQ(accountSystemLabelIds.size(), 7u);
    EXPECT_EQ(defaultHiddenSidebarLabelIds.size(), 3u);
}

// An id that is no system label is its own title and gets the symbol "tray". That holds for
// "Label_3", for "starred", since case counts, and for an empty id. INBOX and UNREAD have titles
// of their own but share that symbol.
TEST(MailboxSelectionTest, SystemLabelTitlesAndSymbols) {
    struct Case {
        const char* id;
        const char* title;
        const char* symbol;
    };
    const Case cases[] = {
        {"STARRED", "Starred", "star"},
        {"IMPORTANT", "Important", "exclamationmark.shield"},
        {"DRAFT", "Drafts", "doc.text"},
        {"SENT", "Sent", "paperplane"},
        {"ARCHIVE", "Archive", "archivebox"},
        {"SPAM", "Spam", "exclamationmark.octagon"},
        {"TRASH", "Trash", "trash"},
        {"INBOX", "Inbox", "tray"},
        {"UNREAD", "Unread", "tray"},
        {"Label_3", "Label_3", "tray"},
        {"starred", "starred", "tray"},
        {"", "", "tray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(systemLabelTitle(c.id), c.title);
        EXPECT_EQ(systemLabelSymbol(c.id), c.symbol);
    }
}

}  // namespace
}  // namespace nalvo::model
