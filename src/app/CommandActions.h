#pragma once

#include "ui/common/ViewLifetime.h"
#include "viewrules/app/Commands.h"
#include "state/AppState.h"

#include <giomm/menu.h>
#include <giomm/simpleaction.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace nalvo::app {

class NalvoApp;

// Registers every command of the table as an application action, builds the menu
// bar from the same table and keeps enabled states, titles and toggles in line
// with the state object. Main thread only.
class CommandActions {
public:
    explicit CommandActions(NalvoApp& app);
    ~CommandActions();
    CommandActions(const CommandActions&) = delete;
    CommandActions& operator=(const CommandActions&) = delete;

    // Call once the state object exists; refreshes on its changes from then on.
    void watch(state::AppState& state);
    // Ends the following of the state object (before it goes).
    void unwatch();
    // Recomputes at once (tests; the program coalesces to the next main-loop turn).
    void refreshNow();
    // On a mail window: the text-yielding keys (Delete, Ctrl+BackSpace, Ctrl+arrows),
    // and the widget the text items of its menu act on.
    void attachToWindow(Gtk::Window& window);

    const Glib::RefPtr<Gio::Menu>& menuBar() const { return menuBar_; }
    CommandContext context() const;

private:
    void install();
    void perform(CommandID id, const Glib::VariantBase& parameter);
    void scheduleRefresh();
    void rebuildDynamicSections(const CommandContext& context);
    Glib::RefPtr<Gio::MenuItem> item(CommandID id, const CommandContext& context);
    void closeCommand();
    void forwardToFocus(std::initializer_list<const char*> actionNames);
    static void followWorkFocus(Gtk::Window& window);
    bool focusedStateExists() const;

    NalvoApp& app_;
    state::AppState* state_ = nullptr;
    std::map<CommandID, Glib::RefPtr<Gio::SimpleAction>> actions_;
    Glib::RefPtr<Gio::Menu> menuBar_;
    Glib::RefPtr<Gio::Menu> syncSection_;
    Glib::RefPtr<Gio::Menu> profileSection_;
    Glib::RefPtr<Gio::Menu> filterSection_;
    std::string dynamicSignature_;
    ui::ViewLifetime lifetime_;
    sigc::connection pendingRefresh_;
    sigc::connection activeWindowChanged_;
};

}  // namespace nalvo::app
