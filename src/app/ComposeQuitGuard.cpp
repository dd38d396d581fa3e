/*
 * Holds back quitting while drafts with changes are being written, and settles through one dialog
 * whether they are saved, discarded or kept open. holdQuit decides whether to ask at all; the
 * answer then runs the caller's continuation, saves first, or does nothing more. While the
 * question is up, follow listens to the compose state and rewrites or withdraws the question as
 * drafts change. dialog_ and saving_ together mark the guard as busy, so whatever ends the
 * question also has to clear dialog_.
 */
#include "app/ComposeQuitGuard.h"

#include "viewrules/compose/ComposeWindowRules.h"

#include <adwaita.h>

#include <utility>

namespace nalvo::app {

namespace {

// A message on its way or held for undo send is not lost by quitting: quitting sends it.
std::vector<UUID> changedComposes(state::ComposeState& composes) {
    return compose_rules::draftsWithChanges(composes.draftsBeingWritten());
}

std::vector<UUID> changedComposesUpToDate(state::ComposeState& composes) {
    // A key typed just before quitting counts.
    composes.bringOpenDraftsUpToDate();
    return changedComposes(composes);
}

}  // namespace

ComposeQuitGuard::~ComposeQuitGuard() {
    // The followers hold a raw pointer to this guard, so they go before anything else is taken
    // down.
    stopFollowing();
    if (dialog_) gtk_window_destroy(GTK_WINDOW(std::exchange(dialog_, nullptr)));
    saving_.cancel();
}

void ComposeQuitGuard::stopFollowing() {
    for (auto& connection : following_) connection.disconnect();
    following_.clear();
}

void ComposeQuitGuard::follow(state::ComposeState& composes, std::function<void()> proceed) {
    // The question shows what is still being written: a message sent or closed meanwhile
    // leaves it, and when none is left the question goes and quitting goes on.
    const auto update = [this, &composes, proceed] {
        if (!dialog_) return;
        const auto changed = changedComposes(composes);
        if (changed.empty()) {
            // Disconnecting ends this closure: only locals are used after it.
            ComposeQuitGuard* guard = this;
            const std::function<void()> goOn = proceed;
            guard->stopFollowing();
            gtk_window_destroy(GTK_WINDOW(std::exchange(guard->dialog_, nullptr)));
            goOn();
            return;
        }
        // Both counts are taken afresh: with three drafts being written and one of them changed,
        // the question is built from 1 and 3.
        showQuestion(compose_rules::quitQuestion(changed.size(), composes.draftsBeingWritten().size()));
    };
    following_.push_back(composes.openComposes.signalChanged().connect(update));
    following_.push_back(composes.draftsBeingSent.signalChanged().connect(update));
    following_.push_back(composes.pendingSend.signalChanged().connect(update));
}

void ComposeQuitGuard::showQuestion(const compose_rules::QuitQuestion& question) {
    auto* message = ADW_MESSAGE_DIALOG(dialog_);
    adw_message_dialog_set_heading(message, question.title.c_str());
    adw_message_dialog_set_body(message, question.message.c_str());
    adw_message_dialog_set_response_label(message, "discard", question.discardTitle.c_str());
    adw_message_dialog_set_response_label(message, "save", question.saveTitle.c_str());
}

// The ids are taken by value, so the coroutine keeps its own list across each suspension. A failed
// save does not stop the loop: if the second of three fails, the third is still tried and the
// result is false. Skipped drafts leave the result as it was, so an empty list gives true.
Task<bool> ComposeQuitGuard::saveDrafts(state::ComposeState& composes, std::vector<UUID> ids) {
    bool allSaved = true;
    for (const auto& id : ids) {
        // Typed while the question was up, or while an earlier draft was saved.
        composes.bringOpenDraftsUpToDate();
        const auto draft = composes.composeDraftWithID(id);
        if (!draft || composes.draftsBeingSent.get().contains(id)) continue;  // closed or sent meanwhile
        const auto saved = co_await composes.saveDraft(*draft);
        allSaved = allSaved && saved.has_value();
    }
    co_return allSaved;
}

void ComposeQuitGuard::saveAll(state::ComposeState& composes, std::function<void(bool)> done) {
    saving_ = spawn(scheduler_, saveDrafts(composes, changedComposesUpToDate(composes)), [done](TaskOutcome<bool> outcome) {
        // An outcome that holds something other than a result gives null here and counts as not
        // saved.
        const bool* saved = std::get_if<0>(&outcome);
        if (done) done(saved && *saved);
    });
}

bool ComposeQuitGuard::holdQuit(state::ComposeState& composes, Gtk::Window* parent, std::function<void()> proceed) {
    // While a question or a save is under way the quit stays held, and the proceed of this call is
    // not kept.
    if (isBusy()) return true;
    const auto changed = changedComposesUpToDate(composes);
    if (changed.empty()) return false;
    const auto question = compose_rules::quitQuestion(changed.size(), composes.draftsBeingWritten().size());
    GtkWidget* dialog = adw_message_dialog_new(parent ? parent->gobj() : nullptr, question.title.c_str(),
                                               question.message.c_str());
    gtk_widget_set_name(dialog, "compose-quit-question");
    auto* message = ADW_MESSAGE_DIALOG(dialog);
    adw_message_dialog_add_response(message, "cancel", "Cancel");
    adw_message_dialog_add_response(message, "discard", question.discardTitle.c_str());
    adw_message_dialog_add_response(message, "save", question.saveTitle.c_str());
    adw_message_dialog_set_response_appearance(message, "discard", ADW_RESPONSE_DESTRUCTIVE);
    adw_message_dialog_set_response_appearance(message, "save", ADW_RESPONSE_SUGGESTED);
    adw_message_dialog_set_default_response(message, "cancel");
    adw_message_dialog_set_close_response(message, "cancel");
    struct Answer {
        ComposeQuitGuard* guard;
        state::ComposeState* composes;
        std::function<void()> proceed;
    };
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            auto* guard = answer->guard;
            // Following ends first, so changes to the compose state during the saves no longer
            // reach the update closure. The dialog closes itself after a response, so its pointer
            // is only cleared. Cancel matches neither branch below.
            guard->stopFollowing();
            guard->dialog_ = nullptr;
            const std::string chosen = response;
            if (chosen == "discard") {
                answer->proceed();
            } else if (chosen == "save") {
                // proceed is copied because the Answer is deleted with the signal connection,
                // while the save can finish later.
                guard->saveAll(*answer->composes, [proceed = answer->proceed](bool allSaved) {
                    if (allSaved) proceed();
                });
            }
        }),
        new Answer{this, &composes, proceed},
        +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags{});
    // Set before following starts, as the update closure does nothing while dialog_ is null.
    dialog_ = dialog;
    follow(composes, std::move(proceed));
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
}

}  // namespace nalvo::app
