/*
 * Builds a ranked list of mail addresses from messages and picks the suggestions for typed text
 * out of it. `build` merges the occurrences of an address into one entry, whose score grows with
 * each message and counts recent and sent mail more. `completions` keeps the order it is given and
 * may stop early, so it should receive the entries as `build` sorted them. Both compare lowercased
 * addresses, so the sets of own and excluded addresses must be in lower case.
 */
#include "state/AddressBook.h"

#include "model/TextUtilities.h"
#include "search/SearchText.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace nalvo::state {

namespace {

// A message counts half as much every 90 days: 1 today, 0.5 after 90 days, 0.25 after 180.
constexpr double kHalfLifeDays = 90;
// With this factor a message sent 90 days ago adds 1.5, more than the 1 of one received today.
constexpr double kSentWeight = 3;

bool hasLabel(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

double ageInDays(const model::MailMessage& message, Instant now) {
    const auto age = std::chrono::duration<double>(now - message.sortDate()).count() / 86400.0;
    // A date in the future counts as today; a negative age would push the weight above 1.
    return std::max(age, 0.0);
}

}  // namespace

std::vector<AddressBook::Entry> AddressBook::build(const std::vector<model::MailMessage>& messages,
                                                   const std::set<std::string>& ownAddresses, Instant now) {
    std::vector<Entry> entries;
    std::unordered_map<std::string, std::size_t> byKey;
    for (const model::MailMessage& message : messages) {
        std::vector<model::MailAddress> occurrences;
        double weight = std::exp2(-ageInDays(message, now) / kHalfLifeDays);
        // Tested before SPAM, so a message carrying both labels still counts its recipients.
        if (hasLabel(message, "SENT")) {
            occurrences = model::parseAddressList(message.recipientsRaw.value_or(""));
            weight *= kSentWeight;
        } else if (hasLabel(message, "SPAM")) {
            continue;
        } else {
            occurrences.push_back(model::MailAddress{message.senderName, message.senderEmail});
        }
        for (const model::MailAddress& occurrence : occurrences) {
            const std::string key = model::lowercased(occurrence.email);
            if (key.empty() || !model::isValidEmailAddress(key) || ownAddresses.contains(key)) continue;
            std::optional<std::string> name(std::string(model::trimWhitespace(occurrence.name.value_or(""))));
            // A name that merely repeats the address is dropped, leaving room for a real one from
            // a later message.
            if (name->empty() || model::lowercased(*name) == key) name.reset();
            if (auto found = byKey.find(key); found != byKey.end()) {
                Entry& entry = entries[found->second];
                entry.score += weight;
                if ((!entry.name || entry.name->empty()) && name) entry.name = std::move(name);
            } else {
                // The map keeps an index, which stays valid when the growing vector moves its
                // entries.
                byKey.emplace(key, entries.size());
                entries.push_back(Entry{std::move(name), occurrence.email, weight});
            }
        }
    }
    // Stable, so equal scores keep the order in which the addresses were first met.
    std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return a.score > b.score; });
    return entries;
}

std::vector<AddressBook::Entry> AddressBook::completions(std::string_view query, const std::vector<Entry>& entries,
                                                         const std::set<std::string>& excluded, std::size_t limit) {
    const std::string q = search::foldedForMatching(model::trimWhitespace(query));
    // Empty text would be a prefix of every address, so it gives no suggestions.
    if (q.empty() || limit == 0) return {};
    std::vector<Entry> prefixMatches;
    std::vector<Entry> otherMatches;
    for (const Entry& entry : entries) {
        if (excluded.contains(model::lowercased(entry.email))) continue;
        const std::string key = search::foldedForMatching(entry.email);
        const std::string lowerName = search::foldedForMatching(entry.name.value_or(""));
        if (key.starts_with(q) || search::textOrWordBeginsWith(lowerName, q)) {
            prefixMatches.push_back(entry);
            // Prefix matches rank ahead of the others, so once they fill the limit no later entry
            // can matter.
            if (prefixMatches.size() == limit) break;
        } else if (key.find(q) != std::string::npos || lowerName.find(q) != std::string::npos) {
            otherMatches.push_back(entry);
        }
    }
    // Matches inside a word only fill what is left: with a limit of 5 and 3 prefix matches, the
    // first 2 are added.
    for (Entry& entry : otherMatches) {
        if (prefixMatches.size() >= limit) break;
        prefixMatches.push_back(std::move(entry));
    }
    return prefixMatches;
}

}  // namespace nalvo::state
