/*
 * Draws small PNG files in a temporary folder, has them saved as an account's picture and decodes
 * the stored file to see what was kept. The fixture holds one random account and one folder tree
 * per test, so repeated saves in a test replace the same file. The first test covers cropping,
 * scaling, the file's name and its permissions, the second covers refused input and removal.
 */
#include "people/AccountPictures.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace nalvo::people {
namespace {

namespace fs = std::filesystem;

class AccountPictures : public ::testing::Test {
protected:
    // A picture whose middle `inner` columns (or rows) are blue and the rest red.
    fs::path picture(int width, int height, const std::string& name) {
        RGBAImage image(width, height);
        image.fill(220, 0, 0, 255);
        // The blue square has the length of the shorter side and sits in the middle. For 400x300
        // that is 300 pixels starting at x = 50; for 101x50 the spare 51 columns give a start at x
        // = 25.
        const int side = std::min(width, height);
        image.fillRect((width - side) / 2, (height - side) / 2, side, side, 0, 0, 220, 255);
        const fs::path file = dir.path() / name;
        std::ofstream(file, std::ios::binary) << *encodePNG(image);
        return file;
    }

    RGBAImage stored() const {
        std::ifstream in(accountPictureFile(folders, account), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        // A missing or undecodable file yields a default image, so a failed save shows up in the
        // size checks and not as an exception here.
        return decodeImage(bytes).value_or(RGBAImage{});
    }

    test::TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // declaration.
    Folders folders = Folders::under(dir.path());
    UUID account = UUID::random();
};

TEST_F(AccountPictures, CentredSquareAtMost256) {
    const struct {
        // The expected side is the shortest of width, height and 256: 400x300 is cropped to 300
        // and then reduced to 256, while 30x90 stays at 30 because small pictures are not
        // enlarged.
        int width, height, side;
    } cases[] = {{400, 300, 256}, {101, 50, 50}, {120, 120, 120}, {30, 90, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        saveAccountPicture(folders, picture(c.width, c.height, "in.png"), account);
        const RGBAImage image = stored();
        ASSERT_EQ(image.width, c.side);
        ASSERT_EQ(image.height, c.side);
        // Only the blue middle square was kept.
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{c.side - 1, c.side / 2}, std::pair{c.side / 2, c.side - 1}}) {
            // These points lie on the edges of the result, where a crop that is off centre would
            // show red. The bounds leave room for scaling, which may blend neighbouring colours.
            const auto* p = image.at(x, y);
            EXPECT_LT(p[0], 40);
            EXPECT_GT(p[2], 180);
        }
    }
    struct stat info {};
    ASSERT_EQ(stat(accountPictureFile(folders, account).c_str(), &info), 0);
    // The mask drops the file type bits; what remains must let the owner alone read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(accountPictureFile(folders, account).filename(), account.text() + ".png");
}

TEST_F(AccountPictures, NoPictureKeepsTheEarlierOneAndRemovingNeverFails) {
    saveAccountPicture(folders, picture(64, 64, "good.png"), account);
    const fs::path text = dir.path() / "notes.txt";
    std::ofstream(text) << "just text";
    EXPECT_THROW(saveAccountPicture(folders, text, account), AccountPictureError);
    EXPECT_THROW(saveAccountPicture(folders, dir.path() / "missing.png", account), AccountPictureError);
    // 64 is the width of the first picture, so neither failed save may have removed or overwritten
    // it.
    EXPECT_EQ(stored().width, 64);

    removeAccountPicture(folders, account);
    EXPECT_FALSE(fs::exists(accountPictureFile(folders, account)));
    removeAccountPicture(folders, account);  // nothing left: still no error
}

}  // namespace
}  // namespace nalvo::people
