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

#include "SampleBody.h"

using namespace nalvo::editor;

namespace {

double medianMilliseconds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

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
