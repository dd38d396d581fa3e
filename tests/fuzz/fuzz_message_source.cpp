// Fuzzes the original-message parsing: headers, authentication results and the
// decoded rendering of nested parts. Seeds: raw messages.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/TextUtilities.h"
#include "render/MessageSource.h"

using nalvo::render::MessageSource;

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const MessageSource source = MessageSource::fromRawData(bytes);
    check(source.rawData == bytes);
    check(nalvo::model::isValidUTF8(source.rawText));

    const auto results = source.authResults();
    check(results.size() <= 3);
    for (const auto& result : results) check(!result.result.empty());

    // Every part is text: decoded with a charset, or copied from the (valid) source text.
    const std::string decoded = source.decodedText();
    check(nalvo::model::isValidUTF8(decoded));
    (void)MessageSource::decodeQuotedPrintable(bytes);
    return 0;
}
