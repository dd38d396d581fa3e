// Per-edit costs of the compose body model on a long message: the plain text and the
// rich test run after every keystroke, the Markdown conversions on every switch, and
// the model's own part of a typed character and of bold over the whole body.
// Run: nalvo_bench_editor [paragraph count] (default 2000). Prints medians in ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editor/MarkdownFormatting.h"
#include "editor/PlainTextBody.h"

#include "MedianTime.h"
#include "SampleBody.h"

using namespace nalvo::editor;

int main(int argc, char** argv) {
    const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 2000;
    const Font base{"Helvetica", 13};
    const FontCatalog fonts({{"Helvetica"}});
    const std::string source = markdownSampleBody(paragraphs);
    AttributedText body;
    const double read = medianMilliseconds(5, [&] { body = MarkdownFormatting::attributedString(source, base, std::nullopt, fonts); });
    std::string written;
    const double write = medianMilliseconds(5, [&] { written = MarkdownFormatting::markdown(body, base); });
    std::string plain;
    const double plainText = medianMilliseconds(11, [&] { plain = plainTextFromAttributedString(body); });
    // Plain text everywhere but the last character, so the rich test walks the whole body;
    // every other paragraph carries a mark that is not rich, so there are many runs.
    AttributedText mostlyPlain = AttributedText::fromUTF8(plain, defaultTextAttributes(fonts));
    const auto lines = mostlyPlain.paragraphs();
    for (std::size_t i = 1; i < lines.size(); i += 2) mostlyPlain.addAttributes(lines[i].enclosing, TextAttributes{.markdownQuote = true});
    mostlyPlain.addAttributes({mostlyPlain.length() - 1, 1}, TextAttributes{.underlineStyle = 1});
    bool rich = false;
    const double richTest = medianMilliseconds(11, [&] { rich = hasRichFormatting(mostlyPlain, fonts); });
    // The model's share of a keystroke and of bold over everything in the formatted body.
    AttributedText edited = body;
    std::int32_t caret = edited.length() / 2;
    const double keystroke = medianMilliseconds(201, [&] {
        edited.replace({caret, 0}, AttributedText(icu::UnicodeString(u'a'), edited.attributesAt(caret)));
        ++caret;
    });
    const double bold = medianMilliseconds(11, [&] {
        edited.modifyAttributes({0, edited.length()}, [&](TextAttributes& a) {
            const Font font = a.font.value_or(base);
            a.font = font.withTraits(font.traits ^ FontTraits::bold);
        });
    });
    std::printf("paragraphs %d, UTF-16 units %d, runs %zu (rich test over %zu)\n", paragraphs, body.length(),
                body.runs().size(), mostlyPlain.runs().size());
    std::printf("attributedString %.2f ms\nmarkdown %.2f ms\nplainText %.2f ms\nhasRichFormatting %.2f ms (%s)\n", read, write,
                plainText, richTest, rich ? "rich" : "plain");
    std::printf("keystroke replace %.4f ms\nbold on everything %.2f ms\n", keystroke, bold);
    return written.size() == 0 || plain.empty() ? 1 : 0;
}
