/*
 * Checks how a sender's avatar moves between a neutral disc, initials and a picture, and when it
 * asks for one. Avatars get their answers from a real SenderAvatarService whose network source is
 * replaced by a map and a log of requests. That source sleeps on the test scheduler, so nothing
 * arrives until a test moves the clock, which settle does while also running the GTK loop. Results
 * are read from the view's drawing and, where colour matters, from rendered pixels.
 */
#include "ui/people/SenderAvatarView.h"

#include "base/Sleep.h"
#include "support/SolidPicture.h"
#include "people/SenderAvatarService.h"
#include "support/PropertyWriter.h"
#include "ui/common/CommonWidgetsFixture.h"
#include "ui/people/SenderPictureTextures.h"
#include "ui/common/InitialsDisc.h"

#include <gtkmm/box.h>

#include <map>
#include <vector>

namespace nalvo::ui::testing {
namespace {

using test::ui::waitUntil;

// One flat colour means that a pixel read from the middle of an avatar tells which picture is
// shown, whatever size it was scaled to.
std::string pngBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return test::solidPNG(64, 64, red, green, blue);
}

// A sender picture service whose network source only counts what it is asked.
class SenderAvatarViewTest : public CommonWidgetsFixture {
protected:
    void SetUp() override {
        CommonWidgetsFixture::SetUp();
        make();
        people::SenderAvatarService::Sources sources;
        // The source is on unless a test sets gravatarFollowsTheSetting; from then on the
        // preference decides, and it is read again at each call.
        sources.gravatarPictures = [this] { return !gravatarFollowsTheSetting || state->preferences().gravatarPictures.get(); };
        sources.domainIconPictures = [] { return false; };
        sources.gravatarImage = [this](std::string email, int size) -> Task<std::optional<std::string>> {
            // Logged before the pause, so a question counts as soon as it is asked, even if its
            // answer never arrives.
            requests.emplace_back(email, size);
            // The network takes a second of the test's clock.
            co_await sleepFor(std::chrono::seconds(1));
            // An address missing from the map gets no picture, and the avatar then falls back to
            // initials.
            co_return gravatars.contains(email) ? std::optional(gravatars.at(email)) : std::nullopt;
        };
        service = std::make_unique<people::SenderAvatarService>(scheduler, std::move(sources));
        // The state gets a bare pointer while the fixture keeps ownership, so the pointer has to
        // be cleared before the service is destroyed.
        state->senderPictures().setService(service.get());
        onClearSenderPictureCache = [this] { service->clearCache(); };
    }

    // The avatars go first, then the tasks still waiting on the scheduler, since those use the
    // service and the fixture's maps. Only after that is the service taken out of the state and
    // destroyed.
    void TearDown() override {
        windows.clear();
        scheduler.cancelAndDrain();
        state->senderPictures().setService(nullptr);
        service.reset();
        CommonWidgetsFixture::TearDown();
    }

    SenderAvatarView* avatar(const std::string& email, std::optional<std::string> name, int size) {
        return Gtk::make_managed<SenderAvatarView>(state->senderPictures(), state->preferences(), scheduler, email,
                                                   std::move(name), size);
    }

    // Each poll moves the clock one second and runs what has come due, so the one-second network
    // pause ends within a few polls. The condition is tested after that step, never before the
    // first one.
    bool settle(const std::function<bool()>& done) {
        return waitUntil([&] {
            scheduler.advance(std::chrono::seconds(1));
            scheduler.runPending();
            return done();
        });
    }

    std::unique_ptr<people::SenderAvatarService> service;
    std::vector<std::pair<std::string, int>> requests;
    std::map<std::string, std::string> gravatars;  // what the picture site has
    bool gravatarFollowsTheSetting = false;
};

TEST_F(SenderAvatarViewTest, ANeutralDiscUntilTheServiceAnswersThenInitialsThenALaterPicture) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    row->set_margin(12);
    auto* header = avatar("ann.lee@example.org", "Ann Lee", 44);
    auto* token = avatar("bo@example.org", std::nullopt, 18);
    row->append(*header);
    row->append(*token);
    // Read before the clock has moved: no answer can be in, so the avatar must not show initials
    // that a picture might replace a moment later.
    EXPECT_TRUE(std::holds_alternative<people::NeutralDisc>(header->drawing()));
    Gtk::Window& window = showWindow("sender-avatars", row, 160, 70);

    ASSERT_TRUE(settle([&] { return std::holds_alternative<people::AvatarInitials>(header->drawing()); }));
    EXPECT_EQ(std::get<people::AvatarInitials>(header->drawing()).letters, "AL");
    // Twice the diameter in pixels.
    EXPECT_NE(std::find(requests.begin(), requests.end(), std::pair<std::string, int>{"ann.lee@example.org", 88}),
              requests.end());
    // The 44 pixel avatar above asks for 88, this one of 18 for 36.
    EXPECT_NE(std::find(requests.begin(), requests.end(), std::pair<std::string, int>{"bo@example.org", 36}),
              requests.end());
    screenshotLightAndDark(window, "sender-avatars-initials");

    // The address's picture arrives later: it replaces the initials.
    service->setAccountPictures({{"ann.lee@example.org", pngBytes(30, 160, 90)}});
    ASSERT_TRUE(settle([&] { return header->showsPicture(); }));
    // Only Ann's address was given a picture, so the other avatar must keep its initials.
    EXPECT_TRUE(std::holds_alternative<people::AvatarInitials>(token->drawing()));
    waitFrames(window, 2);
    // 22 is half of 44, the middle of the disc. The small tolerance allows for rounding when the
    // picture is scaled and drawn.
    const auto centre = test::ui::pixelAt(*header, 22, 22);
    ASSERT_TRUE(centre);
    EXPECT_TRUE(test::ui::sameColor(*centre, GdkRGBA{30 / 255.f, 160 / 255.f, 90 / 255.f, 1}, 0.03));
    screenshotLightAndDark(window, "sender-avatars-picture");

    // Another change: the picture stays on screen until the new answer arrives.
    service->setAccountPictures({{"ann.lee@example.org", pngBytes(200, 40, 40)}});
    EXPECT_TRUE(header->showsPicture());
    // showsPicture is already true because of the old picture, so only the colour can tell that
    // the new one has arrived.
    ASSERT_TRUE(settle([&] {
        const auto now = test::ui::pixelAt(*header, 22, 22);
        return now && test::ui::sameColor(*now, GdkRGBA{200 / 255.f, 40 / 255.f, 40 / 255.f, 1}, 0.03);
    }));
}

TEST_F(SenderAvatarViewTest, WithPicturesOffOnlyInitialsAndNoQuestions) {
    // Set before the avatar is made, so that not even its first look-up sends a question.
    state::PropertyWriter::set(state->preferences().showSenderPictures, false);
    service->setAccountPictures({{"ann@example.org", pngBytes(30, 160, 90)}});
    auto* view = avatar("ann@example.org", "Ann", 28);
    showWindow("sender-avatar-off", view, 60, 60);
    // Well past the service's delays (the network's second): a question would be in.
    for (int second = 0; second < 5; ++second) {
        scheduler.advance(std::chrono::seconds(1));
        scheduler.runUntilIdle();
        test::ui::drainEvents();
    }
    // Five seconds have passed by now, and requests are logged when they start, so an empty list
    // means that nobody asked.
    EXPECT_TRUE(requests.empty());
    EXPECT_FALSE(view->showsPicture());
    EXPECT_EQ(std::get<people::AvatarInitials>(view->drawing()).letters, "A");

    // Switched on: the picture is asked for and shown.
    state::PropertyWriter::set(state->preferences().showSenderPictures, true);
    EXPECT_TRUE(settle([&] { return view->showsPicture(); }));

    // A new name alone does not ask again; a new address does.
    const auto id = view->taskID();
    view->setPerson("ann@example.org", "Ann Lee");
    EXPECT_EQ(view->taskID(), id);
    view->setPerson("cy@example.org", "Cy");
    // With a new address the old picture goes at once, as it would show the wrong person. A new
    // picture for the same address, in contrast, leaves the old one up until it is replaced.
    EXPECT_TRUE(std::holds_alternative<people::NeutralDisc>(view->drawing()));
    EXPECT_TRUE(settle([&] { return std::holds_alternative<people::AvatarInitials>(view->drawing()); }));
}

// Initials lie on the view's background tinted with the address's colour at 0.2, the
// letters themselves in that colour, in the light and the dark style alike.
TEST_F(SenderAvatarViewTest, TheInitialsDiscTintsTheBackgroundAndWritesInTheColour) {
    // With pictures off the initials need no answer from the service, so the drawing can be read
    // below without moving the clock.
    state::PropertyWriter::set(state->preferences().showSenderPictures, false);
    auto* view = avatar("ann.lee@example.org", "Ann Lee", 44);
    Gtk::Window& window = showWindow("sender-avatar-initials-disc", view, 80, 80);
    ASSERT_TRUE(waitUntil([&] { return view->get_width() == 44; }));
    const auto colorName = std::get<people::AvatarInitials>(view->drawing()).colorName;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        setDark(dark);
        ASSERT_TRUE(waitFrames(window));
        // Looked up again for each style, after the frame that applied it, since both colours may
        // differ between light and dark.
        const GdkRGBA color = avatarColor(*view, colorName);
        const GdkRGBA background = avatarBackground(*view);
        // Mixes each channel as four fifths background and one fifth colour: a background of 1.0
        // and a colour of 0.5 give 0.8 + 0.1 = 0.9.
        const GdkRGBA tint{background.red * 0.8f + color.red * 0.2f, background.green * 0.8f + color.green * 0.2f,
                           background.blue * 0.8f + color.blue * 0.2f, 1};
        // Without a clear gap between tint and colour, the ink check below could pass on a disc
        // with no letters at all.
        EXPECT_FALSE(test::ui::sameColor(tint, color, 0.1));
        const auto pixels = test::ui::renderPixels(*view);
        ASSERT_TRUE(pixels);
        // Near the top, above the letters; the letters' ink in the middle.
        EXPECT_TRUE(test::ui::sameColor(pixels->at(22, 5), tint, 0.02));
        // The edges of letters are blends of ink and tint, so the pixel furthest from the tint is
        // taken as the pure ink.
        EXPECT_TRUE(test::ui::sameColor(pixels->mostDifferentFrom(tint, 10, 12, 24, 20), color, 0.04));
    }
    screenshotLightAndDark(window, "sender-avatar-initials-disc");
}

// "Use Gravatar pictures" switched: an avatar on screen and the list's cached
// picture textures ask again and follow, both ways.
TEST_F(SenderAvatarViewTest, SwitchingAPictureSourceRefreshesAvatarsOnScreenAndTheListsPictures) {
    gravatarFollowsTheSetting = true;
    gravatars["eve@example.org"] = pngBytes(30, 160, 90);
    auto* view = avatar("eve@example.org", "Eve", 40);
    showWindow("sender-avatar-source", view, 60, 60);
    // Declared inside the test, so it is gone before TearDown takes the service away.
    SenderPictureTextures textures(state->senderPictures(), state->preferences(), scheduler);
    int redraws = 0;
    textures.signalChanged.connect([&] { ++redraws; });
    const GdkRGBA ring{1, 1, 1, 1};
    // Asking for a picture that isn't there returns nullptr and starts the look-up, so the same
    // call serves as question and as check.
    const auto listPicture = [&] { return textures.pictureFor("eve@example.org", 32, 1, 2, ring); };
    EXPECT_EQ(listPicture(), nullptr);  // asks
    ASSERT_TRUE(settle([&] { return std::holds_alternative<people::AvatarInitials>(view->drawing()); }));
    EXPECT_FALSE(view->showsPicture());
    EXPECT_EQ(listPicture(), nullptr) << "only initials so far";

    state::PropertyWriter::set(state->preferences().gravatarPictures, true);
    EXPECT_TRUE(settle([&] { return view->showsPicture(); }));
    EXPECT_TRUE(settle([&] { return listPicture() != nullptr; }));
    EXPECT_GT(redraws, 0) << "the list is told to draw again";

    // Starts again from 0 so that the redraws caused by switching on don't count for switching
    // off.
    redraws = 0;
    state::PropertyWriter::set(state->preferences().gravatarPictures, false);
    EXPECT_TRUE(settle([&] { return !view->showsPicture(); }));
    EXPECT_EQ(std::get<people::AvatarInitials>(view->drawing()).letters, "E");
    EXPECT_GT(redraws, 0);
    EXPECT_EQ(listPicture(), nullptr);
    int turns = 0;
    // Always runs five polls, which is five seconds of the test's clock and well past the
    // network's one. Its result is of no interest; the time is there for a late answer to bring
    // the picture back wrongly.
    settle([&] { return ++turns == 5; });  // the new answer is in: still no picture
    EXPECT_EQ(listPicture(), nullptr);
}

TEST_F(SenderAvatarViewTest, BytesThatAreNoPictureShowTheAddresssOwnInitials) {
    // Begins like a GIF but can't be decoded, so it gets past a mere look at the first bytes and
    // fails only when it is read as an image.
    service->setAccountPictures({{"dee@example.org", "GIF89a but not really"}});
    auto* view = avatar("dee@example.org", "Dee Example", 40);
    showWindow("sender-avatar-broken", view, 60, 60);
    // Waits only for the neutral disc to go, so either outcome ends it and the checks below decide
    // between picture and initials.
    ASSERT_TRUE(settle([&] { return !std::holds_alternative<people::NeutralDisc>(view->drawing()); }));
    EXPECT_FALSE(view->showsPicture());
    EXPECT_EQ(std::get<people::AvatarInitials>(view->drawing()).letters, "DE");
}

}  // namespace
}  // namespace nalvo::ui::testing
