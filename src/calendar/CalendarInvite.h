#pragma once

#include "base/Instant.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::calendar {

// An invitation as read from an iCalendar attachment: the first event of the file,
// its method, times, people, recurrence and the lines a reply echoes.
struct CalendarInvite {
    struct Person {
        std::optional<std::string> name;  // CN, unescaped
        std::string email;                // without "mailto:", as written
        std::optional<std::string> status;  // PARTSTAT, upper-cased
        friend bool operator==(const Person&, const Person&) = default;
    };

    enum class Answer { accepted, tentative, declined };

    std::string method = "PUBLISH";
    std::string uid;
    std::int64_t sequence = 0;
    std::string summary;
    std::optional<Instant> start;
    std::optional<Instant> end;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<Person> organizer;
    std::vector<Person> attendees;
    std::optional<std::string> recurrence;
    bool isCancelled = false;
    std::optional<std::string> rawStartLine;
    std::optional<std::string> rawEndLine;
    std::optional<std::string> rawOrganizerLine;
    std::optional<std::string> rawRecurrenceIDLine;

    friend bool operator==(const CalendarInvite&, const CalendarInvite&) = default;

    // None when the text has no event with properties. `localZone`: the zone of
    // dates and floating times (empty: the machine's own).
    static std::optional<CalendarInvite> parse(std::string_view text, const std::string& localZone = {});

    bool canRespond() const { return method == "REQUEST" && !isCancelled && organizer.has_value(); }
    // The first attendee whose lower-cased address is in the set.
    std::optional<Person> attendeeMatching(const std::set<std::string>& lowerCasedEmails) const;

    // The iCalendar REPLY carrying the answer; `now` is its DTSTAMP.
    std::string makeReply(Answer answer, std::string_view attendeeEmail, const std::optional<std::string>& attendeeName,
                          const std::optional<std::string>& comment, Instant now) const;

    // "Every 2 weeks", "Repeats", ... from an RRULE value.
    static std::string describeRecurrence(std::string_view rule);
};

// "ACCEPTED", "TENTATIVE", "DECLINED".
std::string_view rawValue(CalendarInvite::Answer answer);
// "Accepted", "Tentatively Accepted", "Declined".
std::string_view title(CalendarInvite::Answer answer);
// Exactly one of the three raw values, else none.
std::optional<CalendarInvite::Answer> answerFromRawValue(std::string_view text);
inline constexpr CalendarInvite::Answer allAnswers[] = {CalendarInvite::Answer::accepted,
                                                        CalendarInvite::Answer::tentative,
                                                        CalendarInvite::Answer::declined};

}  // namespace nalvo::calendar
