#pragma once

#include "base/UUID.h"
#include "model/MailLabel.h"
#include "model/MailMessage.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace nalvo::state {

// The messages of one account that need the same label change: one Gmail batch
// modification each (MessageActions::ChangeKey). Sets compare and hash without regard
// to order.
struct ChangeKey {
    UUID accountID;
    std::set<std::string> add;
    std::set<std::string> remove;

    friend bool operator==(const ChangeKey&, const ChangeKey&) = default;
};

}  // namespace nalvo::state

template <>
struct std::hash<nalvo::state::ChangeKey> {
    std::size_t operator()(const nalvo::state::ChangeKey& key) const noexcept;
};

namespace nalvo::state {

using LabelChangeGroups = std::unordered_map<ChangeKey, std::vector<model::MailMessage>>;

// The user labels of an account: type "user", id not beginning with "CATEGORY_",
// in the order held.
std::vector<model::MailLabel> userLabels(const UUID& accountID,
                                         const std::map<UUID, std::vector<model::MailLabel>>& labelsByAccount);

// Groups messages by the change that makes each carry exactly the user labels of
// `wanted` that belong to its account: labels outside the account's user labels
// are never touched, and a message that needs no change is left out. Messages keep
// their input order inside a group.
LabelChangeGroups groupLabelChanges(const std::set<std::string>& wanted,
                                    const std::vector<model::MailMessage>& messages,
                                    const std::map<UUID, std::vector<model::MailLabel>>& labelsByAccount);

// Groups messages by the part of an explicit change that applies to each: labels
// of `add` it lacks are added, labels of `remove` it carries are removed, only user
// labels of its own account; every other label stays as it is.
LabelChangeGroups groupLabelEdits(const std::set<std::string>& add, const std::set<std::string>& remove,
                                  const std::vector<model::MailMessage>& messages,
                                  const std::map<UUID, std::vector<model::MailLabel>>& labelsByAccount);

}  // namespace nalvo::state
