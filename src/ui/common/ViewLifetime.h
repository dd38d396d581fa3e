#pragma once

#include "base/Scheduler.h"

#include <sigc++/connection.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace nalvo::ui {

// What a view holds while it lives: its connections to signals of objects that
// outlive it, its timers on the scheduler (so a test's fake clock drives them), and
// a guard for work that may finish after the view is gone (idle calls,
// asynchronous completions, tasks). Ending it, with the view or by `reset`,
// disconnects and cancels all it holds and expires the guards handed out so far.
class ViewLifetime {
public:
    using TimerKey = std::uint64_t;

    ViewLifetime() = default;
    ~ViewLifetime();
    ViewLifetime(const ViewLifetime&) = delete;
    ViewLifetime& operator=(const ViewLifetime&) = delete;

    // Kept connected until the end.
    ViewLifetime& operator+=(sigc::connection connection);
    void reset();

    // `work` made to do nothing once this lifetime has ended.
    template <class F>
    auto guard(F work) const {
        return [alive = token(), work = std::move(work)](auto&&... arguments) mutable {
            if (!alive.expired()) work(std::forward<decltype(arguments)>(arguments)...);
        };
    }
    // For work that checks for itself, such as a task between its steps.
    std::weak_ptr<const void> token() const { return alive_; }

    // Runs `work` once the main loop is idle, unless the lifetime ends first.
    void idle(std::function<void()> work);

    // Timers on `scheduler`. An `every` timer fires first after one `interval`. A
    // timer cancelled or ended with the lifetime does nothing when its time comes, so
    // nothing here calls the scheduler again: a view may outlive it.
    TimerKey after(Scheduler& scheduler, Duration delay, std::function<void()> work);
    TimerKey every(Scheduler& scheduler, Duration interval, std::function<void()> work);
    template <class Rep, class Period>
    TimerKey after(Scheduler& scheduler, std::chrono::duration<Rep, Period> delay, std::function<void()> work) {
        return after(scheduler, std::chrono::ceil<Duration>(delay), std::move(work));
    }
    template <class Rep, class Period>
    TimerKey every(Scheduler& scheduler, std::chrono::duration<Rep, Period> interval, std::function<void()> work) {
        return every(scheduler, std::chrono::ceil<Duration>(interval), std::move(work));
    }
    // Keys of timers that fired or were cancelled are ignored.
    void cancel(TimerKey key);
    bool isPending(TimerKey key) const { return timers_.contains(key); }

private:
    void arm(Scheduler& scheduler, TimerKey key, std::weak_ptr<const void> live, Duration interval,
             std::shared_ptr<std::function<void()>> work);

    std::vector<sigc::connection> connections_;
    std::map<TimerKey, std::shared_ptr<const void>> timers_;  // each pending timer's token
    TimerKey nextKey_ = 1;
    std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

}  // namespace nalvo::ui
