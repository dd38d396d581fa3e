#pragma once

#include "compose/ComposeDraft.h"
#include "gmail/MessageMetadata.h"
#include "model/MailAccount.h"
#include "model/MailMessage.h"

namespace nalvo::compose {

// The bare reply to a message: recipients, subject and threading headers, empty
// body. A reply to one's own message goes to its recipients again, never back to
// oneself alone unless nobody else is left. `draftId` is the new draft's id.
ComposeDraft makeReplyDraft(const model::MailMessage& message, const model::MailAccount& account,
                            const gmail::GmailComposeContext& context, bool replyAll, const UUID& draftId);

// The References of a reply: the original's References, a blank and its Message-ID.
std::optional<std::string> replyReferences(const std::optional<std::string>& messageID,
                                           const std::optional<std::string>& references);

}  // namespace nalvo::compose
