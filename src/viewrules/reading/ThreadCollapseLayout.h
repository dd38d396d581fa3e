#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/UUID.h"
#include "model/MailMessage.h"

namespace nalvo::reading {

// Which messages of a conversation start open, and the rows of the collapsed
// layout: expanded messages, one-line collapsed messages and folded runs.
namespace ThreadCollapseLayout {

struct Expanded {
    UUID messageID;
    friend bool operator==(const Expanded&, const Expanded&) = default;
};
struct Collapsed {
    UUID messageID;
    friend bool operator==(const Collapsed&, const Collapsed&) = default;
};
struct Folded {
    int count = 0;
    friend bool operator==(const Folded&, const Folded&) = default;
};

struct Item {
    std::variant<Expanded, Collapsed, Folded> value;

    // "expanded-<UUID>", "collapsed-<UUID>" or "folded".
    std::string id() const;
    friend bool operator==(const Item&, const Item&) = default;
};

// A run of this many collapsed messages or more is folded.
inline constexpr std::size_t foldThreshold = 4;

// Every unread message, the newest one and the selected one when it is in the list.
std::unordered_set<UUID> initialOpenMessageIDs(const std::vector<model::MailMessage>& messages,
                                               const std::optional<UUID>& selectedMessageID);

std::vector<Item> items(const std::vector<UUID>& messageIDs, const std::unordered_set<UUID>& openMessageIDs,
                        bool showsFoldedMessages);

}  // namespace ThreadCollapseLayout

}  // namespace nalvo::reading
