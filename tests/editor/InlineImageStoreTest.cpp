/*
 * Drives the on-disk image store through its free functions and checks the results against the
 * real file system. A content id is cleaned, turned into a file name and written by store();
 * fileURL(), parts() and totalSize() later find the same file from an id or from the cid:
 * references in HTML. The store's folder is shared state set through useFolder(), so the fixture
 * points it into its temporary directory before a test body runs. The last two tests cover display
 * size and which image formats keep their bytes.
 */
#include "editor/InlineImageStore.h"

#include "EditorImages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace nalvo::editor {
namespace {

namespace fs = std::filesystem;
using namespace InlineImageStore;

class InlineImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override { useFolder(dir_ / "NalvoInlineImages"); }

    // Sorted because directory iteration has no fixed order. With the error code overload, a
    // folder that does not exist gives an empty list instead of an exception.
    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error)) names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

    // Stream buffer iterators copy raw bytes, where formatted reading would skip white space. A
    // file that cannot be opened gives an empty vector, so the comparison in the test fails rather
    // than the read.
    static std::vector<std::uint8_t> readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    nalvo::test::TempDir dir_;
};

// Names are lower-cased, one enclosing pair of angle brackets is dropped, and other special bytes
// become an underscore and two hex digits: @ is 0x40, so it turns into _40. The underscore itself
// is escaped as _5f, which keeps an id that already contains _40 apart from one with @. A dot is
// escaped at the start of the name, so ".." becomes "_2e." and cannot mean the parent folder.
TEST_F(InlineImageStoreTest, SanitizedNamesOfContentIDs) {
    struct Case {
        const char* cid;
        const char* name;
    } cases[] = {
        {"<Image1@Example.COM>", "image1_40example.com"},
        {" <Image1@Example.COM> ", "_3cimage1_40example.com_3e"},  // brackets not at the ends while the spaces are
        {"0a1b2c3d-4e5f-4789-8bcd-ef0123456789@nalvo", "0a1b2c3d-4e5f-4789-8bcd-ef0123456789_40nalvo"},
        {"bild-ä1", "bild-ä1"},
        {"a_b$c", "a_5fb_24c"},
        {"../../etc/passwd", "_2e._2f.._2fetc_2fpasswd"},
        {"..", "_2e."},
        {"a\u202Eb", "a_e2_80_aeb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cid);
        EXPECT_EQ(sanitizedName(c.cid), c.name);
    }
}

TEST_F(InlineImageStoreTest, StoresOneOwnerOnlyFilePerIDInAPrivateFolder) {
    const std::string cid = newContentID();
    // 42 is the 36 characters of a UUID string plus 6 for "@nalvo".
    ASSERT_EQ(cid.size(), 42u);
    EXPECT_TRUE(cid.ends_with("@nalvo"));
    const auto png = test::encodedImage(4, 4, "png");
    ASSERT_TRUE(store(png, "image/png", cid));
    std::string stem = cid;
    // Nothing else in a fresh id needs escaping, so replacing its @ gives the full stem.
    stem.replace(stem.find('@'), 1, "_40");
    EXPECT_EQ(storedNames(), std::vector<std::string>{stem + ".png"});

    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder() / (stem + ".png")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Same id in capitals, as JPEG: one file, the later one.
    std::string upper = cid;
    std::ranges::transform(upper, upper.begin(), [](char c) { return std::toupper(c); });
    const auto jpeg = test::encodedImage(4, 4, "jpeg");
    // The extension changes with the type, so the earlier .png has to go, or one id would own two
    // files.
    ASSERT_TRUE(store(jpeg, "image/jpeg", upper));
    EXPECT_EQ(storedNames(), std::vector<std::string>{stem + ".jpeg"});
    EXPECT_EQ(readFile(*fileURL(cid)), jpeg);
    // No type in the table: png.
    ASSERT_TRUE(store(png, "application/x-unknown", "other@example.com"));
    EXPECT_TRUE(fs::exists(folder() / "other_40example.com.png"));

    // The folder is made again when it went away while running.
    fs::remove_all(folder());
    EXPECT_TRUE(store(png, "image/png", cid));
}

// Ids that a looser cleaning would give the same name keep a file each.
TEST_F(InlineImageStoreTest, OneExactFilePerID) {
    // a@x gives a_40x while the literal a_40x gives a_5f40x. The 120 dollar signs would take three
    // characters apiece, 360 in total and more than a file name may have; as those two ids differ
    // in their last character alone, simply cutting the name short would make them collide.
    const std::string ids[] = {"a@x.example", "a_x.example", "a$x.example", "a_40x.example", "a-x.example",
                               std::string(180, 'q') + "@1", std::string(180, 'q') + "@2", std::string(120, '$') + "a",
                               std::string(120, '$') + "b"};
    std::vector<std::vector<std::uint8_t>> images;
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        // Width i + 1 gives each image different bytes, so a file overwritten through another id
        // shows up in the comparison below.
        images.push_back(test::encodedImage(static_cast<int>(i) + 1, 2, "png"));
        ASSERT_TRUE(store(images.back(), "image/png", ids[i])) << ids[i];
    }
    EXPECT_EQ(storedNames().size(), std::size(ids));
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        ASSERT_TRUE(fileURL(ids[i])) << ids[i];
        EXPECT_EQ(readFile(*fileURL(ids[i])), images[i]) << ids[i];
        // 255 bytes is the usual limit for a file name on Linux.
        EXPECT_LE(fileURL(ids[i])->filename().string().size(), 255u);
    }
}

// Only files the store wrote itself become image parts: a link planted in its folder
// (or in place of the folder) never sends another file's bytes.
TEST_F(InlineImageStoreTest, PlantedLinksAreNeverParts) {
    const fs::path secret = dir_ / "secret.png";
    { std::ofstream(secret) << "private bytes"; }
    ASSERT_TRUE(store(test::encodedImage(2, 2, "png"), "image/png", "real@x"));
    // planted@x is cleaned to planted_40x, so the lookup meets the link instead of finding no file
    // at all.
    fs::create_symlink(secret, folder() / "planted_40x.png");
    EXPECT_FALSE(fileURL("planted@x"));
    // The linked id is left out without costing the real image its part.
    const auto found = parts(R"(<img src="cid:planted@x"><img src="cid:real@x">)");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].cid, "real@x");

    // A link to a folder in place of the store's folder: nothing is written through it.
    fs::create_directories(dir_ / "elsewhere");
    fs::remove_all(folder());
    fs::create_directory_symlink(dir_ / "elsewhere", folder());
    EXPECT_FALSE(store(test::encodedImage(2, 2, "png"), "image/png", "new@x"));
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

TEST_F(InlineImageStoreTest, HostileAndForeignIDsNeverNameAFile) {
    const auto png = test::encodedImage(2, 2, "png");
    // sanitizedName() would escape a slash or a leading dot, but store() refuses such ids
    // outright. The empty id and the bare brackets leave no name to use.
    for (const char* hostile : {"../../x", "a/b", "", "<>", ".hidden", "a b", "x\ny"}) {
        SCOPED_TRACE(hostile);
        EXPECT_FALSE(store(png, "image/png", hostile));
    }
    // Holds whether or not the folder was created, since a missing one lists as empty.
    EXPECT_TRUE(storedNames().empty());

    // Two drafts with the same foreign id get a file each, and their HTML is rewritten.
    auto first = storeForeign(png, "image/png");
    auto second = storeForeign(test::encodedImage(3, 3, "png"), "image/png");
    ASSERT_TRUE(first && second);
    // storeForeign() takes no id and returns the one it stored under, which is what keeps the two
    // images apart.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(storedNames().size(), 2u);
    const std::string html = R"(<img src="cid:ii_ABC"> and <img src='cid:%3Cii_abc%3E'> <img src="cid:keep">)";
    // The map key is the cleaned form: ii_ABC and the percent-encoded <ii_abc> both reduce to
    // ii_abc and match. An id outside the map stays as it is, and so do the quotes around the
    // values.
    EXPECT_EQ(replacingContentIDs(html, {{"ii_abc", *first}}),
              "<img src=\"cid:" + *first + "\"> and <img src='cid:" + *first + "'> <img src=\"cid:keep\">");
}

TEST_F(InlineImageStoreTest, ContentIDsPartsAndSizes) {
    // %3C and %3E decode to the brackets, which are then dropped. The scheme matches in either
    // case, and a space, a closing parenthesis or a quote ends an id, so a'b yields a.
    EXPECT_EQ(contentIDs(R"(<img src="cid:%3CAbC@X%3E"> CID:upper (Cid:plain) cid:a'b)"),
              (std::vector<std::string>{"abc@x", "upper", "plain", "a"}));

    const auto png = test::encodedImage(2, 2, "png");
    const auto jpeg = test::encodedImage(2, 2, "jpeg");
    ASSERT_TRUE(store(png, "image/png", "one@x"));
    ASSERT_TRUE(store(jpeg, "image/jpeg", "three@x"));
    // The same image three times, a missing second image: numbers count it.
    const std::string html = R"(<img src="cid:one@x"><img src="cid:one@x"><img src="cid:missing@x">)"
                             R"(<img src="cid:one@x"><img src="cid:three@x">)";
    // Repeats are kept here; parts() is what folds them.
    EXPECT_EQ(contentIDs(html).size(), 5u);
    auto found = parts(html);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].cid, "one@x");
    EXPECT_EQ(found[0].filename, "image-1.png");
    EXPECT_EQ(found[0].mimeType, "image/png");
    // Distinct ids are numbered by first use: one@x is 1, missing@x is 2 although it yields no
    // part, and three@x is 3.
    EXPECT_EQ(found[1].filename, "image-3.jpeg");
    EXPECT_EQ(found[1].mimeType, "image/jpeg");
    // one@x counts once although the HTML shows it three times.
    EXPECT_EQ(totalSize(html), png.size() + jpeg.size());
    EXPECT_EQ(totalSize("<p>no images</p>"), 0u);
}

// Both sides scale by one factor: 1200 by 800 at a limit of 480 gives 0.4 and so a height of 320,
// and 1000 by 333 gives 159.84, rounded to 160. A limit of 500 leaves 200 by 100 alone. A width of
// zero cannot serve as a divisor, so that size comes back unchanged.
TEST_F(InlineImageStoreTest, DisplaySizeIsCappedAt480AndNeverEnlarged) {
    struct Case {
        double w, h;
        std::optional<double> largest;
        double width, height;
    } cases[] = {
        {1200, 800, std::nullopt, 480, 320}, {1200, 800, 300, 300, 200}, {200, 100, std::nullopt, 200, 100},
        {200, 100, 500, 200, 100},           {0, 50, std::nullopt, 0, 50}, {1000, 333, std::nullopt, 480, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        InlineImageAttachment attachment("x@nalvo", c.w, c.h, c.largest);
        EXPECT_EQ(attachment.width(), c.width);
        EXPECT_EQ(attachment.height(), c.height);
    }
}

TEST_F(InlineImageStoreTest, PNGJPEGAndGIFAreKeptOthersBecomeJPEGWithoutMetadata) {
    const auto png = test::encodedImage(5, 3, "png");
    const auto jpeg = test::encodedImage(5, 3, "jpeg");
    const auto gif = test::tinyGIF();
    for (const auto& [bytes, type] : {std::pair{png, "image/png"}, {jpeg, "image/jpeg"}, {gif, "image/gif"}}) {
        SCOPED_TRACE(type);
        auto attachment = inlineAttachment(bytes, type);
        ASSERT_TRUE(attachment);
        EXPECT_TRUE(attachment->cid().ends_with("@nalvo"));
        auto file = fileURL(attachment->cid());
        ASSERT_TRUE(file);
        // Equal bytes show that the image was stored as given and not encoded again.
        EXPECT_EQ(readFile(*file), bytes);
    }
    for (const char* type : {"tiff", "bmp"}) {
        SCOPED_TRACE(type);
        auto prepared = prepareImage(test::encodedImage(5, 3, type), std::string("image/") + type);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->mimeType, "image/jpeg");
        ASSERT_GE(prepared->bytes.size(), 4u);
        // FF D8 is the start marker of a JPEG stream, so the bytes agree with the reported type.
        EXPECT_EQ(prepared->bytes[0], 0xFF);
        EXPECT_EQ(prepared->bytes[1], 0xD8);
        // Built from iterators, the string keeps zero bytes, so the search covers the whole image.
        const std::string text(prepared->bytes.begin(), prepared->bytes.end());
        EXPECT_EQ(text.find("Exif"), std::string::npos);
        EXPECT_EQ(prepared->image->width(), 5);
    }
    const std::string notImage = "plain text";
    // The declared type is not enough: bytes that are no image give no attachment.
    EXPECT_FALSE(inlineAttachment({reinterpret_cast<const std::uint8_t*>(notImage.data()), notImage.size()},
                                  "image/png"));
    // An old display width limits the new attachment.
    auto wide = inlineAttachment(test::encodedImage(900, 300, "png"), "image/png", 300.0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), 300);
    EXPECT_EQ(wide->height(), 100);
}

}  // namespace
}  // namespace nalvo::editor
