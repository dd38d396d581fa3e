#pragma once

#include "base/UUID.h"
#include "model/MailMessage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace nalvo::reading {

// What the reading pane shows for the selection.
enum class ConversationPaneContent { manySelected, conversation, noMessage };
ConversationPaneContent conversationPaneContent(std::size_t selectedThreadCount, bool messageFound);

// (The placeholder texts are ui::readingPlaceholder's.)

// "<account UUID>|<Gmail thread id>" of the first message; none for no messages.
std::optional<std::string> conversationKey(const std::vector<model::MailMessage>& messages);

// The pane's own state for the collapsed layout of one conversation.
struct OpenMessagesState {
    std::unordered_set<UUID> openMessageIDs;
    std::unordered_set<UUID> knownMessageIDs;
    bool showsFoldedMessages = false;
    std::optional<std::string> collapseThreadKey;
};

// Run when the collapsed layout first shows and whenever the ordered ids change: a new
// conversation starts from the initial open set; the same conversation only opens the
// messages that arrived since the last run (unread, newest or selected ones), keeping
// what the user opened, collapsed or unfolded.
void reconcileOpenMessages(OpenMessagesState& state, const std::vector<model::MailMessage>& messages,
                           const std::optional<UUID>& selectedMessageID);

// The stepper's next index, clamped to the list; none without messages.
std::optional<std::size_t> steppedIndex(std::size_t focusedIndex, int step, std::size_t count);
// Steps and, in the collapsed layout, opens the target and unfolds every run so the
// target is a full section. Returns the target's id.
std::optional<UUID> stepMessage(std::size_t& focusedIndex, int step, const std::vector<model::MailMessage>& messages,
                                bool collapseEarlierMessages, OpenMessagesState& state);

bool stepperPreviousEnabled(std::size_t position);
bool stepperNextEnabled(std::size_t position, std::size_t count);
std::string stepperPositionText(std::size_t position, std::size_t count);

// "N messages in conversation" beside the subject, only for two or more: the whole
// conversation, where the list counts only its messages in the mailbox on show.
std::optional<std::string> messageCountBadgeText(std::size_t count);
// "1 earlier message" / "N earlier messages".
std::string foldedRowText(int count);

}  // namespace nalvo::reading
