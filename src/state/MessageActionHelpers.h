#pragma once

#include "base/Task.h"
#include "base/UUID.h"
#include "gmail/GmailAPIClient.h"
#include "model/MailMessage.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace nalvo::state {

class AppState;

// The message with `removing` taken out of its labels (every occurrence) and then
// `adding` appended in order where missing; the unread and starred flags follow
// the result. An id both removed and added ends up last.
model::MailMessage applyingLabelChanges(model::MailMessage message, const std::vector<std::string>& removing,
                                        const std::vector<std::string>& adding);

// Gmail refuses a label change of more than 1000 ids.
inline constexpr std::size_t kBatchModifyLimit = 1000;

// One account's label change as consecutive requests of at most 1000 ids, each
// with a token asked for just before it. The first failure ends it; requests
// already accepted stay accepted.
Task<void> batchModifyInChunks(gmail::GmailAPIClient client, std::function<Task<std::string>()> token,
                               std::vector<std::string> ids, std::vector<std::string> add,
                               std::vector<std::string> remove);

// Messages per account, accounts in order of first appearance, messages in input
// order.
std::vector<std::pair<UUID, std::vector<model::MailMessage>>> groupMessagesByAccountInOrder(
    const std::vector<model::MailMessage>& messages);

// One message's local label change.
struct LabelEdit {
    model::MailMessage message;  // the copy the change is computed from
    std::vector<std::string> removing;
    std::vector<std::string> adding;
};

// Writes each edited message (one transaction each; a failed write is logged and
// skipped) and returns the open conversation patched from its own copies; the
// caller stores it and rebuilds the list once.
std::vector<model::MailMessage> applyLocalLabelEdits(AppState& state, const std::vector<LabelEdit>& edits);

}  // namespace nalvo::state
