#pragma once

#include "base/UUID.h"
#include "gmail/SignInClient.h"
#include "model/MailAccount.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include <functional>
#include <optional>
#include <vector>

namespace nalvo::state {
class AppState;
}

namespace nalvo::ui {

class AccountDetailView;
struct SettingsPaneContext;
class EmptyStateView;

// What the accounts pane starts outside itself.
struct AccountPaneActions {
    // Adds a Google account; empty: the application's "app.add-account".
    std::function<void()> addAccount;
    // Where the sign-in page of a reconnect opens; empty: the desktop's browser.
    gmail::BrowserOpener browser;
};

// The accounts pane: the account list (pick, drag to reorder, add) on the left and
// the picked account's detail on the right. It keeps only which account is picked.
class AccountsSettingsView : public Gtk::Box {
public:
    explicit AccountsSettingsView(state::AppState& state, AccountPaneActions actions = {});
    // As the settings view builds it.
    explicit AccountsSettingsView(SettingsPaneContext& context);

    const std::optional<UUID>& selectedAccountID() const { return selectedAccountID_; }
    void selectAccount(const UUID& id);
    AccountDetailView* detail() { return detail_; }

private:
    void refresh();
    void refreshBusy();
    void markSelection();
    void showDetail();
    Gtk::Widget* makeRow(const model::MailAccount& account, bool showsDragHandle);
    Gtk::Button* makeAddButton(const char* name);
    void moveDropped(const UUID& dragged, const UUID& target, bool afterTarget);

    state::AppState& state_;
    AccountPaneActions actions_;
    std::optional<UUID> selectedAccountID_;

    Gtk::Box listColumn_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Stack listStack_;
    Gtk::Box listPage_{Gtk::Orientation::VERTICAL, 0};
    Gtk::ScrolledWindow listScroller_;
    Gtk::ListBox list_;
    Gtk::Box bottomBar_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Spinner busy_;
    Gtk::Box detailColumn_{Gtk::Orientation::VERTICAL, 0};
    EmptyStateView* noAccounts_ = nullptr;
    EmptyStateView* noSelection_ = nullptr;
    std::vector<Gtk::Button*> addButtons_;
    AccountDetailView* detail_ = nullptr;
    std::vector<UUID> rowIDs_;
    bool fillingList_ = false;
};

}  // namespace nalvo::ui
