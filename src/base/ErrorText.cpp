/*
 * Prepares error text for logs: one function extracts a message from a stored exception, the other
 * shortens text by bytes.
 */
#include "base/ErrorText.h"

namespace nalvo {

std::string describeError(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string cutAtCharacter(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte dropped; while it is a continuation byte the cut moves back. A
    // two-byte character with limit 1 is dropped whole, leaving an empty string.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

}  // namespace nalvo
