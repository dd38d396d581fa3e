#pragma once

#include "base/Instant.h"
#include "base/Task.h"
#include "calendar/CalendarInvite.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::calendar {

// One event of the user's calendar file.
struct CalendarEvent {
    std::string uid;
    std::optional<std::string> title;
    Instant start;
    Instant end;
    bool isAllDay = false;
    std::optional<std::string> location;
    std::optional<std::string> url;
    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};

// Every VEVENT with a readable DTSTART (a recurring event counts by its first
// occurrence). No DTEND: DURATION, else a day for a date, else the start.
std::vector<CalendarEvent> readCalendarEvents(std::string_view text, const std::string& localZone = {});

// Events of `events` that clash with the invitation: timed events overlapping its
// times, without the invitation's own event (same title, start under 60 s apart).
std::vector<CalendarEvent> conflictingEvents(const CalendarInvite& invite, const std::vector<CalendarEvent>& events);
// Whether an event with the invitation's title starts under 60 s from its start.
bool containsInviteEvent(const CalendarInvite& invite, const std::vector<CalendarEvent>& events);
// The event saved for an invitation; none without a start.
std::optional<CalendarEvent> eventForInvite(const CalendarInvite& invite, std::string uid);
// The calendar text with the event added (a new calendar when `text` is empty).
std::string appendEvent(std::string_view text, const CalendarEvent& event, Instant now, const std::string& localZone = {});

// The calendar file could not be read or written.
class CalendarFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application's calendar: one iCalendar file in the data folder. Files are read
// and written on the worker pool; a file above 1 MiB is not read.
class InviteCalendarStore {
public:
    // `file`: <data folder>/Calendar/calendar.ics in the program.
    explicit InviteCalendarStore(std::filesystem::path file, std::string localZone = {});

    static std::filesystem::path defaultFile(const std::filesystem::path& applicationSupport);

    const std::filesystem::path& file() const { return file_; }

    // Creates the calendar folder; false when it cannot be made or written.
    Task<bool> requestAccess() const;
    // Empty when the file cannot be read (nothing is reported).
    Task<std::vector<CalendarEvent>> conflicts(CalendarInvite invite) const;
    Task<bool> containsEvent(CalendarInvite invite) const;
    // Adds the invitation's event; nothing without a start. Throws CalendarFileError.
    Task<void> addEvent(CalendarInvite invite) const;

    // Blocking forms (worker threads). readEvents throws CalendarFileError; a
    // missing file has no events.
    std::vector<CalendarEvent> readEvents() const;
    void writeEvent(const CalendarEvent& event, Instant now) const;

private:
    std::optional<std::string> readText() const;
    std::filesystem::path file_;
    std::string localZone_;
};

}  // namespace nalvo::calendar
