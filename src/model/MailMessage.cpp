/*
 * Orders cached messages, picks the sender text to show and hashes a message; MailThread sorts its
 * messages, and through them whole conversations, by the order defined here.
 */
#include "model/MailMessage.h"

#include "model/Hashing.h"

namespace nalvo::model {

bool MailMessage::newestFirstOrder(const MailMessage& a, const MailMessage& b) {
    const Instant dateA = a.sortDate();
    const Instant dateB = b.sortDate();
    if (dateA != dateB) {
        return dateA > dateB;
    }
    if (a.accountId == b.accountId) {
        // The ids compare as text, so "9" comes before "10".
        return a.gmailMessageId > b.gmailMessageId;
    }
    return a.accountId.text() < b.accountId.text();
}

std::string MailMessage::senderNameOrEmail() const {
    if (senderName && !senderName->empty()) return *senderName;
    if (!senderEmail.empty()) return senderEmail;
    return "(No sender)";
}

}  // namespace nalvo::model

std::size_t std::hash<nalvo::model::MailMessage>::operator()(
    const nalvo::model::MailMessage& m) const noexcept {
    // Takes in the same fields as the defaulted operator==, so equal messages hash alike; a field
    // hashed here must count in equality too.
    return nalvo::model::hashValues(m.id, m.accountId, m.gmailMessageId, m.gmailThreadId, m.subject,
                                    m.senderName, m.senderEmail, m.snippet, m.date, m.internalDate,
                                    m.isUnread, m.isStarred, m.hasAttachments, m.labelIds,
                                    m.lastFetchedAt, m.recipientsRaw);
}
