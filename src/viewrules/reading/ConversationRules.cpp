/*
 * Holds the reading pane's decisions about one conversation: what to show, which messages are
 * open, and where the stepper goes. The open set lives in a state object that the caller owns;
 * reconciling updates it when the messages change, and stepping adds to it. Both work on the same
 * ordered message list, so an index is only meaningful for the list it was computed from.
 */
#include "viewrules/reading/ConversationRules.h"

#include "viewrules/reading/ThreadCollapseLayout.h"

#include <algorithm>

namespace nalvo::reading {

ConversationPaneContent conversationPaneContent(std::size_t selectedThreadCount, bool messageFound) {
    // Tested first, so several selected threads win even when a message was found.
    if (selectedThreadCount >= 2) return ConversationPaneContent::manySelected;
    return messageFound ? ConversationPaneContent::conversation : ConversationPaneContent::noMessage;
}

std::optional<std::string> conversationKey(const std::vector<model::MailMessage>& messages) {
    if (messages.empty()) return std::nullopt;
    return messages.front().accountId.text() + "|" + messages.front().gmailThreadId;
}

void reconcileOpenMessages(OpenMessagesState& state, const std::vector<model::MailMessage>& messages,
                           const std::optional<UUID>& selectedMessageID) {
    const auto key = conversationKey(messages);
    auto initial = ThreadCollapseLayout::initialOpenMessageIDs(messages, selectedMessageID);
    if (key != state.collapseThreadKey) {
        state.collapseThreadKey = key;
        state.openMessageIDs = std::move(initial);
        state.showsFoldedMessages = false;
    } else {
        // Only ids unseen in the last run are opened. If A and B were known, the user closed B,
        // and the initial set is B and C, then C opens and B stays closed.
        for (const auto& id : initial)
            if (!state.knownMessageIDs.contains(id)) state.openMessageIDs.insert(id);
    }
    // Replaced only after the comparison above, which needs the previous ids. A message that left
    // the list is forgotten and counts as new if it returns.
    state.knownMessageIDs.clear();
    for (const auto& message : messages) state.knownMessageIDs.insert(message.id);
}

std::optional<std::size_t> steppedIndex(std::size_t focusedIndex, int step, std::size_t count) {
    if (count == 0) return std::nullopt;
    // Signed arithmetic lets a step of -1 from index 0 reach -1 and clamp to 0 instead of
    // wrapping.
    const auto target = static_cast<long long>(focusedIndex) + step;
    return static_cast<std::size_t>(std::clamp<long long>(target, 0, static_cast<long long>(count) - 1));
}

std::optional<UUID> stepMessage(std::size_t& focusedIndex, int step, const std::vector<model::MailMessage>& messages,
                                bool collapseEarlierMessages, OpenMessagesState& state) {
    const auto index = steppedIndex(focusedIndex, step, messages.size());
    if (!index) return std::nullopt;
    focusedIndex = *index;
    const UUID target = messages[*index].id;
    if (collapseEarlierMessages) {
        state.openMessageIDs.insert(target);
        state.showsFoldedMessages = true;
    }
    return target;
}

bool stepperPreviousEnabled(std::size_t position) { return position >= 1; }

// Adding on the left keeps a count of 0 from wrapping, as `count - 1` would.
bool stepperNextEnabled(std::size_t position, std::size_t count) { return position + 1 < count; }

std::string stepperPositionText(std::size_t position, std::size_t count) {
    return std::to_string(position + 1) + "/" + std::to_string(count);
}

std::optional<std::string> messageCountBadgeText(std::size_t count) {
    if (count < 2) return std::nullopt;
    return std::to_string(count) + " messages in conversation";
}

std::string foldedRowText(int count) {
    return count == 1 ? "1 earlier message" : std::to_string(count) + " earlier messages";
}

}  // namespace nalvo::reading
