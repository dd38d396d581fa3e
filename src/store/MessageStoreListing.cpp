#include "store/MessageStore.h"

#include <algorithm>
#include <limits>
#include <variant>

#include "store/Database.h"
#include "store/MessageRows.h"
#include "store/SearchIndex.h"
#include "store/TextFolding.h"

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
    return listing(filter, limit, std::nullopt);
}

std::vector<MailMessage> MessageStore::fetchFirstConversations(const MessageFilter& filter, std::int64_t limit,
                                                               std::size_t conversations) const {
    return listing(filter, limit, conversations);
}

std::vector<MailMessage> MessageStore::listing(const MessageFilter& filter, std::int64_t limit,
                                               std::optional<std::size_t> conversations) const {
    const auto append = [&](Connection& connection, Statement& select, std::vector<MailMessage>& messages) {
        MessageRows rows(connection, select);
        if (conversations)
            rows.appendFirstConversations(messages, *conversations);
        else
            rows.appendAll(messages);
    };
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
            append(connection, select, messages);
            return messages;
        });
    }
    auto query = listingQuery(filter, limit);
    if (!query) return {};
    return db_->read([&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto select = connection.prepare(query->sql);
        bindArguments(select, query->arguments);
        append(connection, select, messages);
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
        MessageRows(connection, select).appendAll(messages);
        return messages;
    });
}

// The plain search statement walks every message newest first and folds each one it
// passes: fine while matches are dense, a long wait when they are rare. So:
// - The trigram index names every message that can hold the terms (and a few more):
//   the trigrams of a long term, and the trigrams that begin with a short one (a short
//   term no trigram begins cannot match). Messages still queued for the index are
//   checked one by one and join the candidates that match. Few candidates are checked
//   and ranked directly, many are met by a walk newest first.
// - Otherwise matches are likely dense: the newest messages are checked in order, as
//   the plain statement does, for a bounded number of rows.
// - When that does not fill the page, every candidate is checked (directly or by a walk
//   that checks only candidates, whichever reads less), or, for short terms the index
//   cannot narrow, every message in one pass over the table.
// Each check is the plain statement's condition; ties on the date are ranked as the
// sort-date index orders them.
std::vector<MailMessage> MessageStore::searchMessages(const std::vector<std::string>& terms, std::int64_t limit,
                                                      std::stop_token stop) const {
    const SearchLimits limits = searchLimits();

    const std::vector<std::string> folded = searchTerms(terms);
    const bool plain = folded.empty() || limit == 0 ||
                       std::any_of(folded.begin(), folded.end(),
                                   [](const std::string& term) { return term.find('\0') != std::string::npos; });
    std::optional<std::string> expression = trigramMatchExpression(folded);
    const std::size_t wanted =
        limit < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(limit);
    return db_->read(stop, [&](Connection& connection) {
        std::vector<MailMessage> messages;
        auto load = [&](const std::vector<std::int64_t>& rowids) {
            auto row = connection.prepare("SELECT * FROM messages WHERE rowid = ?");
            MessageRows rows(connection, row);
            for (std::int64_t rowid : rowids) {
                row.bind(1, rowid);
                if (row.step())
                    if (auto message = rows.read()) messages.push_back(std::move(*message));
                row.reset();
            }
            return std::move(messages);
        };
        if (plain) {
            const Query query = searchQuery(terms, limit);
            auto select = connection.prepare(query.sql);
            bindArguments(select, query.arguments);
            MessageRows(connection, select).appendAll(messages);
            return messages;
        }

        std::vector<Query::Argument> arguments;
        const std::string conditions = searchContainsConditions(folded, arguments);
        const int rowidIndex = static_cast<int>(arguments.size()) + 1;
        auto checked = [&](std::string_view columns) {
            auto statement = connection.prepare("SELECT " + std::string(columns) + " FROM messages WHERE " +
                                                conditions + " AND rowid = ?");
            bindArguments(statement, arguments);
            return statement;
        };
        auto rankAndLoad = [&](std::vector<Ranked> ranked) {
            std::sort(ranked.begin(), ranked.end(), newerFirst);
            if (ranked.size() > wanted) ranked.resize(wanted);
            std::vector<std::int64_t> rowids;
            for (const Ranked& entry : ranked) rowids.push_back(entry.rowid);
            return load(rowids);
        };
        // Messages written since the index last took them in are checked here, once (the
        // queue is bounded): the ones that match join the index's candidates. Left as
        // unchecked candidates they would make a walk for rare matches read everything.
        // Read only when needed: a walk that fills the page checks every row it meets.
        std::optional<std::vector<std::int64_t>> pendingMatches;
        auto pending = [&]() -> const std::vector<std::int64_t>& {
            if (pendingMatches) return *pendingMatches;
            pendingMatches.emplace();
            auto select = connection.prepare("SELECT message_rowid FROM message_search_pending");
            auto check = checked("1");
            while (select.step()) {
                check.bind(rowidIndex, select.integer(0));
                if (check.step()) pendingMatches->push_back(select.integer(0));
                check.reset();
            }
            return *pendingMatches;
        };
        auto withPending = [&](std::vector<std::int64_t> candidates) {
            candidates.insert(candidates.end(), pending().begin(), pending().end());
            std::sort(candidates.begin(), candidates.end());
            candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            return candidates;
        };
        auto rankCandidates = [&](const std::vector<std::int64_t>& candidates) {
            std::vector<Ranked> ranked;
            auto check = checked("COALESCE(internal_date, date), account_id, id");
            for (std::int64_t rowid : candidates) {
                check.bind(rowidIndex, rowid);
                if (check.step()) ranked.push_back({check.text(0), check.text(1), check.text(2), rowid});
                check.reset();
            }
            return rankAndLoad(std::move(ranked));
        };

        // The index trigrams that begin with a short term (the index pads every column,
        // so each occurrence begins one). None: nothing can match. The look-up also counts
        // each trigram's messages, so only a few are read, and only when needed.
        // The index trigrams that begin with a short term (the index pads every column,
        // so each occurrence begins one), with the number of messages holding each. None:
        // nothing can match. Only a few are read, and only when needed.
        struct Trigram {
            std::string text;
            std::int64_t messages;
        };
        // Reading stops early once they are in more than `messagesAtMost` messages.
        auto trigramsBeginning = [&](const std::string& term, std::int64_t count,
                                     std::int64_t messagesAtMost = std::numeric_limits<std::int64_t>::max()) {
            std::vector<Trigram> trigrams;
            auto select = connection.prepare(
                "SELECT term, doc FROM temp.message_search_terms WHERE term >= ? AND term < ? LIMIT ?");
            select.bindAll(term, term + "\xff", count);
            std::int64_t messagesHolding = 0;
            while (messagesHolding <= messagesAtMost && select.step()) {
                trigrams.push_back({select.text(0), select.integer(1)});
                messagesHolding += std::max<std::int64_t>(trigrams.back().messages, 0);
            }
            return trigrams;
        };
        std::vector<const std::string*> shortTerms;
        for (const auto& term : folded)
            if (codePointCount(term) < 3) shortTerms.push_back(&term);

        std::int64_t highest = 0;
        {
            auto select = connection.prepare("SELECT max(rowid) FROM messages");
            if (select.step()) highest = select.optionalInteger(0).value_or(0);
        }
        const std::size_t stored = static_cast<std::size_t>(std::max<std::int64_t>(highest, 0));
        // Every candidate known (sorted): few are ranked one by one; many are met by a
        // walk of the messages newest first that checks only them and stops at a page.
        auto rankOrWalk = [&](const std::vector<std::int64_t>& all) {
            if (all.empty() || useDirectRanking(all.size(), stored, wanted)) return rankCandidates(all);
            std::vector<std::int64_t> found;
            auto walk = connection.prepare(
                "SELECT rowid FROM messages INDEXED BY idx_messages_sort_date\n"
                "ORDER BY COALESCE(internal_date, date) DESC, account_id DESC, id DESC");
            auto check = checked("1");
            while (found.size() < wanted && walk.step()) {
                const std::int64_t rowid = walk.integer(0);
                if (!std::binary_search(all.begin(), all.end(), rowid)) continue;
                check.bind(rowidIndex, rowid);
                if (check.step()) found.push_back(rowid);
                check.reset();
            }
            return load(found);
        };

        // Short terms that begin few trigrams narrow the index query too: a rare one at
        // once (it then needs no walk), the others only when the walk below falls short.
        std::vector<const std::string*> laterNarrowing;
        const auto rareAtMost = static_cast<std::int64_t>(limits.probeCandidates);
        for (const std::string* term : shortTerms) {
            auto trigrams = trigramsBeginning(*term, limits.maxShortTermTrigrams + 1, rareAtMost);
            // A short term the index does not hold can only be in messages it has not taken in.
            if (trigrams.empty()) return rankCandidates(pending());
            std::int64_t messagesHolding = 0;
            for (const auto& trigram : trigrams) messagesHolding += std::max<std::int64_t>(trigram.messages, 0);
            if (messagesHolding > rareAtMost) {
                laterNarrowing.push_back(term);
                continue;
            }
            if (trigrams.size() > limits.maxShortTermTrigrams) continue;
            std::vector<std::string> texts;
            for (auto& trigram : trigrams) texts.push_back(std::move(trigram.text));
            if (auto any = anyTrigramExpression(texts)) expression = expression ? *expression + " AND " + *any : *any;
        }

        const std::size_t budget = limits.walkedRows + 2 * std::min<std::size_t>(wanted, 100'000);
        bool dense = true;
        // Kept open: when the walk below does not fill the page, the rest of the
        // candidates follow from where the probe stopped.
        std::optional<Statement> match;
        std::vector<std::int64_t> candidates;
        if (expression) {
            match.emplace(connection.prepare("SELECT rowid FROM message_search WHERE message_search MATCH ?"));
            match->bind(1, *expression);
            bool more = true;
            while (candidates.size() < limits.probeCandidates && (more = match->step())) candidates.push_back(match->integer(0));
            if (!more) return rankOrWalk(withPending(std::move(candidates)));
            // The index gives candidates by rowid, so where the probe stopped tells how
            // dense they are, and whether the walk below would find a page well within its
            // budget (candidates include some that do not match).
            const double share = static_cast<double>(candidates.size()) /
                                 static_cast<double>(std::max<std::int64_t>(candidates.back(), 1));
            dense = static_cast<double>(std::min<std::size_t>(wanted, 100'000)) / share <=
                    static_cast<double>(budget) / 2;
        }

        if (dense) {
            std::vector<std::int64_t> found;
            auto walk = connection.prepare(
                "SELECT rowid FROM messages INDEXED BY idx_messages_sort_date\n"
                "ORDER BY COALESCE(internal_date, date) DESC, account_id DESC, id DESC");
            auto check = checked("1");
            std::size_t walked = 0;
            bool complete = false;
            while (true) {
                if (found.size() == wanted || !walk.step()) {
                    complete = true;
                    break;
                }
                if (walked++ == budget) break;
                const std::int64_t rowid = walk.integer(0);
                check.bind(rowidIndex, rowid);
                if (check.step()) found.push_back(rowid);
                check.reset();
            }
            if (complete) return load(found);
        }

        bool narrowed = false;
        for (const std::string* term : laterNarrowing) {
            const auto trigrams = trigramsBeginning(*term, limits.maxShortTermTrigrams + 1);
            if (trigrams.size() > limits.maxShortTermTrigrams) continue;
            std::vector<std::string> texts;
            for (const auto& trigram : trigrams) texts.push_back(trigram.text);
            if (auto any = anyTrigramExpression(texts)) {
                expression = expression ? *expression + " AND " + *any : *any;
                narrowed = true;
            }
        }
        if (narrowed) {
            match.reset();
            candidates.clear();
            auto select = connection.prepare("SELECT rowid FROM message_search WHERE message_search MATCH ?");
            select.bind(1, *expression);
            while (select.step()) candidates.push_back(select.integer(0));
            return rankOrWalk(withPending(std::move(candidates)));
        }
        if (match) {
            while (match->step()) candidates.push_back(match->integer(0));
            match.reset();
            return rankOrWalk(withPending(std::move(candidates)));
        }
        std::vector<Ranked> ranked;
        auto scan = connection.prepare(
            "SELECT rowid, COALESCE(internal_date, date), account_id, id FROM messages NOT INDEXED WHERE " + conditions);
        bindArguments(scan, arguments);
        while (scan.step()) ranked.push_back({scan.text(1), scan.text(2), scan.text(3), scan.integer(0)});
        return rankAndLoad(std::move(ranked));
    });
}

}  // namespace nalvo::store
