/*
 * Keeps a template's stored HTML in step with its editor: an edit runs commitBody, which exports
 * the body and passes the HTML to onBodyChanged when it differs from what is stored. A failed
 * export leaves the stored HTML alone, and reported_ limits a run of failures to one report until
 * an export succeeds.
 */
#include "ui/editor/TemplateBodyEditor.h"

#include "base/Log.h"
#include "viewrules/editor/TemplateRules.h"

namespace nalvo::ui {

TemplateBodyEditor::TemplateBodyEditor(std::shared_ptr<editor::RichTextEditorController> controller,
                                       std::string storedHTML)
    : RichTextEditor(std::move(controller)), storedHTML_(std::move(storedHTML)) {
    set_name("template-body-editor");
    setDefaultFont(editor::FontCatalog::shared()->systemFont());
    setPasteAdoptsDefaultFont(false);
    setPasteKeepsColors(false);
    setZoom(1.0);
    setMarkdownShortcuts(false);
    // Loading shows the stored body and writes nothing back.
    if (!storedHTML_.empty()) setBody({.plain = "", .html = storedHTML_, .isRich = true});
    signalExportFailed().connect([this] {
        if (!reported_ && onExportFailed) onExportFailed();
        reported_ = true;
    });
    signalBodyChanged().connect([this] { commitBody(); });
}

void TemplateBodyEditor::commitBody() {
    bool failed = false;
    // body() emits the failure signal while it runs, so a short-lived handler is enough to tell
    // whether this call failed; it captures a local and is cut right after.
    auto watch = signalExportFailed().connect([&failed] { failed = true; });
    const editor::BodyFields& fields = body();
    watch.disconnect();
    if (failed) return;  // the rich export failed: what is stored stays
    const auto html = editor::templateBodyHTML(fields, writer().exporter);
    if (!html) {
        log::error("editor", "A template body could not be written as HTML; the stored body was kept.");
        if (!reported_ && onExportFailed) onExportFailed();
        reported_ = true;
        return;
    }
    reported_ = false;
    if (*html == storedHTML_) return;
    storedHTML_ = *html;
    if (onBodyChanged) onBodyChanged(storedHTML_);
}

}  // namespace nalvo::ui
