// Fuzzes tracker blocking over message HTML and link cleaning over URLs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/TextUtilities.h"
#include "render/TrackerBlocking.h"

using namespace nalvo::render;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t count(std::string_view text, std::string_view needle) {
    std::size_t found = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++found;
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const TrackerBlockResult result = blockTrackingImages(input);
    // Nothing blocked must mean nothing changed. Otherwise the marker count is a lower bound,
    // since the input may already contain the marker text itself.
    if (result.blocked.empty()) {
        check(result.html == input);
    } else {
        // One marker per blocked name.
        check(count(result.html, "data-nalvo-blocked=\"tracker\"") >= result.blocked.size());
    }
    // Invalid input may stay invalid; the check is that blocking never cuts through a character of
    // valid text.
    if (nalvo::model::isValidUTF8(input)) check(nalvo::model::isValidUTF8(result.html));
    for (const auto& name : result.blocked) check(!name.empty());

    (void)isInvisibleImage(input);
    (void)knownTrackerService(input);

    // Cleaning is idempotent and never makes a link longer.
    const std::string cleaned = removeTrackingParameters(input);
    check(cleaned.size() <= input.size());
    // A second pass would show a removal that joined the text around it into a new parameter to
    // remove.
    check(removeTrackingParameters(cleaned) == cleaned);
    return 0;
}
