#include "ui/compose/ComposeWindow.h"

#include "ui/common/Tooltip.h"
#include "ui/compose/AttachmentStripHost.h"
#include "ui/compose/ComposeForm.h"

#include <adwaita.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>

namespace nalvo::ui {

ComposeWindow::ComposeWindow(state::AppState* state, std::optional<UUID> draftID)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), draftID_(draftID) {
    set_name("compose-window");
    const auto draft = state_ ? state_->compose().composeDraftWithID(draftID_) : std::nullopt;
    if (!draft) {
        set_size_request(560, 480);
        return;
    }
    buildForm(*draft);
    watchDraft();
}

ComposeWindow::ComposeWindow(state::AppState& state, Prepared)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(&state), prepared_(true) {
    set_name("compose-window");
    state::ComposeDraft blank;
    blank.id = UUID::random();
    buildForm(blank);
}

bool ComposeWindow::adopt(const UUID& draftID) {
    if (!prepared_ || !form_) return false;
    auto draft = state_->compose().composeDraftWithID(draftID);
    if (!draft || !ComposeForm::canAdopt(*draft)) return false;
    prepared_ = false;
    draftID_ = draftID;
    form_->adopt(std::move(*draft));
    watchDraft();
    if (window_) window_->set_title(form_->windowTitle());
    return true;
}

void ComposeWindow::buildForm(const state::ComposeDraft& draft) {
    form_ = Gtk::make_managed<ComposeForm>(*state_, draft);
    form_->set_vexpand(true);
    form_->dismiss = [this] { dismiss(); };
    // "Drop to attach" over the whole form while files are dragged over it.
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->set_child(*form_);
    overlay->add_overlay(form_->attachments().dropOverlay());
    append(*overlay);
}

void ComposeWindow::watchDraft() {
    // Removed by someone else (a delete elsewhere): the window goes too.
    stateLifetime_ += state_->compose().openComposes.signalChanged().connect([this] {
        if (!draftIsOpen()) stateLifetime_.idle([this] { dismiss(); });
    });
}

ComposeWindow::~ComposeWindow() {
    if (window_) window_->remove_destroy_notify_callback(&windowWatch_);
}

bool ComposeWindow::draftIsOpen() const {
    return state_ && draftID_ && state_->compose().composeDraftWithID(draftID_).has_value();
}

void ComposeWindow::attachToWindow(Gtk::Window& window, const Glib::RefPtr<Gio::MenuModel>& menu) {
    window_ = &window;
    GtkWidget* header = adw_header_bar_new();
    if (menu) {
        auto* button = Gtk::make_managed<Gtk::MenuButton>();
        button->set_name("primary-menu");
        button->set_icon_name("open-menu-symbolic");
        setTooltip(*button, "Main Menu");
        // The menus are built when first opened, not with every compose window.
        button->set_create_popup_func([button, menu] { button->set_menu_model(menu); });
        button->set_primary(true);
        adw_header_bar_pack_end(ADW_HEADER_BAR(header), GTK_WIDGET(button->gobj()));
    }
    gtk_window_set_titlebar(window.gobj(), header);
    // One lifetime: the form and this content end with the window, even when GTK keeps
    // a widget of them a while longer. The registry ends a window by deleting its C++
    // object, which GTK's "destroy" does not follow while something still holds the
    // window: both ends are heard.
    windowWatch_.owner = this;
    window.add_destroy_notify_callback(&windowWatch_, [](sigc::notifiable* data) {
        auto* self = static_cast<WindowWatch*>(data)->owner;
        self->window_ = nullptr;  // being deleted: nothing of it is touched
        self->windowGone();
    });
    lifetime_ += window.signal_destroy().connect([this] { windowGone(); });
    lifetime_ += window.signal_close_request().connect([this] { return onCloseRequest(); }, false);
    lifetime_ += window.property_is_active().signal_changed().connect([this] {
        if (window_ && window_->is_active() && draftIsOpen()) state_->compose().noteKeyCompose(*draftID_);
    });
    // Gone by any other path with the draft still open: it leaves the open composes.
    lifetime_ += window.signal_hide().connect([this] {
        if (draftIsOpen()) state_->compose().closeCompose(*draftID_);
    });
    if (!form_) {
        // No open draft (a stale request): close on the first idle turn.
        lifetime_.idle([this] { dismiss(); });
        return;
    }
    form_->onTitleChanged = [this](const std::string& title) {
        if (window_ && window_->get_title().raw() != title) window_->set_title(title);
    };
    form_->attachToWindow(window);
    // GTK leaves a new window without a focused field: typing then goes nowhere. The
    // first empty field a reader expects takes it: To, else the body.
    lifetime_ += window.signal_map().connect([this] {
        if (!form_ || !window_ || window_->get_focus()) return;
        form_->focus(form_->draft().to.empty() ? compose_rules::FocusField::to : compose_rules::FocusField::body);
    });
    window.set_title(form_->windowTitle());
}

void ComposeWindow::windowGone() {
    if (window_) window_->remove_destroy_notify_callback(&windowWatch_);
    window_ = nullptr;
    stateLifetime_.reset();
    if (form_) form_->endWithWindow();
}

bool ComposeWindow::onCloseRequest() {
    // Our own close, or nothing left to ask about: the window closes.
    if (dismissing_ || !draftIsOpen()) return false;
    // The form may decide at once; GTK ignores a close() made inside this emission, so
    // that decision is this handler's answer.
    inCloseRequest_ = true;
    state_->compose().requestComposeClose(draftID_);
    inCloseRequest_ = false;
    return !dismissing_;
}

void ComposeWindow::dismiss() {
    if (!window_ || dismissing_) return;
    dismissing_ = true;
    if (!inCloseRequest_) window_->close();
}

}  // namespace nalvo::ui
