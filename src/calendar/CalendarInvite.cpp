/*
 * Turns iCalendar text into a CalendarInvite and builds the REPLY text that answers one. parse
 * makes a single pass over the unfolded lines, gathering the properties of the event and the
 * offset rules of the VTIMEZONE blocks. It fills the fields only after that pass, because a time
 * may name a zone whose block comes later in the text. The raw lines it keeps for start, end,
 * recurrence and organizer are what makeReply sends back, so the reply repeats them as they were
 * received.
 */
#include "calendar/CalendarInvite.h"

#include "base/ASCIIText.h"
#include "calendar/ICalendarText.h"
#include "compose/ComposeText.h"

#include <algorithm>
#include <map>

namespace nalvo::calendar {

namespace {

using ical::Property;

std::optional<std::string> parameter(const Property& property, const char* name) {
    auto found = property.parameters.find(name);
    if (found == property.parameters.end()) return std::nullopt;
    return found->second;
}

std::optional<CalendarInvite::Person> parsePerson(const Property& property) {
    std::string_view value = property.value;
    // The prefix is matched in any letter case and removed before blanks are trimmed, so a blank
    // between "mailto:" and the address does not stay in the email.
    if (asciiLower(value.substr(0, 7)) == "mailto:") value.remove_prefix(7);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A value without '@' is not taken as a person: such an attendee is skipped, and such an
    // organizer stays unset, which makes canRespond false.
    if (value.find('@') == std::string_view::npos) return std::nullopt;
    CalendarInvite::Person person;
    person.email = std::string(value);
    if (auto name = parameter(property, "CN")) person.name = ical::unescape(*name);
    if (auto status = parameter(property, "PARTSTAT")) person.status = asciiUpper(*status);
    return person;
}

// Returns the earliest match when a property is repeated. The names are compared exactly, which
// works because parseContentLine upper-cases them. The pointer refers into the vector, so the
// vector must not grow while it is in use; parse calls this only after its loop has ended.
const Property* first(const std::vector<Property>& properties, std::string_view name) {
    for (const auto& property : properties)
        if (property.name == name) return &property;
    return nullptr;
}

}  // namespace

std::optional<CalendarInvite> CalendarInvite::parse(std::string_view text, const std::string& localZone) {
    std::string method = "PUBLISH";
    std::vector<Property> properties;
    // Counts open VEVENT and VALARM blocks together, so 1 means directly inside the event and 2
    // means inside an alarm of it.
    int depth = 0;
    bool inEvent = false;
    bool inStandard = false;
    bool inDaylight = false;
    // Has three states: unset outside a VTIMEZONE, empty inside one whose TZID has not been read
    // yet, and then the TZID itself, which is the key for the rules.
    std::optional<std::string> zoneContext;
    ical::ZoneRules rules;
    std::optional<ical::Observance> observance;

    for (const auto& line : ical::unfoldLines(text)) {
        auto property = ical::parseContentLine(line);
        if (!property) continue;
        // The upper-cased copy is for comparing keywords only. Zone names, texts and rules are
        // taken from property->value, which keeps its letter case.
        const std::string value = asciiUpper(property->value);
        const std::string& name = property->name;
        if (name == "BEGIN" && value == "VEVENT") {
            ++depth;
            // Once properties have been collected, a later VEVENT is not entered, so its lines
            // cannot mix with those of the first. An event that held no properties does not count,
            // and the next one is read instead.
            inEvent = inEvent || properties.empty();
        } else if (name == "END" && value == "VEVENT") {
            --depth;
            inEvent = false;
        } else if (name == "BEGIN" && value == "VTIMEZONE") {
            zoneContext = std::string();
        } else if (name == "END" && value == "VTIMEZONE") {
            zoneContext.reset();
        } else if (zoneContext && name == "BEGIN" && (value == "STANDARD" || value == "DAYLIGHT")) {
            inStandard = value == "STANDARD";
            inDaylight = value == "DAYLIGHT";
            observance = ical::Observance{.isDaylight = inDaylight};
        } else if (zoneContext && name == "END" && (value == "STANDARD" || value == "DAYLIGHT")) {
            // The block is filed under the TZID read so far, so TZID has to come before the
            // STANDARD and DAYLIGHT blocks for a lookup by name to find them.
            if (observance) rules[*zoneContext].push_back(*observance);
            observance.reset();
            inStandard = inDaylight = false;
        } else if (name == "BEGIN" && value == "VALARM") {
            ++depth;
        } else if (name == "END" && value == "VALARM") {
            --depth;
        } else if (zoneContext) {
            if (name == "TZID") zoneContext = property->value;
            else if (observance && (inStandard || inDaylight)) {
                if (name == "DTSTART") observance->dtstart = property->value;
                else if (name == "TZOFFSETTO") observance->offsetTo = ical::parseUTCOffset(property->value);
                else if (name == "TZOFFSETFROM") observance->offsetFrom = ical::parseUTCOffset(property->value);
                else if (name == "RRULE") observance->rrule = property->value;
            }
        } else if (inEvent) {
            // Alarm lines arrive at depth 2 and are dropped. Otherwise the DURATION of a reminder
            // could be found by first() and used as the length of the event.
            if (depth == 1) properties.push_back(std::move(*property));
        } else if (name == "METHOD") {
            method = value;
        }
    }
    if (properties.empty()) return std::nullopt;

    CalendarInvite invite;
    invite.method = method;
    const Property* dtstart = first(properties, "DTSTART");
    const Property* dtend = first(properties, "DTEND");
    if (dtstart) invite.start = ical::parseDateValue(*dtstart, rules, localZone);
    if (dtend) invite.end = ical::parseDateValue(*dtend, rules, localZone);
    if (dtstart) {
        auto kind = parameter(*dtstart, "VALUE");
        // Either sign is enough: VALUE=DATE in any letter case, or a value of eight characters,
        // which is a date with no time part.
        invite.isAllDay = (kind && asciiUpper(*kind) == "DATE") || dtstart->value.size() == 8;
    }
    // DURATION is used only when no end could be read, and it needs a start to count from.
    // "PT1H30M" adds 5400 seconds; a zero or malformed duration leaves the end unset.
    if (!invite.end && invite.start) {
        if (const Property* duration = first(properties, "DURATION")) {
            if (auto seconds = ical::parseDuration(duration->value)) {
                invite.end = *invite.start + std::chrono::seconds(*seconds);
            }
        }
    }
    if (const Property* organizer = first(properties, "ORGANIZER")) {
        invite.organizer = parsePerson(*organizer);
        invite.rawOrganizerLine = organizer->raw;
    }
    for (const auto& property : properties) {
        if (property.name != "ATTENDEE") continue;
        if (auto person = parsePerson(property)) invite.attendees.push_back(std::move(*person));
    }
    std::optional<std::string> status;
    if (const Property* p = first(properties, "STATUS")) status = asciiUpper(p->value);
    if (const Property* p = first(properties, "UID")) invite.uid = p->value;
    if (const Property* p = first(properties, "SEQUENCE")) invite.sequence = ical::parseWholeNumber(p->value).value_or(0);
    if (const Property* p = first(properties, "SUMMARY")) invite.summary = ical::unescape(p->value);
    if (const Property* p = first(properties, "LOCATION")) {
        if (auto location = ical::unescape(p->value); !location.empty()) invite.location = std::move(location);
    }
    if (const Property* p = first(properties, "RRULE")) invite.recurrence = describeRecurrence(p->value);
    // Either the method or the event's own STATUS cancels the invitation. Both were upper-cased
    // above, so the comparison does not depend on letter case.
    invite.isCancelled = method == "CANCEL" || status == "CANCELLED";
    if (dtstart) invite.rawStartLine = dtstart->raw;
    if (dtend) invite.rawEndLine = dtend->raw;
    if (const Property* p = first(properties, "RECURRENCE-ID")) invite.rawRecurrenceIDLine = p->raw;
    return invite;
}

std::optional<CalendarInvite::Person> CalendarInvite::attendeeMatching(const std::set<std::string>& lowerCasedEmails) const {
    for (const auto& attendee : attendees)
        if (lowerCasedEmails.contains(asciiLower(attendee.email))) return attendee;
    return std::nullopt;
}

// Only FREQ and INTERVAL are looked at: "FREQ=WEEKLY;INTERVAL=2" gives "Every 2 weeks". A missing
// or unreadable interval counts as 1, and a frequency outside the four known units gives
// "Repeats".
std::string CalendarInvite::describeRecurrence(std::string_view rule) {
    auto parts = ical::ruleParts(rule);
    std::int64_t interval = 1;
    if (auto found = parts.find("INTERVAL"); found != parts.end())
        interval = ical::parseWholeNumber(found->second).value_or(1);
    const std::string freq = parts.contains("FREQ") ? asciiUpper(parts["FREQ"]) : "";
    const char* unit = freq == "DAILY" ? "day" : freq == "WEEKLY" ? "week" : freq == "MONTHLY" ? "month"
                     : freq == "YEARLY" ? "year" : nullptr;
    if (!unit) return "Repeats";
    if (interval == 1) return std::string("Every ") + unit;
    return "Every " + std::to_string(interval) + " " + unit + "s";
}

std::string CalendarInvite::makeReply(Answer answer, std::string_view attendeeEmail,
                                      const std::optional<std::string>& attendeeName,
                                      const std::optional<std::string>& comment, Instant now) const {
    // uid is stored exactly as parse read it, so it goes back without escaping. summary was
    // unescaped by parse and therefore has to pass through escapeText below.
    std::vector<std::string> lines = {"BEGIN:VCALENDAR", "PRODID:-//Nalvo//Nalvo for Linux//EN", "VERSION:2.0",
                                      "CALSCALE:GREGORIAN", "METHOD:REPLY", "BEGIN:VEVENT", "UID:" + uid,
                                      "DTSTAMP:" + ical::utcStamp(now), "SEQUENCE:" + std::to_string(sequence)};
    for (const auto* raw : {&rawStartLine, &rawEndLine, &rawRecurrenceIDLine, &rawOrganizerLine})
        if (*raw) lines.push_back(**raw);
    lines.push_back("SUMMARY:" + ical::escapeText(summary));
    // Names and addresses go into a parameter and a value: no line breaks or
    // other control characters may reach them.
    std::string attendee = "ATTENDEE;PARTSTAT=" + std::string(rawValue(answer));
    if (attendeeName) {
        std::string name = compose::headerSafe(*attendeeName);
        // The name is wrapped in double quotes so that ':', ';' and ',' inside it do not end the
        // parameter. A quote within the name would close it early, so quotes are removed.
        std::erase(name, '"');
        if (!name.empty()) attendee += ";CN=\"" + name + "\"";
    }
    attendee += ":mailto:" + compose::headerSafe(attendeeEmail);
    lines.push_back(attendee);
    if (comment && !comment->empty()) lines.push_back("COMMENT:" + ical::escapeText(*comment));
    lines.push_back("END:VEVENT");
    lines.push_back("END:VCALENDAR");
    std::string out;
    // Folding comes last because it depends on the length of the finished line. The echoed raw
    // lines were unfolded when read and are folded anew here.
    for (const auto& line : lines) out += ical::foldLine(line) + "\r\n";
    return out;
}

std::string_view rawValue(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted: return "ACCEPTED";
    case CalendarInvite::Answer::tentative: return "TENTATIVE";
    case CalendarInvite::Answer::declined: return "DECLINED";
    }
    // Reached only for a value that is none of the enumerators, so that the function still returns
    // a string.
    return "ACCEPTED";
}

std::string_view title(CalendarInvite::Answer answer) {
    switch (answer) {
    case CalendarInvite::Answer::accepted: return "Accepted";
    case CalendarInvite::Answer::tentative: return "Tentatively Accepted";
    case CalendarInvite::Answer::declined: return "Declined";
    }
    return "Accepted";
}

std::optional<CalendarInvite::Answer> answerFromRawValue(std::string_view text) {
    for (auto answer : allAnswers)
        if (rawValue(answer) == text) return answer;
    return std::nullopt;
}

}  // namespace nalvo::calendar
