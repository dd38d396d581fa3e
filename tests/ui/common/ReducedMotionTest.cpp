#include "ui/common/Motion.h"

#include "CommonWidgetsFixture.h"
#include "support/ui/FakeSettingsPortal.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::FakeSettingsPortal;
using test::ui::waitUntil;

class ReducedMotion : public CommonWidgetsFixture {
protected:
    std::unique_ptr<ReducedMotionWatcher> watch() {
        told.clear();
        return std::make_unique<ReducedMotionWatcher>([this](bool reduced) { told.push_back(reduced); });
    }
    std::optional<bool> last() const { return told.empty() ? std::nullopt : std::optional(told.back()); }

    std::vector<bool> told;
};

// SettingChanged for reduced-motion, sent by a connection of its own that owns no name.
void announceFromAnotherConnection(std::uint32_t value) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(address, nullptr);
    GDBusConnection* other = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(g_dbus_connection_emit_signal(other, nullptr, "/org/freedesktop/portal/desktop",
                                              "org.freedesktop.portal.Settings", "SettingChanged",
                                              g_variant_new("(ssv)", "org.freedesktop.appearance", "reduced-motion",
                                                            g_variant_new_uint32(value)),
                                              nullptr));
    g_dbus_connection_flush_sync(other, nullptr, nullptr);
    g_object_unref(other);
}

// Animations turned off ask for less motion, at once and while the watcher lives.
TEST_F(ReducedMotion, FollowsTheDesktopsAnimationSetting) {
    auto watcher = watch();
    EXPECT_EQ(told, std::vector<bool>{false});
    setAnimations(false);
    EXPECT_EQ(last(), true);
    EXPECT_TRUE(watcher->reduced());
    setAnimations(true);
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
    // No portal on this bus: nothing more comes.
    EXPECT_FALSE(waitUntil([&] { return told.size() > 3; }, std::chrono::milliseconds(300)));
}

// The settings portal's preference counts: read when the watcher starts, followed when
// it changes; an older portal without ReadOne is asked with Read.
TEST_F(ReducedMotion, FollowsTheSettingsPortal) {
    for (const bool readOne : {true, false}) {
        SCOPED_TRACE(readOne ? "ReadOne" : "Read");
        FakeSettingsPortal portal(1, readOne);
        ASSERT_TRUE(waitUntil([&] { return portal.ready(); }));
        auto watcher = watch();
        ASSERT_TRUE(waitUntil([&] { return last() == true; }));
        EXPECT_GE(portal.reads(), 1);
        portal.set(0);
        ASSERT_TRUE(waitUntil([&] { return last() == false; }));
        portal.set(1);
        ASSERT_TRUE(waitUntil([&] { return last() == true; }));
        // Animations off as well, then on again: the portal still asks.
        setAnimations(false);
        setAnimations(true);
        EXPECT_EQ(last(), true);
        EXPECT_TRUE(watcher->reduced());
        portal.set(0);
        ASSERT_TRUE(waitUntil([&] { return last() == false; }));
        // Another program on the bus announcing the setting is not the portal.
        announceFromAnotherConnection(1);
        EXPECT_FALSE(waitUntil([&] { return last() == true; }, std::chrono::milliseconds(300)));
    }
}

// A watcher that goes while its question is on the bus is never called back.
TEST_F(ReducedMotion, AWatcherGoneBeforeTheAnswerHearsNothing) {
    FakeSettingsPortal portal(1);
    ASSERT_TRUE(waitUntil([&] { return portal.ready(); }));
    int calls = 0;
    {
        ReducedMotionWatcher watcher([&](bool) { ++calls; });
    }
    EXPECT_EQ(calls, 1);  // told at once, then gone
    portal.set(0);
    EXPECT_FALSE(waitUntil([&] { return calls > 1; }, std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace nalvo::ui::testing
