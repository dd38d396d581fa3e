/*
 * Builds the contents of the three pickers and the popover that shows them. Opening makes fresh
 * content around an anchor message, an optional row conversation and a close callback; the content
 * reads the state's selection, then fills its rows. In the label and move pickers, keys are caught
 * before the focused widget sees them, passed to the model with the place of the focus, and the
 * outcome is carried back to the widgets. Actions work out their target messages anew when they
 * start. Closing drops the content on a later main loop turn, and the popover is placed again when
 * its surface is laid out.
 */
#include "ui/pickers/PickerPopovers.h"

#include "labels/LabelDisplay.h"
#include "viewrules/common/SymbolIcons.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

namespace nalvo::ui {

namespace {

// Asks whether the widget or a descendant has the focus. A search entry needs this, since its
// inner text widget takes the keyboard focus and `has_focus()` on the entry itself would be false.
bool focusWithin(Gtk::Widget& widget) {
    return (widget.get_state_flags() & Gtk::StateFlags::FOCUS_WITHIN) == Gtk::StateFlags::FOCUS_WITHIN;
}

// Tells the model where the focus is, testing the search field, the list and then the buttons. A
// null widget counts as not focused, and a focus found in none of them is `elsewhere`.
pickers::PickerFocusPlace placeOf(Gtk::SearchEntry* search, PickerList& list, Gtk::Button* confirm,
                                  Gtk::Button* cancel) {
    using P = pickers::PickerFocusPlace;
    if (search && focusWithin(*search)) return P::searchField;
    if (focusWithin(list)) return P::row;
    if (confirm && confirm->has_focus()) return P::applyButton;
    if (cancel && cancel->has_focus()) return P::cancelButton;
    return P::elsewhere;
}

Gtk::Box* footer(Gtk::Button& cancel, Gtk::Button& confirm);

// The search row, the list between dividers and, when given, the footer; the search.
Gtk::SearchEntry* appendSearchAndList(Gtk::Box& box, const std::string& placeholder, const std::string& name,
                                      PickerList& list, Gtk::Button* cancel, Gtk::Button* confirm) {
    auto* search = makePickerSearch(placeholder, name + "-search");
    box.append(*search);
    box.append(*Gtk::make_managed<Gtk::Separator>());
    box.append(list);
    // Without both buttons there is no footer and no second divider, as in the transfer picker,
    // where a click on a row acts at once.
    if (!cancel || !confirm) return search;
    box.append(*Gtk::make_managed<Gtk::Separator>());
    cancel->set_name(name + "-cancel");
    confirm->set_name(name + "-confirm");
    box.append(*footer(*cancel, *confirm));
    return search;
}

Gtk::Box* footer(Gtk::Button& cancel, Gtk::Button& confirm) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->set_margin_start(12);
    row->set_margin_end(12);
    row->set_margin_top(10);
    row->set_margin_bottom(10);
    auto* space = Gtk::make_managed<Gtk::Box>();
    // The empty box takes all spare width, pushing cancel to the start and confirm to the end.
    space->set_hexpand(true);
    row->append(cancel);
    row->append(*space);
    confirm.add_css_class("suggested-action");
    row->append(confirm);
    return row;
}

void installKeys(Gtk::Widget& widget, std::function<bool(guint, Gdk::ModifierType)> handler) {
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the picker sees a key before the focused entry, row or button does.
    // Otherwise the entry could use up arrows, Enter or Escape first. A handler that returns true
    // stops the key there; false lets it travel on, so typing still works.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [handler = std::move(handler)](guint keyval, guint, Gdk::ModifierType modifiers) {
            return handler(keyval, modifiers);
        },
        false);
    widget.add_controller(keys);
}

bool isShift(guint keyval, Gdk::ModifierType modifiers) {
    // ISO_Left_Tab counts as shifted even when the modifier bits don't include Shift.
    return keyval == GDK_KEY_ISO_Left_Tab ||
           (modifiers & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
}

std::vector<model::MailLabel> accountLabels(state::AppState& state, const UUID& accountID) {
    return userLabels(accountID, state.sidebar().labelsByAccount.get());
}

}  // namespace

// ---- Label picker ----------------------------------------------------------------

LabelPickerContent::LabelPickerContent(state::AppState& state, PickerOpening opening)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), opening_(std::move(opening)) {
    set_name("label-picker");
    set_size_request(300, -1);
    const auto facts = pickerSelectionFacts(state_, opening_.rowConversation);
    auto targets = pickers::labelPickerTargets(opening_.anchor, facts);
    // The model is made once for this opening, from the labels of the anchor's account and the
    // messages targeted now. Searching and toggling afterwards work on this model.
    model_ = std::make_unique<pickers::LabelPickerModel>(accountLabels(state_, opening_.anchor.accountId), targets);

    const auto count = pickers::conversationCount(targets);
    const auto notice = pickerAccountsNotice(state_, opening_.anchor, facts);
    // The header appears for several conversations, for an accounts notice, or for both. With one
    // conversation and a notice, `counts` stays empty and the notice stands alone.
    if (count > 1 || notice) {
        std::vector<std::string> counts;
        if (count >= 2) counts.push_back("Applying to " + std::to_string(count) + " conversations");
        append(*makePickerHeader(counts, notice));
    }
    search_ = appendSearchAndList(*this, "Search labels", "label-picker", list_, &cancel_, &apply_);

    // The order matters: the model filters first, the rows are rebuilt from it, and then the focus
    // can go to a row that exists.
    search_->signal_search_changed().connect([this] {
        model_->setSearchText(search_->get_text().raw());
        refreshRows();
        syncFocus();
    });
    // A click changes the pending set but applies nothing; that waits for the apply button or a
    // confirming key.
    list_.setOnRowClicked([this](const std::string& id) {
        model_->togglePending(id);
        refreshRows();
    });
    cancel_.signal_clicked().connect([this] { opening_.close(); });
    apply_.signal_clicked().connect([this] { apply(); });
    installKeys(*this, [this](guint keyval, Gdk::ModifierType modifiers) { return onKey(keyval, modifiers); });
    refreshRows();
    // The content is built before it is put into the popover, so it can't take the focus yet. The
    // idle call runs once it has been added and shown.
    lifetime_.idle([this] { search_->grab_focus(); });
}

void LabelPickerContent::refreshRows() {
    std::vector<PickerRowSpec> rows;
    for (const auto& label : model_->filteredLabels()) {
        const auto titles = model_->rowTitles(label);
        // The symbol carries the row's state, and the filled check mark is the one drawn in the
        // accent colour.
        const auto symbol = model_->rowSymbol(label.gmailLabelId);
        rows.push_back({label.gmailLabelId, symbol, symbol == "checkmark.circle.fill", titles.title, titles.path});
    }
    // The list shows this text only when there are no rows; it tells an account without labels
    // from a search that matched none.
    list_.setRows(rows, model_->labels().empty() ? "No labels available" : "No matching labels");
    apply_.set_sensitive(model_->canApply());
}

void LabelPickerContent::syncFocus() {
    // Moves the keyboard focus to where the model says it is. The first match wins: a focused row,
    // then a footer button, then the search field, and the picker itself if none is set.
    if (model_->focus.focusedID) list_.focusRow(model_->focus.focusedID);
    else if (model_->footerFocus == pickers::LabelPickerModel::FooterFocus::apply) apply_.grab_focus();
    else if (model_->footerFocus == pickers::LabelPickerModel::FooterFocus::cancel) cancel_.grab_focus();
    else if (model_->focus.searchFocused) search_->grab_focus();
    else grab_focus();
}

bool LabelPickerContent::onKey(guint keyval, Gdk::ModifierType modifiers) {
    const auto key = pickerKey(keyval);
    // Letters and other keys the pickers don't react to go on to the focused widget, usually the
    // search field.
    if (!key) return false;
    const auto place = placeOf(search_, list_, &apply_, &cancel_);
    // The model's row focus follows the widget's, which clicks also move.
    if (place == pickers::PickerFocusPlace::row) model_->focus.focusedID = list_.focusedRowID();
    // Kept to see whether the key changed the pending labels. Moving through the list with the
    // arrows then doesn't rebuild every row.
    const auto before = model_->pendingLabelIDs();
    const auto outcome = model_->handleKey(*key, isShift(keyval, modifiers), place);
    switch (outcome) {
        // GTK goes on delivering the key, so the focused widget can still use it.
        case pickers::KeyOutcome::unhandled: return false;
        case pickers::KeyOutcome::cancel: opening_.close(); return true;
        case pickers::KeyOutcome::confirm: apply(); return true;
        case pickers::KeyOutcome::handled: break;
    }
    // Must come before the focus is synced, because a rebuild replaces the row widgets.
    if (model_->pendingLabelIDs() != before) refreshRows();
    syncFocus();
    return true;
}

void LabelPickerContent::apply() {
    // A confirming key gets here without going through the button, so its insensitive state alone
    // wouldn't stop an apply with nothing to do.
    if (!model_->canApply()) return;
    const auto edits = model_->edits();
    // The affected messages as they are now.
    const auto facts = pickerSelectionFacts(state_, opening_.rowConversation);
    auto targets = pickers::labelPickerTargets(opening_.anchor, facts);
    // Closes when the task ends, without looking at its result. `close` is copied into the
    // callback, which therefore reads nothing through `this`.
    spawn(state_.scheduler(), state_.actions().applyLabelEdits(edits.add, edits.remove, std::move(targets)),
          lifetime_.guard([close = opening_.close](auto) { close(); }));
}

// ---- Move --------------------------------------------------------------------------

MovePickerContent::MovePickerContent(state::AppState& state, PickerOpening opening)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), opening_(std::move(opening)) {
    set_name("move-picker");
    set_size_request(300, -1);
    // Prefers the mailbox list's current copy of the message, whose labels may have changed since
    // the anchor was taken. The anchor stands in when the list no longer has it.
    const auto fresh = state_.mailboxList().findMessage(opening_.anchor.id).value_or(opening_.anchor);
    model_ = std::make_unique<pickers::MovePickerModel>(accountLabels(state_, opening_.anchor.accountId), fresh);
    const auto facts = pickerSelectionFacts(state_, opening_.rowConversation);
    const auto selectedCount = pickers::effectiveSelectedCount(facts);
    const auto notice = pickerAccountsNotice(state_, opening_.anchor, facts);
    // The selection count decides whether there is a header, but the number shown is that of the
    // conversations being moved, which can differ. The notice appears only as part of this header.
    if (selectedCount >= 2) {
        const auto count = pickers::conversationCount(targets());
        append(*makePickerHeader({"Moving " + std::to_string(count) + " conversations"}, notice));
    }
    if (!model_->appliedLabels().empty()) {
        auto* hint = Gtk::make_managed<Gtk::Label>("Labels already on this conversation are shown first.");
        hint->add_css_class("caption");
        hint->add_css_class("dim-label");
        hint->set_xalign(0);
        hint->set_wrap(true);
        hint->set_margin_start(12);
        hint->set_margin_end(12);
        hint->set_margin_top(10);
        append(*hint);
    }
    // Read while the content is built. Since every opening makes new content, a changed setting
    // shows the next time the picker opens.
    if (state_.preferences().moveToShowsMailboxes.get()) {
        auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
        section->set_margin_start(8);
        section->set_margin_end(8);
        section->set_margin_top(8);
        section->set_margin_bottom(8);
        auto* heading = Gtk::make_managed<Gtk::Label>("Mailboxes");
        heading->add_css_class("caption-heading");
        heading->add_css_class("dim-label");
        heading->set_xalign(0);
        heading->set_margin_start(4);
        section->append(*heading);
        for (const auto box : pickers::visibleMailboxes(targets())) {
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
            auto* image = Gtk::make_managed<Gtk::Image>();
            image->set_from_icon_name(symbolicIconName(state::symbol(box)));
            image->set_size_request(18, -1);
            line->append(*image);
            line->append(*Gtk::make_managed<Gtk::Label>(std::string(state::title(box))));
            auto* button = Gtk::make_managed<Gtk::Button>();
            button->set_child(*line);
            button->add_css_class("flat");
            button->set_name("move-mailbox-" + std::string(state::rawText(box)));
            // A mailbox button moves at once, without the footer's confirm button. `box` is
            // captured by value because the loop variable is gone by the time of the click.
            button->signal_clicked().connect([this, box] { moveToMailbox(box); });
            section->append(*button);
        }
        append(*section);
        append(*Gtk::make_managed<Gtk::Separator>());
    }
    search_ = appendSearchAndList(*this, "Search labels", "move-picker", list_, &cancel_, &move_);

    search_->signal_search_changed().connect([this] {
        model_->setSearchText(search_->get_text().raw());
        refreshRows();
        // The focus moves only when the model has a focused row; otherwise it stays in the search
        // field and typing can go on.
        if (model_->focus.focusedID) list_.focusRow(model_->focus.focusedID);
    });
    list_.setOnRowClicked([this](const std::string& id) {
        // Selects the label without moving anything yet; the move button or a confirming key does
        // that.
        model_->select(id);
        refreshRows();
    });
    cancel_.signal_clicked().connect([this] { opening_.close(); });
    move_.signal_clicked().connect([this] { moveToSelectedLabel(); });
    installKeys(*this, [this](guint keyval, Gdk::ModifierType modifiers) { return onKey(keyval, modifiers); });
    refreshRows();
    lifetime_.idle([this] { search_->grab_focus(); });
}

std::vector<model::MailMessage> MovePickerContent::targets() const {
    // Worked out from the selection at each call, so an action covers what is selected when it
    // starts and not what was selected on opening.
    return pickers::moveTargets(opening_.anchor, pickerSelectionFacts(state_, opening_.rowConversation));
}

void MovePickerContent::refreshRows() {
    std::vector<PickerRowSpec> rows;
    for (const auto& label : model_->filteredLabels()) {
        const auto titles = model_->rowTitles(label);
        rows.push_back({label.gmailLabelId, "folder", true, titles.title, titles.path,
                        model_->selectedLabelID() == label.gmailLabelId});
    }
    // Tells an account without labels from a search without matches; shown only when `rows` is
    // empty.
    list_.setRows(rows, model_->hasLabels() ? "No matching labels" : "No labels available");
    move_.set_sensitive(model_->canMove());
}

bool MovePickerContent::onKey(guint keyval, Gdk::ModifierType modifiers) {
    const auto key = pickerKey(keyval);
    if (!key) return false;
    const auto place = placeOf(search_, list_, &move_, &cancel_);
    // A click or GTK itself may have moved the focus since the last key, so the model is told the
    // actual row before it works out the next step.
    if (place == pickers::PickerFocusPlace::row) model_->focus.focusedID = list_.focusedRowID();
    const auto outcome = model_->handleKey(*key, isShift(keyval, modifiers), place);
    switch (outcome) {
        case pickers::KeyOutcome::unhandled: return false;
        case pickers::KeyOutcome::cancel: opening_.close(); return true;
        case pickers::KeyOutcome::confirm:
            // The model has already handled the key, so the rows and the move button are brought
            // in line with it before the move starts.
            refreshRows();
            moveToSelectedLabel();
            return true;
        case pickers::KeyOutcome::handled: break;
    }
    // The rows are not rebuilt here, so the focused id still has its widget.
    if (model_->focus.focusedID) list_.focusRow(model_->focus.focusedID);
    else if (model_->focus.searchFocused) search_->grab_focus();
    else grab_focus();
    return true;
}

void MovePickerContent::moveToMailbox(state::MoveToMailbox target) {
    // Taken before closing, while the opening and the selection are still as the user saw them.
    auto messages = targets();
    // Closes at once; the move goes on without the popover.
    auto& state = state_;
    // From here on only locals are used, so the rest doesn't depend on this content staying alive.
    // No callback is passed to `spawn` either, as there is nothing left to close.
    opening_.close();
    spawn(state.scheduler(), state.actions().moveThreadsToMailbox(std::move(messages), target));
}

void MovePickerContent::moveToSelectedLabel() {
    const auto label = model_->labelToMove();
    // Nothing to move to: the picker stays open.
    if (!label) return;
    const auto facts = pickerSelectionFacts(state_, opening_.rowConversation);
    // With zero or one effectively selected, the anchor's thread is moved alone; from two on, all
    // target messages go in one call. A picker opened from a row is judged by the same facts,
    // which include its conversation.
    auto task =
        pickers::effectiveSelectedCount(facts) < 2
            ? state_.actions().moveThreadToLabel(label->gmailLabelId, opening_.anchor)
            : state_.actions().moveMessagesToLabel(label->gmailLabelId, pickers::moveTargets(opening_.anchor, facts));
    // Unlike a move to a mailbox, the popover stays open until the task ends.
    spawn(state_.scheduler(), std::move(task), lifetime_.guard([close = opening_.close](auto) { close(); }));
}

// ---- Transfer ----------------------------------------------------------------------

TransferPickerContent::TransferPickerContent(state::AppState& state, PickerOpening opening)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), opening_(std::move(opening)) {
    set_name("transfer-picker");
    set_size_request(300, -1);
    const auto facts = pickerSelectionFacts(state_, opening_.rowConversation);
    const auto notice = pickerAccountsNotice(state_, opening_.anchor, facts);
    const auto selectedCount = pickers::effectiveSelectedCount(facts);
    // The header shows for a selection of two or more or for a notice. With one selected and a
    // notice, only the notice is in it.
    if (selectedCount > 1 || notice) {
        std::vector<std::string> counts;
        if (selectedCount >= 2)
            counts.push_back("Transferring " + std::to_string(pickers::conversationCount(targets())) + " conversations");
        append(*makePickerHeader(counts, notice));
    }
    // The explanation names the source account, so it is left out when that account is no longer
    // in the list.
    if (auto source = state_.accountList().accountWithID(opening_.anchor.accountId)) {
        auto* line =
            Gtk::make_managed<Gtk::Label>("Copies to destination Inbox and archives from " + source->shortName() + ".");
        line->add_css_class("caption");
        line->add_css_class("dim-label");
        line->set_xalign(0);
        line->set_wrap(true);
        line->set_margin_start(12);
        line->set_margin_end(12);
        line->set_margin_top(10);
        append(*line);
    }
    search_ = appendSearchAndList(*this, "Search accounts", "transfer-picker", list_, nullptr, nullptr);
    search_->signal_search_changed().connect([this] { refreshRows(); });
    list_.setOnRowClicked([this](const std::string& id) {
        // Row ids here are account UUIDs as text and are parsed back; an id that doesn't parse
        // does nothing.
        if (auto uuid = UUID::parse(id)) transfer(*uuid);
    });
    // While a sync runs the list is insensitive, so no transfer can be started by a click. The
    // connections are handed to `lifetime_`, as their handlers use `this`.
    lifetime_ += state_.mailSync().isSyncing.signalChanged().connect(
        [this] { list_.list().set_sensitive(!state_.mailSync().isSyncing.get()); });
    lifetime_ += state_.accountList().accounts.signalChanged().connect([this] { refreshRows(); });
    // The signal reports later changes, so a sync already running at opening has to be read here.
    list_.list().set_sensitive(!state_.mailSync().isSyncing.get());
    // Needs `search_`, whose text is part of the filter, so it can't run before the search row has
    // been made.
    refreshRows();
    lifetime_.idle([this] { search_->grab_focus(); });
}

std::vector<model::MailMessage> TransferPickerContent::targets() const {
    const auto facts = pickerSelectionFacts(state_, opening_.rowConversation);
    // Besides the selection facts, the rule gets the messages of the anchor's own conversation,
    // looked up at the time of the call.
    return pickers::transferTargets(opening_.anchor, facts,
                                    state_.actions().conversationMessagesForMessages({opening_.anchor.id}));
}

void TransferPickerContent::refreshRows() {
    const auto& accounts = state_.accountList().accounts.get();
    std::vector<PickerRowSpec> rows;
    // The account's UUID text serves as the row id, which the click handler turns back into an
    // account.
    for (const auto& account : pickers::filteredAccounts(accounts, opening_.anchor.accountId, search_->get_text().raw()))
        rows.push_back({account.id.text(), "person.crop.circle", false, account.shortName(), account.email});
    // The same filter with an empty text shows whether there is any account to offer. If there is
    // one but the typed text excludes it, the list says that nothing matches and not that no other
    // account exists.
    const bool noOthers = pickers::filteredAccounts(accounts, opening_.anchor.accountId, "").empty();
    list_.setRows(rows, noOthers ? "No other accounts available" : "No matching accounts");
}

void TransferPickerContent::transfer(const UUID& accountID) {
    // Checked again because a sync may have started since the rows were drawn.
    if (state_.mailSync().isSyncing.get()) return;
    auto destination = state_.accountList().accountWithID(accountID);
    // The account may have been removed since the row was made.
    if (!destination) return;
    spawn(state_.scheduler(), state_.actions().transferMessagesToAccount(targets(), *destination, std::nullopt),
          lifetime_.guard([close = opening_.close](auto) { close(); }));
}

// ---- Popover -------------------------------------------------------------------------

Gtk::Widget* makePickerContent(PickerKind kind, state::AppState& state, PickerOpening opening) {
    // The content is a managed widget: the popover it is set on owns it and destroys it when the
    // child is unset.
    switch (kind) {
        case PickerKind::editLabels: return Gtk::make_managed<LabelPickerContent>(state, std::move(opening));
        case PickerKind::moveToLabel: return Gtk::make_managed<MovePickerContent>(state, std::move(opening));
        case PickerKind::transferToAccount: return Gtk::make_managed<TransferPickerContent>(state, std::move(opening));
    }
    return nullptr;
}

PickerPopover::PickerPopover(state::AppState& state, PickerKind kind) : state_(state), kind_(kind) {
    set_autohide(true);
    signal_closed().connect([this] {
        // Dropped on the next turn: a click handler of the content may still run.
        lifetime_.idle([this] {
            // The popover may have been opened again before this turn came; its new content must
            // then stay.
            if (!get_visible()) {
                unset_child();
                // Cleared with the child, since the managed content is destroyed and the pointer
                // would dangle.
                content_ = nullptr;
            }
        });
    });
    // Its control may move while it shows (the toolbar laid out anew): GTK moves it
    // along, and it is placed again for the control's new place.
    signal_realize().connect([this] {
        // The surface exists only once the popover is realized, so the connection is made here.
        // Tying it to the popover's object ends it when that object goes, and the swapped flag
        // passes the popover as the callback's first argument.
        g_signal_connect_object(gtk_native_get_surface(GTK_NATIVE(gobj())), "layout",
                                G_CALLBACK(+[](GtkWidget* popover, int, int) {
                                    auto* self = dynamic_cast<PickerPopover*>(Glib::wrap(popover));
                                    // The C object can outlast its C++ wrapper's derived part
                                    // during destruction, and the cast then gives null.
                                    if (!self) return;
                                    // Put off to the main loop, so that the popover isn't
                                    // presented again from inside its own layout.
                                    self->lifetime_.idle([self] {
                                        // Presenting causes another layout. This ends because
                                        // `placeOverWindow` returns true only when the placement
                                        // changed.
                                        if (self->get_mapped() && self->placeOverWindow())
                                            gtk_popover_present(self->gobj());
                                    });
                                }),
                                gobj(), G_CONNECT_SWAPPED);
    });
}

void PickerPopover::open(model::MailMessage anchor, std::optional<std::vector<model::MailMessage>> rowConversation) {
    // Earlier content may still be there if the popover is opened again before the idle cleanup
    // ran.
    unset_child();
    // The close callback is guarded by the popover's lifetime, since an action may finish long
    // after the opening.
    content_ = makePickerContent(
        kind_, state_, {std::move(anchor), std::move(rowConversation), lifetime_.guard([this] { popdown(); })});
    set_child(*content_);
    // Comes after the content is set, because it measures the popover, and before `popup`, so that
    // it first appears in its final place.
    placeOverWindow();
    popup();
}

bool PickerPopover::placeOverWindow() {
    // GTK keeps a popover on the screen, not over its window: centred under a control
    // near the window's edge it would hang past it.
    auto halign = Gtk::Align::CENTER;
    auto position = Gtk::PositionType::BOTTOM;
    auto* parent = get_parent();
    auto* window = parent ? dynamic_cast<Gtk::Widget*>(parent->get_native()) : nullptr;
    graphene_rect_t bounds{};
    // The bounds are in window coordinates. Without a parent, a window or a common ancestor to
    // measure against, the placement stays as it is.
    if (!window || !gtk_widget_compute_bounds(parent->gobj(), window->gobj(), &bounds)) return false;
    // The rectangle pointed to is relative to the parent, so its origin is added to the parent's,
    // while its size replaces the parent's.
    if (Gdk::Rectangle point; get_pointing_to(point)) {
        bounds.origin.x += static_cast<float>(point.get_x());
        bounds.origin.y += static_cast<float>(point.get_y());
        bounds.size.width = static_cast<float>(point.get_width());
        bounds.size.height = static_cast<float>(point.get_height());
    }
    int ignored = 0, width = 0, height = 0;
    // Natural width first, then the natural height at that width, because wrapped captions get
    // higher as the width shrinks.
    measure(Gtk::Orientation::HORIZONTAL, -1, ignored, width, ignored, ignored);
    measure(Gtk::Orientation::VERTICAL, width, ignored, height, ignored, ignored);
    // In a window 800 wide, a popover 300 wide centred at 750 would reach 900, so it is aligned to
    // the end; centred at 100 it would start at -50, so it is aligned to the start.
    const double centre = bounds.origin.x + bounds.size.width / 2.0;
    // Towards the side the window has room on, its arrow still at the control.
    if (centre + width / 2.0 > window->get_width()) halign = Gtk::Align::END;
    else if (centre - width / 2.0 < 0) halign = Gtk::Align::START;
    // Above the control when only there it fits in the window.
    const double below = window->get_height() - (bounds.origin.y + bounds.size.height);
    // With the control at y 500, 30 high, in a window 600 high, 70 is left below. A popover 400
    // high goes above, as 500 is enough; one 550 high fits on neither side and stays below.
    if (below < height && bounds.origin.y >= height) position = Gtk::PositionType::TOP;
    // Reports no change, which keeps the layout handler from presenting the popover again and
    // again.
    if (halign == get_halign() && position == get_position()) return false;
    set_halign(halign);
    set_position(position);
    return true;
}

}  // namespace nalvo::ui
