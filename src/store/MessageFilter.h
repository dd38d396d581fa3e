#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// The local search statement. Terms are trimmed and case-folded, blank ones dropped;
// "%", "_" and "\" inside a term match themselves.
Query searchQuery(const std::vector<std::string>& terms, std::int64_t limit);

}  // namespace nalvo::store
