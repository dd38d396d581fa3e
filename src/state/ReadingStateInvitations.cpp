// Calendar invitations in the state object: finding one among a message's
// attachments, answering it and remembering the answers.

#include "state/AppState.h"

#include "base/Background.h"
#include "base/CancelledError.h"
#include "calendar/InvitationLoading.h"

namespace nalvo::state {

using calendar::CalendarInvite;

// Tries the candidates in order and stops at the first that parses as an invitation. A candidate
// that cannot be read, fetched or decoded is passed over, so one broken part does not hide a good
// one after it.
Task<std::optional<CalendarInvite>> ReadingState::loadCalendarInvite(model::MailMessage message,
                                                                     std::vector<model::MailAttachment> attachments) {
    const auto candidates = calendar::calendarCandidates(attachments);
    for (const auto& candidate : candidates) {
        std::optional<std::string> bytes;
        try {
            // The source of embedded bytes is optional; without it, or without a stored copy, the
            // bytes stay empty and Gmail is asked.
            if (embeddedAttachmentData) bytes = embeddedAttachmentData(message.id, candidate);
        } catch (const std::exception&) {
            continue;
        }
        if (!bytes) {
            if (candidate.gmailAttachmentId.rfind("embedded:", 0) == 0) continue;  // Gmail has no such id
            std::exception_ptr failure;
            try {
                const std::string token = co_await owner_.accountList().accessToken(message.accountId);
                const gmail::GmailAPIClient client = owner_.gmailClient();
                bytes = co_await client.fetchAttachment(message.gmailMessageId, candidate.gmailAttachmentId, token);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // Cancelling ends the whole search; other failures cost just this candidate.
                if (isCancellationError(failure)) std::rethrow_exception(failure);
                continue;
            }
        }
        // The size is checked before decoding, so an oversized file is not parsed.
        if (bytes->size() > calendar::kMaxCalendarFileBytes) continue;
        const std::string& data = *bytes;
        // Decoded and parsed off the main thread. The lambda holds a reference to the bytes, so
        // they must stay alive and unchanged until the co_await returns; as a local of this loop
        // they do.
        auto invite = co_await background([&data]() -> std::optional<CalendarInvite> {
            auto text = calendar::decodeCalendarBytes(data);
            if (!text) return std::nullopt;
            return CalendarInvite::parse(*text);
        });
        if (!invite) continue;
        // The first calendar that parses decides. With another method, such as "REPLY", the result
        // is empty and later candidates are not tried.
        if (invite->method == "REQUEST" || invite->method == "CANCEL") co_return invite;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

// The identity to answer with, from the invitation and the account's address and name. It is empty
// if the account is no longer there.
calendar::InvitationIdentity ReadingState::invitationAttendee(const CalendarInvite& invite,
                                                              const UUID& accountID) const {
    auto account = owner_.accountList().accountWithID(accountID);
    if (!account) return {};
    return calendar::invitationIdentity(invite, {account->email, account->sendingDisplayName()});
}

// The account is part of the key, so the same event invited to two accounts keeps two answers.
// Used for both reading and writing; a change here would orphan the answers already stored.
std::string ReadingState::invitationAnswerKey(const UUID& accountID, std::string_view uid) {
    return accountID.text() + "|" + std::string(uid);
}

std::optional<CalendarInvite::Answer> ReadingState::invitationAnswer(const UUID& accountID,
                                                                     std::string_view uid) const {
    // Matches answerInvitation, which stores nothing for an empty UID.
    if (uid.empty()) return std::nullopt;
    const auto& answers = owner_.preferences().invitationAnswers.get();
    auto found = answers.find(invitationAnswerKey(accountID, uid));
    if (found == answers.end()) return std::nullopt;
    return calendar::answerFromRawValue(found->second);
}

// Builds the reply, sends it and then remembers it. True means the mail was handed to Gmail
// without an error. Without an organizer or a known account it returns false and says nothing; the
// other failures are shown.
Task<bool> ReadingState::answerInvitation(CalendarInvite invite, model::MailMessage message,
                                          CalendarInvite::Answer answer, std::optional<std::string> comment) {
    if (!invite.organizer) co_return false;
    auto account = owner_.accountList().accountWithID(message.accountId);
    if (!account) co_return false;
    if (!calendar::organizerAddress(invite)) {
        owner_.statusLine().showErrorMessage(
            "Could not send your answer: the organizer's address is not a single valid address.");
        co_return false;
    }
    const calendar::AnsweringAccount answering{account->email, account->sendingDisplayName()};
    const auto identity = calendar::invitationIdentity(invite, answering);
    const std::string reply = invite.makeReply(answer, identity.email, identity.name, comment, owner_.wallNow());
    const std::string plainText = calendar::invitationReplyPlainText(identity, answer, comment);

    std::exception_ptr failure;
    try {
        const std::string token = co_await owner_.accountList().accessToken(account->id);
        const gmail::GmailAPIClient client = owner_.gmailClient();
        // Supplies the Message-ID and references of the invitation, so the reply can be tied to
        // the mail it answers.
        const auto context = co_await client.fetchComposeContext(message.gmailMessageId, false, token);
        const std::string mail = calendar::buildInvitationReplyMail(invite, answering, answer, reply, plainText,
                                                                    context.messageID, context.references);
        // Sent into the thread of the invitation. The answer is recorded after this has succeeded,
        // so a failed send leaves the earlier answer in place.
        co_await client.sendMessage(mail, message.gmailThreadId, token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        owner_.statusLine().showError(failure, "Could not send your answer");
        co_return false;
    }
    // An invitation without a UID cannot be told from another one: nothing to keep.
    if (!invite.uid.empty()) {
        // The map is copied, changed and set as a whole. A second answer to the same event
        // replaces the first.
        auto answers = owner_.preferences().invitationAnswers.get();
        answers[invitationAnswerKey(account->id, invite.uid)] = std::string(calendar::rawValue(answer));
        owner_.preferences().invitationAnswers.set(std::move(answers));  // writes "nalvo.invitationAnswers"
    }
    owner_.statusLine().showStatus(std::string(calendar::title(answer)) + ": " + invite.summary);
    co_return true;
}

}  // namespace nalvo::state
