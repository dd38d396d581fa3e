/*
 * Writes the body as plain text, and as HTML only when it has rich formatting, remembering the
 * last HTML that exported.
 */
#include "viewrules/editor/BodyWriteBack.h"

#include "editor/HTMLExport.h"
#include "editor/PlainTextBody.h"

namespace nalvo::editor {

BodyWriteBack::BodyWriteBack(std::shared_ptr<const FontCatalog> fonts)
    : exporter([](const AttributedText& text) { return HTMLExport::html(text); }), fonts_(std::move(fonts)) {}

BodyWriteBack::Result BodyWriteBack::write(const AttributedText& text) {
    Result result;
    result.fields.plain = plainTextFromAttributedString(text);
    if (text.empty() || !hasRichFormatting(text, *fonts_)) {
        // A plain body forgets the old HTML, so a failed export later cannot bring back text from
        // before it.
        lastGoodHTML.clear();
        return result;
    }
    result.fields.isRich = true;
    if (auto html = exporter(text)) {
        result.fields.html = std::move(*html);
        lastGoodHTML = result.fields.html;
    } else {
        result.fields.html = lastGoodHTML;
        result.exportFailed = true;
    }
    return result;
}

}  // namespace nalvo::editor
