/*
 * Builds a fixed-size modal window with a heading, a space for rows and two buttons, and manages
 * its own lifetime. Clicks, keys and close requests all lead to pressDefault or pressCancel, which
 * only run the host's callbacks and leave the sheet open. It goes away through dismiss(), which
 * deletes the object, so a sheet has to be created with new and not be used after that.
 */
#include "ui/editor/EditorSheet.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

namespace nalvo::ui {

EditorSheet::EditorSheet(Gtk::Window& parent, const std::string& name, const std::string& title,
                         const std::string& defaultTitle, int width, int spacing)
    : content_(Gtk::Orientation::VERTICAL, spacing),
      rows_(Gtk::Orientation::VERTICAL, spacing),
      buttons_(Gtk::Orientation::HORIZONTAL, 8) {
    set_name(name);
    add_css_class("nalvo-sheet");
    set_transient_for(parent);
    set_modal(true);
    set_resizable(false);
    set_title(title);
    set_titlebar(titlebar_);  // a sheet shows only its content
    titlebar_.set_visible(false);
    set_default_size(width, -1);

    title_.set_text(title);
    title_.add_css_class("heading");
    title_.set_xalign(0);
    content_.set_margin(20);
    // Leaves room for the margin of 20 on both sides: a width of 400 gives 360 of content.
    content_.set_size_request(width - 40, -1);
    content_.append(title_);
    content_.append(rows_);

    cancel_.set_label("Cancel");
    cancel_.set_name(name + "-cancel");
    default_.set_label(defaultTitle);
    default_.set_name(name + "-default");
    default_.add_css_class("suggested-action");
    for (auto* button : {&cancel_, &default_}) {
        button->set_use_underline(false);
        button->add_css_class("nalvo-sheet-button");
    }
    buttons_.set_halign(Gtk::Align::END);
    buttons_.set_valign(Gtk::Align::CENTER);
    buttons_.append(cancel_);
    buttons_.append(default_);
    content_.append(buttons_);
    set_child(content_);

    cancel_.signal_clicked().connect([this] { pressCancel(); });
    default_.signal_clicked().connect([this] { pressDefault(); });

    auto keys = Gtk::EventControllerKey::create();
    // Capturing sees keys before the focused widget does, so Return presses the default button
    // even from a text entry or with Cancel focused.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(sigc::mem_fun(*this, &EditorSheet::onKey), false);
    add_controller(keys);

    signal_close_request().connect(
        [this] {
            // Returning true stops GTK from destroying the window itself; closing counts as
            // Cancel, and the host decides what follows.
            pressCancel();
            return true;
        },
        false);
    // Gone with the window it belongs to, without an answer.
    lifetime_ += parent.signal_hide().connect([this] { dismiss(); });
    lifetime_ += parent.signal_destroy().connect([this] { dismiss(); });
}

bool EditorSheet::onKey(guint keyval, guint, Gdk::ModifierType) {
    switch (keyval) {
        case GDK_KEY_Escape:
            pressCancel();
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            // The key is consumed even if the default button is insensitive and nothing happens.
            pressDefault();
            return true;
        default:
            return false;
    }
}

void EditorSheet::pressDefault() {
    // Enter does not go through the button, so its sensitivity has to be checked here too.
    if (dismissed_ || !default_.get_sensitive()) return;
    if (onDefault) onDefault();
}

void EditorSheet::pressCancel() {
    if (dismissed_) return;
    if (onCancel) onCancel();
}

void EditorSheet::dismiss() {
    if (dismissed_) return;
    // Set first, so that a second dismiss, such as the parent's hide followed by its destroy,
    // cannot queue a second delete.
    dismissed_ = true;
    lifetime_.reset();
    set_visible(false);
    // The call may come from a callback stored in this object or from one of its buttons'
    // handlers, so deletion waits until those have returned.
    Glib::signal_idle().connect_once([this] { delete this; });
}

}  // namespace nalvo::ui
