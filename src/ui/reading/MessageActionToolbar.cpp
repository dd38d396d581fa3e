/*
 * Shows a bar of message actions and turns clicks into tasks on the app state. As a mailbox bar it
 * follows the list's selection and moves what does not fit into an overflow menu; otherwise it
 * serves the one message given to setMessage. State changes schedule a refresh, which gathers
 * inputs, derives the controls from them and either updates the widgets in place or rebuilds them.
 * Buttons go to run, menu entries through the "toolbar" action group. shown_ and widgets_ run in
 * parallel by index, and popovers parented to the bar's buttons must be let go before those
 * buttons are.
 */
#include "ui/reading/MessageActionToolbar.h"
#include "ui/common/WindowOf.h"

#include "state/SelectionActions.h"

#include "ui/common/ConfirmationSheet.h"
#include "ui/common/IconButton.h"
#include "ui/common/OverflowRow.h"
#include "ui/pickers/PickerButton.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/pickers/SnoozeTexts.h"
#include "ui/common/Tooltip.h"

#include <giomm/menu.h>

#include <algorithm>
#include <cctype>
#include <gtkmm/separator.h>

namespace nalvo::ui {

using reading::ToolbarAction;
using reading::ToolbarMenuAction;

namespace {

Glib::RefPtr<Gio::MenuItem> menuItem(const std::string& title, const std::string& action, std::int64_t target) {
    // Menu labels read underscores as mnemonics.
    std::string label;
    // The title a_b becomes a__b, which the menu shows as a_b again.
    for (const char c : title) label += c == '_' ? std::string("__") : std::string(1, c);
    auto item = Gio::MenuItem::create(label, "");
    // The target is a 64-bit integer to match the parameter type the toolbar actions are declared
    // with; an entry whose target type differs from its action's would not be usable.
    item->set_action_and_target(action, Glib::Variant<gint64>::create(target));
    return item;
}

// A divider ends the current section, and GTK draws the line between sections. Empty sections are
// skipped, so dividers at either end or next to each other leave no stray line.
Glib::RefPtr<Gio::Menu> menuOf(const std::vector<reading::ToolbarMenuItem>& items) {
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& item : items) {
        if (item.action == ToolbarMenuAction::divider) {
            if (section->get_n_items() > 0) menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        // A disabled entry points at an action that is permanently disabled, which keeps it in the
        // menu but dimmed.
        const std::string action = item.enabled ? "toolbar.menu" : "toolbar.disabled";
        section->append_item(menuItem(item.title, action, static_cast<std::int64_t>(item.action)));
    }
    if (section->get_n_items() > 0) menu->append_section(section);
    return menu;
}

}  // namespace

MessageActionToolbar::MessageActionToolbar(state::AppState& state, bool showsMailboxActions, int itemSpacing)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, itemSpacing), state_(state), mailbox_(showsMailboxActions) {
    set_name(mailbox_ ? "mailbox-action-toolbar" : "message-action-toolbar");
    set_valign(Gtk::Align::CENTER);
    actions_ = Gio::SimpleActionGroup::create();
    // The target is the enum value that menuOf stored as a number, cast back here.
    actions_->add_action_with_parameter("menu", Glib::VARIANT_TYPE_INT64, [this](const Glib::VariantBase& value) {
        runMenu(static_cast<ToolbarMenuAction>(Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(value).get()));
    });
    auto disabled = Gio::SimpleAction::create("disabled", Glib::VARIANT_TYPE_INT64);
    disabled->set_enabled(false);
    actions_->add_action(disabled);
    actions_->add_action_with_parameter("snooze", Glib::VARIANT_TYPE_INT64, [this](const Glib::VariantBase& value) {
        const auto micros = Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(value).get();
        // The selection of the moment the entry is chosen.
        spawn(state_.scheduler(), state_.actions().snoozeMessages(state_.mailboxList().selectedMessages(),
                                                                  Instant::fromUnixMicroseconds(micros)));
    });
    actions_->add_action("snooze-pick",
                         [this] { state_.actions().requestSnoozePicker(state_.mailboxList().selectedMessages()); });
    // The overflow menu's rows run what the controls they stand for run.
    actions_->add_action_with_parameter("run", Glib::VARIANT_TYPE_INT64, [this](const Glib::VariantBase& value) {
        const auto action =
            static_cast<ToolbarAction>(Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(value).get());
        // These three controls open a popover from their own button, which is hidden while it is
        // in the overflow menu, so the picker opens over the overflow button instead.
        switch (action) {
            case ToolbarAction::editLabels:
                if (message_) openOverflowPicker(PickerKind::editLabels, *message_);
                break;
            case ToolbarAction::moveTo:
                if (message_) openOverflowPicker(PickerKind::moveToLabel, *message_);
                break;
            case ToolbarAction::transferToAccount:
                if (message_) openOverflowPicker(PickerKind::transferToAccount, *message_);
                break;
            default: run(action); break;
        }
    });
    // The prefix is what lets names such as toolbar.menu resolve for the widgets inside the bar.
    insert_action_group("toolbar", actions_);
    if (mailbox_) {
        // Above the reading column the bar is as wide as the column leaves it: what does
        // not fit goes into the overflow menu rather than under the window's buttons.
        row_ = Gtk::make_managed<OverflowRow>(itemSpacing);
        row_->set_hexpand(true);
        row_->overflowButton().set_focus_on_click(false);
        // The picker is a child of the overflow button, so it has to be detached while that button
        // is being destroyed.
        row_->overflowButton().signal_destroy().connect(
            sigc::mem_fun(*this, &MessageActionToolbar::releaseOverflowPicker));
        append(*row_);
        // Only a mailbox bar listens for picker requests; a bar for a single message leaves them
        // alone.
        lifetime_ += state_.actions().labelPickerRequest.signalChanged().connect([this] { takePickerRequest(); });
    }

    auto& prefs = state_.preferences();
    std::vector<sigc::signal<void()>*> signals = {
        &state_.mailboxList().mailboxSelection.signalChanged(), &state_.accountList().accounts.signalChanged(),
        &state_.mailSync().isSyncing.signalChanged(), &prefs.snoozeEnabled.signalChanged(),
        &prefs.searchButtonInToolbar.signalChanged()};
    if (mailbox_) {
        // Only a mailbox bar takes its message and its counts from the list, so only it follows
        // these.
        for (auto* signal :
             {&state_.mailboxList().selectedMessageIDs.signalChanged(),
              &state_.mailboxList().lastSelectedMessageID.signalChanged(),
              &state_.mailboxList().threads.signalChanged(), &state_.search().searchThreads.signalChanged()})
            signals.push_back(signal);
    }
    // Scheduled instead of run at once, since one action can fire several of these signals.
    for (auto* signal : signals) lifetime_ += signal->connect([this] { scheduleRefresh(); });
    refresh();
}

// The connections go first, so no signal or idle turn can call into the bar while it is taken
// apart. Then the popovers are detached, before the buttons they are parented to are destroyed.
MessageActionToolbar::~MessageActionToolbar() {
    lifetime_.reset();
    releaseTransferPopover();
    releaseOverflowPicker();
}

// A popover attached with set_parent must be unparented before it is destroyed. This runs from the
// destroy signal, the destructor and a change of kind, so it accepts a picker that is already gone
// or detached.
void MessageActionToolbar::releaseOverflowPicker() {
    if (overflowPicker_ && overflowPicker_->get_parent()) overflowPicker_->unparent();
    overflowPicker_.reset();
}

// One popover is kept and reused while the kind stays the same. The kind is fixed when a popover
// is made, so another kind needs a new one. Without an overflow row there is nothing to open over.
void MessageActionToolbar::openOverflowPicker(PickerKind kind, const model::MailMessage& message) {
    if (!row_) return;
    if (overflowPicker_ && overflowPicker_->kind() != kind) releaseOverflowPicker();
    if (!overflowPicker_) {
        overflowPicker_ = std::make_unique<PickerPopover>(state_, kind);
        overflowPicker_->set_parent(row_->overflowButton());
    }
    overflowPicker_->open(message);
}

// The request is taken only after a picker has really opened, here or through pickerElsewhere_. If
// the message is not found or neither place can show the picker, the request stays in the state.
void MessageActionToolbar::takePickerRequest() {
    const auto request = state_.actions().labelPickerRequest.get();
    if (!request) return;
    const auto message = state_.mailboxList().findMessage(request->messageID);
    if (!message) return;
    // The bar follows the selection on its next turn, and the request may come first.
    if (refreshPending_) refresh();
    if (!openRequestedPicker(request->kind, *message) &&
        !(pickerElsewhere_ && pickerElsewhere_(request->kind, *message)))
        return;
    state_.actions().takeLabelPickerRequest();
}

// Returns true once a picker is open. The control may be absent or only a plain dimmed button, and
// then the cast gives null and the caller tries elsewhere.
bool MessageActionToolbar::openRequestedPicker(PickerKind kind, const model::MailMessage& message) {
    const auto action = kind == PickerKind::editLabels    ? ToolbarAction::editLabels
                        : kind == PickerKind::moveToLabel ? ToolbarAction::moveTo
                                                          : ToolbarAction::transferToAccount;
    auto* picker = dynamic_cast<PickerButton*>(widgetFor(action));
    if (!row_ || !picker) return false;
    // Mapped means the button is on screen. Its own message is brought up to date too, so that a
    // later click opens the same picker.
    if (picker->get_mapped()) {
        picker->setMessage(message);
        picker->popover().open(message);
        return true;
    }
    // The button is in the overflow menu, so the picker opens over the overflow button, provided
    // that one is on screen.
    if (row_->isOverflowed(*picker) && row_->overflowButton().get_mapped()) {
        openOverflowPicker(kind, message);
        return true;
    }
    return false;
}

void MessageActionToolbar::addOverflowEntries(const reading::ToolbarControl& control,
                                              const Glib::RefPtr<Gio::Menu>& section) {
    const auto action = control.action;
    // Enabled menu controls become submenus, filled at this moment. Dimmed ones fall through to a
    // single disabled entry, like any other dimmed control.
    if (control.enabled && (action == ToolbarAction::forwardOptions || action == ToolbarAction::more ||
                            action == ToolbarAction::snoozeMenu)) {
        section->append_submenu(control.title, action == ToolbarAction::forwardOptions ? forwardMenu()
                                               : action == ToolbarAction::more         ? moreMenu()
                                                                                       : snoozeMenu());
        return;
    }
    section->append_item(menuItem(control.title, control.enabled ? "toolbar.run" : "toolbar.disabled",
                                  static_cast<std::int64_t>(action)));
}

// Also forgets the More button. It must therefore run before a rebuild makes the new one, or it
// would clear the new anchor. Safe to repeat: a missing or detached popover is skipped.
void MessageActionToolbar::releaseTransferPopover() {
    if (transferPopover_ && transferPopover_->get_parent()) transferPopover_->unparent();
    transferPopover_.reset();
    transferAnchor_ = nullptr;
}

// In a mailbox bar refresh at once replaces this with the list's selected message, so the value
// given here lasts only in a bar for a single message.
void MessageActionToolbar::setMessage(std::optional<model::MailMessage> message) {
    message_ = std::move(message);
    refresh();
}

reading::ToolbarInputs MessageActionToolbar::inputs() const {
    reading::ToolbarInputs in;
    in.showsMailboxActions = mailbox_;
    if (mailbox_) {
        in.message = state_.mailboxList().lastSelectedMessage();
        in.selectedThreadCount = state_.mailboxList().selectedMessageIDs.get().size();
        in.hasSelectedMessages = !state_.mailboxList().selectedMessages().empty();
        // The combined flags matter only from two conversations on. Each means that at least one
        // has the property: with one unread message among three conversations, selectionUnread is
        // true.
        if (in.selectedThreadCount >= 2) {
            for (const auto& thread : state::selectedThreads(state_.mailboxList())) {
                for (const auto& m : thread.messages) {
                    in.selectionUnread = in.selectionUnread || m.isUnread;
                    in.selectionStarred = in.selectionStarred || m.isStarred;
                }
                in.selectionImportant = in.selectionImportant || thread.isImportant();
            }
        }
    } else {
        in.message = message_;
        // Counted as one even without a message, so what applies to a selection of several never
        // comes into play here.
        in.selectedThreadCount = 1;
    }
    const auto& selection = state_.mailboxList().mailboxSelection.get();
    in.mailboxSystemLabel = selection.systemLabelId();
    in.mailboxIsSnoozed = selection.kind() == model::MailboxSelection::Kind::snoozed;
    in.snoozeEnabled = state_.preferences().snoozeEnabled.get();
    in.searchButtonInToolbar = state_.preferences().searchButtonInToolbar.get();
    in.hasAccounts = !state_.accountList().accounts.get().empty();
    // The test for a message comes first, because the optional may be empty.
    in.canTransferMessage = in.message && state_.actions().canTransferMessage(*in.message);
    return in;
}

// Folds several changes into one refresh on the next idle turn. The flag is cleared before the
// refresh runs, so a change made during it can schedule another.
void MessageActionToolbar::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    lifetime_.idle([this] {
        refreshPending_ = false;
        refresh();
    });
}

void MessageActionToolbar::refresh() {
    const auto in = inputs();
    auto controls = reading::toolbarControls(in);
    // Set before any widget is touched, because the picker updates and makeControl below read
    // message_.
    if (mailbox_) message_ = in.message;
    // The same actions in the same order count as the same shape; titles, symbols and enabled
    // states may differ and are updated in place.
    const bool sameShape = controls.size() == shown_.size() &&
                           std::equal(controls.begin(), controls.end(), shown_.begin(),
                                      [](const auto& a, const auto& b) { return a.action == b.action; });
    if (sameShape) {
        // In place, so an open picker stays open.
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (auto* button = dynamic_cast<IconButton*>(widgets_[i])) {
                button->setTitle(controls[i].title);
                button->setSystemImage(controls[i].symbol);
                button->setEnabled(controls[i].enabled);
                if (auto* picker = dynamic_cast<PickerButton*>(widgets_[i]); picker && message_)
                    picker->setMessage(*message_);
            } else if (auto* menu = dynamic_cast<Gtk::MenuButton*>(widgets_[i])) {
                menu->set_sensitive(controls[i].enabled);
            }
        }
        // A placeholder and a picker share a place but not a widget.
        const bool pickersMatch = std::all_of(controls.begin(), controls.end(), [&](const auto& c) {
            // The index comes from the element's address within controls, so this check has to
            // finish before controls is moved into shown_.
            const auto* w = widgets_[static_cast<std::size_t>(&c - controls.data())];
            const bool isPicker = dynamic_cast<const PickerButton*>(w) != nullptr;
            // Edit labels and move are pickers only while enabled, transfer also while dimmed, as
            // makeControl builds them once there is a message. A mismatch leads to a rebuild,
            // which would close an open picker, so a change to either condition has to be made in
            // both places.
            const bool wantsPicker = (c.action == ToolbarAction::editLabels || c.action == ToolbarAction::moveTo ||
                                      c.action == ToolbarAction::transferToAccount) &&
                                     (c.enabled || c.action == ToolbarAction::transferToAccount);
            return isPicker == wantsPicker;
        });
        shown_ = std::move(controls);
        if (pickersMatch) return;
        // The rebuild below starts from controls, which was just moved from, so it is filled
        // again.
        controls = shown_;
    }
    // The transfer popover first: its anchor, the More button, is finalized as it is
    // removed, and must have no child left then.
    releaseTransferPopover();
    if (row_) row_->clear();
    else
        while (auto* child = get_first_child()) remove(*child);
    widgets_.clear();
    shown_ = std::move(controls);
    for (const auto& control : shown_) {
        auto* widget = makeControl(control);
        // A click leaves the keyboard focus where it was (the list keeps its keys).
        widget->set_focus_on_click(false);
        widgets_.push_back(widget);
        if (!row_) {
            append(*widget);
            continue;
        }
        // Left empty for a divider, which then adds nothing to the overflow menu.
        std::function<void(const Glib::RefPtr<Gio::Menu>&)> entries;
        if (control.action != ToolbarAction::divider)
            entries = [this, action = control.action](const Glib::RefPtr<Gio::Menu>& section) {
                // The control as it is when the menu opens.
                for (const auto& shown : shown_)
                    if (shown.action == action) addOverflowEntries(shown, section);
            };
        row_->append(*widget, std::move(entries));
    }
}

// Tries a divider, then a picker, then a menu button, then a plain button. A picker action that is
// dimmed or has no message ends up as the plain button, which holds the place until a refresh
// swaps it for a picker.
Gtk::Widget* MessageActionToolbar::makeControl(const reading::ToolbarControl& control) {
    if (control.action == ToolbarAction::divider) {
        auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL);
        divider->set_size_request(1, 16);
        divider->set_valign(Gtk::Align::CENTER);
        divider->set_opacity(0.3);
        return divider;
    }
    const auto pickerKind = [&]() -> std::optional<PickerKind> {
        switch (control.action) {
            case ToolbarAction::editLabels: return PickerKind::editLabels;
            case ToolbarAction::moveTo: return PickerKind::moveToLabel;
            case ToolbarAction::transferToAccount: return PickerKind::transferToAccount;
            default: return std::nullopt;
        }
    }();
    // The transfer picker opens on a request even while dimmed.
    if (pickerKind && message_ && (control.enabled || *pickerKind == PickerKind::transferToAccount)) {
        auto* picker = Gtk::make_managed<PickerButton>(state_, *pickerKind, *message_);
        picker->setEnabled(control.enabled);
        picker->set_name(std::string("toolbar-") + (control.action == ToolbarAction::editLabels ? "edit-labels"
                                                   : control.action == ToolbarAction::moveTo   ? "move-to"
                                                                                               : "transfer"));
        return picker;
    }
    if (control.action == ToolbarAction::forwardOptions || control.action == ToolbarAction::more ||
        control.action == ToolbarAction::snoozeMenu) {
        auto* menu = Gtk::make_managed<Gtk::MenuButton>();
        menu->set_icon_name(symbolicIconName(control.symbol));
        ui::setTooltip(*menu, control.title);
        menu->set_has_frame(false);
        menu->set_sensitive(control.enabled);
        menu->set_valign(Gtk::Align::CENTER);
        // Copied, because the popup function outlives the control passed in.
        const auto action = control.action;
        // Built each time it opens: the selection and the clock of that moment.
        menu->set_create_popup_func([this, menu, action] {
            menu->set_menu_model(action == ToolbarAction::forwardOptions ? forwardMenu()
                                 : action == ToolbarAction::more         ? moreMenu()
                                                                         : snoozeMenu());
        });
        if (control.action == ToolbarAction::more) {
            menu->set_name("toolbar-more");
            transferAnchor_ = menu;
            // GTK finalizes the button as soon as it leaves the bar, and a popover still
            // parented to it then outlives it: let go of it while the button is disposed.
            menu->signal_destroy().connect(sigc::mem_fun(*this, &MessageActionToolbar::releaseTransferPopover));
        } else {
            menu->set_name(control.action == ToolbarAction::snoozeMenu ? "toolbar-snooze" : "toolbar-forward-options");
        }
        return menu;
    }
    auto* button = Gtk::make_managed<IconButton>(control.title, control.symbol, control.isDestructive,
                                                 [this, action = control.action] { run(action); });
    button->setEnabled(control.enabled);
    button->set_valign(Gtk::Align::CENTER);
    std::string name = control.title;
    // Report Spam would give toolbar-report-spam. The cast to unsigned char is needed because
    // tolower is undefined for negative values, which bytes beyond ASCII can be.
    for (auto& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    button->set_name("toolbar-" + name);
    return button;
}

// Relies on shown_ and widgets_ having the same order. Null when the action is not on the bar.
Gtk::Widget* MessageActionToolbar::widgetFor(ToolbarAction action) const {
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i].action == action) return widgets_[i];
    return nullptr;
}

// Works in three stages: actions that need no message from the bar, then a selection of two or
// more conversations, then the single message.
void MessageActionToolbar::run(ToolbarAction action) {
    auto& scheduler = state_.scheduler();
    switch (action) {
        case ToolbarAction::trash:
            state_.actions().requestBulkTrash();
            return;
        case ToolbarAction::restoreFromTrash:
            spawn(scheduler, state_.actions().restoreSelectedFromTrash());
            return;
        case ToolbarAction::searchMail:
            state_.search().openSearchPanel();
            return;
        case ToolbarAction::newMessage:
            state_.composeNewMessage(std::nullopt);
            return;
        default:
            break;
    }
    // Actions that runOnSelection declines, such as reply, go on to message_ even with several
    // conversations selected.
    if (mailbox_ && state_.mailboxList().selectedMessageIDs.get().size() >= 2 && runOnSelection(action)) return;
    if (!message_) return;
    // A copy, so a refresh set off by the work below cannot change the message being handled.
    const auto message = *message_;
    switch (action) {
        case ToolbarAction::reply:
            spawn(scheduler, state_.compose().replyToMessage(message, false));
            break;
        case ToolbarAction::replyAll:
            spawn(scheduler, state_.compose().replyToMessage(message, true));
            break;
        case ToolbarAction::forward:
            // The text source is optional; without one nothing is passed as the text to forward.
            spawn(scheduler, state_.compose().forwardMessage(message, forwardText_ ? forwardText_() : std::nullopt));
            break;
        case ToolbarAction::share:
            spawn(scheduler, state_.compose().shareMessage(message));
            break;
        case ToolbarAction::archive:
            spawn(scheduler, state_.actions().archiveMessageThread(message));
            break;
        case ToolbarAction::reportSpam:
            spawn(scheduler, state_.actions().reportMessageThreadAsSpam(message));
            break;
        case ToolbarAction::toggleRead: toggle("UNREAD"); break;
        case ToolbarAction::toggleStar: toggle("STARRED"); break;
        case ToolbarAction::toggleImportant: toggle("IMPORTANT"); break;
        case ToolbarAction::unsnooze:
            // Unsnoozing takes a whole conversation, so the one holding this message is looked up
            // among the visible ones. If none holds it, nothing happens. The inner break leaves
            // the loop, not the switch.
            for (const auto& thread : state_.mailboxList().visibleThreads()) {
                const bool holds = std::any_of(thread.messages.begin(), thread.messages.end(),
                                               [&](const auto& m) { return m.id == message.id; });
                if (holds) {
                    spawn(scheduler, state_.actions().unsnoozeMessage(thread));
                    break;
                }
            }
            break;
        default: break;
    }
}

// Returns true only when the action was started for the whole selection; with false, run carries
// on with the single message.
bool MessageActionToolbar::runOnSelection(ToolbarAction action) {
    auto& scheduler = state_.scheduler();
    const auto in = inputs();
    auto threads = state::selectedThreads(state_.mailboxList());
    if (threads.empty()) return false;
    switch (action) {
        case ToolbarAction::archive:
            spawn(scheduler, state::archiveThreads(state_, std::move(threads)));
            return true;
        case ToolbarAction::reportSpam:
            spawn(scheduler, state::reportThreadsAsSpam(state_, std::move(threads)));
            return true;
        case ToolbarAction::toggleRead:
            // The opposite of the combined flag goes to the whole selection. With one unread
            // conversation among three, the flag is true and all three become read; only when none
            // is unread do they all become unread. Star and important work the same way.
            spawn(scheduler, state::setThreadsUnread(state_, std::move(threads), !in.selectionUnread));
            return true;
        case ToolbarAction::toggleStar:
            spawn(scheduler, state::setThreadsStarred(state_, std::move(threads), !in.selectionStarred));
            return true;
        case ToolbarAction::toggleImportant:
            spawn(scheduler, state::setThreadsImportant(state_, std::move(threads), !in.selectionImportant));
            return true;
        default:
            return false;
    }
}

// The message's present labels decide the direction: reading::toggleLabel returns what to add and
// what to remove, and both go out in one change.
void MessageActionToolbar::toggle(std::string_view label) {
    if (!message_) return;
    auto change = reading::toggleLabel(*message_, label);
    spawn(state_.scheduler(),
          state_.actions().modifyMessageLabels(*message_, std::move(change.add), std::move(change.remove)));
}

Glib::RefPtr<Gio::MenuModel> MessageActionToolbar::forwardMenu() {
    const auto selected = state_.mailboxList().selectedMessages();
    // The conversation is kept for runMenu, so the entry forwards the same messages the menu
    // counted when it was built. It stays empty unless exactly one message is selected.
    forwardConversation_.clear();
    if (selected.size() == 1) forwardConversation_ = state_.compose().conversationMessagesOf(selected.front());
    return menuOf(reading::forwardOptionsItems(selected.size(), forwardConversation_.size()));
}

Glib::RefPtr<Gio::MenuModel> MessageActionToolbar::moreMenu() {
    if (!message_) return Gio::Menu::create();
    // Fills the same field as forwardMenu, here from the bar's own message, so the menu built last
    // decides what the conversation entry forwards.
    forwardConversation_ = state_.compose().conversationMessagesOf(*message_);
    return menuOf(reading::moreMenuItems(*message_, reading::isTrashContext(inputs()), forwardConversation_.size(),
                                         state_.actions().canTransferMessage(*message_)));
}

// An entry carries its wake time in microseconds as its target, so choosing it uses the time
// worked out when the menu was opened, however long it stays open.
Glib::RefPtr<Gio::MenuModel> MessageActionToolbar::snoozeMenu() {
    auto menu = Gio::Menu::create();
    auto presets = Gio::Menu::create();
    for (const auto& entry : pickers::snoozeMenuEntries(Instant::now()))
        presets->append_item(menuItem(entry.title, "toolbar.snooze", entry.wakeAt.unixMicroseconds()));
    menu->append_section(presets);
    auto pick = Gio::Menu::create();
    pick->append(std::string(pickers::kPickDateAndTime), "toolbar.snooze-pick");
    menu->append_section(pick);
    return menu;
}

// The two forwarding entries come first because they work on the selection or the kept
// conversation and can run without message_; the others need the single message.
void MessageActionToolbar::runMenu(ToolbarMenuAction action) {
    auto& scheduler = state_.scheduler();
    switch (action) {
        case ToolbarMenuAction::forwardAsAttachment:
            spawn(scheduler,
                  state_.compose().forwardAsAttachment(mailbox_ || !message_ ? state_.mailboxList().selectedMessages()
                                                                             : std::vector{*message_}));
            return;
        case ToolbarMenuAction::forwardConversationAsAttachments:
            spawn(scheduler, state_.compose().forwardAsAttachment(forwardConversation_));
            return;
        default:
            break;
    }
    if (!message_) return;
    const auto message = *message_;
    switch (action) {
        case ToolbarMenuAction::share:
            spawn(scheduler, state_.compose().shareMessage(message));
            break;
        case ToolbarMenuAction::copyNalvoLink:
            spawn(scheduler, state_.compose().copyMessageLink(message));
            break;
        case ToolbarMenuAction::copyGmailLink:
            state_.compose().copyGmailLink(message);
            break;
        case ToolbarMenuAction::toggleStar: toggle("STARRED"); break;
        case ToolbarMenuAction::toggleRead: toggle("UNREAD"); break;
        case ToolbarMenuAction::toggleImportant: toggle("IMPORTANT"); break;
        case ToolbarMenuAction::transferToAccount:
            // From the overflow menu the More button is hidden: open over the overflow button.
            if (row_ && transferAnchor_ && row_->isOverflowed(*transferAnchor_)) {
                openOverflowPicker(PickerKind::transferToAccount, message);
                break;
            }
            // Without a More button there is nothing to attach the popover to.
            if (!transferAnchor_) break;
            // Made on first use and kept until the More button goes, when releaseTransferPopover
            // drops it.
            if (!transferPopover_) {
                transferPopover_ = std::make_unique<PickerPopover>(state_, PickerKind::transferToAccount);
                transferPopover_->set_parent(*transferAnchor_);
            }
            transferPopover_->open(message);
            break;
        case ToolbarMenuAction::restoreMessage:
            spawn(scheduler, state_.actions().restoreMessageFromTrash(message));
            break;
        case ToolbarMenuAction::trashMessage: askToTrash(); break;
        default: break;
    }
}

// The question needs a window to appear over and a message to ask about, and without either
// nothing happens. The answer works on copies and on the state, not on the toolbar, so the bar may
// be rebuilt or gone by then.
void MessageActionToolbar::askToTrash() {
    auto* window = ui::windowOf(*this);
    if (!window || !message_) return;
    ConfirmationSheetOptions options;
    options.title = std::string(reading::kTrashQuestionTitle);
    options.message = std::string(reading::kTrashQuestionMessage);
    options.cancelTitle = "No";
    options.confirmTitle = "Yes";
    options.confirmIsDestructive = true;
    // The message asked about, whatever the toolbar shows by the time of the answer.
    options.onConfirm = [&state = state_, pending = *message_] {
        spawn(state.scheduler(), state.actions().trashMessage(pending));
    };
    presentConfirmationSheet(*window, std::move(options));
}

}  // namespace nalvo::ui
