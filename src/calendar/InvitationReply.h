#pragma once

#include "calendar/CalendarInvite.h"
#include "compose/MIMEMessage.h"

#include <optional>
#include <string>

namespace nalvo::calendar {

// Who answers an invitation: the address the invitation lists for the user (else
// the account's), the name to show and the status the invitation records.
struct InvitationIdentity {
    std::string email;
    std::optional<std::string> name;
    std::optional<std::string> status;
    friend bool operator==(const InvitationIdentity&, const InvitationIdentity&) = default;
};

// The account's side of the answer.
struct AnsweringAccount {
    std::string email;
    std::optional<std::string> sendingName;  // MailAccount::sendingDisplayName
};

InvitationIdentity invitationIdentity(const CalendarInvite& invite, const AnsweringAccount& account);

// "<name or address> has accepted this invitation." and the note after a blank line.
std::string invitationReplyPlainText(const InvitationIdentity& identity, CalendarInvite::Answer answer,
                                     const std::optional<std::string>& comment);

// The organizer's address when it is exactly one valid address, else none (the
// answer then goes nowhere rather than to whatever the text names).
std::optional<std::string> organizerAddress(const CalendarInvite& invite);

// The two-part answer mail: a plain-text part and the text/calendar REPLY, from the
// account to the organizer, threaded under the invitation message when its
// Message-ID is known. Needs an organizer with a valid address.
std::string buildInvitationReplyMail(const CalendarInvite& invite, const AnsweringAccount& account,
                                     CalendarInvite::Answer answer, const std::string& replyText,
                                     const std::string& plainText, const std::optional<std::string>& messageID,
                                     const std::optional<std::string>& references,
                                     const compose::BoundaryIDSource& ids = {});

}  // namespace nalvo::calendar
