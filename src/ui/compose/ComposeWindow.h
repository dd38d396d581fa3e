#pragma once

#include "base/UUID.h"
#include "state/AppState.h"
#include "ui/common/ViewLifetime.h"

#include <giomm/menumodel.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <optional>

namespace nalvo::ui {

class ComposeForm;

// The content of a compose window: the form of its open draft, or nothing when the
// draft is not open (the window then closes itself). It takes over the window's close
// request so that closing asks the form, tells the state object when the window
// becomes key, and drops the draft from the open composes when the window goes by
// any other path.
class ComposeWindow : public Gtk::Box {
public:
    ComposeWindow(state::AppState* state, std::optional<UUID> draftID);
    // Built ahead, before any draft asks for a window: the form holds a blank draft
    // until `adopt` hands it the one to show.
    struct Prepared {};
    ComposeWindow(state::AppState& state, Prepared);
    ~ComposeWindow() override;

    // Takes the open draft `draftID`, as a window made for it would show it. False
    // when not prepared, already given a draft, or the draft needs a form of its own.
    bool adopt(const UUID& draftID);
    bool isPrepared() const { return prepared_; }

    // Call once, before the window registry connects its own close handling.
    // `menu`: the application's menus for the header bar's primary menu (may be null).
    void attachToWindow(Gtk::Window& window, const Glib::RefPtr<Gio::MenuModel>& menu = {});

    ComposeForm* form() const { return form_; }
    const std::optional<UUID>& draftID() const { return draftID_; }

private:
    void buildForm(const state::ComposeDraft& draft);
    void watchDraft();
    bool onCloseRequest();
    void dismiss();
    bool draftIsOpen() const;

    void windowGone();

    state::AppState* state_;
    std::optional<UUID> draftID_;
    ComposeForm* form_ = nullptr;
    Gtk::Window* window_ = nullptr;
    bool prepared_ = false;
    bool dismissing_ = false;
    bool inCloseRequest_ = false;
    // What ties the content to the state object; it ends with the window, which a
    // widget of the content may outlive while something still holds it.
    ViewLifetime stateLifetime_;
    struct WindowWatch : sigc::notifiable {
        ComposeWindow* owner = nullptr;
    } windowWatch_;
    ViewLifetime lifetime_;
};

}  // namespace nalvo::ui
