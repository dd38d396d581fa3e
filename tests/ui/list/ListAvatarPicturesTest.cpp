/*
 * Checks, by sampling pixels of drawn rows, that a sender's picture takes the place of the
 * initials once it arrives and goes away again when the preference is turned off. The fixture
 * gives the list state an avatar service with no sources filled in, so the test hands over the
 * picture itself through setAccountPictures. Drawing follows a change only later, so colours are
 * polled with waitUntil rather than read once.
 */
#include "ListViewFixture.h"

#include "support/SolidPicture.h"
#include "people/AvatarText.h"
#include "people/SenderAvatarService.h"
#include "ui/common/InitialsDisc.h"

#include <adwaita.h>

namespace nalvo::list::testing {
namespace {

std::string pngBytes(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return test::solidPNG(64, 64, red, green, blue);
}

class ListAvatarPictures : public ListViewFixture {
protected:
    void SetUp() override {
        ListViewFixture::SetUp();
        people::SenderAvatarService::Sources none;
        // Built after the base SetUp, whose scheduler and state it uses.
        service = std::make_unique<people::SenderAvatarService>(scheduler, std::move(none));
        state->senderPictures().setService(service.get());
    }
    // The state holds only a raw pointer to the service, so the window goes first, then the
    // pointer is cleared, and the service is destroyed last.
    void TearDown() override {
        if (window) {
            window->hide();
            window.reset();
        }
        state->senderPictures().setService(nullptr);
        ListViewFixture::TearDown();
        service.reset();
    }

    // The colour near the top of the row's first avatar, above any initials.
    std::optional<GdkRGBA> avatarColour(ThreadRowView& row) {
        const auto avatars = row.drawnAvatars();
        // Empty until the row has drawn an avatar, so callers wait for a value before
        // dereferencing.
        if (avatars.empty()) return std::nullopt;
        const auto& box = avatars.front();
        // A fifth of the way down the middle: in a box 40 high that is 8 below its top.
        return test::ui::pixelAt(row, static_cast<int>(box.origin.x + box.size.width / 2),
                                 static_cast<int>(box.origin.y + box.size.height / 5));
    }

    std::unique_ptr<people::SenderAvatarService> service;
};

TEST_F(ListAvatarPictures, APictureArrivingLaterReplacesTheInitialsAndPicturesOffBringThemBack) {
    addAccount("me@example.com");
    addInbox(2);
    syncNow();
    auto& list = show();
    settle();
    auto* row = list.rowForMessage(rowID(0));
    ASSERT_NE(row, nullptr);
    // The same 30, 160, 90 as the PNG below, scaled to 0..1.
    const GdkRGBA green{30 / 255.f, 160 / 255.f, 90 / 255.f, 1};
    ASSERT_TRUE(test::ui::waitUntil([&] { return avatarColour(*row).has_value(); }));
    // Without this baseline, a disc that was green from the start would pass the wait below.
    EXPECT_FALSE(test::ui::sameColor(*avatarColour(*row), green, 0.05));

    const std::string sender = state->mailboxList().visibleThreads().at(0).messages.front().senderEmail;
    service->setAccountPictures({{sender, pngBytes(30, 160, 90)}});
    EXPECT_TRUE(test::ui::waitUntil([&] {
        const auto colour = avatarColour(*row);
        return colour && test::ui::sameColor(*colour, green, 0.05);
    }));
    // The other sender keeps the initials.
    auto* other = list.rowForMessage(rowID(1));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(test::ui::sameColor(*avatarColour(*other), green, 0.05));
    EXPECT_FALSE(screenshot(*window, "list-avatars-picture-and-initials").empty());
    // Its disc is the view's background tinted with the sender's colour at 0.2, as
    // every avatar draws initials, in both styles.
    const auto otherSender = state->mailboxList().visibleThreads().at(1).messages.front().senderEmail;
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        adw_style_manager_set_color_scheme(adw_style_manager_get_default(),
                                           dark ? ADW_COLOR_SCHEME_FORCE_DARK : ADW_COLOR_SCHEME_FORCE_LIGHT);
        // Looked up again in each pass, after the scheme is set, because both colours are resolved
        // against the widget.
        const GdkRGBA color = ui::avatarColor(*other, people::avatarColorName(otherSender));
        const GdkRGBA background = ui::avatarBackground(*other);
        // Per channel, a background of 1.0 and a sender colour of 0.5 give 0.8 + 0.1 = 0.9.
        const GdkRGBA tint{background.red * 0.8f + color.red * 0.2f, background.green * 0.8f + color.green * 0.2f,
                           background.blue * 0.8f + color.blue * 0.2f, 1};
        EXPECT_TRUE(test::ui::waitUntil([&] {
            const auto colour = avatarColour(*other);
            return colour && test::ui::sameColor(*colour, tint, 0.02);
        })) << avatarColour(*other)->red << " " << avatarColour(*other)->green << " " << avatarColour(*other)->blue;
        EXPECT_FALSE(screenshot(*window, std::string("list-avatars-picture-and-initials-") + (dark ? "dark" : "light"))
                         .empty());
    }
    // The style manager is shared by the whole process, so a forced scheme would carry over into
    // later tests.
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);

    nalvo::state::PropertyWriter::set(state->preferences().showSenderPictures, false);
    EXPECT_TRUE(test::ui::waitUntil([&] {
        const auto colour = avatarColour(*row);
        return colour && !test::ui::sameColor(*colour, green, 0.05);
    }));
}

}  // namespace
}  // namespace nalvo::list::testing
