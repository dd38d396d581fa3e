/*
 * Extends a GTK entry so that its owner sees navigation keys first, hears of edits and focus
 * changes, and can ask for focus with a token. Text written through setText is kept from
 * onTextChanged by settingText_. Focus requests pass the token gate and then retry from the main
 * loop until the field is in a window.
 */
#include "ui/common/LeftAlignedTextField.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <pangomm/attrlist.h>

namespace nalvo::ui {

namespace {
// A request tries on this many successive main-loop turns for the field to get a window.
constexpr int kLastFocusAttempt = 8;

TextFieldKey textFieldKeyFor(guint keyval, Gdk::ModifierType state) {
    const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
    switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
        return shift ? TextFieldKey::backTab : TextFieldKey::tab;
    // Shift+Tab often arrives as this key of its own, so the shift state is not consulted.
    case GDK_KEY_ISO_Left_Tab:
        return TextFieldKey::backTab;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        return TextFieldKey::up;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        return TextFieldKey::down;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return TextFieldKey::returnKey;
    case GDK_KEY_Escape:
        return TextFieldKey::escape;
    default:
        return TextFieldKey::other;
    }
}
}  // namespace

LeftAlignedTextField::LeftAlignedTextField(std::string placeholder, Font font) {
    add_css_class("nalvo-plain-entry");
    set_has_frame(false);
    set_alignment(0);
    set_placeholder_text(placeholder);
    // The font is set once, here.
    std::optional<Pango::FontDescription> description = font.font;
    if (!description && font.fontSize) {
        description = Pango::FontDescription();
        // Pango counts sizes in 1/1024 of a point: 13.5 becomes 13824.
        description->set_size(static_cast<int>(*font.fontSize * Pango::SCALE));
    }
    if (description) {
        Pango::AttrList attributes;
        auto attribute = Pango::Attribute::create_attr_font_desc(*description);
        attributes.insert(attribute);
        set_attributes(attributes);
    }

    signal_changed().connect([this] {
        if (!settingText_ && onTextChanged) onTextChanged(get_text());
    });

    auto keyController = Gtk::EventControllerKey::create();
    // In the capture phase the key comes here before the text widget inside the entry, which would
    // otherwise use up some of these keys itself.
    keyController->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keyController->signal_key_pressed().connect(sigc::mem_fun(*this, &LeftAlignedTextField::onKey), false);
    add_controller(keyController);

    focusWatcher_.onChange = [this](bool focused) {
        if (onFocusChange) onFocusChange(focused);
    };
    // Watches the window the field is in, once it is in one.
    signal_realize().connect([this] { focusWatcher_.observe(*this); });
    // The field can move to another window or leave its window, so the watcher is pointed anew at
    // each change of root.
    property_root().signal_changed().connect([this] { focusWatcher_.observe(*this); });
}

void LeftAlignedTextField::setText(const std::string& text) {
    // The caret keeps its place when the owner hands back the text it was just told.
    if (get_text().raw() == text) return;
    settingText_ = true;
    set_text(text);
    settingText_ = false;
}

bool LeftAlignedTextField::onKey(guint keyval, guint, Gdk::ModifierType state) {
    const TextFieldKey key = textFieldKeyFor(keyval, state);
    if (key == TextFieldKey::other) return false;
    // True stops the key here; false lets it go on to the entry.
    return handleTextFieldKey(key, keys);
}

void LeftAlignedTextField::setFocusToken(std::int64_t token) {
    if (focusGate_.accept(token)) requestFocus(0);
}

void LeftAlignedTextField::setFocusTokenNow(std::int64_t token) {
    if (!focusGate_.accept(token)) return;
    // If the field cannot take the focus yet, the accepted token is not lost: the request goes on
    // through the main loop.
    if (get_root() && is_visible() && grab_focus()) return;
    requestFocus(0);
}

void LeftAlignedTextField::requestFocus(int attempt) {
    // Even the first attempt waits for an idle turn. Attempts 0 to 7 schedule another while there
    // is no root; attempt 8 is the last, so a field that is never shown does not retry forever.
    lifetime_.idle([this, attempt] {
        if (get_root()) {
            grab_focus();
        } else if (attempt < kLastFocusAttempt) {
            requestFocus(attempt + 1);
        }
    });
}

}  // namespace nalvo::ui
