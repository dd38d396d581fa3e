/*
 * Wires the picture services to a temporary folder tree, a stored preferences file and a local
 * test server, then follows two senders through them. Ann has a photo in a vCard and is answered
 * from it. Bob has a picture only on the test server, so his result turns from initials to an
 * image once the preference is on.
 */
#include "people/SenderPictureServices.h"

#include "PictureServer.h"
#include "people/AvatarText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <fstream>

namespace nalvo::people {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The sources in their order, switched by the stored preferences.
TEST(SenderPictureServices, SourcesInOrderAsThePreferencesSay) {
    test::TempDir dir;
    const Folders folders = Folders::under(dir.path());
    test::TestServer server;
    ManualScheduler scheduler;
    ScopedScheduler scope(scheduler);
    fs::create_directories(folders.config);
    auto preferences = std::make_shared<PreferencesFile>(folders.preferencesFile());

    const std::string photo = pngOf(6, 6, 200, 10, 10);
    // g_base64_encode puts in no line breaks, so the photo fits on the single PHOTO line. The
    // buffer belongs to the caller and is freed once the file is written.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(photo.data()), photo.size());
    fs::create_directories(folders.applicationSupport / "Contacts");
    // The stream is a temporary that closes at the end of this statement, so the card is on disk
    // before the services are built.
    std::ofstream(folders.applicationSupport / "Contacts" / "people.vcf")
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann\r\nEMAIL:ann@example.com\r\nPHOTO;ENCODING=b:" << encoded
        << "\r\nEND:VCARD\r\n";
    g_free(encoded);
    // In place from the start, so the zero requests below mean that the server was not asked, not
    // that it had no answer.
    server.setFallback("GET", "/avatar/" + gravatarHash("bob@example.com"), image(pngOf(4, 4)));

    SenderPictureServices::Setup setup;
    setup.folders = folders;
    setup.http = std::make_shared<gmail::HTTPClient>();
    setup.preferences = preferences;
    setup.gravatarBaseURL = server.baseURL();
    setup.rules.allowLoopback = true;
    SenderPictureServices services(scheduler, setup);
    auto& avatars = services.avatars();

    EXPECT_EQ(await(scheduler, avatars.avatar("ann@example.com", std::nullopt, 56)), SenderAvatarResult::image(photo));
    EXPECT_TRUE(await(scheduler, avatars.avatar("bob@example.com", "Bob", 56)).asInitials());
    EXPECT_EQ(server.requestCount(), 0u);

    preferences->set("nalvo.gravatarPictures", true);
    // Bob has already been resolved to initials; clearing makes the next request look again under
    // the new preference.
    avatars.clearCache();
    EXPECT_EQ(await(scheduler, avatars.avatar("bob@example.com", "Bob", 56)), SenderAvatarResult::image(pngOf(4, 4)));
    EXPECT_EQ(server.requestCount(), 1u);
    // Drains while services and preferences are still in scope for tasks that may use them.
    scheduler.cancelAndDrain();
}

}  // namespace
}  // namespace nalvo::people
