#include "store/MessageStore.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "store/Database.h"
#include "store/SearchIndex.h"

namespace nalvo::store {

using model::MailMessage;

namespace {

void bindArguments(Statement& statement, const std::vector<Query::Argument>& arguments) {
    int index = 0;
    for (const auto& argument : arguments) std::visit([&](const auto& value) { statement.bind(++index, value); }, argument);
}

// Candidates of the trigram index that pass the term conditions, as the sort-date index
// orders them: sort date, account, id, all descending.
struct Ranked {
    std::string sortDate;
    std::string accountId;
    std::string id;
    std::int64_t rowid;
};

bool newerFirst(const Ranked& a, const Ranked& b) {
    if (a.sortDate != b.sortDate) return a.sortDate > b.sortDate;
    if (a.accountId != b.accountId) return a.accountId > b.accountId;
    return a.id > b.id;
}

}  // namespace

std::vector<MailMessage> MessageStore::fetchMessages(const MessageFilter& filter, std::int64_t limit) const {
    if (auto label = walkedLabel(filter)) {
        auto rowsQuery = walkedLabelRowsQuery(filter, *label);
        if (!rowsQuery) return {};
        return db_->read([&](Connection& connection) {
            std::vector<LabelRow> labelRows;
            {
                auto select = connection.prepare(rowsQuery->sql);
                bindArguments(select, rowsQuery->arguments);
                while (select.step()) labelRows.push_back({select.text(0), select.text(1)});
            }
            std::vector<MailMessage> messages;
            if (labelRows.empty()) return messages;
            const Query query = labelListingQuery(filter, labelRows, limit);
            auto select = connection.prepare(query.sql);
            bindArguments(select, query.arguments);
            while (select.step())
                if (auto message = messageWithLabels(connection, select)) messages.push_back(std::move(*message));
            return messages;
        });
    }
    auto query = listingQuery(filter, limit);
    if (!query) return {};
    return db_->read([&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto select = connection.prepare(query->sql);
        bindArguments(select, query->arguments);
        while (select.step())
            if (auto message = messageWithLabels(connection, select)) messages.push_back(std::move(*message));
        return messages;
    });
}

std::vector<MailMessage> MessageStore::threadMessages(const UUID& accountID, std::string_view gmailThreadID) const {
    return db_->read([&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto select = connection.prepare(
            "SELECT * FROM messages\n"
            "WHERE account_id = ? AND gmail_thread_id = ?\n"
            "ORDER BY COALESCE(internal_date, date) ASC");
        select.bindAll(accountID, gmailThreadID);
        while (select.step())
            if (auto message = messageWithLabels(connection, select)) messages.push_back(std::move(*message));
        return messages;
    });
}

// Terms of three or more characters go through the trigram index, which names every
// message that can hold them (and a few more); the term conditions of the plain search
// then decide on each. Few candidates are ranked directly; many are found by walking
// the sort-date index, which then stops after the newest `limit`. Searches with short
// terms only cannot use the index and run the plain statement, which can be stopped.
std::vector<MailMessage> MessageStore::searchMessages(const std::vector<std::string>& terms, std::int64_t limit,
                                                      std::stop_token stop) const {
    const std::vector<std::string> folded = searchTerms(terms);
    const std::optional<std::string> expression = trigramMatchExpression(folded);
    const std::size_t wanted =
        limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
    return db_->read(stop, [&](Connection& connection) {
        std::vector<MailMessage> messages;
        if (!expression || wanted == 0) {
            const Query query = searchQuery(terms, limit);
            auto select = connection.prepare(query.sql);
            bindArguments(select, query.arguments);
            while (select.step())
                if (auto message = messageWithLabels(connection, select)) messages.push_back(std::move(*message));
            return messages;
        }

        std::vector<std::int64_t> candidates;
        {
            auto match = connection.prepare("SELECT rowid FROM message_search WHERE message_search MATCH ?");
            match.bindAll(*expression);
            while (match.step()) candidates.push_back(match.integer(0));
        }
        if (candidates.empty()) return messages;
        std::sort(candidates.begin(), candidates.end());

        std::vector<Query::Argument> arguments;
        const std::string conditions = searchTermConditions(folded, arguments);
        const int rowidIndex = static_cast<int>(arguments.size()) + 1;
        auto fetchVerified = [&](std::string_view columns) {
            auto statement = connection.prepare("SELECT " + std::string(columns) + " FROM messages WHERE " +
                                                conditions + " AND rowid = ?");
            bindArguments(statement, arguments);
            return statement;
        };

        std::int64_t stored = 0;
        {
            auto highest = connection.prepare("SELECT max(rowid) FROM messages");
            if (highest.step()) stored = highest.optionalInteger(0).value_or(0);
        }
        if (useDirectRanking(candidates.size(), static_cast<std::size_t>(std::max<std::int64_t>(stored, 0)),
                             wanted)) {
            std::vector<Ranked> ranked;
            {
                auto verify = fetchVerified("COALESCE(internal_date, date), account_id, id");
                for (std::int64_t rowid : candidates) {
                    verify.bind(rowidIndex, rowid);
                    if (verify.step()) ranked.push_back({verify.text(0), verify.text(1), verify.text(2), rowid});
                    verify.reset();
                }
            }
            std::sort(ranked.begin(), ranked.end(), newerFirst);
            if (ranked.size() > wanted) ranked.resize(wanted);
            auto row = connection.prepare("SELECT * FROM messages WHERE rowid = ?");
            for (const Ranked& entry : ranked) {
                row.bind(1, entry.rowid);
                if (row.step())
                    if (auto message = messageWithLabels(connection, row)) messages.push_back(std::move(*message));
                row.reset();
            }
            return messages;
        }

        auto walk = connection.prepare(
            "SELECT rowid FROM messages INDEXED BY idx_messages_sort_date\n"
            "ORDER BY COALESCE(internal_date, date) DESC, account_id DESC, id DESC");
        auto verify = fetchVerified("*");
        while (messages.size() < wanted && walk.step()) {
            const std::int64_t rowid = walk.integer(0);
            if (!std::binary_search(candidates.begin(), candidates.end(), rowid)) continue;
            verify.bind(rowidIndex, rowid);
            if (verify.step())
                if (auto message = messageWithLabels(connection, verify)) messages.push_back(std::move(*message));
            verify.reset();
        }
        return messages;
    });
}

}  // namespace nalvo::store
