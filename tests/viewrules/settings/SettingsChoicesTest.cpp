/*
 * Checks the values, labels, file names and folder paths offered by the settings choices. The
 * tests share no state and can run in any order. Most hold a table of inputs with the expected
 * results and compare it with what the tested functions return. For the delays, a stored number
 * takes two paths: one function turns it into a text, while choiceIndex finds its place in the
 * list, or nullopt when the list lacks it.
 */
#include "viewrules/settings/SettingsChoices.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nalvo::ui {
namespace {

TEST(SettingsChoices, MarkAsReadOffersSixDelaysWithTheirTexts) {
    struct Case {
        std::int64_t seconds;
        const char* label;
    };
    const Case cases[] = {{0, "Immediately"}, {2, "After 2 seconds"}, {5, "After 5 seconds"},
                          {10, "After 10 seconds"}, {30, "After 30 seconds"}, {-1, "Never"}};
    const auto choices = markReadDelayChoices();
    // Stops the test on a different size, because the loop below uses positions in choices to
    // index cases.
    ASSERT_EQ(choices.size(), std::size(cases));
    for (std::size_t i = 0; i < choices.size(); ++i) {
        EXPECT_EQ(choices[i], cases[i].seconds);
        EXPECT_EQ(markReadDelayLabel(cases[i].seconds), cases[i].label);
    }
    // -30 is not in the list, yet it reads the same as -1.
    EXPECT_EQ(markReadDelayLabel(-30), "Never");
    // A value from elsewhere (an imported file) matches no entry.
    EXPECT_EQ(choiceIndex(choices, 3), std::nullopt);
    // Positions count from zero, so the last of the six entries is 5.
    EXPECT_EQ(choiceIndex(choices, -1), 5u);
}

TEST(SettingsChoices, UndoSendRowsAndTheSwitch) {
    const auto choices = undoSendDelayChoices();
    const std::vector<std::int64_t> expected = {5, 10, 15, 20, 25, 30};
    EXPECT_EQ(std::vector<std::int64_t>(choices.begin(), choices.end()), expected);
    EXPECT_EQ(undoSendDelayLabel(15), "15 seconds");
    struct Case {
        std::int64_t stored;
        bool on;
        std::optional<std::size_t> shownEntry;
    };
    // Being on and having a row are separate: 3 counts as on although no row shows it, while 10 is
    // the second row and so gives 1.
    const Case cases[] = {{0, false, std::nullopt}, {10, true, 1}, {3, true, std::nullopt}, {30, true, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(undoSendIsOn(c.stored), c.on);
        EXPECT_EQ(choiceIndex(choices, c.stored), c.shownEntry);
    }
    // Switching on gives 10, not the shortest delay of 5. Switching off gives 0, which
    // undoSendIsOn reads as off.
    EXPECT_EQ(undoSendDelayForSwitch(true), 10);
    EXPECT_EQ(undoSendDelayForSwitch(false), 0);
}

TEST(SettingsChoices, ZoomLabelsMarkNormalSize) {
    EXPECT_EQ(zoomLevelLabel(100), "100% (normal)");
    EXPECT_EQ(zoomLevelLabel(80), "80%");
    EXPECT_EQ(zoomLevelLabel(125), "125%");
}

TEST(SettingsChoices, ExportFileNameCarriesTheUTCDate) {
    using namespace std::chrono;
    struct Case {
        sys_seconds at;
        const char* name;
    };
    // The last two cases lie one second apart across the new year, so a date that is off by one on
    // either side fails.
    const Case cases[] = {
        // 00:30 on 8 March two hours east of UTC is still 7 March in UTC.
        {sys_days{2026y / March / 7} + 22h + 30min, "Nalvo Settings 2026-03-07.json"},
        {sys_days{2026y / December / 31} + 23h + 59min + 59s, "Nalvo Settings 2026-12-31.json"},
        {sys_days{2027y / January / 1}, "Nalvo Settings 2027-01-01.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(settingsExportFileName(c.at), c.name);
}

TEST(SettingsChoices, TheHomeFolderShowsAsTilde) {
    struct Case {
        const char* folder;
        const char* home;
        const char* shown;
    };
    // The home folder may end in a slash, and an empty home leaves the path as it is.
    const Case cases[] = {
        {"/home/ann/Downloads", "/home/ann", "~/Downloads"},
        {"/home/ann", "/home/ann/", "~"},
        {"/srv/mail/attachments", "/home/ann", "/srv/mail/attachments"},
        // A neighbour whose name starts the same is not the home folder.
        {"/home/anna/Downloads", "/home/ann", "/home/anna/Downloads"},
        {"/home/ann/Downloads", "", "/home/ann/Downloads"},
    };
    for (const auto& c : cases) EXPECT_EQ(displayedFolderPath(c.folder, c.home), c.shown) << c.folder;
}

TEST(SettingsChoices, SidebarMailboxesLeaveOutSnoozedAndKeepTheSidebarOrder) {
    std::vector<std::string> unified;
    // Joining name and title lets one comparison cover the texts, their order and their number.
    for (const auto& choice : unifiedMailboxChoices()) unified.push_back(choice.name + "=" + choice.title);
    EXPECT_EQ(unified, (std::vector<std::string>{"UNREAD=Unread", "STARRED=Starred", "IMPORTANT=Important",
                                                 "DRAFT=Drafts", "SENT=Sent", "ARCHIVE=Archive", "SPAM=Spam",
                                                 "TRASH=Trash"}));
    std::vector<std::string> perAccount;
    for (const auto& choice : accountMailboxChoices()) perAccount.push_back(choice.name + "=" + choice.title);
    // The list for one account has no UNREAD entry; the rest keeps the order of the unified list.
    EXPECT_EQ(perAccount, (std::vector<std::string>{"STARRED=Starred", "IMPORTANT=Important", "DRAFT=Drafts",
                                                    "SENT=Sent", "ARCHIVE=Archive", "SPAM=Spam", "TRASH=Trash"}));
    const auto categories = hideableInboxCategories();
    EXPECT_EQ(categories.size(), 4u);
    // The count alone would not notice primary standing in for another category.
    for (const auto category : categories) EXPECT_NE(category, state::InboxCategory::primary);
}

}  // namespace
}  // namespace nalvo::ui
