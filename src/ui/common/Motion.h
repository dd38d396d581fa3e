#pragma once

#include <adwaita.h>
#include <gtkmm/widget.h>

#include <functional>

namespace nalvo::ui {

// The desktop's animation setting (the "reduce motion" of the views): false when
// gtk-enable-animations is off.
bool animationsEnabled();

// A spring as response (seconds) and damping fraction, in libadwaita's terms.
AdwSpringParams* springParams(double response, double dampingFraction);

// A libadwaita animation of `widget` whose value goes to `onValue`; owned by the
// caller (release with releaseAnimation before the widget goes).
AdwAnimation* makeSpringAnimation(Gtk::Widget& widget, double from, double to, double response,
                                  double dampingFraction, std::function<void(double)> onValue);
AdwAnimation* makeTimedAnimation(Gtk::Widget& widget, double from, double to, unsigned durationMs,
                                 AdwEasing easing, std::function<void(double)> onValue);
// Stops the animation without another value and drops it; null is fine.
void releaseAnimation(AdwAnimation*& animation);

}  // namespace nalvo::ui
