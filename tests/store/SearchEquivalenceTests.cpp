/*
 * Checks that MessageStore answers searches and listings exactly as plain SQL would. SetUp fills a
 * temporary database with pseudo-random messages, labels and links; the tests then put the same
 * question twice, once to searchMessages or fetchMessages and once as a Query built by
 * referenceSearch or referenceListing and run by reference. Both answers are reduced to lists of
 * message ids and compared in order, so a missing, extra or misplaced row fails the test. The
 * parameterised fixture repeats the searches under different SearchLimits, in force from before
 * the store is filled until the test ends.
 */
#include <gtest/gtest.h>

#include <random>

#include "StoreTestSupport.h"
#include "model/TextUtilities.h"
#include "store/SearchIndex.h"
#include "store/TextFolding.h"

// The listings and the search take shortcuts (label links walked by date, a trigram
// index, bounded walks, ranking of candidates). Whatever path a query takes, it must give
// the rows, in the order, of the plain statements below, run over the same store.
namespace nalvo::store::test {
namespace {

using model::MailboxSelection;
using Kind = MailboxSelection::Kind;
using Ids = std::vector<std::string>;

// The plain listing statement: required labels joined to the message's own account,
// excluded labels, accounts, newest first.
Query referenceListing(const MessageFilter& filter, std::int64_t limit) {
    // Arguments are appended in the same order as the "?" marks they fill: required labels,
    // excluded labels, accounts, limit. A clause added in the middle must push its arguments at
    // the same point, or the later values bind to the wrong marks.
    const MailboxSelection& selection = filter.selection;
    // DISTINCT keeps a message to one row even if the label joins match it more than once.
    Query query{"SELECT DISTINCT m.*\nFROM messages m", {}};
    const auto required = selection.gmailLabelIds();
    // Each required label gets its own pair of aliases, so two labels give ml0/l0 and ml1/l1 and a
    // message must carry both. Comparing the label's account with the message's rules out links to
    // another account's label, which SetUp writes on purpose.
    for (std::size_t i = 0; i < required.size(); ++i) {
        const std::string n = std::to_string(i);
        query.sql += "\nJOIN message_labels ml" + n + " ON ml" + n + ".message_id = m.id\nJOIN labels l" + n + " ON l" +
                     n + ".id = ml" + n + ".label_id\n  AND l" + n + ".gmail_label_id = ?\n  AND l" + n +
                     ".account_id = m.account_id";
        query.arguments.emplace_back(required[i]);
    }
    // A condition that always holds, so that the optional clauses below can start with AND
    // whichever of them are present.
    query.sql += "\n            WHERE 1 = 1";
    std::vector<std::string> excluded;
    // Archive has no label of its own here: it is whatever carries none of these six. Other
    // selections hide spam only, and the spam selection must not, or it would exclude the very
    // rows it asks for.
    if (selection.isArchive())
        excluded = {"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "CHAT"};
    else if (selection.systemLabelId() != "SPAM")
        excluded = {"SPAM"};
    if (!excluded.empty()) {
        // Unlike the joins above, this looks at the label's Gmail id without its account, so a
        // link to another account's SPAM label hides the message too.
        query.sql +=
            "\nAND NOT EXISTS (\n    SELECT 1 FROM message_labels sml\n    JOIN labels sl ON sl.id = sml.label_id\n"
            "    WHERE sml.message_id = m.id\n      AND sl.gmail_label_id IN (";
        for (std::size_t i = 0; i < excluded.size(); ++i) {
            query.sql += i ? ", ?" : "?";
            query.arguments.emplace_back(excluded[i]);
        }
        query.sql += ")\n)";
    }
    // An account or label selection brings its own account, and filter.accountIDs is then not
    // looked at. Without either, no account condition is added and messages of all accounts
    // qualify.
    if (selection.kind() == Kind::account || selection.kind() == Kind::label) {
        query.sql += " AND m.account_id = ?";
        query.arguments.emplace_back(selection.accountID()->text());
    } else if (filter.accountIDs) {
        query.sql += " AND m.account_id IN (";
        for (std::size_t i = 0; i < filter.accountIDs->size(); ++i) {
            query.sql += i ? ", ?" : "?";
            query.arguments.emplace_back((*filter.accountIDs)[i].text());
        }
        query.sql += ")";
    }
    // Messages without an internal date sort by their plain date. No second sort key is given, so
    // among equal dates the expected order is the one this statement yields.
    query.sql += "\nORDER BY COALESCE(m.internal_date, m.date) DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

// The plain search statement: each trimmed, folded term a substring of a folded column,
// its "%", "_" and "\" escaped.
Query referenceSearch(const std::vector<std::string>& terms, std::int64_t limit) {
    Query query{"SELECT * FROM messages", {}};
    bool first = true;
    for (const auto& raw : terms) {
        const std::string term = foldCase(model::trimWhitespace(raw));
        // Blank terms add no condition. With {" ", "\n"} no WHERE is written at all and the
        // statement lists messages like an empty search; `first` changes only after this check, so
        // a leading blank term cannot make the clause start with AND.
        if (term.empty()) continue;
        query.sql += first ? " WHERE " : " AND ";
        first = false;
        // The columns are alternatives but the terms are not: "invoice" may match in the subject
        // and "acme" in the snippet of the same message, yet both must match somewhere.
        query.sql +=
            "(\n    nalvo_fold(subject) LIKE ? ESCAPE '\\'\n    OR nalvo_fold(COALESCE(sender_name, '')) LIKE ? ESCAPE "
            "'\\'\n    OR nalvo_fold(sender_email) LIKE ? ESCAPE '\\'\n    OR nalvo_fold(snippet) LIKE ? ESCAPE '\\'\n)";
        std::string pattern = "%";
        // Makes the wildcards literal: "100%" becomes "%100\%%" and "c:\x" becomes "%c:\\x%".
        // Going byte by byte works for UTF-8, because these three ASCII characters never occur
        // inside a multi-byte sequence.
        for (char c : term) {
            if (c == '%' || c == '_' || c == '\\') pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        // One copy of the pattern for each of the four columns' marks.
        for (int i = 0; i < 4; ++i) query.arguments.emplace_back(pattern);
    }
    query.sql += "\nORDER BY COALESCE(internal_date, date) DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

// A few thousand messages of three accounts, written in one transaction with the
// store's statements; many share a sort date (also across accounts), some have no
// internal date, some links are written without their date and some point at another
// account's label.
class SearchEquivalence : public ::testing::Test {
protected:
    // Well above the usual limit of 200, so that results can be cut, and below 5000, which
    // therefore asks for every match.
    static constexpr int messageCount = 1500;

    // Must stay declared before `accounts`, whose initialisers store the accounts through it.
    StoreFixture fixture;
    std::vector<model::MailAccount> accounts = {fixture.addAccount("a@example.com"), fixture.addAccount("b@example.com"),
                                                fixture.addAccount("c@example.com")};

    void SetUp() override {
        const std::vector<std::string> labelIds = {"INBOX", "UNREAD", "STARRED", "IMPORTANT", "SENT", "DRAFT",
                                                   "TRASH", "SPAM",   "CHAT",    "Label_1",   "Label_2"};
        // Labels come first because the links below look up their label rows; a link to a label
        // not yet stored would silently insert nothing.
        for (const auto& account : accounts) {
            std::vector<model::MailLabel> labels;
            for (const auto& id : labelIds) labels.push_back(makeLabel(account.id, id));
            fixture.messages.replaceLabels(labels, account.id);
        }
        // The list mixes case variants, non-ASCII letters, LIKE's wildcards and escape character,
        // quotes, and words too short to hold a trigram.
        const std::vector<std::string> words = {
            "Invoice", "acme",   "weekly", "team",    "Straße", "STRASSE", "Zoë",  "ÜBER",  "ΣΊΣΥΦΟΣ", "naïve",
            "100%",    "file_1", "C:\\x",  "\"quote\"", "news",   "mail",    "e",    "meeting", "x",     "İstanbul"};
        // The constant seed gives the same sequence of picks in each run. The generator's output
        // is fixed by the C++ standard, while that of the standard distributions is not, hence the
        // plain modulo in `pick`. Account and label ids come from UUID::random and are not
        // governed by this seed.
        std::mt19937 random(20240611);
        // Gives 0 to n - 1, so `pick(n) == 0` holds about once in n calls; n must not be zero.
        // Adding, removing or reordering calls changes all data generated after that point.
        auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        auto phrase = [&](int count) {
            std::string text;
            for (int i = 0; i < count; ++i) text += (i ? " " : "") + words[pick(words.size())];
            // Rare runs: a "q" before varied letters begins many different trigrams.
            if (pick(40) == 0) text += std::string(" q") + static_cast<char>('a' + pick(26)) + static_cast<char>('a' + pick(26));
            return text;
        };
        fixture.db->write([&](Connection& connection) {
            for (int i = 0; i < messageCount; ++i) {
                const auto& account = accounts[pick(accounts.size())];
                // 1500 messages over 700 possible seconds cannot avoid shared dates, which puts
                // the order among ties to the test.
                auto message = makeMessage(account.id, "g" + std::to_string(i), {}, static_cast<std::int64_t>(pick(700)));
                message.subject = phrase(3);
                message.senderName = pick(10) == 0 ? std::nullopt : std::optional(phrase(2));
                message.senderEmail = words[pick(words.size())] + "@mail.example";
                message.snippet = phrase(8);
                // About one message in 20 loses its internal date and about one in three gets a
                // different plain date, so sorting by the wrong column would show.
                if (pick(20) == 0) message.internalDate.reset();
                if (pick(3) == 0) message.date = at(static_cast<std::int64_t>(pick(700)));
                connection
                    .prepare(
                        "INSERT INTO messages (id, account_id, gmail_message_id, gmail_thread_id, subject, "
                        "sender_name, sender_email, snippet, date, internal_date, is_unread, is_starred, "
                        "has_attachments, last_fetched_at, recipients_raw) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, ?, ?)")
                    .bindAll(message.id, message.accountId, message.gmailMessageId, message.gmailThreadId,
                             message.subject, message.senderName, message.senderEmail, message.snippet, message.date,
                             message.internalDate, message.isUnread, message.isStarred, message.hasAttachments,
                             message.lastFetchedAt, message.recipientsRaw)
                    .run();
                std::vector<std::string> linked;
                // INBOX goes to about half of the messages, the user labels to one in 25 and the
                // others to one in eight, so the listings meet both dense and sparse labels.
                for (const auto& label : labelIds)
                    if (pick(label == "INBOX" ? 2 : label.rfind("Label_", 0) == 0 ? 25 : 8) == 0) linked.push_back(label);
                for (const auto& label : linked) {
                    // Now and then a link to the same label of another account.
                    const auto& owner = pick(50) == 0 ? accounts[pick(accounts.size())] : account;
                    // The label's row id is looked up by account and Gmail id, as it is random and
                    // not kept in this code.
                    connection
                        .prepare(
                            "INSERT OR IGNORE INTO message_labels (message_id, label_id) "
                            "SELECT ?, id FROM labels WHERE account_id = ? AND gmail_label_id = ?")
                        .bindAll(message.id, owner.id, label)
                        .run();
                }
            }
        });
        // A few rewritten through the store, dates and text changed, and a few removed.
        for (int i = 0; i < 40; ++i) {
            // Message ids derive from account and Gmail id, and each "g" number went to one
            // randomly picked account. Only the numbers that fell to accounts[0], about a third of
            // the 40, are found; the others are skipped.
            auto message = fixture.messages.fetchMessage(model::stableMessageID(accounts[0].id, "g" + std::to_string(i)));
            if (!message) continue;
            message->subject = "Rewritten Überweisung " + std::to_string(i);
            // Just five different dates, 100 to 104 seconds, so the rewritten messages tie among
            // themselves as well.
            message->internalDate = at(100 + i % 5);
            fixture.messages.upsertMessage(*message);
        }
        // Covers a range apart from the rewritten one. Numbers that belong to another account name
        // no message of accounts[1].
        for (int i = 40; i < 80; ++i) fixture.messages.deleteMessage(accounts[1].id, "g" + std::to_string(i));
    }

    // Runs the statement on the fixture's own database and returns the ids in row order. The
    // arguments are variants, so visit picks the bind overload for the type held; bind positions
    // start at 1, hence the increment before use.
    Ids reference(const Query& query) {
        return fixture.db->read([&](Connection& connection) {
            Ids ids;
            auto select = connection.prepare(query.sql);
            int index = 0;
            for (const auto& argument : query.arguments)
                std::visit([&](const auto& value) { select.bind(++index, value); }, argument);
            while (select.step()) ids.push_back(select.text(select.column("id")));
            return ids;
        });
    }

    // The trace names the terms in brackets, which makes blank ones visible. EXPECT_EQ lets the
    // remaining queries run after a mismatch.
    void expectSameSearch(const std::vector<std::string>& terms, std::int64_t limit) {
        std::string shown;
        for (const auto& term : terms) shown += "[" + term + "]";
        SCOPED_TRACE(shown + " limit " + std::to_string(limit));
        const Ids expected = reference(referenceSearch(terms, limit));
        EXPECT_EQ(idsOf(fixture.messages.searchMessages(terms, limit)), expected);
    }

    // Keeps the order, so comparing two results checks rows and sequence, though not the other
    // fields of the messages.
    static Ids idsOf(const std::vector<model::MailMessage>& messages) {
        Ids ids;
        for (const auto& message : messages) ids.push_back(message.id.text());
        return ids;
    }
};

// Covers empty and blank searches, terms of one or two characters, which hold no trigram,
// wildcards and quotes, case and accent variants, phrases across word boundaries and several terms
// at once. "mail" occurs in every sender address SetUp writes, while "ж" occurs in no word, so
// both extremes of match density are met.
const std::vector<std::vector<std::string>> searchQueries = {
        {},
        {" ", "\n"},
        {"e"},
        {"E"},
        {"x"},
        {"ü"},
        {"Ü"},
        {"ß"},
        {"ss"},
        {"σ"},
        {"i̇"},
        {"%"},
        {"_"},
        {"\\"},
        {"\""},
        {"0%"},
        {"e_"},
        {"q"},
        {"qz"},
        {"zz"},
        {"ж"},
        {"jj"},
        {"invoice"},
        {"  INVOICE ", "acme"},
        {"weekly team"},
        {"team weekly"},
        {"zoë"},
        {"ZOË"},
        {"strasse"},
        {"straße"},
        {"σίσυφοσ"},
        {"naïve", "e"},
        {"100%"},
        {"file_1"},
        {"c:\\x"},
        {"\"quote\""},
        {"mail"},
        {"mail.example"},
        {"news mail"},
        {"überweisung"},
        {"rewritten", "3"},
        {"nothing-like-this"},
        {"in", "voice", "e"},
        {"x", "q"},
        {"meeting meeting meeting meeting meeting meeting meeting"},
};

// The search changes its way with the density of matches and candidates; small limits
// make this store take each way, the usual ones some of them.
class SearchWithLimits : public SearchEquivalence, public ::testing::WithParamInterface<SearchLimits> {
protected:
    // Initialised after the base fixture is built but before SetUp runs, so the writes there
    // already happen under the new limits. The limits are set through a free function, not on this
    // store; the destructor puts the old ones back even when a test fails, or later tests would
    // inherit them.
    SearchLimits previous = replaceSearchLimits(GetParam());
    ~SearchWithLimits() override { replaceSearchLimits(previous); }
};

TEST_P(SearchWithLimits, SearchGivesThePlainStatementsRowsInItsOrder) {
    for (std::size_t i = 0; i < searchQueries.size(); ++i) {
        expectSameSearch(searchQueries[i], 200);
        // Every record of the store: slow with the checks this build runs, so half.
        if (i % 2 == 0) expectSameSearch(searchQueries[i], 5000);
    }
    // Every fifth query also runs with odd limits. SQLite returns nothing for 0 and treats a
    // negative limit as no limit, and the store has to do the same.
    for (std::size_t i = 0; i < searchQueries.size(); i += 5) {
        expectSameSearch(searchQueries[i], 7);
        expectSameSearch(searchQueries[i], 0);
        expectSameSearch(searchQueries[i], -1);
    }
}

// The store above leaves some messages queued for the index; with none queued every
// candidate comes from the index.
TEST_F(SearchEquivalence, SearchWithNothingQueuedGivesThePlainStatementsRows) {
    fixture.messages.flushSearchIndex();
    // This fixture replaces no limits, so the searches run with those already in force.
    for (const auto& terms : searchQueries) expectSameSearch(terms, 200);
}

// The tests appear as limits0, limits1 and limits2, and each one fills a fresh store.
INSTANTIATE_TEST_SUITE_P(Limits, SearchWithLimits,
                         ::testing::Values(SearchLimits{}, SearchLimits{40, 60, 3}, SearchLimits{400, 30, 40}),
                         [](const auto& info) { return "limits" + std::to_string(info.index); });

TEST_F(SearchEquivalence, ListingsGiveThePlainStatementsRowsInItsOrder) {
    const UUID a = accounts[0].id;
    const UUID b = accounts[1].id;
    const std::vector<UUID> ab = {a, b};
    // Label_9 is never created by SetUp, so that filter asks for a label the store lacks. The list
    // {b, b} names one account twice, which must not double its rows, and a missing list means all
    // three accounts.
    const std::vector<MessageFilter> filters = {
        {MailboxSelection::account(a), std::nullopt},
        {MailboxSelection::label(a, "INBOX"), std::nullopt},
        {MailboxSelection::label(a, "Label_1"), std::nullopt},
        {MailboxSelection::label(b, "STARRED"), std::nullopt},
        {MailboxSelection::label(b, "SPAM"), std::nullopt},
        {MailboxSelection::label(a, "ARCHIVE"), std::nullopt},
        {MailboxSelection::label(a, "Label_9"), std::nullopt},
        {MailboxSelection(Kind::allInboxes), ab},
        {MailboxSelection(Kind::allInboxes), std::nullopt},
        {MailboxSelection(Kind::unread), std::nullopt},
        {MailboxSelection(Kind::starred), std::nullopt},
        {MailboxSelection(Kind::starred), ab},
        {MailboxSelection(Kind::starred), std::vector{b, b}},
        {MailboxSelection(Kind::important), ab},
        {MailboxSelection(Kind::drafts), std::nullopt},
        {MailboxSelection(Kind::sent), ab},
        {MailboxSelection(Kind::trash), std::nullopt},
        {MailboxSelection(Kind::spam), ab},
        {MailboxSelection(Kind::archive), ab},
        {MailboxSelection(Kind::snoozed), std::nullopt},
    };
    // 200 is the usual size, 5000 exceeds the store, 3 is likely to cut inside a run of equal
    // dates, and 0 must give an empty list.
    for (std::int64_t limit : {std::int64_t{200}, std::int64_t{5000}, std::int64_t{3}, std::int64_t{0}}) {
        for (const auto& filter : filters) {
            SCOPED_TRACE(filter.selection.storageKey() + " limit " + std::to_string(limit));
            const Ids expected = reference(referenceListing(filter, limit));
            EXPECT_EQ(idsOf(fixture.messages.fetchMessages(filter, limit)), expected);
        }
    }
}

}  // namespace
}  // namespace nalvo::store::test
