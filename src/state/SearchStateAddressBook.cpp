// Recipient and @-mention completion from the address book the state object keeps.

#include "state/AppState.h"

#include "base/Log.h"
#include "model/TextUtilities.h"
#include "search/SearchText.h"

#include <algorithm>

namespace nalvo::state {

namespace {

// This cap also holds inside mention lists, because they take their address book part through
// addressBookMatches: a mention list of 8 has at least two people from the conversation.
constexpr std::size_t kRecipientSuggestionLimit = 6;
constexpr std::size_t kMentionLimit = 8;

std::vector<RecipientAddress> addresses(const std::vector<AddressBook::Entry>& entries) {
    std::vector<RecipientAddress> result;
    for (const auto& entry : entries) result.push_back(RecipientAddress{entry.name, entry.email});
    return result;
}

}  // namespace

std::vector<RecipientAddress> SearchState::recipientSuggestions(std::string_view query,
                                                                const std::set<std::string>& excluded) {
    if (!owner_.preferences().suggestRecipientsFromMail.get()) return {};
    if (model::trimBlanks(query).empty()) return {};
    return addressBookMatches(query, excluded);
}

// Builds the book lazily, on the first request or once it is too old, then answers from the held
// copy. The mail suggestion preference is not looked at here but in recipientSuggestions, so
// mentions still draw on the book while that preference is off.
std::vector<RecipientAddress> SearchState::addressBookMatches(std::string_view query,
                                                              const std::set<std::string>& excluded) {
    const Instant now = owner_.wallNow();
    const auto builtAt = addressBookBuiltAt.get();
    if (!builtAt || now - *builtAt > std::chrono::duration_cast<Instant::Duration>(kAddressBookLifetime)) {
        std::set<std::string> own;
        for (const auto& account : owner_.accountList().accounts.get()) own.insert(model::lowercased(account.email));
        try {
            // The time is set only after the build has returned, so a failed read leaves both the
            // earlier book and its age as they were: old entries keep serving and the next call
            // tries again.
            addressBook.set(
                AddressBook::build(owner_.messageStore().searchMessages({}, kSearchSnapshotLimit), own, now));
            addressBookBuiltAt.set(now);
        } catch (const std::exception& error) {
            // Not kept as an empty book: the next keystroke reads again.
            log::notice(owner_.logCategory, std::string("address book not read: ") + error.what());
        }
    }
    return addresses(AddressBook::completions(query, addressBook.get(), excluded, kRecipientSuggestionLimit));
}

// `taken` holds lowercased addresses and starts with the user's own accounts, so none of them is
// offered. It then grows with each accepted person and is passed on as the book's exclusions,
// which keeps one address from appearing twice.
std::vector<RecipientAddress> SearchState::mentionCandidates(std::string_view query, const UUID& accountID,
                                                             const std::optional<std::string>& gmailThreadID) {
    std::set<std::string> taken;
    for (const auto& account : owner_.accountList().accounts.get()) taken.insert(model::lowercased(account.email));
    const std::string q = search::foldedForMatching(query);

    std::vector<model::MailAddress> candidates;
    if (gmailThreadID) {
        try {
            for (const auto& message : owner_.messageStore().threadMessages(accountID, *gmailThreadID)) {
                candidates.push_back(model::MailAddress{message.senderName, message.senderEmail});
                for (auto& recipient : model::parseAddressList(message.recipientsRaw.value_or("")))
                    candidates.push_back(std::move(recipient));
            }
        } catch (const std::exception& error) {
            log::notice(owner_.logCategory, std::string("conversation people not read: ") + error.what());
        }
    }

    std::vector<RecipientAddress> result;
    for (auto& candidate : candidates) {
        std::string key = model::lowercased(candidate.email);
        if (key.empty() || taken.contains(key)) continue;
        if (!q.empty()) {
            const std::string lowerName = search::foldedForMatching(candidate.name.value_or(""));
            if (!search::foldedForMatching(key).starts_with(q) && !search::textOrWordBeginsWith(lowerName, q)) continue;
        }
        // Only accepted people are marked. An address first met without a name and rejected by the
        // query can still be accepted later in the conversation under a name that matches.
        taken.insert(std::move(key));
        result.push_back(std::move(candidate));
    }
    if (!q.empty()) {
        for (auto& match : addressBookMatches(query, taken)) result.push_back(std::move(match));
    }
    // Cutting from the end favours the conversation: 7 people from it and 6 from the book make 13,
    // of which the 7 and one book match stay.
    if (result.size() > kMentionLimit) result.resize(kMentionLimit);
    return result;
}

}  // namespace nalvo::state
