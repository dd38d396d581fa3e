// Least form of an entry operation the application shell calls; the entry
// operations replace it.

#include "state/AppState.h"

#include "base/Task.h"

#include <algorithm>

namespace nalvo::state {

void AppState::openMessage(const UUID& messageID) {
    if (!findMessage(messageID)) return;
    selectionBeforeSettings.set(std::nullopt);
    if (showsSettings.get()) showsSettings.set(false);
    if (isSearchActive.get()) endSearch(false);
    mailboxSelection.set(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
    reloadMailbox();
    // The first message of the listed conversation that holds it, else the message.
    UUID target = messageID;
    for (const auto& thread : threads.get()) {
        const bool holds = std::any_of(thread.messages.begin(), thread.messages.end(),
                                       [&](const auto& m) { return m.id == messageID; });
        if (holds && !thread.messages.empty()) {
            target = thread.messages.front().id;
            break;
        }
    }
    selectedMessageIDs.set({target});
    lastSelectedMessageID.set(target);
    selectionAnchorMessageID.set(target);
    if (mailColumnFocus.get() != MailColumnFocus::messageList) mailColumnFocus.set(MailColumnFocus::messageList);
    messageListFocusShouldSelectRow.set(false);
    messageListFocusToken.raise();
    if (hooks_.activateApplication) hooks_.activateApplication();
    spawn(*scheduler_, loadThread(target));
}

}  // namespace nalvo::state
