// Fuzzes the editor's imports: HTML (first byte odd) or Markdown (even) becomes
// attributed text, which is written out as HTML and Markdown again.
#include <cstddef>
#include <cstdint>

#include "FuzzChecks.h"
#include "editor/HTMLExport.h"
#include "editor/HTMLImport.h"
#include "editor/MarkdownFormatting.h"
#include "model/TextUtilities.h"

using namespace nalvo::editor;
using namespace nalvo::editor::MarkdownFormatting;
using nalvo::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Font font = Font::system(13);
    if (data[0] & 1) {
        if (auto imported = HTMLImport::attributedStringFromHTML(text, *FontCatalog::shared(), data[0] & 2)) {
            check(nalvo::model::isValidUTF8(markdown(*imported, font)), "markdown of imported HTML is UTF-8");
        }
    } else {
        const AttributedText imported = attributedString(text, font);
        markdown(imported, font);
        unsupportedFormatting(imported, font);
    }
    return 0;
}
