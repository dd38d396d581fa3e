/*
 * Shows settings, search and sync buttons in a bar and keeps them in step with the application
 * state. Clicks only call into the state object; they do not restyle the buttons. That is left to
 * refresh(), which the constructor connects to six signals and which reads everything afresh each
 * time, so the order of the signals does not matter. Without a state object the bar still shows,
 * with search and sync disabled and a settings click doing nothing.
 */
#include "ui/main/SidebarFooter.h"

#include "base/Task.h"
#include "ui/common/IconButton.h"
#include "ui/common/Tooltip.h"

#include <gtkmm/separator.h>

namespace nalvo::ui {

SidebarFooter::SidebarFooter(state::AppState* state) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), state_(state) {
    set_name("sidebar-footer");
    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    bar->set_margin_start(14);
    bar->set_margin_end(10);
    bar->set_margin_top(8);
    bar->set_margin_bottom(8);
    append(*bar);

    settings_ = Gtk::make_managed<IconButton>("Settings", "gearshape", false, [this] {
        if (!state_) return;
        if (state_->showsSettings.get()) {
            state_->leaveSettings();
        } else {
            state_->showSettings();
        }
    });
    settings_->set_name("sidebar-settings");
    search_ = Gtk::make_managed<IconButton>("Search Mail", "magnifyingglass", false, [this] {
        if (state_ && !state_->accountList().accounts.get().empty()) state_->search().openSearchPanel();
    });
    search_->set_name("sidebar-search");
    sync_ = Gtk::make_managed<IconButton>("Sync All Accounts", "arrow.clockwise", false, [this] {
        // The button does not wait; the refresh reports in the status line.
        if (state_) spawn(state_->mailSync().refresh());
    });
    sync_->set_name("sidebar-sync");
    // The empty box takes all the spare width, which keeps settings at the start and pushes search
    // and sync to the end.
    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_hexpand(true);
    // The casts give the braced list a single element type, which the loop needs.
    for (Gtk::Widget* widget : {static_cast<Gtk::Widget*>(settings_), static_cast<Gtk::Widget*>(spacer),
                                static_cast<Gtk::Widget*>(search_), static_cast<Gtk::Widget*>(sync_)}) {
        bar->append(*widget);
    }
    for (auto* button : {settings_, search_, sync_}) {
        button->add_css_class("dim-label");
        button->set_size_request(24, 24);
    }

    // The selection and the selected-account preference are not read in refresh() itself; the sync
    // tooltip comes from syncCommandTitle().
    if (state_) {
        for (auto* signal :
             {&state_->showsSettings.signalChanged(), &state_->preferences().searchButtonInToolbar.signalChanged(),
              &state_->accountList().accounts.signalChanged(), &state_->mailSync().isSyncing.signalChanged(),
              &state_->mailboxList().mailboxSelection.signalChanged(),
              &state_->preferences().refreshOnlySelectedAccount.signalChanged()})
            lifetime_ += signal->connect([this] { refresh(); });
    }
    // Sets the first look, and is the only call when there is no state object.
    refresh();
}

// The connected lambdas hold `this`, so they are let go before the buttons are.
SidebarFooter::~SidebarFooter() {
    lifetime_.reset();
}

void SidebarFooter::refresh() {
    const bool settingsShown = state_ && state_->showsSettings.get();
    // No state object counts as no accounts, which disables both search and sync. With accounts
    // and a sync running, only sync is disabled.
    const bool noAccounts = !state_ || state_->accountList().accounts.get().empty();
    const bool syncing = state_ && state_->mailSync().isSyncing.get();
    ui::setTooltip(*settings_, settingsShown ? "Close Settings" : "Settings");
    // One gear icon for both states: the primary style marks open settings.
    if (settingsShown) {
        settings_->remove_css_class("dim-label");
    } else {
        settings_->add_css_class("dim-label");
    }
    search_->set_visible(!(state_ && state_->preferences().searchButtonInToolbar.get()));
    search_->setEnabled(!noAccounts);
    sync_->setEnabled(!noAccounts && !syncing);
    ui::setTooltip(*sync_, syncing  ? "Syncing"
                            : state_ ? state_->search().syncCommandTitle()
                                     : std::string("Sync All Accounts"));
}

}  // namespace nalvo::ui
