/*
 * Takes calendar invitations from a received message to the answer that goes out, against a test
 * Gmail server. invitationMessage adds a multipart message to account `a`, syncs it and returns
 * the stored message with its attachment records; the tests pass both to loadCalendarInvite and
 * give the resulting invite to answerInvitation. What happened is then read from the status line,
 * the stored answers, the sent mail and the requests the server counted.
 */
#include "MessageActionsFixture.h"

#include "base/Base64.h"

#include <glib.h>

namespace nalvo::state {
namespace {

using calendar::CalendarInvite;

// Every line ends in CRLF, as iCalendar demands, and the arguments go in unescaped, so a summary
// with a comma or line break would have to arrive escaped. The attendee is account `a`'s own
// address with no answer yet, and the organizer is where a reply goes.
std::string calendarText(const std::string& method, const std::string& uid, const std::string& summary) {
    return "BEGIN:VCALENDAR\r\nMETHOD:" + method + "\r\nBEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nSUMMARY:" + summary +
           "\r\nORGANIZER;CN=Org:mailto:org@example.com\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:a@example.com\r\n"
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string base64(const std::string& bytes) {
    // GLib returns a newly allocated, NUL-terminated string that the caller owns, so it is copied
    // before g_free releases it. The length is passed separately, which keeps zero bytes in the
    // input intact.
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string out(text);
    g_free(text);
    return out;
}

class Invitations : public testing::MessageActionsFixture {
protected:
    // A message in `a` carrying the given parts as attachments; its stored form and
    // its attachment descriptions as Gmail reports them.
    std::pair<model::MailMessage, std::vector<model::MailAttachment>> invitationMessage(
        const std::vector<std::tuple<std::string, std::string, std::string>>& parts) {
        a.model().setAttachmentThreshold(0);
        std::string raw = "From: Org <org@example.com>\r\nTo: a@example.com\r\nSubject: Invitation\r\n"
                          "Message-ID: <inv@example.com>\r\nReferences: <earlier@example.com>\r\n"
                          "Date: Mon, 01 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                          "Content-Type: text/plain\r\n\r\nPlease come.\r\n";
        // The parts keep their order in the message, and the tests pick attachments by that
        // position. A type may bring its own parameters, such as "text/calendar; method=REQUEST".
        for (const auto& [type, name, bytes] : parts) {
            raw += "--b\r\nContent-Type: " + type + "\r\nContent-Disposition: attachment; filename=\"" + name +
                   "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64(bytes) + "\r\n";
        }
        raw += "--b--\r\n";
        test::GmailAddOptions options;
        options.labelIds = {"INBOX"};
        const std::string id = a.model().addMessage(raw, options);
        // The sync has to come before the lookup: only then does the local store hold the message,
        // whose local id each attachment record below refers to.
        syncBoth();
        auto message = stored(a, id);
        const auto full = run(state->gmailClient().fetchFullMessage(id, a.token));
        std::vector<model::MailAttachment> attachments;
        for (const auto& info : full.body.attachments) {
            model::MailAttachment attachment;
            attachment.id = UUID::random();
            attachment.messageId = message.id;
            attachment.gmailAttachmentId = info.gmailAttachmentId;
            attachment.filename = info.filename;
            attachment.mimeType = info.mimeType;
            attachments.push_back(attachment);
        }
        return {message, attachments};
    }

    std::size_t attachmentDownloads() {
        std::size_t count = 0;
        for (const auto& request : gmailServer.requests())
            if (request.rawPath.find("/attachments/") != std::string::npos) ++count;
        return count;
    }
};

TEST_F(Invitations, LoadingPicksTheFirstReadableRequestAndRefusesLargeFiles) {
    // The first file holds a valid request padded with 2 MiB of spaces, so its size is the reason
    // for passing it over. The readable invitation comes last, which shows that position alone
    // does not decide.
    const auto [message, attachments] = invitationMessage({
        {"application/ics", "big.ics", calendarText("REQUEST", "big", "Big") + std::string(2 * 1024 * 1024, ' ')},
        {"application/octet-stream", "notes.txt", "not a calendar"},
        {"text/calendar; method=REQUEST", "invite.ics", calendarText("REQUEST", "u1", "Planning")},
    });
    ASSERT_EQ(attachments.size(), 3u);
    auto invite = run(state->reading().loadCalendarInvite(message, attachments));
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->summary, "Planning");  // "text/calendar" first

    // Only the oversized file: downloaded, not read.
    auto onlyBig = run(state->reading().loadCalendarInvite(message, {attachments[0]}));
    EXPECT_FALSE(onlyBig);
    // No candidate: no request at all.
    const auto before = attachmentDownloads();
    EXPECT_FALSE(run(state->reading().loadCalendarInvite(message, {attachments[1]})));
    EXPECT_EQ(attachmentDownloads(), before);
    // An embedded attachment comes from the lookup; a failing lookup passes it over.
    auto embedded = attachments[1];
    embedded.gmailAttachmentId = "embedded:x";
    // The copy keeps its application/octet-stream type, so the .ics ending is what makes it a
    // candidate; as notes.txt the same attachment was none.
    embedded.filename = "x.ics";
    state->reading().embeddedAttachmentData =
        [](const UUID&, const model::MailAttachment& attachment) -> std::optional<std::string> {
        if (attachment.filename == "x.ics") return calendarText("CANCEL", "u2", "Off");
        throw std::runtime_error("unreadable");
    };
    auto cancelled = run(state->reading().loadCalendarInvite(message, {embedded}));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancelled);
}

TEST_F(Invitations, LoadingStopsAtAPublishedCalendar) {
    // The second file is a valid request, so an empty result means that loading ended at the
    // PUBLISH calendar instead of skipping it.
    const auto [message, attachments] = invitationMessage({
        {"text/calendar", "a.ics", calendarText("PUBLISH", "p", "Published")},
        {"text/calendar", "b.ics", calendarText("REQUEST", "r", "Request")},
    });
    EXPECT_FALSE(run(state->reading().loadCalendarInvite(message, attachments)));
}

TEST_F(Invitations, AnswersGoToTheOrganizerAndAreKeptPerAccountAndUID) {
    const auto [message, attachments] = invitationMessage({{"text/calendar", "i.ics", calendarText("REQUEST", "u1", "Planning")}});
    auto invite = *run(state->reading().loadCalendarInvite(message, attachments));

    // Both answers are sent, but they share the account and UID, so the second replaces the first
    // in what is kept.
    EXPECT_TRUE(run(state->reading().answerInvitation(invite, message, CalendarInvite::Answer::accepted, "")));
    EXPECT_TRUE(run(state->reading().answerInvitation(invite, message, CalendarInvite::Answer::declined, "Sorry")));
    EXPECT_EQ(state->reading().invitationAnswer(a.account.id, "u1"), CalendarInvite::Answer::declined);
    EXPECT_EQ(state->reading().invitationAnswer(b.account.id, "u1"), std::nullopt);  // another account's answer
    EXPECT_EQ(storedPreferences()["nalvo.invitationAnswers"],
              (nlohmann::json{{ReadingState::invitationAnswerKey(a.account.id, "u1"), "DECLINED"}}));
    EXPECT_EQ(state->statusLine().statusMessage.get(), "Declined: Planning");

    const auto sent = a.model().listMessages({"SENT"}, "", false);
    ASSERT_EQ(sent.size(), 2u);
    const std::string raw = *a.model().rawOf(sent.front().ref.id);
    EXPECT_NE(raw.find("To: Org <org@example.com>\r\n"), std::string::npos);
    EXPECT_NE(raw.find("Subject: Declined: Planning\r\n"), std::string::npos);
    // References carries the invitation's own list, here one earlier id, with the invitation's
    // Message-ID added at the end; In-Reply-To names the invitation alone. Mail programs use both
    // to place the reply in the conversation.
    EXPECT_NE(raw.find("In-Reply-To: <inv@example.com>\r\nReferences: <earlier@example.com> <inv@example.com>\r\n"),
              std::string::npos);
    EXPECT_NE(raw.find("text/calendar; charset=UTF-8; method=REPLY"), std::string::npos);
    EXPECT_EQ(sent.front().ref.threadId, message.gmailThreadId);

    // Without a UID the answer goes out but is not kept.
    invite.uid.clear();
    EXPECT_TRUE(
        run(state->reading().answerInvitation(invite, message, CalendarInvite::Answer::accepted, std::nullopt)));
    // The one entry is the earlier answer for u1; an empty UID would otherwise make unrelated
    // invitations share one key.
    EXPECT_EQ(state->preferences().invitationAnswers.get().size(), 1u);
    EXPECT_EQ(state->reading().invitationAnswer(a.account.id, ""), std::nullopt);
}

TEST_F(Invitations, NothingIsSentOrKeptWhenAnsweringFails) {
    const auto [message, attachments] = invitationMessage({{"text/calendar", "i.ics", calendarText("REQUEST", "u1", "Planning")}});
    const auto invite = *run(state->reading().loadCalendarInvite(message, attachments));

    // Each case changes a copy, so the original invite stays valid for the lost-token case, where
    // only sending can fail.
    auto noOrganizer = invite;
    noOrganizer.organizer.reset();
    EXPECT_FALSE(run(state->reading().answerInvitation(noOrganizer, message, CalendarInvite::Answer::accepted, "")));
    auto twoAddresses = invite;
    // One address field holding two addresses would send the answer to a second recipient, so it
    // is refused.
    twoAddresses.organizer->email = "org@example.com, eve@example.com";
    EXPECT_FALSE(run(state->reading().answerInvitation(twoAddresses, message, CalendarInvite::Answer::accepted, "")));
    EXPECT_TRUE(state->statusLine().statusIsError.get());

    lostTokens.insert(a.account.id);
    EXPECT_FALSE(run(state->reading().answerInvitation(invite, message, CalendarInvite::Answer::accepted, "")));
    EXPECT_TRUE(state->statusLine().statusMessage.get()->starts_with("Could not send your answer: "));
    // Checked after all three failures: an answer is kept only once it has been sent, so neither
    // list may have an entry.
    EXPECT_TRUE(state->preferences().invitationAnswers.get().empty());
    EXPECT_TRUE(a.model().listMessages({"SENT"}, "", false).empty());

    // The identity: the invitation's spelling of the address, the account's name.
    const auto identity = state->reading().invitationAttendee(invite, a.account.id);
    EXPECT_EQ(identity.email, "a@example.com");
    EXPECT_EQ(identity.status, "NEEDS-ACTION");
    EXPECT_EQ(state->reading().invitationAttendee(invite, UUID::random()), calendar::InvitationIdentity{});
}

}  // namespace
}  // namespace nalvo::state
