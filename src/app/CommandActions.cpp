/*
 * Turns the command table into application actions, accelerators and a menu bar, keeps them in
 * step with the state, and carries the commands out. Construction installs everything without a
 * state; watch() then connects one, and unwatch() must run before that state goes away, since only
 * a raw pointer is kept. Changes of properties or of the active window are folded into one
 * refreshNow(), which takes a fresh CommandContext and applies it to the actions and the changing
 * menu sections. Menus, accelerators and the key handler of each attached window all activate the
 * same actions, which end in perform().
 */
#include "app/CommandActions.h"

#include "app/NalvoApp.h"
#include "app/ShellIntegration.h"
#include "viewrules/app/AboutText.h"
#include "viewrules/common/MenuLabel.h"
#include "base/Log.h"
#include "base/Task.h"

#include <giomm/appinfo.h>
#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/text.h>
#include <gtkmm/textview.h>

#include <gtk/gtk.h>

namespace nalvo::app {

namespace {

using enum CommandID;

using ui::menuLabel;

// Actions added to the application live in the "app" group, so menus and accelerators need this
// prefix.
std::string detailedAction(CommandID id) { return "app." + std::string(commandEntry(id).name); }

// Read-only text counts as not editable, and no focus at all gives false.
bool isEditableTextOrWebView(Gtk::Widget* widget) {
    if (!widget) return false;
    if (auto* text = dynamic_cast<Gtk::Text*>(widget)) return text->get_editable();
    if (auto* view = dynamic_cast<Gtk::TextView*>(widget)) return view->get_editable();
    // Compares type names up the ancestry, so subclasses of the web view match and no WebKit
    // header is needed.
    for (GType type = G_OBJECT_TYPE(widget->gobj()); type; type = g_type_parent(type))
        if (std::string_view(g_type_name(type)) == "WebKitWebView") return true;
    return false;
}

// A menu's entries and a menu's button take the focus while a menu is used.
bool isMenuFocus(GtkWidget* widget) {
    // Starts at the widget itself, then climbs, so an entry deep inside a popover is found as
    // well.
    for (GtkWidget* at = widget; at; at = gtk_widget_get_parent(at))
        if (GTK_IS_POPOVER(at) || GTK_IS_MENU_BUTTON(at)) return true;
    return false;
}

// The window's widget that had the focus last outside its menus.
constexpr const char* kWorkFocusKey = "nalvo-work-focus";

}  // namespace

CommandActions::CommandActions(NalvoApp& app) : app_(app) { install(); }

// The connected handlers capture this object, so they are cut before its members go.
CommandActions::~CommandActions() {
    activeWindowChanged_.disconnect();
    lifetime_.reset();
    pendingRefresh_.disconnect();
}

// Runs once, from the constructor. The actions come first, then the menus, and last a refresh that
// needs both. GTK accepts a menu bar only once the application is registered, so this object must
// not be made earlier.
void CommandActions::install() {
    for (const auto& entry : commandTable()) {
        // Commands left out here get no action at all, so neither a menu item nor attachToWindow()
        // can activate them.
        if (!entry.offeredOn(Surface::menuBar)) continue;
        Glib::RefPtr<Gio::SimpleAction> action;
        const std::string name(entry.name);
        if (entry.isToggle) {
            action = Gio::SimpleAction::create_bool(name, false);
        } else if (entry.id == selectProfile) {
            // The type must match the target that rebuildDynamicSections() puts on each item and
            // the cast in perform(); GIO refuses an activation with another type.
            action = Gio::SimpleAction::create(name, Glib::VARIANT_TYPE_INT32);
        } else {
            action = Gio::SimpleAction::create(name);
        }
        const auto id = entry.id;
        action->signal_activate().connect([this, id](const Glib::VariantBase& parameter) { perform(id, parameter); });
        app_.add_action(action);
        actions_[id] = action;
        // Application accelerators work whatever has the focus. Keys of the other scopes are not
        // registered here, or they would be taken from the text being edited.
        if (entry.keyScope == KeyScope::application) {
            std::vector<Glib::ustring> accels;
            for (const auto accel : entry.accelerators) accels.emplace_back(std::string(accel));
            app_.set_accels_for_action(detailedAction(id), accels);
        }
    }
    // Ten fixed keys: position 0 clears the profile and 1 to 9 choose one. A plain integer in a
    // detailed action name is read as an int32, which fits the action's parameter.
    // profileAccelerator() must return a value for each of these positions.
    for (std::size_t position = 0; position <= 9; ++position)
        app_.set_accels_for_action("app.select-profile(" + std::to_string(position) + ")",
                                   {*state::profileAccelerator(position)});
    // The context depends on which window is active, so a change of window can enable or disable
    // commands.
    activeWindowChanged_ = app_.property_active_window().signal_changed().connect([this] { scheduleRefresh(); });

    // The menu bar: File, Edit, Mail, View, Help.
    const CommandContext context = this->context();
    // Titles are taken once, from the context at installation, when no state is watched yet. An
    // item whose title follows the state belongs in a section that rebuildDynamicSections()
    // refills.
    const auto section = [&](std::initializer_list<CommandID> ids) {
        auto menu = Gio::Menu::create();
        for (const auto id : ids) menu->append_item(item(id, context));
        return menu;
    };
    menuBar_ = Gio::Menu::create();
    // These three start empty and are kept as members. A menu links to its sections rather than
    // copying them, so what is put in later shows up in the menu bar.
    syncSection_ = Gio::Menu::create();
    profileSection_ = Gio::Menu::create();
    filterSection_ = Gio::Menu::create();

    auto file = Gio::Menu::create();
    file->append_section(section({composeMail}));
    file->append_section(section({CommandID::close}));
    file->append_section(syncSection_);
    file->append_section(section({exportAsPDF, exportConversationAsPDF}));
    file->append_section(section({print, printConversation}));
    file->append_section(section({quit}));
    menuBar_->append_submenu("_File", file);

    auto edit = Gio::Menu::create();
    edit->append_section(section({undo, redo}));
    edit->append_section(section({cut, copy, paste, selectAll}));
    edit->append_section(section({pasteAndMatchStyle, pasteAsMarkdown}));
    edit->append_section(section({settings}));
    menuBar_->append_submenu("_Edit", edit);

    auto mail = Gio::Menu::create();
    mail->append_section(section({searchMail}));
    mail->append_section(
        section({reply, replyAll, forward, copyNalvoLink, copyGmailLink, share, forwardAsAttachment}));
    mail->append_section(section({deleteMessages, restoreFromTrash}));
    mail->append_section(section({editLabels, moveTo}));
    mail->append_section(filterSection_);
    mail->append_section(section({loadMore}));
    mail->append_section(section({sendNow, undoSend}));
    menuBar_->append_submenu("_Mail", mail);

    auto view = Gio::Menu::create();
    view->append_section(section({zoomIn, zoomOut, actualSize}));
    view->append_section(profileSection_);
    view->append_section(section({showOriginal}));
    view->append_section(section({toggleFullScreen}));
    menuBar_->append_submenu("_View", view);

    auto help = Gio::Menu::create();
    help->append_section(section({supportNalvo}));
    help->append_section(section({about}));
    menuBar_->append_submenu("_Help", help);

    app_.set_menubar(menuBar_);
    refreshNow();
}

// The accelerator attribute only displays a key and does not bind it. For application keys GTK
// finds the text itself, from the accelerators set on the action. A command with several keys
// shows the first.
Glib::RefPtr<Gio::MenuItem> CommandActions::item(CommandID id, const CommandContext& context) {
    auto menuItem = Gio::MenuItem::create(menuLabel(commandTitle(id, context)), detailedAction(id));
    const auto& entry = commandEntry(id);
    // Keys handled outside the application accelerators are still shown.
    if ((entry.keyScope == KeyScope::textYielding || entry.keyScope == KeyScope::focusedText) &&
        !entry.accelerators.empty())
        menuItem->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(std::string(entry.accelerators.front())));
    return menuItem;
}

// Every property that context() reads needs its change signal in this list, or the menus keep an
// old answer until something else triggers a refresh.
void CommandActions::watch(state::AppState& state) {
    state_ = &state;
    for (auto* signal :
         {&state.accountList().accounts.signalChanged(), &state.mailboxList().selectedMessageIDs.signalChanged(),
          &state.mailboxList().lastSelectedMessageID.signalChanged(),
          &state.mailboxList().mailboxSelection.signalChanged(), &state.mailboxList().threads.signalChanged(),
          &state.reading().threadMessages.signalChanged(), &state.search().searchThreads.signalChanged(),
          &state.mailSync().canLoadMore.signalChanged(), &state.compose().pendingSend.signalChanged(),
          &state.preferences().showMessageListFilter.signalChanged(), &state.search().isSearchActive.signalChanged(),
          &state.showsSettings.signalChanged(), &state.preferences().messageListFilters.signalChanged(),
          &state.preferences().profiles.signalChanged(), &state.preferences().activeProfileID.signalChanged(),
          &state.compose().keyComposeID.signalChanged()})
        lifetime_ += signal->connect([this] { scheduleRefresh(); });
    // Done at once, so the commands are right before the main loop runs again.
    refreshNow();
}

// The connections and the waiting refresh go first, then the pointer. Commands may still be
// activated afterwards; perform() and context() both cope with a null state. Changes of the active
// window are no longer followed either.
void CommandActions::unwatch() {
    activeWindowChanged_.disconnect();
    lifetime_.reset();
    pendingRefresh_.disconnect();
    state_ = nullptr;
}

// True only for a visible main or compose window. With another window active, such as About, or
// with one the registry does not know, it is false.
bool CommandActions::focusedStateExists() const {
    auto* active = app_.get_active_window();
    if (!active || !active->get_visible()) return false;
    const auto key = app_.windows().keyOf(active);
    return key && (key->role == WindowRole::main || key->role == WindowRole::compose);
}

CommandContext CommandActions::context() const {
    CommandContext context;
    context.focusedStateExists = focusedStateExists();
    // Without a state the facts stay unset, which differs from facts that are all false.
    if (!state_) return context;
    const auto& s = *state_;
    StateFacts facts;
    facts.hasAccounts = !s.accountList().accounts.get().empty();
    facts.hasSelectedMessage = s.mailboxList().selectedMessage().has_value();
    facts.hasLastSelectedMessage = s.mailboxList().lastSelectedMessage().has_value();
    facts.hasSelectedMessages = !s.mailboxList().selectedMessages().empty();
    facts.selectionIsEmpty = s.mailboxList().selectedMessageIDs.get().empty();
    facts.systemLabelId = s.mailboxList().mailboxSelection.get().systemLabelId();
    facts.canLoadMore = s.mailSync().canLoadMore.get();
    facts.hasPendingSend = s.compose().pendingSend.get().has_value();
    facts.syncCommandTitle = s.search().syncCommandTitle();
    facts.showMessageListFilter = s.preferences().showMessageListFilter.get();
    facts.isSearchActive = s.search().isSearchActive.get();
    facts.showsSettings = s.showsSettings.get();
    const auto filters = s.mailboxList().activeMessageListFilters();
    facts.filterUnread = filters.contains(state::MessageListFilter::unread);
    facts.filterStarred = filters.contains(state::MessageListFilter::starred);
    facts.filterAttachments = filters.contains(state::MessageListFilter::attachments);
    const auto& profiles = s.preferences().profiles.get();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        facts.profileNames.push_back(profiles[i].name);
        // When no profile is active, or the active ID matches none in the list, the index stays
        // unset.
        if (s.preferences().activeProfileID.get() == profiles[i].id) facts.activeProfileIndex = i;
    }
    context.state = std::move(facts);
    return context;
}

void CommandActions::scheduleRefresh() {
    // Several properties change in one operation: one refresh on the next turn, ahead
    // of input waiting then, so a key pressed right after the change finds its
    // command enabled.
    if (pendingRefresh_.connected()) return;
    // Returning false makes the idle handler run once, after which the connection counts as gone
    // and the next change can queue another.
    pendingRefresh_ = Glib::signal_idle().connect(
        [this] {
            refreshNow();
            return false;
        },
        Glib::PRIORITY_HIGH);
}

// A direct call makes a waiting refresh needless, so that is dropped first.
void CommandActions::refreshNow() {
    pendingRefresh_.disconnect();
    const CommandContext context = this->context();
    for (const auto& [id, action] : actions_) {
        action->set_enabled(commandEnabled(id, context));
        // Only toggles were created with a state, and GIO rejects setting one on a stateless
        // action.
        if (commandEntry(id).isToggle) action->set_state(Glib::Variant<bool>::create(commandToggleState(id, context)));
    }
    rebuildDynamicSections(context);
}

void CommandActions::rebuildDynamicSections(const CommandContext& context) {
    const auto profiles = context.state ? profileMenuItems(*context.state) : std::vector<ProfileMenuItem>{};
    const bool filters = context.state && showsFilterMenu(*context.state);
    // Everything that shapes the three sections goes into this text. A sync title "Sync", a
    // visible filter menu and profile items "A" and "B" give the lines Sync, F, A, B. When it is
    // unchanged the menus are left alone, so routine refreshes do not rebuild one that may be
    // open. Anything new shown in these sections must be added here too.
    std::string signature = commandTitle(sync, context) + '\n' + (filters ? "F" : "-");
    for (const auto& p : profiles) signature += '\n' + p.title;
    if (signature == dynamicSignature_) return;
    dynamicSignature_ = signature;

    // The section objects are emptied and refilled, never replaced, because the menu bar is linked
    // to these very objects.
    syncSection_->remove_all();
    syncSection_->append_item(item(sync, context));
    profileSection_->remove_all();
    // Without profile items the section stays empty, so no Profile submenu appears.
    if (!profiles.empty()) {
        auto submenu = Gio::Menu::create();
        for (const auto& p : profiles) {
            auto menuItem = Gio::MenuItem::create(menuLabel(p.title), "");
            menuItem->set_action_and_target("app.select-profile", Glib::Variant<std::int32_t>::create(p.target));
            submenu->append_item(menuItem);
        }
        profileSection_->append_submenu("Profile", submenu);
    }
    filterSection_->remove_all();
    // The toggles are ordinary application actions, so their check marks come from refreshNow()
    // and need no rebuild.
    if (filters) {
        auto submenu = Gio::Menu::create();
        auto toggles = Gio::Menu::create();
        for (const auto id : {filterUnread, filterStarred, filterAttachments}) toggles->append_item(item(id, context));
        submenu->append_section(toggles);
        auto clear = Gio::Menu::create();
        clear->append_item(item(clearFilters, context));
        submenu->append_section(clear);
        filterSection_->append_submenu("Filter", submenu);
    }
}

void CommandActions::attachToWindow(Gtk::Window& window) {
    followWorkFocus(window);
    auto controller = Gtk::EventControllerKey::create();
    // In the capture phase the window sees the key before the focused widget does. Returning true
    // keeps the key from that widget; returning false lets it through for typing.
    controller->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    controller->signal_key_pressed().connect(
        [this, &window](guint keyval, guint, Gdk::ModifierType state) {
            // Only these four are looked at, so Caps Lock and Num Lock do not disturb a match.
            const KeyModifiers modifiers{
                .control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK,
                .shift = (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK,
                .alt = (state & Gdk::ModifierType::ALT_MASK) == Gdk::ModifierType::ALT_MASK,
                .super = (state & Gdk::ModifierType::SUPER_MASK) == Gdk::ModifierType::SUPER_MASK};
            const auto id = textYieldingCommand(keyval, modifiers, isEditableTextOrWebView(window.get_focus()));
            if (!id) return false;
            // A refresh may still be waiting, so the enabled state is brought up to date before it
            // is tested.
            refreshNow();
            // at() throws for a command without an action, so each command that
            // textYieldingCommand() can return must also be offered on the menu bar.
            const auto& action = actions_.at(*id);
            // A disabled command leaves the key to the focused widget.
            if (!action->get_enabled()) return false;
            action->activate();
            return true;
        },
        false);
    window.add_controller(controller);
}

// Remembers the focus in a weak reference stored on the window, so a remembered widget may be
// destroyed at any time. The reference is allocated on the heap because it must keep its address,
// and it is freed with the window. Call once per window, or the handler is connected twice.
void CommandActions::followWorkFocus(Gtk::Window& window) {
    auto* weak = g_new0(GWeakRef, 1);
    g_weak_ref_init(weak, nullptr);
    g_object_set_data_full(G_OBJECT(window.gobj()), kWorkFocusKey, weak, [](gpointer data) {
        g_weak_ref_clear(static_cast<GWeakRef*>(data));
        g_free(data);
    });
    // Plain GTK: the handler may run while the window's C++ object is being deleted.
    g_signal_connect(window.gobj(), "notify::focus-widget", G_CALLBACK(+[](GtkWindow* window, GParamSpec*, gpointer) {
                         GtkWidget* focus = gtk_window_get_focus(window);
                         // Losing the focus, or giving it to a menu, keeps the earlier widget
                         // remembered.
                         if (!focus || isMenuFocus(focus)) return;
                         if (auto* weak = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kWorkFocusKey)))
                             g_weak_ref_set(weak, focus);
                     }),
                     nullptr);
}

// Offers the names in order to the focused widget and its ancestors and stops at the first one
// that is known there. Undo in a plain text field, for example, finds no editor.undo and goes on
// to text.undo. Without a usable target nothing happens.
void CommandActions::forwardToFocus(std::initializer_list<const char*> actionNames) {
    auto* active = app_.get_active_window();
    if (!active) return;
    GtkWindow* window = active->gobj();
    // Chosen from the window's menu, the command is meant for what had the focus
    // before the menu opened, not for the menu or its button.
    GtkWidget* focus = gtk_window_get_focus(window);
    GtkWidget* remembered = nullptr;
    if (!focus || isMenuFocus(focus)) {
        auto* weak = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kWorkFocusKey));
        // g_weak_ref_get returns a strong reference, which keeps the widget alive while the action
        // runs and is released at the end.
        remembered = weak ? static_cast<GtkWidget*>(g_weak_ref_get(weak)) : nullptr;
        // A remembered widget may since have been hidden or moved to another window; it then gets
        // no command.
        const bool usable = remembered && gtk_widget_get_mapped(remembered) &&
                            gtk_widget_get_root(remembered) == GTK_ROOT(window);
        focus = usable ? remembered : nullptr;
    }
    for (const char* name : actionNames)
        if (focus && gtk_widget_activate_action_variant(focus, name, nullptr)) break;
    if (remembered) g_object_unref(remembered);
}

// Collects the facts about the active window and leaves the choice to performClose(); only the
// chosen outcome is carried out here.
void CommandActions::closeCommand() {
    auto* state = state_;
    CloseSituation situation;
    auto* active = app_.get_active_window();
    const auto key = active ? app_.windows().keyOf(active) : std::nullopt;
    situation.hasKeyWindow = active && active->get_visible();
    situation.keyWindowIsMain = key && key->role == WindowRole::main;
    situation.trayIconShown = app_.shell() && app_.shell()->tray() && app_.shell()->tray()->hostAvailable();
    situation.focusedStateExists = state && focusedStateExists();
    // This flag also implies a non-null state, which the lines below rely on.
    if (situation.focusedStateExists) {
        situation.keyWindowIsCompose = key && key->role == WindowRole::compose;
        situation.keyComposeHasDraft = state->compose().composeDraftWithID(state->compose().keyComposeID.get()).has_value();
        situation.showsSettings = state->showsSettings.get();
    }
    // The outcomes for compose and settings use the state, and those for the window use the active
    // window, without a further test. performClose() must therefore return them only when
    // focusedStateExists or hasKeyWindow is set.
    switch (performClose(situation)) {
        case CloseOutcome::closeCompose:
            state->compose().requestComposeClose(state->compose().keyComposeID.get());
            break;
        case CloseOutcome::leaveSettings:
            state->leaveSettings();
            break;
        case CloseOutcome::hideApplication:
            // Every window; the tray icon brings them back.
            app_.hideApplication();
            break;
        case CloseOutcome::closeKeyWindow:
            active->close();
            break;
        case CloseOutcome::minimizeMainWindow:
            active->minimize();
            break;
        case CloseOutcome::nothing:
            break;
    }
}

// The single place where an activated command takes effect. The state may be null, and then
// commands that need it do nothing, but the application's scheduler must exist. Longer work is
// spawned as a task, so the handler returns without waiting for its result.
void CommandActions::perform(CommandID id, const Glib::VariantBase& parameter) {
    auto* state = state_;
    auto& scheduler = *app_.scheduler();
    const auto message = state ? state->mailboxList().selectedMessage() : std::nullopt;
    const auto printTask = [&](bool conversation, bool asPDF) {
        if (!state || !message) return;
        // Either the whole conversation of the selected message or that message alone.
        auto messages = conversation ? state->compose().conversationMessagesOf(*message) : std::vector{*message};
        spawn(scheduler, state->compose().printMessages(std::move(messages), asPDF));
    };
    switch (id) {
        case composeMail:
            if (state) state->composeNewMessage(std::nullopt);
            break;
        case CommandID::close: closeCommand(); break;
        case sync:
            if (state) spawn(scheduler, state->mailSync().refresh());
            break;
        case exportAsPDF: printTask(false, true); break;
        case exportConversationAsPDF: printTask(true, true); break;
        case print: printTask(false, false); break;
        case printConversation: printTask(true, false); break;
        case quit: app_.requestQuit(); break;
        // The compose body keeps its own history; other text widgets keep theirs.
        case undo: forwardToFocus({"editor.undo", "text.undo"}); break;
        case redo: forwardToFocus({"editor.redo", "text.redo"}); break;
        case cut: forwardToFocus({"clipboard.cut"}); break;
        case copy: forwardToFocus({"clipboard.copy"}); break;
        case paste: forwardToFocus({"clipboard.paste"}); break;
        case selectAll: forwardToFocus({"selection.select-all"}); break;
        // The compose editor answers these; a plain text field pastes plain text anyway.
        case pasteAndMatchStyle: forwardToFocus({"editor.paste-plain-text", "clipboard.paste"}); break;
        case pasteAsMarkdown: forwardToFocus({"editor.paste-markdown"}); break;
        case settings:
            // Brought forward first, so that the settings have a window to appear in.
            app_.presentMainWindow();
            if (state) state->showSettings();
            break;
        case searchMail:
            app_.presentMainWindow();
            if (state) state->search().openSearchPanel();
            break;
        case reply:
        case replyAll:
            if (state && message) spawn(scheduler, state->compose().replyToMessage(*message, id == replyAll));
            break;
        case forward:
            if (state && message) spawn(scheduler, state->compose().forwardMessage(*message, std::nullopt));
            break;
        case copyNalvoLink:
            if (state && message) spawn(scheduler, state->compose().copyMessageLink(*message));
            break;
        case copyGmailLink:
            if (state && message) state->compose().copyGmailLink(*message);
            break;
        case share:
            if (state && message) spawn(scheduler, state->compose().shareMessage(*message));
            break;
        case forwardAsAttachment:
            // Takes the whole selection, unlike the commands above, which use the one selected
            // message.
            if (state) spawn(scheduler, state->compose().forwardAsAttachment(state->mailboxList().selectedMessages()));
            break;
        case deleteMessages:
            if (state) state->actions().requestBulkTrash();
            break;
        case restoreFromTrash:
            if (state) spawn(scheduler, state->actions().restoreSelectedFromTrash());
            break;
        case editLabels:
            if (state) state->actions().requestLabelPicker(state::LabelPickerRequest::Kind::editLabels);
            break;
        case moveTo:
            if (state) state->actions().requestLabelPicker(state::LabelPickerRequest::Kind::moveToLabel);
            break;
        case filterUnread:
            if (state) state->mailboxList().toggleMessageListFilter(state::MessageListFilter::unread);
            break;
        case filterStarred:
            if (state) state->mailboxList().toggleMessageListFilter(state::MessageListFilter::starred);
            break;
        case filterAttachments:
            if (state) state->mailboxList().toggleMessageListFilter(state::MessageListFilter::attachments);
            break;
        case clearFilters:
            if (state) state->mailboxList().setMessageListFilters({});
            break;
        case loadMore:
            if (state) spawn(scheduler, state->mailSync().loadMore());
            break;
        case sendNow:
            if (state) spawn(scheduler, state->compose().sendHeldMessageNow());
            break;
        case undoSend:
            if (state) state->compose().cancelPendingSend();
            break;
        case zoomIn: app_.zoom(+1); break;
        case zoomOut: app_.zoom(-1); break;
        case actualSize: app_.zoom(0); break;
        case selectProfile: {
            // The parameter wrapper is empty when the action is activated without a target, and
            // there is then nothing to cast.
            if (!state || !parameter.gobj()) break;
            const auto target = Glib::VariantBase::cast_dynamic<Glib::Variant<std::int32_t>>(parameter).get();
            const auto& profiles = state->preferences().profiles.get();
            // Targets count from one, as 0 means no profile: 2 picks profiles[1]. The ten keys
            // exist however many profiles there are, so with three profiles the key for 7 lands
            // here and is ignored.
            if (target == 0) {
                state->profiles().setActiveProfileID(std::nullopt);
            } else if (target > 0 && static_cast<std::size_t>(target) <= profiles.size()) {
                state->profiles().setActiveProfileID(profiles[target - 1].id);
            }
            break;
        }
        case showOriginal:
            if (state && message) state->reading().showMessageSource(message->id);
            break;
        case toggleFullScreen:
            if (auto* window = app_.get_active_window()) {
                if (window->is_fullscreen()) window->unfullscreen();
                else window->fullscreen();
            }
            break;
        case supportNalvo:
            // Caught here so that the error does not escape into the signal handler that called
            // this.
            try {
                Gio::AppInfo::launch_default_for_uri(kMakerWebsite);
            } catch (const Glib::Error& error) {
                log::notice("app", "could not open the support page: " + std::string(error.what()));
                // Said where the user looks, not only in the log.
                if (state)
                    state->statusLine().showErrorMessage("Could not open the support page (" + std::string(kMakerWebsite) +
                                            "): " + std::string(error.what()));
            }
            break;
        case about: app_.showWindow({WindowRole::about, std::nullopt}); break;
        default:
            break;  // offered on rows and in the palette only: no application action
    }
    // An action with its own activate handler does not flip its state by itself, so a toggle's new
    // check mark is set here. Spawned tasks may still be running; their later changes arrive
    // through the signals that watch() connected.
    refreshNow();
}

}  // namespace nalvo::app
