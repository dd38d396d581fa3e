/*
 * Builds the mailbox sidebar as a list that follows the application state. Changed state
 * properties ask scheduleUpdate for a pass; update then turns readInputs into a new row list,
 * compares it with the one on show and touches only the widgets that differ. The list model, rows_
 * and rowNames_ run in the same order, so a widget's index finds its row data once an update has
 * ended. Clicks, menus and drops go back to the state object, whose signals bring the next update.
 * While a context menu is open the rows stand still, and the update runs after it closes.
 */
#include "ui/main/SidebarView.h"

#include "ui/list/ThreadRowView.h"

#include "base/Task.h"
#include "ui/common/Accessible.h"
#include "ui/common/AppLogo.h"
#include "ui/common/ContextMenuTrigger.h"
#include "ui/common/Motion.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/list/ConversationDragPayload.h"
#include "ui/main/AccountBadgeView.h"
#include "ui/main/SidebarFooter.h"
#include "ui/main/SidebarRowFrame.h"
#include "ui/main/TintedSymbol.h"
#include "viewrules/main/SidebarDrop.h"
#include "ui/common/Tooltip.h"

#include <gdkmm/contentprovider.h>
#include <giomm/memoryoutputstream.h>
#include <giomm/menu.h>
#include <glibmm/main.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/dragsource.h>
#include <gtkmm/droptarget.h>
#include <gtkmm/droptargetasync.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/separator.h>

#include <adwaita.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <locale>
#include <sstream>

namespace nalvo::ui {

namespace {

using model::MailboxSelection;
using Row = SidebarRow;

// Favourite drags travel as plain strings, so this prefix tells them from other dragged text. The
// favourite at index 2 is sent as "nalvo-favorite:2".
constexpr std::string_view kFavoriteDragPrefix = "nalvo-favorite:";

// The fixed frame width lets titles line up from row to row although the symbols differ in width.
// The -1 leaves the height to GTK. The image is managed, so the caller has to put it into a
// container, which then owns it.
Gtk::Image* symbolImage(std::string_view symbol, int frameWidth, bool secondary) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(symbolicIconName(symbol));
    image->set_pixel_size(16);
    image->set_size_request(frameWidth, -1);
    if (secondary) image->add_css_class("dim-label");
    return image;
}

Gtk::Label* textLabel(const std::string& text) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);  // plain text: names come from mail data
    label->set_xalign(0);
    label->set_hexpand(true);
    // An ellipsized label has a small minimum width, so a long label or account name is cut at its
    // end and does not force the sidebar wider. This matters because the list never scrolls
    // sideways.
    label->set_ellipsize(Pango::EllipsizeMode::END);
    label->set_single_line_mode(true);
    return label;
}

// An integer grouped the way the user's locale writes it.
std::string localizedCount(std::int64_t count) {
    std::ostringstream out;
    try {
        out.imbue(std::locale(""));
    } catch (const std::runtime_error&) {
        // An unknown locale name in the environment: plain digits.
    }
    out << count;
    return out.str();
}

// Zero and negative counts both empty the text and hide the badge, so a stale number cannot come
// back when the badge is next shown. The same function serves new badges and the count-only path
// in update.
void showCount(Gtk::Label& badge, std::int64_t count) {
    badge.set_text(count >= 1 ? localizedCount(count) : std::string());
    badge.set_visible(count >= 1);
}

// The count capsule at the trailing end; nothing for counts below 1.
Gtk::Widget* countBadge(std::int64_t count) {
    auto* badge = Gtk::make_managed<Gtk::Label>();
    badge->add_css_class("nalvo-count-badge");
    badge->add_css_class("caption");
    badge->add_css_class("numeric");
    badge->set_valign(Gtk::Align::CENTER);
    showCount(*badge, count);
    // update and animateBadgeIn find the badge again through this name. The badge is created even
    // for a count of 0, only hidden, so that a later count can appear without the row being
    // rebuilt.
    badge->set_name("sidebar-count");
    return badge;
}

// The first widget under `root` (itself included) with that name.
Gtk::Widget* findNamed(Gtk::Widget& root, std::string_view name) {
    // The search goes depth first and stops at the first match, so a name looked up this way
    // should occur once within a row. The result is null if nothing matches, and callers have to
    // check for it.
    if (root.get_name().raw() == name) return &root;
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling())
        if (auto* found = findNamed(*child, name)) return found;
    return nullptr;
}

// The tag symbol: outlined and secondary, or filled in the label's colour.
Gtk::Widget* tagSymbol(const std::optional<std::array<double, 3>>& colour, int frameWidth) {
    // A missing colour is an ordinary case, not a failure: the tag is then drawn in outline and
    // dimmed. Both variants get the same frame width, so titles do not shift when colours are
    // switched on or off.
    if (!colour) return symbolImage("tag", frameWidth, true);
    auto* symbol = Gtk::make_managed<TintedSymbol>(symbolicIconName("tag.fill"), *colour, 16);
    symbol->set_size_request(frameWidth, -1);
    symbol->set_name("sidebar-tag-coloured");
    return symbol;
}

Gtk::Widget* tagRow(const std::string& title, const std::optional<std::array<double, 3>>& colour) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    box->append(*tagSymbol(colour, 16));
    box->append(*textLabel(title));
    return box;
}

}  // namespace

// Passing the typeid to ObjectBase registers a GType of its own for this class, which lets it live
// in a typed list model and be cast back in the bind_model callback. In the last initializer the
// inner name is the parameter, the outer one the member.
SidebarItem::SidebarItem(SidebarRow row) : Glib::ObjectBase(typeid(SidebarItem)), row(std::move(row)) {}

Glib::RefPtr<SidebarItem> SidebarItem::create(SidebarRow row) {
    // A new GObject already carries one reference. make_refptr_for_instance takes that one over
    // without adding another, so the item is freed when the store and any other holder let go.
    return Glib::make_refptr_for_instance<SidebarItem>(new SidebarItem(std::move(row)));
}

// The order matters here: the list is bound to the store and the signals are connected before the
// first update at the end, so the rows that update splices in are built through makeRow. A null
// state is allowed; the sidebar then shows only what readInputs supplies without one, and the
// actions do nothing.
SidebarView::SidebarView(state::AppState* state) : Gtk::Box(Gtk::Orientation::VERTICAL, 0), state_(state) {
    set_name("sidebar");
    add_css_class("nalvo-sidebar");
    set_size_request(180, -1);

    // Brand header: logo and name above the list.
    auto* brand = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    brand->set_name("sidebar-brand");
    auto* brandRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    brandRow->set_margin_start(18);
    brandRow->set_margin_end(10);
    brandRow->set_margin_top(6);
    brandRow->set_margin_bottom(16);
    auto* logo = Gtk::make_managed<AppLogo>(26);
    auto* name = Gtk::make_managed<Gtk::Label>("Nalvo");
    name->set_name("sidebar-brand-name");
    name->add_css_class("nalvo-brand-name");
    brandRow->append(*logo);
    brandRow->append(*name);
    brand->append(*brandRow);
    brand->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    brand->set_margin_bottom(10);
    append(*brand);

    list_.set_name("sidebar-list");
    ui::setAccessibleLabel(list_, "Mailboxes");
    // GTK's own selection stays off because the selected look is painted by SidebarRowFrame from
    // the row data. Rows can still be activated, and the selection shown follows the state rather
    // than the last click.
    list_.set_selection_mode(Gtk::SelectionMode::NONE);
    list_.add_css_class("navigation-sidebar");
    list_.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
        if (row) activateRow(static_cast<std::size_t>(row->get_index()));
    });
    // The callback runs inside store_->splice, once for each item put in. The position of a widget
    // in the list therefore equals that of its item in the store, which the index lookups
    // elsewhere rely on.
    list_.bind_model(store_, [this](const Glib::RefPtr<Glib::Object>& item) {
        return makeRow(std::dynamic_pointer_cast<SidebarItem>(item));
    });
    scroller_.set_child(list_);
    scroller_.set_vexpand(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    append(scroller_);
    footer_ = Gtk::make_managed<SidebarFooter>(state_);
    append(*footer_);

    actions_ = Gio::SimpleActionGroup::create();
    // The parameter is the storage key that attachContextMenu sets as the menu item's target. A
    // key that cannot be parsed back into a selection is ignored.
    actions_->add_action_with_parameter("toggle-favorite", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        const auto key = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        if (auto selection = MailboxSelection::fromStorageKey(key.raw()); selection && state_)
            state_->sidebar().toggleFavoriteMailbox(*selection);
    });
    actions_->add_action_with_parameter("edit-label", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
        const auto key = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
        const auto selection = MailboxSelection::fromStorageKey(key.raw());
        // Labels are kept per account, so the key has to name an account before the label ID can
        // be looked up. If the account or the label has gone since the menu opened, nothing
        // happens.
        if (!selection || !state_ || !selection->accountID()) return;
        const auto& labels = state_->sidebar().labelsByAccount.get();
        auto found = labels.find(*selection->accountID());
        if (found == labels.end()) return;
        for (const auto& label : found->second)
            if (label.gmailLabelId == selection->gmailLabelID()) state_->sidebar().editLabel(label);
    });
    // The group is placed on the sidebar itself. A popover hung on a row finds
    // "sidebar.edit-label" and "sidebar.toggle-favorite" by walking up through its parents to this
    // widget.
    insert_action_group("sidebar", actions_);

    if (state_) {
        // Each of these only asks for an update, so a profile switch that changes several of them
        // costs one pass. A property that readInputs newly depends on needs its signal connected
        // here too, or the rows keep the old value until something else changes.
        for (auto* signal :
             {&state_->accountList().accounts.signalChanged(), &state_->sidebar().labelsByAccount.signalChanged(),
              &state_->preferences().favoriteMailboxKeys.signalChanged(),
              &state_->preferences().expandedSidebarAccountIDs.signalChanged(),
              &state_->preferences().expandedSidebarLabelPaths.signalChanged(),
              &state_->preferences().showAccountMailboxes.signalChanged(),
              &state_->preferences().showEmailInSidebar.signalChanged(),
              &state_->preferences().showLabelColors.signalChanged(),
              &state_->preferences().dropOntoMailboxes.signalChanged(),
              &state_->preferences().showMailboxCounts.signalChanged(),
              &state_->accountList().accountIDsNeedingSignIn.signalChanged(),
              &state_->preferences().hiddenSidebarMailboxes.signalChanged(),
              &state_->preferences().snoozeEnabled.signalChanged(),
              &state_->preferences().activeProfileID.signalChanged()})
            lifetime_ += signal->connect([this] { scheduleUpdate(); });
        lifetime_ += state_->mailSync().mailboxCounts.signalChanged().connect([this] { scheduleUpdate(); });
        // The editor opens when editingLabel gets a value, not straight from the menu action, so
        // other ways of setting it open the editor as well. Clearing the value opens nothing, nor
        // does a value that arrives before setLabelEditor has supplied the callback.
        lifetime_ += state_->sidebar().editingLabel.signalChanged().connect([this] {
            if (state_->sidebar().editingLabel.get() && presentLabelEditor_)
                presentLabelEditor_(*state_->sidebar().editingLabel.get());
        });
        lifetime_ += state_->preferences().profiles.signalChanged().connect([this] { scheduleUpdate(); });
        // Revealing may change the expansion preferences, and those signals ask for an update as
        // well. scheduleUpdate folds the requests into one, so the opened group and the new
        // selection appear together.
        lifetime_ += state_->mailboxList().mailboxSelection.signalChanged().connect([this] {
            revealSelection();
            scheduleUpdate();
        });
        lifetime_ += state_->sidebar().sidebarFocusToken.signalChanged().connect([this] {
            // A pending update applies it once the rows are there.
            if (!pendingUpdate_.connected()) applyFocusToken();
        });
    }
    update();
}

SidebarView::~SidebarView() {
    // The popover was attached to a row by hand with set_parent, so it has to be detached by hand
    // before that row is destroyed. Resetting the lifetime and disconnecting the idle handler then
    // keep callbacks that captured this from running on a destroyed sidebar.
    if (openMenu_) openMenu_->unparent();
    lifetime_.reset();
    pendingUpdate_.disconnect();
}

SidebarInputs SidebarView::readInputs() const {
    SidebarInputs inputs;
    if (!state_) {
        // Without a state there is one unified mailbox to show, and the remaining inputs keep
        // their defaults.
        inputs.unified = {MailboxSelection(MailboxSelection::Kind::allInboxes)};
        return inputs;
    }
    inputs.favorites = state_->sidebar().favoriteMailboxes();
    inputs.unified = state_->sidebar().visibleUnifiedMailboxes();
    inputs.accounts = state_->profiles().visibleAccounts();
    inputs.hasActiveProfile = state_->profiles().activeProfile().has_value();
    inputs.labels = state_->sidebar().visibleLabelsByAccount();
    inputs.expandedAccounts = state_->preferences().expandedSidebarAccountIDs.get();
    inputs.expandedLabelPaths = state_->preferences().expandedSidebarLabelPaths.get();
    inputs.showAccountMailboxes = state_->preferences().showAccountMailboxes.get();
    inputs.accountMailboxIDs = state_->sidebar().visibleAccountMailboxes();
    inputs.dropOntoMailboxes = state_->preferences().dropOntoMailboxes.get();
    inputs.selection = state_->mailboxList().mailboxSelection.get();
    inputs.showLabelColors = state_->preferences().showLabelColors.get();
    inputs.showEmail = state_->preferences().showEmailInSidebar.get();
    inputs.accountsNeedingSignIn = state_->accountList().accountIDsNeedingSignIn.get();
    inputs.allLabels = state_->sidebar().labelsByAccount.get();
    // The two callbacks capture the state pointer, not the sidebar. The inputs can therefore be
    // passed around freely, but must not be used after the state object is gone.
    inputs.countOf = [state = state_](const MailboxSelection& selection) {
        return state->mailSync().mailboxCount(selection);
    };
    inputs.displayNameOf = [state = state_](const MailboxSelection& selection) {
        auto name = state->sidebar().mailboxDisplayName(selection);
        return SidebarInputs::DisplayName{std::move(name.title), std::move(name.accountName)};
    };
    return inputs;
}

void SidebarView::scheduleUpdate() {
    if (menuOpen_) {
        // Splicing now could destroy the row that the open menu hangs on. The request is only
        // remembered, and the menu's closing handler schedules it once however many came in
        // meanwhile.
        updateAfterMenu_ = true;
        return;
    }
    // Several properties change in one operation: one update on the next turn.
    if (pendingUpdate_.connected()) return;
    pendingUpdate_ = Glib::signal_idle().connect([this] {
        update();
        return false;
    });
}

void SidebarView::update() {
    // This drops an idle call still waiting when update is called directly, so the same work is
    // not done twice. It also makes connected() false again, so that a change arriving from here
    // on can queue a new pass.
    pendingUpdate_.disconnect();
    auto rows = buildSidebarRows(readInputs());
    const auto change = sidebarUpdate(rows_, rows);
    // Splices are applied in order, so each position refers to the store as the earlier ones left
    // it, while insertFrom refers to the new rows. With position 4, removed 1, insertFrom 4 and
    // inserted 2, the store's fifth item gives way to rows[4] and rows[5].
    for (const auto& splice : change.splices) {
        std::vector<Glib::RefPtr<SidebarItem>> items;
        for (std::size_t i = splice.insertFrom; i < splice.insertFrom + splice.inserted; ++i)
            items.push_back(SidebarItem::create(rows[i]));
        store_->splice(static_cast<guint>(splice.position), static_cast<guint>(splice.removed), items);
    }
    // This comes after the splices because the comparison needed the old rows. From here on the
    // store, rows_ and rowNames_ have the same length and order, and the loop below can use one
    // index for all of them.
    rows_ = std::move(rows);
    rowNames_.clear();
    for (const auto& row : rows_) rowNames_.push_back(sidebarRowName(row));
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto kind = change.changes[i];
        // Inserted rows were just built by makeRow from the new data, and unchanged ones need
        // nothing. What remains is either new content, which replaces the row's child, or a new
        // count, which is written into the existing badge.
        if (kind == SidebarUpdate::Change::none || kind == SidebarUpdate::Change::inserted) continue;
        store_->get_item(static_cast<guint>(i))->row = rows_[i];
        auto* listRow = list_.get_row_at_index(static_cast<int>(i));
        if (kind == SidebarUpdate::Change::content) {
            setRowContent(*listRow, rows_[i]);
        } else if (auto* badge = dynamic_cast<Gtk::Label*>(findNamed(*listRow, "sidebar-count"))) {
            showCount(*badge, rows_[i].count);
            // The accessible label is made from the text the row shows, the count included, so it
            // has to be set again after the badge changes.
            ui::setAccessibleLabel(*listRow, ui::shownText(*listRow));
        }
    }
    // A count that appears fades in, but not on the first showing.
    if (hasShown_)
        for (const auto index : change.appearingBadges)
            if (auto* listRow = list_.get_row_at_index(static_cast<int>(index))) animateBadgeIn(*listRow);
    hasShown_ = true;
    // This has to come last: the focus target is a row index, which means something only once the
    // list holds the new rows.
    applyFocusToken();
}

// This runs during the splice in update, while rows_ still holds the old list, so it reads the
// item alone. The menu and reorder handlers look their row up later, when they fire. They are
// attached here to the outer row, which outlives content changes; attached in setRowContent they
// would pile up with each rebuild.
Gtk::Widget* SidebarView::makeRow(const Glib::RefPtr<SidebarItem>& item) {
    const auto& row = item->row;
    auto* listRow = Gtk::make_managed<Gtk::ListBoxRow>();
    listRow->set_name(sidebarRowName(row));
    listRow->set_selectable(false);
    if (row.kind == Row::Kind::sectionHeader) {
        listRow->set_activatable(false);
        listRow->set_focusable(false);
    } else {
        attachContextMenu(*listRow);
    }
    if (row.kind == Row::Kind::favorite) attachFavoriteReorder(*listRow);
    setRowContent(*listRow, row);
    return listRow;
}

void SidebarView::animateBadgeIn(Gtk::Widget& row) {
    // A count that appears fades in on a spring (response 0.32 s, damping 0.65);
    // with animations off it shows at once.
    auto* badge = findNamed(row, "sidebar-count");
    if (!badge) return;
    // The animation takes over the spring parameters and the target.
    AdwAnimation* animation = adw_spring_animation_new(
        badge->gobj(), 0.0, 1.0, springParams(0.32, 0.65),
        adw_property_animation_target_new(G_OBJECT(badge->gobj()), "opacity"));
    // With a damping ratio of 0.65 the spring would swing past its target. Clamping ends it on
    // first reaching 1.0.
    adw_spring_animation_set_clamp(ADW_SPRING_ANIMATION(animation), TRUE);
    // Set before the animation plays, so that the badge is not seen at full strength first.
    badge->set_opacity(0);
    // The badge owns its animation, so it ends with the row: let go when GTK disposes
    // of the badge, before the animation's target sees it finalized.
    g_object_set_data_full(G_OBJECT(badge->gobj()), "nalvo-appear", animation, g_object_unref);
    badge->signal_destroy().connect([badge] {
        // Stealing clears the slot without running its unref. The reference goes to
        // releaseAnimation, and the badge's finalization finds nothing left there to free.
        if (auto* appear = static_cast<AdwAnimation*>(g_object_steal_data(G_OBJECT(badge->gobj()), "nalvo-appear")))
            releaseAnimation(appear);
    });
    adw_animation_play(animation);
}

// Builds the row's whole child anew, both for new rows and for changed ones. Setting the child
// drops the previous frame together with its drop target and click gestures, so nothing from the
// old content lingers. The row data must fit its kind: unified, favourite and account mailbox rows
// need a selection, and a favourite needs a display name as well.
void SidebarView::setRowContent(Gtk::ListBoxRow& listRow, const SidebarRow& row) {
    auto* frame = Gtk::make_managed<SidebarRowFrame>();
    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    content->set_hexpand(true);
    content->set_margin_start(row.accountID ? 16 : 10);
    content->set_margin_end(row.accountID ? 16 : 10);
    content->set_margin_top(4);
    content->set_margin_bottom(4);
    frame->append(*content);
    if (row.accountID) {
        frame->setGroup(row.accountColor, row.position, row.isSelected, row.topGap);
    } else {
        frame->setPlain(row.isSelected);
    }
    listRow.set_child(*frame);
    const auto finish = [&] {
        // The whole row takes drops: the frame fills it and is made anew with its content.
        if (row.drop != Row::Drop::none) attachDropTarget(*frame, sidebarRowName(row));
        ui::setAccessibleLabel(listRow, ui::shownText(*frame));
    };

    switch (row.kind) {
        case Row::Kind::sectionHeader: {
            auto* label = textLabel(row.title);
            label->add_css_class("heading");
            label->add_css_class("dim-label");
            content->append(*label);
            content->set_margin_top(row.title == "Favorites" ? 2 : 10);
            ui::setAccessibleLabel(listRow, row.title);
            // Headers leave before the badge and finish(), so they have no count and take no
            // drops, and their accessible label is simply the title.
            return;
        }
        case Row::Kind::unified: {
            content->set_spacing(8);
            content->append(*symbolImage(sidebarMailboxSymbol(*row.selection), 18, false));
            content->append(*textLabel(row.selection->title()));
            break;
        }
        case Row::Kind::favorite: {
            content->set_spacing(8);
            const auto& selection = *row.selection;
            // A label selection for which sidebarMailboxLabelID yields no ID gets the tag symbol,
            // coloured if the row has a colour. Any other favourite gets its mailbox symbol.
            const bool userLabel =
                selection.kind() == MailboxSelection::Kind::label && sidebarMailboxLabelID(selection).empty();
            content->append(userLabel ? *tagSymbol(row.tagColour, 18)
                                      : *symbolImage(sidebarMailboxSymbol(selection), 18, false));
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
            texts->set_hexpand(true);
            const auto& display = *row.displayName;
            texts->append(*textLabel(display.title));
            if (display.accountName) {
                auto* subtitle = textLabel(*display.accountName);
                subtitle->add_css_class("caption");
                subtitle->add_css_class("dim-label");
                texts->append(*subtitle);
            }
            content->append(*texts);
            break;
        }
        case Row::Kind::accountHeader:
        case Row::Kind::accountSingle: {
            const auto& account = row.account;
            const bool showEmail = row.showEmail;
            auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
            texts->set_hexpand(true);
            auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
            if (account) {
                auto* badge = Gtk::make_managed<AccountBadgeView>(account->shortName, account->colorName,
                                                                   showEmail ? "caption-heading" : "heading");
                badge->set_name("sidebar-account-badge");
                line->append(*badge);
            }
            if (row.needsSignIn) {
                auto* warning = symbolImage("exclamationmark.circle", 16, false);
                warning->add_css_class("warning");
                ui::setTooltip(*warning, "Needs sign-in. Use Reconnect Google Account in Settings > Accounts.");
                warning->set_name("sidebar-needs-sign-in");
                // A click on the warning leads to where the account is reconnected.
                auto click = Gtk::GestureClick::create();
                // Claimed on press: the list's own gesture would take the release.
                click->signal_pressed().connect([this, gesture = click.get()](int, double, double) {
                    gesture->set_state(Gtk::EventSequenceState::CLAIMED);
                    if (state_) state_->showSettings(state::SettingsSection::accounts);
                });
                warning->add_controller(click);
                gtk_widget_set_cursor_from_name(GTK_WIDGET(warning->gobj()), "pointer");
                line->append(*warning);
            }
            texts->append(*line);
            if (showEmail && account) {
                auto* email = textLabel(account->email);
                email->add_css_class("caption");
                email->add_css_class("dim-label");
                texts->append(*email);
            }
            content->append(*texts);
            break;
        }
        case Row::Kind::accountMailbox: {
            content->set_spacing(8);
            const auto labelID = sidebarMailboxLabelID(*row.selection);
            content->append(*symbolImage(model::systemLabelSymbol(labelID), 16, true));
            content->append(*textLabel(model::systemLabelTitle(labelID)));
            break;
        }
        case Row::Kind::labelFolder: {
            content->set_spacing(4);
            // The first level below the account is not indented, and each further one adds 30
            // pixels: depth 0 or 1 gives 16, depth 2 gives 46, depth 3 gives 76.
            content->set_margin_start(16 + std::max(0, row.depth - 1) * 30);
            const auto& colour = row.tagColour;
            if (row.hasChildren) {
                auto* disclosure = symbolImage(row.isExpanded ? "arrowtriangle.down.fill" : "arrowtriangle.right.fill",
                                               12, true);
                disclosure->set_pixel_size(12);
                content->append(*disclosure);
            }
            if (row.label) {
                auto* tag = tagRow(row.title, colour);
                // textLabel makes its label expand, and GTK passes that wish up to the box around
                // it. The explicit false stops it here, so a label without children takes only its
                // natural width.
                if (!row.hasChildren) tag->set_hexpand(false);
                content->append(*tag);
            } else {
                // A node without a label of its own is drawn as a folder, open or closed to match
                // its expansion state.
                auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
                box->append(*symbolImage(row.isExpanded ? "folder.fill" : "folder", 16, true));
                box->append(*textLabel(row.title));
                content->append(*box);
            }
            finish();
            return;  // label rows show no counts
        }
    }
    content->append(*countBadge(row.count));
    finish();
}

// The handler keeps the row's name and not its index, because rows may move between the drop and
// the arrival of its data. The widget is held by reference, which works because the widget owns
// the target whose handler uses it.
void SidebarView::attachDropTarget(Gtk::Widget& widget, const std::string& name) {
    widget.add_css_class("nalvo-drop-target");
    auto target = Gtk::DropTargetAsync::create(Gdk::ContentFormats::create(std::string(list::ConversationDragPayload::mimeType)),
                                               Gdk::DragAction::COPY | Gdk::DragAction::MOVE);
    // Only our own drags: a drop from another program has no local drag.
    target->signal_accept().connect(
        [](const Glib::RefPtr<Gdk::Drop>& drop) {
            return drop->get_drag() && drop->get_formats()->contain_mime_type(std::string(list::ConversationDragPayload::mimeType));
        },
        false);
    target->signal_drag_enter().connect([](const Glib::RefPtr<Gdk::Drop>&, double, double) { return Gdk::DragAction::MOVE; },
                                        false);
    target->signal_drag_motion().connect([](const Glib::RefPtr<Gdk::Drop>&, double, double) { return Gdk::DragAction::MOVE; },
                                         false);
    target->signal_drop().connect(
        [this, name, &widget](const Glib::RefPtr<Gdk::Drop>& drop, double, double) {
            // The drag ends here: GTK (4.8) sends the target no leave after a drop, so the
            // row would keep its drop highlight and hover shade.
            widget.unset_state_flags(Gtk::StateFlags::DROP_ACTIVE | Gtk::StateFlags::PRELIGHT | Gtk::StateFlags::ACTIVE);
            // Our drags come from this process and carry the payload as a value too:
            // read that, without a stream whose reading and closing GDK runs on
            // threads (which ended a task with no error).
            const auto alive = lifetime_.token();
            // The value arrives on a later turn of the main loop. The captured drop keeps the
            // operation alive until then, and the lifetime token is tested before anything touches
            // the sidebar. A read error or a value of another type leaves the payload empty.
            drop->read_value_async(list::conversationDragValueType(), Glib::PRIORITY_DEFAULT,
                                   [this, name, drop, alive](Glib::RefPtr<Gio::AsyncResult>& result) {
                                       std::optional<std::string> payload;
                                       try {
                                           const auto& value = drop->read_value_finish(result);
                                           if (G_VALUE_HOLDS(value.gobj(), list::conversationDragValueType()))
                                               if (const auto* text = static_cast<const char*>(g_value_get_boxed(value.gobj())))
                                                   payload = text;
                                       } catch (const Glib::Error&) {
                                       }
                                       // The sidebar may be gone meanwhile.
                                       const bool handled = payload && !alive.expired() && dropOnRow(name, {*payload});
                                       // Each outcome has to end in finish, or the drag would stay
                                       // unresolved for its source. An action of 0 reports that
                                       // nothing was taken.
                                       drop->finish(handled ? Gdk::DragAction::MOVE : Gdk::DragAction(0));
                                   });
            return true;
        },
        false);
    widget.add_controller(target);
}

bool SidebarView::dropOnRow(const std::string& rowName, const std::vector<std::string>& payloads) {
    auto found = std::ranges::find(rowNames_, rowName);
    // The row may have vanished while the payload was being read. The drop is then refused instead
    // of landing on whichever row took its place.
    if (found == rowNames_.end()) return false;
    return deliverDrop(static_cast<std::size_t>(found - rowNames_.begin()), payloads);
}

// The result says whether the drop was taken up, not whether the messages were moved, since that
// work goes on in a spawned task. Rows that accept no drops and payloads without message IDs are
// refused. A conversation drop needs the row's account, and the other kind needs its drop label;
// both are dereferenced unchecked, so the row builder has to set them.
bool SidebarView::deliverDrop(std::size_t rowIndex, const std::vector<std::string>& payloads) {
    if (!state_ || rowIndex >= rows_.size()) return false;
    const auto& row = rows_[rowIndex];
    if (row.drop == Row::Drop::none) return false;
    auto ids = droppedMessageIDs(payloads);
    if (ids.empty()) return false;
    // The drop is answered now; the state object reports the outcome itself.
    if (row.drop == Row::Drop::conversation) {
        spawn(state_->actions().performDropAction(std::move(ids), *row.accountID, row.dropLabelID));
    } else {
        spawn(state_->actions().moveMessagesToMailbox(std::move(ids), *row.dropLabelID));
    }
    return true;
}

// Turns a list index into a position among the favourites by counting the favourite rows above it.
// With a header at row 0 and favourites at rows 1 to 3, row 3 gives 2. Other rows and indices out
// of range give no value.
std::optional<std::size_t> SidebarView::favoriteIndex(int rowIndex) const {
    if (rowIndex < 0 || static_cast<std::size_t>(rowIndex) >= rows_.size()) return std::nullopt;
    if (rows_[static_cast<std::size_t>(rowIndex)].kind != Row::Kind::favorite) return std::nullopt;
    return static_cast<std::size_t>(std::count_if(rows_.begin(), rows_.begin() + rowIndex,
                                                  [](const Row& row) { return row.kind == Row::Kind::favorite; }));
}

void SidebarView::attachFavoriteReorder(Gtk::ListBoxRow& widget) {
    // Rows stay while favourites move: the index is read when the drag starts or ends.
    auto source = Gtk::DragSource::create();
    source->set_actions(Gdk::DragAction::MOVE);
    source->signal_prepare().connect(
        [this, &widget](double, double) -> Glib::RefPtr<Gdk::ContentProvider> {
            const auto index = favoriteIndex(widget.get_index());
            // An empty provider tells GTK not to start a drag.
            if (!index) return {};
            Glib::Value<Glib::ustring> value;
            value.init(value.value_type());
            value.set(std::string(kFavoriteDragPrefix) + std::to_string(*index));
            return Gdk::ContentProvider::create(value);
        },
        false);
    widget.add_controller(source);

    auto target = Gtk::DropTarget::create(Glib::Value<Glib::ustring>::value_type(), Gdk::DragAction::MOVE);
    target->signal_drop().connect(
        [this, &widget, target](const Glib::ValueBase& value, double, double) {
            const auto onto = favoriteIndex(widget.get_index());
            if (!onto) return false;
            auto drop = target->get_current_drop();
            if (!drop || !drop->get_drag()) return false;  // only our own rows move favourites
            Glib::Value<Glib::ustring> text;
            text.init(value.gobj());
            const std::string payload = text.get();
            if (!payload.starts_with(kFavoriteDragPrefix)) return false;
            std::size_t from = 0;
            // std::stoul throws when the text after the prefix is not a number or is too large,
            // and the drop is then refused.
            try {
                from = std::stoul(payload.substr(kFavoriteDragPrefix.size()));
            } catch (const std::exception&) {
                return false;
            }
            moveFavorite(from, *onto);
            return true;
        },
        false);
    widget.add_controller(target);
}

// The target position counts in the list before the move. With three favourites, dragging 0 onto 2
// passes 3, which is after the last one, and dragging 2 onto 0 passes 0. A drop on the row itself
// changes nothing.
void SidebarView::moveFavorite(std::size_t from, std::size_t onto) {
    if (!state_ || from == onto) return;
    // Dropped on a row below: it goes after that row; above: before it.
    state_->sidebar().favoriteSidebarKeys({from}, onto > from ? onto + 1 : onto);
}

void SidebarView::attachContextMenu(Gtk::ListBoxRow& widget) {
    ui::attachContextMenu(widget, [this, &widget](double x, double y) {
        const auto index = static_cast<std::size_t>(widget.get_index());
        // GTK gives index -1 for a row no longer in a list. Cast to an unsigned type it becomes
        // huge, so the one bounds check covers that case too. Rows without a favourite target have
        // no menu.
        if (index >= rows_.size() || !rows_[index].favoriteTarget) return false;
        const auto& row = rows_[index];
        auto menu = Gio::Menu::create();
        const auto key = row.favoriteTarget->storageKey();
        auto addItem = [&](const std::string& title, const std::string& action) {
            auto item = Gio::MenuItem::create(title, "");
            item->set_action_and_target(action, Glib::Variant<Glib::ustring>::create(key));
            menu->append_item(item);
        };
        if (row.kind == Row::Kind::labelFolder && row.label && presentLabelEditor_)
            addItem("Edit Label…", "sidebar.edit-label");
        addItem(favoriteToggleTitle(state_ ? state_->preferences().favoriteMailboxKeys.get() : std::vector<std::string>{},
                                    *row.favoriteTarget),
                "sidebar.toggle-favorite");
        // Made on demand and dropped when closed; rows are not updated while it shows.
        auto* popover = Gtk::make_managed<Gtk::PopoverMenu>(menu);
        popover->set_parent(widget);
        placeMenuAt(*popover, x, y);
        // Set before the popup, so that no update can replace the row from the moment the menu
        // hangs on it.
        menuOpen_ = true;
        openMenu_ = popover;
        popover->signal_closed().connect([this, popover] {
            // The pointer over the menu made its row hovered too (the menu hangs on it), and
            // no leave comes once the menu is gone: the row would keep its shade for good.
            if (auto* row = popover->get_parent()) row->unset_state_flags(Gtk::StateFlags::PRELIGHT | Gtk::StateFlags::ACTIVE);
            // Not when the sidebar went first: it unparents the menu itself.
            lifetime_.idle([this, popover] {
                // Detaching waits for an idle turn so that the popover is not taken apart inside
                // its own closed signal. The flag is cleared before scheduleUpdate is called,
                // which would otherwise only postpone the update again.
                popover->unparent();
                openMenu_ = nullptr;
                menuOpen_ = false;
                if (updateAfterMenu_) {
                    updateAfterMenu_ = false;
                    scheduleUpdate();
                }
            });
        });
        popover->popup();
        return true;
    });
}

void SidebarView::setLabelEditor(std::function<void(const model::MailLabel&)> present) {
    presentLabelEditor_ = std::move(present);
}

void SidebarView::activateRow(std::size_t index) {
    if (!state_ || index >= rows_.size()) return;
    const auto row = rows_[index];  // the calls below update the rows
    switch (row.kind) {
        case Row::Kind::sectionHeader:
            return;
        case Row::Kind::accountHeader:
            state_->sidebar().toggleSidebarAccountExpanded(*row.accountID);
            // An account header with mailbox rows beneath it only folds and unfolds. Without such
            // rows nothing else there would lead to the account's mail, so the click selects the
            // account as well.
            if (!row.hasMailboxRows) state_->mailboxList().selectMailbox(MailboxSelection::account(*row.accountID));
            return;
        case Row::Kind::labelFolder:
            if (row.togglesOnClick)
                state_->sidebar().setSidebarLabelPathExpanded(labelExpansionKey(*row.accountID, row.nodeID),
                                                              !row.isExpanded);
            // Toggling and selecting are independent: one click may do both, and a folder without
            // a selection can only fold.
            if (row.selection) state_->mailboxList().selectMailbox(*row.selection);
            return;
        default:
            if (row.selection) state_->mailboxList().selectMailbox(*row.selection);
            return;
    }
}

// Opens the account's group for an account or label selection and, for a label, also reveals it
// within the group; other selections have no place inside a group. The state is not checked
// because the only caller is a signal connected when there is one.
void SidebarView::revealSelection() {
    const auto& selection = state_->mailboxList().mailboxSelection.get();
    if (selection.kind() != MailboxSelection::Kind::account && selection.kind() != MailboxSelection::Kind::label) return;
    const UUID accountID = *selection.accountID();
    state_->sidebar().expandSidebarAccount(accountID);
    if (selection.kind() == MailboxSelection::Kind::label)
        state_->sidebar().revealLabelInSidebar(accountID, *selection.gmailLabelID());
}

void SidebarView::applyFocusToken() {
    if (!state_) return;
    auto& sidebar = state_->sidebar();
    const auto token = sidebar.sidebarFocusToken.get();
    // The preferred row is worked out only for a request.
    const std::int64_t preferred = token > 0 ? static_cast<std::int64_t>(preferredFocusRow(readInputs())) : 0;
    // A token of 0 means no request is pending, and the row index passed is then just 0. For a
    // real request the callback acknowledges it in the state, so that it is not served again by
    // the next update.
    focusBridge_.update(token, preferred, true, false, [&sidebar] { sidebar.acknowledgeSidebarFocus(); });
}

}  // namespace nalvo::ui
