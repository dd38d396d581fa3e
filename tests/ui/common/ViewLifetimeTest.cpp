#include "base/ManualScheduler.h"
#include "support/ui/UiTest.h"
#include "ui/common/ViewLifetime.h"

#include <sigc++/signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace nalvo::ui {
namespace {

using namespace std::chrono_literals;

TEST(ViewLifetime, EndingItDisconnectsCancelsAndExpiresGuards) {
    ManualScheduler scheduler;
    sigc::signal<void()> changed;
    int signalled = 0, guarded = 0, once = 0, repeated = 0, idled = 0;
    std::function<void()> late;
    auto lifetime = std::make_unique<ViewLifetime>();
    *lifetime += changed.connect([&] { ++signalled; });
    late = lifetime->guard([&] { ++guarded; });
    lifetime->after(scheduler, 5s, [&] { ++once; });
    const auto minute = lifetime->every(scheduler, 1min, [&] { ++repeated; });
    lifetime->idle([&] { ++idled; });

    changed.emit();
    late();
    scheduler.advance(3min);  // on the fake clock
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(guarded, 1);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_TRUE(lifetime->isPending(minute));
    EXPECT_TRUE(test::ui::waitUntil([&] { return idled == 1; }));

    // Ending it: nothing held runs again; a timer's turn that comes passes without work.
    lifetime->idle([&] { ++idled; });
    lifetime.reset();
    changed.emit();
    late();
    scheduler.advance(5min);
    test::ui::observeFor(50ms);  // nothing held may run
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(guarded, 1);
    EXPECT_EQ(repeated, 3);
    EXPECT_EQ(idled, 1);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST(ViewLifetime, TimerWorkMayCancelItselfOrEndTheLifetime) {
    ManualScheduler scheduler;
    ViewLifetime lifetime;
    int ticks = 0;
    ViewLifetime::TimerKey key = 0;
    key = lifetime.every(scheduler, 1s, [&] {
        if (++ticks == 2) lifetime.cancel(key);
    });
    scheduler.advance(10s);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(lifetime.isPending(key));

    // A view that goes away from its own timer (a closing sheet): ASan sees no use after free.
    auto owner = std::make_unique<ViewLifetime>();
    int fired = 0;
    owner->every(scheduler, 1s, [&] {
        ++fired;
        owner.reset();
    });
    scheduler.advance(5s);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);

    // Windows close after the program's scheduler is gone: nothing is left to cancel.
    ViewLifetime outliving;
    {
        ManualScheduler shortLived;
        outliving.every(shortLived, 1min, [] {});
    }
    outliving.reset();
}

}  // namespace
}  // namespace nalvo::ui
