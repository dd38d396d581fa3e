#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace nalvo::test::ui {

// The desktop's settings portal, as far as the reduced-motion preference goes, on the
// test session's bus: it answers ReadOne (or, as an older portal, only Read) for
// org.freedesktop.appearance reduced-motion and announces changes with SettingChanged.
// One at a time; the name is given up when it goes.
class FakeSettingsPortal {
public:
    explicit FakeSettingsPortal(std::uint32_t reducedMotion, bool answersReadOne = true);
    ~FakeSettingsPortal();
    FakeSettingsPortal(const FakeSettingsPortal&) = delete;
    FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

    // Whether the portal's name is ours (wait for it before a reader asks).
    bool ready() const { return owned_; }
    // Changes the preference and announces it.
    void set(std::uint32_t reducedMotion);
    // Read and ReadOne calls answered so far.
    int reads() const { return reads_; }

private:
    static void call(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* parameters,
                     GDBusMethodInvocation* invocation, gpointer self);

    GDBusConnection* bus_ = nullptr;
    guint registration_ = 0;
    guint owner_ = 0;
    bool owned_ = false;
    bool answersReadOne_ = true;
    std::uint32_t value_ = 0;
    int reads_ = 0;
};

}  // namespace nalvo::test::ui
