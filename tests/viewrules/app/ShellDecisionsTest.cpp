/*
 * Checks small decisions behind the app's shell: where an opened URL goes, which zoom comes next,
 * when the launcher icon hides, how windows are identified and sized, and how the version line
 * reads. The functions get their facts as arguments, apart from the build's own version, so no
 * window or desktop is needed. The tests share no state and can run in any order.
 */
#include "viewrules/app/AboutText.h"
#include "viewrules/app/ActivationPolicy.h"
#include "viewrules/app/OpenedURL.h"
#include "viewrules/app/WindowScenes.h"
#include "viewrules/app/ZoomLevels.h"

#include <gtest/gtest.h>

namespace nalvo::app {
namespace {

// The scheme is the text before the colon and has to match as a whole: "mailtox:" is ignored
// although it begins with "mailto". Text without a usable scheme, even an empty string, also gives
// ignored instead of an error.
TEST(OpenedURL, RoutesByTheSchemeIgnoringCase) {
    const struct {
        const char* url;
        OpenedURLRoute route;
    } cases[] = {
        {"mailto:ada@example.com", OpenedURLRoute::mailto},
        {"MAILTO:ada@example.com", OpenedURLRoute::mailto},
        {"Mailto:?subject=Hi", OpenedURLRoute::mailto},
        {"nalvo://message/%3Cid%40example.com%3E", OpenedURLRoute::deepLink},
        {"NALVO://message/x", OpenedURLRoute::deepLink},
        {"https://accounts.google.com/o/oauth2", OpenedURLRoute::ignored},
        {"file:///home/ann/mail.eml", OpenedURLRoute::ignored},
        {"mailtox:ada@example.com", OpenedURLRoute::ignored},
        {"ada@example.com", OpenedURLRoute::ignored},  // no scheme
        {":mailto", OpenedURLRoute::ignored},
        {"1mailto:x", OpenedURLRoute::ignored},       // a scheme starts with a letter
        {"mail to:x", OpenedURLRoute::ignored},
        {"", OpenedURLRoute::ignored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(routeOpenedURL(c.url), c.route);
    }
}

TEST(ZoomLevels, StepsAlongTheLevelsAndClampsAtBothEnds) {
    const struct {
        std::int64_t current, step, expected;
    } cases[] = {
        {100, 1, 110}, {110, 1, 125}, {125, 1, 150}, {175, 1, 200}, {200, 1, 200},
        {100, -1, 90}, {90, -1, 80},  {80, -1, 80},  {150, -2, 110}, {80, 100, 200},
        {200, -100, 80}, {150, 0, 100},
        {105, 1, 110},  // not a level: counts as 100
        {0, -1, 90},
        {100, INT64_MAX, 200}, {100, INT64_MIN, 80},
    };
    // A step counts positions in the list of levels, not percent: from 150, -2 passes 125 and
    // lands on 110. A current value outside the list starts from 100, so 0 with -1 gives 90. The
    // INT64_MAX and INT64_MIN steps would overflow if they were added to a position unchecked, yet
    // they have to end at 200 and 80.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " step " + std::to_string(c.step));
        EXPECT_EQ(steppedZoom(c.current, c.step), c.expected);
    }
    EXPECT_TRUE(isZoomLevel(125));
    EXPECT_FALSE(isZoomLevel(120));
}

TEST(ActivationPolicy, HidesTheLauncherIconOnlyWhileTheTrayIconIsAvailable) {
    using J = std::optional<nlohmann::json>;
    const struct {
        const char* name;
        // An empty optional is a setting that was never stored, which is not the same as a stored
        // false: a missing tray setting counts as on, a missing hide setting as off. Text in place
        // of a boolean falls back to the same defaults.
        J showsTray, hides;
        bool fullScreen, expected;
    } cases[] = {
        {"nothing stored", {}, {}, false, false},
        {"hide, tray not stored", {}, true, false, true},
        {"hide, tray on", true, true, false, true},
        {"hide, tray stored off", false, true, false, false},
        {"tray off without hiding", false, {}, false, false},
        {"hide stored as text", {}, "true", false, false},
        {"tray stored as text counts as on", "false", true, false, true},
        {"a full-screen window keeps the icon", {}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hidesLauncherIcon(c.showsTray, c.hides, c.fullScreen), c.expected);
    }
    EXPECT_TRUE(showsMainWindowAtStart(false, true));
    EXPECT_FALSE(showsMainWindowAtStart(true, true));
    EXPECT_TRUE(showsMainWindowAtStart(true, false));  // no tray host: the window is the way in
}

TEST(WindowScenes, IdentifiersBeginWithTheSceneAndSizesFollowTheScene) {
    const UUID draft = UUID::random();
    const WindowKey compose{WindowRole::compose, draft};
    EXPECT_EQ(compose.identifier(), "compose-" + draft.text());
    EXPECT_TRUE(identifierHasScene(compose.identifier(), WindowRole::compose));
    EXPECT_FALSE(identifierHasScene(compose.identifier(), WindowRole::main));
    EXPECT_EQ((WindowKey{WindowRole::main, std::nullopt}).identifier(), "main");
    // The draft's id is part of the key, so compose windows for different drafts are different
    // windows, while the same draft gives an equal key.
    EXPECT_NE(compose, (WindowKey{WindowRole::compose, UUID::random()}));
    EXPECT_EQ(compose, (WindowKey{WindowRole::compose, draft}));

    const struct {
        WindowRole role;
        const char* title;
        int width, height;
    } scenes[] = {
        {WindowRole::main, "Nalvo", 960, 640},
        {WindowRole::compose, "Compose", 720, 800},
        {WindowRole::messageSource, "Original Message", 820, 680},
        {WindowRole::about, "About Nalvo", 0, 0},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.title);
        EXPECT_EQ(windowScene(s.role).title, s.title);
        EXPECT_EQ(windowScene(s.role).defaultWidth, s.width);
        EXPECT_EQ(windowScene(s.role).defaultHeight, s.height);
    }
}

TEST(AboutText, VersionLineWithDashesForMissingParts) {
    EXPECT_EQ(aboutVersionLine("1.4", "27"), "Version 1.4 (27)");
    EXPECT_EQ(aboutVersionLine(std::nullopt, std::nullopt), "Version \u2014 (\u2014)");
    // An empty part reads like a missing one, so the brackets never stand empty.
    EXPECT_EQ(aboutVersionLine("1.4", ""), "Version 1.4 (\u2014)");
    // The build in brackets varies, so just the start is compared. The number here has to change
    // together with the project's version.
    EXPECT_TRUE(currentVersionLine().starts_with("Version 0.1.0 (")) << currentVersionLine();
}

}  // namespace
}  // namespace nalvo::app
