/*
 * Checks that the desktop's clock setting, 12 or 24 hours, reaches the times the program writes.
 * The first test sets a locale and a setting by hand, calls followDesktopClockFormat and compares
 * the list's date and the snooze label for one fixed instant. The second runs the whole program
 * over a message dated now, switches the setting while it runs and reads the row's text after the
 * switch. Both change the default ICU locale and the settings key, which outlast a test, so they
 * save the locale first and put both back at the end.
 */
#include "app/DesktopClock.h"

#include "app/ShellFixture.h"
#include "model/DateDisplay.h"
#include "model/StableMessageID.h"
#include "store/MessageStore.h"
#include "ui/list/InboxListView.h"
#include "viewrules/pickers/SnoozeTexts.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace nalvo::app {
namespace {

// g_settings_new ends the process when its schema is not installed, so both tests ask here first
// and skip instead.
bool hasInterfaceSettings() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    // The lookup hands over a reference, released here; after that the pointer is compared with
    // null but not followed.
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

// The desktop's clock setting decides how the list and the snooze menu write times,
// both through the default locale. The tests run with the memory settings backend.
TEST(DesktopClock, TheDesktopsClockFormatReachesTheListAndTheSnoozeTimes) {
    if (!hasInterfaceSettings()) GTEST_SKIP() << "the desktop's interface settings are not installed";
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    const Instant now = Instant::parseISO8601("2025-03-01T19:05:00.000Z").value();
    // The first two rows set the clock against the locale's habit: en_US would write 7:05 PM and
    // must give 19:05, de_DE would write 19:05 and must give 7:05 PM. A setting that is ignored
    // therefore fails.
    for (const auto& [locale, setting, expected] :
         {std::tuple{"en_US", "24h", "19:05"}, std::tuple{"de_DE", "12h", "7:05\u202FPM"},
          std::tuple{"en_GB", "", "19:05"}}) {
        SCOPED_TRACE(std::string(locale) + " " + setting);
        icu::Locale::setDefault(icu::Locale(locale), status);
        if (*setting) {
            g_settings_set_string(settings, "clock-format", setting);
        } else {
            g_settings_reset(settings, "clock-format");  // the schema's default is "24h"
        }
        EXPECT_EQ(desktopClockSetting(), *setting ? setting : "24h");
        followDesktopClockFormat();
        // Read after followDesktopClockFormat, since the clock format travels in the default
        // locale and a name taken earlier would lack it.
        const std::string current = icu::Locale::getDefault().getName();
        EXPECT_EQ(model::DateDisplay(current, "UTC").formatListDate(now, now), expected);
        EXPECT_EQ(pickers::snoozeDateLabel(now, now, "UTC"), expected);
    }
    g_settings_reset(settings, "clock-format");
    g_object_unref(settings);
    icu::Locale::setDefault(before, status);
}

class DesktopClockShell : public testing::ShellFixture {};

// The desktop's clock switched while Nalvo runs: the list's dates follow at once, both
// ways.
TEST_F(DesktopClockShell, AChangeOfTheDesktopsClockShowsAtOnce) {
    if (!hasInterfaceSettings()) GTEST_SKIP() << "the desktop's interface settings are not installed";
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(settings, "clock-format", "24h");
    followDesktopClockFormat();  // as the program does before its first window

    const auto account = seedAccount("ada@example.com");
    {
        store::MessageStore messages(store::sharedDatabase(folders));
        messages.replaceLabels({{UUID::random(), account.id, "INBOX", "INBOX", "system"}}, account.id);
        model::MailMessage message;
        message.gmailMessageId = "m0";
        message.id = model::stableMessageID(account.id, message.gmailMessageId);
        message.accountId = account.id;
        message.gmailThreadId = "t0";
        message.subject = "Today";
        message.senderEmail = "grace@example.com";
        message.internalDate = Instant::now();  // today: the list shows its time
        message.labelIds = {"INBOX"};
        messages.upsertMessages({message});
    }
    makeApp();
    const auto onTwelveHours = [](const std::string& text) {
        return text.find("AM") != std::string::npos || text.find("PM") != std::string::npos;
    };
    // The row's date as shown now; empty while there is no such row.
    const auto shownDate = [&]() -> std::string {
        // Window, list and row are looked up afresh on each call, because none of them need exist
        // yet when the wait begins.
        auto* window = app->mainWindow();
        auto* list =
            window ? dynamic_cast<list::InboxListView*>(test::ui::findByName(*window, "inbox-list-view")) : nullptr;
        auto* row = list ? list->rowForMessage(model::stableMessageID(account.id, "m0")) : nullptr;
        return row ? row->trailingText() : "";
    };
    const int status2 = test::ui::runApplication(app, [&] {
        // An empty text holds neither AM nor PM, so without this wait the 24-hour check below
        // would pass with no row at all. The last wait excludes the empty text for the same
        // reason.
        ASSERT_TRUE(test::ui::waitUntil([&] { return !shownDate().empty(); }));
        EXPECT_FALSE(onTwelveHours(shownDate())) << shownDate();
        g_settings_set_string(settings, "clock-format", "12h");
        EXPECT_TRUE(test::ui::waitUntil([&] { return onTwelveHours(shownDate()); })) << shownDate();
        g_settings_set_string(settings, "clock-format", "24h");
        EXPECT_TRUE(test::ui::waitUntil([&] {
            const auto text = shownDate();
            return !text.empty() && !onTwelveHours(text);
        })) << shownDate();
        app->quit();
    });
    EXPECT_EQ(status2, 0);
    g_settings_reset(settings, "clock-format");
    g_object_unref(settings);
    icu::Locale::setDefault(before, status);
    // Comes after the locale is restored; called earlier it would run under this test's locale.
    model::DateDisplay::refreshCurrent();
}

}  // namespace
}  // namespace nalvo::app
