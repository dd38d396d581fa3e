/*
 * Lets the user list, add, delete and edit message templates, with every edit stored as it is
 * made. The template list in the state object is the source of truth: fields write to it through
 * editSelected(), and refresh() brings rows and editor back in line with it. selectedID_ says
 * which template is wanted, while editorID_ says which one the fields were built for. Whenever
 * code fills the fields or the account choices, syncing_ is raised so the change handlers do not
 * store those values as edits.
 */
#include "ui/settings/TemplatesPane.h"

#include "state/AppState.h"
#include "ui/common/Accessible.h"
#include "ui/common/FormLabelRow.h"
#include "ui/common/SettingsSectionCard.h"
#include "ui/editor/ComposeFormattingToolbar.h"
#include "ui/editor/LinkSheet.h"
#include "ui/editor/TemplateBodyEditor.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/editor/TemplateRules.h"
#include "ui/common/Tooltip.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>

#include <algorithm>

namespace nalvo::ui {

namespace {

// Pairs of token and description, shown in this order by buildVariables(). This table is display
// text only; changing it does not change what gets filled in.
const char* const kVariables[][2] = {
    {"{first_name}", "First name of the first To recipient"},
    {"{name}", "Full name of the first To recipient"},
    {"{email}", "Address of the first To recipient"},
    {"{my_name}", "Your sending name for the account"},
    {"{date}", "Today's date"},
    {"{clipboard}", "The text you last copied"},
};

// The text can be selected for copying but is skipped by the Tab key. The order counts, because
// GTK makes a label focusable when it becomes selectable. The label is managed, so the caller must
// put it in a container.
Gtk::Label& plainLabel(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_selectable(true);
    label->set_focusable(false);
    return *label;
}

// Keeps the list order, so comparing two results reveals additions, removals and moves, but not
// edits within a template.
std::vector<UUID> idsOf(const std::vector<editor::MailTemplate>& templates) {
    std::vector<UUID> ids;
    for (const auto& t : templates) ids.push_back(t.id);
    return ids;
}

// Puts `text` in the field unless it already shows it (a write would move the caret).
void showText(Gtk::Entry& field, const std::string& text) {
    if (std::string(field.get_text()) != text) field.set_text(text);
}

}  // namespace

TemplatesPane::TemplatesPane(state::AppState& state) : state_(state), column_(Gtk::Orientation::VERTICAL, 16) {
    set_name("settings-pane-templates");
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    set_overlay_scrolling(false);
    set_hexpand(true);
    set_vexpand(true);
    column_.set_margin_start(16);
    column_.set_margin_end(16);
    column_.set_margin_bottom(16);
    column_.set_valign(Gtk::Align::START);
    set_child(column_);

    listCard_ = Gtk::make_managed<SettingsSectionCard>(
        "Templates",
        "Reusable messages. Insert one from the Templates button in the compose toolbar. Stored on this computer and "
        "included in settings export.");
    listCard_->set_name("templates-card");
    auto& list = listCard_->content();
    list.set_spacing(10);
    // The switch is written through templateList() but read from the preferences. A handler
    // further down follows that preference, so a change made elsewhere also moves the switch.
    shortcutsToggle_ = Gtk::make_managed<DescribedToggleRow>(
        "Insert with ; and a shortcut",
        "Typing ; and the start of a template's shortcut in the message, after a space or at the start of a line, "
        "lists the matching templates. Enter or Tab inserts one.",
        state_.preferences().templateShortcuts.get(),
        lifetime_.guard([this](bool on) { state_.templateList().setShortcutsEnabled(on); }));
    shortcutsToggle_->set_name("templates-shortcuts-toggle");
    list.append(*shortcutsToggle_);
    emptyText_ = &plainLabel("No templates yet. Add one here, or use Save as Template in compose.");
    emptyText_->set_name("templates-empty");
    emptyText_->add_css_class("dim-label");
    emptyText_->set_wrap(true);
    list.append(*emptyText_);
    rows_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    rows_->set_name("templates-rows");
    list.append(*rows_);
    auto* addRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* add = Gtk::make_managed<Gtk::Button>();
    auto* addContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* plus = Gtk::make_managed<Gtk::Image>();
    plus->set_from_icon_name(symbolicIconName("plus"));
    addContent->append(*plus);
    addContent->append(*Gtk::make_managed<Gtk::Label>("Add Template"));
    add->set_child(*addContent);
    setAccessibleLabel(*add, "Add Template");
    add->set_name("templates-add");
    add->set_halign(Gtk::Align::START);
    add->signal_clicked().connect([this] { addTemplate(); });
    addRow->append(*add);
    list.append(*addRow);
    column_.append(*listCard_);

    editCard_ = Gtk::make_managed<SettingsSectionCard>("Edit Template", std::nullopt);
    editCard_->set_name("template-edit-card");
    // Stays hidden until refresh() finds a selected template.
    editCard_->set_visible(false);
    column_.append(*editCard_);

    auto* variables = Gtk::make_managed<SettingsSectionCard>(
        "Variables",
        "Written in braces in the subject or message. Built-in ones are filled in when the template is inserted; any "
        "other {name} becomes a highlighted field, and Tab moves between fields.");
    variables->set_name("templates-variables-card");
    buildVariables(variables->content());
    column_.append(*variables);

    // The choices model is created once and handed to each account drop-down built later.
    // fillAccounts() runs before refresh(), so the model and accountEmails_ are ready by the time
    // an editor could need them.
    accountChoices_ = Gtk::StringList::create({});
    lifetime_ += state_.preferences().templates.signalChanged().connect([this] { refresh(); });
    lifetime_ += state_.preferences().templateShortcuts.signalChanged().connect(
        [this] { shortcutsToggle_->row().setOn(state_.preferences().templateShortcuts.get()); });
    lifetime_ += state_.accountList().accounts.signalChanged().connect([this] { fillAccounts(); });
    fillAccounts();
    refresh();
}

TemplatesPane::~TemplatesPane() = default;

void TemplatesPane::buildVariables(Gtk::Box& into) {
    into.set_spacing(4);
    for (const auto& [token, description] : kVariables) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
        row->set_valign(Gtk::Align::BASELINE);
        auto& tokenLabel = plainLabel(token);
        tokenLabel.add_css_class("monospace");
        // A common minimum width makes the tokens a column, so the descriptions start at the same
        // place as long as each token fits in it.
        tokenLabel.set_size_request(110, -1);
        tokenLabel.set_valign(Gtk::Align::BASELINE);
        auto& descriptionLabel = plainLabel(description);
        descriptionLabel.add_css_class("dim-label");
        descriptionLabel.set_wrap(true);
        descriptionLabel.set_valign(Gtk::Align::BASELINE);
        row->append(tokenLabel);
        row->append(descriptionLabel);
        into.append(*row);
    }
}

// The selection belongs to this pane and not to the stored preferences, so no signal announces it
// and refresh() has to be called here.
void TemplatesPane::toggleSelection(const UUID& id) {
    selectedID_ = editor::selectionAfterClicking(selectedID_, id);
    refresh();
}

void TemplatesPane::addTemplate() {
    auto made = editor::newPaneTemplate();
    // Copied first, because the template is moved into the list below.
    const UUID id = made.id;
    selectedID_ = id;  // before the list announces it, so the editor opens on it at once
    state_.templateList().append(std::move(made));
    refresh();
}

// The new selection is worked out before the removal, so a refresh set off by the list's own
// signal already sees it. Done afterwards, that refresh would still look for the deleted id.
void TemplatesPane::deleteTemplate(const UUID& id) {
    selectedID_ = editor::selectionAfterDeleting(selectedID_, id);
    state_.templateList().remove(id);
    refresh();
}

// Edits a copy of the stored template and puts the copy back whole. It goes by editorID_, the
// template the fields were built for, so a pending selection change cannot send text to another
// template. The edit is dropped when the fields are being filled by code, when no editor is open,
// or when the template has left the list.
void TemplatesPane::editSelected(const std::function<void(editor::MailTemplate&)>& edit) {
    if (syncing_ || !editorID_) return;
    const auto* current = state_.templateList().find(*editorID_);
    if (!current) return;
    editor::MailTemplate changed = *current;
    edit(changed);
    state_.templateList().replace(changed);
}

// Does the least work that brings the pane in line with the list. With ids A, B before and after,
// a renamed B only gets new label text; B, A or A alone rebuilds the rows. The editor is treated
// alike: it is rebuilt for another template or a foreign body, and otherwise only its fields are
// synced, which keeps the widgets and the keyboard focus.
void TemplatesPane::refresh() {
    const auto& templates = state_.templateList().templates();
    if (idsOf(templates) != rowIDs_) {
        rebuildRows();
    } else {
        updateRows();
    }
    emptyText_->set_visible(templates.empty());
    const auto* selected = editor::selectedTemplate(templates, selectedID_);
    for (const auto& [id, row] : rowWidgets_) {
        if (selected && id == selected->id) {
            row->add_css_class("selected");
        } else {
            row->remove_css_class("selected");
        }
    }
    if (!selected) {
        if (editorID_) {
            // The pointers are cleared before the widgets are removed, because removal may destroy
            // them. From here on editSelected() and syncFields() return early on the empty
            // editorID_, and fillAccounts() sees that there is no drop-down to update.
            editorID_.reset();
            bodyEditor_ = nullptr;
            name_ = shortcut_ = subject_ = nullptr;
            account_ = nullptr;
            while (auto* child = editCard_->content().get_first_child()) editCard_->content().remove(*child);
        }
        editCard_->set_visible(false);
        return;
    }
    editCard_->set_visible(true);
    // A body changed elsewhere (a settings import) is shown afresh; the editor's own
    // changes are already what the list holds.
    if (editorID_ != selected->id || (bodyEditor_ && selected->bodyHTML != bodyEditor_->storedHTML())) {
        rebuildEditor();
    } else {
        syncFields();
    }
}

// The two maps hold plain pointers to widgets of the removed rows, so they are emptied before
// templateRow() fills them again. New rows have blank labels until the closing updateRows().
void TemplatesPane::rebuildRows() {
    while (auto* child = rows_->get_first_child()) rows_->remove(*child);
    rowLabels_.clear();
    rowWidgets_.clear();
    // Repeated ids are kept here although they get one row. For A, B, A there are two rows but
    // three ids; storing only two would make the comparison in refresh() fail every time and
    // rebuild the rows on each change.
    rowIDs_ = idsOf(state_.templateList().templates());
    for (const auto& id : rowIDs_) {
        if (rowWidgets_.contains(id)) continue;  // a repeated id is listed once
        rows_->append(templateRow(id));
    }
    updateRows();
}

// Sets the label texts by id and leaves the widgets in place. If an id occurs twice, both
// templates write to the same row and the later one is what it shows.
void TemplatesPane::updateRows() {
    for (const auto& t : state_.templateList().templates()) {
        const auto found = rowLabels_.find(t.id);
        if (found == rowLabels_.end()) continue;
        found->second.first->set_text(editor::templateRowTitle(t));
        found->second.second->set_text(editor::templateRowCaption(t));
    }
}

// Builds one row and records its labels and box under the id, which updateRows() and the
// highlighting in refresh() depend on. The handlers capture the id and not a template pointer,
// since edits and deletions change the list while the row exists.
Gtk::Widget& TemplatesPane::templateRow(const UUID& id) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_name("template-row");
    row->add_css_class("nalvo-template-row");
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(symbolicIconName("doc.text"));
    icon->add_css_class("dim-label");
    row->append(*icon);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 1);
    texts->set_hexpand(true);
    auto* title = Gtk::make_managed<Gtk::Label>();
    title->set_name("template-row-title");
    title->set_xalign(0);
    title->set_ellipsize(Pango::EllipsizeMode::END);
    auto* caption = Gtk::make_managed<Gtk::Label>();
    caption->set_name("template-row-caption");
    caption->set_xalign(0);
    caption->set_ellipsize(Pango::EllipsizeMode::END);
    caption->add_css_class("caption");
    caption->add_css_class("dim-label");
    texts->append(*title);
    texts->append(*caption);
    row->append(*texts);
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_icon_name(symbolicIconName("trash"));
    remove->set_name("template-row-delete");
    remove->add_css_class("flat");
    remove->add_css_class("error");
    ui::setTooltip(*remove, "Delete template");
    remove->set_valign(Gtk::Align::CENTER);
    gtk_accessible_update_property(GTK_ACCESSIBLE(remove->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Delete template", -1);
    remove->signal_clicked().connect([this, id] { deleteTemplate(id); });
    row->append(*remove);

    auto click = Gtk::GestureClick::create();
    // The gesture sits on the whole row, so x and y are in the row's coordinates and pick() finds
    // the widget under the pointer. That may be the image inside the bin button rather than the
    // button itself, hence the ancestor test as well.
    click->signal_released().connect([this, id, remove, row](int, double x, double y) {
        // The bin has its own action.
        if (row->pick(x, y) && (row->pick(x, y) == remove || row->pick(x, y)->is_ancestor(*remove))) return;
        // Deferred: the click may rebuild the rows, this one among them.
        lifetime_.idle([this, id] { toggleSelection(id); });
    });
    row->add_controller(click);
    // The keyboard's way to the same: Enter or Space on the focused row.
    row->set_focusable(true);
    auto keys = Gtk::EventControllerKey::create();
    // Returning true stops the key from being handled further; other keys return false and pass
    // on. The closing false connects the handler ahead of the default one, which is what lets its
    // return value take effect.
    keys->signal_key_pressed().connect(
        [this, id](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Return && keyval != GDK_KEY_KP_Enter && keyval != GDK_KEY_space) return false;
            lifetime_.idle([this, id] { toggleSelection(id); });
            return true;
        },
        false);
    row->add_controller(keys);
    rowLabels_[id] = {title, caption};
    rowWidgets_[id] = row;
    return *row;
}

// Keeps the choices one place ahead of accountEmails_: entry 0 is "All accounts" and entry i + 1
// is accountEmails_[i]. Both are filled in the same loop, and the account handler and syncFields()
// rely on that offset.
void TemplatesPane::fillAccounts() {
    accountEmails_.clear();
    std::vector<Glib::ustring> titles{"All accounts"};
    for (const auto& account : state_.accountList().accounts.get()) {
        accountEmails_.push_back(account.email);
        titles.push_back(account.email);
    }
    // Replacing the entries can move the selection of an open drop-down, and its handler would
    // then store an account the user never chose. The final syncFields() selects the entry that
    // matches the template again. Being a count, syncing_ also holds when one guarded section runs
    // inside another.
    ++syncing_;
    accountChoices_->splice(0, accountChoices_->get_n_items(), titles);
    --syncing_;
    if (account_) syncFields();
}

// Requires selectedID_ to name a template in the list; refresh() calls it only after finding the
// selected one. The fields start empty with their handlers connected, and syncFields() fills them
// at the end.
void TemplatesPane::rebuildEditor() {
    auto& content = editCard_->content();
    while (auto* child = content.get_first_child()) content.remove(*child);
    const auto* selected = state_.templateList().find(*selectedID_);
    editorID_ = selected->id;
    // Copied because the pointer leads into the list, whose entries are replaced by edits, while
    // the body is needed only further down.
    const std::string storedBody = selected->bodyHTML;

    name_ = Gtk::make_managed<Gtk::Entry>();
    name_->set_name("template-name");
    name_->set_placeholder_text("Name");
    name_->set_hexpand(true);
    // Filling the field from syncFields() also ends up here; the syncing_ test inside
    // editSelected() discards it.
    name_->signal_changed().connect([this] { editSelected([this](auto& t) { t.name = name_->get_text(); }); });
    content.append(*Gtk::make_managed<FormLabelRow>("Name", FormLabelAlignment::firstBaseline, false, 0, *name_));

    auto* shortcutRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    shortcutRow->set_valign(Gtk::Align::CENTER);
    auto* semicolon = Gtk::make_managed<Gtk::Label>(";");
    semicolon->add_css_class("dim-label");
    shortcut_ = Gtk::make_managed<Gtk::Entry>();
    shortcut_->set_name("template-shortcut");
    shortcut_->set_placeholder_text("thanks");
    shortcut_->set_size_request(160, -1);
    shortcut_->set_halign(Gtk::Align::START);
    // Stores the cleaned shortcut, then corrects the field if it shows something else. The
    // correction fires this same signal, so the check of syncing_ comes first and ends the second
    // call.
    shortcut_->signal_changed().connect([this] {
        if (syncing_) return;
        const std::string cleaned = editor::cleanedTemplateShortcut(std::string(shortcut_->get_text()));
        editSelected([&](auto& t) { t.shortcut = cleaned; });
        // The field shows the stored form: a typed space or capital never stays.
        if (std::string(shortcut_->get_text()) != cleaned) {
            ++syncing_;
            // Read before set_text() can move the caret, then limited to the new length. A caret
            // at 5 in a text cleaned down to 4 characters goes to 4. The length comes from
            // Glib::ustring because entry positions count characters, while std::string would
            // count bytes.
            const int caret = shortcut_->get_position();
            shortcut_->set_text(cleaned);
            shortcut_->set_position(std::min(caret, int(Glib::ustring(cleaned).size())));
            --syncing_;
        }
    });
    shortcutRow->append(*semicolon);
    shortcutRow->append(*shortcut_);
    content.append(*Gtk::make_managed<FormLabelRow>("Shortcut", FormLabelAlignment::firstBaseline, false, 0, *shortcutRow));

    account_ = Gtk::make_managed<Gtk::DropDown>(accountChoices_, Glib::RefPtr<Gtk::Expression<Glib::ustring>>());
    account_->set_name("template-account");
    account_->set_halign(Gtk::Align::START);
    gtk_accessible_update_property(GTK_ACCESSIBLE(account_->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Account", -1);
    nameDropDownButton(*account_);
    // Turns the position back into an address: 0 means no limit to an account, and 2 means
    // accountEmails_[1]. No selection or a position beyond the addresses is also stored as no
    // limit, so the index is never out of range.
    account_->property_selected().signal_changed().connect([this] {
        if (syncing_) return;
        const guint chosen = account_->get_selected();
        std::optional<std::string> email;
        if (chosen != GTK_INVALID_LIST_POSITION && chosen > 0 && chosen - 1 < accountEmails_.size()) {
            email = accountEmails_[chosen - 1];
        }
        editSelected([&](auto& t) { t.accountEmail = email; });
    });
    content.append(*Gtk::make_managed<FormLabelRow>("Account", FormLabelAlignment::firstBaseline, false, 0, *account_));

    subject_ = Gtk::make_managed<Gtk::Entry>();
    subject_->set_name("template-subject");
    subject_->set_placeholder_text("Optional, fills an empty Subject");
    subject_->set_hexpand(true);
    subject_->signal_changed().connect([this] { editSelected([this](auto& t) { t.subject = subject_->get_text(); }); });
    content.append(*Gtk::make_managed<FormLabelRow>("Subject", FormLabelAlignment::firstBaseline, false, 0, *subject_));

    auto* bodyBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    bodyBox->add_css_class("nalvo-template-body-box");
    bodyBox->set_overflow(Gtk::Overflow::HIDDEN);
    bodyBox->set_hexpand(true);
    // The toolbar and the body editor below are given the same bodyController_, which is what
    // connects them. It belongs to the pane and so outlasts each rebuilt editor.
    auto* toolbar = Gtk::make_managed<ComposeFormattingToolbar>(bodyController_);
    // The toolbar is wider than a narrow settings pane: it scrolls sideways there.
    auto* toolbarScroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    toolbarScroller->set_policy(Gtk::PolicyType::AUTOMATIC, Gtk::PolicyType::NEVER);
    toolbarScroller->set_propagate_natural_height(true);
    toolbarScroller->set_child(*toolbar);
    bodyBox->append(*toolbarScroller);
    bodyEditor_ = Gtk::make_managed<TemplateBodyEditor>(bodyController_, storedBody);
    bodyEditor_->set_size_request(-1, 160);
    bodyEditor_->set_margin(4);
    // refresh() compares the HTML stored here with the editor's storedHTML(). The two must agree,
    // or a change typed by the user would look like one from elsewhere and rebuild the editor
    // under the caret.
    bodyEditor_->onBodyChanged = [this](const std::string& html) { editSelected([&](auto& t) { t.bodyHTML = html; }); };
    // Only reports the failure; nothing is written to the list, so the body stored before remains.
    bodyEditor_->onExportFailed = [this] {
        state_.statusLine().showErrorMessage(
            "The template's message could not be written as HTML; the version stored last was kept.");
    };
    bodyBox->append(*bodyEditor_);
    // Uses the member at the time of the click instead of a captured pointer, so an editor that
    // has been taken down is not reached.
    toolbar->signalShowLinkSheet().connect([this] {
        if (bodyEditor_) presentLinkSheetFor(*bodyEditor_, linkURL_);
    });
    auto& message = *Gtk::make_managed<FormLabelRow>("Message", FormLabelAlignment::top, false, 0, *bodyBox);
    message.set_name("template-message-row");
    content.append(message);
    syncFields();
}

// Copies the stored template into the existing fields, except the body, which refresh() handles by
// rebuilding. It writes only where the value differs, so the field being typed in keeps its caret.
void TemplatesPane::syncFields() {
    if (!editorID_ || !name_) return;
    const auto* t = state_.templateList().find(*editorID_);
    if (!t) return;
    ++syncing_;
    showText(*name_, t->name);
    showText(*shortcut_, t->shortcut);
    showText(*subject_, t->subject);
    // Position 0 is "All accounts". With two addresses and a template limited to the second, the
    // search finds index 1 and the position becomes 2. For an unknown address the position stays
    // 0, but the stored limit survives, since syncing_ stops the account handler from writing.
    guint position = 0;
    if (t->accountEmail) {
        const auto found = std::ranges::find(accountEmails_, *t->accountEmail);
        // A limit to an address no account has shows as "All accounts" until changed.
        if (found != accountEmails_.end()) position = guint(found - accountEmails_.begin()) + 1;
    }
    if (account_->get_selected() != position) account_->set_selected(position);
    --syncing_;
}

}  // namespace nalvo::ui
