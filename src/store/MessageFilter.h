#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/UUID.h"
#include "model/MailboxSelection.h"

namespace nalvo::store {

// What the message list shows: a mailbox and, for the unified mailboxes only, the
// accounts taking part (none: every account). `account` and `label` name their own
// account and ignore accountIDs.
struct MessageFilter {
    model::MailboxSelection selection;
    std::optional<std::vector<UUID>> accountIDs;

    friend bool operator==(const MessageFilter&, const MessageFilter&) = default;
};

// A statement text with its positional arguments.
struct Query {
    using Argument = std::variant<std::string, std::int64_t>;
    std::string sql;
    std::vector<Argument> arguments;
};

// The listing statement of a filter; none when accountIDs is an empty list (nothing
// can match, so nothing is run).
std::optional<Query> listingQuery(const MessageFilter& filter, std::int64_t limit);

// Label listings (one required label other than the inbox: a user label, Starred,
// Sent, ...) walk the label's links by date instead of all messages by date, which
// reads every message when the label is sparse. Gives the walked label, or none when
// the listing is the plain statement above (inboxes, Archive, Snoozed).
std::optional<std::string> walkedLabel(const MessageFilter& filter);
// The label rows (id, account_id) a label listing walks, one per account; none when
// accountIDs is an empty list.
std::optional<Query> walkedLabelRowsQuery(const MessageFilter& filter, std::string_view gmailLabelId);
struct LabelRow {
    std::string id;
    std::string accountId;
};
// The same rows and order as listingQuery: each label row's links newest first,
// merged. Ties on the date are ordered as the sort-date index orders them (account,
// then message id, both descending).
Query labelListingQuery(const MessageFilter& filter, const std::vector<LabelRow>& labelRows, std::int64_t limit);

// Search terms as matched: trimmed, case-folded, blank ones dropped, order kept.
std::vector<std::string> searchTerms(const std::vector<std::string>& terms);
// The local search statement. Terms are trimmed and case-folded, blank ones dropped;
// "%", "_" and "\" inside a term match themselves.
Query searchQuery(const std::vector<std::string>& terms, std::int64_t limit);
// The term conditions of searchQuery ("(...) AND (...)") for terms already folded,
// with their arguments appended to `arguments`.
std::string searchTermConditions(const std::vector<std::string>& foldedTerms, std::vector<Query::Argument>& arguments);
// The same conditions through nalvo_fold_contains, one call per term and row, for
// terms without NUL (the LIKE form reads a pattern only up to a NUL).
std::string searchContainsConditions(const std::vector<std::string>& foldedTerms,
                                     std::vector<Query::Argument>& arguments);

}  // namespace nalvo::store
