/*
 * Converts instants to and from the two text forms kept in the database, by small edits around the
 * ISO 8601 text of Instant. Text that does not fit gives no value rather than an error.
 */
#include "store/StoredValues.h"

namespace nalvo::store {

std::string storedDateText(const Instant& date) { return date.iso8601(); }

std::optional<Instant> parseStoredDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parseStoredDate(std::string_view(*text));
}

std::optional<Instant> parseStoredDate(std::string_view text) {
    if (auto withFraction = Instant::parseISO8601(text)) return withFraction;
    // "YYYY-MM-DDTHH:MM:SSZ": the whole second, read through the millisecond form.
    if (text.size() == 20 && text[10] == 'T' && text[19] == 'Z') {
        // "2025-03-01T14:05:09Z" loses its Z and becomes "2025-03-01T14:05:09.000Z".
        std::string padded(text.substr(0, 19));
        padded += ".000Z";
        return Instant::parseISO8601(padded);
    }
    return std::nullopt;
}

std::string snoozeTimeText(const Instant& date) {
    std::string text = date.iso8601();  // YYYY-MM-DDTHH:MM:SS.fffZ
    text[10] = ' ';
    text.pop_back();
    return text;
}

std::optional<Instant> parseSnoozeTime(std::string_view text) {
    // 23 is the 24-character ISO form without its Z.
    if (text.size() != 23 || text[10] != ' ') return std::nullopt;
    std::string iso(text);
    iso[10] = 'T';
    iso += 'Z';
    return Instant::parseISO8601(iso);
}

}  // namespace nalvo::store
