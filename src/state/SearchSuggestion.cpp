/*
 * Builds the suggestion rows for a typed query from recent searches and mail messages, and
 * maintains the recent list. A blank query yields recent searches alone; otherwise the query is
 * trimmed and folded once, then matched against recent entries, people and subjects in that order.
 * The people and subject builders expect messages newest first, because they keep the first match
 * they meet and stop at their limits. The functions share no changing state and work from their
 * arguments.
 */
#include "state/SearchSuggestion.h"

#include "model/MailAddress.h"
#include "model/TextUtilities.h"
#include "search/SearchText.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace nalvo::state {

namespace {

constexpr std::size_t kRecentLimit = 10;
constexpr std::size_t kRecentMatches = 3;
constexpr std::size_t kPeople = 5;
constexpr std::size_t kSubjects = 3;

bool hasLabel(const model::MailMessage& message, std::string_view label) {
    return std::ranges::find(message.labelIds, label) != message.labelIds.end();
}

SearchSuggestion recentRow(const std::string& text) {
    return SearchSuggestion{SearchSuggestion::Kind::recent, text, std::nullopt, text};
}

std::string_view kindName(SearchSuggestion::Kind kind) {
    switch (kind) {
        case SearchSuggestion::Kind::recent: return "recent";
        case SearchSuggestion::Kind::person: return "person";
        case SearchSuggestion::Kind::subject: return "subject";
    }
    return "recent";
}

}  // namespace

// The kind is part of the id, so a recent search and a subject with the same text get different
// ids.
std::string SearchSuggestion::id() const { return std::string(kindName(kind)) + "-" + query; }

std::vector<SearchSuggestion> SearchSuggestion::suggestions(std::string_view query,
                                                            const std::vector<std::string>& recent,
                                                            const std::vector<model::MailMessage>& messages) {
    // Sorted only when people and subjects are looked for.
    if (model::trimWhitespace(query).empty()) return suggestionsNewestFirst(query, recent, {});
    return suggestionsNewestFirst(query, recent, newestFirst(messages));
}

// Sorts pointers rather than copying messages. The result owns nothing, so `messages` must stay
// alive and unchanged while the pointers are in use.
std::vector<const model::MailMessage*> SearchSuggestion::newestFirst(const std::vector<model::MailMessage>& messages) {
    std::vector<const model::MailMessage*> sorted;
    sorted.reserve(messages.size());
    for (const auto& message : messages) sorted.push_back(&message);
    std::ranges::stable_sort(sorted, [](const model::MailMessage* a, const model::MailMessage* b) {
        return a->sortDate() > b->sortDate();
    });
    return sorted;
}

std::vector<SearchSuggestion> SearchSuggestion::suggestionsNewestFirst(
    std::string_view query, const std::vector<std::string>& recent,
    const std::vector<const model::MailMessage*>& messages) {
    const std::string_view trimmed = model::trimWhitespace(query);
    std::vector<SearchSuggestion> rows;
    if (trimmed.empty()) {
        for (std::size_t i = 0; i < recent.size() && i < kRecentLimit; ++i) rows.push_back(recentRow(recent[i]));
        return rows;
    }
    const std::string q = search::foldedForMatching(trimmed);
    for (const std::string& entry : recent) {
        // The limit counts accepted rows, not entries looked at, so older entries are still
        // searched until three match.
        if (rows.size() == kRecentMatches) break;
        const std::string folded = search::foldedForMatching(entry);
        // An entry equal to the query apart from folding is left out, as choosing it would only
        // repeat what is typed.
        if (folded != q && folded.find(q) != std::string::npos) rows.push_back(recentRow(entry));
    }

    // The order of these appends is the order on screen. The limits add up to at most 3 + 5 + 3 =
    // 11 rows.
    for (auto& row : personSuggestions(q, messages)) rows.push_back(std::move(row));
    for (auto& row : subjectSuggestions(q, messages)) rows.push_back(std::move(row));
    return rows;
}

std::vector<SearchSuggestion> SearchSuggestion::personSuggestions(
    std::string_view q, const std::vector<const model::MailMessage*>& messages) {
    std::unordered_set<std::string> taken;
    std::vector<SearchSuggestion> prefixMatches;
    std::vector<SearchSuggestion> otherMatches;
    for (const model::MailMessage* message : messages) {
        std::vector<model::MailAddress> addresses;
        // For sent mail the other people are the recipients; for other mail it is the sender.
        if (hasLabel(*message, "SENT")) {
            addresses = model::parseAddressList(message->recipientsRaw.value_or(""));
        } else {
            addresses.push_back(model::MailAddress{message->senderName, message->senderEmail});
        }
        for (const model::MailAddress& address : addresses) {
            std::string key = search::foldedForMatching(address.email);
            // `taken` holds just the addresses that already gave a row. One that failed to match
            // stays open, so an older message carrying a matching name for the same address can
            // still add it.
            if (key.empty() || taken.contains(key)) continue;
            const std::string name(model::trimBlanks(address.name.value_or("")));
            const std::string lowerName = search::foldedForMatching(name);
            if (key.find(q) == std::string::npos && lowerName.find(q) == std::string::npos) continue;
            const bool prefix = key.starts_with(q) || search::textOrWordBeginsWith(lowerName, q);
            taken.insert(std::move(key));
            SearchSuggestion row{Kind::person, name.empty() ? address.email : name,
                                 name.empty() ? std::nullopt : std::optional<std::string>(address.email),
                                 address.email};
            (prefix ? prefixMatches : otherMatches).push_back(std::move(row));
            // Five prefix matches settle the result. A full second group cannot end the search
            // early, since an older message may still bring a better match.
            if (prefixMatches.size() == kPeople) return prefixMatches;
        }
    }
    // Weaker matches fill the places left: two prefix matches and six others give 2 + 3 = 5 rows.
    for (auto& row : otherMatches) {
        if (prefixMatches.size() == kPeople) break;
        prefixMatches.push_back(std::move(row));
    }
    return prefixMatches;
}

std::vector<SearchSuggestion> SearchSuggestion::subjectSuggestions(
    std::string_view q, const std::vector<const model::MailMessage*>& messages) {
    std::unordered_set<std::string> seen;
    std::vector<SearchSuggestion> rows;
    for (const model::MailMessage* message : messages) {
        if (rows.size() == kSubjects) break;
        // Prefixes are removed before comparing, so "Re: Lunch" and "Lunch" become one row, in the
        // spelling of the newest message.
        std::string subject = normalizedSubject(message->subject);
        if (subject.empty()) continue;
        std::string folded = search::foldedForMatching(subject);
        if (folded == q || folded.find(q) == std::string::npos || seen.contains(folded)) continue;
        seen.insert(std::move(folded));
        rows.push_back(SearchSuggestion{Kind::subject, subject, std::nullopt, subject});
    }
    return rows;
}

std::string SearchSuggestion::normalizedSubject(std::string_view subject) {
    static constexpr std::array<std::string_view, 5> prefixes = {"re:", "fw:", "fwd:", "aw:", "sv:"};
    std::string current(model::trimBlanks(subject));
    bool removed = true;
    // Repeats until a full pass removes nothing, because prefixes can be stacked in any order.
    // "Fwd: Re: Plan" becomes "Re: Plan" in the first pass, as "re:" was tested before "fwd:",
    // then "Plan" in the second; the third ends the loop. Every removal shortens the text, so the
    // loop terminates.
    while (removed) {
        removed = false;
        for (std::string_view prefix : prefixes) {
            // Prefixes are ASCII: compare the first bytes without their case.
            if (current.size() < prefix.size()) continue;
            bool matches = true;
            for (std::size_t i = 0; i < prefix.size() && matches; ++i) {
                char c = current[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                matches = c == prefix[i];
            }
            if (!matches) continue;
            // The view points into `current`, so a new string is built from it before `current` is
            // replaced.
            current = std::string(model::trimBlanks(std::string_view(current).substr(prefix.size())));
            removed = true;
        }
    }
    return current;
}

std::vector<std::string> SearchSuggestion::recentSearchesAdding(std::string_view query,
                                                                const std::vector<std::string>& recent) {
    const std::string trimmed(model::trimWhitespace(query));
    if (trimmed.empty()) return recent;
    const std::string folded = search::foldedForMatching(trimmed);
    // Starting with the new query moves a repeated search to the front: adding "rent" to "lunch",
    // "Rent" gives "rent", "lunch". With ten other entries stored, the last one drops out.
    std::vector<std::string> result{trimmed};
    for (const std::string& entry : recent) {
        if (result.size() == kRecentLimit) break;
        if (search::foldedForMatching(entry) != folded) result.push_back(entry);
    }
    return result;
}

}  // namespace nalvo::state
