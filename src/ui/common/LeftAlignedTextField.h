#pragma once

#include "ui/common/TextFieldFocusWatcher.h"
#include "ui/common/ViewLifetime.h"
#include "viewrules/common/FocusToken.h"
#include "viewrules/common/TextFieldKeys.h"

#include <gtkmm/entry.h>
#include <pangomm/fontdescription.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nalvo::ui {

// A frameless, left-aligned single-line text field that reports Tab, Shift+Tab, Up,
// Down, Return and Escape to its owner (TextFieldKeyCallbacks: a missing callback
// leaves the key to the field), takes keyboard focus when its focus token asks
// (FocusTokenGate), and tells when it gains or loses focus.
class LeftAlignedTextField : public Gtk::Entry {
public:
    struct Font {
        std::optional<Pango::FontDescription> font;  // wins over the size
        std::optional<double> fontSize;              // points of the desktop font
    };

    explicit LeftAlignedTextField(std::string placeholder = {}, Font font = {});

    // The owner's text: replaces the field's only when it differs (the caret stays).
    void setText(const std::string& text);
    // Every edit of the user, as it happens.
    std::function<void(const std::string&)> onTextChanged;

    TextFieldKeyCallbacks keys;
    // True when the field gains keyboard focus, false when it loses it; only changes.
    std::function<void(bool)> onFocusChange;

    // A positive token that differs from the last asks for keyboard focus once; the
    // field may get its window up to eight main-loop turns later. 0 or below rearms.
    void setFocusToken(std::int64_t token);
    // The same, taking the focus at once when the field is on show: keys already on
    // their way then reach the field, not the widget that had the focus.
    void setFocusTokenNow(std::int64_t token);

private:
    bool onKey(guint keyval, guint keycode, Gdk::ModifierType state);
    void requestFocus(int attempt);

    FocusTokenGate focusGate_;
    TextFieldFocusWatcher focusWatcher_;
    bool settingText_ = false;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
