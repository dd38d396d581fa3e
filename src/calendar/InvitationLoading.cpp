/*
 * Picks the attachments of a mail that may hold an invitation and decodes their bytes. The choice
 * rests on the declared type and the file name alone; the content plays no part until
 * decodeCalendarBytes checks its size and encoding.
 */
#include "calendar/InvitationLoading.h"

#include "base/ASCIIText.h"
#include "gmail/HeaderWords.h"

#include <glib.h>


namespace nalvo::calendar {

namespace {

bool isCalendarType(const model::MailAttachment& attachment) {
    // A prefix match, so a type with parameters such as "text/calendar; method=REQUEST" still
    // counts.
    return asciiLower(attachment.mimeType).rfind("text/calendar", 0) == 0;
}

}  // namespace

bool isCalendarCandidate(const model::MailAttachment& attachment) {
    const std::string name = asciiLower(attachment.filename);
    // The length test keeps size() - 4 from wrapping around on names shorter than four characters.
    return isCalendarType(attachment) || asciiLower(attachment.mimeType) == "application/ics" ||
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
    // Given a length, g_utf8_validate also refuses zero bytes, so text containing one is decoded
    // as Latin-1.
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
    return gmail::decodeLatin1(bytes);
}

}  // namespace nalvo::calendar
