/*
 * Builds the texts and choices of an invitation card, holding no state: the functions work from
 * their arguments, apart from the two that read ICU's default locale and time zone. Each date text
 * goes through formatInstant, which takes the locale and zone as identifiers and creates its own
 * formatter. invitationWhenText also asks sameDay how much of the end to write out; both must get
 * the same zone, or they would disagree about where midnight falls. Optional texts come back as
 * nullopt when there is nothing to say, so a caller can leave the row out.
 */
#include "viewrules/calendar/InvitationCardRules.h"

#include "model/ClockFormat.h"
#include "model/TextUtilities.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace nalvo::calendar {

namespace {

// toUTF8String appends to its target, so the string has to start empty.
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// One formatter per call: cheap next to a card's redraw, and thread-free.
std::string formatInstant(Instant when, icu::DateFormat::EStyle dateStyle, icu::DateFormat::EStyle timeStyle,
                          const std::string& localeID, const std::string& timeZoneID) {
    const icu::Locale locale = icu::Locale::createFromName(localeID.c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, locale));
    // Without a formatter the result is an empty string, not an error; callers still add their
    // separators around it.
    if (!format) return {};
    model::followLocaleClock(*format, locale);
    // The formatter takes ownership of the zone. ICU answers an unknown identifier with a zone
    // that behaves like GMT, not with null, so a bad name shifts the time instead of failing.
    format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    icu::UnicodeString text;
    format->format(static_cast<UDate>(when.unixMilliseconds()), text);
    return utf8(text);
}

// Compares local calendar days, not elapsed time: 22:30 and 23:30 UTC on a winter evening are
// 23:30 and 00:30 in Berlin, hence two days there. Any ICU failure counts as different days, which
// makes the caller write the end with its date, longer but still unambiguous.
bool sameDay(Instant a, Instant b, const std::string& timeZoneID) {
    UErrorCode status = U_ZERO_ERROR;
    // createInstance adopts the zone, so it must not be deleted here.
    std::unique_ptr<icu::Calendar> calendar(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)), status));
    if (U_FAILURE(status) || !calendar) return false;
    // Both calls share one calendar and one status. ICU calls do nothing once the status holds a
    // failure, so the single check after the second call covers every step.
    auto day = [&](Instant when) {
        calendar->setTime(static_cast<UDate>(when.unixMilliseconds()), status);
        // The day of the year alone would match 1 January of two different years, and in some
        // calendars year numbers restart with each era, so all three fields are needed.
        return std::tuple(calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status),
                          calendar->get(UCAL_DAY_OF_YEAR, status));
    };
    const auto first = day(a);
    const auto second = day(b);
    return U_SUCCESS(status) && first == second;
}

}  // namespace

std::string invitationTitle(const CalendarInvite& invite) { return invite.summary.empty() ? "Event" : invite.summary; }

InvitationBadge invitationBadge(const CalendarInvite& invite) {
    if (invite.isCancelled) return InvitationBadge::cancelled;
    // Sequence 0 is the first sending and gets no badge; any method other than REQUEST gets none
    // either, whatever its sequence.
    if (invite.method == "REQUEST" && invite.sequence >= 1) return InvitationBadge::updated;
    return InvitationBadge::none;
}

std::optional<std::string> invitationWhenText(const CalendarInvite& invite, const std::string& localeID,
                                              const std::string& timeZoneID) {
    if (!invite.start) return std::nullopt;
    const std::string day = formatInstant(*invite.start, icu::DateFormat::kFull, icu::DateFormat::kNone, localeID, timeZoneID);
    // Returns before any clock time is formatted, so the text holds the start's date and nothing
    // of the end.
    if (invite.isAllDay) return day + " \u00B7 All day";
    const std::string start =
        formatInstant(*invite.start, icu::DateFormat::kNone, icu::DateFormat::kShort, localeID, timeZoneID);
    if (!invite.end) return day + " \u00B7 " + start;
    // An end on the start's day needs only its time. From 22:00 on 6 May to 01:00 the next
    // morning, the end carries its own date, since a bare 01:00 would read as earlier than the
    // start.
    const std::string end =
        sameDay(*invite.start, *invite.end, timeZoneID)
            ? formatInstant(*invite.end, icu::DateFormat::kNone, icu::DateFormat::kShort, localeID, timeZoneID)
            : formatInstant(*invite.end, icu::DateFormat::kMedium, icu::DateFormat::kShort, localeID, timeZoneID);
    return day + " \u00B7 " + start + " \u2013 " + end;
}

std::optional<std::string> organizerText(const CalendarInvite& invite) {
    if (!invite.organizer) return std::nullopt;
    const auto& organizer = *invite.organizer;
    // A name that is present but empty counts as missing, so the address stands in for it.
    std::string text = "Organizer: " + (organizer.name && !organizer.name->empty() ? *organizer.name : organizer.email);
    // Counts the whole attendee list: one gives "1 guest", three give "3 guests", and an empty
    // list drops the separator as well.
    if (const std::size_t guests = invite.attendees.size(); guests > 0)
        text += " \u00B7 " + std::to_string(guests) + (guests == 1 ? " guest" : " guests");
    return text;
}

std::optional<std::string> conflictsText(const std::vector<CalendarEvent>& conflicts, const std::string& localeID,
                                         const std::string& timeZoneID) {
    if (conflicts.empty()) return std::nullopt;
    std::string text = "Conflicts with: ";
    // Takes the first three in the order given and does not mention the rest: five conflicts yield
    // three entries and two commas.
    for (std::size_t index = 0; index < conflicts.size() && index < 3; ++index) {
        const CalendarEvent& event = conflicts[index];
        if (index > 0) text += ", ";
        text += (event.title && !event.title->empty() ? *event.title : std::string("Event")) + " " +
                formatInstant(event.start, icu::DateFormat::kNone, icu::DateFormat::kShort, localeID, timeZoneID);
    }
    return text;
}

std::optional<CalendarInvite::Answer> currentAnswer(const std::optional<CalendarInvite::Answer>& recorded,
                                                    const std::optional<std::string>& attendeeStatus) {
    // A recorded answer wins even when the attendee entry says something else; the entry is only
    // consulted when nothing is recorded.
    if (recorded) return recorded;
    if (!attendeeStatus) return std::nullopt;
    return answerFromRawValue(*attendeeStatus);
}

std::string answerLineText(CalendarInvite::Answer answer) {
    // The title is lowercased because it lands in the middle of a sentence.
    return "You " + model::lowercased(title(answer)) + " this invitation.";
}

std::string_view answerButtonTitle(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted: return "Accept";
    case CalendarInvite::Answer::tentative: return "Maybe";
    // Leaves the switch for the return below it, which gives the function a result on every path
    // without a default label that would hide a newly added answer from compiler warnings.
    case CalendarInvite::Answer::declined: break;
    }
    return "Decline";
}

InvitationActions invitationActions(const CalendarInvite& invite) {
    // The ability to respond is asked first, so the cancelled flag only decides between the two
    // remaining outcomes.
    if (invite.canRespond()) return InvitationActions::answer;
    if (invite.isCancelled) return InvitationActions::none;
    return InvitationActions::calendarStatusOnly;
}

std::string currentLocaleID() { return icu::Locale::getDefault().getName(); }

std::string currentTimeZoneID() {
    // createDefault hands over a zone the caller owns, hence the smart pointer.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    return zone ? utf8(zone->getID(id)) : std::string("UTC");
}

bool isWebLocation(std::string_view location) {
    const std::string lower = model::lowercased(location.substr(0, 8));
    // Whitespace anywhere rejects the location, so an address followed by a room name stays plain
    // text.
    return (lower.starts_with("http://") || lower.starts_with("https://")) &&
           location.find_first_of(" \t\r\n") == std::string_view::npos;
}

bool offersAddAfterAnswer(CalendarInvite::Answer answer, bool isInCalendar) {
    return answer == CalendarInvite::Answer::accepted && !isInCalendar;
}

}  // namespace nalvo::calendar
