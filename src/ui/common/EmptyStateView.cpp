/*
 * Lays out a symbol tile, two texts and a button row in a column, and plays a one-time entrance
 * for them. The view is built transparent and without its symbol; the first map waits for a
 * painted frame, then a spring animation drives the opacity, the drawing offset and the loading of
 * the symbol while a second animation bounces it. With animations off, or when the view is
 * unmapped during the wait, it jumps straight to the final state.
 */
#include "ui/common/EmptyStateView.h"

#include "ui/common/Motion.h"
#include "ui/common/WidthLimit.h"
#include "viewrules/common/SymbolIcons.h"

#include <gtkmm/snapshot.h>

#include <algorithm>

namespace nalvo::ui {

namespace {
constexpr double kRiseDistance = 6;  // px below its place before the entrance
constexpr int kBounceHeight = 6;
}  // namespace

EmptyStateView::EmptyStateView(std::string title, std::string systemImage, std::string description)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 14),
      tile_(Gtk::Orientation::VERTICAL),
      texts_(Gtk::Orientation::VERTICAL, 4),
      actions_(Gtk::Orientation::HORIZONTAL, 8) {
    add_css_class("nalvo-empty-state");
    set_hexpand(true);
    set_vexpand(true);
    set_halign(Gtk::Align::FILL);
    set_valign(Gtk::Align::CENTER);
    set_margin(24);

    tile_.add_css_class("nalvo-empty-tile");
    tile_.set_size_request(68, 68);
    tile_.set_halign(Gtk::Align::CENTER);
    tile_.set_valign(Gtk::Align::CENTER);
    symbol_.set_pixel_size(30);
    symbol_.set_size_request(30, 30);
    symbol_.set_halign(Gtk::Align::CENTER);
    symbol_.set_valign(Gtk::Align::CENTER);
    symbol_.set_vexpand(true);
    symbol_.add_css_class("accent");
    tile_.append(symbol_);
    append(tile_);

    title_.add_css_class("title-4");
    title_.set_wrap(true);
    title_.set_justify(Gtk::Justification::CENTER);
    description_.add_css_class("nalvo-callout");
    description_.add_css_class("dim-label");
    description_.set_wrap(true);
    description_.set_justify(Gtk::Justification::CENTER);
    texts_.set_halign(Gtk::Align::CENTER);
    texts_.append(title_);
    texts_.append(description_);
    // The text block is at most 280 px wide.
    append(*Gtk::make_managed<WidthLimit>(texts_, 280));

    actions_.set_halign(Gtk::Align::CENTER);
    append(actions_);

    set(std::move(title), std::move(systemImage), std::move(description));
    // Transparent from the start, so that nothing flashes up before the entrance.
    set_opacity(0);
}

// The clock handler and both animation callbacks use this view, so they have to be let go before
// its members are destroyed.
EmptyStateView::~EmptyStateView() {
    stopWaitingForPaint();
    releaseAnimation(appear_);
    releaseAnimation(bounce_);
}

void EmptyStateView::set(std::string title, std::string systemImage, std::string description) {
    title_.set_text(title);
    description_.set_text(description);
    // An unknown symbol leaves the tile empty at its size.
    symbolIcon_ = symbolicIconName(systemImage);
    // Before the entrance only the icon name is remembered, and showSymbol() picks it up later;
    // from then on a new name is applied at once.
    if (symbolShows_)
        showSymbol();
    else
        symbol_.clear();
}

void EmptyStateView::showSymbol() {
    symbolShows_ = true;
    if (symbolIcon_.empty())
        symbol_.clear();
    else if (symbol_.get_icon_name().raw() != symbolIcon_)
        symbol_.set_from_icon_name(symbolIcon_);
}

bool EmptyStateView::isAnimating() const {
    const auto playing = [](AdwAnimation* animation) {
        return animation && adw_animation_get_state(animation) == ADW_ANIMATION_PLAYING;
    };
    // A held clock means the entrance is still waiting for its frame, which counts as animating
    // although no animation exists yet.
    return entranceClock_ || playing(appear_) || playing(bounce_);
}

void EmptyStateView::on_map() {
    Gtk::Box::on_map();
    if (!hasAppeared_) playAppearAnimation();
}

void EmptyStateView::on_unmap() {
    // Gone before its first frame: the view is in place, with nothing to animate.
    if (entranceClock_) {
        stopWaitingForPaint();
        showInPlace();
    }
    Gtk::Box::on_unmap();
}

void EmptyStateView::showInPlace() {
    showSymbol();
    appearProgress_ = 1;
    set_opacity(1);
    queue_draw();
}

void EmptyStateView::playAppearAnimation() {
    hasAppeared_ = true;
    if (!animationsEnabled()) {
        showInPlace();
        return;
    }
    // The entrance starts once a frame with the view in it is painted: started at map, a
    // window's first layout would use up its beginning unseen. That frame shows the view
    // transparent, so its symbol (often an SVG to render) loads after it.
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(Gtk::Widget::gobj())) {
        // The extra reference keeps the clock valid until the handler is disconnected, even if the
        // widget has left its window by then.
        entranceClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
        // The swapped connection passes the view as the first argument, in place of the clock.
        entranceHandler_ = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](EmptyStateView* view) {
                                                        view->startEntrance();
                                                    }),
                                                    this);
        return;
    }
    startEntrance();
}

// Does nothing when no wait is on, so the destructor, the unmap and the entrance can each call it.
// The handler is disconnected before the reference that keeps its clock alive is dropped.
void EmptyStateView::stopWaitingForPaint() {
    if (!entranceClock_) return;
    g_signal_handler_disconnect(entranceClock_, entranceHandler_);
    g_object_unref(entranceClock_);
    entranceClock_ = nullptr;
    entranceHandler_ = 0;
}

void EmptyStateView::startEntrance() {
    // The clock emits after-paint for every frame; disconnecting first makes the entrance start
    // once.
    stopWaitingForPaint();
    // The first value above 0 loads the symbol. Opacity is clamped to its valid range, but the
    // progress is stored as it comes, so a value beyond 1 would draw the view slightly above its
    // place.
    appear_ = makeSpringAnimation(*this, 0, 1, 0.35, 1.0, [this](double value) {
        if (value > 0 && !symbolShows_) showSymbol();
        appearProgress_ = value;
        set_opacity(std::clamp(value, 0.0, 1.0));
        queue_draw();
    });
    adw_animation_play(appear_);
    bounce();
}

void EmptyStateView::bounce() {
    ++bounceCount_;
    // Up and back down once: the symbol's top margin shrinks while the bottom one grows.
    bounce_ = makeTimedAnimation(symbol_, 0, 1, 500, ADW_EASE_OUT_BOUNCE, [this](double value) {
        // The lift is cut to whole pixels: value 0 gives 6, 0.5 gives 3, and anything above 5/6
        // gives 0.
        const int lift = static_cast<int>((1 - value) * kBounceHeight);
        symbol_.set_margin_bottom(lift);
        symbol_.set_margin_top(0);
    });
    // The same margin the callback computes for value 0, so the symbol is already raised when the
    // animation begins.
    symbol_.set_margin_bottom(kBounceHeight);
    adw_animation_play(bounce_);
}

// Shifts only the drawing, so the rise costs no new layout: at progress 0.5 the content is painted
// 3 px low. Saving and restoring keeps the shift from reaching whatever is drawn next.
void EmptyStateView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const float offset = static_cast<float>((1 - appearProgress_) * kRiseDistance);
    if (offset != 0) {
        snapshot->save();
        const graphene_point_t shift = GRAPHENE_POINT_INIT(0, offset);
        gtk_snapshot_translate(snapshot->gobj(), &shift);
        Gtk::Box::snapshot_vfunc(snapshot);
        snapshot->restore();
        return;
    }
    Gtk::Box::snapshot_vfunc(snapshot);
}

}  // namespace nalvo::ui
