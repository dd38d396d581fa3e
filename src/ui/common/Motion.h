#pragma once

#include <adwaita.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <vector>

namespace nalvo::ui {

// The desktop's animation setting (the "reduce motion" of the views): false when
// gtk-enable-animations is off.
bool animationsEnabled();

// Follows whether the desktop asks for less motion: animations turned off
// (gtk-enable-animations), or the reduced-motion preference of the desktop's settings
// portal (and of GTK, where it has one). Tells `onChange` at once and on each change.
class ReducedMotionWatcher {
public:
    explicit ReducedMotionWatcher(std::function<void(bool)> onChange);
    ~ReducedMotionWatcher();
    ReducedMotionWatcher(const ReducedMotionWatcher&) = delete;
    ReducedMotionWatcher& operator=(const ReducedMotionWatcher&) = delete;

    bool reduced() const;

    // What the bus's callbacks hold: they may come after the watcher went.
    struct Link {
        ReducedMotionWatcher* owner = nullptr;
    };

private:
    static void busReady(GObject* source, GAsyncResult* result, gpointer link);
    static void portalAnswered(GObject* source, GAsyncResult* result, gpointer link);
    static void portalChanged(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                              gpointer link);
    void readPortal(const char* method);
    void takePortalValue(GVariant* value);
    void update();

    std::function<void(bool)> onChange_;
    std::shared_ptr<Link> link_;
    GtkSettings* settings_ = nullptr;
    std::vector<gulong> handlers_;
    GCancellable* cancellable_ = nullptr;
    GDBusConnection* bus_ = nullptr;
    guint portalSubscription_ = 0;
    bool portalReduced_ = false;
    bool triedRead_ = false;
    int told_ = -1;
};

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
