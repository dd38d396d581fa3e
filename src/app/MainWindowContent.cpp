/*
 * Shows a status page whose title, detail text and sign-in button are worked out afresh from the
 * application state. The constructor builds the widgets once, subscribes to the state's signals
 * and fills the page directly; later changes go through an idle callback that runs the same
 * refresh. The state pointer may be null, in which case nothing is subscribed and the page shows
 * only the name or the set-up explanation.
 */
#include "app/MainWindowContent.h"

#include "viewrules/app/AppConfig.h"

#include <adwaita.h>
#include <glibmm/main.h>

namespace nalvo::app {

MainWindowContent::MainWindowContent(state::AppState* state) : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state) {
    set_name("main-content");
    page_ = adw_status_page_new();
    gtk_widget_set_vexpand(page_, TRUE);
    gtk_widget_set_hexpand(page_, TRUE);
    gtk_widget_set_name(page_, "main-status-page");
    adw_status_page_set_icon_name(ADW_STATUS_PAGE(page_), "nalvo-inbox-symbolic");

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    // The widget pointers kept as members are not counted references: they stay valid because the
    // page holds the column, the column its children, and this box the page.
    detail_ = gtk_label_new(nullptr);
    gtk_label_set_wrap(GTK_LABEL(detail_), TRUE);
    gtk_label_set_use_markup(GTK_LABEL(detail_), FALSE);  // addresses and server text: plain only
    gtk_label_set_justify(GTK_LABEL(detail_), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(detail_), 70);
    gtk_box_append(GTK_BOX(column), detail_);
    addButton_ = gtk_button_new_with_label("Add Google Account");
    gtk_widget_set_name(addButton_, "add-account");
    gtk_widget_set_halign(addButton_, GTK_ALIGN_CENTER);
    gtk_widget_add_css_class(addButton_, "suggested-action");
    gtk_widget_add_css_class(addButton_, "pill");
    // The button has no click handler; the application's action of this name does the work.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(addButton_), "app.add-account");
    gtk_box_append(GTK_BOX(column), addButton_);
    adw_status_page_set_child(ADW_STATUS_PAGE(page_), column);
    gtk_box_append(GTK_BOX(gobj()), page_);

    if (state_) {
        for (auto* signal :
             {&state_->accountList().accounts.signalChanged(), &state_->mailboxList().threads.signalChanged(),
              &state_->statusLine().statusMessage.signalChanged(), &state_->mailSync().isSyncing.signalChanged(),
              &state_->accountList().hasLoadedAccounts.signalChanged()})
            lifetime_ += signal->connect([this] { scheduleRefresh(); });
    }
    refresh();
}

MainWindowContent::~MainWindowContent() {
    // The subscriptions go first so that no signal can queue another refresh, then the queued one
    // is dropped, since its callback uses this object.
    lifetime_.reset();
    pendingRefresh_.disconnect();
}

void MainWindowContent::scheduleRefresh() {
    // Several properties change in one operation: one refresh on the next turn.
    if (pendingRefresh_.connected()) return;
    // Returning false removes the idle source, so the next change can queue a new one.
    pendingRefresh_ = Glib::signal_idle().connect([this] {
        refresh();
        return false;
    });
}

// Connected accounts win over a missing sign-in set-up, and that wins over the offer to sign in.
// While the accounts are still loading none of these applies: the title stays "Nalvo" and no
// button shows.
void MainWindowContent::refresh() {
    const AppConfig config = AppConfig::standard();
    std::string title = "Nalvo";
    std::string detail;
    bool offerSignIn = false;
    if (state_ && !state_->accountList().accounts.get().empty()) {
        // The title must start empty, because the loop adds a comma only once something is in it.
        title.clear();
        for (const auto& account : state_->accountList().accounts.get())
            title += (title.empty() ? "" : ", ") + account.email;
        const auto count = state_->mailboxList().threads.get().size();
        // One thread reads "1 conversation in All Inboxes"; zero and two both take the plural.
        detail = std::to_string(count) + (count == 1 ? " conversation" : " conversations") + " in All Inboxes";
    } else if (!config.isGoogleSignInConfigured()) {
        title = "Sign-in is not configured";
        detail = config.signInNotConfiguredText();
    } else if (state_ && state_->accountList().hasLoadedAccounts.get()) {
        detail = "Connect a Google account to read your mail.";
        offerSignIn = true;
    }
    // A status message follows the detail after a blank line, or becomes the whole detail when
    // there is none.
    if (state_ && state_->statusLine().statusMessage.get()) detail += (detail.empty() ? "" : "\n\n") + *state_->statusLine().statusMessage.get();
    adw_status_page_set_title(ADW_STATUS_PAGE(page_), title.c_str());
    gtk_label_set_text(GTK_LABEL(detail_), detail.c_str());
    gtk_widget_set_visible(detail_, !detail.empty());
    gtk_widget_set_visible(addButton_, offerSignIn);
    // The button, where shown, cannot be pressed during a sync; the end of the sync triggers
    // another refresh that enables it.
    gtk_widget_set_sensitive(addButton_, !(state_ && state_->mailSync().isSyncing.get()));
    // The set-up explanation names a file the user may want to copy.
    gtk_label_set_selectable(GTK_LABEL(detail_), !config.isGoogleSignInConfigured());
    // The existing name tests address: the sign-in explanation.
    gtk_widget_set_name(detail_, config.isGoogleSignInConfigured() ? "main-detail" : "sign-in-not-configured");
}

}  // namespace nalvo::app
