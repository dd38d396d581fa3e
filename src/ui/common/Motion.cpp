#include "ui/common/Motion.h"

#include <gtkmm/settings.h>

#include <cmath>
#include <numbers>

namespace nalvo::ui {

namespace {
struct ValueSink {
    std::function<void(double)> onValue;
};

void deliver(double value, gpointer data) {
    auto* sink = static_cast<ValueSink*>(data);
    if (sink->onValue) sink->onValue(value);
}

void dropSink(gpointer data) { delete static_cast<ValueSink*>(data); }

AdwAnimationTarget* targetFor(std::function<void(double)> onValue) {
    return adw_callback_animation_target_new(deliver, new ValueSink{std::move(onValue)}, dropSink);
}
}  // namespace

bool animationsEnabled() {
    auto settings = Gtk::Settings::get_default();
    return !settings || settings->property_gtk_enable_animations().get_value();
}

AdwSpringParams* springParams(double response, double dampingFraction) {
    const double stiffness = std::pow(2 * std::numbers::pi / response, 2);
    return adw_spring_params_new(dampingFraction, 1.0, stiffness);
}

AdwAnimation* makeSpringAnimation(Gtk::Widget& widget, double from, double to, double response,
                                  double dampingFraction, std::function<void(double)> onValue) {
    // The animation takes over the spring parameters and the target.
    return adw_spring_animation_new(widget.gobj(), from, to, springParams(response, dampingFraction),
                                    targetFor(std::move(onValue)));
}

AdwAnimation* makeTimedAnimation(Gtk::Widget& widget, double from, double to, unsigned durationMs,
                                 AdwEasing easing, std::function<void(double)> onValue) {
    AdwAnimation* animation =
        adw_timed_animation_new(widget.gobj(), from, to, durationMs, targetFor(std::move(onValue)));
    adw_timed_animation_set_easing(ADW_TIMED_ANIMATION(animation), easing);
    return animation;
}

void releaseAnimation(AdwAnimation*& animation) {
    if (!animation) return;
    // A pause stops the frame-clock ticks without delivering another value.
    adw_animation_pause(animation);
    g_object_unref(animation);
    animation = nullptr;
}

}  // namespace nalvo::ui
