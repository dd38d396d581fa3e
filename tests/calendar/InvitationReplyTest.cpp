/*
 * Follows an answer to an invitation from the parsed invite to the finished mail.
 * invitationIdentity chooses who answers, makeReply writes the calendar reply,
 * invitationReplyPlainText the readable sentence, and buildInvitationReplyMail packs both into one
 * multipart message. The first test compares complete output for each answer; the others cover
 * folding, threading headers, and names or addresses that could change the mail's headers or
 * recipients. Time and boundary are passed in where exact output matters.
 */
#include "calendar/CalendarInvite.h"
#include "calendar/ICalendarText.h"
#include "calendar/InvitationReply.h"

#include "support/GmailMessageShape.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace nalvo::calendar {
namespace {

// The attendee's address differs from the account's in letter case, and its name holds backslashes
// and quotes, so matching and quoting are both put to work.
const std::string kInvite =
    "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:abc-123\r\nSEQUENCE:3\r\n"
    "DTSTART;TZID=Europe/Berlin:20260310T100000\r\nDTEND;TZID=Europe/Berlin:20260310T110000\r\n"
    "RECURRENCE-ID:20260310T090000Z\r\nORGANIZER;CN=Ann Boss:mailto:ann@example.com\r\n"
    "ATTENDEE;PARTSTAT=NEEDS-ACTION;CN=\"Bo \\\"B\\\"\":mailto:Bo@Example.com\r\n"
    "SUMMARY:Plan\\, review\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Fixed, because it ends up in the reply's DTSTAMP and the expected text is compared byte for
// byte.
const Instant kNow = *ical::utcTime({2026, 3, 1, 12, 0, 0});

std::string base64Decode(const std::string& text) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(text.c_str(), &length);
    // The length is passed along because the decoded bytes are not a C string; the copy lets
    // GLib's buffer be freed at once.
    std::string out(reinterpret_cast<char*>(bytes), length);
    g_free(bytes);
    return out;
}

// The headers, and the decoded bodies of the two parts.
struct Mail {
    std::string headers;
    std::vector<std::string> partHeaders;
    std::vector<std::string> bodies;
};

// Takes a two-part mail apart by hand, so that its exact bytes are checked and not just what a
// tolerant mail parser makes of them.
Mail split(const std::string& mail, const std::string& boundary) {
    Mail result;
    const auto headerEnd = mail.find("\r\n\r\n");
    result.headers = mail.substr(0, headerEnd);
    std::string rest = mail.substr(headerEnd + 4);
    const std::string delimiter = "--" + boundary;
    // The mail must end with the closing delimiter, which carries two extra hyphens.
    EXPECT_TRUE(rest.ends_with(delimiter + "--\r\n"));
    std::size_t at = rest.find(delimiter + "\r\n");
    while (at != std::string::npos) {
        const auto start = at + delimiter.size() + 2;
        // The line break before a delimiter belongs to the delimiter, so searching for both
        // together keeps it out of the part's body.
        const auto next = rest.find("\r\n" + delimiter, start);
        const std::string part = rest.substr(start, next - start);
        const auto blank = part.find("\r\n\r\n");
        result.partHeaders.push_back(part.substr(0, blank));
        std::string encoded = part.substr(blank + 4);
        // A full base64 line is 76 characters plus CRLF, hence steps of 78. A longer line would
        // put the next break more than 76 characters away and fail.
        for (std::size_t line = 0; line < encoded.size(); line += 78) {
            EXPECT_LE(encoded.find("\r\n", line) == std::string::npos ? encoded.size() - line
                                                                     : encoded.find("\r\n", line) - line,
                      76u);
        }
        std::erase(encoded, '\r');
        std::erase(encoded, '\n');
        result.bodies.push_back(base64Decode(encoded));
        // Skips the CRLF found with the delimiter to land on the delimiter itself. The closing one
        // is followed by hyphens and not by a line break, so it does not match and the loop ends.
        at = rest.find(delimiter + "\r\n", next + 2);
    }
    return result;
}

TEST(InvitationReply, GoldenReplyAndMailForEachAnswer) {
    const auto invite = *CalendarInvite::parse(kInvite, "UTC");
    const AnsweringAccount account{"bo@example.com", std::nullopt};
    const auto identity = invitationIdentity(invite, account);
    // The address matches without regard to case, and the invitation's spelling is kept. iCalendar
    // has no backslash escape for quotes in a parameter, so the quotes vanish from the name while
    // the backslashes stay.
    EXPECT_EQ(identity, (InvitationIdentity{"Bo@Example.com", "Bo \\B\\", "NEEDS-ACTION"}));

    for (auto answer : allAnswers) {
        SCOPED_TRACE(std::string(rawValue(answer)));
        // The empty comment must leave no COMMENT line in the reply.
        const std::string reply = invite.makeReply(answer, identity.email, identity.name, "", kNow);
        // The time, recurrence and organizer lines come back exactly as received, zone names
        // included, while the attendee line is rebuilt with the new status. ATTENDEE lists only
        // the person answering.
        const std::string expectedReply =
            "BEGIN:VCALENDAR\r\nPRODID:-//Nalvo//Nalvo for Linux//EN\r\nVERSION:2.0\r\nCALSCALE:GREGORIAN\r\n"
            "METHOD:REPLY\r\nBEGIN:VEVENT\r\nUID:abc-123\r\nDTSTAMP:20260301T120000Z\r\nSEQUENCE:3\r\n"
            "DTSTART;TZID=Europe/Berlin:20260310T100000\r\nDTEND;TZID=Europe/Berlin:20260310T110000\r\n"
            "RECURRENCE-ID:20260310T090000Z\r\nORGANIZER;CN=Ann Boss:mailto:ann@example.com\r\n"
            "SUMMARY:Plan\\, review\r\nATTENDEE;PARTSTAT=" +
            std::string(rawValue(answer)) +
            ";CN=\"Bo \\B\\\":mailto:Bo@Example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        EXPECT_EQ(reply, expectedReply);

        const std::string plain = invitationReplyPlainText(identity, answer, std::nullopt);
        // The generator passed last supplies the variable part of the boundary, so "B1" gives
        // "nalvo-B1" and the mail can be compared exactly.
        const std::string mail = buildInvitationReplyMail(invite, account, answer, reply, plain, "<m1@example.com>",
                                                          "<r0@example.com>", [] { return std::string("B1"); });
        const Mail parts = split(mail, "nalvo-B1");
        // The subject shows the summary with its escaped comma resolved. References lists the
        // earlier ID first and then the message being answered.
        EXPECT_EQ(parts.headers, "From: bo@example.com\r\nTo: Ann Boss <ann@example.com>\r\nSubject: " +
                                     std::string(title(answer)) +
                                     ": Plan, review\r\nMIME-Version: 1.0\r\n"
                                     "Content-Type: multipart/alternative; boundary=\"nalvo-B1\"\r\n"
                                     "In-Reply-To: <m1@example.com>\r\nReferences: <r0@example.com> <m1@example.com>");
        ASSERT_EQ(parts.bodies.size(), 2u);
        EXPECT_EQ(parts.partHeaders[0], "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64");
        EXPECT_EQ(parts.partHeaders[1],
                  "Content-Type: text/calendar; charset=UTF-8; method=REPLY\r\nContent-Transfer-Encoding: base64");
        std::string lowerTitle(title(answer));
        for (char& c : lowerTitle) c = static_cast<char>(g_ascii_tolower(c));
        EXPECT_EQ(parts.bodies[0], "Bo \\B\\ has " + lowerTitle + " this invitation.");
        // The calendar part must decode to the very reply passed in, line breaks included.
        EXPECT_EQ(parts.bodies[1], reply);
    }
}

TEST(InvitationReply, CommentNamesAndThreading) {
    auto invite = *CalendarInvite::parse(kInvite, "UTC");
    // Long enough to need folding, and it ends in a two-byte character that a fold must not cut in
    // half.
    invite.summary = std::string(200, 'x') + "é";
    const AnsweringAccount account{"carl@example.com", "Carl C"};
    const auto identity = invitationIdentity(invite, account);
    // This account is not among the attendees, so its own address and name are used and there is
    // no earlier status.
    EXPECT_EQ(identity, (InvitationIdentity{"carl@example.com", "Carl C", std::nullopt}));
    const std::string reply =
        invite.makeReply(CalendarInvite::Answer::declined, identity.email, identity.name, "a,b;c\\d\ne\r\nf", kNow);
    // LF and CRLF in the comment both become a single escaped \n, so neither can start a new line
    // in the reply.
    EXPECT_NE(reply.find("COMMENT:a\\,b\\;c\\\\d\\ne\\nf\r\n"), std::string::npos);
    EXPECT_NE(reply.find("ATTENDEE;PARTSTAT=DECLINED;CN=\"Carl C\":mailto:carl@example.com"), std::string::npos);
    // Folded: every physical line at most 75 bytes, continuation lines start with a blank.
    std::size_t start = 0;
    while (start < reply.size()) {
        const auto end = reply.find("\r\n", start);
        EXPECT_LE(end - start, 75u);
        start = end + 2;
    }
    // A line break, a blank and an x together show that the summary really was folded; otherwise
    // the length loop might have had nothing to test.
    EXPECT_NE(reply.find("\r\n x"), std::string::npos);
    // A fold between the two bytes of é would put a line break inside the character and make the
    // text invalid UTF-8.
    EXPECT_TRUE(g_utf8_validate(reply.c_str(), -1, nullptr));
    EXPECT_EQ(invitationReplyPlainText(identity, CalendarInvite::Answer::declined, "See you"),
              "Carl C has declined this invitation.\n\nSee you");

    const std::string mail = buildInvitationReplyMail(invite, account, CalendarInvite::Answer::declined, reply, "x",
                                                      std::nullopt, std::nullopt, [] { return std::string("B2"); });
    EXPECT_EQ(mail.find("In-Reply-To"), std::string::npos);
    EXPECT_EQ(mail.find("References"), std::string::npos);
    EXPECT_NE(mail.find("From: Carl C <carl@example.com>\r\n"), std::string::npos);
    // A subject with a non-ASCII character has to be sent as an encoded word.
    EXPECT_NE(mail.find("Subject: =?UTF-8?B?"), std::string::npos);
    const std::string onlyID = buildInvitationReplyMail(invite, account, CalendarInvite::Answer::declined, reply, "x",
                                                        "<m@x>", std::nullopt);
    // With no earlier references, the answered message alone makes up the header.
    EXPECT_NE(onlyID.find("References: <m@x>\r\n"), std::string::npos);
}

TEST(InvitationReply, TextFromTheInvitationAddsNoHeader) {
    // The "\\n" reaches the parser as an escaped line break, which becomes a real one in summary
    // and name. Copied unchanged into a header, it would start a Bcc line.
    const std::string text =
        "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:x\r\n"
        "ORGANIZER;CN=\"Org\\nBcc: y@evil.example\":mailto:org@example.com\r\n"
        "SUMMARY:Party\\nBcc: x@evil.example\r\nEND:VEVENT\r\n";
    const auto invite = *CalendarInvite::parse(text, "UTC");
    // The account's own name holds a real line break, so the From header is put to the same test.
    const AnsweringAccount account{"me@example.com", "Me\nBcc: z@evil.example"};
    const auto identity = invitationIdentity(invite, account);
    const std::string reply = invite.makeReply(CalendarInvite::Answer::accepted, identity.email, identity.name,
                                               std::nullopt, kNow);
    EXPECT_EQ(reply.find("\nBcc"), std::string::npos);
    const std::string mail = buildInvitationReplyMail(invite, account, CalendarInvite::Answer::accepted, reply,
                                                      invitationReplyPlainText(identity, CalendarInvite::Answer::accepted, {}),
                                                      std::nullopt, std::nullopt);
    // Only the header block is searched, up to the first blank line.
    const std::string headers = mail.substr(0, mail.find("\r\n\r\n"));
    EXPECT_EQ(headers.find("\nBcc"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("\rBcc"), std::string::npos);
}

TEST(InvitationReply, OrganizerNameWithSpecialsStaysOneMailbox) {
    // Without quoting, each of these names would change how the To header is read: as a group, as
    // two addresses, or as a different address in angle brackets.
    for (const char* name : {"Team: evil@attacker.example;", "Smith, J\\\\", "x <evil@attacker.example>"}) {
        SCOPED_TRACE(name);
        const std::string text = "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:x\r\nORGANIZER;CN=\"" +
                                 std::string(name) + "\":mailto:org@example.com\r\nSUMMARY:S\r\nEND:VEVENT\r\n";
        const auto invite = *CalendarInvite::parse(text, "UTC");
        const AnsweringAccount account{"me@example.com", "Me, Myself: I"};
        const std::string mail = buildInvitationReplyMail(invite, account, CalendarInvite::Answer::accepted, "r", "p",
                                                          std::nullopt, std::nullopt);
        // Read back with GMime rather than compared as text, because what matters is that a mail
        // parser finds one recipient with the name intact.
        const auto to = test::gmimeAddresses(mail, "To");
        ASSERT_EQ(to.size(), 1u);
        EXPECT_EQ(to[0], (test::GMimeAddress{invite.organizer->name.value_or(""), "org@example.com"}));
        EXPECT_EQ(test::gmimeAddresses(mail, "From"),
                  (std::vector<test::GMimeAddress>{{"Me, Myself: I", "me@example.com"}}));
    }
}

TEST(InvitationReply, OrganizerMustBeOneValidAddress) {
    // The last literal is split so that the "a" of "ample" is not taken as a further digit of the
    // hex escape; it leaves a three-byte character one byte short.
    const std::pair<const char*, bool> cases[] = {{"ann@example.com", true},
                                                  {"ann@example.com, eve@example.com", false},
                                                  {"ann@example.com>evil@x.com", false},
                                                  {"ann @example.com", false},
                                                  {"@example.com", false},
                                                  // Invalid UTF-8 would be sent repaired, to another address.
                                                  {"ann\xff@example.com", false},
                                                  {"ann@ex\xe2\x82" "ample.com", false}};
    for (const auto& [address, valid] : cases) {
        // Filled in directly, without the parser, so organizerAddress has to turn down these
        // addresses by itself.
        CalendarInvite invite;
        invite.organizer = CalendarInvite::Person{std::nullopt, address, std::nullopt};
        EXPECT_EQ(organizerAddress(invite).has_value(), valid) << address;
    }
    EXPECT_FALSE(organizerAddress(CalendarInvite{}));
}

}  // namespace
}  // namespace nalvo::calendar
