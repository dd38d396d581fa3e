// The least of the list, selection and compose operations that the reading path
// calls; the areas that own them build them out.

#include "state/AppState.h"

#include "base/Log.h"

#include <algorithm>

namespace nalvo::state {
std::optional<PendingSend> AppState::pendingSendForMessage(const model::MailMessage& message) const {
    const auto& pending = pendingSend.get();
    if (pending && pending->draft.gmailMessageId == message.gmailMessageId) return pending;
    return std::nullopt;
}

void AppState::cancelPendingSend() {
    const auto pending = pendingSend.get();
    if (!pending) return;
    if (const auto& task = pendingSendTask.get()) task->cancel();
    pendingSendTask.set(std::nullopt);
    pendingSend.set(std::nullopt);
    finishedPendingSend.set(FinishedPendingSend{UUID::random(), pending->draft.id, false, pending->gmailDraftId,
                                                pending->draft.gmailMessageId});
    openComposeWindow(pending->draft);
    showStatus("Send cancelled. You can edit the message.");
}

}  // namespace nalvo::state
