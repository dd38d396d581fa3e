/*
 * Checks which messages a mailbox listing or a search returns, in what order and by what query
 * plan. Two fixtures seed a small store, labels first and then messages, and turn results into
 * short names so that an expected result reads as a plain list. The fixture tests run the store's
 * fetch and search calls against that data; the query tests take the SQL built by listingQuery,
 * labelListingQuery and searchQuery and compare its text, its bound arguments or the plan SQLite
 * reports for it. The expected lists depend on the exact seconds and labels given in each SetUp,
 * so a changed seed row can alter several tables of cases at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "StoreTestSupport.h"

namespace nalvo::store::test {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;

// Three accounts with every system label and one user label each. Message names
// carry their account letter; "seconds" orders them (higher is newer).
class ListingFixture : public ::testing::Test {
protected:
    // Declared before the accounts because members are initialised in declaration order and
    // addAccount below needs a finished store.
    StoreFixture fixture;
    model::MailAccount a = fixture.addAccount("a@example.com", 1);
    model::MailAccount b = fixture.addAccount("b@example.com", 2);
    model::MailAccount c = fixture.addAccount("c@example.com", 3);
    // Maps a message id back to its short name. Lookups use operator[], so a listed message that
    // was never registered shows up as an empty string in the failing comparison instead of
    // throwing.
    std::map<UUID, std::string> names;

    void SetUp() override {
        for (const auto* account : {&a, &b, &c}) {
            std::vector<model::MailLabel> labels;
            // Label rows have to exist before the messages are written, since a label id without a
            // row is not linked to the message. ARCHIVE has no row here: the archive cases below
            // work by the absence of other labels.
            for (const char* id : {"INBOX", "UNREAD", "STARRED", "IMPORTANT", "DRAFT", "SENT", "TRASH", "SPAM", "CHAT",
                                   "Label_1"})
                labels.push_back(makeLabel(account->id, id));
            fixture.messages.replaceLabels(labels, account->id);
        }
        add(a, "a01", {"INBOX", "UNREAD"}, 60);
        add(a, "a02", {"INBOX"}, 120);
        // In the inbox and in spam at once, so inbox listings must leave it out while the spam
        // ones show it.
        add(a, "a03", {"INBOX", "SPAM"}, 180);
        add(a, "a04", {"SPAM"}, 240);
        add(a, "a05", {"TRASH"}, 300);
        add(a, "a06", {}, 360);
        add(a, "a07", {"Label_1"}, 420);
        add(a, "a08", {"SENT"}, 480);
        add(a, "a09", {"DRAFT"}, 540);
        add(a, "a10", {"STARRED", "INBOX"}, 600);
        // CHAT keeps this one out of the archive listings although it has no INBOX label; a07,
        // with Label_1 alone, does count as archived.
        add(a, "a11", {"IMPORTANT", "Label_1", "CHAT"}, 660);
        // No internal date: placed by its header date, between a02 and a03.
        auto a12 = makeMessage(a.id, "a12", {"INBOX", "UNREAD", "STARRED"}, 150);
        // Written without add(), which would set the header date to 5000 - 150 = 4850. With no
        // internal date to override it, that value would put a12 at the top of account a instead
        // of between a02 and a03.
        a12.internalDate.reset();
        a12.date = at(150);
        fixture.messages.upsertMessage(a12);
        names[a12.id] = "a12";
        add(b, "b01", {"INBOX", "UNREAD"}, 780);
        add(b, "b02", {"SENT"}, 840);
        add(b, "b03", {}, 900);
        add(b, "b04", {}, 960);
        // Account c is missing from the two-account filters below, so c01 appears just where a
        // filter covers every account.
        add(c, "c01", {"INBOX"}, 1020);

        // b04 linked to account a's STARRED row: a label of another account never matches.
        auto side = fixture.side();
        // Raw SQL on a second handle makes the cross-account link directly. The SELECT picks
        // account a's STARRED row while the message id belongs to account b, so a listing that
        // compared label names without comparing accounts would show b04 as starred.
        side->prepare(
                "INSERT INTO message_labels (message_id, label_id) "
                "SELECT ?, id FROM labels WHERE account_id = ? AND gmail_label_id = 'STARRED'")
            .bindAll(model::stableMessageID(b.id, "b04"), a.id)
            .run();
    }

    // Stores one message and registers its name for list(). The header date runs backwards: a01 at
    // 60 gets 4940 and a02 at 120 gets 4880, so ordering by the header date would reverse the
    // expected lists.
    void add(const model::MailAccount& account, const std::string& name, std::vector<std::string> labels,
             std::int64_t seconds) {
        auto message = makeMessage(account.id, name, std::move(labels), seconds);
        // Header dates disagree with internal dates: only the internal date orders.
        message.date = at(5000 - seconds);
        fixture.messages.upsertMessage(message);
        names[message.id] = name;
    }

    // Runs a listing and returns names in the order the store gave them, without sorting, so
    // comparisons check order as well as content. The default limit of 200 is well above the 17
    // seeded messages and cuts nothing.
    std::vector<std::string> list(const MessageFilter& filter, std::int64_t limit = 200) {
        std::vector<std::string> result;
        for (const auto& message : fixture.messages.fetchMessages(filter, limit)) result.push_back(names[message.id]);
        return result;
    }
};

using Names = std::vector<std::string>;

TEST_F(ListingFixture, EverySelectionListsItsMessagesNewestFirst) {
    // Leaves out account c on purpose. In a filter, std::nullopt stands for every account, while
    // an empty vector stands for no account and must list nothing.
    const std::vector<UUID> ab = {a.id, b.id};
    struct Case {
        const char* name;
        MessageFilter filter;
        Names expected;
    };
    // Spam is hidden unless the selection asks for it: a03 is missing from the inbox cases and
    // present in the SPAM ones. Trash is not hidden in the same way, as the snoozed case expects
    // a05 among the fourteen non-spam messages of a and b. Archive holds messages with none of the
    // excluded labels, hence a06 without labels and a07 with a user label. In each list a12 stands
    // at its header date, 150, below a10 at 600 and above a02 at 120.
    const Case cases[] = {
        {"account inbox", {MailboxSelection::account(a.id), ab}, {"a10", "a12", "a02", "a01"}},
        {"label INBOX", {MailboxSelection::label(a.id, "INBOX"), std::nullopt}, {"a10", "a12", "a02", "a01"}},
        {"user label", {MailboxSelection::label(a.id, "Label_1"), std::nullopt}, {"a11", "a07"}},
        {"label SPAM", {MailboxSelection::label(a.id, "SPAM"), std::nullopt}, {"a04", "a03"}},
        {"label ARCHIVE", {MailboxSelection::label(a.id, "ARCHIVE"), std::nullopt}, {"a07", "a06"}},
        {"label of other account's row", {MailboxSelection::label(b.id, "STARRED"), std::nullopt}, {}},
        {"all inboxes", {MailboxSelection(Kind::allInboxes), ab}, {"b01", "a10", "a12", "a02", "a01"}},
        {"all inboxes, every account",
         {MailboxSelection(Kind::allInboxes), std::nullopt},
         {"c01", "b01", "a10", "a12", "a02", "a01"}},
        {"all inboxes, no account", {MailboxSelection(Kind::allInboxes), std::vector<UUID>{}}, {}},
        {"unread", {MailboxSelection(Kind::unread), ab}, {"b01", "a12", "a01"}},
        {"starred", {MailboxSelection(Kind::starred), ab}, {"a10", "a12"}},
        {"drafts", {MailboxSelection(Kind::drafts), ab}, {"a09"}},
        {"sent", {MailboxSelection(Kind::sent), ab}, {"b02", "a08"}},
        {"trash", {MailboxSelection(Kind::trash), ab}, {"a05"}},
        {"archive", {MailboxSelection(Kind::archive), ab}, {"b04", "b03", "a07", "a06"}},
        {"important", {MailboxSelection(Kind::important), ab}, {"a11"}},
        {"spam", {MailboxSelection(Kind::spam), ab}, {"a04", "a03"}},
        {"snoozed",
         {MailboxSelection(Kind::snoozed), ab},
         {"b04", "b03", "b02", "b01", "a11", "a10", "a09", "a08", "a07", "a06", "a05", "a12", "a02", "a01"}},
    };
    for (const auto& c : cases) {
        // Names the failing row of the table; without it a failure would point at the shared
        // EXPECT_EQ alone.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list(c.filter), c.expected);
    }
}

TEST_F(ListingFixture, LimitCutsTheNewestAndListedMessagesCarryTheirLabels) {
    const MessageFilter all{MailboxSelection(Kind::allInboxes), std::nullopt};
    EXPECT_EQ(list(all, 2), (Names{"c01", "b01"}));
    // A limit of zero means no messages, not an unlimited listing.
    EXPECT_TRUE(list(all, 0).empty());

    auto starred = fixture.messages.fetchMessages({MailboxSelection(Kind::starred), std::nullopt}, 200);
    // The starred listing also holds a10, so a12 is looked up by name instead of by position.
    auto a12 = std::find_if(starred.begin(), starred.end(), [&](auto& m) { return names[m.id] == "a12"; });
    ASSERT_NE(a12, starred.end());
    auto labels = a12->labelIds;
    // Sorted because the order of labelIds is not what is tested. The point is that a message
    // found through STARRED still reports INBOX and UNREAD, not just the label it was matched by.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (Names{"INBOX", "STARRED", "UNREAD"}));
}

TEST_F(ListingFixture, FirstConversationsAreTheListingsTopWithEveryMessageTheyHaveThere) {
    // One conversation whose newest message tops the listing and whose older one comes far below.
    for (const auto& [name, seconds] : {std::pair{"x1", 2000}, std::pair{"x2", 130}}) {
        auto message = makeMessage(a.id, name, {"INBOX", "Label_1"}, seconds);
        // The shared thread id is what makes x1 and x2 one conversation; the messages from SetUp
        // count as separate ones.
        message.gmailThreadId = "t-x";
        fixture.messages.upsertMessage(message);
        names[message.id] = name;
    }
    const MessageFilter inboxes{MailboxSelection(Kind::allInboxes), std::nullopt};
    const MessageFilter label{MailboxSelection::label(a.id, "Label_1"), std::nullopt};
    // Fixes the full listings first, since the cases below are subsets of them. ASSERT stops the
    // test here if the base is wrong, so the later failures do not mislead.
    ASSERT_EQ(list(inboxes), (Names{"x1", "c01", "b01", "a10", "a12", "x2", "a02", "a01"}));
    ASSERT_EQ(list(label), (Names{"x1", "a11", "a07", "x2"}));
    struct Case {
        const char* name;
        MessageFilter filter;
        // The limit bounds the messages of the listing that are considered; the conversation count
        // is then applied to what lies within that bound.
        std::int64_t limit;
        std::size_t conversations;
        Names expected;
    };
    // With two conversations the inboxes give x1 and c01, plus x2 because it belongs to x1's
    // thread; b01, a10 and a12 are skipped, and x2 keeps its place after c01. With a limit of 5
    // the listing ends at a12, so x2, the sixth entry, is not picked up. For the label, a07 would
    // be the third conversation and is left out.
    const Case cases[] = {
        {"two of the inboxes", inboxes, 200, 2, {"x1", "c01", "x2"}},
        {"the older message beyond the limit", inboxes, 5, 2, {"x1", "c01"}},
        {"more than there are", inboxes, 200, 100, list(inboxes)},
        {"none", inboxes, 200, 0, {}},
        {"two of a label", label, 200, 2, {"x1", "a11", "x2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Names listed;
        for (const auto& message : fixture.messages.fetchFirstConversations(c.filter, c.limit, c.conversations))
            listed.push_back(names[message.id]);
        EXPECT_EQ(listed, c.expected);
    }
}

TEST_F(ListingFixture, ThreadMessagesComeOldestFirstIncludingTrash) {
    // Three messages of one conversation, one in trash, one without internal date.
    std::vector<model::MailMessage> thread = {makeMessage(a.id, "t1", {"INBOX"}, 2000),
                                              makeMessage(a.id, "t2", {"TRASH"}, 1900),
                                              makeMessage(a.id, "t3", {"SPAM"}, 0)};
    // Without an internal date t3 sorts by its header date, 1950, which lands it between t2 at
    // 1900 and t1 at 2000. The 0 passed to makeMessage must not count, or t3 would come first.
    thread[2].internalDate.reset();
    thread[2].date = at(1950);
    for (auto& message : thread) {
        message.gmailThreadId = "thread-1";
        fixture.messages.upsertMessage(message);
    }
    Names order;
    for (const auto& message : fixture.messages.threadMessages(a.id, "thread-1")) order.push_back(message.gmailMessageId);
    EXPECT_EQ(order, (Names{"t2", "t3", "t1"}));
    // Thread ids are looked up within one account: the same id under account b finds nothing.
    EXPECT_TRUE(fixture.messages.threadMessages(b.id, "thread-1").empty());
}

TEST(MessageListingQuery, UnreadOfTwoAccountsMatchesTheWorkedStatement) {
    // Fixed ids are enough because listingQuery just builds a statement; no store is opened in
    // this test.
    const UUID a = *UUID::parse("AAAAAAAA-0000-4000-8000-000000000001");
    const UUID b = *UUID::parse("BBBBBBBB-0000-4000-8000-000000000002");
    auto query = listingQuery({MailboxSelection(Kind::unread), std::vector{a, b}}, 200);
    ASSERT_TRUE(query);
    // Compared character by character, so a change in spacing or line breaks fails too. Each
    // required label adds a numbered pair of joins, and unread requires two, INBOX and UNREAD. The
    // account_id condition in each pair is what stops a label row of another account from
    // matching.
    EXPECT_EQ(query->sql,
              "SELECT DISTINCT m.*\n"
              "FROM messages m\n"
              "JOIN message_labels ml0 ON ml0.message_id = m.id\n"
              "JOIN labels l0 ON l0.id = ml0.label_id\n"
              "  AND l0.gmail_label_id = ?\n"
              "  AND l0.account_id = m.account_id\n"
              "JOIN message_labels ml1 ON ml1.message_id = m.id\n"
              "JOIN labels l1 ON l1.id = ml1.label_id\n"
              "  AND l1.gmail_label_id = ?\n"
              "  AND l1.account_id = m.account_id\n"
              "            WHERE 1 = 1\n"
              "AND NOT EXISTS (\n"
              "    SELECT 1 FROM message_labels sml\n"
              "    JOIN labels sl ON sl.id = sml.label_id\n"
              "    WHERE sml.message_id = m.id\n"
              "      AND sl.gmail_label_id IN (?)\n"
              ") AND m.account_id IN (?, ?)\n"
              "ORDER BY COALESCE(m.internal_date, m.date) DESC\n"
              "LIMIT ?");
    // Arguments are bound by position, so they must follow the placeholders: the two joined
    // labels, the excluded label, the two accounts and last the limit.
    EXPECT_EQ(query->arguments,
              (std::vector<Query::Argument>{"INBOX", "UNREAD", "SPAM", a.text(), b.text(), std::int64_t{200}}));
}

// Listings and search stop after a page only when the planner walks a sort-date index
// in order; a plan that sorts reads every message of the accounts (seconds on a large
// store). The plan must not depend on how much mail the file holds, so an empty one
// shows it.
TEST(MessageListingQuery, ListingsAndSearchWalkASortDateIndexInsteadOfSorting) {
    StoreFixture fixture;
    // Random ids without account rows will do, since the statements are planned and their results
    // are never looked at.
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    const UUID c = UUID::random();
    struct Case {
        const char* name;
        Query query;
        const char* index;
    };
    // Each query is paired with the line its plan must contain. In SQLite's plan output SCAN with
    // an index means walking that index from end to end, which yields rows already in index order.
    // The listings are dereferenced directly because a filter with at least one account gives a
    // query.
    const Case cases[] = {
        {"All Inboxes", *listingQuery({MailboxSelection(Kind::allInboxes), std::vector{a, b, c}}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"All Inboxes of every account", *listingQuery({MailboxSelection(Kind::allInboxes), std::nullopt}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"Archive", *listingQuery({MailboxSelection(Kind::archive), std::vector{a, b}}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"unread", *listingQuery({MailboxSelection(Kind::unread), std::vector{a, b, c}}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"account inbox", *listingQuery({MailboxSelection::account(a), std::nullopt}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"user label", *listingQuery({MailboxSelection::label(a, "Label_12"), std::nullopt}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"archive of one account", *listingQuery({MailboxSelection::label(a, "ARCHIVE"), std::nullopt}, 200),
         "SCAN m USING INDEX idx_messages_sort_date"},
        {"search without terms", searchQuery({}, 5000), "SCAN messages USING INDEX idx_messages_sort_date"},
        {"search with terms", searchQuery({"invoice", "acme"}, 200),
         "SCAN messages USING INDEX idx_messages_sort_date"},
    };
    // Label listings walk each label's links by date and merge them as they come.
    const std::vector<LabelRow> labelRows = {{UUID::random().text(), a.text()}, {UUID::random().text(), b.text()}};
    // Takes label rows resolved beforehand, each a label id paired with its account id, one per
    // account here. Two rows are needed for the merge to be part of the plan.
    const Query starred = labelListingQuery({MailboxSelection(Kind::starred), std::vector{a, b}}, labelRows, 200);
    // A conversation is found by its thread, not by reading the whole account; sorting
    // its few messages is fine.
    const Query conversation{"SELECT * FROM messages\nWHERE account_id = ? AND gmail_thread_id = ?\n"
                             "ORDER BY COALESCE(internal_date, date) ASC",
                             {a.text(), std::string("t1")}};
    fixture.db->read([&](Connection& connection) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string plan = queryPlan(connection, c.query);
            EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
            // SQLite reports this text when it has to collect and sort the rows itself. Finding
            // the index alone would not be enough, because a plan can use an index for lookup and
            // still sort afterwards.
            EXPECT_EQ(plan.find("TEMP B-TREE FOR ORDER BY"), std::string::npos) << plan;
        }
        const std::string labelPlan = queryPlan(connection, starred);
        // COVERING means the links are answered from the index without visiting the table, and the
        // equality on label_id leaves each label's entries in date order.
        EXPECT_NE(labelPlan.find("SEARCH ml USING COVERING INDEX idx_message_labels_label_date (label_id=?)"),
                  std::string::npos)
            << labelPlan;
        EXPECT_EQ(labelPlan.find("TEMP B-TREE FOR ORDER BY"), std::string::npos) << labelPlan;
        const std::string plan = queryPlan(connection, conversation);
        // Both columns must be bound in the lookup; a plan that narrowed by account alone would
        // still read all of that account's messages.
        EXPECT_NE(plan.find("USING INDEX idx_messages_account_thread (account_id=? AND gmail_thread_id=?)"),
                  std::string::npos)
            << plan;
    });
}

TEST(MessageListingQuery, ArchiveExcludesSixLabelsAndNamesNoneRequired) {
    const UUID a = UUID::random();
    auto query = listingQuery({MailboxSelection::label(a, "ARCHIVE"), std::nullopt}, 50);
    ASSERT_TRUE(query);
    // A required label would appear as a join named ml0. Archive is defined by exclusion alone, so
    // no such join may be present.
    EXPECT_EQ(query->sql.find("JOIN message_labels ml0"), std::string::npos);
    // Six placeholders for the excluded labels, then a plain equality for the account: a single
    // account is not written as an IN list.
    EXPECT_NE(query->sql.find("IN (?, ?, ?, ?, ?, ?)\n) AND m.account_id = ?\n"), std::string::npos);
    EXPECT_EQ(query->arguments, (std::vector<Query::Argument>{"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "CHAT",
                                                              a.text(), std::int64_t{50}}));
    // An empty account list gives no query at all, as opposed to std::nullopt, which places no
    // restriction on accounts.
    EXPECT_FALSE(listingQuery({MailboxSelection(Kind::spam), std::vector<UUID>{}}, 50));
}

// Seeds messages in pairs that differ by one detail, so a search that treats a term too loosely
// returns the wrong neighbour as well. Only account a gets label rows; the messages of b carry no
// labels.
class SearchFixture : public ::testing::Test {
protected:
    StoreFixture fixture;
    model::MailAccount a = fixture.addAccount("a@example.com");
    model::MailAccount b = fixture.addAccount("b@example.com");

    void SetUp() override {
        fixture.messages.replaceLabels({makeLabel(a.id, "INBOX"), makeLabel(a.id, "SPAM")}, a.id);
        // If % acted as a wildcard, a search for it would also return the next message, whose
        // subject has the word instead of the sign.
        add(a, "percent", "100% sure", "Ann", "ann@example.com", "", 10, {"INBOX"});
        add(a, "plain", "100 percent", "Bob", "bob@example.com", "", 20, {});
        add(a, "underscore", "file_name.txt", std::nullopt, "c@example.com", "", 30, {"SPAM"});
        add(a, "nounderscore", "filename.txt", std::nullopt, "d@example.com", "", 40, {});
        add(b, "unicode", "Ünïcode Straße", "Zoë", "z@example.com", "", 50, {});
        add(b, "invoice", "INVOICE 42", std::nullopt, "billing@acme.test", "", 60, {});
        // Shares the word invoice with the message above but not the acme address, which separates
        // matching every term from matching any of them.
        add(b, "invoiceonly", "Invoice 43", std::nullopt, "billing@other.test", "", 70, {});
        add(b, "backslash", "C:\\path", std::nullopt, "e@example.com", "the snippet", 80, {});
    }

    void add(const model::MailAccount& account, const std::string& id, const std::string& subject,
             std::optional<std::string> senderName, const std::string& senderEmail, const std::string& snippet,
             std::int64_t seconds, std::vector<std::string> labels) {
        auto message = makeMessage(account.id, id, std::move(labels), seconds);
        message.subject = subject;
        message.senderName = std::move(senderName);
        message.senderEmail = senderEmail;
        message.snippet = snippet;
        fixture.messages.upsertMessage(message);
    }

    // Returns Gmail ids in the order the store gave them, so the expected lists check newest-first
    // order too.
    Names search(const std::vector<std::string>& terms, std::int64_t limit = 5000) {
        Names result;
        for (const auto& message : fixture.messages.searchMessages(terms, limit))
            result.push_back(message.gmailMessageId);
        return result;
    }
};

TEST_F(SearchFixture, TermsMatchAsFoldedLiteralSubstrings) {
    struct Case {
        const char* name;
        std::vector<std::string> terms;
        Names expected;
    };
    // Terms are trimmed and case-folded before matching, so "  Invoice\n" finds INVOICE 42.
    // Folding goes beyond lower-casing: Straße has to become strasse for STRASSE to match. Terms
    // may match in different fields, as invoice does in the subject and acme in the sender
    // address.
    const Case cases[] = {
        {"percent sign is literal", {"%"}, {"percent"}},
        {"underscore is literal", {"_"}, {"underscore"}},
        {"underscore inside a word", {"e_n"}, {"underscore"}},
        {"backslash is literal", {"\\"}, {"backslash"}},
        {"non-ASCII lower case term", {"ünïcode"}, {"unicode"}},
        {"non-ASCII upper case term", {"ÜNÏCODE"}, {"unicode"}},
        {"sharp s folds to ss", {"STRASSE"}, {"unicode"}},
        {"sender name", {"zoË"}, {"unicode"}},
        {"every term must match", {"  Invoice\n", "acme"}, {"invoice"}},
        {"one term, several fields", {"invoice"}, {"invoiceonly", "invoice"}},
        {"snippet", {"SNIPPET"}, {"backslash"}},
        {"no match", {"nothing-like-this"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(search(c.terms), c.expected);
    }
}

TEST_F(SearchFixture, NoTermsListNewestOfEveryAccountWithLabels) {
    // The message labelled SPAM is listed here: unlike the mailbox listings, search does not hide
    // spam.
    const Names newest = {"backslash", "invoiceonly", "invoice", "unicode", "nounderscore",
                          "underscore", "plain",      "percent"};
    EXPECT_EQ(search({}), newest);
    // Terms that are blank after trimming are dropped, so this equals a search without terms and
    // not one that matches nothing.
    EXPECT_EQ(search({" ", "\n"}), newest);
    EXPECT_EQ(search({}, 3), (Names{"backslash", "invoiceonly", "invoice"}));

    auto found = fixture.messages.searchMessages({"file_"}, 10);
    // ASSERT rather than EXPECT, because the next line reads the first element.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].labelIds, Names{"SPAM"});
}

}  // namespace
}  // namespace nalvo::store::test
