#include "ui/main/MainWindowView.h"

#include "ui/common/ColumnKeyController.h"
#include "ui/common/EmptyStateView.h"
#include "ui/common/StatusBannerView.h"
#include "viewrules/common/ColumnKeys.h"
#include "ui/common/IconButton.h"
#include "ui/common/PopoverFocus.h"
#include "ui/list/InboxListView.h"
#include "ui/main/SidebarView.h"
#include "ui/reading/MessageActionToolbar.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include "ui/pickers/PickerSheets.h"
#include "state/CommandTable.h"
#include "ui/reading/MessageDetailView.h"
#include "ui/search/SearchPanelOverlay.h"
#include "ui/settings/SettingsRootView.h"
#include "ui/common/Tooltip.h"

#include <adwaita.h>
#include <gtkmm/shortcut.h>
#include <gtkmm/shortcutaction.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/shortcuttrigger.h>

namespace nalvo::ui {

namespace {

constexpr int kReadingColumnMinimum = 400;
// After GTK's layout and drawing of a turn, before plain idle work.
constexpr int kAfterLayout = G_PRIORITY_HIGH_IDLE + 30;
// The settings' sections beside a pane wide enough for its rows to wrap into, not
// to be cut off or broken every few letters.
constexpr int kSettingsPaneMinimum = 360;
constexpr int kSettingsColumnMinimum = SettingsRootView::sidebarWidth + 1 + kSettingsPaneMinimum;

}  // namespace

MainWindowView::MainWindowView(state::AppState* state, Options options)
    : Gtk::Box(Gtk::Orientation::VERTICAL), state_(state), options_(std::move(options)) {
    set_name("main-window-view");
    for (auto& ref : regionFocus_) g_weak_ref_init(&ref, nullptr);
    g_weak_ref_init(&workFocus_, nullptr);
    g_weak_ref_init(&focusBeforeSettings_, nullptr);
    g_weak_ref_init(&lastFocus_, nullptr);
    sidebar_ = Gtk::make_managed<SidebarView>(state_);
    sidebarColumn_ = withHeader(*sidebar_, sidebarHeader_);
    auto* hide = Gtk::make_managed<IconButton>("Hide Sidebar", "sidebar.left", false, [this] { setSidebarHidden(true); });
    hide->set_name("hide-sidebar");
    adw_header_bar_pack_start(ADW_HEADER_BAR(sidebarHeader_), GTK_WIDGET(hide->gobj()));
    adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(sidebarHeader_), FALSE);

    // Sidebar at least 180 wide (220 at first), the list at least 280 (360).
    outer_.set_start_child(*sidebarColumn_);
    outer_.set_resize_start_child(false);
    outer_.set_shrink_start_child(false);
    outer_.set_position(220);
    outer_.set_end_child(inner_);
    // The window asks for room for all three columns; one narrower all the same (a
    // tiling desktop, a small screen) folds a column away (followWindowWidth).
    outer_.set_shrink_end_child(false);
    outer_.set_name("main-outer-pane");

    auto* list = withHeader(*makeListColumn(), listHeader_);
    list->set_size_request(280, -1);
    listColumn_ = list;
    auto* show = Gtk::make_managed<IconButton>("Show Sidebar", "sidebar.left", false, [this] { setSidebarHidden(false); });
    show->set_name("show-sidebar");
    show->set_visible(false);
    showSidebarButton_ = show;
    adw_header_bar_pack_start(ADW_HEADER_BAR(listHeader_), GTK_WIDGET(show->gobj()));
    listTitleSlot_.set_name("list-title-slot");
    // As the bar's title, at its leading end: packed at the start it would get only
    // the half of the bar left of an empty centred title, and be cut while there is room.
    listTitleSlot_.set_hexpand(true);
    listTitleSlot_.set_halign(Gtk::Align::FILL);
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(listHeader_), GTK_WIDGET(listTitleSlot_.gobj()));
    adw_header_bar_set_centering_policy(ADW_HEADER_BAR(listHeader_), ADW_CENTERING_POLICY_LOOSE);
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(listHeader_), FALSE);
    adw_header_bar_set_show_end_title_buttons(ADW_HEADER_BAR(listHeader_), FALSE);
    inner_.set_start_child(*list);
    inner_.set_resize_start_child(false);
    inner_.set_shrink_start_child(false);
    inner_.set_position(360);
    auto* reading = withHeader(*makeReadingColumn(), readingHeader_);
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(readingHeader_), FALSE);
    if (state_) {
        // The actions on the selected conversations, above the reading column, at the
        // header bar's own spacing; in a narrow column what does not fit goes into the
        // bar's overflow menu instead of widening the window or running under its buttons.
        auto* actions = Gtk::make_managed<MessageActionToolbar>(*state_, true, 4);
        actions->set_hexpand(true);
        actions->set_halign(Gtk::Align::FILL);
        // While the reading column is folded away or shows settings, an asked-for
        // picker opens at the message's row in the list.
        actions->setPickerElsewhere([this](state::LabelPickerRequest::Kind kind, const model::MailMessage& message) {
            return messageList_ && messageList_->openRequestedPicker(kind, message);
        });
        // While settings show, the bar holds only the way out of them.
        auto* close = Gtk::make_managed<IconButton>("Close Settings", "xmark", false, [state = state_] {
            state->leaveSettings();
        });
        close->set_name("close-settings");
        close->set_halign(Gtk::Align::START);
        close->set_margin_start(8);
        auto* title = Gtk::make_managed<Gtk::Stack>();
        title->set_name("reading-toolbar");
        title->set_hhomogeneous(false);
        title->set_hexpand(true);
        title->set_halign(Gtk::Align::FILL);
        title->add(*actions, "actions");
        title->add(*close, "close-settings");
        auto follow = [title, state = state_] {
            title->set_visible_child(state->showsSettings.get() ? "close-settings" : "actions");
        };
        lifetime_ += state_->showsSettings.signalChanged().connect(follow);
        follow();
        // As the bar's title it may take the whole width between the bar's ends.
        adw_header_bar_set_title_widget(ADW_HEADER_BAR(readingHeader_), GTK_WIDGET(title->gobj()));
        adw_header_bar_set_centering_policy(ADW_HEADER_BAR(readingHeader_), ADW_CENTERING_POLICY_LOOSE);
    }
    // Room for the conversation's header (the sender's name beside the message's
    // actions) and for the column's own bar, with the end's window buttons.
    readingColumn_ = reading;
    sidebarColumn_->set_name("sidebar-region");
    listColumn_->set_name("list-region");
    readingColumn_->set_name("reading-region");
    followSettingsShown();
    if (state_) lifetime_ += state_->showsSettings.signalChanged().connect([this] { followSettingsShown(); });
    inner_.set_end_child(*reading);
    inner_.set_shrink_end_child(false);
    inner_.set_name("main-inner-pane");

    // The banner keeps its own room under the columns while it shows (its slide grows
    // and shrinks that room): floating over them it would hide a bottom row or a page's
    // button the user needs while the banner is up, and an error stays until closed.
    outer_.set_vexpand(true);
    columnsAndBanner_.set_name("columns-and-banner");
    columnsAndBanner_.append(outer_);
    bannerSlot_.set_name("banner-slot");
    bannerSlot_.set_valign(Gtk::Align::END);
    bannerSlot_.set_halign(Gtk::Align::CENTER);
    bannerSlot_.set_can_target(true);
    columnsAndBanner_.append(bannerSlot_);
    if (state_) {
        bannerHost_ = Gtk::make_managed<BannerHost>(state_);
        bannerSlot_.append(*bannerHost_);
    }
    overlay_.set_child(columnsAndBanner_);
    overlay_.set_vexpand(true);
    overlay_.set_hexpand(true);
    if (state_) {
        // Over all columns and the banners; shows itself while the state asks for it.
        searchPanel_ = Gtk::make_managed<SearchPanelOverlay>(*state_);
        overlay_.add_overlay(*searchPanel_);
    }
    append(overlay_);
}

MainWindowView::~MainWindowView() {
    surfaceWidth_.disconnect();
    pendingRecovery_.disconnect();
    if (focusWindow_) {
        g_signal_handlers_disconnect_by_data(focusWindow_, this);
        g_object_remove_weak_pointer(G_OBJECT(focusWindow_), reinterpret_cast<gpointer*>(&focusWindow_));
    }
    lifetime_.reset();
    for (auto& ref : regionFocus_) g_weak_ref_clear(&ref);
    g_weak_ref_clear(&workFocus_);
    g_weak_ref_clear(&focusBeforeSettings_);
    g_weak_ref_clear(&lastFocus_);
}

Gtk::Widget* MainWindowView::withHeader(Gtk::Widget& content, GtkWidget*& header) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    header = adw_header_bar_new();
    // No title: each column's bar holds only its own items.
    adw_header_bar_set_title_widget(ADW_HEADER_BAR(header), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_box_append(GTK_BOX(column->gobj()), header);
    content.set_vexpand(true);
    column->append(content);
    return column;
}

void MainWindowView::setPrimaryMenu(const Glib::RefPtr<Gio::MenuModel>& menu) {
    const auto make = [&](GtkWidget* header, const char* name) {
        auto* button = Gtk::make_managed<Gtk::MenuButton>();
        button->set_name(name);
        button->set_icon_name("open-menu-symbolic");
        ui::setTooltip(*button, "Main Menu");
        // The menu's widgets (a few hundred) are made when it first opens, not before
        // the window's first frame.
        button->set_create_popup_func([button, menu] {
            if (!button->get_menu_model()) button->set_menu_model(menu);
        });
        button->set_primary(true);  // F10 opens it
        adw_header_bar_pack_end(ADW_HEADER_BAR(header), GTK_WIDGET(button->gobj()));
        return button;
    };
    sidebarMenuButton_ = make(sidebarHeader_, "primary-menu");
    listMenuButton_ = make(listHeader_, "primary-menu-list");
    listMenuButton_->set_visible(!sidebarShown());
    // Only the one that shows answers F10.
    listMenuButton_->set_primary(!sidebarShown());
    sidebarMenuButton_->set_primary(sidebarShown());
}

Gtk::MenuButton* MainWindowView::primaryMenuButton() const {
    return sidebarShown() ? sidebarMenuButton_ : listMenuButton_;
}

void MainWindowView::setSidebarHidden(bool hidden) {
    if (narrow_) {
        sidebarAskedNarrow_ = !hidden;
    } else {
        sidebarHidden_ = hidden;
    }
    applyColumns();
}

int MainWindowView::threeColumnWidth() const {
    const auto minimum = [](Gtk::Widget& column, int& kept) {
        if (!column.get_visible()) return kept;
        int least = 0, natural = 0, ignored = 0;
        column.measure(Gtk::Orientation::HORIZONTAL, -1, least, natural, ignored, ignored);
        kept = least;
        return least;
    };
    const int list = minimum(*listColumn_, listMinimum_);
    return minimum(*sidebarColumn_, sidebarMinimum_) + list + minimum(*readingColumn_, readingMinimum_) +
           2;  // and the two dividers
}

void MainWindowView::followSettingsShown() {
    const bool settings = state_ && state_->showsSettings.get();
    readingMinimum_ = settings ? kSettingsColumnMinimum : kReadingColumnMinimum;
    readingColumn_->set_size_request(readingMinimum_, -1);
    // The wider settings do not make the window ask for more: a window narrower than
    // the three columns then need folds the sidebar away instead (followWindowWidth).
    outer_.set_shrink_start_child(settings);
    // Columns fold in this same turn, before the next layout: the window need not grow
    // for the wider settings.
    if (window_ && window_->get_surface()) followWindowWidth(window_->get_surface()->get_width());
}

void MainWindowView::followWindowWidth(int width) {
    if (width <= 1) return;  // not laid out yet
    const bool settings = state_ && state_->showsSettings.get();
    const bool narrow = width < threeColumnWidth();
    // The list is of no use while settings show: it goes before the settings are squeezed.
    const bool listFolded = narrow && settings && width < listMinimum_ + readingMinimum_ + 1;
    if (narrow == narrow_ && listFolded == listFolded_) return;
    if (narrow != narrow_) sidebarAskedNarrow_ = false;
    narrow_ = narrow;
    listFolded_ = listFolded;
    applyColumns();
}

void MainWindowView::applyColumns() {
    // Wide: the user's choice. Narrow: two columns, the list and either the reading
    // column or, when the user asks for it, the sidebar; never three squeezed ones
    // that the window would cut off.
    const bool sidebar = sidebarShown();
    const bool hidden = !sidebar;
    sidebarColumn_->set_visible(sidebar);
    readingColumn_->set_visible(!(narrow_ && sidebar));
    const bool list = !(listFolded_ && !sidebar);
    listColumn_->set_visible(list);
    // Alone, the reading column's bar takes the window buttons of both sides.
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(readingHeader_), !list);
    showSidebarButton_->set_visible(hidden);
    if (listMenuButton_) {
        listMenuButton_->set_visible(hidden);
        sidebarMenuButton_->set_primary(!hidden);
        listMenuButton_->set_primary(hidden);
    }
    // Without the sidebar the list's bar takes the window buttons of the start side.
    adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(listHeader_), hidden);
}

void MainWindowView::attachToWindow(Gtk::Window& window) {
    // The window's real width, which a tiling desktop or a small screen can make
    // narrower than the window asks for: below three columns, a column folds away
    // rather than being cut off at the window's edge.
    window_ = &window;
    const auto follow = [this, &window] {
        surfaceWidth_.disconnect();
        auto surface = window.get_surface();
        if (!surface) return;
        surfaceWidth_ = surface->property_width().signal_changed().connect(
            [this, surface = surface.get()] { followWindowWidth(surface->get_width()); });
        followWindowWidth(surface->get_width());
    };
    lifetime_ += window.signal_realize().connect(follow);
    lifetime_ += window.signal_unrealize().connect([this] { surfaceWidth_.disconnect(); });
    if (window.get_realized()) follow();

    // The columns' header bars stand in for the window's own title bar.
    auto* noTitlebar = Gtk::make_managed<Gtk::Box>();
    noTitlebar->set_visible(false);
    window.set_titlebar(*noTitlebar);

    auto controller = Gtk::ShortcutController::create();
    controller->set_name("command-palette-keys");
    auto open = Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
        if (options_.openCommandPanel)
            options_.openCommandPanel();
        else if (state_) state_->search().openCommandPanel();
        return true;
    });
    for (const auto accelerator : state::commandEntry(state::CommandID::commandPalette).accelerators) {
        guint keyval = 0;
        GdkModifierType modifiers{};
        if (!gtk_accelerator_parse(std::string(accelerator).c_str(), &keyval, &modifiers)) continue;
        std::vector<guint> keys{keyval};
        // With Shift held the key arrives as its capital.
        if ((modifiers & GDK_SHIFT_MASK) && gdk_keyval_to_upper(keyval) != keyval)
            keys.push_back(gdk_keyval_to_upper(keyval));
        for (const guint key : keys)
            controller->add_shortcut(Gtk::Shortcut::create(
                Gtk::KeyvalTrigger::create(key, static_cast<Gdk::ModifierType>(modifiers)), open));
    }
    window.add_controller(controller);

    // F6 and Shift+F6 go round the columns and, while one shows, the banner, whose
    // buttons are then in reach (the panes' own F6 knows only the columns). From
    // anywhere in the window, also when nothing there has the focus.
    auto regions = Gtk::ShortcutController::create();
    regions->set_name("focus-region-keys");
    regions->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    for (const bool backward : {false, true}) {
        regions->add_shortcut(Gtk::Shortcut::create(
            Gtk::KeyvalTrigger::create(GDK_KEY_F6, backward ? Gdk::ModifierType::SHIFT_MASK : Gdk::ModifierType{}),
            Gtk::CallbackAction::create([this, backward](Gtk::Widget&, const Glib::VariantBase&) {
                if (state_ && state_->search().showsSearchPanel.get()) return false;
                cycleRegions(backward);
                return true;
            })));
    }
    window.add_controller(regions);
    // Plain GTK, heard until this view goes: the window's C++ side may go first.
    focusWindow_ = window.gobj();
    g_object_add_weak_pointer(G_OBJECT(focusWindow_), reinterpret_cast<gpointer*>(&focusWindow_));
    const auto followChange = +[](GObject*, GParamSpec*, gpointer self) { static_cast<MainWindowView*>(self)->followFocus(); };
    g_signal_connect(focusWindow_, "notify::focus-widget", G_CALLBACK(followChange), this);
    // Back from a question, a sheet or another window: the focus it left may be gone.
    g_signal_connect(focusWindow_, "notify::is-active", G_CALLBACK(followChange), this);

    if (!state_) return;
    // The snooze sheet and the label editor open over this window.
    sidebar_->setLabelEditor(attachPickerSheets(window, *state_, lifetime_));
    attachColumnKeys(window, state_, &sidebar_->list(), messageList_ ? &messageList_->listView() : nullptr);
    attachSearchEscapeKey(
        window,
        [state = state_] {
            return searchEscapeEnabled(state->search().showsSearchPanel.get(), state->search().isSearchActive.get(),
                                       state->mailboxList().selectedMessageIDs.get().empty());
        },
        [state = state_] { state->search().escapeSearch(); });
}

Gtk::Widget* MainWindowView::makeListColumn() {
    // The message list, whose empty state tells how to add an account; the placeholder
    // instead while no account is connected, where the program gives one (it explains
    // why signing in cannot work yet).
    Gtk::Widget* placeholder = options_.makeListPlaceholder ? options_.makeListPlaceholder() : nullptr;
    if (!state_) {
        if (!placeholder) placeholder = Gtk::make_managed<EmptyStateView>("No messages", "tray", "");
        if (placeholder->get_name().empty()) placeholder->set_name("list-placeholder");
        return placeholder;
    }
    auto* stack = Gtk::make_managed<Gtk::Stack>();
    stack->set_name("list-column");
    if (placeholder) {
        if (placeholder->get_name().empty()) placeholder->set_name("list-placeholder");
        stack->add(*placeholder, "placeholder");
    }
    messageList_ = Gtk::make_managed<list::InboxListView>(state_, &listTitleSlot_);
    stack->add(*messageList_, "list");
    auto update = [this, stack, state = state_, hasPlaceholder = placeholder != nullptr] {
        const bool list = !state->accountList().accounts.get().empty() || !hasPlaceholder;
        stack->set_visible_child(list ? "list" : "placeholder");
        listTitleSlot_.set_visible(list);
    };
    lifetime_ += state_->accountList().accounts.signalChanged().connect(update);
    update();
    return stack;
}

Gtk::Widget* MainWindowView::makeReadingColumn() {
    // The conversation pane (its empty states until the conversation view is there)
    // or, while settings show, the settings; settings are made nowhere else, when they
    // first show rather than before the window's first frame.
    readingStack_ = Gtk::make_managed<Gtk::Stack>();
    readingStack_->set_name("reading-column");
    // Only what shows counts for the column's width: the settings, kept once made, would
    // otherwise keep the window narrow after they close.
    readingStack_->set_hhomogeneous(false);
    readingDetail_ = Gtk::make_managed<MessageDetailView>(state_);
    readingStack_->add(*readingDetail_, "conversation");
    if (state_) {
        for (auto* signal :
             {&state_->mailboxList().selectedMessageIDs.signalChanged(),
              &state_->mailboxList().lastSelectedMessageID.signalChanged(), &state_->showsSettings.signalChanged()})
            lifetime_ += signal->connect([this] { refreshReadingColumn(); });
    }
    refreshReadingColumn();
    return readingStack_;
}

void MainWindowView::refreshReadingColumn() {
    // The pane gets the last selected message while at most one is selected.
    const std::size_t count = state_ ? state_->mailboxList().selectedMessageIDs.get().size() : 0;
    std::optional<UUID> messageID;
    if (state_ && count <= 1) messageID = state_->mailboxList().lastSelectedMessageID.get();
    if (state_ && count == 1 && !messageID) messageID = *state_->mailboxList().selectedMessageIDs.get().begin();
    readingDetail_->setSelection(messageID, count);
    const bool settings = state_ && state_->showsSettings.get();
    auto* shownSettings = readingStack_->get_child_by_name("settings");
    GtkWidget* focus = focusWindow_ ? gtk_window_get_focus(focusWindow_) : nullptr;
    const bool focusInSettings =
        shownSettings && focus && (focus == shownSettings->gobj() || gtk_widget_is_ancestor(focus, shownSettings->gobj()));
    if (settings && !settingsShown_) {
        GtkWidget* before = remembered(workFocus_);
        g_weak_ref_set(&focusBeforeSettings_, before);
        if (before) g_object_unref(before);
    }
    if (settings && !readingStack_->get_child_by_name("settings")) {
        Gtk::Widget* view = options_.makeSettingsView ? options_.makeSettingsView() : nullptr;
        if (!view) view = Gtk::make_managed<SettingsRootView>(SettingsPaneContext{*state_});
        readingStack_->add(*view, "settings");
    }
    readingStack_->set_visible_child(settings ? "settings" : "conversation");
    const bool left = settingsShown_ && !settings;
    settingsShown_ = settings;
    if (left && focusInSettings) {
        // Closed (Ctrl+W, Escape, its button): back to where the user was before they
        // opened, not into whatever the conversation column offers first.
        GtkWidget* before = remembered(focusBeforeSettings_);
        const bool back = focusUsable(before) && takeFocusBack(before);
        if (before) g_object_unref(before);
        if (!back) {
            const auto region = messageList_ && listColumn_->get_visible() ? listRegion : sidebarRegion;
            if (!enterRegion(region) && focusWindow_) gtk_root_set_focus(GTK_ROOT(focusWindow_), nullptr);
        }
        // Put back on purpose: where it is now is where the user works.
        forcedRecovery_ = false;
        followFocus();
    }
}

GtkWidget* MainWindowView::remembered(GWeakRef& ref) const { return static_cast<GtkWidget*>(g_weak_ref_get(&ref)); }

bool MainWindowView::focusUsable(GtkWidget* widget) const {
    if (!widget || !focusWindow_ || gtk_widget_get_root(widget) != GTK_ROOT(focusWindow_)) return false;
    if (!gtk_widget_get_mapped(widget) || !gtk_widget_is_sensitive(widget) || !gtk_widget_get_focusable(widget))
        return false;
    for (GtkWidget* at = widget; at; at = gtk_widget_get_parent(at))
        if (GTK_IS_POPOVER(at)) return false;
    return true;
}

Gtk::Widget* MainWindowView::regionWidget(Region region) const {
    Gtk::Widget* widget = nullptr;
    switch (region) {
        case sidebarRegion: widget = sidebarColumn_; break;
        case listRegion: widget = listColumn_; break;
        case readingRegion: widget = readingColumn_; break;
        case bannerRegion: widget = bannerHost_ && bannerHost_->banner() ? bannerHost_ : nullptr; break;
        case regionCount: break;
    }
    return widget && widget->get_mapped() ? widget : nullptr;
}

std::optional<MainWindowView::Region> MainWindowView::regionOf(GtkWidget* widget) const {
    if (!widget) return std::nullopt;
    const std::pair<Region, Gtk::Widget*> regions[] = {
        {sidebarRegion, sidebarColumn_}, {listRegion, listColumn_}, {readingRegion, readingColumn_}, {bannerRegion, bannerHost_}};
    for (const auto& [region, column] : regions)
        if (column && (widget == column->gobj() || gtk_widget_is_ancestor(widget, column->gobj()))) return region;
    return std::nullopt;
}

bool MainWindowView::enterRegion(Region region) {
    auto* widget = regionWidget(region);
    if (!widget) return false;
    // Back where the focus last was in it: a column's row, not its bar's first button.
    if (region != bannerRegion) {
        GtkWidget* last = remembered(regionFocus_[region]);
        const bool back = focusUsable(last) && gtk_widget_is_ancestor(last, widget->gobj()) && takeFocusBack(last);
        if (last) g_object_unref(last);
        if (back) return true;
    }
    if (region == bannerRegion) {
        // Onto its first button (Undo), past its text.
        std::function<GtkWidget*(GtkWidget*)> firstButton = [&](GtkWidget* at) -> GtkWidget* {
            if (GTK_IS_BUTTON(at) && focusUsable(at)) return at;
            for (GtkWidget* child = gtk_widget_get_first_child(at); child; child = gtk_widget_get_next_sibling(child))
                if (GtkWidget* found = firstButton(child)) return found;
            return nullptr;
        };
        if (GtkWidget* button = firstButton(widget->gobj()); button && gtk_widget_grab_focus(button)) return true;
    }
    if (focusWindow_) gtk_root_set_focus(GTK_ROOT(focusWindow_), nullptr);
    return widget->child_focus(Gtk::DirectionType::TAB_FORWARD);
}

void MainWindowView::cycleRegions(bool backward) {
    if (!focusWindow_) return;
    GtkWidget* focus = gtk_window_get_focus(focusWindow_);
    std::optional<Region> current;
    if (focus && gtk_widget_get_mapped(focus)) {
        current = regionOf(focus);
    } else {
        GtkWidget* work = remembered(workFocus_);
        current = regionOf(work);
        if (work) g_object_unref(work);
    }
    const int start = current ? *current : (backward ? 0 : regionCount - 1);
    for (int step = 1; step <= regionCount; ++step) {
        const int next = ((start + (backward ? -step : step)) % regionCount + regionCount) % regionCount;
        if (enterRegion(static_cast<Region>(next))) return;
    }
    // Nothing to go to: the focus stays where it was.
    if (focus && gtk_widget_get_mapped(focus)) gtk_widget_grab_focus(focus);
}

void MainWindowView::followFocus() {
    if (!focusWindow_ || gtk_widget_in_destruction(GTK_WIDGET(focusWindow_))) return;
    GtkWidget* focus = gtk_window_get_focus(focusWindow_);
    // The widget that had it went, or left the screen: GTK's next choice is no one's.
    GtkWidget* old = remembered(lastFocus_);
    bool oldInPopover = false;
    for (GtkWidget* at = old; at; at = gtk_widget_get_parent(at)) oldInPopover = oldInPopover || GTK_IS_POPOVER(at);
    // A focus that a view moved on purpose (a field that opened as its button went) is
    // not GTK's fallback, which is an ancestor of the widget that went, or no one.
    const bool fallback = !focus || !old || gtk_widget_is_ancestor(old, focus);
    if (old != focus && fallback && (old ? !oldInPopover && !gtk_widget_get_mapped(old) : hadFocus_))
        forcedRecovery_ = true;
    if (old) g_object_unref(old);
    g_weak_ref_set(&lastFocus_, focus);
    hadFocus_ = focus != nullptr;
    if (!forcedRecovery_ && focusUsable(focus)) {
        const auto region = regionOf(focus);
        if (region) g_weak_ref_set(&regionFocus_[*region], focus);
        auto* settingsView = readingStack_ ? readingStack_->get_child_by_name("settings") : nullptr;
        const bool inSettings = settingsView && gtk_widget_is_ancestor(focus, settingsView->gobj());
        if (region != bannerRegion && !inSettings) {
            g_weak_ref_set(&workFocus_, focus);
            workRegion_ = region;
        }
        return;
    }
    // Looked at once GTK (its layout moves a focus whose widget went) and the view
    // that moved it are done, ahead of idle work that could keep it waiting.
    if (!pendingRecovery_.connected())
        pendingRecovery_ = Glib::signal_idle().connect(
            [this] {
                const bool forced = forcedRecovery_;
                forcedRecovery_ = false;
                recoverFocus(forced);
                return false;
            },
            kAfterLayout);
}

void MainWindowView::recoverFocus(bool forced) {
    if (!focusWindow_) return;
    // Behind a question or another window: once this one has the keyboard again.
    if (!gtk_window_is_active(focusWindow_)) {
        forcedRecovery_ = forcedRecovery_ || forced;
        return;
    }
    GtkWidget* focus = gtk_window_get_focus(focusWindow_);
    if (!forced && focus && gtk_widget_get_mapped(focus)) return;
    GtkWidget* back = remembered(workFocus_);
    const bool inList = workRegion_ == listRegion && messageList_;
    bool done = !inList && focusUsable(back) && takeFocusBack(back);
    // A row that went (trashed, archived): the list's row in its place.
    if (!done && inList && messageList_->get_mapped()) {
        done = messageList_->listView().grab_focus();
        GtkWidget* now = gtk_window_get_focus(focusWindow_);
        done = done && now && gtk_widget_is_ancestor(now, GTK_WIDGET(messageList_->gobj()));
    }
    if (!done && workRegion_) done = enterRegion(*workRegion_);
    if (back) g_object_unref(back);
}

}  // namespace nalvo::ui
