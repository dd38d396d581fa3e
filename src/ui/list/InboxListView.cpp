#include "ui/list/InboxListView.h"
#include "ui/common/Accessible.h"
#include "ui/common/TabKeys.h"
#include "ui/common/WindowOf.h"

#include "ui/pickers/PickerPopovers.h"
#include "viewrules/pickers/SnoozeTexts.h"

#include "base/Task.h"
#include "state/AppState.h"
#include "state/SelectionActions.h"
#include "ui/common/ConfirmationSheet.h"
#include "ui/common/ContextMenuTrigger.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/Motion.h"
#include "ui/list/InboxCategoryBar.h"
#include "ui/list/MailboxHeaderTitle.h"
#include "ui/list/SyncProgressLine.h"
#include "ui/list/TrashNotice.h"
#include "ui/search/SearchModeHeader.h"
#include "viewrules/list/ListSplices.h"
#include "viewrules/list/ListTexts.h"
#include "viewrules/list/RowMenu.h"

#include <giomm/menu.h>
#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/signallistitemfactory.h>
#include <gtkmm/window.h>
#include <gdk/gdkkeysyms.h>


#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace nalvo::list {

namespace {

using state::CommandID;

std::string rowAction(CommandID id) { return "row." + std::string(state::commandEntry(id).name); }

// Doubles underscores: menu labels treat one as a mnemonic.
std::string menuLabel(const std::string& text) {
    std::string result;
    for (const char c : text) {
        result += c;
        if (c == '_') result += '_';
    }
    return result;
}


}  // namespace

InboxListView::InboxListView(state::AppState* state, Gtk::Box* titleHost)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), state_(*state), rowActions_(Gio::SimpleActionGroup::create()) {
    set_name("inbox-list-view");
    // The marks' icons come after the list's first frame (see showAllRows).
    rowStyle_.holdIcons();
    rowPictures_ = std::make_unique<ui::SenderPictureTextures>(state_.senderPictures(), state_.preferences(),
                                                               state_.scheduler());
    set_hexpand(true);
    set_vexpand(true);

    header_ = Gtk::make_managed<MailboxHeaderTitle>(state_);
    searchHeader_ = Gtk::make_managed<ui::SearchModeHeader>(state_.search(), state_.mailboxList());
    searchHeader_->set_visible(false);
    if (titleHost) {
        header_->set_margin_start(4);
        titleHost->append(*header_);
        titleHost->append(*searchHeader_);
        // The header bar may go before the list does.
        lifetime_ += header_->signal_destroy().connect([this] { header_ = nullptr; });
        lifetime_ += searchHeader_->signal_destroy().connect([this] { searchHeader_ = nullptr; });
    } else {
        for (Gtk::Widget* header : {static_cast<Gtk::Widget*>(header_), static_cast<Gtk::Widget*>(searchHeader_)}) {
            header->set_margin_top(6);
            header->set_margin_bottom(6);
            append(*header);
        }
    }
    append(topBar_);

    overlay_.set_vexpand(true);
    overlay_.set_child(stack_);
    syncLine_ = Gtk::make_managed<SyncProgressLine>();
    syncLineRevealer_.set_child(*syncLine_);
    syncLineRevealer_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    syncLineRevealer_.set_transition_duration(250);
    syncLineRevealer_.set_valign(Gtk::Align::START);
    syncLineRevealer_.set_can_target(false);
    overlay_.add_overlay(syncLineRevealer_);
    append(overlay_);

    buildList();
    stack_.add(listColumn_, "list");

    syncing_.set_name("syncing-placeholder");
    syncing_.set_valign(Gtk::Align::CENTER);
    syncing_.set_halign(Gtk::Align::CENTER);
    syncingSpinner_.set_name("syncing-spinner");
    syncingSpinner_.set_size_request(24, 24);
    auto* syncingText = Gtk::make_managed<Gtk::Label>("Syncing…");
    syncingText->set_name("syncing-text");
    syncingText->add_css_class("dim-label");
    syncing_.append(syncingSpinner_);
    syncing_.append(*syncingText);
    stack_.add(syncing_, "syncing");
    stack_.add(emptyHolder_, "empty");

    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape || !state_.search().isSearchActive.get()) return false;
            state_.search().escapeSearch();
            return true;
        },
        false);
    add_controller(keys);

    for (const auto& entry : state::commandTable()) {
        if (!entry.offeredOn(state::Surface::rowMenu)) continue;
        rowActions_->add_action(std::string(entry.name), [this, id = entry.id] { runRowCommand(id); });
    }
    // The snooze submenu's entries: a wake-up time, or the date and time sheet.
    rowActions_->add_action_with_parameter("snooze-at", Glib::VARIANT_TYPE_INT64, [this](const Glib::VariantBase& value) {
        if (!menuThread_) return;
        const auto micros = Glib::VariantBase::cast_dynamic<Glib::Variant<gint64>>(value).get();
        spawn(state_.actions().snoozeMessages(
            menuTargetMessages(*menuThread_, state_.mailboxList().selectedMessageIDs.get(),
                               state_.mailboxList().selectedMessages()),
            Instant::fromUnixMicroseconds(micros)));
    });
    rowActions_->add_action("snooze-pick", [this] {
        if (menuThread_)
            state_.actions().requestSnoozePicker(menuTargetMessages(
                *menuThread_, state_.mailboxList().selectedMessageIDs.get(), state_.mailboxList().selectedMessages()));
    });
    insert_action_group("row", rowActions_);
    rowMenu_.set_parent(*this);
    rowMenu_.set_has_arrow(false);
    rowMenu_.set_name("row-menu");
    // The menu is the list's child, not the row's: closing it would leave the focus
    // nowhere, and Shift+F10 or the Menu key would find no row the next time.
    rowMenu_.signal_closed().connect([this] {
        markMenuRow(nullptr);
        if (!listView_ || !menuThread_) return;
        for (auto* row : boundRows_) {
            if (row->item() && row->item()->id() == menuThread_->id) {
                if (auto* item = row->get_parent()) item->grab_focus();
                return;
            }
        }
        listView_->grab_focus();
    });

    openURL_ = [this](const std::string& url) {
        if (auto* parent = window()) gtk_show_uri(parent->gobj(), url.c_str(), GDK_CURRENT_TIME);
    };

    // The removal of rows takes its reduced form where the desktop asks for less motion.
    motionWatcher_ = std::make_unique<ui::ReducedMotionWatcher>(
        [this](bool reduced) { state_.mailboxList().setReduceMotion(reduced); });
    observeState();
    wasSyncing_ = state_.mailSync().isSyncing.get();
    refresh();
}

InboxListView::~InboxListView() {
    motionWatcher_.reset();
    focusBridge_.reset();
    scrollBridge_.reset();
    stopWatchingPaint();
    stopWatchingLayout();
    endChangeAnimation();
    if (scrollTopTick_) scroller_.remove_tick_callback(scrollTopTick_);
    // The list and its rows go first, while everything they report back to still exists.
    scroller_.unset_child();
    listView_ = nullptr;
    refreshIdle_.disconnect();
    lifetime_.reset();
    bulkSheetLifetime_.reset();
    if (bulkSheet_) bulkSheet_->close();
    rowMenu_.unparent();
    if (rowPicker_) rowPicker_->unparent();
}

void InboxListView::setOpenURLHandler(std::function<void(const std::string&)> handler) { openURL_ = std::move(handler); }

void InboxListView::openURL(const std::string& url) {
    if (openURL_) openURL_(url);
}

Gtk::Window* InboxListView::window() { return ui::windowOf(*this); }

void InboxListView::buildList() {
    store_ = Gio::ListStore<ThreadListItem>::create();
    firstRows_ = Gtk::SliceListModel::create(store_, 0, firstFrameRows(get_display()->gobj()));
    selection_ = Gtk::MultiSelection::create(firstRows_);
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_child(*Gtk::make_managed<ThreadRowView>(*this));
    });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<ThreadRowView*>(item->get_child());
        auto thread = std::dynamic_pointer_cast<ThreadListItem>(item->get_item());
        if (row && thread) row->bind(thread);
        // The list's own item around the row goes by the row's words.
        if (auto* cell = row ? row->get_parent() : nullptr; cell && !g_object_get_data(G_OBJECT(cell->gobj()), "nalvo-named")) {
            ui::labelledBy(*cell, *row);
            g_object_set_data(G_OBJECT(cell->gobj()), "nalvo-named", GINT_TO_POINTER(1));
        }
    });
    factory->signal_unbind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        if (auto* row = dynamic_cast<ThreadRowView*>(item->get_child())) row->unbind();
    });
    listView_ = Gtk::make_managed<Gtk::ListView>(selection_, factory);
    listView_->set_name("message-list");
    ui::setAccessibleLabel(*listView_, "Conversations");
    const auto rowWidget = [this](guint position) -> Gtk::Widget* {
        if (position >= store_->get_n_items()) return nullptr;
        const auto item = store_->get_item(position);
        for (auto* row : boundRows_)
            if (row->item() == item) return row;
        return nullptr;
    };
    // The list takes the keys on every request, also one that keeps a selection of several rows.
    focusBridge_ = std::make_unique<ui::ColumnFocusBridge>(*listView_, rowWidget, ui::ColumnFocusBridge::Focus::always);
    scrollBridge_ = std::make_unique<ui::ColumnFocusBridge>(*listView_, rowWidget);
    listView_->signal_realize().connect([this] {
        watchFirstPaint();
        watchLayout();
    });
    listView_->signal_unrealize().connect([this] {
        stopWatchingPaint();
        stopWatchingLayout();
    });
    listView_->add_css_class("nalvo-rows");
    scroller_.set_child(*listView_);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_vexpand(true);
    footer_.set_name("load-more-spinner");
    footer_.set_margin_top(8);
    footer_.set_margin_bottom(8);
    footer_.set_halign(Gtk::Align::CENTER);
    footerRevealer_.set_name("load-more-footer");
    footerRevealer_.set_child(footer_);
    footerRevealer_.set_transition_type(Gtk::RevealerTransitionType::CROSSFADE);
    footerRevealer_.set_transition_duration(250);
    // The spinner turns until it has faded out; a fade keeps the room it had, so the
    // footer leaves the column once it is gone and the rows have the room back.
    footerRevealer_.set_visible(false);
    footerRevealer_.property_child_revealed().signal_changed().connect([this] {
        const bool shown = footerRevealer_.get_reveal_child() || footerRevealer_.get_child_revealed();
        footer_.set_spinning(shown);
        footerRevealer_.set_visible(shown);
    });
    listColumn_.append(scroller_);
    listColumn_.append(footerRevealer_);

    selection_->signal_selection_changed().connect([this](guint, guint) { selectionChangedByUser(); });
    auto adjustment = scroller_.get_vadjustment();
    adjustment->signal_value_changed().connect([this] {
        followScroll();
        checkLastRow();
    });
    adjustment->signal_changed().connect([this] {
        followScroll();
        checkLastRow();
    });
    store_->signal_items_changed().connect([this](guint, guint, guint) { rowsChangedInLayout_ = true; });

    // Return on a row opens it, as a click does; Tab and Shift+Tab leave the list
    // (the arrows move inside it), so the reading pane is one Tab away.
    listView_->signal_activate().connect([this](guint position) { openRow(position); });
    ui::onTabKeys(*listView_, [this](Gtk::DirectionType direction) { return leaveList(direction); });

    // Shift+F10 and the Menu key open the focused row's menu.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Shift>F10|Menu"), Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            auto* focusedWidget = gtk_widget_get_focus_child(GTK_WIDGET(listView_->gobj()));
            auto* focused = focusedWidget ? Glib::wrap(focusedWidget) : nullptr;
            auto* row = focused ? dynamic_cast<ThreadRowView*>(focused->get_first_child()) : nullptr;
            if (!row) return false;
            openMenuForRow(*row);
            return true;
        })));
    listView_->add_controller(shortcuts);
}

void InboxListView::openRow(guint position) {
    if (position >= store_->get_n_items()) return;
    state_.mailboxList().selectMessages({store_->get_item(position)->rowID()}, false);
}

bool InboxListView::leaveList(Gtk::DirectionType direction) {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    if (!root) return false;
    // GTK's own order, with the list taken out of it for this one move: the next
    // stop before or after it, round to the window's other end when there is none.
    GtkWidget* row = gtk_root_get_focus(GTK_ROOT(root->gobj()));
    if (row) g_object_ref(row);
    listView_->set_can_focus(false);
    bool moved = root->child_focus(direction);
    if (!moved) {
        gtk_root_set_focus(GTK_ROOT(root->gobj()), nullptr);
        moved = root->child_focus(direction);
    }
    listView_->set_can_focus(true);
    // Nothing else takes the keys: they stay on the row.
    if (!moved && row) gtk_widget_grab_focus(row);
    if (row) g_object_unref(row);
    return true;
}

guint InboxListView::firstFrameRows(GdkDisplay* display) {
    int tallest = 0;
    GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
    for (guint i = 0; monitors && i < g_list_model_get_n_items(monitors); ++i) {
        auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        tallest = std::max(tallest, area.height);
        g_object_unref(monitor);
    }
    // No monitor to go by: rows for a tall one.
    if (tallest <= 0) return 40;
    // A row cut off at the bottom counts.
    return static_cast<guint>(tallest / ThreadRowStyle::minimumRowHeight + 1);
}

void InboxListView::watchFirstPaint() {
    if (showsAllRows() || afterPaint_) return;
    paintClock_ = gtk_widget_get_frame_clock(GTK_WIDGET(listView_->gobj()));
    if (!paintClock_) {
        showAllRows();
        return;
    }
    // The other rows join after the frame, not inside its paint.
    afterPaint_ = g_signal_connect_swapped(paintClock_, "after-paint", G_CALLBACK(+[](InboxListView* self) {
                                               self->stopWatchingPaint();
                                               self->lifetime_.idle([self] { self->showAllRows(); });
                                           }),
                                           this);
}

void InboxListView::stopWatchingPaint() {
    if (paintClock_ && afterPaint_) g_signal_handler_disconnect(paintClock_, afterPaint_);
    paintClock_ = nullptr;
    afterPaint_ = 0;
}

void InboxListView::followScroll() {
    // The position GTK chose in this pass is not the user's.
    if (keepValueAfterLayout_) return;
    auto adjustment = scroller_.get_vadjustment();
    const double page = adjustment->get_page_size();
    // GTK keeps the row it anchors at the same fraction of the view's height, so a view
    // made shorter or taller at its bottom (the banner under the list coming or going)
    // would move the rows under a pointer about to click: the scroll position the user
    // had stays instead. Rows added or removed in the same layout move as GTK places them.
    if (keptPage_ > 0 && page > 0 && page != keptPage_ && !rowsChangedInLayout_) {
        keptPage_ = page;
        // GTK lays the rows out from its anchor in this very pass; the position is set
        // back once the pass is done, and GTK lays them out again before painting.
        if (adjustment->get_value() != keptValue_) keepValueAfterLayout_ = keptValue_;
        return;
    }
    keptPage_ = page;
    const double value = adjustment->get_value();
    // GTK lays the rows out again from an anchor in whole pixels and may land a pixel
    // off the position set back; the user's position is still the one kept, so the
    // pixels do not add up over the frames of a banner's slide.
    if (correctedTo_ && !rowsChangedInLayout_ && std::abs(value - *correctedTo_) <= 1) return;
    correctedTo_.reset();
    keptValue_ = value;
}

void InboxListView::watchLayout() {
    stopWatchingLayout();
    layoutClock_ = gtk_widget_get_frame_clock(GTK_WIDGET(listView_->gobj()));
    if (!layoutClock_) return;
    // After the window's own layout handler: the rows have their places for this pass.
    afterLayout_ = g_signal_connect_data(layoutClock_, "layout", G_CALLBACK(+[](GdkFrameClock*, InboxListView* self) {
                                             self->layoutDone();
                                         }),
                                         this, nullptr, G_CONNECT_AFTER);
}

void InboxListView::stopWatchingLayout() {
    if (layoutClock_ && afterLayout_) g_signal_handler_disconnect(layoutClock_, afterLayout_);
    layoutClock_ = nullptr;
    afterLayout_ = 0;
    keepValueAfterLayout_.reset();
}

void InboxListView::layoutDone() {
    rowsChangedInLayout_ = false;
    const auto value = std::exchange(keepValueAfterLayout_, std::nullopt);
    if (!value) return;
    auto adjustment = scroller_.get_vadjustment();
    const double top = std::clamp(*value, adjustment->get_lower(),
                                  std::max(adjustment->get_lower(), adjustment->get_upper() - adjustment->get_page_size()));
    // Re-anchors the list there and asks for another layout pass, which the frame clock
    // runs before it paints.
    if (top == adjustment->get_value()) return;
    correctedTo_ = top;
    adjustment->set_value(top);
}

void InboxListView::showAllRows() {
    stopWatchingPaint();
    // The rows' icons too: the first frame went without them.
    if (rowStyle_.releaseIcons(*listView_))
        for (auto* row : boundRows_) row->queue_draw();
    if (showsAllRows()) return;
    firstRows_->set_size(G_MAXUINT);
    // The end of the list may have been in view all along.
    checkLastRow();
}

void InboxListView::observeState() {
    const auto watch = [this](auto& property) {
        lifetime_ += property.signalChanged().connect([this] { scheduleRefresh(); });
    };
    // Changes that alter what every row shows, beyond its own conversation: accounts
    // and labels change the rows' content (and so their shaped texts), the others only
    // the trailing date, countdown or snooze return.
    const auto watchRows = [this](auto& property, bool content) {
        lifetime_ += property.signalChanged().connect([this, content] {
            rowsStale_ = true;
            if (content) ++contentGeneration_;
            scheduleRefresh();
        });
    };
    watchRows(state_.accountList().accounts, true);
    watchRows(state_.sidebar().labelsByAccount, true);
    watchRows(state_.preferences().showLabelColors, true);
    watchRows(state_.mailboxList().mailboxSelection, false);
    watchRows(state_.compose().pendingSend, false);
    watchRows(state_.actions().snoozes, false);
    // The dates again on the desktop's new clock, also those of rows not bound now.
    lifetime_ += state_.signalTimeFormatChanged.connect([this] {
        for (guint i = 0; store_ && i < store_->get_n_items(); ++i) store_->get_item(i)->dropListDate();
        rowsStale_ = true;
        scheduleRefresh();
    });
    // The animation the state asks for is known only while it announces the change.
    for (auto* rows : {&state_.mailboxList().threads, &state_.search().searchThreads})
        lifetime_ += rows->signalChanged().connect([this] {
            if (const auto& animation = state_.mailboxList().threadsChangeAnimation()) {
                const bool spring = animation->curve == state::MailboxList::ListAnimation::Curve::spring;
                pendingAnimation_ = ChangeAnimation{spring, spring ? animation->response : animation->duration,
                                                    animation->dampingFraction};
            }
        });
    watch(state_.mailboxList().threads);
    watch(state_.mailboxList().selectedMessageIDs);
    watch(state_.mailboxList().lastSelectedMessageID);
    watch(state_.actions().showsBulkTrashConfirmation);
    watch(state_.mailboxList().messageListFocusToken);
    watch(state_.mailboxList().messageListScrollToTopToken);
    lifetime_ += state_.mailSync().isLoadingMore.signalChanged().connect([this] {
        if (state_.mailSync().isLoadingMore.get()) pageLoadedWhileSyncing_ = true;
        scheduleRefresh();
    });
    watch(state_.search().isSearchActive);
    watch(state_.search().searchQuery);
    watch(state_.search().searchThreads);
    watch(state_.mailboxList().recentlyArrivedThreadIDs);
    watch(state_.search().isSearchingRemotely);
    watch(state_.preferences().showInboxCategories);
    watch(state_.preferences().showInboxCategoryCounts);
    watch(state_.preferences().hiddenInboxCategories);
    watch(state_.preferences().showMessageListFilter);
    watch(state_.preferences().messageListFilters);
    watch(state_.mailboxList().selectedInboxCategories);
    watch(state_.showsSettings);
    watch(state_.preferences().profiles);
    watch(state_.preferences().activeProfileID);
    watch(state_.accountList().accounts);
    lifetime_ += state_.mailSync().isSyncing.signalChanged().connect([this] {
        const bool syncing = state_.mailSync().isSyncing.get();
        // A sync that ends while the list's end is on screen may have made a next page
        // known; whether the end is still on screen is judged with the rows it brought.
        // A page load counts as syncing too; its own end must not ask for the page
        // after it, or a list that does not grow would page through the whole mailbox.
        if (wasSyncing_ && !syncing && !pageLoadedWhileSyncing_) syncEnded_ = true;
        if (!syncing) pageLoadedWhileSyncing_ = false;
        wasSyncing_ = syncing;
        scheduleRefresh();
    });
}

void InboxListView::scheduleRefresh() {
    if (refreshIdle_.connected()) return;
    refreshIdle_ = Glib::signal_idle().connect(
        [this] {
            refresh();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE + 10);
}

void InboxListView::refreshNow() {
    refreshIdle_.disconnect();
    refresh();
}

void InboxListView::refresh() {
    const auto lastBefore = store_->get_n_items() ? std::optional(store_->get_item(store_->get_n_items() - 1)->id()) : std::nullopt;
    updateModel();
    const auto lastAfter = store_->get_n_items() ? std::optional(store_->get_item(store_->get_n_items() - 1)->id()) : std::nullopt;
    // Another last row has not been seen yet; its coming on screen decides.
    if (lastAfter != lastBefore) isLastRowVisible_ = false;
    if (syncEnded_) {
        syncEnded_ = false;
        if (isLastRowVisible_) state_.mailSync().loadMoreIfNeeded();
    }
    updateContent();
    updateTopBar();
    updateSyncLine();
    // The search header takes the title's place while a search is active.
    if (header_) {
        header_->refresh();
        header_->set_visible(!state_.search().isSearchActive.get());
    }
    if (searchHeader_) searchHeader_->set_visible(state_.search().isSearchActive.get());
    applySelectionToModel();
    if (rowsStale_) {
        rowsStale_ = false;
        for (auto* row : boundRows_) row->refresh();
    } else {
        for (auto* row : boundRows_) row->refreshBackground();
    }
    applyFocusRequests();
    updateCountdownTimer();
    if (state_.actions().showsBulkTrashConfirmation.get() && !bulkSheet_) showBulkTrashSheet();
    if (!state_.actions().showsBulkTrashConfirmation.get() && bulkSheet_) {
        auto* sheet = bulkSheet_;
        bulkSheet_ = nullptr;
        bulkSheetLifetime_.reset();
        sheet->close();
    }
}

void InboxListView::updateModel() {
    const auto identity = state_.mailboxList().messageListIdentity();
    auto threads = state_.mailboxList().visibleThreads();
    if (shownIdentity_ != identity) {
        // Another mailbox, search or category: a new list from the top, unanimated.
        pendingAnimation_.reset();
        endChangeAnimation();
        // A list that was empty is at the top already.
        const bool hadRows = store_->get_n_items() > 0;
        // To the top while the old rows are still laid out, where GTK can scroll;
        // the new rows then start from there.
        if (hadRows) scroller_.get_vadjustment()->set_value(0);
        // Another query of the same search keeps the rows it has.
        const bool anotherQuery = state_.search().isSearchActive.get() && shownIdentity_ && shownSearch_;
        if (anotherQuery) {
            showInPlace(threads);
        } else {
            std::vector<Glib::RefPtr<ThreadListItem>> items;
            items.reserve(threads.size());
            for (auto& thread : threads) items.push_back(ThreadListItem::create(std::move(thread)));
            applyingSelection_ = true;
            store_->splice(0, store_->get_n_items(), items);
            applyingSelection_ = false;
        }
        shownIdentity_ = identity;
        shownSearch_ = state_.search().isSearchActive.get();
        loadMoreAskedFor_.reset();
        if (hadRows) scrollToTopAfterLayout();
        return;
    }
    if (state_.search().isSearchActive.get()) {
        // Results come and go in bulk as the user types; they never animate.
        pendingAnimation_.reset();
        showInPlace(threads);
        return;
    }
    const auto animation = std::exchange(pendingAnimation_, std::nullopt);
    // GTK keeps its anchor on the row that was first, so rows arriving above it would push
    // a list that shows its top down; one scrolled to older rows keeps them in place.
    auto adjustment = scroller_.get_vadjustment();
    const bool atTop = store_->get_n_items() > 0 && adjustment->get_value() <= adjustment->get_lower();
    const auto before = spliceModel(threads);
    if (atTop && before && rowsArrivedAbove(*before))
        listView_->activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(0));
    if (animation && before) animateChange(*before, *animation);
}

bool InboxListView::rowsArrivedAbove(const std::vector<std::string>& before) const {
    std::unordered_map<std::string, guint> places;
    for (guint i = 0; i < store_->get_n_items(); ++i) places.emplace(store_->get_item(i)->id(), i);
    for (std::size_t i = 0; i < before.size(); ++i)
        if (const auto found = places.find(before[i]); found != places.end()) return found->second > i;
    return false;
}

void InboxListView::showInPlace(std::vector<model::MailThread>& threads) {
    const guint count = store_->get_n_items();
    const auto kept = static_cast<guint>(std::min<std::size_t>(count, threads.size()));
    // An equal conversation at its place changes nothing; another one redraws the row.
    for (guint i = 0; i < kept; ++i) store_->get_item(i)->replace(std::move(threads[i]));
    if (threads.size() == count) return;
    std::vector<Glib::RefPtr<ThreadListItem>> added;
    for (std::size_t i = kept; i < threads.size(); ++i) added.push_back(ThreadListItem::create(std::move(threads[i])));
    applyingSelection_ = true;
    store_->splice(kept, count - kept, added);
    applyingSelection_ = false;
}

std::optional<std::vector<std::string>> InboxListView::spliceModel(std::vector<model::MailThread>& threads) {
    std::vector<std::string> oldIDs;
    oldIDs.reserve(store_->get_n_items());
    for (guint i = 0; i < store_->get_n_items(); ++i) oldIDs.push_back(store_->get_item(i)->id());
    std::vector<std::string> newIDs;
    newIDs.reserve(threads.size());
    for (const auto& thread : threads) newIDs.push_back(thread.id);
    applyingSelection_ = true;
    for (const auto& splice : listSplices(oldIDs, newIDs)) {
        std::vector<Glib::RefPtr<ThreadListItem>> items;
        for (std::size_t i = splice.insertFrom; i < splice.insertFrom + splice.inserted; ++i)
            items.push_back(ThreadListItem::create(threads[i]));
        store_->splice(static_cast<guint>(splice.position), static_cast<guint>(splice.removed), items);
    }
    applyingSelection_ = false;
    for (guint i = 0; i < store_->get_n_items() && i < threads.size(); ++i) store_->get_item(i)->replace(std::move(threads[i]));
    if (oldIDs == newIDs) return std::nullopt;
    return oldIDs;
}

void InboxListView::animateChange(const std::vector<std::string>& before, const ChangeAnimation& animation) {
    endChangeAnimation();
    const int rowHeight = rowStyle_.metrics().rowHeight;
    if (!ui::animationsEnabled() || rowHeight <= 0 || before.empty() || !listView_->get_mapped()) return;
    std::unordered_map<std::string_view, std::size_t> places;
    for (std::size_t i = 0; i < before.size(); ++i) places.emplace(before[i], i);
    // Rows never slide from further than the list shows.
    const double reach = std::max(scroller_.get_height(), rowHeight);
    for (guint i = 0; i < store_->get_n_items(); ++i) {
        auto item = store_->get_item(i);
        ThreadListItem::Motion motion;
        if (const auto found = places.find(item->id()); found == places.end())
            motion.entering = true;
        else
            motion.startOffset = std::clamp((static_cast<double>(found->second) - i) * rowHeight, -reach, reach);
        if (motion == ThreadListItem::Motion{}) continue;
        item->setMotion(motion);
        movingItems_.push_back(item);
    }
    if (movingItems_.empty()) return;
    lastChangeAnimation_ = animation;
    changeProgress_ = 0;
    const auto onValue = [this](double value) {
        changeProgress_ = value;
        for (auto* row : boundRows_) row->queue_draw();
    };
    changeAnimation_ = animation.spring
                           ? ui::makeSpringAnimation(*listView_, 0, 1, animation.seconds, animation.damping, onValue)
                           : ui::makeTimedAnimation(*listView_, 0, 1, static_cast<unsigned>(animation.seconds * 1000),
                                                    ADW_LINEAR, onValue);
    g_signal_connect_swapped(changeAnimation_, "done", G_CALLBACK(+[](InboxListView* self) { self->endChangeAnimation(); }),
                             this);
    adw_animation_play(changeAnimation_);
}

void InboxListView::endChangeAnimation() {
    if (changeAnimation_) g_signal_handlers_disconnect_by_data(changeAnimation_, this);
    ui::releaseAnimation(changeAnimation_);
    changeProgress_ = 1;
    for (auto& item : movingItems_) item->setMotion({});
    movingItems_.clear();
    for (auto* row : boundRows_) row->queue_draw();
}

void InboxListView::scrollToTopAfterLayout() {
    // New rows are measured in the coming frame's layout; until then the list keeps
    // its old anchor row and refuses (with a warning) to scroll to a place it has not
    // laid out. So the top is set from the second frame on, twice. An empty list has
    // no place to scroll to and starts at the top anyway.
    scrollTopFrames_ = 0;
    if (scrollTopTick_) return;
    scrollTopTick_ = scroller_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        ++scrollTopFrames_;
        auto adjustment = scroller_.get_vadjustment();
        if (scrollTopFrames_ >= 2 && store_->get_n_items() > 0 && adjustment->get_value() != 0) adjustment->set_value(0);
        if (scrollTopFrames_ < 3) return true;
        scrollTopTick_ = 0;
        return false;
    });
}

void InboxListView::updateContent() {
    std::string shown;
    if (store_->get_n_items() > 0) shown = "list";
    else if (state_.mailSync().isSyncing.get() && !state_.search().isSearchActive.get()) shown = "syncing";
    else shown = "empty";
    if (shown == "empty") {
        EmptyStateInputs inputs;
        inputs.hasAccounts = !state_.accountList().accounts.get().empty();
        inputs.searching = state_.search().isSearchActive.get();
        inputs.searchQuery = state_.search().searchQuery.get();
        inputs.remoteSearchRunning = state_.search().isSearchingRemotely.get();
        const auto active = state_.mailboxList().activeMessageListFilters();
        for (const auto filter : state::allMessageListFilters) {
            if (active.contains(filter)) inputs.activeFilterTitles.emplace_back(state::title(filter));
        }
        inputs.mailbox = state_.mailboxList().mailboxSelection.get();
        // An account whose first sync has not succeeded has an inbox nobody has seen.
        const auto accountID = inputs.mailbox.accountID();
        const auto unified = state_.mailSync().unifiedInboxAccountIDs();
        for (const auto& account : state_.accountList().accounts.get()) {
            const bool inView = accountID ? *accountID == account.id
                                          : std::find(unified.begin(), unified.end(), account.id) != unified.end();
            if (inView && !account.lastSyncAt) inputs.notSyncedYet = true;
        }
        if (state_.mailboxList().inboxCategoriesActive() &&
            state_.mailboxList().selectedInboxCategory() != state::InboxCategory::primary)
            inputs.nonPrimaryCategoryTitle = std::string(state::title(state_.mailboxList().selectedInboxCategory()));
        const auto content = emptyStateContent(inputs);
        const auto identity = state_.mailboxList().messageListIdentity();
        if (!emptyState_ || emptyIdentity_ != identity) {
            // A new identity builds the empty state anew, entrance included.
            if (emptyState_) emptyHolder_.remove(*emptyState_);
            emptyState_ = Gtk::make_managed<ui::EmptyStateView>(content.title, content.symbol, content.description);
            emptyState_->set_name("empty-state");
            emptyState_->set_vexpand(true);
            emptyHolder_.append(*emptyState_);
            emptyIdentity_ = identity;
        } else {
            emptyState_->set(content.title, content.symbol, content.description);
        }
        auto& actions = emptyState_->actions();
        const bool sameAction = emptyAction_ == content.action && actions.get_first_child() != nullptr;
        if (!sameAction) {
            while (auto* child = actions.get_first_child()) actions.remove(*child);
        }
        emptyAction_ = content.action;
        if (!sameAction && content.action != EmptyStateAction::none) {
            auto* button = Gtk::make_managed<Gtk::Button>(emptyStateActionTitle(content.action));
            button->set_name("empty-state-action");
            const auto action = content.action;
            button->signal_clicked().connect([this, action] {
                if (action == EmptyStateAction::openSettings) state_.showSettings();
                else state_.mailboxList().setMessageListFilters({});
            });
            actions.append(*button);
        }
    }
    if (stack_.get_visible_child_name() != Glib::ustring(shown)) stack_.set_visible_child(shown);
    // A spinning spinner animates even on a hidden page and keeps the frame clock awake.
    syncingSpinner_.set_spinning(shown == "syncing");
}

void InboxListView::updateTopBar() {
    const bool categories = state_.mailboxList().inboxCategoriesActive();
    const auto& mailbox = state_.mailboxList().mailboxSelection.get();
    const bool trash = !categories && mailbox.systemLabelId() == "TRASH" && !state_.search().isSearchActive.get();
    if (categories) {
        if (!categoryBar_) {
            categoryBar_ = Gtk::make_managed<InboxCategoryBar>(state_.mailboxList(), state_.preferences());
            topBar_.append(*categoryBar_);
        }
        categoryBar_->refresh();
    } else if (categoryBar_) {
        topBar_.remove(*categoryBar_);
        categoryBar_ = nullptr;
    }
    if (trash) {
        if (!trashNotice_) {
            trashNotice_ = Gtk::make_managed<TrashNotice>([this](const std::string& url) { openURL(url); });
            topBar_.append(*trashNotice_);
        }
        std::vector<model::MailAccount> accounts;
        for (const auto& account : state_.accountList().accounts.get()) {
            if (!mailbox.accountID() || account.id == *mailbox.accountID()) accounts.push_back(account);
        }
        trashNotice_->setAccounts(accounts);
    } else if (trashNotice_) {
        topBar_.remove(*trashNotice_);
        trashNotice_ = nullptr;
    }
}

void InboxListView::updateSyncLine() {
    const bool show = state_.mailSync().isSyncing.get() && !state_.mailSync().isLoadingMore.get();
    if (show && !syncLineRevealer_.get_reveal_child()) syncLine_->restart();
    syncLineRevealer_.set_reveal_child(show);
    const bool loading = state_.mailSync().isLoadingMore.get();
    if (loading) {
        footerRevealer_.set_visible(true);
        footer_.set_spinning(true);
    }
    footerRevealer_.set_reveal_child(loading);
}

void InboxListView::applySelectionToModel() {
    const auto& ids = state_.mailboxList().selectedMessageIDs.get();
    const guint count = store_->get_n_items();
    auto wanted = Gtk::Bitset::create();
    for (guint i = 0; i < count; ++i) {
        if (ids.contains(store_->get_item(i)->rowID())) wanted->add(i);
    }
    if (!wanted->is_empty() && wanted->get_maximum() >= firstRows_->get_n_items()) showAllRows();
    if (wanted->equals(selection_->get_selection())) return;
    auto mask = Gtk::Bitset::create();
    mask->add_range(0, count);
    applyingSelection_ = true;
    selection_->set_selection(wanted, mask);
    applyingSelection_ = false;
}

void InboxListView::selectionChangedByUser() {
    if (applyingSelection_) return;
    const auto selected = selection_->get_selection();
    std::set<UUID> ids;
    for (guint i = 0; i < selected->get_size(); ++i) {
        const guint position = selected->get_nth(i);
        if (auto item = store_->get_item(position)) ids.insert(item->rowID());
    }
    if (ids != state_.mailboxList().selectedMessageIDs.get()) state_.mailboxList().selectMessages(ids, false);
    // The state may refuse (an empty set never clears): show what it holds.
    scheduleRefresh();
}

void InboxListView::checkLastRow() {
    const guint count = store_->get_n_items();
    auto adjustment = scroller_.get_vadjustment();
    const double upper = adjustment->get_upper();
    // Until all rows are in, the end of the list in view is not the end of the list.
    if (count == 0 || upper <= 0 || !scroller_.get_mapped() || !showsAllRows()) {
        isLastRowVisible_ = false;
        loadMoreAskedFor_.reset();
        return;
    }
    const double rowHeight = upper / count;
    const bool visible = adjustment->get_value() + adjustment->get_page_size() > upper - rowHeight + 1;
    if (!visible) {
        isLastRowVisible_ = false;
        loadMoreAskedFor_.reset();
        return;
    }
    isLastRowVisible_ = true;
    const auto lastID = store_->get_item(count - 1)->id();
    if (loadMoreAskedFor_ == lastID) return;
    loadMoreAskedFor_ = lastID;
    state_.mailSync().loadMoreIfNeeded();
}

void InboxListView::applyFocusRequests() {
    auto& list = state_.mailboxList();
    const auto focusToken = list.messageListFocusToken.get();
    std::int64_t preferred = 0;
    if (const auto& last = list.lastSelectedMessageID.get()) {
        for (guint i = 0; i < store_->get_n_items(); ++i) {
            if (store_->get_item(i)->rowID() == *last) {
                preferred = i;
                break;
            }
        }
    }
    // A row beyond the first ones shown needs every row in the list.
    if (focusToken > 0 && preferred >= static_cast<std::int64_t>(firstRows_->get_n_items())) showAllRows();
    focusBridge_->update(focusToken, preferred, list.messageListFocusShouldSelectRow.get(), false,
                         [&list] { list.acknowledgeMessageListFocus(); });
    scrollBridge_->update(list.messageListScrollToTopToken.get(), 0, false, true,
                          [&list] { list.acknowledgeMessageListScrollToTop(); });
}

void InboxListView::updateCountdownTimer() {
    if (state_.compose().pendingSend.get()) {
        if (!lifetime_.isPending(countdownTimer_))
            countdownTimer_ = lifetime_.every(state_.scheduler(), std::chrono::seconds(1), [this] {
                for (auto* row : boundRows_) row->refreshTrailing();
            });
    } else {
        lifetime_.cancel(countdownTimer_);
    }
}

void InboxListView::rowBound(ThreadRowView& row, bool bound) {
    // The mark goes with the menu's conversation as GTK hands rows around.
    if (!bound && &row == menuRow_) markMenuRow(nullptr);
    if (bound && menuThread_ && rowMenu_.get_visible() && row.item() && row.item()->id() == menuThread_->id)
        markMenuRow(&row);
    if (bound) {
        boundRows_.push_back(&row);
    } else {
        boundRows_.erase(std::remove(boundRows_.begin(), boundRows_.end(), &row), boundRows_.end());
    }
}

const RowContent& InboxListView::rowContent(ThreadListItem& item) {
    return item.content(contentGeneration_, [&] {
        const auto account = state_.accountList().accountWithID(item.thread().accountId);
        return makeRowContent(item.thread(), account ? &*account : nullptr, &state_.sidebar().labelsByAccount.get(),
                              state_.preferences().showLabelColors.get());
    });
}

// Enough for the rows a list keeps bound and the way back and forth around them; a
// long scroll through search results does not keep every conversation's texts.
ThreadListItem::Layouts& InboxListView::rowLayouts(ThreadListItem& item) {
    constexpr std::size_t kept = 1000;
    bool fresh = false;
    auto& layouts = item.layouts(rowStyle_.generation(), &fresh);
    if (fresh) {
        item.reference();
        shapedItems_.push_back(Glib::make_refptr_for_instance<ThreadListItem>(&item));
        if (shapedItems_.size() > kept) {
            if (shapedItems_.front().get() != &item) shapedItems_.front()->dropLayouts();
            shapedItems_.pop_front();
        }
    }
    return layouts;
}

ThreadRowView* InboxListView::rowForMessage(const UUID& rowID) const {
    for (auto* row : boundRows_) {
        if (row->item() && row->item()->rowID() == rowID) return row;
    }
    return nullptr;
}

unsigned InboxListView::itemCount() const { return store_->get_n_items(); }

std::string InboxListView::shownContent() const { return stack_.get_visible_child_name(); }

void InboxListView::openMenuForRow(ThreadRowView& row) { openRowMenu(row, row.get_width() / 2.0, row.get_height() / 2.0); }

void InboxListView::openRowMenu(ThreadRowView& row, double x, double y) {
    if (!row.item()) return;
    menuThread_ = row.item()->thread();
    menuThreads_ = menuTargetThreads(*menuThread_, state_.mailboxList().selectedMessageIDs.get(),
                                     state::selectedThreads(state_.mailboxList()));
    RowMenuContext context;
    const auto& mailbox = state_.mailboxList().mailboxSelection.get();
    context.mailboxSystemLabel = mailbox.systemLabelId();
    context.mailboxIsSnoozed = mailbox.kind() == model::MailboxSelection::Kind::snoozed;
    context.snoozeEnabled = state_.preferences().snoozeEnabled.get();
    context.canTransferNewest = state_.actions().canTransferMessage(menuThread_->messages.front());
    auto menu = Gio::Menu::create();
    auto section = Gio::Menu::create();
    for (const auto& entry : rowMenuEntries(combinedThread(menuThreads_), context)) {
        if (entry.kind == RowMenuEntry::Kind::divider) {
            if (section->get_n_items() > 0) menu->append_section(section);
            section = Gio::Menu::create();
            continue;
        }
        if (entry.kind == RowMenuEntry::Kind::submenu && entry.command == CommandID::snooze) {
            auto presets = Gio::Menu::create();
            for (const auto& preset : pickers::snoozeMenuEntries(Instant::now())) {
                auto presetItem = Gio::MenuItem::create(menuLabel(preset.title), "");
                presetItem->set_action_and_target("row.snooze-at", Glib::Variant<gint64>::create(preset.wakeAt.unixMicroseconds()));
                presets->append_item(presetItem);
            }
            auto submenu = Gio::Menu::create();
            submenu->append_section(presets);
            auto pick = Gio::Menu::create();
            pick->append(menuLabel(std::string(pickers::kPickDateAndTime)), "row.snooze-pick");
            submenu->append_section(pick);
            section->append_submenu(menuLabel(entry.title), submenu);
            continue;
        }
        auto item = Gio::MenuItem::create(menuLabel(entry.title), rowAction(entry.command));
        if (entry.isDestructive) item->set_attribute_value("css-class", Glib::Variant<Glib::ustring>::create("destructive"));
        section->append_item(item);
    }
    if (section->get_n_items() > 0) menu->append_section(section);
    double px = x, py = y;
    row.translate_coordinates(*this, x, y, px, py);
    rowMenu_.set_menu_model(menu);
    ui::placeMenuAt(rowMenu_, px, py);
    // The row's own bounds, where its pickers open.
    double rowX = 0, rowY = 0;
    row.translate_coordinates(*this, 0, 0, rowX, rowY);
    menuPoint_ = Gdk::Rectangle(static_cast<int>(rowX), static_cast<int>(rowY), row.get_width(), row.get_height());
    markMenuRow(&row);
    rowMenu_.popup();
}

void InboxListView::markMenuRow(ThreadRowView* row) {
    if (menuRow_) menuRow_->remove_css_class("nalvo-menu-row");
    menuRow_ = row;
    if (menuRow_) menuRow_->add_css_class("nalvo-menu-row");
}

void InboxListView::openRowPicker(CommandID command, const model::MailThread& thread) {
    using ui::PickerKind;
    const auto kind = command == CommandID::editLabels ? PickerKind::editLabels
                      : command == CommandID::moveTo   ? PickerKind::moveToLabel
                                                       : PickerKind::transferToAccount;
    // A row outside the selection acts on itself alone, never on the selection.
    const auto& newest = thread.messages.front();
    std::optional<std::vector<model::MailMessage>> rowOnly;
    if (!state_.mailboxList().selectedMessageIDs.get().contains(newest.id)) rowOnly = thread.messages;
    showRowPicker(kind, menuPoint_, newest, std::move(rowOnly));
}

bool InboxListView::openRequestedPicker(ui::PickerKind kind, const model::MailMessage& message) {
    if (!get_mapped() || !listView_->get_mapped()) return false;
    // The part of the list that shows: a row scrolled out of it is no place to point at.
    graphene_rect_t shown{};
    if (!gtk_widget_compute_bounds(GTK_WIDGET(listView_->gobj()), GTK_WIDGET(gobj()), &shown)) return false;
    Gdk::Rectangle point(static_cast<int>(shown.origin.x), static_cast<int>(shown.origin.y),
                         static_cast<int>(shown.size.width), 1);
    for (auto* row : boundRows_) {
        if (!row->get_mapped() || !row->item()) continue;
        const auto& messages = row->item()->thread().messages;
        if (std::none_of(messages.begin(), messages.end(), [&](const auto& m) { return m.id == message.id; })) continue;
        graphene_rect_t bounds{};
        if (!gtk_widget_compute_bounds(GTK_WIDGET(row->gobj()), GTK_WIDGET(gobj()), &bounds)) continue;
        const float top = std::max(bounds.origin.y, shown.origin.y);
        const float bottom = std::min(bounds.origin.y + bounds.size.height, shown.origin.y + shown.size.height);
        if (bottom - top < 1) continue;
        point = Gdk::Rectangle(static_cast<int>(bounds.origin.x), static_cast<int>(top),
                               static_cast<int>(bounds.size.width), static_cast<int>(bottom - top));
        break;
    }
    showRowPicker(kind, point, message, std::nullopt);
    return true;
}

void InboxListView::showRowPicker(ui::PickerKind kind, const Gdk::Rectangle& point, model::MailMessage anchor,
                                  std::optional<std::vector<model::MailMessage>> rowOnly) {
    if (rowPicker_) rowPicker_->unparent();
    rowPicker_ = std::make_unique<ui::PickerPopover>(state_, kind);
    rowPicker_->set_parent(*this);
    rowPicker_->set_pointing_to(point);
    rowPicker_->open(std::move(anchor), std::move(rowOnly));
}

void InboxListView::runRowCommand(CommandID command) {
    if (!menuThread_) return;
    const auto thread = *menuThread_;
    const auto& newest = thread.messages.front();
    // A row inside a selection of several acts on the whole selection.
    const auto targets = menuThreads_.empty() ? std::vector{thread} : menuThreads_;
    const bool several = targets.size() > 1;
    const auto all = combinedThread(targets);
    const auto any = [&](auto predicate) { return std::any_of(all.messages.begin(), all.messages.end(), predicate); };
    switch (command) {
    case CommandID::reply:
    case CommandID::replyAll:
        spawn(state_.compose().replyToMessage(newest, command == CommandID::replyAll));
        break;
    case CommandID::forward:
        spawn(state_.compose().forwardMessage(newest, std::nullopt));
        break;
    case CommandID::forwardAsAttachment:
        spawn(state_.compose().forwardAsAttachment(menuTargetMessages(
            thread, state_.mailboxList().selectedMessageIDs.get(), state_.mailboxList().selectedMessages())));
        break;
    case CommandID::printConversation:
        spawn(state_.compose().printMessages(printOrder(thread), false));
        break;
    case CommandID::toggleRead:
        spawn(state::setThreadsUnread(state_, targets, !any([](const auto& m) { return m.isUnread; })));
        break;
    case CommandID::toggleStar:
        spawn(state::setThreadsStarred(state_, targets, !any([](const auto& m) { return m.isStarred; })));
        break;
    case CommandID::toggleImportant:
        spawn(state::setThreadsImportant(state_, targets, !all.isImportant()));
        break;
    case CommandID::snooze:
        if (state_.preferences().snoozeEnabled.get())
            state_.actions().requestSnoozePicker(menuTargetMessages(
                thread, state_.mailboxList().selectedMessageIDs.get(), state_.mailboxList().selectedMessages()));
        break;
    case CommandID::unsnooze:
        for (const auto& target : targets) spawn(state_.actions().unsnoozeMessage(target));
        break;
    case CommandID::editLabels:
    case CommandID::moveTo:
    case CommandID::transferToAccount:
        openRowPicker(command, thread);
        break;
    case CommandID::share:
        spawn(state_.compose().shareMessage(newest));
        break;
    case CommandID::copyNalvoLink:
        spawn(state_.compose().copyMessageLink(newest));
        break;
    case CommandID::copyGmailLink:
        state_.compose().copyGmailLink(newest);
        break;
    case CommandID::showOriginal:
        state_.reading().showMessageSource(newest.id);
        break;
    case CommandID::deleteDraft:
        confirmDeleteDraft(thread);
        break;
    case CommandID::restoreFromTrash:
        if (several) spawn(state_.actions().restoreSelectedFromTrash());
        else spawn(state_.actions().restoreThreadFromTrash(thread));
        break;
    case CommandID::archive:
        if (several) spawn(state::archiveThreads(state_, targets));
        else spawn(state_.actions().archiveThread(thread));
        break;
    case CommandID::reportSpam:
        if (several) spawn(state::reportThreadsAsSpam(state_, targets));
        else spawn(state_.actions().reportThreadAsSpam(thread));
        break;
    case CommandID::deleteMessages:
        // The selection's own confirmation, which counts its conversations.
        if (several) state_.actions().requestBulkTrash();
        else confirmRowTrash(thread);
        break;
    default:
        break;  // not a row command
    }
}

void InboxListView::runSwipe(const model::MailThread& thread, SwipeCommand command) {
    switch (command) {
        case SwipeCommand::markRead:
            spawn(state_.actions().setThreadUnread(thread, false));
            break;
        case SwipeCommand::markUnread:
            spawn(state_.actions().setThreadUnread(thread, true));
            break;
        case SwipeCommand::restore:
            spawn(state_.actions().restoreThreadFromTrash(thread));
            break;
        case SwipeCommand::trash:
            spawn(state_.actions().trashThread(thread));
            break;
        case SwipeCommand::archive:
            spawn(state_.actions().archiveThread(thread));
            break;
    }
}

void InboxListView::confirmRowTrash(const model::MailThread& thread) {
    auto* parent = window();
    if (!parent) return;
    ui::ConfirmationSheetOptions options;
    options.title = "Are you sure?";
    options.message = trashConfirmationMessage(thread);
    options.cancelTitle = "No";
    options.confirmTitle = "Yes";
    options.confirmIsDestructive = true;
    state::AppState* state = &state_;
    options.onConfirm = [state, thread] { spawn(state->actions().trashThread(thread)); };
    ui::presentConfirmationSheet(*parent, std::move(options));
}

void InboxListView::confirmDeleteDraft(const model::MailThread& thread) {
    auto* parent = window();
    if (!parent) return;
    ui::ConfirmationSheetOptions options;
    options.title = "Delete this draft?";
    options.message = "This draft will be permanently deleted. This cannot be undone.";
    options.cancelTitle = "Cancel";
    options.confirmTitle = "Delete";
    options.confirmIsDestructive = true;
    state::AppState* state = &state_;
    const UUID messageID = thread.messages.front().id;
    options.onConfirm = [state, messageID] {
        // The message as it is now: one that stopped being a draft is left alone.
        const auto message = state->mailboxList().findMessage(messageID);
        if (!message || std::find(message->labelIds.begin(), message->labelIds.end(), "DRAFT") == message->labelIds.end())
            return;
        spawn(state->compose().deleteDraft(message->accountId, std::nullopt, message->gmailMessageId, message->id));
    };
    ui::presentConfirmationSheet(*parent, std::move(options));
}

void InboxListView::showBulkTrashSheet() {
    auto* parent = window();
    if (!parent) return;
    ui::ConfirmationSheetOptions options;
    options.title = "Are you sure?";
    options.message = bulkTrashMessage(state_.mailboxList().selectedMessageIDs.get().size());
    options.cancelTitle = "No";
    options.confirmTitle = "Yes";
    options.confirmIsDestructive = true;
    state::AppState* state = &state_;
    options.clearPresented = [state] { state->actions().dismissBulkTrashConfirmation(); };
    options.onConfirm = [state] { spawn(state->actions().trashSelectedThreads()); };
    bulkSheet_ = ui::presentConfirmationSheet(*parent, std::move(options));
    if (!bulkSheet_) return;
    // However the sheet goes (a button, Escape, the window manager), it is gone for us.
    const auto gone = [this] {
        bulkSheet_ = nullptr;
        bulkSheetLifetime_.reset();
        state_.actions().dismissBulkTrashConfirmation();
    };
    bulkSheetLifetime_ += bulkSheet_->signal_unmap().connect(gone);
    bulkSheetLifetime_ += bulkSheet_->signal_close_request().connect(
        [gone] {
            gone();
            return false;
        },
        false);
}

}  // namespace nalvo::list
