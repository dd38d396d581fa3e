// Fuzzes the HTML to plain text conversion (libxml2's HTML parser and our tree walk).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/TextUtilities.h"
#include "render/HTMLToPlainText.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const std::string text = nalvo::render::htmlToPlainText(html);
    check(nalvo::model::isValidUTF8(text));
    check(nalvo::model::trimWhitespace(text).size() == text.size());
    return 0;
}
