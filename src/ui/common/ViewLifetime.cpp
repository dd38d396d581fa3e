/*
 * Ties connections, idle calls and scheduler timers to one owner. A posted timer callback is not
 * withdrawn; it carries a weak pointer to a token held in timers_. Erasing that entry expires the
 * token, and the callback then returns before touching `this`.
 */
#include "ui/common/ViewLifetime.h"

#include <glibmm/main.h>

#include <algorithm>

namespace nalvo::ui {

ViewLifetime::~ViewLifetime() {
    reset();
}

ViewLifetime& ViewLifetime::operator+=(sigc::connection connection) {
    // One-shot connections end by themselves: drop those before keeping another.
    std::erase_if(connections_, [](const sigc::connection& held) { return !held.connected(); });
    connections_.push_back(std::move(connection));
    return *this;
}

void ViewLifetime::reset() {
    for (auto& connection : connections_) connection.disconnect();
    connections_.clear();
    timers_.clear();
    // Replacing the token expires those handed out earlier and leaves the object ready for new
    // work.
    alive_ = std::make_shared<int>(0);
}

void ViewLifetime::idle(std::function<void()> work) {
    *this += Glib::signal_idle().connect([work = std::move(work)] {
        work();
        return false;
    });
}

ViewLifetime::TimerKey ViewLifetime::after(Scheduler& scheduler, Duration delay, std::function<void()> work) {
    const TimerKey key = nextKey_++;
    auto live = std::make_shared<int>(0);
    scheduler.postAfter(delay, [this, key, live = std::weak_ptr<const void>(live), work = std::move(work)] {
        if (live.expired()) return;
        // Erased first, so isPending(key) is false inside the work; no member is touched
        // afterwards, as the work may destroy this object.
        timers_.erase(key);
        work();
    });
    timers_[key] = std::move(live);
    return key;
}

ViewLifetime::TimerKey ViewLifetime::every(Scheduler& scheduler, Duration interval, std::function<void()> work) {
    const TimerKey key = nextKey_++;
    auto live = std::make_shared<int>(0);
    arm(scheduler, key, live, interval, std::make_shared<std::function<void()>>(std::move(work)));
    timers_[key] = std::move(live);
    return key;
}

// Each round passes on the same weak token, so one erase stops the whole chain. The shared `work`
// keeps its captured state from tick to tick.
void ViewLifetime::arm(Scheduler& scheduler, TimerKey key, std::weak_ptr<const void> live, Duration interval,
                       std::shared_ptr<std::function<void()>> work) {
    scheduler.postAfter(interval, [this, &scheduler, key, live, interval, work] {
        if (live.expired()) return;
        // Set again first: the work may cancel it, or end the lifetime.
        arm(scheduler, key, live, interval, work);
        (*work)();
    });
}

void ViewLifetime::cancel(TimerKey key) {
    timers_.erase(key);
}

}  // namespace nalvo::ui
