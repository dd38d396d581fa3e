/*
 * Shows at most one banner at the bottom of the window: a held message counting down, a change
 * that can be undone, or a status text. BannerHost watches the application state, gathers its
 * changes into one refresh, and replaces the banner when its kind or key differs. The banner views
 * know nothing of that state: they get their texts and callbacks when built, and a button only
 * calls its callback. The state change that follows is what brings the host to remove the banner.
 * Timers and animations call back into their widgets, so they have to end before the widgets do.
 */
#include "ui/common/StatusBannerView.h"

#include "base/Task.h"
#include "state/AppState.h"
#include "ui/common/ChildRelease.h"
#include "ui/common/Motion.h"
#include "ui/common/WidthLimit.h"
#include "viewrules/common/SymbolIcons.h"
#include "ui/common/Tooltip.h"

#include <glibmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stylecontext.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace nalvo::ui {

namespace {

constexpr int kSentIconSize = 18;

// A 16 px symbol tinted by the style class ("accent", "error", ...).
void setUpSymbol(Gtk::Image& image, const char* symbol, const char* cssClass) {
    image.set_from_icon_name(symbolicIconName(symbol));
    image.set_pixel_size(16);
    image.add_css_class(cssClass);
}

// The sent icon: a paper plane that flies off up and right, shrinking and fading,
// and a check mark that grows in while the plane is still fading. Its sleeps run on
// the current scheduler; with animations off it shows the check at once.
class SentIcon : public Gtk::Widget {
public:
    SentIcon() {
        set_name("banner-sent-icon");
        setUpSymbol(plane_, "paperplane.fill", "accent");
        setUpSymbol(check_, "checkmark.circle.fill", "success");
        plane_.set_parent(*this);
        check_.set_parent(*this);
        releaseChildrenOnDispose(*this);
        apply();
    }

    ~SentIcon() override {
        // The timers go first, since one that fired later would start a new animation on an icon
        // being torn down. The animations follow, as their callbacks write to this object, and the
        // children go last.
        timers_.reset();
        releaseAnimation(flight_);
        releaseAnimation(checkGrowth_);
        releaseChildren(*this);
    }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // One fixed size for the whole animation, so the flight does not make the banner lay
        // itself out again.
        minimum = natural = kSentIconSize;
        minimumBaseline = naturalBaseline = -1;
    }

    void size_allocate_vfunc(int width, int height, int) override {
        // At flown_ 0.5 the plane is 8 px right and 6 px up, at 0.75 of its size; at 1 it is 16 px
        // right, 12 px up and half size.
        place(plane_, width, height, 16 * flown_, -12 * flown_, 1 - 0.5 * flown_);
        place(check_, width, height, 0, 0, 0.3 + 0.7 * checkShown_);
    }

    void on_map() override {
        Gtk::Widget::on_map();
        // Mapping can happen again, for instance after the window was hidden; the flight plays
        // only the first time.
        if (!started_) start();
    }

private:
    // Scales the image about its own centre and moves it by (dx, dy). The transforms act on the
    // image from the last to the first: centre to the origin, scale, then out to the new centre.
    // Each gsk call takes over the transform passed to it and gtk_widget_allocate() takes the
    // final one, so nothing is left to unref here.
    static void place(Gtk::Image& image, int width, int height, double dx, double dy, double scale) {
        const float halfW = static_cast<float>(width) / 2, halfH = static_cast<float>(height) / 2;
        graphene_point_t toCentre = GRAPHENE_POINT_INIT(halfW + static_cast<float>(dx), halfH + static_cast<float>(dy));
        graphene_point_t back = GRAPHENE_POINT_INIT(-halfW, -halfH);
        GskTransform* transform = gsk_transform_translate(nullptr, &toCentre);
        // Kept above 0, because a transform with zero scale cannot be inverted.
        const float s = static_cast<float>(std::max(scale, 0.01));
        transform = gsk_transform_scale(transform, s, s);
        transform = gsk_transform_translate(transform, &back);
        gtk_widget_allocate(GTK_WIDGET(image.gobj()), width, height, -1, transform);
    }

    void apply() {
        // A spring can run past its end value, so opacity is clamped to its valid range, while the
        // check's scale may follow the overshoot.
        plane_.set_opacity(std::clamp(1 - flown_, 0.0, 1.0));
        check_.set_opacity(std::clamp(checkShown_, 0.0, 1.0));
        // Position and scale are applied in size_allocate_vfunc(), and the measured size is
        // constant, so a new allocation is enough.
        queue_allocate();
    }

    void start() {
        started_ = true;
        Scheduler* scheduler = currentSchedulerOrNull();
        if (!animationsEnabled() || !scheduler) {
            // The end state at once: the plane fully transparent, the check at full size.
            flown_ = checkShown_ = 1;
            apply();
            return;
        }
        scheduler_ = scheduler;
        // The plane waits 180 ms and flies for 400 ms, until 580 ms. The check starts at 180 + 280
        // = 460 ms, when 0.7 of the flight time has passed; with the cubic easing flown_ is then
        // about 0.34, so the plane is still about two thirds opaque.
        timers_.after(*scheduler, std::chrono::milliseconds(180), [this] {
            flight_ = makeTimedAnimation(*this, 0, 1, 400, ADW_EASE_IN_CUBIC, [this](double value) {
                flown_ = value;
                apply();
            });
            adw_animation_play(flight_);
            // The check starts while the plane is still fading.
            timers_.after(*scheduler_, std::chrono::milliseconds(280), [this] {
                checkGrowth_ = makeSpringAnimation(*this, 0, 1, 0.35, 0.55, [this](double value) {
                    checkShown_ = value;
                    apply();
                });
                adw_animation_play(checkGrowth_);
            });
        });
    }

    Gtk::Image plane_, check_;
    double flown_ = 0;
    double checkShown_ = 0;
    bool started_ = false;
    // Set only when the animation really runs; the first timer needs it to start the second.
    Scheduler* scheduler_ = nullptr;
    // Ends with the icon, which may outlive the scheduler at shutdown.
    ViewLifetime timers_;
    AdwAnimation* flight_ = nullptr;
    AdwAnimation* checkGrowth_ = nullptr;
};

// The common frame: a rounded card with a tinted outline, inset from the window's
// edges by 16 px at the sides and 12 px at the bottom.
void frameBanner(Gtk::Box& outer, Gtk::Box& row, const char* tint) {
    outer.set_halign(Gtk::Align::CENTER);
    outer.set_valign(Gtk::Align::END);
    outer.set_margin_start(16);
    outer.set_margin_end(16);
    outer.set_margin_bottom(12);
    row.add_css_class("nalvo-banner");
    row.add_css_class(tint);
    outer.append(row);
}

void setUpDismiss(Gtk::Button& button) {
    button.set_name("banner-dismiss");
    button.set_icon_name(symbolicIconName("xmark"));
    button.add_css_class("flat");
    button.add_css_class("dim-label");
    ui::setTooltip(button, "Dismiss");
}

Gtk::Image* makeSymbol(const char* symbol, const char* cssClass) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    setUpSymbol(*image, symbol, cssClass);
    return image;
}

// Ends the row with the button; a click calls the action when there is one.
void appendButton(Gtk::Box& row, Gtk::Button& button, Gtk::Align align, const std::function<void()>& action) {
    button.set_valign(align);
    // The handler refers to the caller's function and does not copy it, so `action` must live as
    // long as the button. The banners here pass their own members; a temporary would be gone by
    // the first click.
    button.signal_clicked().connect([&action] {
        if (action) action();
    });
    row.append(button);
}

// A text button ("Undo", "Send Now") at the end of the row.
void appendTextButton(Gtk::Box& row, Gtk::Button& button, const char* name, const char* label,
                      const std::function<void()>& action) {
    button.set_name(name);
    button.set_label(label);
    appendButton(row, button, Gtk::Align::CENTER, action);
}

std::string keyOf(const UUID& id) { return id.text(); }

}  // namespace

// ---- StatusBannerView ---------------------------------------------------------

StatusBannerView::StatusBannerView(std::string message, bool isError, bool isSent, std::function<void()> onDismiss)
    : row_(Gtk::Orientation::HORIZONTAL, 12), onDismiss_(std::move(onDismiss)) {
    // For the name and the icon, isSent comes before isError; the outline colour depends on
    // isError alone.
    set_name(isSent ? "status-banner-sent" : isError ? "status-banner-error" : "status-banner");
    frameBanner(*this, row_, isError ? "nalvo-banner-error" : "nalvo-banner-success");

    Gtk::Widget* leading = nullptr;
    if (isSent)
        leading = Gtk::make_managed<SentIcon>();
    else if (isError)
        leading = makeSymbol("exclamationmark.triangle.fill", "error");
    else
        leading = makeSymbol("checkmark.circle.fill", "success");
    // Icon, text and dismiss button all align to the top, so they stay level with the first line
    // when the message wraps.
    leading->set_valign(Gtk::Align::START);
    row_.append(*leading);

    message_.set_name("banner-message");
    message_.set_text(message);
    message_.add_css_class("nalvo-subheadline");
    message_.set_selectable(true);
    message_.set_wrap(true);
    // Breaks inside a word when it must, so a long path or address cannot push the text past its
    // width limit.
    message_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    message_.set_xalign(0);
    message_.set_halign(Gtk::Align::START);
    message_.set_valign(Gtk::Align::START);
    // At most 420 px wide; longer texts wrap.
    auto* limit = Gtk::make_managed<WidthLimit>(message_, 420);
    limit->set_valign(Gtk::Align::START);
    row_.append(*limit);

    setUpDismiss(dismiss_);
    appendButton(row_, dismiss_, Gtk::Align::START, onDismiss_);
}

StatusBannerView::~StatusBannerView() = default;

// ---- UndoChangeBannerView -----------------------------------------------------

UndoChangeBannerView::UndoChangeBannerView(std::string title, std::function<void()> onUndo,
                                           std::function<void()> onDismiss)
    : row_(Gtk::Orientation::HORIZONTAL, 12), onUndo_(std::move(onUndo)), onDismiss_(std::move(onDismiss)) {
    set_name("undo-change-banner");
    frameBanner(*this, row_, "nalvo-banner-accent");
    auto* symbol = makeSymbol("checkmark.circle.fill", "accent");
    symbol->set_valign(Gtk::Align::CENTER);
    row_.append(*symbol);

    title_.set_name("banner-title");
    title_.set_text(title);
    title_.add_css_class("nalvo-subheadline");
    // Unlike the status text, a long title is cut with an ellipsis, so this banner stays one line
    // high and its buttons can be centred.
    title_.set_single_line_mode(true);
    title_.set_ellipsize(Pango::EllipsizeMode::END);
    title_.set_selectable(true);
    title_.set_valign(Gtk::Align::CENTER);
    row_.append(title_);

    appendTextButton(row_, undo_, "banner-undo", "Undo", onUndo_);

    setUpDismiss(dismiss_);
    appendButton(row_, dismiss_, Gtk::Align::CENTER, onDismiss_);
}

// ---- UndoSendBannerView -------------------------------------------------------

UndoSendBannerView::UndoSendBannerView(Instant queuedAt, Instant sendAt, std::function<void()> onUndo,
                                       std::function<void()> onSendNow, Scheduler& scheduler)
    : queuedAt_(queuedAt),
      sendAt_(sendAt),
      scheduler_(scheduler),
      row_(Gtk::Orientation::HORIZONTAL, 12),
      onUndo_(std::move(onUndo)),
      onSendNow_(std::move(onSendNow)) {
    set_name("undo-send-banner");
    frameBanner(*this, row_, "nalvo-banner-accent");

    auto* ringStack = Gtk::make_managed<Gtk::Overlay>();
    ring_.set_name("banner-countdown-ring");
    ring_.set_content_width(22);
    ring_.set_content_height(22);
    ring_.set_draw_func(sigc::mem_fun(*this, &UndoSendBannerView::drawRing));
    ringStack->set_child(ring_);
    auto* plane = makeSymbol("paperplane.fill", "accent");
    // Replaces the 16 px from makeSymbol(). The ring is 22 px across with a line of 2 px, which
    // leaves 18 px inside for the plane.
    plane->set_pixel_size(10);
    plane->set_halign(Gtk::Align::CENTER);
    plane->set_valign(Gtk::Align::CENTER);
    ringStack->add_overlay(*plane);
    ringStack->set_valign(Gtk::Align::CENTER);
    row_.append(*ringStack);

    countdown_.set_name("banner-countdown");
    countdown_.add_css_class("nalvo-subheadline");
    countdown_.add_css_class("numeric");
    countdown_.set_valign(Gtk::Align::CENTER);
    row_.append(countdown_);

    appendTextButton(row_, undo_, "banner-undo", "Undo", onUndo_);

    // Ctrl+Enter belongs to the "Send Now" menu command; the banner binds no key.
    ui::setTooltip(sendNow_, "Send now (Ctrl+Enter)");
    appendTextButton(row_, sendNow_, "banner-send-now", "Send Now", onSendNow_);

    // Both run once right away, so the text and the ring's fraction are set before the first
    // drawing, and each then sets its own next timer.
    tickText();
    tickRing();
}

UndoSendBannerView::~UndoSendBannerView() = default;

// Reads the scheduler's clock, the same scheduler that runs the ticks, and converts to the
// precision of Instant so the result can be compared with queuedAt_ and sendAt_.
Instant UndoSendBannerView::now() const {
    return Instant(std::chrono::time_point_cast<Instant::Duration>(scheduler_.clock().wallNow()));
}

void UndoSendBannerView::tickText() {
    const auto secondsLeft = undoSendSecondsLeft(sendAt_, now());
    countdown_.set_text(undoSendCountdownText(secondsLeft));
    // At 0 the text and the ring stay as they are: nothing is redrawn while the banner
    // waits for its host to take it away.
    if (secondsLeft == 0) return;
    // Once a second from when the banner was built.
    textTimer_ = ticks_.after(scheduler_, std::chrono::seconds(1), [this] {
        tickText();
        // Without animations the ring moves in the same one-second steps.
        if (!animationsEnabled()) {
            // Also runs on the tick where tickText() has just reached 0 and set no new timer, so
            // the ring still gets its last step.
            fraction_ = undoSendRemainingFraction(queuedAt_, sendAt_, now());
            ring_.queue_draw();
        }
    });
}

// Works out the fraction from the clock on each pass instead of counting down, so late or skipped
// ticks do not add up to an error. Without animations it makes one pass and leaves the ring to the
// text's timer.
void UndoSendBannerView::tickRing() {
    fraction_ = undoSendRemainingFraction(queuedAt_, sendAt_, now());
    ring_.queue_draw();
    if (!animationsEnabled() || fraction_ <= 0) return;
    // The integer division gives 33 ms, about 30 redraws a second.
    ringTimer_ = ticks_.after(scheduler_, std::chrono::milliseconds(1000 / 30), [this] { tickRing(); });
}

bool UndoSendBannerView::isTicking() const {
    // Each timer variable holds the latest timer set, so this turns false once neither tick has
    // set another.
    return ticks_.isPending(textTimer_) || ticks_.isPending(ringTimer_);
}

void UndoSendBannerView::drawRing(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    Gdk::RGBA accent;
    // A fixed blue stands in when the theme defines no such colour.
    if (!get_style_context()->lookup_color("accent_bg_color", accent)) accent.set_rgba(0.21, 0.52, 0.89);
    const double lineWidth = 2;
    // Half the line lies outside the radius: at 22 px with a line of 2 the radius is 10, so the
    // stroke ends at 11, just at the edge, and is not cut off.
    const double radius = (std::min(width, height) - lineWidth) / 2.0;
    const double cx = width / 2.0, cy = height / 2.0;
    cr->set_line_width(lineWidth);

    cr->set_line_cap(Cairo::Context::LineCap::BUTT);
    // A faint full circle is drawn first as the track beneath the remaining arc.
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 0.18);
    cr->arc(cx, cy, radius, 0, 2 * std::numbers::pi);
    cr->stroke();

    // Stops before the round line caps, which could leave a dot at the top even for an arc of no
    // length.
    if (fraction_ <= 0) return;
    // From the top, clockwise, over the share still to run.
    const double start = -std::numbers::pi / 2;
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_source_rgba(accent.get_red(), accent.get_green(), accent.get_blue(), 1);
    // Angles grow clockwise here: a fraction of 0.25 runs from the top (-pi/2) to the right (0),
    // and the end moves back towards the top as time passes.
    cr->arc(cx, cy, radius, start, start + fraction_ * 2 * std::numbers::pi);
    cr->stroke();
}

// ---- BannerHost ---------------------------------------------------------------

BannerHost::BannerHost(state::AppState* state) : state_(state) {
    set_name("banner-host");
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::END);
    set_can_target(true);
    revealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    revealer_.set_transition_duration(200);
    revealer_.set_reveal_child(false);
    // This property changes when a slide has finished, not when it starts, so the banner stays in
    // place while it moves out.
    revealer_.property_child_revealed().signal_changed().connect([this] {
        // A banner that has left is dropped.
        if (!revealer_.get_child_revealed() && shown_ == BannerKind::none && banner_) dropBanner();
    });
    append(revealer_);
    // Without a state there is nothing to watch, and refresh() must not run, as it uses state_
    // untested.
    if (!state_) return;
    const auto watch = [this](auto& property) {
        lifetime_ += property.signalChanged().connect([this] { scheduleRefresh(); });
    };
    watch(state_->statusLine().statusMessage);
    watch(state_->statusLine().statusIsError);
    watch(state_->compose().pendingSend);
    watch(state_->actions().pendingUndo);
    watch(state_->preferences().keepComposeOpenUntilSent);
    watch(state_->compose().openComposes);
    refresh();
}

BannerHost::~BannerHost() {
    // The connections and the queued refresh go first, so neither calls into a host being
    // destroyed. The banner is taken out of the revealer before the members are freed, because
    // banner_ owns the widget.
    lifetime_.reset();
    pendingRefresh_.disconnect();
    releaseAnimation(fade_);
    revealer_.unset_child();
}

// Settled means that no fade is playing and the revealer has reached its target. A refresh that is
// still queued does not count.
bool BannerHost::isSettled() const {
    const bool fading = fade_ && adw_animation_get_state(fade_) == ADW_ANIMATION_PLAYING;
    return !fading && revealer_.get_child_revealed() == revealer_.get_reveal_child();
}

void BannerHost::fadeTo(double opacity) {
    // The banner fades while it moves in or out from the bottom edge.
    releaseAnimation(fade_);
    // Starts from the present opacity: a banner dismissed while fading in, say at 0.4, fades out
    // from 0.4 without a jump. The earlier animation is released first, so that two do not set the
    // opacity in turn.
    fade_ = makeTimedAnimation(*this, get_opacity(), opacity, 200, ADW_EASE_IN_OUT_CUBIC,
                               [this](double value) { set_opacity(value); });
    adw_animation_play(fade_);
}

void BannerHost::scheduleRefresh() {
    // Several properties change in one operation: one refresh on the next turn, ahead of
    // the next frame. Behind the frames, a window that keeps painting (the countdown ring
    // itself) would keep a banner that should have left on screen.
    if (pendingRefresh_.connected()) return;
    pendingRefresh_ = Glib::signal_idle().connect(
        [this] {
            refresh();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE + 10);
}

// Picks the banner for the present state and gives it a key that stands for its content. The
// switch below reads the optionals without a test, so it relies on chooseBanner() naming a kind
// only when the matching input is true.
void BannerHost::refresh() {
    pendingRefresh_.disconnect();
    const BannerInputs inputs{
        .hasPendingSend = state_->compose().pendingSend.get().has_value(),
        .showsPendingSendBanner = state_->compose().showsPendingSendBanner(),
        .hasPendingUndo = state_->actions().pendingUndo.get().has_value(),
        .hasStatusMessage = state_->statusLine().statusMessage.get().has_value(),
    };
    const BannerKind kind = chooseBanner(inputs);
    std::string key;
    switch (kind) {
    case BannerKind::undoSend:
        // The id marks which message is held, so a second message sent right after the first gets
        // a new banner with its own countdown.
        key = "send " + keyOf(state_->compose().pendingSend.get()->id);
        break;
    case BannerKind::undoChange:
        key = "undo " + keyOf(state_->actions().pendingUndo.get()->id);
        break;
    case BannerKind::status:
        // The flags are part of the key along with the text: "Saved" as plain information gives
        // "status i - Saved", and the same text as an error gives "status e - Saved", which builds
        // a new banner.
        key = std::string("status ") + (state_->statusLine().statusIsError.get() ? "e " : "i ") +
              (state_->statusLine().showsMessageSentStatus() ? "s " : "- ") + *state_->statusLine().statusMessage.get();
        break;
    case BannerKind::none:
        break;
    }
    if (kind == shown_ && key == shownKey_) return;
    // Stored before the revealer is touched, because its child_revealed handler reads shown_ and
    // can run inside set_reveal_child().
    shown_ = kind;
    shownKey_ = key;
    if (kind == BannerKind::none) {
        revealer_.set_reveal_child(false);
        fadeTo(0);
        // When the revealer closes at once, as it does without animations, there is no slide to
        // wait for. If the handler has already dropped the banner, this does nothing.
        if (!revealer_.get_child_revealed()) dropBanner();
        return;
    }
    // A new change or text replaces the banner instead of updating it.
    const bool entering = !revealer_.get_reveal_child();
    dropBanner();
    banner_ = makeBanner(kind);
    revealer_.set_child(*banner_);
    revealer_.set_reveal_child(true);
    // Only a banner that comes in while the revealer is closed or closing fades in; one that
    // replaces a visible banner appears at full strength in its place.
    if (entering) {
        set_opacity(0);
        fadeTo(1);
    }
}

void BannerHost::dropBanner() {
    if (!banner_) return;
    // The pointer often rests on the banner's Undo or dismiss button when it goes: made
    // insensitive first, the window moves its pointer target off the banner, which would
    // otherwise keep pointing at a freed widget and misroute the following events.
    banner_->set_sensitive(false);
    // The revealer lets go of the widget before banner_ frees it, so it is not destroyed while it
    // still has a parent.
    revealer_.unset_child();
    banner_.reset();
}

// Builds the view for a kind from the state's present values. The callbacks capture the state and
// not the host, so the state must outlive the banner. A change they cause reaches refresh()
// through the idle queue, so the banner is not freed while its own button is still handling the
// click.
std::unique_ptr<Gtk::Widget> BannerHost::makeBanner(BannerKind kind) {
    state::AppState* state = state_;
    switch (kind) {
    case BannerKind::undoSend: {
        const auto& pending = *state->compose().pendingSend.get();
        return std::make_unique<UndoSendBannerView>(
            pending.queuedAt, pending.sendAt, [state] { state->compose().cancelPendingSend(); },
            [state] { spawn(state->scheduler(), state->compose().sendHeldMessageNow()); }, state->scheduler());
    }
    case BannerKind::undoChange:
        return std::make_unique<UndoChangeBannerView>(
            state->actions().pendingUndo.get()->title,
            [state] { spawn(state->scheduler(), state->actions().undoPendingChange()); },
            [state] { state->actions().dismissPendingUndo(); });
    case BannerKind::status:
        return std::make_unique<StatusBannerView>(*state->statusLine().statusMessage.get(), state->statusLine().statusIsError.get(),
                                                  state->statusLine().showsMessageSentStatus(),
                                                  [state] { state->statusLine().dismissStatus(); });
    case BannerKind::none:
        break;
    }
    // Reached for none, which refresh() deals with before it calls this. Since refresh() uses the
    // result without a null test, a new kind needs a case of its own above.
    return nullptr;
}

}  // namespace nalvo::ui
