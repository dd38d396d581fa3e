#pragma once

#include "ui/editor/EditorSheet.h"

#include <gtkmm/entry.h>

#include <functional>
#include <memory>
#include <string>

namespace nalvo::ui {

class RichTextEditor;

// "Insert Link": the address for a link on the selected text. The typed text is the
// host's: it starts from `text` and every keystroke is handed back through
// `onTextChanged`. "Insert" is enabled only while the text makes a link
// (normalizedLinkURL) and hands that link to `onInsert`; the sheet changes no text
// and leaves closing (`dismiss`) to the host.
class LinkSheet : public EditorSheet {
public:
    struct Actions {
        std::function<void(const std::string&)> onTextChanged;
        std::function<void(const std::string& url)> onInsert;
        std::function<void()> onCancel;
    };
    // Shows the sheet over `parent`; it owns itself.
    static LinkSheet* present(Gtk::Window& parent, const std::string& text, Actions actions);

    Gtk::Entry& field() { return field_; }

private:
    LinkSheet(Gtk::Window& parent, const std::string& text, Actions actions);
    void insert();

    Actions actions_;
    Gtk::Entry field_;
};

// The hosts' way with the sheet: the link goes on the editor's selected text (nothing
// when none is selected), the formatting state is refreshed, the sheet closes and the
// typed text is emptied; Cancel closes it and keeps the text for the next time.
// `linkURL` is the host's typed text. Null when the editor is in no window.
LinkSheet* presentLinkSheetFor(RichTextEditor& editor, std::shared_ptr<std::string> linkURL);

}  // namespace nalvo::ui
