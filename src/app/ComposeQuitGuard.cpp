#include "app/ComposeQuitGuard.h"

#include "viewrules/compose/ComposeWindowRules.h"

#include <adwaita.h>

namespace nalvo::app {

namespace {

std::vector<UUID> changedComposes(state::ComposeState& composes) {
    // A key typed just before quitting counts.
    composes.bringOpenDraftsUpToDate();
    std::vector<state::ComposeDraft> drafts;
    for (const auto& [id, draft] : composes.openComposes.get()) drafts.push_back(draft);
    return compose_rules::draftsWithChanges(drafts);
}

}  // namespace

ComposeQuitGuard::~ComposeQuitGuard() {
    if (dialog_) gtk_window_destroy(GTK_WINDOW(dialog_));
    saving_.cancel();
}

Task<bool> ComposeQuitGuard::saveDrafts(state::ComposeState& composes, std::vector<UUID> ids) {
    bool allSaved = true;
    for (const auto& id : ids) {
        // Typed while the question was up, or while an earlier draft was saved.
        composes.bringOpenDraftsUpToDate();
        const auto draft = composes.composeDraftWithID(id);
        if (!draft) continue;  // closed meanwhile
        const auto saved = co_await composes.saveDraft(*draft);
        allSaved = allSaved && saved.has_value();
    }
    co_return allSaved;
}

void ComposeQuitGuard::saveAll(state::ComposeState& composes, std::function<void(bool)> done) {
    saving_ = spawn(scheduler_, saveDrafts(composes, changedComposes(composes)), [done](TaskOutcome<bool> outcome) {
        const bool* saved = std::get_if<0>(&outcome);
        if (done) done(saved && *saved);
    });
}

bool ComposeQuitGuard::holdQuit(state::ComposeState& composes, Gtk::Window* parent, std::function<void()> proceed) {
    if (isBusy()) return true;
    const auto changed = changedComposes(composes);
    if (changed.empty()) return false;
    const auto question = compose_rules::quitQuestion(changed.size(), composes.openComposes.get().size());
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
            guard->dialog_ = nullptr;
            const std::string chosen = response;
            if (chosen == "discard") {
                answer->proceed();
            } else if (chosen == "save") {
                guard->saveAll(*answer->composes, [proceed = answer->proceed](bool allSaved) {
                    if (allSaved) proceed();
                });
            }
        }),
        new Answer{this, &composes, std::move(proceed)},
        +[](gpointer data, GClosure*) { delete static_cast<Answer*>(data); }, GConnectFlags{});
    dialog_ = dialog;
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
}

}  // namespace nalvo::app
