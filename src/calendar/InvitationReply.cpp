/*
 * Builds the mail that answers an invitation. invitationIdentity settles who is answering,
 * invitationReplyPlainText turns that into the readable sentence, and buildInvitationReplyMail
 * packs this text and a finished calendar reply into one message to the organizer. The functions
 * share no state; the caller passes each result on.
 */
#include "calendar/InvitationReply.h"

#include "base/ASCIIText.h"
#include "model/MailAddress.h"

#include <algorithm>

namespace nalvo::calendar {

namespace {

std::string lowerAnswerTitle(CalendarInvite::Answer answer) { return asciiLower(title(answer)); }

}  // namespace

InvitationIdentity invitationIdentity(const CalendarInvite& invite, const AnsweringAccount& account) {
    // The address is lower-cased for the lookup, but the reply keeps the spelling the invitation
    // lists. The account's own sending name wins over the name in the invitation.
    if (auto attendee = invite.attendeeMatching({asciiLower(account.email)})) {
        return {attendee->email, account.sendingName ? account.sendingName : attendee->name, attendee->status};
    }
    return {account.email, account.sendingName, std::nullopt};
}

std::string invitationReplyPlainText(const InvitationIdentity& identity, CalendarInvite::Answer answer,
                                     const std::optional<std::string>& comment) {
    std::string text = identity.name.value_or(identity.email) + " has " + lowerAnswerTitle(answer) + " this invitation.";
    if (comment && !comment->empty()) text += "\n\n" + *comment;
    return text;
}

std::optional<std::string> organizerAddress(const CalendarInvite& invite) {
    if (!invite.organizer) return std::nullopt;
    const std::string& email = invite.organizer->email;
    // The cast matters where char is signed: bytes of non-ASCII characters would be negative there
    // and count as control characters. The listed punctuation could turn one address into several,
    // or into a name with an address.
    const bool plain = std::ranges::none_of(email, [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == 127 || c == ',' || c == ';' || c == '<' || c == '>' ||
               c == '"' || c == '(' || c == ')' || c == ':' || c == '\\';
    });
    if (!plain || !model::isValidEmailAddress(email)) return std::nullopt;
    return email;
}

std::string buildInvitationReplyMail(const CalendarInvite& invite, const AnsweringAccount& account,
                                     CalendarInvite::Answer answer, const std::string& replyText,
                                     const std::string& plainText, const std::optional<std::string>& messageID,
                                     const std::optional<std::string>& references,
                                     const compose::BoundaryIDSource& ids) {
    compose::OutgoingMessage message;
    message.from = model::formatAddress(account.sendingName, account.email);
    // An unusable organizer leaves this empty, so callers check organizerAddress before building
    // the mail.
    const std::string organizerEmail = organizerAddress(invite).value_or("");
    const auto& organizerName = invite.organizer ? invite.organizer->name : std::nullopt;
    message.to = {model::formatAddress(organizerName, organizerEmail)};
    message.subject = std::string(title(answer)) + ": " + invite.summary;
    if (messageID) {
        message.inReplyTo = messageID;
        // The answered message goes last in the chain: references "<a> <b>" and Message-ID "<c>"
        // give "<a> <b> <c>".
        message.references = references && !references->empty() ? *references + " " + *messageID : *messageID;
    }
    // In a multipart/alternative message the preferred form comes last, so calendar-aware mail
    // programs pick the REPLY and others show the plain text.
    return compose::buildBase64AlternativeMessage(
        message,
        {{"text/plain; charset=UTF-8", plainText}, {"text/calendar; charset=UTF-8; method=REPLY", replyText}}, ids);
}

}  // namespace nalvo::calendar
