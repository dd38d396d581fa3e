/*
 * Checks how a calendar store matches invitations against an iCalendar file and adds events to it,
 * and how calendar attachments are picked and decoded. The fixture points the store at a file in a
 * fresh temporary directory. A test either writes that file itself or lets addEvent fill it, then
 * runs the asynchronous calls to completion with runBlocking on the manual scheduler and compares
 * the results. The last test needs neither store nor file.
 */
#include "base/ManualScheduler.h"
#include "calendar/ICalendarText.h"
#include "calendar/InvitationLoading.h"
#include "calendar/InviteCalendarStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nalvo::calendar {
namespace {

Instant utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return *ical::utcTime({y, mo, d, h, mi, s}); }

CalendarInvite invitation(Instant start, std::optional<Instant> end, std::string summary = "Review") {
    CalendarInvite invite;
    invite.summary = std::move(summary);
    invite.start = start;
    invite.end = end;
    return invite;
}

class InviteCalendarStoreTest : public ::testing::Test {
protected:
    // Creates the folder first, because an ofstream does not create missing directories. Binary
    // mode keeps the CR LF pairs as written, and the temporary stream closes at the end of the
    // statement, so the text is on disk before the store reads it.
    void writeCalendar(const std::string& text) {
        std::filesystem::create_directories(store.file().parent_path());
        std::ofstream(store.file(), std::ios::binary) << text;
    }
    std::vector<std::string> titles(const std::vector<CalendarEvent>& events) {
        std::vector<std::string> out;
        for (const auto& e : events) out.push_back(e.title.value_or("?"));
        return out;
    }

    test::TempDir dir;
    ManualScheduler scheduler;
    // Must stay declared after dir, whose path its initializer uses.
    InviteCalendarStore store{InviteCalendarStore::defaultFile(dir.path()), "Europe/Berlin"};
};

TEST_F(InviteCalendarStoreTest, ConflictsAgainstTheCalendarFile) {
    writeCalendar(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Ends as it starts\r\nDTSTART:20260310T080000Z\r\n"
        "DTEND:20260310T090000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:Overlaps a minute\r\nDTSTART:20260310T080000Z\r\nDTEND:20260310T090100Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:All day\r\nDTSTART;VALUE=DATE:20260310\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:Review\r\nDTSTART:20260310T090030Z\r\nDTEND:20260310T100000Z\r\n"
        "BEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nSUMMARY:Local\r\nDTSTART;TZID=Custom:20260310T103000\r\nDURATION:PT15M\r\nEND:VEVENT\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Custom\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETTO:+0100\r\n"
        "END:STANDARD\r\nEND:VTIMEZONE\r\nEND:VCALENDAR\r\n");
    // Against 09:00 to 10:00 UTC, an event ending at 09:00 only touches, while one ending at 09:01
    // overlaps. "Review" starts 30 seconds later under the same title, so it counts as the
    // invitation itself. "Local" is 10:30 at +0100, which is 09:30 UTC; its zone is defined after
    // the event that uses it.
    const auto invite = invitation(utc(2026, 3, 10, 9), utc(2026, 3, 10, 10));
    EXPECT_EQ(titles(runBlocking(scheduler, store.conflicts(invite))),
              (std::vector<std::string>{"Overlaps a minute", "Local"}));
    EXPECT_TRUE(runBlocking(scheduler, store.containsEvent(invite)));

    // Starts a minute apart or another title: the calendar event is a clash, not the invitation.
    auto moved = invitation(utc(2026, 3, 10, 8, 59, 30), utc(2026, 3, 10, 10));
    // A start of 08:59:30 is a full 60 seconds before "Review", so that event is now a clash. It
    // also overlaps the last 30 seconds of the event ending at 09:00.
    EXPECT_EQ(titles(runBlocking(scheduler, store.conflicts(moved))),
              (std::vector<std::string>{"Ends as it starts", "Overlaps a minute", "Review", "Local"}));
    EXPECT_FALSE(runBlocking(scheduler, store.containsEvent(moved)));
    auto allDay = invite;
    allDay.isAllDay = true;
    EXPECT_TRUE(runBlocking(scheduler, store.conflicts(allDay)).empty());
    EXPECT_TRUE(runBlocking(scheduler, store.conflicts(invitation(utc(2026, 3, 10, 9), std::nullopt))).empty());
}

TEST_F(InviteCalendarStoreTest, AddedEventsAreFoundAgain) {
    EXPECT_TRUE(runBlocking(scheduler, store.requestAccess()));
    // Comma and semicolon are special in iCalendar text, so the title must survive escaping and
    // reading back.
    auto invite = invitation(utc(2026, 3, 10, 9), std::nullopt, "Plan, review; go");
    invite.location = "https://meet.example.com/x";
    runBlocking(scheduler, store.addEvent(invite));
    auto allDay = invitation(utc(2026, 3, 11, 23), utc(2026, 3, 12, 23), "Holiday");
    allDay.isAllDay = true;
    runBlocking(scheduler, store.addEvent(allDay));
    runBlocking(scheduler, store.addEvent(CalendarInvite{}));  // no start: nothing saved, no error

    const auto events = store.readEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, "Plan, review; go");
    EXPECT_EQ(events[0].end, utc(2026, 3, 10, 10));  // no end: one hour
    EXPECT_EQ(events[0].url, "https://meet.example.com/x");
    EXPECT_TRUE(events[1].isAllDay);
    EXPECT_EQ(events[1].start, utc(2026, 3, 11, 23));  // midnight in Berlin
    // The saved event got an end one hour after its start, so the invitation is given the same end
    // before the lookup.
    invite.end = utc(2026, 3, 10, 10);
    EXPECT_TRUE(runBlocking(scheduler, store.containsEvent(invite)));
}

TEST_F(InviteCalendarStoreTest, OversizedOrUnwritableCalendarIsRefused) {
    writeCalendar(std::string(2 * 1024 * 1024, 'x'));
    EXPECT_THROW(store.readEvents(), CalendarFileError);
    const auto invite = invitation(utc(2026, 3, 10, 9), utc(2026, 3, 10, 10));
    // The same unreadable file gives no conflicts here, but makes readEvents and addEvent throw.
    EXPECT_TRUE(runBlocking(scheduler, store.conflicts(invite)).empty());
    EXPECT_THROW(runBlocking(scheduler, store.addEvent(invite)), CalendarFileError);
}

TEST(InvitationLoading, CandidatesAndDecoding) {
    auto attachment = [](std::string name, std::string type) {
        model::MailAttachment a;
        a.filename = std::move(name);
        a.mimeType = std::move(type);
        return a;
    };
    const std::vector<model::MailAttachment> attachments = {
        attachment("a.ics", "application/ics"), attachment("photo.jpg", "image/jpeg"),
        attachment("INVITE.ICS", "application/octet-stream"), attachment("x", "Text/Calendar; method=REQUEST"),
        attachment("y", "text/calendar")};
    std::vector<std::string> names;
    for (const auto& a : calendarCandidates(attachments)) names.push_back(a.filename);
    // Entries typed text/calendar come first, whatever their case or parameters, then the other
    // matches in their given order. "INVITE.ICS" qualifies by its name despite a generic type.
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "a.ics", "INVITE.ICS"}));

    EXPECT_EQ(decodeCalendarBytes("SUMMARY:Caf\xE9"), "SUMMARY:Caf\xC3\xA9");  // Latin-1
    EXPECT_EQ(decodeCalendarBytes("SUMMARY:Caf\xC3\xA9"), "SUMMARY:Caf\xC3\xA9");
    EXPECT_FALSE(decodeCalendarBytes(std::string(2 * 1024 * 1024, 'x')));
    // The size limit is inclusive: exactly kMaxCalendarFileBytes is still decoded.
    EXPECT_TRUE(decodeCalendarBytes(std::string(kMaxCalendarFileBytes, 'x')));
}

}  // namespace
}  // namespace nalvo::calendar
