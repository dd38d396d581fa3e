#pragma once

#include "base/UUID.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/editor/RichTextEditorController.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dropdown.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stringlist.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

class DescribedToggleRow;
class SettingsSectionCard;
class TemplateBodyEditor;

// The Templates pane of the settings: the ";" completion switch, one row per template
// (a click opens or closes its editor, the bin deletes it at once), "Add Template",
// the editor of the selected template and the list of variables. Every edit goes
// straight into the state object's list, which stores it; the pane keeps no copy.
class TemplatesPane : public Gtk::ScrolledWindow {
public:
    explicit TemplatesPane(state::AppState& state);
    ~TemplatesPane() override;

    const std::optional<UUID>& selectedID() const { return selectedID_; }
    // What a click on a row does.
    void toggleSelection(const UUID& id);
    void addTemplate();
    void deleteTemplate(const UUID& id);

    // The open editor's parts, null while none is open.
    TemplateBodyEditor* bodyEditor() { return bodyEditor_; }
    Gtk::Entry* nameField() { return name_; }
    Gtk::Entry* shortcutField() { return shortcut_; }
    Gtk::DropDown* accountPicker() { return account_; }
    Gtk::Entry* subjectField() { return subject_; }
    // The address typed in the link sheet, kept between presentations.
    const std::string& linkURL() const { return *linkURL_; }

private:
    void refresh();
    void rebuildRows();
    void updateRows();
    Gtk::Widget& templateRow(const UUID& id);
    void rebuildEditor();
    void fillAccounts();
    void syncFields();
    // Applies an edit to the selected template and stores the list.
    void editSelected(const std::function<void(editor::MailTemplate&)>& edit);
    void buildVariables(Gtk::Box& into);

    state::AppState& state_;
    std::shared_ptr<editor::RichTextEditorController> bodyController_ =
        std::make_shared<editor::RichTextEditorController>();
    std::optional<UUID> selectedID_;
    std::optional<UUID> editorID_;  // the template the editor was made for
    std::shared_ptr<std::string> linkURL_ = std::make_shared<std::string>();

    Gtk::Box column_;
    SettingsSectionCard* listCard_ = nullptr;
    DescribedToggleRow* shortcutsToggle_ = nullptr;
    Gtk::Label* emptyText_ = nullptr;
    Gtk::Box* rows_ = nullptr;
    std::vector<UUID> rowIDs_;
    std::map<UUID, std::pair<Gtk::Label*, Gtk::Label*>> rowLabels_;  // title, caption
    std::map<UUID, Gtk::Widget*> rowWidgets_;
    SettingsSectionCard* editCard_ = nullptr;
    Gtk::Entry* name_ = nullptr;
    Gtk::Entry* shortcut_ = nullptr;
    Gtk::DropDown* account_ = nullptr;
    Glib::RefPtr<Gtk::StringList> accountChoices_;
    std::vector<std::string> accountEmails_;
    Gtk::Entry* subject_ = nullptr;
    TemplateBodyEditor* bodyEditor_ = nullptr;
    int syncing_ = 0;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
