/*
 * Holds the rules the pickers share: text matching, the choice of the messages an action affects,
 * and the focus within a filtered list. Each target function first picks its messages, from the
 * row's conversation, the selection or the anchor, keeps just the anchor's account when it uses
 * the selection, and then swaps in the freshest copies through the lookup in the facts. The focus
 * is remembered as a row id rather than a position, so it survives filtering; its methods are
 * given the current ids on every call and keep no list themselves.
 */
#include "viewrules/pickers/PickerRules.h"

#include "store/TextFolding.h"

#include <algorithm>

namespace nalvo::pickers {

namespace {

// Matches ASCII characters only, so trimming never cuts into a multi-byte UTF-8 character.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Replaces messages in place, so order and number stay the same. A message the lookup does not
// find keeps the copy passed in, and without a lookup function the whole list comes back
// unchanged.
std::vector<model::MailMessage> freshest(std::vector<model::MailMessage> messages, const SelectionFacts& facts) {
    if (!facts.findMessage) return messages;
    for (auto& message : messages)
        if (auto found = facts.findMessage(message.id)) message = std::move(*found);
    return messages;
}

model::MailMessage freshest(const model::MailMessage& message, const SelectionFacts& facts) {
    // The function has to be tested first, since calling an empty std::function throws.
    if (facts.findMessage)
        if (auto found = facts.findMessage(message.id)) return *found;
    return message;
}

std::vector<model::MailMessage> ofAccount(const std::vector<model::MailMessage>& messages, const UUID& accountID) {
    std::vector<model::MailMessage> kept;
    std::ranges::copy_if(messages, std::back_inserter(kept),
                         [&](const model::MailMessage& m) { return m.accountId == accountID; });
    return kept;
}

}  // namespace

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

bool containsIgnoringCase(std::string_view text, std::string_view query) {
    if (query.empty()) return true;
    // Both sides go through the same folding, so it doesn't matter which of them holds the
    // capitals.
    return store::foldCase(text).find(store::foldCase(query)) != std::string::npos;
}

std::size_t conversationCount(const std::vector<model::MailMessage>& messages) {
    std::set<std::string> threads;
    // The set drops repeats: five messages from two threads give 2.
    for (const auto& message : messages) threads.insert(message.gmailThreadId);
    return threads.size();
}

bool spansMultipleAccounts(const std::vector<model::MailMessage>& messages) {
    std::set<UUID> accounts;
    for (const auto& message : messages) accounts.insert(message.accountId);
    return accounts.size() >= 2;
}

std::string multipleAccountsNotice(const std::optional<std::string>& accountShortName) {
    return "Selection includes multiple accounts. Only conversations from " +
           accountShortName.value_or("this account") + " will be affected.";
}

std::size_t effectiveSelectedCount(const SelectionFacts& facts) {
    // Zero whenever a row conversation is set, whatever is selected; moveTargets then takes its
    // anchor branch.
    return facts.rowConversation ? 0 : facts.selectedIDs.size();
}

std::vector<model::MailMessage> labelPickerTargets(const model::MailMessage& anchor, const SelectionFacts& facts) {
    // The row's conversation wins over any selection and is used whole, without the account
    // filter.
    if (facts.rowConversation) return freshest(*facts.rowConversation, facts);
    // This looks at the selection before it is narrowed to the account, so the anchor stands in
    // only when no conversation is selected at all.
    if (facts.selectedConversationMessages.empty()) return {freshest(anchor, facts)};
    return freshest(ofAccount(facts.selectedConversationMessages, anchor.accountId), facts);
}

std::vector<model::MailMessage> moveTargets(const model::MailMessage& anchor, const SelectionFacts& facts) {
    // Counts selected message ids, not conversations. Two selected ids are enough to act on the
    // messages of all selected conversations in the anchor's account.
    if (effectiveSelectedCount(facts) < 2) return {freshest(anchor, facts)};
    return freshest(ofAccount(facts.selectedConversationMessages, anchor.accountId), facts);
}

std::vector<model::MailMessage> transferTargets(const model::MailMessage& anchor, const SelectionFacts& facts,
                                                const std::vector<model::MailMessage>& anchorConversation) {
    std::vector<model::MailMessage> targets;
    if (facts.rowConversation) targets = *facts.rowConversation;
    else if (facts.selectedIDs.size() < 2) targets = anchorConversation;
    else targets = ofAccount(facts.selectedConversationMessages, anchor.accountId);
    targets = freshest(std::move(targets), facts);
    // Each of the three sources above can turn out empty; the anchor then becomes the single
    // target. It is added after the refresh and so needs its own lookup.
    if (targets.empty()) targets.push_back(freshest(anchor, facts));
    return targets;
}

std::vector<model::MailAccount> filteredAccounts(const std::vector<model::MailAccount>& accounts,
                                                 const UUID& sourceAccountID, std::string_view searchText) {
    const std::string query = trimmed(searchText);
    std::vector<model::MailAccount> kept;
    for (const auto& account : accounts) {
        // The source account is skipped before the search is looked at, so no query can bring it
        // back.
        if (account.id == sourceAccountID) continue;
        if (query.empty() || containsIgnoringCase(account.email, query) ||
            containsIgnoringCase(account.shortName(), query))
            kept.push_back(account);
    }
    return kept;
}

void PickerListFocus::keepInList(const std::vector<std::string>& ids) {
    // Without a focused row nothing happens, so typing in the search field does not pull the focus
    // into the list.
    if (!focusedID || position(ids, *focusedID)) return;
    focusedID = ids.empty() ? std::nullopt : std::optional(ids.front());
}

void PickerListFocus::focusFirst(const std::vector<std::string>& ids) {
    searchFocused = false;
    // An empty list leaves no row focused, although the search field has given up its focus as
    // well.
    focusedID = ids.empty() ? std::nullopt : std::optional(ids.front());
}

void PickerListFocus::focusLast(const std::vector<std::string>& ids) {
    searchFocused = false;
    focusedID = ids.empty() ? std::nullopt : std::optional(ids.back());
}

void PickerListFocus::move(const std::vector<std::string>& ids, int offset) {
    if (!focusedID) return;
    const auto at = position(ids, *focusedID);
    if (!at) return;
    // Signed arithmetic keeps a step before the first row at -1 instead of wrapping to a huge
    // index. With three rows, position 2 and offset 1 give 3, which is out of range, so the focus
    // stays where it is.
    const auto target = static_cast<long>(*at) + offset;
    if (target < 0 || target >= static_cast<long>(ids.size())) return;
    focusedID = ids[static_cast<std::size_t>(target)];
}

std::optional<std::size_t> PickerListFocus::position(const std::vector<std::string>& ids, const std::string& id) {
    const auto found = std::ranges::find(ids, id);
    // No position is distinct from position 0, the first row, so callers have to test the optional
    // and not its value.
    if (found == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(found - ids.begin());
}

}  // namespace nalvo::pickers
