#pragma once

#include "base/Scheduler.h"
#include "base/Task.h"
#include "base/TaskHandle.h"
#include "base/UUID.h"
#include "state/ComposeState.h"
#include "viewrules/compose/ComposeWindowRules.h"

#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <vector>

namespace nalvo::app {

// Quitting with compose windows whose typed text would be lost: asks once for all
// of them (save them as drafts, discard them, or keep writing), or saves them without
// asking when the session is ending. Main thread only.
class ComposeQuitGuard {
public:
    explicit ComposeQuitGuard(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~ComposeQuitGuard();
    ComposeQuitGuard(const ComposeQuitGuard&) = delete;
    ComposeQuitGuard& operator=(const ComposeQuitGuard&) = delete;

    // False when nothing would be lost (quit at once); messages on their way or held
    // for undo send do not count. Otherwise asks over `parent` and runs `proceed` after
    // Discard, or after Save once every draft was saved, or once no changed message is
    // left to ask about; a failed save keeps the program open (the status line says why).
    bool holdQuit(state::ComposeState& composes, Gtk::Window* parent, std::function<void()> proceed);
    // Saves every changed compose without asking; `done` once all saves ended.
    void saveAll(state::ComposeState& composes, std::function<void(bool allSaved)> done);
    // Asking or saving now.
    bool isBusy() const { return dialog_ != nullptr || !saving_.isDone(); }
    // The question shown now, or null.
    GtkWidget* dialog() const { return dialog_; }

private:
    static Task<bool> saveDrafts(state::ComposeState& composes, std::vector<UUID> ids);
    void follow(state::ComposeState& composes, std::function<void()> proceed);
    void stopFollowing();
    void showQuestion(const compose_rules::QuitQuestion& question);

    Scheduler& scheduler_;
    GtkWidget* dialog_ = nullptr;
    TaskHandle saving_;
    std::vector<sigc::connection> following_;
};

}  // namespace nalvo::app
