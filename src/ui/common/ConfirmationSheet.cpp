/*
 * Shows a modal question with two or three buttons and runs the callback for the answer. Button
 * clicks, keys and the window's close request all lead to finish(), which accepts one answer,
 * hides the window and then calls back; hiding also schedules the window's deletion. The ring and
 * the keyboard target are held in focused_, which the key handler reads, so Return does not depend
 * on which widget GTK has focused.
 */
#include "ui/common/ConfirmationSheet.h"

#include "ui/common/ViewLifetime.h"
#include "ui/common/WidthLimit.h"
#include "viewrules/common/ConfirmationFocus.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>


namespace nalvo::ui {

namespace {

class ConfirmationSheetWindow : public Gtk::Window {
public:
    // The options are moved into the member first and read only from there afterwards, since the
    // parameter is left moved-from. A secondary button needs both a title and a callback; with
    // only one of them the sheet has two buttons.
    ConfirmationSheetWindow(Gtk::Window& parent, ConfirmationSheetOptions options)
        : options_(std::move(options)),
          hasSecondary_(options_.secondaryTitle && options_.onSecondary),
          content_(Gtk::Orientation::VERTICAL, 16),
          buttons_(Gtk::Orientation::HORIZONTAL, 12) {
        set_name("confirmation-sheet");
        add_css_class("nalvo-sheet");
        set_transient_for(parent);
        set_modal(true);
        set_resizable(false);
        set_title(options_.title);
        set_titlebar(titlebar_);  // no header bar: a sheet shows only its content
        titlebar_.set_visible(false);

        title_.set_text(options_.title);
        title_.add_css_class("heading");
        title_.set_xalign(0);
        title_.set_wrap(true);
        title_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        message_.set_text(options_.message);
        message_.add_css_class("dim-label");
        message_.set_xalign(0);
        message_.set_wrap(true);
        message_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
        content_.set_margin(20);
        content_.append(title_);
        content_.append(message_);

        buttons_.set_halign(Gtk::Align::END);
        // The empty last argument becomes a null class name, which leaves this button without an
        // accent style.
        setUpButton(cancel_, "confirmation-cancel", options_.cancelTitle, {});
        buttons_.append(cancel_);
        if (hasSecondary_) {
            setUpButton(secondary_, "confirmation-secondary", *options_.secondaryTitle,
                        options_.secondaryIsDestructive ? "destructive-action" : "suggested-action");
            buttons_.append(secondary_);
        }
        setUpButton(confirm_, "confirmation-confirm", options_.confirmTitle,
                    options_.confirmIsDestructive ? "destructive-action" : "suggested-action");
        buttons_.append(confirm_);
        content_.append(buttons_);

        // Between 320 and 420 px wide; the height follows the text.
        set_child(*Gtk::make_managed<WidthLimit>(content_, 420, 320));

        cancel_.signal_clicked().connect([this] { finish(ConfirmationAction::cancel); });
        secondary_.signal_clicked().connect([this] { finish(ConfirmationAction::secondary); });
        confirm_.signal_clicked().connect([this] { finish(ConfirmationAction::confirm); });

        auto keys = Gtk::EventControllerKey::create();
        // Capture phase puts Tab, Return and Escape in onKey's hands before the focused button or
        // GTK's own focus movement can act on them.
        keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
        keys->signal_key_pressed().connect(sigc::mem_fun(*this, &ConfirmationSheetWindow::onKey), false);
        add_controller(keys);

        // Closing the window counts as cancelling. Returning true from a handler that runs ahead
        // of the default one keeps GTK from destroying the window itself; deletion is left to the
        // hide handler.
        signal_close_request().connect(
            [this] {
                finish(ConfirmationAction::cancel);
                return true;
            },
            false);
        // The hide signal is emitted from inside finish(), so deleting at once would destroy the
        // object while its own method and the signal are still running. The idle turn waits for
        // both to return.
        signal_hide().connect([this] { Glib::signal_idle().connect_once([this] { delete this; }); });
    }

    void present() {
        Gtk::Window::present();
        // Starts on cancel, so a Return pressed straight away is decided from the cancel position.
        setFocus(ConfirmationSheetFocus::cancel);
    }

private:
    void setUpButton(Gtk::Button& button, const char* name, const std::string& label, const char* cssClass) {
        button.set_name(name);
        button.set_label(label);
        // Keeps an underscore in a title visible instead of turning it into a mnemonic mark.
        button.set_use_underline(false);
        // A click leaves the keyboard focus where it is, so it does not part from the ring.
        button.set_focus_on_click(false);
        button.add_css_class("nalvo-sheet-button");
        if (cssClass) button.add_css_class(cssClass);
    }

    Gtk::Button* buttonFor(ConfirmationSheetFocus focus) {
        switch (focus) {
        case ConfirmationSheetFocus::cancel:
            return &cancel_;
        case ConfirmationSheetFocus::secondary:
            return hasSecondary_ ? &secondary_ : nullptr;
        case ConfirmationSheetFocus::confirm:
            return &confirm_;
        }
        return nullptr;
    }

    void setFocus(ConfirmationSheetFocus focus) {
        // Clearing all three first leaves at most one button with the ring.
        for (auto* button : {&cancel_, &secondary_, &confirm_}) button->remove_css_class("nalvo-focused");
        focused_ = focus;
        Gtk::Button* button = buttonFor(focus);
        if (!button) return;
        button->add_css_class("nalvo-focused");
        // Keyboard focus follows the ring, one main-loop turn later on the first show.
        lifetime_.idle([this, button] {
            // The sheet may have been answered before this turn comes, and a finished sheet must
            // not take the focus.
            if (!finished_) button->grab_focus();
        });
    }

    bool onKey(guint keyval, guint, Gdk::ModifierType state) {
        // Between the answer and the deletion the window still exists, so late keys are swallowed.
        if (finished_) return true;
        const bool shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
        switch (keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_KP_Tab:
        case GDK_KEY_ISO_Left_Tab:
            // Shift+Tab can arrive as ISO_Left_Tab rather than as Tab with the shift bit, so
            // either form counts as shifted.
            setFocus(moveConfirmationFocus(focused_, shift || keyval == GDK_KEY_ISO_Left_Tab, hasSecondary_));
            return true;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            finish(activateConfirmationFocus(focused_, hasSecondary_));
            return true;
        case GDK_KEY_Escape:
            finish(ConfirmationAction::cancel);
            return true;
        default:
            return false;
        }
    }

    // Clears the caller's flag, closes the sheet, then runs the action; once.
    void finish(ConfirmationAction action) {
        if (finished_ || action == ConfirmationAction::none) return;
        // Set before any outside code runs, so a callback or close request that leads back here
        // finds the sheet already answered.
        finished_ = true;
        if (options_.clearPresented) options_.clearPresented();
        // A local copy: if the action runs the main loop, the idle deletion may destroy the sheet
        // and its options while the action is still running. For the same reason no member is used
        // after the call.
        std::function<void()> callback;
        switch (action) {
        case ConfirmationAction::cancel:
            callback = options_.onCancel;
            break;
        case ConfirmationAction::secondary:
            callback = options_.onSecondary;
            break;
        case ConfirmationAction::confirm:
            callback = options_.onConfirm;
            break;
        case ConfirmationAction::none:
            break;
        }
        set_visible(false);
        if (callback) callback();
    }

    ConfirmationSheetOptions options_;
    // Must stay declared after options_, because members are initialised in declaration order and
    // this one reads the stored options.
    const bool hasSecondary_;
    std::optional<ConfirmationSheetFocus> focused_;
    bool finished_ = false;
    Gtk::Box titlebar_;
    Gtk::Box content_;
    Gtk::Label title_;
    Gtk::Label message_;
    Gtk::Box buttons_;
    Gtk::Button cancel_, secondary_, confirm_;
    // Declared last and so destroyed first, while the buttons that its queued turn refers to still
    // exist.
    ViewLifetime lifetime_;
};

}  // namespace

// The sheet owns itself. The returned pointer is valid only until the main loop deletes the window
// after it hides, so a caller must not delete it or rely on it later.
Gtk::Window* presentConfirmationSheet(Gtk::Window& parent, ConfirmationSheetOptions options) {
    auto* sheet = new ConfirmationSheetWindow(parent, std::move(options));
    sheet->present();
    return sheet;
}

}  // namespace nalvo::ui
