/*
 * Checks how a calendar invitation is turned into the words and choices of its card: time line,
 * title, badge, organizer line, possible actions, conflict list and answer texts. Most tests build
 * an invite from one shared starting value, change a field or two, and compare the result of a
 * free function with an exact string or enum value. Expected times depend on the locale and zone
 * passed in, so both are spelled out in the calls instead of being taken from the computer. An
 * absent optional stands for a line with nothing to say.
 */
#include "viewrules/calendar/InvitationCardRules.h"

#include <gtest/gtest.h>

#include <string>

using namespace nalvo;
using namespace nalvo::calendar;

namespace {

// 2026-03-10 08:00 UTC is 09:00 in Berlin.
constexpr std::int64_t kTuesdayMorning = 1'773'129'600;

// Scales seconds to the microseconds Instant is built from, so the cases can do their arithmetic
// in whole seconds.
Instant at(std::int64_t unixSeconds) { return Instant::fromUnixMicroseconds(unixSeconds * 1'000'000); }

// A request with an organizer, no times and no attendees. It is returned by value, so a test can
// change its copy without touching another's.
CalendarInvite invitation() {
    CalendarInvite invite;
    invite.method = "REQUEST";
    invite.uid = "event-1";
    invite.summary = "Planning";
    invite.organizer = CalendarInvite::Person{"Ann Lee", "ann@example.com", std::nullopt};
    return invite;
}

TEST(InvitationCardRulesTest, WhenTextForAllDaySameDayAndAcrossDays) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> end;
        bool allDay;
        std::optional<std::string> expected;
    };
    // Offsets count from 09:00 in Berlin. Minus 9 hours is midnight starting 10 March and plus 15
    // hours is midnight ending it, so the all-day row has an exclusive end and still names a
    // single day. The timed row with that same end does show 11 March.
    const Case cases[] = {
        {"no start", std::nullopt, std::nullopt, false, std::nullopt},
        {"all day", kTuesdayMorning - 9 * 3600, kTuesdayMorning + 15 * 3600, true,
         "Tuesday, 10 March 2026 \u00B7 All day"},
        {"no end", kTuesdayMorning, std::nullopt, false, "Tuesday, 10 March 2026 \u00B7 09:00"},
        {"same day", kTuesdayMorning, kTuesdayMorning + 5400, false,
         "Tuesday, 10 March 2026 \u00B7 09:00 \u2013 10:30"},
        {"ends at local midnight of the next day", kTuesdayMorning, kTuesdayMorning + 15 * 3600, false,
         "Tuesday, 10 March 2026 \u00B7 09:00 \u2013 11 Mar 2026, 00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalendarInvite invite = invitation();
        // A missing time leaves the field unset, which is what the "no start" and "no end" rows
        // rely on.
        if (c.start) invite.start = at(*c.start);
        if (c.end) invite.end = at(*c.end);
        invite.isAllDay = c.allDay;
        EXPECT_EQ(invitationWhenText(invite, "en_GB", "Europe/Berlin"), c.expected);
    }
    // The same instant is on another day in another zone.
    CalendarInvite late = invitation();
    late.start = at(kTuesdayMorning + 14 * 3600);  // 23:00 in Berlin, 22:00 UTC
    // 23:30 UTC is 00:30 on 11 March in Berlin. The end therefore shares the start's day in UTC,
    // and the short form without a second date is expected.
    late.end = at(kTuesdayMorning + 15 * 3600 + 1800);
    EXPECT_EQ(invitationWhenText(late, "en_GB", "UTC"), "Tuesday, 10 March 2026 \u00B7 22:00 \u2013 23:30");
}

TEST(InvitationCardRulesTest, TitleBadgeOrganizerAndActions) {
    CalendarInvite invite = invitation();
    EXPECT_EQ(invitationTitle(invite), "Planning");
    invite.summary.clear();
    EXPECT_EQ(invitationTitle(invite), "Event");

    EXPECT_EQ(invitationBadge(invite), InvitationBadge::none);
    EXPECT_EQ(invitationActions(invite), InvitationActions::answer);
    // The changes pile up on one invite from here: sequence stays 2 below, so PUBLISH and CANCEL
    // are checked to override the updated badge.
    invite.sequence = 2;
    EXPECT_EQ(invitationBadge(invite), InvitationBadge::updated);
    invite.method = "PUBLISH";
    EXPECT_EQ(invitationBadge(invite), InvitationBadge::none);
    EXPECT_EQ(invitationActions(invite), InvitationActions::calendarStatusOnly);
    invite.method = "CANCEL";
    invite.isCancelled = true;
    EXPECT_EQ(invitationBadge(invite), InvitationBadge::cancelled);
    EXPECT_EQ(invitationActions(invite), InvitationActions::none);
    // Still a REQUEST, but with nobody to reply to, so the answer choices give way to the calendar
    // status.
    CalendarInvite noOrganizer = invitation();
    noOrganizer.organizer.reset();
    EXPECT_EQ(invitationActions(noOrganizer), InvitationActions::calendarStatusOnly);
    EXPECT_EQ(organizerText(noOrganizer), std::nullopt);

    CalendarInvite guests = invitation();
    EXPECT_EQ(organizerText(guests), "Organizer: Ann Lee");
    guests.attendees.push_back({std::nullopt, "bo@example.com", std::nullopt});
    EXPECT_EQ(organizerText(guests), "Organizer: Ann Lee \u00B7 1 guest");
    guests.attendees.push_back({std::nullopt, "cy@example.com", std::nullopt});
    // An empty name counts as no name, and the line falls back to the address.
    guests.organizer->name = "";
    EXPECT_EQ(organizerText(guests), "Organizer: ann@example.com \u00B7 2 guests");
}

TEST(InvitationCardRulesTest, OnlyWebAddressesBecomeLinks) {
    struct Case {
        const char* location;
        bool link;
    };
    // The scheme matches in any letter case and must match whole, so "httpx" fails. A web address
    // followed by other words is no link either.
    const Case cases[] = {
        {"https://meet.example.org/x", true}, {"HTTP://example.org", true},  {"Room 4", false},
        {"httpx://example.org", false},       {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"https://a.org and more", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(isWebLocation(c.location), c.link);
    }
}

TEST(InvitationCardRulesTest, ConflictsListTheFirstThree) {
    std::vector<CalendarEvent> events;
    for (int index = 0; index < 5; ++index) {
        CalendarEvent event;
        event.uid = std::to_string(index);
        // Event 1 keeps its title unset to exercise the "Event" fallback in the expected text.
        if (index != 1) event.title = "Call " + std::to_string(index);
        event.start = at(kTuesdayMorning + index * 3600);
        event.end = at(kTuesdayMorning + index * 3600 + 1800);
        events.push_back(event);
    }
    EXPECT_EQ(conflictsText({}, "en_GB", "Europe/Berlin"), std::nullopt);
    // Five events go in, an hour apart from 09:00. The last two are dropped without any "and more"
    // note.
    EXPECT_EQ(conflictsText(events, "en_GB", "Europe/Berlin"),
              "Conflicts with: Call 0 09:00, Event 10:00, Call 2 11:00");
}

TEST(InvitationCardRulesTest, AnswersTheirTextsAndTheAddOffer) {
    using A = CalendarInvite::Answer;
    struct Case {
        A answer;
        const char* button;
        const char* line;
    };
    const Case cases[] = {
        {A::accepted, "Accept", "You accepted this invitation."},
        {A::tentative, "Maybe", "You tentatively accepted this invitation."},
        {A::declined, "Decline", "You declined this invitation."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(answerButtonTitle(c.answer), c.button);
        EXPECT_EQ(answerLineText(c.answer), c.line);
    }
    // The recorded answer wins over the invitation's own record; a pending status is no answer.
    EXPECT_EQ(currentAnswer(A::declined, "ACCEPTED"), A::declined);
    EXPECT_EQ(currentAnswer(std::nullopt, "ACCEPTED"), A::accepted);
    EXPECT_EQ(currentAnswer(std::nullopt, "NEEDS-ACTION"), std::nullopt);
    EXPECT_EQ(currentAnswer(std::nullopt, std::nullopt), std::nullopt);

    // The offer needs both an accepted answer and a false second argument; the same answer with
    // true gets none.
    EXPECT_TRUE(offersAddAfterAnswer(A::accepted, false));
    EXPECT_FALSE(offersAddAfterAnswer(A::accepted, true));
    EXPECT_FALSE(offersAddAfterAnswer(A::tentative, false));
    EXPECT_FALSE(offersAddAfterAnswer(A::declined, false));
}

}  // namespace
