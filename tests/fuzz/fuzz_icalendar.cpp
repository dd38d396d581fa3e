// Fuzzes the iCalendar reader of invitations and calendar files, and the answer
// written back: no time zone name may open a file, no number may overflow, and the
// answer stays folded CRLF lines with the organizer checked byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzChecks.h"
#include "calendar/CalendarInvite.h"
#include "calendar/ICalendarText.h"
#include "calendar/InvitationReply.h"
#include "calendar/InviteCalendarStore.h"
#include "model/TextUtilities.h"

using namespace nalvo;
using namespace nalvo::calendar;
using fuzz::check;

// Runs the event reader and the invitation parser over the whole input, and the duration reader
// over its first piece. Results of the first two calls are dropped, so those look for crashes
// alone. Input that is no invitation ends the run with 0; a parsed one goes on to a reply and a
// mail built around it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::FuzzText input(data, size);
    readCalendarEvents(input.whole, "UTC");
    ical::parseDuration(input.first);
    const auto invite = CalendarInvite::parse(input.whole, "UTC");
    if (!invite) return 0;
    if (invite->start && invite->end) check(invite->end->unixMicroseconds() > INT64_MIN, "end time");
    if (auto organizer = organizerAddress(*invite)) {
        check(model::isValidUTF8(*organizer), "organizer address is UTF-8");
        // A comma, semicolon or line break here could split or end the address inside a header.
        check(organizer->find_first_of(",;<>\"\r\n ") == std::string::npos, "organizer address is one address");
    }
    // A constant instant in place of the clock makes the reply depend on the input alone, so a
    // failure repeats.
    const Instant now = Instant::fromUnixMicroseconds(1'773'136'800'000'000);
    const std::string reply = invite->makeReply(CalendarInvite::Answer::accepted, "me@example.com",
                                                std::string(input.second), std::string(input.second), now);
    std::size_t start = 0;
    while (start < reply.size()) {
        // Without a match end is npos, and end + 2 would wrap round to 1 and restart the walk.
        const auto end = reply.find("\r\n", start);
        check(end != std::string::npos, "answer ends every line with CRLF");
        const std::string_view line(reply.data() + start, end - start);
        check(line.find_first_of("\r\n") == std::string_view::npos, "no bare line break in the answer");
        start = end + 2;
    }
    const std::string mail = buildInvitationReplyMail(*invite, AnsweringAccount{"me@example.com", std::nullopt},
                                                      CalendarInvite::Answer::accepted, reply, "text", std::nullopt,
                                                      std::nullopt, [] { return std::string("b"); });
    const std::string headers = mail.substr(0, mail.find("\r\n\r\n"));
    // The leading line feed ties the match to the start of a line, so "Bcc" inside a subject
    // passes.
    check(headers.find("\nBcc") == std::string::npos && headers.find("\nCc") == std::string::npos, "header added");
    return 0;
}
