// The sidebar's mailbox counts from Gmail's label counters, and the two sidebar
// switches whose setters act on the list.

#include "state/AppState.h"

#include "base/Log.h"
#include "base/TaskGroup.h"
#include "sync/SyncService.h"

#include <algorithm>

namespace nalvo::state {
void AppState::showMailboxCountsChanged() {
    if (preferences_.showMailboxCounts.get()) {
        spawn(*scheduler_, mailSync().refreshMailboxCounts());
    } else {
        mailSync().mailboxCounts.set({});
    }
}

void AppState::showAccountMailboxesChanged() {
    if (preferences_.showAccountMailboxes.get()) return;
    const auto& selection = mailboxList().mailboxSelection.get();
    if (selection.kind() == model::MailboxSelection::Kind::label &&
        std::ranges::find(model::accountSystemLabelIds, *selection.gmailLabelID()) != model::accountSystemLabelIds.end())
        mailboxList().selectMailbox(model::MailboxSelection(model::MailboxSelection::Kind::allInboxes));
}

}  // namespace nalvo::state
