// Fuzzes the reading and writing of header text: encoded words, the Latin-1 repair,
// Date headers and the outgoing encoders. Seeds: tests/data/corpus/eml.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gmail/HeaderWords.h"
#include "model/TextUtilities.h"

using namespace nalvo::gmail;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void exercise(std::string_view text) {
    const bool validInput = nalvo::model::isValidUTF8(text);

    const std::string decoded = decodeEncodedWords(text);
    const std::string repaired = repairMisdecodedUTF8(decoded);
    if (validInput) {
        // Decoded words come out of a converter, so valid text stays valid.
        check(nalvo::model::isValidUTF8(decoded));
        check(nalvo::model::isValidUTF8(repaired));
    }
    (void)parseRFC2822Date(text);

    if (validInput && containsNonASCII(text)) {
        // An outgoing word reads back as the text it was made from.
        check(decodeEncodedWords(encodeHeaderWord(text)) == text);
    }
    (void)encodeAddressHeader(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    exercise(input);

    // Header by header as well, so short values (dates, single words) get their turn.
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t colon = line.find(':');
        exercise(colon == std::string_view::npos ? line : nalvo::model::trimWhitespace(line.substr(colon + 1)));
        start = end + 1;
    }

    // The first line names a charset for the rest of the bytes.
    const std::size_t newline = input.find('\n');
    if (newline != std::string_view::npos && newline < 64) {
        (void)decodeCharsetBytes(input.substr(newline + 1), input.substr(0, newline));
    }
    return 0;
}
