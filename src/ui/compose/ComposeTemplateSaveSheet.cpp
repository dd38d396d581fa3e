/*
 * Asks for the name, shortcut and scope of a new message template in a modal sheet over its parent
 * window and hands the answers to a callback. The buttons, the keys and the window's close request
 * all end in `finish`, which reads the fields, hides the sheet and calls back only when saving.
 * Hiding is also what frees the sheet, one idle turn later, so it needs no owner.
 */
#include "ui/compose/ComposeTemplateSaveSheet.h"

#include "viewrules/compose/TemplateCandidates.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

namespace nalvo::ui {

ComposeTemplateSaveSheet* ComposeTemplateSaveSheet::presentOver(Gtk::Window& parent,
                                                                std::optional<std::string> accountEmail,
                                                                bool hasSubject, std::function<void(Answers)> onSave) {
    // No owner holds this allocation: the hide handler deletes it. The returned pointer is good
    // only until the sheet has closed.
    auto* sheet = new ComposeTemplateSaveSheet(parent, std::move(accountEmail), hasSubject, std::move(onSave));
    sheet->present();
    return sheet;
}

ComposeTemplateSaveSheet::ComposeTemplateSaveSheet(Gtk::Window& parent, std::optional<std::string> accountEmail,
                                                   bool hasSubject, std::function<void(Answers)> onSave)
    : hasSubject_(hasSubject), hasAccount_(accountEmail.has_value()), onSave_(std::move(onSave)) {
    set_name("save-template-sheet");
    add_css_class("nalvo-sheet");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_default_size(380, -1);
    set_title("Save as Template");
    set_titlebar(titlebar_);
    titlebar_.set_visible(false);

    title_.set_text("Save as Template");
    title_.add_css_class("heading");
    title_.set_xalign(0);
    content_.append(title_);
    name_.set_placeholder_text("Name");
    name_.set_name("save-template-name");
    content_.append(name_);
    auto* shortcutRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* semicolon = Gtk::make_managed<Gtk::Label>(";");
    semicolon->add_css_class("dim-label");
    shortcut_.set_placeholder_text("Shortcut (optional)");
    shortcut_.set_name("save-template-shortcut");
    shortcut_.set_hexpand(true);
    shortcutRow->append(*semicolon);
    shortcutRow->append(shortcut_);
    content_.append(*shortcutRow);
    includeSubject_.set_label("Include the subject");
    includeSubject_.set_active(true);
    // Hiding the box leaves it ticked, so `finish` also tests `hasSubject_`: without a subject the
    // answer is false && true, hence false.
    includeSubject_.set_visible(hasSubject_);
    content_.append(includeSubject_);
    onlyThisAccount_.set_label("Only for " + accountEmail.value_or(""));
    onlyThisAccount_.set_visible(hasAccount_);
    content_.append(onlyThisAccount_);
    auto* tip = Gtk::make_managed<Gtk::Label>(
        "Tip: write {first_name}, {my_name} or your own {fields} in the message before saving.");
    tip->add_css_class("caption");
    tip->add_css_class("dim-label");
    tip->set_wrap(true);
    tip->set_xalign(0);
    content_.append(*tip);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    buttons->set_halign(Gtk::Align::END);
    cancel_.set_label("Cancel");
    save_.set_label("Save");
    save_.set_name("save-template-save");
    save_.add_css_class("suggested-action");
    buttons->append(cancel_);
    buttons->append(save_);
    content_.append(*buttons);
    content_.set_margin(20);
    set_child(content_);

    const auto refreshSave = [this] { save_.set_sensitive(!compose::trimmedTemplateName(name_.get_text().raw()).empty()); };
    // The entry emits no change for its initial empty text, so this first call is what makes Save
    // start insensitive.
    refreshSave();
    name_.signal_changed().connect(refreshSave);
    shortcut_.signal_changed().connect([this] {
        if (filtering_) return;
        const std::string filtered = compose::filteredTemplateShortcut(shortcut_.get_text().raw());
        if (filtered == shortcut_.get_text().raw()) return;
        // Not inside the entry's own change: the filtered text replaces it on the next turn.
        Glib::signal_idle().connect_once([this, filtered] {
            // `set_text` emits the changed signal again; the flag makes the handler above ignore
            // that.
            filtering_ = true;
            shortcut_.set_text(filtered);
            // Replacing the text moves the cursor, and -1 puts it back at the end so typing can go
            // on.
            shortcut_.set_position(-1);
            filtering_ = false;
        });
    });
    cancel_.signal_clicked().connect([this] { finish(false); });
    save_.signal_clicked().connect([this] { finish(true); });
    auto keys = Gtk::EventControllerKey::create();
    // Capture lets the sheet see keys before the focused child does, so Return saves even while
    // Cancel has the focus.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval == GDK_KEY_Escape) {
                finish(false);
                return true;
            }
            if (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) {
                if (save_.get_sensitive()) finish(true);
                // Return is consumed even when the name is empty and Save insensitive; the sheet
                // then just stays open.
                return true;
            }
            return false;
        },
        false);
    add_controller(keys);
    signal_close_request().connect(
        [this] {
            finish(false);
            // True stops GTK's own close handling, leaving the hide handler as the one place that
            // deletes the sheet.
            return true;
        },
        false);
    // Deletion waits for an idle turn because the signal fires inside `finish`, which still has
    // work to do after hiding.
    signal_hide().connect([this] { Glib::signal_idle().connect_once([this] { delete this; }); });
}

void ComposeTemplateSaveSheet::finish(bool saved) {
    if (finished_) return;
    finished_ = true;
    // The shortcut is filtered again here because the idle replacement may not have run yet when
    // Save is pressed.
    Answers answers{compose::trimmedTemplateName(name_.get_text().raw()),
                    compose::filteredTemplateShortcut(shortcut_.get_text().raw()),
                    hasSubject_ && includeSubject_.get_active(), hasAccount_ && onlyThisAccount_.get_active()};
    // A local copy keeps the callback alive if it runs the main loop and the sheet is deleted
    // meanwhile.
    auto onSave = onSave_;
    set_visible(false);
    if (saved && onSave) onSave(std::move(answers));
}

}  // namespace nalvo::ui
