/*
 * Sorts messages into groups that need the same label change, keyed by account, labels to add and
 * labels to remove. Both grouping functions narrow the request to the user labels that userLabels
 * finds for the message's account, compare that with what the message carries, and skip it when
 * nothing differs. The hash covers the same three fields as equality, as the unordered map of
 * groups requires.
 */
#include "state/ChangeKey.h"

#include <algorithm>
#include <iterator>
#include <string_view>

std::size_t std::hash<nalvo::state::ChangeKey>::operator()(const nalvo::state::ChangeKey& key) const noexcept {
    // Mixing is order-sensitive, so a label set in add generally hashes differently from the same
    // set in remove.
    auto combine = [](std::size_t seed, std::size_t value) {
        return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    };
    // Sum of member hashes: independent of the order the members were inserted.
    auto setHash = [](const std::set<std::string>& labels) {
        std::size_t sum = labels.size();
        for (const auto& label : labels) sum += std::hash<std::string>{}(label);
        return sum;
    };
    std::size_t seed = std::hash<nalvo::UUID>{}(key.accountID);
    seed = combine(seed, setHash(key.add));
    return combine(seed, setHash(key.remove));
}

namespace nalvo::state {

std::vector<model::MailLabel> userLabels(const UUID& accountID,
                                         const std::map<UUID, std::vector<model::MailLabel>>& labelsByAccount) {
    std::vector<model::MailLabel> result;
    // An account missing from the map yields an empty list, so the grouping functions leave its
    // messages out.
    auto found = labelsByAccount.find(accountID);
    if (found == labelsByAccount.end()) return result;
    for (const auto& label : found->second) {
        if (label.type == "user" && !std::string_view(label.gmailLabelId).starts_with("CATEGORY_")) {
            result.push_back(label);
        }
    }
    return result;
}

LabelChangeGroups groupLabelChanges(const std::set<std::string>& wanted,
                                    const std::vector<model::MailMessage>& messages,
                                    const std::map<UUID, std::vector<model::MailLabel>>& labelsByAccount) {
    LabelChangeGroups groups;
    std::map<UUID, std::set<std::string>> userLabelIDs;  // per account, computed once
    for (const auto& message : messages) {
        // An account without user labels also gets an entry, so its labels are not looked up
        // again. Later insertions into a std::map leave the reference taken below valid.
        auto [entry, isNew] = userLabelIDs.try_emplace(message.accountId);
        if (isNew) {
            for (const auto& label : userLabels(message.accountId, labelsByAccount)) {
                entry->second.insert(label.gmailLabelId);
            }
        }
        const std::set<std::string>& user = entry->second;

        std::set<std::string> current;
        for (const auto& id : message.labelIds) {
            if (user.contains(id)) current.insert(id);
        }
        std::set<std::string> target;
        // The set algorithms need sorted input, which std::set gives. With user labels A, B, C,
        // wanted A, B, X and a message carrying B, C, INBOX, target is A, B and current is B, C,
        // so A is added and C removed.
        std::ranges::set_intersection(wanted, user, std::inserter(target, target.end()));

        ChangeKey key{message.accountId, {}, {}};
        std::ranges::set_difference(target, current, std::inserter(key.add, key.add.end()));
        std::ranges::set_difference(current, target, std::inserter(key.remove, key.remove.end()));
        if (key.add.empty() && key.remove.empty()) continue;
        groups[std::move(key)].push_back(message);
    }
    return groups;
}

LabelChangeGroups groupLabelEdits(const std::set<std::string>& add, const std::set<std::string>& remove,
                                  const std::vector<model::MailMessage>& messages,
                                  const std::map<UUID, std::vector<model::MailLabel>>& labelsByAccount) {
    LabelChangeGroups groups;
    std::map<UUID, std::set<std::string>> userLabelIDs;
    for (const auto& message : messages) {
        auto [entry, isNew] = userLabelIDs.try_emplace(message.accountId);
        if (isNew)
            for (const auto& label : userLabels(message.accountId, labelsByAccount))
                entry->second.insert(label.gmailLabelId);
        const std::set<std::string>& user = entry->second;
        const std::set<std::string> carried(message.labelIds.begin(), message.labelIds.end());
        ChangeKey key{message.accountId, {}, {}};
        for (const auto& id : add)
            if (user.contains(id) && !carried.contains(id)) key.add.insert(id);
        // Add wins over remove: with add A, remove A and B, and a message carrying both, only B is
        // removed.
        for (const auto& id : remove)
            if (user.contains(id) && carried.contains(id) && !add.contains(id)) key.remove.insert(id);
        if (key.add.empty() && key.remove.empty()) continue;
        groups[std::move(key)].push_back(message);
    }
    return groups;
}

}  // namespace nalvo::state
