#pragma once

#include "model/MailAttachment.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::calendar {

// Calendar files above this size are not read (an invitation is a few kilobytes).
inline constexpr std::size_t kMaxCalendarFileBytes = 1024 * 1024;

// A "text/calendar..." or "application/ics" type, or a name ending ".ics".
bool isCalendarCandidate(const model::MailAttachment& attachment);
// The candidates, "text/calendar" ones first, each group in list order.
std::vector<model::MailAttachment> calendarCandidates(const std::vector<model::MailAttachment>& attachments);
// UTF-8, else ISO Latin-1; none above kMaxCalendarFileBytes.
std::optional<std::string> decodeCalendarBytes(std::string_view bytes);

}  // namespace nalvo::calendar
