#pragma once

#include "ui/editor/EditorSheet.h"
#include "viewrules/editor/TemplateRules.h"

#include <gtkmm/entry.h>
#include <gtkmm/switch.h>

#include <functional>
#include <optional>
#include <string>

namespace nalvo::state {
class StatusLine;
class TemplateList;
}  // namespace nalvo::state

namespace nalvo::ui {

class RichTextEditor;

// "Save as Template": a name, an optional ";" shortcut (filtered as typed), and, when
// they apply, whether the subject goes along and whether the template is only for the
// sending account. "Save" is enabled while the name is more than spaces and tabs. The
// sheet stores nothing and leaves closing (`dismiss`) to the presenter.
class SaveAsTemplateSheet : public EditorSheet {
public:
    struct Actions {
        std::function<void(const editor::SaveTemplateAnswers&)> onSave;
        std::function<void()> onCancel;
    };
    static SaveAsTemplateSheet* present(Gtk::Window& parent, std::optional<std::string> accountEmail, bool hasSubject,
                                        Actions actions);

    Gtk::Entry& nameField() { return name_; }
    Gtk::Entry& shortcutField() { return shortcut_; }

private:
    SaveAsTemplateSheet(Gtk::Window& parent, std::optional<std::string> accountEmail, bool hasSubject, Actions actions);
    Gtk::Box& toggleRow(Gtk::Switch& toggle, const std::string& label, const char* name);

    std::optional<std::string> accountEmail_;
    bool hasSubject_;
    Actions actions_;
    Gtk::Entry name_;
    Gtk::Entry shortcut_;
    Gtk::Switch includeSubject_;
    Gtk::Switch onlyThisAccount_;
    bool filtering_ = false;
};

// Saves the message being written as a template, after asking with the sheet: the
// body as HTML (the rich HTML, else the plain text's export), the subject and the
// account limit as answered, appended to the list. A body that cannot be written as
// HTML is reported in the status line and nothing is saved.
SaveAsTemplateSheet* presentSaveAsTemplate(Gtk::Window& parent, RichTextEditor& body, std::string subject,
                                           std::optional<std::string> accountEmail, state::TemplateList& templates,
                                           state::StatusLine& status);

}  // namespace nalvo::ui
