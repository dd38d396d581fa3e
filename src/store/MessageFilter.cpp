/*
 * Builds the SQL text and the positional arguments for listing and searching stored messages;
 * nothing is run here. A mailbox listing takes one of two routes: listingQuery filters all
 * messages by date, while walkedLabel, walkedLabelRowsQuery and labelListingQuery together start
 * from the links of a single label. Both routes share the excluded labels and the account rules,
 * so a change to one must be made in the other. Arguments are bound by position, so each must be
 * appended in the order its "?" appears in the text.
 */
#include "store/MessageFilter.h"

#include <array>
#include <string_view>

#include "model/TextUtilities.h"
#include "store/TextFolding.h"

namespace nalvo::store {

using model::MailboxSelection;

namespace {

constexpr std::array<std::string_view, 6> archiveExcludedLabels = {"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "CHAT"};

// The archive is defined by absence: one link to any of the six labels keeps a message out. Spam
// is hidden from the other listings, except from the spam mailbox itself, which would otherwise
// exclude its own messages.
std::vector<std::string> excludedLabels(const MailboxSelection& selection) {
    if (selection.isArchive()) return {archiveExcludedLabels.begin(), archiveExcludedLabels.end()};
    if (selection.systemLabelId() == "SPAM") return {};
    return {"SPAM"};
}

// "AND NOT EXISTS" a link to one of the labels; nothing for an empty list.
void appendExcludedLabels(Query& query, const std::vector<std::string>& excluded) {
    // The subquery refers to the outer message as "m", so the calling statement must use that
    // alias for messages.
    if (excluded.empty()) return;
    query.sql +=
        "\nAND NOT EXISTS (\n    SELECT 1 FROM message_labels sml\n    JOIN labels sl ON sl.id = sml.label_id\n"
        "    WHERE sml.message_id = m.id\n      AND sl.gmail_label_id IN (";
    for (std::size_t i = 0; i < excluded.size(); ++i) {
        query.sql += i == 0 ? "?" : ", ?";
        query.arguments.emplace_back(excluded[i]);
    }
    query.sql += ")\n)";
}

// LIKE pattern for "contains": the term's own "%", "_" and "\" are escaped with "\".
std::string containsPattern(std::string_view term) {
    std::string pattern = "%";
    for (char c : term) {
        // For example, the term "50%_a" becomes the pattern "%50\%\_a%": only the outer two "%"
        // stay wildcards. This relies on the ESCAPE clause in searchTermConditions.
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

}  // namespace

std::optional<Query> listingQuery(const MessageFilter& filter, std::int64_t limit) {
    const MailboxSelection& selection = filter.selection;
    Query query;
    query.sql = "SELECT DISTINCT m.*\nFROM messages m";

    const std::vector<std::string> required = selection.gmailLabelIds();
    // One pair of joins per required label, so a message must carry all of them. The index in the
    // aliases (ml0 and l0, then ml1 and l1) keeps the pairs apart.
    for (std::size_t i = 0; i < required.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string alias = "l" + n;
        query.sql += "\nJOIN message_labels ml" + n + " ON ml" + n + ".message_id = m.id\nJOIN labels " + alias +
                     " ON " + alias + ".id = ml" + n + ".label_id\n  AND " + alias + ".gmail_label_id = ?\n  AND " +
                     alias + ".account_id = m.account_id";
        query.arguments.emplace_back(required[i]);
    }

    // An always-true start lets each condition below begin with AND, whichever of them apply.
    query.sql += "\n            WHERE 1 = 1";

    const std::vector<std::string> excluded = excludedLabels(selection);
    appendExcludedLabels(query, excluded);

    const auto kind = selection.kind();
    if (kind == MailboxSelection::Kind::account || kind == MailboxSelection::Kind::label) {
        query.sql += " AND m.account_id = ?";
        query.arguments.emplace_back(selection.accountID().value_or(UUID()).text());
    } else if (filter.accountIDs) {
        if (filter.accountIDs->empty()) return std::nullopt;
        query.sql += " AND m.account_id IN (";
        for (std::size_t i = 0; i < filter.accountIDs->size(); ++i) {
            query.sql += i == 0 ? "?" : ", ?";
            query.arguments.emplace_back((*filter.accountIDs)[i].text());
        }
        query.sql += ")";
    }

    // The internal date wins and the plain date fills in when it is null.
    // MessageStore::writeMessage picks a link's sort_date the same way, which is what lets the
    // label walk give the same order.
    query.sql += "\nORDER BY COALESCE(m.internal_date, m.date) DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

std::vector<std::string> searchTerms(const std::vector<std::string>& terms) {
    std::vector<std::string> folded;
    for (const auto& rawTerm : terms) {
        std::string term = foldCase(model::trimWhitespace(rawTerm));
        if (!term.empty()) folded.push_back(std::move(term));
    }
    return folded;
}

// Each term may match in a different column, but every term must match somewhere. A term takes
// four arguments, one per column, so two terms append eight. Terms must already be folded, because
// the stored text is folded before the comparison.
std::string searchTermConditions(const std::vector<std::string>& foldedTerms,
                                 std::vector<Query::Argument>& arguments) {
    std::string sql;
    for (const auto& term : foldedTerms) {
        if (!sql.empty()) sql += " AND ";
        // The stored side goes through the same folding as the term.
        sql +=
            "(\n    nalvo_fold(subject) LIKE ? ESCAPE '\\'\n    OR nalvo_fold(COALESCE(sender_name, '')) LIKE ? "
            "ESCAPE '\\'\n    OR nalvo_fold(sender_email) LIKE ? ESCAPE '\\'\n    OR nalvo_fold(snippet) LIKE ? "
            "ESCAPE '\\'\n)";
        const std::string pattern = containsPattern(term);
        for (int i = 0; i < 4; ++i) arguments.emplace_back(pattern);
    }
    return sql;
}

std::string searchContainsConditions(const std::vector<std::string>& foldedTerms,
                                     std::vector<Query::Argument>& arguments) {
    std::string sql;
    for (const auto& term : foldedTerms) {
        if (!sql.empty()) sql += " AND ";
        // One argument per term instead of four, and the raw term rather than a LIKE pattern, so
        // nothing is escaped.
        sql += std::string(foldedContainsFunctionName) + "(?, subject, sender_name, sender_email, snippet)";
        arguments.emplace_back(term);
    }
    return sql;
}

Query searchQuery(const std::vector<std::string>& terms, std::int64_t limit) {
    Query query;
    query.sql = "SELECT * FROM messages";
    const std::vector<std::string> folded = searchTerms(terms);
    // When no term is left after trimming there is no WHERE, and the newest messages are returned
    // up to the limit.
    if (!folded.empty()) query.sql += " WHERE " + searchTermConditions(folded, query.arguments);
    query.sql += "\nORDER BY COALESCE(internal_date, date) DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

std::optional<std::string> walkedLabel(const MessageFilter& filter) {
    const std::vector<std::string> required = filter.selection.gmailLabelIds();
    // Listings with no required label or with several cannot be walked along one label's links.
    if (required.size() != 1 || required[0] == "INBOX") return std::nullopt;
    return required[0];
}

std::optional<Query> walkedLabelRowsQuery(const MessageFilter& filter, std::string_view gmailLabelId) {
    Query query;
    // The column order is that of the fields in LabelRow.
    query.sql = "SELECT id, account_id FROM labels WHERE gmail_label_id = ?";
    query.arguments.emplace_back(std::string(gmailLabelId));
    const auto kind = filter.selection.kind();
    if (kind == MailboxSelection::Kind::account || kind == MailboxSelection::Kind::label) {
        query.sql += " AND account_id = ?";
        query.arguments.emplace_back(filter.selection.accountID().value_or(UUID()).text());
    } else if (filter.accountIDs) {
        if (filter.accountIDs->empty()) return std::nullopt;
        query.sql += " AND account_id IN (";
        for (std::size_t i = 0; i < filter.accountIDs->size(); ++i) {
            query.sql += i == 0 ? "?" : ", ?";
            query.arguments.emplace_back((*filter.accountIDs)[i].text());
        }
        query.sql += ")";
    }
    return query;
}

// Needs at least one label row; without one the text would have no SELECT. Each branch admits only
// its own label's account, so with one label row per account no message comes out of two branches
// and UNION ALL needs no duplicate removal.
Query labelListingQuery(const MessageFilter& filter, const std::vector<LabelRow>& labelRows, std::int64_t limit) {
    const std::vector<std::string> excluded = excludedLabels(filter.selection);
    Query query;
    for (const auto& row : labelRows) {
        if (!query.sql.empty()) query.sql += "\nUNION ALL\n";
        // The message must belong to the label's account, as in the joins of the plain
        // listing.
        query.sql +=
            "SELECT * FROM (\n"
            "SELECT m.*, ml.sort_date AS nalvo_sort_date\n"
            "FROM message_labels ml\n"
            "JOIN messages m ON m.id = ml.message_id\n"
            "WHERE ml.label_id = ? AND m.account_id = ?";
        // The arguments repeat per branch: two label rows with SPAM excluded give id, account,
        // SPAM, id, account, SPAM, and then the limit.
        query.arguments.emplace_back(row.id);
        query.arguments.emplace_back(row.accountId);
        appendExcludedLabels(query, excluded);
        // The account is fixed here, so this order is the index's: each label yields its
        // rows lazily and the merge below reads only as many as the page takes.
        query.sql += "\nORDER BY ml.sort_date DESC, m.account_id DESC, ml.message_id DESC)";
    }
    // The limit applies once, to the merged rows: branches dated 9, 5 and 8, 7 with a limit of 3
    // give 9, 8, 7.
    query.sql += "\nORDER BY nalvo_sort_date DESC, account_id DESC, id DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

}  // namespace nalvo::store
