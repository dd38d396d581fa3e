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
    set_opacity(0);
}

EmptyStateView::~EmptyStateView() {
    releaseAnimation(appear_);
    releaseAnimation(bounce_);
}

void EmptyStateView::set(std::string title, std::string systemImage, std::string description) {
    title_.set_text(title);
    description_.set_text(description);
    // An unknown symbol leaves the tile empty at its size.
    const std::string icon = symbolicIconName(systemImage);
    if (icon.empty())
        symbol_.clear();
    else
        symbol_.set_from_icon_name(icon);
}

bool EmptyStateView::isAnimating() const {
    const auto playing = [](AdwAnimation* animation) {
        return animation && adw_animation_get_state(animation) == ADW_ANIMATION_PLAYING;
    };
    return playing(appear_) || playing(bounce_);
}

void EmptyStateView::on_map() {
    Gtk::Box::on_map();
    if (!hasAppeared_) playAppearAnimation();
}

void EmptyStateView::playAppearAnimation() {
    hasAppeared_ = true;
    if (!animationsEnabled()) {
        appearProgress_ = 1;
        set_opacity(1);
        queue_draw();
        return;
    }
    appear_ = makeSpringAnimation(*this, 0, 1, 0.35, 1.0, [this](double value) {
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
        const int lift = static_cast<int>((1 - value) * kBounceHeight);
        symbol_.set_margin_bottom(lift);
        symbol_.set_margin_top(0);
    });
    symbol_.set_margin_bottom(kBounceHeight);
    adw_animation_play(bounce_);
}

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
