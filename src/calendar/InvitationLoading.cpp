#include "calendar/InvitationLoading.h"

#include "gmail/HeaderWords.h"

#include <glib.h>

#include <cctype>

namespace nalvo::calendar {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isCalendarType(const model::MailAttachment& attachment) {
    return lower(attachment.mimeType).rfind("text/calendar", 0) == 0;
}

}  // namespace

bool isCalendarCandidate(const model::MailAttachment& attachment) {
    const std::string name = lower(attachment.filename);
    return isCalendarType(attachment) || lower(attachment.mimeType) == "application/ics" ||
           (name.size() >= 4 && name.compare(name.size() - 4, 4, ".ics") == 0);
}

std::vector<model::MailAttachment> calendarCandidates(const std::vector<model::MailAttachment>& attachments) {
    std::vector<model::MailAttachment> first;
    std::vector<model::MailAttachment> rest;
    for (const auto& attachment : attachments) {
        if (!isCalendarCandidate(attachment)) continue;
        (isCalendarType(attachment) ? first : rest).push_back(attachment);
    }
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

std::optional<std::string> decodeCalendarBytes(std::string_view bytes) {
    if (bytes.size() > kMaxCalendarFileBytes) return std::nullopt;
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
    return gmail::decodeLatin1(bytes);
}

}  // namespace nalvo::calendar
