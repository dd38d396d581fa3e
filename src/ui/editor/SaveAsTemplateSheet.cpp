/*
 * Asks for a template's name, shortcut and options, then builds a template from the message being
 * written and appends it to the list. presentSaveAsTemplate supplies the callbacks; the sheet
 * gathers the field values, passes them through saveTemplateAnswers and hands the result to
 * onSave, which reads the body only then, so edits made up to that moment count. The callbacks
 * hold the editor, the list and the status line by reference, so these must still exist when the
 * user saves.
 */
#include "ui/editor/SaveAsTemplateSheet.h"

#include "state/StatusLine.h"
#include "state/TemplateList.h"
#include "ui/editor/RichTextEditor.h"

#include <gtkmm/label.h>

#include <algorithm>
#include <memory>

namespace nalvo::ui {

SaveAsTemplateSheet* SaveAsTemplateSheet::present(Gtk::Window& parent, std::optional<std::string> accountEmail,
                                                  bool hasSubject, Actions actions) {
    auto* sheet = new SaveAsTemplateSheet(parent, std::move(accountEmail), hasSubject, std::move(actions));
    sheet->Gtk::Window::present();
    sheet->name_.grab_focus();
    return sheet;
}

SaveAsTemplateSheet::SaveAsTemplateSheet(Gtk::Window& parent, std::optional<std::string> accountEmail, bool hasSubject,
                                         Actions actions)
    : EditorSheet(parent, "save-template-sheet", "Save as Template", "Save", 380, 14),
      accountEmail_(std::move(accountEmail)),
      hasSubject_(hasSubject),
      actions_(std::move(actions)) {
    name_.set_name("save-template-name");
    name_.set_placeholder_text("Name");
    name_.set_hexpand(true);
    rows().append(name_);

    auto* shortcutRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* semicolon = Gtk::make_managed<Gtk::Label>(";");
    semicolon->add_css_class("dim-label");
    shortcut_.set_name("save-template-shortcut");
    shortcut_.set_placeholder_text("Shortcut (optional)");
    shortcut_.set_hexpand(true);
    shortcutRow->set_valign(Gtk::Align::CENTER);
    shortcutRow->append(*semicolon);
    shortcutRow->append(shortcut_);
    rows().append(*shortcutRow);

    // A row that is left out leaves its switch off; on saving, the sheet passes on whether the
    // choice was offered as well as the switch's state.
    if (hasSubject_) {
        includeSubject_.set_active(true);
        rows().append(toggleRow(includeSubject_, "Include the subject", "save-template-include-subject"));
    }
    if (accountEmail_) rows().append(toggleRow(onlyThisAccount_, "Only for " + *accountEmail_, "save-template-only-account"));

    auto* tip = Gtk::make_managed<Gtk::Label>("Tip: write {first_name}, {my_name} or your own {fields} in the message before saving.");
    tip->add_css_class("caption");
    tip->add_css_class("dim-label");
    tip->set_xalign(0);
    tip->set_wrap(true);
    rows().append(*tip);

    // The name starts empty and the changed signal comes with edits, so the starting state is set
    // by hand.
    setDefaultEnabled(false);
    name_.signal_changed().connect([this] { setDefaultEnabled(editor::canSaveTemplate(std::string(name_.get_text()))); });
    shortcut_.signal_changed().connect([this] {
        // The set_text below emits the changed signal again from inside this handler; the flag
        // makes that nested call return at once.
        if (filtering_) return;
        const std::string typed = shortcut_.get_text();
        const std::string cleaned = editor::cleanedTemplateShortcut(typed);
        if (cleaned == typed) return;
        // The field shows only what is stored: a dropped character never stays visible.
        filtering_ = true;
        // Read before set_text, which moves the caret. The position counts characters, so it is
        // capped by the length of the ustring and not by bytes: with the caret at 6 and 5
        // characters left, it goes to 5.
        const int caret = shortcut_.get_position();
        shortcut_.set_text(cleaned);
        shortcut_.set_position(std::min(caret, int(Glib::ustring(cleaned).size())));
        filtering_ = false;
    });
    onDefault = [this] {
        if (!actions_.onSave) return;
        actions_.onSave(editor::saveTemplateAnswers(std::string(name_.get_text()), std::string(shortcut_.get_text()),
                                                    includeSubject_.get_active(), hasSubject_,
                                                    onlyThisAccount_.get_active(), accountEmail_.has_value()));
    };
    onCancel = [this] {
        if (actions_.onCancel) actions_.onCancel();
    };
}

// The switch is a member of the sheet and the row a managed widget, so the caller has to append
// the returned row to a container, which then owns it.
Gtk::Box& SaveAsTemplateSheet::toggleRow(Gtk::Switch& toggle, const std::string& label, const char* name) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    toggle.set_name(name);
    toggle.set_valign(Gtk::Align::CENTER);
    auto* text = Gtk::make_managed<Gtk::Label>(label);
    text->set_xalign(0);
    // The whole address, wrapped when long.
    text->set_wrap(true);
    // An address has no spaces to break at, so a long one may break inside the word.
    text->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    text->set_hexpand(true);
    row->append(toggle);
    row->append(*text);
    return *row;
}

SaveAsTemplateSheet* presentSaveAsTemplate(Gtk::Window& parent, RichTextEditor& body, std::string subject,
                                           std::optional<std::string> accountEmail, state::TemplateList& templates,
                                           state::StatusLine& status) {
    // Filled once present returns; the callbacks, built before that, reach the sheet through it.
    auto sheet = std::make_shared<SaveAsTemplateSheet*>(nullptr);
    const bool hasSubject = editor::messageHasSubject(subject);
    *sheet = SaveAsTemplateSheet::present(
        parent, accountEmail, hasSubject,
        {.onSave =
             [sheet, &body, &templates, &status, subject, accountEmail](const editor::SaveTemplateAnswers& answers) {
                 // Closed first: the status line and the list may redraw the window below.
                 (*sheet)->dismiss();
                 // Has to precede body(), so that the fields take in whatever leaving the source
                 // does to the text.
                 body.controller().exitMarkdownSource();
                 const editor::BodyFields fields = body.body();
                 // A rich body is written afresh, so an export that fails now is seen
                 // now, not hidden behind the HTML of an earlier version.
                 const std::optional<std::string> html =
                     fields.isRich ? body.writer().exporter(body.text().text()) : editor::templateBodyHTML(fields);
                 // The sheet is already dismissed here, so the failure shows in the status line
                 // and the list is left as it was.
                 if (!html) {
                     status.showErrorMessage("The message could not be saved as a template: its text could not be written as HTML.");
                     return;
                 }
                 templates.append(editor::templateFromMessage(answers, subject, *html, accountEmail));
             },
         .onCancel = [sheet] { (*sheet)->dismiss(); }});
    return *sheet;
}

}  // namespace nalvo::ui
