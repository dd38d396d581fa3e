#include "store/MessageFilter.h"

#include <array>
#include <string_view>

#include "model/TextUtilities.h"
#include "store/TextFolding.h"

namespace nalvo::store {

using model::MailboxSelection;

namespace {

constexpr std::array<std::string_view, 6> archiveExcludedLabels = {"INBOX", "SENT", "DRAFT", "TRASH", "SPAM", "CHAT"};

std::vector<std::string> excludedLabels(const MailboxSelection& selection) {
    if (selection.isArchive()) return {archiveExcludedLabels.begin(), archiveExcludedLabels.end()};
    if (selection.systemLabelId() == "SPAM") return {};
    return {"SPAM"};
}

// LIKE pattern for "contains": the term's own "%", "_" and "\" are escaped with "\".
std::string containsPattern(std::string_view term) {
    std::string pattern = "%";
    for (char c : term) {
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
    for (std::size_t i = 0; i < required.size(); ++i) {
        const std::string n = std::to_string(i);
        const std::string alias = "l" + n;
        query.sql += "\nJOIN message_labels ml" + n + " ON ml" + n + ".message_id = m.id\nJOIN labels " + alias +
                     " ON " + alias + ".id = ml" + n + ".label_id\n  AND " + alias + ".gmail_label_id = ?\n  AND " +
                     alias + ".account_id = m.account_id";
        query.arguments.emplace_back(required[i]);
    }

    query.sql += "\n            WHERE 1 = 1";

    const std::vector<std::string> excluded = excludedLabels(selection);
    if (!excluded.empty()) {
        query.sql +=
            "\nAND NOT EXISTS (\n    SELECT 1 FROM message_labels sml\n    JOIN labels sl ON sl.id = sml.label_id\n"
            "    WHERE sml.message_id = m.id\n      AND sl.gmail_label_id IN (";
        for (std::size_t i = 0; i < excluded.size(); ++i) {
            query.sql += i == 0 ? "?" : ", ?";
            query.arguments.emplace_back(excluded[i]);
        }
        query.sql += ")\n)";
    }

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

    query.sql += "\nORDER BY COALESCE(m.internal_date, m.date) DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

Query searchQuery(const std::vector<std::string>& terms, std::int64_t limit) {
    Query query;
    query.sql = "SELECT * FROM messages";
    bool first = true;
    for (const auto& rawTerm : terms) {
        std::string term = foldCase(model::trimWhitespace(rawTerm));
        if (term.empty()) continue;
        query.sql += first ? " WHERE " : " AND ";
        first = false;
        // The stored side goes through the same folding as the term.
        query.sql +=
            "(\n    nalvo_fold(subject) LIKE ? ESCAPE '\\'\n    OR nalvo_fold(COALESCE(sender_name, '')) LIKE ? "
            "ESCAPE '\\'\n    OR nalvo_fold(sender_email) LIKE ? ESCAPE '\\'\n    OR nalvo_fold(snippet) LIKE ? "
            "ESCAPE '\\'\n)";
        const std::string pattern = containsPattern(term);
        for (int i = 0; i < 4; ++i) query.arguments.emplace_back(pattern);
    }
    query.sql += "\nORDER BY COALESCE(internal_date, date) DESC\nLIMIT ?";
    query.arguments.emplace_back(limit);
    return query;
}

}  // namespace nalvo::store
