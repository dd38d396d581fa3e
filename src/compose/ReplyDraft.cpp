/*
 * Builds the draft that answers a message: who receives it, its subject and the threading values
 * that tie it to the conversation. Recipients are gathered first, then emptied of blanks and
 * duplicates, and only then written into the draft as one string. The quoted text is not added
 * here.
 */
#include "compose/ReplyDraft.h"

#include "compose/ReplyQuoting.h"
#include "model/MailAddress.h"
#include "model/TextUtilities.h"

#include <algorithm>

namespace nalvo::compose {

namespace {

// `me` must already be lowercase, since only the other side is lowered here. Kept addresses retain
// their spelling.
void appendExcept(std::vector<std::string>& out, const std::vector<std::string>& from, const std::string& me) {
    for (const auto& address : from) {
        if (model::lowercased(address) != me) out.push_back(address);
    }
}

std::string joined(const std::vector<std::string>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        if (!out.empty()) out += ", ";
        out += entry;
    }
    return out;
}

}  // namespace

std::optional<std::string> replyReferences(const std::optional<std::string>& messageID,
                                           const std::optional<std::string>& references) {
    if (!messageID) return references;
    // The answered message's ID goes last: "<a> <b>" and "<c>" give "<a> <b> <c>". With no earlier
    // references the ID stands alone.
    if (!references || references->empty()) return messageID;
    return *references + " " + *messageID;
}

ComposeDraft makeReplyDraft(const model::MailMessage& message, const model::MailAccount& account,
                            const gmail::GmailComposeContext& context, bool replyAll, const UUID& draftId) {
    const std::string me = model::lowercased(account.email);
    // The label also catches a sent message whose From differs from the account's address.
    const bool ownMessage = model::lowercased(context.fromEmail) == me ||
                            std::find(message.labelIds.begin(), message.labelIds.end(), "SENT") != message.labelIds.end();
    const auto to = model::parseEmailAddresses(context.toRaw);
    const auto cc = model::parseEmailAddresses(context.ccRaw);

    std::vector<std::string> recipients;
    if (ownMessage) {
        appendExcept(recipients, to, me);
        // Answering one's own message writes to its recipients again. Cc joins for a plain reply
        // only when To held nobody else.
        if (replyAll || recipients.empty()) appendExcept(recipients, cc, me);
    } else {
        recipients = model::parseEmailAddresses(context.replyToRaw);
        // Reply-To takes the place of the sender, who is used only when it names no address.
        if (recipients.empty()) recipients.push_back(context.fromEmail);
        if (replyAll) {
            appendExcept(recipients, to, me);
            appendExcept(recipients, cc, me);
        }
    }
    std::erase_if(recipients, [](const std::string& address) { return address.empty(); });
    recipients = model::deduplicateEmails(recipients);
    // Reached, for example, by a note sent only to oneself: the account's address was filtered out
    // above, so the reply goes back to the sender.
    if (recipients.empty()) recipients.push_back(context.fromEmail);

    ComposeDraft draft;
    draft.id = draftId;
    draft.accountId = account.id;
    draft.mode = replyAll ? ComposeMode::replyAll : ComposeMode::reply;
    draft.to = joined(recipients);
    draft.subject = replySubject(context.subject);
    draft.threadId = context.threadId;
    draft.inReplyTo = context.messageID;
    draft.references = replyReferences(context.messageID, context.references);
    draft.sourceMessageId = message.id;
    return draft;
}

}  // namespace nalvo::compose
