/*
 * Asks for a link address in a modal sheet and puts the resulting link on an editor's selected
 * text. presentLinkSheetFor builds the callbacks and shows the sheet; the sheet checks the typed
 * text with normalizedLinkURL and calls back with the link or a cancel. Between them the callbacks
 * share the host's typed text, a flag telling whether the editor still exists, and a slot for the
 * sheet itself. Either answer ends in dismiss.
 */
#include "ui/editor/LinkSheet.h"
#include "ui/common/WindowOf.h"

#include "ui/editor/RichTextEditor.h"
#include "viewrules/editor/LinkAddress.h"

namespace nalvo::ui {

LinkSheet* LinkSheet::present(Gtk::Window& parent, const std::string& text, Actions actions) {
    auto* sheet = new LinkSheet(parent, text, std::move(actions));
    sheet->Gtk::Window::present();
    sheet->field_.grab_focus();
    return sheet;
}

LinkSheet::LinkSheet(Gtk::Window& parent, const std::string& text, Actions actions)
    : EditorSheet(parent, "link-sheet", "Insert Link", "Insert", 360, 16), actions_(std::move(actions)) {
    field_.set_name("link-sheet-address");
    field_.set_placeholder_text("https://example.com");
    field_.set_hexpand(true);
    field_.set_text(text);
    rows().append(field_);
    // The first text is set before the changed handler is connected, so it is not handed back as
    // typing and the button's state has to be worked out here.
    setDefaultEnabled(editor::normalizedLinkURL(text).has_value());
    field_.signal_changed().connect([this] {
        const std::string typed = field_.get_text();
        setDefaultEnabled(editor::normalizedLinkURL(typed).has_value());
        if (actions_.onTextChanged) actions_.onTextChanged(typed);
    });
    onDefault = [this] { insert(); };
    onCancel = [this] {
        if (actions_.onCancel) actions_.onCancel();
    };
}

void LinkSheet::insert() {
    const auto url = editor::normalizedLinkURL(std::string(field_.get_text()));
    if (!url || !actions_.onInsert) return;
    actions_.onInsert(*url);
}

LinkSheet* presentLinkSheetFor(RichTextEditor& editor, std::shared_ptr<std::string> linkURL) {
    auto* parent = ui::windowOf(editor);
    if (!parent) return nullptr;
    auto alive = std::make_shared<bool>(true);
    auto destroyed = editor.signal_destroy().connect([alive] { *alive = false; });
    // The callbacks are built before present returns the sheet, so they reach it through this
    // slot, which is filled afterwards.
    auto sheet = std::make_shared<LinkSheet*>(nullptr);
    // Typing goes on in the body, not on the button (or overflow menu) that asked for
    // the sheet, which the window would otherwise focus again.
    const auto backToBody = [&editor] { editor.view().grab_focus(); };
    *sheet = LinkSheet::present(
        *parent, *linkURL,
        {.onTextChanged = [linkURL](const std::string& typed) { *linkURL = typed; },
         .onInsert =
             [&editor, alive, linkURL, sheet, destroyed, backToBody](const std::string& url) mutable {
                 // If the editor was destroyed while the sheet was open, its reference is left
                 // alone; the typed text is still emptied and the sheet closed.
                 if (*alive) {
                     if (editor::applyLinkToSelection(editor.text(), url)) editor.controller().refreshFormattingState();
                     destroyed.disconnect();
                     backToBody();
                 }
                 linkURL->clear();
                 (*sheet)->dismiss();
             },
         .onCancel =
             [sheet, alive, destroyed, backToBody]() mutable {
                 if (*alive) {
                     destroyed.disconnect();
                     backToBody();
                 }
                 (*sheet)->dismiss();
             }});
    return *sheet;
}

}  // namespace nalvo::ui
