#pragma once

#include "calendar/CalendarInvite.h"
#include "calendar/InviteCalendarStore.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The texts and states of the invitation card under a message. Dates are written
// for a locale and time zone ("en_US", "Europe/Berlin"); the views pass the user's.
namespace nalvo::calendar {

inline constexpr std::string_view kAddToCalendarOffer = "Add this event to Calendar too?";
inline constexpr std::string_view kCalendarNotWritable = "Nalvo cannot write to the calendar folder.";
inline constexpr std::string_view kAddEventFailedContext = "Could not add the event to Calendar";

// The summary, "Event" when it is empty.
std::string invitationTitle(const CalendarInvite& invite);

enum class InvitationBadge { none, cancelled, updated };
// Cancelled wins; a REQUEST with sequence 1 or more is an update.
InvitationBadge invitationBadge(const CalendarInvite& invite);

// "<complete date> · All day", "<day> · <start>", "<day> · <start> – <end time>"
// on the same day, else the end as abbreviated date and time. None without a start.
std::optional<std::string> invitationWhenText(const CalendarInvite& invite, const std::string& localeID,
                                              const std::string& timeZoneID);

// "Organizer: <name or address>[ · N guest(s)]"; none without an organizer.
std::optional<std::string> organizerText(const CalendarInvite& invite);

// "Conflicts with: <title> <short time>, ..." for the first three; none when empty.
std::optional<std::string> conflictsText(const std::vector<CalendarEvent>& conflicts, const std::string& localeID,
                                         const std::string& timeZoneID);

// The answer on record for the invitation, else the status of the user's own
// attendee entry when it is one of the three answers.
std::optional<CalendarInvite::Answer> currentAnswer(const std::optional<CalendarInvite::Answer>& recorded,
                                                    const std::optional<std::string>& attendeeStatus);

// "You accepted this invitation.", "You tentatively accepted ...", "You declined ...".
std::string answerLineText(CalendarInvite::Answer answer);
// "Accept", "Maybe", "Decline".
std::string_view answerButtonTitle(CalendarInvite::Answer answer);

// What the action row holds: the answer buttons (with the calendar status), the
// calendar status alone, or nothing for a cancelled invitation.
enum class InvitationActions { answer, calendarStatusOnly, none };
InvitationActions invitationActions(const CalendarInvite& invite);

// The user's locale and time zone as ICU names them.
std::string currentLocaleID();
std::string currentTimeZoneID();

// Whether a location is a web address the card links to: http or https only.
bool isWebLocation(std::string_view location);

// Whether a successful answer offers to add the event to the calendar.
bool offersAddAfterAnswer(CalendarInvite::Answer answer, bool isInCalendar);

}  // namespace nalvo::calendar
