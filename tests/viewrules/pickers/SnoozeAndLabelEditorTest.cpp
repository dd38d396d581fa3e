/*
 * Checks the texts and rules behind the snooze menu, the custom snooze sheet, the label colours
 * and the label editor. The snooze tests build instants from London clock times in March 2024 and
 * pass now, zone and locale in, so the results do not depend on the machine's clock or settings.
 * The palette tests cover reading a colour and choosing its text colour. The editor tests follow a
 * label into editable fields and back into the JSON body of an update.
 */
#include "labels/LabelPalette.h"
#include "viewrules/pickers/LabelEditorRules.h"
#include "viewrules/pickers/SnoozeTexts.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace nalvo;
using namespace nalvo::pickers;

namespace {

constexpr const char* zone = "Europe/London";

// Turns a London clock time in March 2024 into an instant. The values must form a real date and
// time, since GLib returns null for others. Both GLib objects are owned here and released before
// returning; the instant holds a plain number and outlives them.
Instant at(int day, int hour, int minute = 0) {
    GTimeZone* tz = g_time_zone_new_identifier(zone);
    GDateTime* date = g_date_time_new(tz, 2024, 3, day, hour, minute, 0);
    const Instant instant = Instant::fromUnixMicroseconds(g_date_time_to_unix(date) * 1000000);
    g_date_time_unref(date);
    g_time_zone_unref(tz);
    return instant;
}

std::vector<std::string> menu(Instant now) {
    std::vector<std::string> titles;
    for (const auto& entry : snoozeMenuEntries(now, zone, "en_GB")) titles.push_back(entry.title);
    return titles;
}

// The wake-up times are written as every other time is: the locale's clock, or the
// one the desktop chose.
TEST(SnoozeTexts, TimesFollowTheLocalesClock) {
    const Instant wake = at(13, 13, 5);
    const Instant now = at(13, 10);
    EXPECT_EQ(snoozeDateLabel(wake, now, zone, "en_GB"), "13:05");
    // The gap before PM is U+202F, a narrow no-break space, so a text with an ordinary space would
    // not match. The @hours keyword in the locales below overrides the clock the region would use.
    EXPECT_EQ(snoozeDateLabel(wake, now, zone, "en_US"), "1:05\u202FPM");
    EXPECT_EQ(snoozeDateLabel(wake, now, zone, "en_US@hours=h23"), "13:05");
    EXPECT_EQ(snoozeDateLabel(wake, now, zone, "en_GB@hours=h12"), "1:05\u202Fpm");
    EXPECT_EQ(snoozeDateLabel(at(14, 8), now, zone, "en_US"), "Tomorrow 8:00\u202FAM");
}

// The sheet's hour field is written on the same clock, and a typed hour stays in the
// half of the day the field was in.
TEST(SnoozeTexts, TheHourFieldFollowsTheLocalesClock) {
    struct Case {
        int hour;
        const char* locale;
        SnoozeHourField field;
    };
    // On a 12-hour clock both midnight and noon are written as 12, and only the second part tells
    // them apart. On a 24-hour clock that part is empty.
    for (const auto& c : std::vector<Case>{
             {0, "en_US", {"12", "AM"}},
             {9, "en_US", {"9", "AM"}},
             {12, "en_US", {"12", "PM"}},
             {14, "en_GB@hours=h12", {"2", "pm"}},
             {14, "en_GB", {"14", ""}},
             {0, "en_US@hours=h23", {"0", ""}},
         }) {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.hour));
        EXPECT_EQ(snoozeHourField(c.hour, c.locale), c.field);
    }
    struct Typed {
        const char* text;
        int current;
        const char* locale;
        std::optional<int> hour;
    };
    // On a 12-hour clock the current hour picks the half of the day: 9 typed at 14 gives 9 + 12 =
    // 21, and 12 typed at 3 gives 0. Hours outside 1 to 12 are refused there. On a 24-hour clock
    // the current hour plays no part, and 24 is refused.
    for (const auto& c : std::vector<Typed>{
             {"9", 14, "en_US", 21},
             {"9", 3, "en_US", 9},
             {"12", 3, "en_US", 0},
             {"12", 20, "en_US", 12},
             {" 7 ", 13, "en_US", 19},
             {"13", 3, "en_US", std::nullopt},
             {"0", 3, "en_US", std::nullopt},
             {"13", 3, "en_GB", 13},
             {"24", 3, "en_GB", std::nullopt},
             {"x", 3, "en_GB", std::nullopt},
             {"", 3, "en_GB", std::nullopt},
         }) {
        SCOPED_TRACE(std::string(c.locale) + " '" + c.text + "'");
        EXPECT_EQ(snoozeHourFromText(c.text, c.current, c.locale), c.hour);
    }
}

// 13 March 2024 is a Wednesday.
TEST(SnoozeTexts, MenuAroundTheEveningCutOffs) {
    struct Case {
        const char* name;
        Instant now;
        std::vector<std::string> expected;
    };
    // Entries are in time order, and Later Today is three hours from now: at 18:00 that is 21:00,
    // after Tonight. At 19:45 Tonight is dropped, being 15 minutes away, and at 21:00 Later Today
    // is dropped, as it would fall on midnight. From Monday 07:00 the next Monday 08:00 is seven
    // days and one hour away, so it gets a full date; from 10:00 it is less than seven days and
    // "Mon" is enough.
    const Case cases[] = {
        {"Wednesday 10:00", at(13, 10),
         {"Later Today  13:00", "Tonight  20:00", "Tomorrow  Tomorrow 08:00", "This Weekend  Sat 08:00",
          "Next Week  Mon 08:00"}},
        {"Wednesday 18:00", at(13, 18),
         {"Tonight  20:00", "Later Today  21:00", "Tomorrow  Tomorrow 08:00", "This Weekend  Sat 08:00",
          "Next Week  Mon 08:00"}},
        {"Wednesday 19:45", at(13, 19, 45),
         {"Later Today  22:45", "Tomorrow  Tomorrow 08:00", "This Weekend  Sat 08:00", "Next Week  Mon 08:00"}},
        {"Wednesday 21:00", at(13, 21), {"Tomorrow  Tomorrow 08:00", "This Weekend  Sat 08:00", "Next Week  Mon 08:00"}},
        {"Monday 07:00, next week more than seven days away", at(11, 7),
         {"Later Today  10:00", "Tonight  20:00", "Tomorrow  Tomorrow 08:00", "This Weekend  Sat 08:00",
          "Next Week  18 Mar 2024 08:00"}},
        {"Monday 10:00", at(11, 10),
         {"Later Today  13:00", "Tonight  20:00", "Tomorrow  Tomorrow 08:00", "This Weekend  Sat 08:00",
          "Next Week  Mon 08:00"}},
    };
    for (const auto& c : cases) EXPECT_EQ(menu(c.now), c.expected) << c.name;
}

TEST(SnoozeTexts, SheetTitleAndStart) {
    EXPECT_EQ(snoozeSheetTitle(0), "Snooze until");
    EXPECT_EQ(snoozeSheetTitle(1), "Snooze until");
    EXPECT_EQ(snoozeSheetTitle(3), "Snooze 3 conversations until");
    EXPECT_EQ(customSnoozeStart(at(13, 10, 30), zone), at(14, 10, 30));
    // Across the change to summer time the clock time is kept.
    EXPECT_EQ(customSnoozeStart(at(30, 12), zone), at(31, 12));
}

TEST(LabelPalette, ParserAndContrast) {
    const std::array<double, 3> first{251 / 255.0, 76 / 255.0, 47 / 255.0};
    // Spaces and # signs are stripped from both ends in any mix, and six hex digits of either case
    // have to remain.
    for (const char* text : {"#fb4c2f", "fb4c2f", "##fb4c2f", " #fb4c2f ", "#FB4C2F", "# #fb4c2f#"})
        EXPECT_EQ(LabelPalette::rgbComponents(text), first) << '"' << text << '"';
    // "#ééé" has three letters but six bytes in UTF-8, so a length check alone would let it
    // through.
    for (const char* text : {"#fb4c2", "#fb4c2f00", "", "#", "#fb4c2g", "#fb 4c2f", "\t#fb4c2f", "+fb4c2f", "#ééé"})
        EXPECT_FALSE(LabelPalette::rgbComponents(text)) << '"' << text << '"';
    // The plus sign counts as one of the six characters and is read as a sign, which leaves
    // 0fffff: 15, 255, 255.
    EXPECT_EQ(LabelPalette::rgbComponents("+fffff"), (std::array<double, 3>{15 / 255.0, 1.0, 1.0}));

    EXPECT_EQ(LabelPalette::textColorFor("#999999"), "#ffffff");
    EXPECT_EQ(LabelPalette::textColorFor("#cccccc"), "#000000");
    EXPECT_EQ(LabelPalette::textColorFor("#666666"), "#ffffff");
    // A colour that cannot be read gets black text.
    EXPECT_EQ(LabelPalette::textColorFor("nonsense"), "#000000");

    const auto& colors = LabelPalette::colors();
    // Stops the test on a wrong size, because front() and back() need a list that is not empty.
    ASSERT_EQ(colors.size(), 28u);
    EXPECT_EQ(colors.front(), (LabelPalette::Color{"#fb4c2f", "#ffffff"}));
    EXPECT_EQ(colors.back(), (LabelPalette::Color{"#efefef", "#000000"}));
    const std::string blackText[] = {"#ffad47", "#fad165", "#43d692", "#f691b3", "#eaa041", "#f2c960",
                                     "#3dc789", "#d5ae49", "#cccccc", "#efefef"};
    for (const auto& color : colors) {
        const bool black = std::find(std::begin(blackText), std::end(blackText), color.background) != std::end(blackText);
        EXPECT_EQ(color.text, black ? "#000000" : "#ffffff") << color.background;
    }
}

model::MailLabel label(const std::string& name) {
    model::MailLabel l;
    l.gmailLabelId = "Label_7";
    l.name = name;
    l.type = "user";
    return l;
}

TEST(LabelEditorRules, LoadAndSave) {
    auto nested = label("Work/Projects");
    // Upper case on purpose: the colour still has to be found in the palette, whose entries are
    // lower case.
    nested.colorBackground = "#FB4C2F";
    nested.labelListVisibility = "labelHide";
    nested.messageListVisibility = "hide";
    const auto fields = labelEditorFields(nested);
    EXPECT_EQ(fields.leafName, "Projects");
    EXPECT_EQ(fields.color, LabelPalette::colors().front());
    EXPECT_FALSE(fields.showInLabelList);
    EXPECT_FALSE(fields.showOnMessages);
    EXPECT_EQ(insideLine(nested), "Inside Work");
    EXPECT_EQ(insideLine(label("Top")), std::nullopt);

    auto plain = label("Top");
    // Not a palette colour, so the editor starts with no colour chosen. The visibilities are unset
    // and count as shown.
    plain.colorBackground = "#123456";
    const auto plainFields = labelEditorFields(plain);
    EXPECT_FALSE(plainFields.color);
    EXPECT_TRUE(plainFields.showInLabelList);
    EXPECT_TRUE(plainFields.showOnMessages);

    EXPECT_FALSE(canSaveLabel("  \t ", false));
    // A true second argument refuses even a good name.
    EXPECT_FALSE(canSaveLabel("Plans", true));
    EXPECT_TRUE(canSaveLabel("\n", false));  // line breaks are not white space here
    // The typed text is trimmed and replaces only the last part of the path; the parent stays in
    // front.
    EXPECT_EQ(labelFullName(nested, "  Plans "), "Work/Plans");
    EXPECT_EQ(labelFullName(plain, " a/b "), "a/b");

    struct Case {
        const char* name;
        model::MailLabel label;
        LabelEditorFields fields;
        nlohmann::json expected;
    };
    auto renamed = fields;
    renamed.leafName = "Plans";
    auto untouched = plainFields;
    // The name is sent only when it changed and the colour only when one is chosen, while both
    // visibilities are present in either case. For the second label the body has no colour entry
    // at all, so its #123456 is not mentioned.
    const Case cases[] = {
        {"renamed, coloured, hidden", nested, renamed,
         {{"name", "Work/Plans"},
          {"color", {{"backgroundColor", "#fb4c2f"}, {"textColor", "#ffffff"}}},
          {"labelListVisibility", "labelHide"},
          {"messageListVisibility", "hide"}}},
        {"nothing changed, no colour", plain, untouched,
         {{"labelListVisibility", "labelShow"}, {"messageListVisibility", "show"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(labelUpdateBody(c.label, c.fields), c.expected) << c.name;
}

}  // namespace
