/*
 * Keeps the user's events in one iCalendar file and compares them with invitations. The free
 * functions do the work on text and values: readCalendarEvents parses, conflictingEvents and
 * containsInviteEvent compare, eventForInvite and appendEvent produce the new text.
 * InviteCalendarStore adds the file access around them and moves it to worker threads through its
 * Task methods. No parsed events are cached, so each query reads the file again, and each write
 * reads it, extends the text and replaces the whole file.
 */
#include "calendar/InviteCalendarStore.h"

#include "base/Background.h"
#include "base/UUID.h"
#include "calendar/ICalendarText.h"
#include "calendar/InvitationLoading.h"

#include <glib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>

namespace nalvo::calendar {

namespace {

// Shared by startsNear and the range in containsInviteEvent; the range has to be at least this
// wide, or events that startsNear accepts would be skipped.
constexpr auto kTolerance = std::chrono::seconds(60);

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool startsNear(Instant a, Instant b) {
    // Subtracting the earlier from the later keeps the difference from going negative. The limit
    // is exclusive: 59 s apart is near, 60 s is not.
    const auto difference = a > b ? a - b : b - a;
    return difference < kTolerance;
}

bool isWebAddress(const std::string& text) {
    // Text that is no absolute URI, such as "Room 4", gives null here and is not a web address.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return false;
    // Copied before the unref, because the scheme string belongs to the GUri.
    const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    g_uri_unref(uri);
    return g_ascii_strcasecmp(scheme.c_str(), "http") == 0 || g_ascii_strcasecmp(scheme.c_str(), "https") == 0;
}

std::string dateText(const ical::LocalTime& t) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", t.year, t.month, t.day);
    return buffer;
}

}  // namespace

// Works in two passes over the same lines: the first collects the time zone rules, the second
// gathers the properties of each VEVENT and hands them to finish, which resolves times against
// those rules.
std::vector<CalendarEvent> readCalendarEvents(std::string_view text, const std::string& localZone) {
    // Zone rules first: a VTIMEZONE may follow the events that use it.
    ical::ZoneRules rules;
    {
        std::optional<std::string> zone;
        std::optional<ical::Observance> observance;
        for (const auto& line : ical::unfoldLines(text)) {
            auto p = ical::parseContentLine(line);
            if (!p) continue;
            // Upper-cased only to compare block names; the stored TZID keeps its spelling, which
            // later lookups by zone name depend on.
            const std::string value = upper(p->value);
            // A set but empty zone means the block is open and its TZID not yet read. Observances
            // are filed under the name known at their END line, so TZID has to come before them.
            if (p->name == "BEGIN" && value == "VTIMEZONE") zone = std::string();
            else if (p->name == "END" && value == "VTIMEZONE") zone.reset();
            else if (!zone) continue;
            else if (p->name == "BEGIN" && (value == "STANDARD" || value == "DAYLIGHT"))
                observance = ical::Observance{.isDaylight = value == "DAYLIGHT"};
            else if (p->name == "END" && observance) {
                rules[*zone].push_back(*observance);
                observance.reset();
            } else if (p->name == "TZID") zone = p->value;
            else if (observance && p->name == "DTSTART") observance->dtstart = p->value;
            else if (observance && p->name == "TZOFFSETTO") observance->offsetTo = ical::parseUTCOffset(p->value);
            else if (observance && p->name == "TZOFFSETFROM") observance->offsetFrom = ical::parseUTCOffset(p->value);
            else if (observance && p->name == "RRULE") observance->rrule = p->value;
        }
    }
    std::vector<CalendarEvent> events;
    // Counts blocks nested in the open event. Properties are collected only at depth 0, so the
    // DURATION of an alarm cannot be taken for the event's own.
    int depth = 0;
    std::optional<std::vector<ical::Property>> event;
    // Turns the collected properties into an event, or drops them when the start is missing or
    // unreadable. The first of a repeated property counts.
    auto finish = [&](const std::vector<ical::Property>& properties) {
        const ical::Property* start = nullptr;
        const ical::Property* end = nullptr;
        const ical::Property* duration = nullptr;
        CalendarEvent result;
        for (const auto& p : properties) {
            if (p.name == "DTSTART" && !start) start = &p;
            else if (p.name == "DTEND" && !end) end = &p;
            else if (p.name == "DURATION" && !duration) duration = &p;
            else if (p.name == "SUMMARY" && !result.title) result.title = ical::unescape(p.value);
            else if (p.name == "UID" && result.uid.empty()) result.uid = p.value;
            else if (p.name == "LOCATION" && !result.location) result.location = ical::unescape(p.value);
            else if (p.name == "URL" && !result.url) result.url = p.value;
        }
        if (!start) return;
        auto startTime = ical::parseDateValue(*start, rules, localZone);
        if (!startTime) return;
        auto kind = start->parameters.find("VALUE");
        // Either sign is enough: a VALUE=DATE parameter, or a bare eight-character value such as
        // "20240305".
        result.isAllDay = (kind != start->parameters.end() && upper(kind->second) == "DATE") || start->value.size() == 8;
        result.start = *startTime;
        std::optional<Instant> endTime = end ? ical::parseDateValue(*end, rules, localZone) : std::nullopt;
        // DURATION steps in when DTEND is absent and also when it cannot be parsed.
        if (!endTime && duration) {
            if (auto seconds = ical::parseDuration(duration->value))
                endTime = *startTime + std::chrono::seconds(*seconds);
        }
        if (!endTime) endTime = result.isAllDay ? *startTime + std::chrono::hours(24) : *startTime;
        // An end before the start is pulled up to the start, so returned events never have a
        // negative length.
        result.end = *endTime < *startTime ? *startTime : *endTime;
        events.push_back(std::move(result));
    };
    for (const auto& line : ical::unfoldLines(text)) {
        auto p = ical::parseContentLine(line);
        if (!p) continue;
        const std::string value = upper(p->value);
        if (p->name == "BEGIN") {
            // A VEVENT beginning at depth 0 while another is still open discards the unfinished
            // one and starts afresh.
            if (value == "VEVENT" && depth == 0) event.emplace();
            else if (event) ++depth;  // an alarm or other block inside the event
        } else if (p->name == "END") {
            // Nested blocks are closed by count, not by name; only at depth 0 can END:VEVENT
            // finish the event.
            if (event && depth > 0) --depth;
            else if (event && value == "VEVENT") {
                finish(*event);
                event.reset();
            }
        } else if (event && depth == 0) {
            event->push_back(std::move(*p));
        }
    }
    return events;
}

std::vector<CalendarEvent> conflictingEvents(const CalendarInvite& invite, const std::vector<CalendarEvent>& events) {
    std::vector<CalendarEvent> result;
    // Without both times there is no span to compare, and an all-day invitation is never reported
    // as clashing.
    if (invite.isAllDay || !invite.start || !invite.end) return result;
    for (const auto& event : events) {
        if (event.isAllDay) continue;
        // Both comparisons are strict, so events that merely touch do not clash: one from 9:00 to
        // 10:00 leaves an invitation from 10:00 to 11:00 free, while one ending at 10:01 does not.
        if (!(event.end > *invite.start && event.start < *invite.end)) continue;
        if (event.title && *event.title == invite.summary && startsNear(event.start, *invite.start)) continue;
        result.push_back(event);
    }
    return result;
}

// Unlike conflictingEvents, this also considers all-day invitations and all-day events, since the
// question is whether the invitation was already saved.
bool containsInviteEvent(const CalendarInvite& invite, const std::vector<CalendarEvent>& events) {
    if (!invite.start || !invite.end) return false;
    const Instant from = *invite.start - kTolerance;
    const Instant to = *invite.end + kTolerance;
    for (const auto& event : events) {
        if (!(event.end >= from && event.start <= to)) continue;  // outside the searched range
        if (event.title && *event.title == invite.summary && startsNear(event.start, *invite.start)) return true;
    }
    return false;
}

std::optional<CalendarEvent> eventForInvite(const CalendarInvite& invite, std::string uid) {
    if (!invite.start) return std::nullopt;
    CalendarEvent event;
    event.uid = std::move(uid);
    event.title = invite.summary;
    event.start = *invite.start;
    // Without an end the event lasts an hour: a start at 14:00 ends at 15:00.
    event.end = invite.end.value_or(*invite.start + std::chrono::seconds(3600));
    event.isAllDay = invite.isAllDay;
    event.location = invite.location;
    if (invite.location && isWebAddress(*invite.location)) event.url = invite.location;
    return event;
}

// Timed events are written in UTC and need no VTIMEZONE. All-day events are written as dates in
// localZone, so the file has to be read with the same zone to give the same instants: local
// midnights of 5 and 6 March 2024 become 20240305 and 20240306.
std::string appendEvent(std::string_view text, const CalendarEvent& event, Instant now, const std::string& localZone) {
    std::vector<std::string> lines = {"BEGIN:VEVENT", "UID:" + ical::escapeText(event.uid),
                                      "DTSTAMP:" + ical::utcStamp(now)};
    if (event.isAllDay) {
        lines.push_back("DTSTART;VALUE=DATE:" + dateText(ical::localDate(event.start, localZone)));
        lines.push_back("DTEND;VALUE=DATE:" + dateText(ical::localDate(event.end, localZone)));
    } else {
        lines.push_back("DTSTART:" + ical::utcStamp(event.start));
        lines.push_back("DTEND:" + ical::utcStamp(event.end));
    }
    lines.push_back("SUMMARY:" + ical::escapeText(event.title.value_or("")));
    if (event.location) lines.push_back("LOCATION:" + ical::escapeText(*event.location));
    if (event.url) lines.push_back("URL:" + ical::escapeText(*event.url));
    lines.push_back("END:VEVENT");
    std::string block;
    // Folding comes after escaping and before the final line break, so a long title becomes
    // continued lines that unfoldLines joins again.
    for (const auto& line : lines) block += ical::foldLine(line) + "\r\n";

    std::string out(text);
    // The last end marker is used, so the new event lands inside the final calendar object and the
    // text around it stays as it was.
    const auto endCalendar = out.rfind("END:VCALENDAR");
    if (out.empty() || endCalendar == std::string::npos) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Nalvo//Nalvo for Linux//EN\r\n" + block + "END:VCALENDAR\r\n";
    }
    out.insert(endCalendar, block);
    return out;
}

InviteCalendarStore::InviteCalendarStore(std::filesystem::path file, std::string localZone)
    : file_(std::move(file)), localZone_(std::move(localZone)) {}

std::filesystem::path InviteCalendarStore::defaultFile(const std::filesystem::path& applicationSupport) {
    return applicationSupport / "Calendar" / "calendar.ics";
}

std::optional<std::string> InviteCalendarStore::readText() const {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) return std::string();
    // Checked before reading, so an oversized file is not loaded into memory.
    const auto size = std::filesystem::file_size(file_, error);
    if (error) throw CalendarFileError("The calendar file could not be read.");
    if (size > kMaxCalendarFileBytes) throw CalendarFileError("The calendar file is larger than 1 MB.");
    std::ifstream in(file_, std::ios::binary);
    if (!in) throw CalendarFileError("The calendar file could not be read.");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // Checked again because the file may have grown between the size query and the read.
    if (text.size() > kMaxCalendarFileBytes) throw CalendarFileError("The calendar file is larger than 1 MB.");
    return decodeCalendarBytes(text);
}

std::vector<CalendarEvent> InviteCalendarStore::readEvents() const {
    auto text = readText();
    return text ? readCalendarEvents(*text, localZone_) : std::vector<CalendarEvent>{};
}

void InviteCalendarStore::writeEvent(const CalendarEvent& event, Instant now) const {
    // If this throws, nothing has been written yet and the file stays untouched.
    auto text = readText();
    if (!text) throw CalendarFileError("The calendar file could not be read.");
    const std::string updated = appendEvent(*text, event, now, localZone_);
    std::error_code error;
    // The error is not examined here: if the folder is missing, the write below fails and reports
    // it.
    std::filesystem::create_directories(file_.parent_path(), error);
    // The mode 0600 gives a newly created file to its owner alone.
    GError* gerror = nullptr;
    // Written to a temporary name and renamed: a failed write leaves the old file.
    if (!g_file_set_contents_full(file_.c_str(), updated.data(), static_cast<gssize>(updated.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &gerror)) {
        g_clear_error(&gerror);
        throw CalendarFileError("Nalvo cannot write to the calendar folder.");
    }
}

Task<bool> InviteCalendarStore::requestAccess() const {
    const std::filesystem::path folder = file_.parent_path();
    // Capturing by reference works because folder lives in the coroutine frame until the awaited
    // work is done.
    const bool granted = co_await background([&folder] {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // The result of create_directories is false for a folder that already exists, so the error
        // code is tested instead. access then asks whether this process may really read and write
        // there.
        return !error && std::filesystem::is_directory(folder, error) && access(folder.c_str(), W_OK | R_OK) == 0;
    });
    co_return granted;
}

// The invitation is taken by value so that the coroutine owns it while suspended. The store is
// only referenced and has to outlive the task.
Task<std::vector<CalendarEvent>> InviteCalendarStore::conflicts(CalendarInvite invite) const {
    std::vector<CalendarEvent> result;
    if (invite.isAllDay || !invite.start || !invite.end) co_return result;
    const InviteCalendarStore& store = *this;
    result = co_await background([&store, &invite] {
        try {
            return conflictingEvents(invite, store.readEvents());
        } catch (const CalendarFileError&) {
            return std::vector<CalendarEvent>{};
        }
    });
    co_return result;
}

// False also covers a file that could not be read, so it does not prove that the event is absent.
Task<bool> InviteCalendarStore::containsEvent(CalendarInvite invite) const {
    if (!invite.start || !invite.end) co_return false;
    const InviteCalendarStore& store = *this;
    const bool found = co_await background([&store, &invite] {
        try {
            return containsInviteEvent(invite, store.readEvents());
        } catch (const CalendarFileError&) {
            return false;
        }
    });
    co_return found;
}

Task<void> InviteCalendarStore::addEvent(CalendarInvite invite) const {
    // Each call makes a new UID, so two calls for one invitation save two events; containsEvent
    // tells beforehand whether one is there.
    const auto event = eventForInvite(invite, UUID::random().text() + "@nalvo");
    if (!event) co_return;
    const InviteCalendarStore& store = *this;
    // No catch here, unlike in the two queries: a failed save has to reach the caller.
    co_await background([&store, &event] { store.writeEvent(*event, Instant::now()); });
}

}  // namespace nalvo::calendar
