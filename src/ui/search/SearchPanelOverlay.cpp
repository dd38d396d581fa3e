#include "ui/search/SearchPanelOverlay.h"

#include "model/DateDisplay.h"
#include "state/AppState.h"
#include "ui/common/Accessible.h"
#include "ui/common/Motion.h"
#include "ui/search/SearchPanelRowView.h"
#include "viewrules/common/SymbolIcons.h"
#include "viewrules/list/ListSplices.h"

#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/noselection.h>
#include <gtkmm/signallistitemfactory.h>

#include <algorithm>

namespace nalvo::ui {

namespace {

constexpr unsigned kFadeMs = 150;
constexpr int kCommandListMaxHeight = 380;

}  // namespace

SearchPanelOverlay::SearchPanelOverlay(state::AppState& state)
    : state_(state), field_("", LeftAlignedTextField::Font{std::nullopt, 13.5}),
      close_("Close Search (Esc)", "xmark.circle.fill", false, [this] { closePanel(); }) {
    set_name("search-panel-overlay");
    set_hexpand(true);
    set_vexpand(true);
    set_visible(false);
    set_opacity(0);

    backdrop_.set_name("search-panel-backdrop");
    backdrop_.add_css_class("nalvo-search-backdrop");
    backdrop_.set_hexpand(true);
    backdrop_.set_vexpand(true);
    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double, double) { closePanel(); });
    backdrop_.add_controller(click);
    set_child(backdrop_);

    card_.set_name("search-panel-card");
    card_.add_css_class("nalvo-search-card");
    cardWidth_.set_halign(Gtk::Align::CENTER);
    cardWidth_.set_valign(Gtk::Align::START);
    cardWidth_.set_margin_top(70);
    add_overlay(cardWidth_);

    fieldRow_.set_margin_start(16);
    fieldRow_.set_margin_end(16);
    fieldRow_.set_margin_top(12);
    fieldRow_.set_margin_bottom(12);
    modeSymbol_.set_name("search-panel-mode");
    modeSymbol_.set_pixel_size(18);
    modeSymbol_.add_css_class("dim-label");
    field_.set_name("search-panel-field");
    field_.set_hexpand(true);
    field_.set_size_request(-1, 30);
    spinner_.set_name("search-panel-spinner");
    spinner_.set_visible(false);
    close_.set_name("search-panel-close");
    fieldRow_.append(modeSymbol_);
    fieldRow_.append(field_);
    fieldRow_.append(spinner_);
    fieldRow_.append(close_);
    card_.append(fieldRow_);

    store_ = Gio::ListStore<SearchPanelLineItem>::create();
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        item->set_activatable(false);
        item->set_selectable(false);
        item->set_child(*Gtk::make_managed<SearchPanelRowView>(
            [this](std::int64_t index) { state_.search().activatePanelRow(index); }));
    });
    factory->signal_bind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<SearchPanelRowView*>(item->get_child());
        auto line = std::dynamic_pointer_cast<SearchPanelLineItem>(item->get_item());
        if (!row || !line) return;
        row->bind(line);
        row->setHighlight(shownHighlight_);
        // The list's own item around the row goes by the row's words.
        if (auto* cell = row->get_parent(); cell && !g_object_get_data(G_OBJECT(cell->gobj()), "nalvo-named")) {
            ui::labelledBy(*cell, *row);
            g_object_set_data(G_OBJECT(cell->gobj()), "nalvo-named", GINT_TO_POINTER(1));
        }
        boundRows_.insert(row);
    });
    factory->signal_unbind().connect([this](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* row = dynamic_cast<SearchPanelRowView*>(item->get_child());
        if (!row) return;
        row->unbind();
        boundRows_.erase(row);
    });
    list_ = Gtk::make_managed<Gtk::ListView>(Gtk::NoSelection::create(store_), factory);
    list_->set_name("search-panel-list");
    ui::setAccessibleLabel(*list_, "Results");
    list_->add_css_class("nalvo-search-list");
    // The keyboard stays in the field; rows take clicks only.
    list_->set_can_focus(false);
    list_->set_margin_start(6);
    list_->set_margin_end(6);
    list_->set_margin_top(6);
    list_->set_margin_bottom(6);
    scroller_.set_child(*list_);
    scroller_.set_name("search-panel-scroller");
    scroller_.set_propagate_natural_height(true);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::NEVER);
    listDivider_.set_visible(false);
    scroller_.set_visible(false);
    card_.append(listDivider_);
    card_.append(scroller_);

    hint_.set_name("search-panel-hint");
    hint_.add_css_class("caption");
    hint_.add_css_class("dim-label");
    hint_.set_xalign(0);
    hint_.set_margin_start(16);
    hint_.set_margin_end(16);
    hint_.set_margin_top(6);
    hint_.set_margin_bottom(6);
    hintDivider_.set_visible(false);
    hint_.set_visible(false);
    card_.append(hintDivider_);
    card_.append(hint_);

    field_.onTextChanged = [this](const std::string& text) { state_.search().setSearchPanelQuery(text); };
    field_.keys.onMoveUp = [this] { return state_.search().moveSearchPanelHighlight(-1); };
    field_.keys.onMoveDown = [this] { return state_.search().moveSearchPanelHighlight(1); };
    field_.keys.onSubmit = [this] { state_.search().activateHighlightedPanelItem(); };
    field_.keys.onEscape = [this] { closePanel(); };

    observe();
    refresh();
}

SearchPanelOverlay::~SearchPanelOverlay() {
    setPreviousFocus(nullptr);
    refreshIdle_.disconnect();
    releaseAnimation(fade_);
    lifetime_.reset();
}

void SearchPanelOverlay::observe() {
    const auto watch = [this](auto& property) {
        lifetime_ += property.signalChanged().connect([this] {
            stale_ = true;
            scheduleRefresh();
        });
    };
    // Shown with its text, hidden and focused at once, not on the next idle turn: keys
    // typed right after the one that opened the panel are already queued behind it and
    // must reach the field as it is now; after closing they must reach where they went
    // before.
    lifetime_ += state_.search().showsSearchPanel.signalChanged().connect([this] {
        stale_ = true;
        refresh();
    });
    watch(state_.search().searchPanelMode);
    watch(state_.search().commandQuery);
    watch(state_.search().searchQuery);
    watch(state_.search().searchSuggestions);
    watch(state_.search().searchThreads);
    watch(state_.search().isSearchingRemotely);
    watch(state_.preferences().showSearchSuggestions);
    // The commands offered follow the selection, the mailbox and the accounts.
    watch(state_.mailboxList().selectedMessageIDs);
    watch(state_.mailboxList().mailboxSelection);
    watch(state_.accountList().accounts);
    // Repaints two rows and moves the focus: nothing to rebuild.
    lifetime_ += state_.search().searchPanelHighlight.signalChanged().connect([this] { scheduleRefresh(); });
    lifetime_ += state_.search().searchFocusToken.signalChanged().connect([this] {
        if (shown_) field_.setFocusTokenNow(state_.search().searchFocusToken.get());
        scheduleRefresh();
    });
}

void SearchPanelOverlay::scheduleRefresh() {
    if (refreshIdle_.connected()) return;
    // Ahead of the next frame's layout and paint, so that frame shows the new rows, and
    // ahead of the message list behind the panel: the rows typed for come first.
    refreshIdle_ = Glib::signal_idle().connect(
        [this] {
            refresh();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE + 5);
}

void SearchPanelOverlay::refreshNow() { refresh(); }

SearchPanelInputs SearchPanelOverlay::inputs() {
    SearchPanelInputs in;
    in.mode = state_.search().searchPanelMode.get();
    in.commandQuery = state_.search().commandQuery.get();
    in.searchQuery = state_.search().searchQuery.get();
    if (in.mode == state::SearchPanelMode::commands) {
        in.commandItems = state_.search().commandPanelItems();
    } else {
        if (state_.preferences().showSearchSuggestions.get()) in.suggestions = state_.search().searchSuggestions.get();
        in.mailThreads = state_.search().searchPanelMailResults();
    }
    in.now = Instant::now();
    in.listDate = [](Instant date, Instant now) { return model::DateDisplay::current().formatListDate(date, now); };
    return in;
}

void SearchPanelOverlay::refresh() {
    refreshIdle_.disconnect();
    followShown();
    if (!shown_) return;
    if (stale_) {
        stale_ = false;
        content_ = searchPanelContent(inputs());
        modeSymbol_.set_from_icon_name(symbolicIconName(content_.modeSymbol));
        field_.set_placeholder_text(content_.placeholder);
        // The hint the empty field shows is what a screen reader calls it.
        ui::setAccessibleLabel(field_, content_.placeholder);
        field_.setText(content_.fieldText);
        const bool searching = state_.search().isSearchingRemotely.get();
        spinner_.set_visible(searching);
        spinner_.set_spinning(searching);
        const bool hasLines = !content_.lines.empty();
        listDivider_.set_visible(hasLines);
        scroller_.set_visible(hasLines);
        if (content_.listScrolls) {
            scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
            scroller_.set_max_content_height(kCommandListMaxHeight);
            scroller_.set_overlay_scrolling(false);
        } else {
            scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::NEVER);
            scroller_.set_max_content_height(-1);
        }
        applyLines(content_.lines);
        hintDivider_.set_visible(content_.hint.has_value());
        hint_.set_visible(content_.hint.has_value());
        hint_.set_text(content_.hint.value_or(""));
    }
    applyHighlight();
    field_.setFocusToken(state_.search().searchFocusToken.get());
}

void SearchPanelOverlay::applyLines(const std::vector<SearchPanelLine>& lines) {
    // The search section's few rows change wholesale as results come: each place keeps
    // its row and takes the new line, so rows are made or dropped only at the end. The
    // command list keeps its rows by identity instead, for its scrolling.
    if (!content_.listScrolls) {
        const guint count = store_->get_n_items();
        const auto kept = static_cast<guint>(std::min<std::size_t>(count, lines.size()));
        for (guint i = 0; i < kept; ++i) store_->get_item(i)->replace(lines[i]);
        if (lines.size() == count) return;
        std::vector<Glib::RefPtr<SearchPanelLineItem>> added;
        for (std::size_t i = kept; i < lines.size(); ++i) added.push_back(SearchPanelLineItem::create(lines[i]));
        store_->splice(kept, count - kept, added);
        return;
    }
    std::vector<std::string> oldIDs;
    oldIDs.reserve(store_->get_n_items());
    for (guint i = 0; i < store_->get_n_items(); ++i) oldIDs.push_back(store_->get_item(i)->id());
    std::vector<std::string> newIDs;
    newIDs.reserve(lines.size());
    for (const auto& line : lines) newIDs.push_back(line.id);
    for (const auto& splice : list::listSplices(oldIDs, newIDs)) {
        std::vector<Glib::RefPtr<SearchPanelLineItem>> items;
        for (std::size_t i = splice.insertFrom; i < splice.insertFrom + splice.inserted; ++i)
            items.push_back(SearchPanelLineItem::create(lines[i]));
        store_->splice(static_cast<guint>(splice.position), static_cast<guint>(splice.removed), items);
    }
    for (guint i = 0; i < store_->get_n_items() && i < lines.size(); ++i) store_->get_item(i)->replace(lines[i]);
}

void SearchPanelOverlay::applyHighlight() {
    const auto highlight = state_.search().searchPanelHighlight.get();
    const bool moved = highlight != shownHighlight_;
    shownHighlight_ = highlight;
    for (auto* row : boundRows_) row->setHighlight(highlight);
    // Only the command list scrolls; a highlight going back to the field stays put.
    if (!moved || !highlight || !content_.listScrolls) return;
    for (std::size_t position = 0; position < content_.lines.size(); ++position) {
        if (content_.lines[position].index != highlight) continue;
        list_->activate_action("list.scroll-to-item", Glib::Variant<guint32>::create(static_cast<guint32>(position)));
        return;
    }
}

void SearchPanelOverlay::fadeTo(bool shown) {
    shown_ = shown;
    releaseAnimation(fade_);
    set_can_target(shown);
    if (shown) set_visible(true);
    if (!animationsEnabled()) {
        set_opacity(shown ? 1 : 0);
        if (!shown) set_visible(false);
        return;
    }
    // An animation of a widget that is not on screen ends at once, with its last value.
    fade_ = makeTimedAnimation(*this, get_opacity(), shown ? 1 : 0, kFadeMs, ADW_EASE_OUT_CUBIC, [this](double value) {
        set_opacity(value);
        if (!shown_ && value <= 0) set_visible(false);
    });
    adw_animation_play(fade_);
}

void SearchPanelOverlay::followShown() {
    const bool show = state_.search().showsSearchPanel.get();
    if (show == shown_) return;
    stale_ = true;
    if (show) {
        rememberFocus();
        fadeTo(true);
        field_.setFocusTokenNow(state_.search().searchFocusToken.get());
    } else {
        // Before the fade: the keys after the closing one go where they went before.
        restoreFocus();
        fadeTo(false);
    }
}

bool SearchPanelOverlay::holdsFocus() const {
    auto* root = const_cast<SearchPanelOverlay*>(this)->get_root();
    if (!root) return false;
    GtkWidget* focus = gtk_root_get_focus(root->gobj());
    return focus && (focus == GTK_WIDGET(gobj()) ||
                     gtk_widget_is_ancestor(focus, GTK_WIDGET(const_cast<SearchPanelOverlay*>(this)->gobj())));
}

void SearchPanelOverlay::setPreviousFocus(GtkWidget* widget) {
    if (previousFocus_) g_object_remove_weak_pointer(G_OBJECT(previousFocus_), reinterpret_cast<gpointer*>(&previousFocus_));
    previousFocus_ = widget;
    if (previousFocus_) g_object_add_weak_pointer(G_OBJECT(previousFocus_), reinterpret_cast<gpointer*>(&previousFocus_));
}

void SearchPanelOverlay::rememberFocus() {
    // Opened again while it fades out: the focus from before the first opening stands.
    if (holdsFocus()) return;
    auto* root = get_root();
    setPreviousFocus(root ? gtk_root_get_focus(root->gobj()) : nullptr);
}

void SearchPanelOverlay::restoreFocus() {
    // What ran from the panel may have put the focus somewhere itself.
    if (!holdsFocus()) return;
    GtkWidget* previous = previousFocus_;
    setPreviousFocus(nullptr);
    auto* root = get_root();
    if (!root) return;
    if (previous && gtk_widget_get_root(previous) == root->gobj() && gtk_widget_is_visible(previous) &&
        gtk_widget_is_sensitive(previous) && gtk_widget_grab_focus(previous))
        return;
    // Nowhere to go back to: no focus rather than a hidden field's or a random button's.
    gtk_root_set_focus(root->gobj(), nullptr);
}

void SearchPanelOverlay::closePanel() { state_.search().closeSearchPanel(false); }

}  // namespace nalvo::ui
