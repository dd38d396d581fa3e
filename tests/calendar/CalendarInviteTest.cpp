/*
 * Feeds iCalendar text to CalendarInvite::parse and compares the resulting fields with expected
 * values, times as UTC instants. Each text is parsed together with the name of a local zone, which
 * decides times that carry no zone or an unusable one. The tables cover line folding, escapes,
 * zone lookup, people, cancellation and recurrence. Later tests show that a bad value costs only
 * that value or its zone, while a text without a usable event gives no invite at all.
 */
#include "calendar/CalendarInvite.h"
#include "calendar/ICalendarText.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace nalvo::calendar {
namespace {

// Dereferences the result unchecked, so it may only be called with a date and time that exist.
Instant utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *ical::utcTime({y, mo, d, h, mi, s}); }

// Wraps event lines into a complete calendar. The body must end its own lines with CRLF; before
// takes blocks such as a VTIMEZONE that have to stand ahead of the event.
std::string event(const std::string& body, const std::string& method = "METHOD:REQUEST\r\n",
                  const std::string& before = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + method + before + "BEGIN:VEVENT\r\n" + body +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

struct ParseCase {
    const char* name;
    std::string text;
    // The zone for floating times and for a TZID that cannot be resolved. Many cases pick one that
    // differs from the event's zone, so a wrong fallback shifts the result.
    std::string localZone;
    std::function<void(const CalendarInvite&)> check;
};

TEST(CalendarInviteParse, FixtureTable) {
    // The zone name is made up, so the offsets can come only from these rules: +01:00 from the
    // last Sunday in October, +02:00 from the last Sunday in March.
    const std::string berlinRules =
        "BEGIN:VTIMEZONE\r\nTZID:Custom Central\r\n"
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
        "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    const std::vector<ParseCase> cases = {
        {"folded summary", event("UID:1\r\nSUMMARY:Team\r\n  sync\r\nDTSTART:20260310T090000Z\r\n"), "UTC",
         [](const CalendarInvite& i) {
             // Unfolding removes the line break and one blank. The fold here has two, so the
             // second remains as the space between the words.
             EXPECT_EQ(i.summary, "Team sync");
             EXPECT_EQ(i.start, utc(2026, 3, 10, 9));
             EXPECT_FALSE(i.isAllDay);
         }},
        {"escapes in one pass", event("SUMMARY:C:\\\\new\\, one\\; two\\nthree\\Nfour\\x\r\n"), "UTC",
         [](const CalendarInvite& i) { EXPECT_EQ(i.summary, "C:\\new, one; two\nthree\nfour\\x"); }},
        {"lone CR ends lines",
         "BEGIN:VCALENDAR\rMETHOD:REQUEST\rBEGIN:VEVENT\rSUMMARY:Lunch\rUID:u-cr\rEND:VEVENT\rEND:VCALENDAR\r", "UTC",
         [](const CalendarInvite& i) {
             // Bare carriage returns must separate lines just as CRLF does, or the whole text
             // would be a single line.
             EXPECT_EQ(i.summary, "Lunch");
             EXPECT_EQ(i.uid, "u-cr");
             EXPECT_EQ(i.method, "REQUEST");
         }},
        {"TZID with VTIMEZONE standard offset",
         event("DTSTART;TZID=India Office:20260310T100000\r\nDTEND;TZID=India Office:20260310T110000\r\n",
               "METHOD:REQUEST\r\n",
               "BEGIN:VTIMEZONE\r\nTZID:India Office\r\nBEGIN:STANDARD\r\nDTSTART:16010101T000000\r\n"
               "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"),
         "America/New_York",
         [](const CalendarInvite& i) {
             // 10:00 at +05:30 is 04:30 UTC. Falling back to the local zone, New York, would give
             // 14:00 instead.
             EXPECT_EQ(i.start, utc(2026, 3, 10, 4, 30));
             EXPECT_EQ(i.end, utc(2026, 3, 10, 5, 30));
         }},
        {"VTIMEZONE daylight rules in summer",
         event("DTSTART;TZID=Custom Central:20260715T100000\r\nDTEND;TZID=Custom Central:20260115T100000\r\n",
               "METHOD:REQUEST\r\n", berlinRules),
         "UTC",
         [](const CalendarInvite& i) {
             EXPECT_EQ(i.start, utc(2026, 7, 15, 8));  // daylight, +02:00
             EXPECT_EQ(i.end, utc(2026, 1, 15, 9));    // standard, +01:00
         }},
        {"only a daylight block: local zone",
         event("DTSTART;TZID=Odd:20260115T100000\r\n", "METHOD:REQUEST\r\n",
               "BEGIN:VTIMEZONE\r\nTZID:Odd\r\nBEGIN:DAYLIGHT\r\nTZOFFSETTO:+0900\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"),
         "America/New_York", [](const CalendarInvite& i) { EXPECT_EQ(i.start, utc(2026, 1, 15, 15)); }},
        {"Windows zone name in summer",
         event("DTSTART;TZID=W. Europe Standard Time:20260715T100000\r\n"
               "DTEND;TZID=\"Pacific Standard Time\":20260715T100000\r\n"),
         "UTC",
         [](const CalendarInvite& i) {
             // The Windows name says "Standard" but stands for the zone with its summer time: in
             // July Berlin is at +02:00 (08:00 UTC) and the US Pacific coast at -07:00 (17:00
             // UTC). The second TZID is quoted, and the quotes must not become part of the name.
             EXPECT_EQ(i.start, utc(2026, 7, 15, 8));
             EXPECT_EQ(i.end, utc(2026, 7, 15, 17));
         }},
        {"system zone by identifier, Z wins over TZID",
         event("DTSTART;TZID=Asia/Tokyo:20260310T090000\r\nDTEND;TZID=Asia/Tokyo:20260310T090000Z\r\n"), "UTC",
         [](const CalendarInvite& i) {
             EXPECT_EQ(i.start, utc(2026, 3, 10, 0));
             // The trailing Z marks the value as UTC already, so Tokyo's nine hours are not
             // subtracted as they are for the start.
             EXPECT_EQ(i.end, utc(2026, 3, 10, 9));
         }},
        {"all-day by VALUE=DATE", event("DTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260311\r\n"),
         "America/New_York",
         [](const CalendarInvite& i) {
             EXPECT_TRUE(i.isAllDay);
             EXPECT_EQ(i.start, utc(2026, 3, 10, 4));  // local midnight, summer time since 8 March
             EXPECT_EQ(i.end, utc(2026, 3, 11, 4));
         }},
        {"all-day by a bare date, floating time", event("DTSTART:20260310\r\nDTEND:20260310T120000\r\n"),
         "Europe/Berlin",
         [](const CalendarInvite& i) {
             EXPECT_TRUE(i.isAllDay);
             // Midnight in Berlin at +01:00 is 23:00 UTC on the day before. A date without
             // VALUE=DATE counts as all-day because it has no time part.
             EXPECT_EQ(i.start, utc(2026, 3, 9, 23));
             EXPECT_EQ(i.end, utc(2026, 3, 10, 11));
         }},
        {"recurring", event("RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO\r\nRECURRENCE-ID:20260316T090000Z\r\n"), "UTC",
         [](const CalendarInvite& i) {
             // Only frequency and interval reach the text; the weekday is left out.
             EXPECT_EQ(i.recurrence, "Every 2 weeks");
             // Kept as the complete original line, name included, because a reply has to repeat it
             // exactly.
             EXPECT_EQ(i.rawRecurrenceIDLine, "RECURRENCE-ID:20260316T090000Z");
         }},
        {"cancelled by method", event("UID:c\r\nORGANIZER:mailto:o@example.com\r\n", "METHOD:cancel\r\n"), "UTC",
         [](const CalendarInvite& i) {
             EXPECT_EQ(i.method, "CANCEL");
             EXPECT_TRUE(i.isCancelled);
             // The event names an organizer, so it is the cancellation alone that rules out a
             // reply.
             EXPECT_FALSE(i.canRespond());
         }},
        {"cancelled by status", event("STATUS:cancelled\r\nORGANIZER:mailto:o@example.com\r\n"), "UTC",
         [](const CalendarInvite& i) {
             // The method is REQUEST here, so the event's status is enough on its own, in any
             // letter case.
             EXPECT_TRUE(i.isCancelled);
             EXPECT_FALSE(i.canRespond());
         }},
        {"people", event("ORGANIZER;CN=\"Ann: Boss; Inc\":MAILTO:ann@example.com\r\n"
                         "ATTENDEE;PARTSTAT=needs-action;CN=Bo\\, B:mailto: bo@example.com \r\n"
                         "ATTENDEE:mailto:nobody\r\n"),
         "UTC",
         [](const CalendarInvite& i) {
             ASSERT_TRUE(i.organizer);
             // Colon and semicolon inside the quotes belong to the name; the value starts only at
             // the colon after the closing quote.
             EXPECT_EQ(i.organizer->name, "Ann: Boss; Inc");
             EXPECT_EQ(i.organizer->email, "ann@example.com");
             // The second attendee has no @ in its address and is dropped.
             ASSERT_EQ(i.attendees.size(), 1u);
             // Three clean-ups in one line: the escaped comma in the name is resolved, blanks
             // around the address are trimmed, and the status is put in upper case.
             EXPECT_EQ(i.attendees[0], (CalendarInvite::Person{"Bo, B", "bo@example.com", "NEEDS-ACTION"}));
             EXPECT_TRUE(i.canRespond());
         }},
        {"second event, alarm, lower case, later METHOD",
         "begin:vcalendar\r\nbegin:vevent\r\nsummary:First\r\nbegin:valarm\r\nDESCRIPTION:alarm\r\nEND:VALARM\r\n"
         "location:\\,\r\nend:vevent\r\nBEGIN:VEVENT\r\nSUMMARY:Second\r\nEND:VEVENT\r\nMETHOD:Request\r\n",
         "UTC",
         [](const CalendarInvite& i) {
             // The first event wins over later ones, and the alarm nested in it does not end it:
             // the location after the alarm is still read.
             EXPECT_EQ(i.summary, "First");
             EXPECT_EQ(i.location, ",");
             // METHOD belongs to the calendar, so it counts even after the events.
             EXPECT_EQ(i.method, "REQUEST");
         }},
        {"duration, sequence", event("DTSTART:20260310T090000Z\r\nDURATION:PT1H30M\r\nSEQUENCE:2\r\nLOCATION:\r\n"),
         "UTC",
         [](const CalendarInvite& i) {
             EXPECT_EQ(i.end, utc(2026, 3, 10, 10, 30));
             EXPECT_EQ(i.sequence, 2);
             // An empty LOCATION line is the same as none.
             EXPECT_FALSE(i.location);
         }},
        {"blank sequence, zero duration, no method",
         "BEGIN:VEVENT\r\nDTSTART:20260310T090000Z\r\nDURATION:PT0S\r\nSEQUENCE: 2\r\nEND:VEVENT\r\n", "UTC",
         [](const CalendarInvite& i) {
             // A zero duration gives no end, rather than an end equal to the start.
             EXPECT_FALSE(i.end);
             // The blank before the digit makes this no number, so the sequence falls back to 0.
             EXPECT_EQ(i.sequence, 0);
             EXPECT_EQ(i.method, "PUBLISH");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto invite = CalendarInvite::parse(c.text, c.localZone);
        ASSERT_TRUE(invite);
        c.check(*invite);
    }
}

// Out-of-range numbers and hostile zone names make a value invalid: no crash, no
// undefined behaviour, no file opened.
TEST(CalendarInviteParse, HostileValuesAreInvalid) {
    const std::string start = "DTSTART:20260310T090000Z\r\n";
    // 400,000,000 weeks are 2.8 billion days, more than a 32-bit int holds. The daylight rules
    // cannot be used, and the case expects 10:00 in July to be read at the standard +01:00, giving
    // 09:00 UTC.
    const std::string overflowingRule =
        "BEGIN:VTIMEZONE\r\nTZID:Custom\r\nBEGIN:STANDARD\r\nDTSTART:16011028T030000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=400000000SU;BYMONTH=10\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-400000000SU;BYMONTH=3\r\n"
        "TZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    struct Case {
        const char* name;
        std::string text;
        // Expected values; an empty one means that the invite must have no such time.
        std::optional<Instant> start, end;
    };
    // In the duration cases the start must survive while the end is missing: 600,000 weeks are
    // about 11,500 years, past the limit. Size is judged by value and not by digit count, so 5000
    // zeros before "1DT1H" still mean one day and one hour. A path as TZID falls back to the local
    // zone, here UTC, so 10:00 stays 10:00, while Asia/Tokyo still gives 01:00.
    const Case cases[] = {
        {"30,000 digits", event(start + "DURATION:PT" + std::string(30000, '9') + "S\r\n"), utc(2026, 3, 10, 9), {}},
        {"weeks beyond 64 bits", event(start + "DURATION:P99999999999999999999W\r\n"), utc(2026, 3, 10, 9), {}},
        {"beyond ten thousand years", event(start + "DURATION:P600000W\r\n"), utc(2026, 3, 10, 9), {}},
        {"leading zeros are no size", event(start + "DURATION:P" + std::string(5000, '0') + "1DT1H\r\n"),
         utc(2026, 3, 10, 9), utc(2026, 3, 11, 10)},
        {"weekday count beyond a month",
         event("DTSTART;TZID=Custom:20260715T100000\r\n", "METHOD:REQUEST\r\n", overflowingRule),
         utc(2026, 7, 15, 9), {}},
        {"path as TZID", event("DTSTART;TZID=/etc/passwd:20260310T100000\r\n"), utc(2026, 3, 10, 10), {}},
        {"relative path as TZID", event("DTSTART;TZID=../../../../etc/passwd:20260310T100000\r\n"),
         utc(2026, 3, 10, 10), {}},
        {"zone folder climbed out of", event("DTSTART;TZID=Europe/../../../etc/localtime:20260310T100000\r\n"),
         utc(2026, 3, 10, 10), {}},
        {"device as TZID", event("DTSTART;TZID=/dev/zero:20260310T100000\r\n"), utc(2026, 3, 10, 10), {}},
        {"zone names still read", event("DTSTART;TZID=Asia/Tokyo:20260310T100000\r\n"), utc(2026, 3, 10, 1), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto invite = CalendarInvite::parse(c.text, "UTC");
        ASSERT_TRUE(invite);
        EXPECT_EQ(invite->start, c.start);
        EXPECT_EQ(invite->end, c.end);
    }
}

TEST(CalendarInviteParse, NamedPipeAsTZIDIsNeverOpened) {
    test::TempDir dir;
    const auto pipe = dir.path() / "zone";
    // Opening a pipe for reading blocks until someone writes to it, so a parser that tried to read
    // this path as a zone file would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    auto invite = CalendarInvite::parse(event("DTSTART;TZID=" + pipe.string() + ":20260310T100000\r\n"), "UTC");
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->start, utc(2026, 3, 10, 10));
}

// Zone blocks are structure only inside a VTIMEZONE; in an event they are event lines,
// and do not leave a half-open zone block behind.
TEST(CalendarInviteParse, ZoneBlockLinesOutsideAZoneAreEventLines) {
    const std::string text =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:DAYLIGHT\r\nEND:STANDARD\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:Second\r\nDTSTART;TZID=Odd:20260115T100000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto invite = CalendarInvite::parse(text, "UTC");
    ASSERT_TRUE(invite);
    // The first event is the one returned, although it holds nothing but the two stray lines; the
    // empty summary and missing start show that nothing came from the second.
    EXPECT_EQ(invite->summary, "");
    EXPECT_FALSE(invite->start);
}

TEST(CalendarInviteParse, NoUsableEventGivesNone) {
    // In turn: no text, a calendar without an event, an event without any lines, and an event
    // swallowed by a zone block that is never closed.
    for (const char* text : {"", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "BEGIN:VEVENT\r\nEND:VEVENT\r\n",
                             "BEGIN:VTIMEZONE\r\nTZID:x\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\nEND:VEVENT\r\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(CalendarInvite::parse(text, "UTC"));
    }
}

TEST(CalendarInviteParse, RecurrenceTexts) {
    // The first INTERVAL wins over a repeated one, an unreadable one counts as 1, and 0 is printed
    // as it stands. A frequency without a wording of its own becomes "Repeats".
    const std::pair<const char*, const char*> cases[] = {
        {"FREQ=DAILY", "Every day"},        {"FREQ=HOURLY", "Repeats"},
        {"INTERVAL=2;FREQ=MONTHLY;INTERVAL=3", "Every 2 months"},
        {"FREQ=YEARLY;INTERVAL=0", "Every 0 years"}, {"FREQ=WEEKLY;INTERVAL=x", "Every week"}};
    for (const auto& [rule, text] : cases) EXPECT_EQ(CalendarInvite::describeRecurrence(rule), text) << rule;
}

TEST(CalendarInviteParse, AnswersFromRawValues) {
    EXPECT_EQ(answerFromRawValue("TENTATIVE"), CalendarInvite::Answer::tentative);
    // Raw values match in upper case only, unlike most keywords in the parser tests above.
    EXPECT_FALSE(answerFromRawValue("accepted"));
    EXPECT_EQ(title(CalendarInvite::Answer::tentative), "Tentatively Accepted");
}

}  // namespace
}  // namespace nalvo::calendar
