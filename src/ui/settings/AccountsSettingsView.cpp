/*
 * Builds a two-column pane: the account list on the left, the selected account's detail on the
 * right. The account list held by the state drives both sides, and its change signal runs a full
 * refresh that rebuilds the rows, settles the selection and then updates the detail. A click
 * changes only the local selection, while a drop asks the state to move an account. Row positions
 * are translated to accounts through rowIDs_, which has to stay in step with the list box. The
 * fillingList_ flag marks changes made by code so they are not taken for clicks.
 */
#include "ui/settings/AccountsSettingsView.h"

#include "state/AppState.h"
#include "ui/common/Accessible.h"
#include "ui/common/EmptyStateView.h"
#include "ui/main/AccountBadgeView.h"
#include "ui/main/ProfileSwitcher.h"
#include "ui/settings/AccountDetailView.h"
#include "ui/settings/SettingsPaneRegistry.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/settings/AccountRules.h"
#include "ui/common/Tooltip.h"

#include <adwaita.h>
#include <gtkmm/dragsource.h>
#include <glibmm/main.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include <algorithm>

namespace nalvo::ui {

namespace {

// The grip of a row: the whole row is what is dragged; the grip only shows it can
// be, with the grab cursor while the pointer is over it.
Gtk::Widget* makeDragHandle() {
    auto* handle = Gtk::make_managed<Gtk::Image>();
    handle->set_name("account-drag-handle");
    handle->set_from_icon_name(symbolicIconName("line.3.horizontal"));
    handle->set_pixel_size(12);
    handle->set_size_request(14, -1);
    handle->set_margin_top(3);
    handle->set_valign(Gtk::Align::START);
    handle->add_css_class("nalvo-drag-handle");
    gtk_widget_set_cursor_from_name(GTK_WIDGET(handle->gobj()), "grab");
    ui::setTooltip(*handle, "Drag to reorder");
    // The property list is variadic, so the closing -1 is needed to mark its end.
    gtk_accessible_update_property(GTK_ACCESSIBLE(handle->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Drag to reorder",
                                   -1);
    return handle;
}

}  // namespace

// Ends with one call each to refresh and refreshBusy, because the signals report only later
// changes. Those calls must come last: refresh reaches showDetail, which uses noSelection_, and
// refreshBusy walks the add buttons created on the way.
AccountsSettingsView::AccountsSettingsView(state::AppState& state, AccountPaneActions actions)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), state_(state), actions_(std::move(actions)) {
    set_hexpand(true);
    set_vexpand(true);

    listColumn_.set_size_request(220, -1);
    listColumn_.set_hexpand(false);
    listColumn_.add_css_class("nalvo-accounts-column");
    auto* title = Gtk::make_managed<Gtk::Label>("Accounts");
    title->add_css_class("heading");
    title->set_halign(Gtk::Align::START);
    title->set_margin_start(14);
    title->set_margin_top(10);
    title->set_margin_bottom(6);
    listColumn_.append(*title);

    noAccounts_ = Gtk::make_managed<EmptyStateView>("No accounts yet", "person.crop.circle.badge.plus",
                                                    "Add a Google account to connect Gmail.");
    noAccounts_->set_name("accounts-empty");
    noAccounts_->actions().append(*makeAddButton("add-account-empty"));
    listStack_.add(*noAccounts_, "empty");

    list_.set_name("accounts-list");
    setAccessibleLabel(list_, "Accounts");
    list_.add_css_class("navigation-sidebar");
    list_.add_css_class("nalvo-accounts-list");
    list_.set_selection_mode(Gtk::SelectionMode::SINGLE);
    // GTK also emits this with a null row when the selection is cleared, and while rows are
    // removed or selected by code. Both cases are ignored, so only a selection made in the list
    // itself reaches selectAccount.
    list_.signal_row_selected().connect([this](Gtk::ListBoxRow* row) {
        if (fillingList_ || !row) return;
        const auto index = static_cast<std::size_t>(row->get_index());
        if (index < rowIDs_.size()) selectAccount(rowIDs_[index]);
    });
    listScroller_.set_child(list_);
    listScroller_.set_vexpand(true);
    listScroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    listPage_.append(listScroller_);
    listPage_.append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    bottomBar_.set_margin_start(14);
    bottomBar_.set_margin_end(10);
    bottomBar_.set_margin_top(8);
    bottomBar_.set_margin_bottom(8);
    bottomBar_.append(*makeAddButton("add-account"));
    busy_.set_name("accounts-busy");
    busy_.set_size_request(14, 14);
    bottomBar_.append(busy_);
    listPage_.append(bottomBar_);
    listStack_.add(listPage_, "list");
    listStack_.set_vexpand(true);
    // Each page at its own width: the empty page must not widen the list.
    listStack_.set_hhomogeneous(false);
    listColumn_.append(listStack_);
    append(listColumn_);

    append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::VERTICAL));

    detailColumn_.set_hexpand(true);
    detailColumn_.set_vexpand(true);
    noSelection_ = Gtk::make_managed<EmptyStateView>("Select an account", "person.crop.circle",
                                                     "Choose an account to edit its name and colour.");
    noSelection_->set_name("account-detail-empty");
    noSelection_->set_vexpand(true);
    detailColumn_.append(*noSelection_);
    append(detailColumn_);

    state_.accountList().accounts.signalChanged().connect(sigc::mem_fun(*this, &AccountsSettingsView::refresh));
    state_.mailSync().isSyncing.signalChanged().connect(sigc::mem_fun(*this, &AccountsSettingsView::refreshBusy));
    refresh();
    refreshBusy();
}

// Leaves the addAccount callback empty, so the add buttons fall back to the "app.add-account"
// action.
AccountsSettingsView::AccountsSettingsView(SettingsPaneContext& context)
    : AccountsSettingsView(context.state, AccountPaneActions{{}, context.browser}) {}

// Called once for the empty page and once for the bar below the list. Both buttons are kept in
// addButtons_ so that refreshBusy can switch them together.
Gtk::Button* AccountsSettingsView::makeAddButton(const char* name) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(name);
    button->set_has_frame(false);
    button->add_css_class("dim-label");
    GtkWidget* content = adw_button_content_new();
    adw_button_content_set_label(ADW_BUTTON_CONTENT(content), "Add Google Account");
    adw_button_content_set_icon_name(ADW_BUTTON_CONTENT(content), symbolicIconName("plus").c_str());
    gtk_button_set_child(button->gobj(), content);
    button->set_size_request(-1, 24);
    button->set_halign(Gtk::Align::START);
    button->signal_clicked().connect([this] {
        // Checked again on click, in addition to the insensitive state set by refreshBusy, so that
        // no account is added during a sync.
        if (state_.mailSync().isSyncing.get()) return;
        if (actions_.addAccount)
            actions_.addAccount();
        else
            activate_action("app.add-account");
    });
    addButtons_.push_back(button);
    return button;
}

void AccountsSettingsView::refreshBusy() {
    const bool syncing = state_.mailSync().isSyncing.get();
    for (auto* button : addButtons_) button->set_sensitive(!syncing);
    busy_.set_visible(syncing);
    if (syncing)
        busy_.start();
    else
        busy_.stop();
}

void AccountsSettingsView::selectAccount(const UUID& id) {
    // With nothing selected yet the optional compares unequal to any id, so a first selection
    // passes. Selecting the same account again leaves its detail alone.
    if (selectedAccountID_ == id) return;
    // Set before the two calls below, since both read the selection from this field.
    selectedAccountID_ = id;
    markSelection();
    showDetail();
}

// Brings the list box in line with selectedAccountID_. The "selected" class goes on the row's
// child, the box from makeRow, because that is the widget carrying the account's colour class.
void AccountsSettingsView::markSelection() {
    fillingList_ = true;
    for (std::size_t i = 0; i < rowIDs_.size(); ++i) {
        auto* row = list_.get_row_at_index(static_cast<int>(i));
        if (!row || !row->get_child()) continue;
        if (rowIDs_[i] == selectedAccountID_) {
            row->get_child()->add_css_class("selected");
            // Selecting a row emits the row-selected signal, which fillingList_ keeps from coming
            // back into selectAccount.
            if (!row->is_selected()) list_.select_row(*row);
        } else {
            row->get_child()->remove_css_class("selected");
        }
    }
    fillingList_ = false;
}

// Rebuilds every row instead of patching the list, so the selection must live in
// selectedAccountID_ and not in the list box. It is settled first, against the new accounts, and
// applied to the new rows at the end.
void AccountsSettingsView::refresh() {
    const auto& accounts = state_.accountList().accounts.get();
    selectedAccountID_ = settings::keptAccountSelection(accounts, selectedAccountID_);
    listStack_.set_visible_child(accounts.empty() ? "empty" : "list");

    // Removing the selected row emits row-selected, and rowIDs_ does not match the list until the
    // loop below is done, so the handler stays muted throughout.
    fillingList_ = true;
    while (auto* row = list_.get_row_at_index(0)) list_.remove(*row);
    rowIDs_.clear();
    for (const auto& account : accounts) {
        list_.append(*makeRow(account, accounts.size() > 1));
        // The id is pushed only afterwards, so the size of rowIDs_ is still the index of the row
        // just appended: with two rows already done it is 2, the third row.
        if (auto* row = list_.get_row_at_index(static_cast<int>(rowIDs_.size()))) setAccessibleLabel(*row, shownText(*row));
        rowIDs_.push_back(account.id);
    }
    fillingList_ = false;
    markSelection();
    showDetail();
}

// Returns a plain box, which the list box wraps in a row of its own when it is appended. Dragging
// is set up only when there is more than one account, as a single one has nowhere to go.
Gtk::Widget* AccountsSettingsView::makeRow(const model::MailAccount& account, bool showsDragHandle) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_name("account-row-" + account.id.text());
    row->add_css_class("nalvo-account-row");
    row->add_css_class(profileColorClass(account.colorName));
    row->set_valign(Gtk::Align::START);
    if (showsDragHandle) row->append(*makeDragHandle());
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    auto* badge = Gtk::make_managed<AccountBadgeView>(account, "caption-heading");
    texts->append(*badge);
    auto* email = Gtk::make_managed<Gtk::Label>(account.email);
    email->add_css_class("caption");
    email->add_css_class("dim-label");
    email->set_halign(Gtk::Align::START);
    // Lets a long address shrink with an ellipsis instead of widening the column, which does not
    // scroll sideways.
    email->set_ellipsize(Pango::EllipsizeMode::END);
    texts->append(*email);
    row->append(*texts);

    if (showsDragHandle) {
        auto source = Gtk::DragSource::create();
        source->set_actions(Gdk::DragAction::MOVE);
        // The drag carries the account's id as text. The id is captured by value because the
        // account reference belongs to the list in the state, which can change while the row
        // exists.
        source->signal_prepare().connect(
            [id = account.id](double, double) {
                Glib::Value<Glib::ustring> value;
                value.init(value.value_type());
                value.set(id.text());
                return Gdk::ContentProvider::create(value);
            },
            false);
        row->add_controller(source);
        // Any dragged string is offered here, not just one from this list. Text that is not a UUID
        // is refused in the handler, and a UUID of no known account is dropped later in
        // moveDropped.
        auto target = Gtk::DropTarget::create(Glib::Value<Glib::ustring>::value_type(), Gdk::DragAction::MOVE);
        target->signal_drop().connect(
            [this, row, id = account.id](const Glib::ValueBase& value, double, double y) {
                Glib::Value<Glib::ustring> text;
                text.init(value.gobj());
                const auto dragged = UUID::parse(text.get().raw());
                if (!dragged) return false;
                // Defer: the move rebuilds the rows, this one included.
                const bool after = y > row->get_height() / 2.0;
                // The half of the row is worked out before deferring, while the row still exists:
                // in a row 48 high, y = 30 means after it and y = 24 still means before. Only ids
                // and that flag are passed on, and track_obj cancels the call if the view is
                // destroyed first.
                Glib::signal_idle().connect_once(sigc::track_obj(
                    [this, dragged = *dragged, id, after] { moveDropped(dragged, id, after); }, *this));
                return true;
            },
            false);
        row->add_controller(target);
    }
    return row;
}

// Looks up both positions by id at the time of the move, since the list may have changed between
// the drop and this idle call. If either account is gone, nothing happens.
void AccountsSettingsView::moveDropped(const UUID& dragged, const UUID& target, bool afterTarget) {
    const auto& accounts = state_.accountList().accounts.get();
    auto indexOf = [&](const UUID& id) -> std::optional<std::size_t> {
        const auto found = std::ranges::find_if(accounts, [&](const auto& a) { return a.id == id; });
        if (found == accounts.end()) return std::nullopt;
        return static_cast<std::size_t>(found - accounts.begin());
    };
    const auto source = indexOf(dragged);
    const auto onto = indexOf(target);
    if (!source || !onto) return;
    // An empty result means there is no move to make, and the state is left untouched.
    if (const auto move = settings::accountDropMove(*source, *onto, afterTarget, accounts.size()))
        state_.accountList().moveAccounts(move->from, move->to);
}

// Handles three cases: no account to show, the same account with a new record, and a different
// account. A selected id that is no longer in the list is treated like no selection.
void AccountsSettingsView::showDetail() {
    const auto& accounts = state_.accountList().accounts.get();
    const auto found = selectedAccountID_ ? std::ranges::find_if(accounts, [&](const auto& a) {
        return a.id == *selectedAccountID_;
    })
                                          : accounts.end();
    if (found == accounts.end()) {
        if (detail_) {
            detailColumn_.remove(*detail_);
            // The column owned the managed widget, so removing it destroys it and the pointer has
            // to be cleared.
            detail_ = nullptr;
        }
        noSelection_->set_visible(true);
        return;
    }
    noSelection_->set_visible(false);
    // Keeps the existing widget when only the record changed. Refresh runs on every change of the
    // list, including those caused by edits in the detail, and a rebuild would lose focus and
    // unfinished typing.
    if (detail_ && detail_->accountID() == found->id) {
        detail_->accountChanged(*found);
        return;
    }
    // Another account: a fresh detail, none of the old one's typing carried over.
    if (detail_) detailColumn_.remove(*detail_);
    detail_ = Gtk::make_managed<AccountDetailView>(state_, *found, actions_.browser);
    detailColumn_.append(*detail_);
}

}  // namespace nalvo::ui
