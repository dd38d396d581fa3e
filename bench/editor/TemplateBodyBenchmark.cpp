// What one keystroke in a template body costs: the whole body is written as HTML after
// every change, the rich HTML export for a formatted body and the plain text's export
// for an unformatted one.
// Run: nalvo_bench_template_body [paragraph count] (default 200). Prints medians in ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editor/HTMLExport.h"
#include "editor/MarkdownFormatting.h"
#include "editor/PlainTextBody.h"
#include "viewrules/editor/TemplateRules.h"

#include "MedianTime.h"
#include "SampleBody.h"

using namespace nalvo::editor;

int main(int argc, char** argv) {
    const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 200;
    const Font base = FontCatalog::shared()->systemFont();
    const AttributedText rich = MarkdownFormatting::attributedString(markdownSampleBody(paragraphs), base);
    const std::string plain = plainTextFromAttributedString(rich);
    std::size_t written = 0;
    const double richExport = medianMilliseconds(11, [&] { written += HTMLExport::html(rich).value_or("").size(); });
    const double plainExport = medianMilliseconds(11, [&] {
        written += templateBodyHTML({.plain = plain, .html = "", .isRich = false}).value_or("").size();
    });
    std::printf("paragraphs %d, UTF-16 units %d\nrich body as HTML %.2f ms\nplain body as HTML %.2f ms\n", paragraphs,
                rich.length(), richExport, plainExport);
    return written == 0 ? 1 : 0;
}
