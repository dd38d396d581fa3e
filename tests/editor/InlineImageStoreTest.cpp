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

    std::vector<std::string> storedNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder(), error)) names.push_back(entry.path().filename());
        std::ranges::sort(names);
        return names;
    }

    static std::vector<std::uint8_t> readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    nalvo::test::TempDir dir_;
};

TEST_F(InlineImageStoreTest, SanitizedNamesOfContentIDs) {
    struct Case {
        const char* cid;
        const char* name;
    } cases[] = {
        {"<Image1@Example.COM>", "image1_example.com"},
        {" <Image1@Example.COM> ", "_image1_example.com_"},  // brackets not at the ends while the spaces are
        {"0a1b2c3d-4e5f-4789-8bcd-ef0123456789@nalvo", "0a1b2c3d-4e5f-4789-8bcd-ef0123456789_nalvo"},
        {"bild-ä1", "bild-ä1"},
        {"../../etc/passwd", "_._.._etc_passwd"},
        {"..", "_."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cid);
        EXPECT_EQ(sanitizedName(c.cid), c.name);
    }
}

TEST_F(InlineImageStoreTest, StoresOneOwnerOnlyFilePerIDInAPrivateFolder) {
    const std::string cid = newContentID();
    ASSERT_EQ(cid.size(), 42u);
    EXPECT_TRUE(cid.ends_with("@nalvo"));
    const auto png = test::encodedImage(4, 4, "png");
    ASSERT_TRUE(store(png, "image/png", cid));
    std::string stem = cid;
    stem.replace(stem.find('@'), 1, "_");
    EXPECT_EQ(storedNames(), std::vector<std::string>{stem + ".png"});

    struct stat info {};
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder() / (stem + ".png")).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Same id in capitals or with "_" for "@", as JPEG: one file, the later one.
    std::string upper = cid;
    std::ranges::transform(upper, upper.begin(), [](char c) { return std::toupper(c); });
    const auto jpeg = test::encodedImage(4, 4, "jpeg");
    ASSERT_TRUE(store(jpeg, "image/jpeg", upper));
    EXPECT_EQ(storedNames(), std::vector<std::string>{stem + ".jpeg"});
    ASSERT_TRUE(fileURL(stem));
    EXPECT_EQ(readFile(*fileURL(cid)), jpeg);
    // No type in the table: png.
    ASSERT_TRUE(store(png, "application/x-unknown", "other@example.com"));
    EXPECT_TRUE(fs::exists(folder() / "other_example.com.png"));

    // The folder is made again when it went away while running.
    fs::remove_all(folder());
    EXPECT_TRUE(store(png, "image/png", cid));
}

TEST_F(InlineImageStoreTest, HostileAndForeignIDsNeverNameAFile) {
    const auto png = test::encodedImage(2, 2, "png");
    for (const char* hostile : {"../../x", "a/b", "", "<>", ".hidden", "a b", "x\ny"}) {
        SCOPED_TRACE(hostile);
        EXPECT_FALSE(store(png, "image/png", hostile));
    }
    EXPECT_TRUE(storedNames().empty());

    // Two drafts with the same foreign id get a file each, and their HTML is rewritten.
    auto first = storeForeign(png, "image/png");
    auto second = storeForeign(test::encodedImage(3, 3, "png"), "image/png");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(storedNames().size(), 2u);
    const std::string html = R"(<img src="cid:ii_ABC"> and <img src='cid:%3Cii_abc%3E'> <img src="cid:keep">)";
    EXPECT_EQ(replacingContentIDs(html, {{"ii_abc", *first}}),
              "<img src=\"cid:" + *first + "\"> and <img src='cid:" + *first + "'> <img src=\"cid:keep\">");
}

TEST_F(InlineImageStoreTest, ContentIDsPartsAndSizes) {
    EXPECT_EQ(contentIDs(R"(<img src="cid:%3CAbC@X%3E"> CID:upper (cid:plain) cid:a'b)"),
              (std::vector<std::string>{"abc@x", "plain", "a"}));

    const auto png = test::encodedImage(2, 2, "png");
    const auto jpeg = test::encodedImage(2, 2, "jpeg");
    ASSERT_TRUE(store(png, "image/png", "one@x"));
    ASSERT_TRUE(store(jpeg, "image/jpeg", "three@x"));
    // The same image three times, a missing second image: numbers count it.
    const std::string html = R"(<img src="cid:one@x"><img src="cid:one@x"><img src="cid:missing@x">)"
                             R"(<img src="cid:one@x"><img src="cid:three@x">)";
    EXPECT_EQ(contentIDs(html).size(), 5u);
    auto found = parts(html);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].cid, "one@x");
    EXPECT_EQ(found[0].filename, "image-1.png");
    EXPECT_EQ(found[0].mimeType, "image/png");
    EXPECT_EQ(found[1].filename, "image-3.jpeg");
    EXPECT_EQ(found[1].mimeType, "image/jpeg");
    EXPECT_EQ(totalSize(html), png.size() + jpeg.size());
    EXPECT_EQ(totalSize("<p>no images</p>"), 0u);
}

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
        EXPECT_EQ(readFile(*file), bytes);
    }
    for (const char* type : {"tiff", "bmp"}) {
        SCOPED_TRACE(type);
        auto prepared = prepareImage(test::encodedImage(5, 3, type), std::string("image/") + type);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(prepared->mimeType, "image/jpeg");
        ASSERT_GE(prepared->bytes.size(), 4u);
        EXPECT_EQ(prepared->bytes[0], 0xFF);
        EXPECT_EQ(prepared->bytes[1], 0xD8);
        const std::string text(prepared->bytes.begin(), prepared->bytes.end());
        EXPECT_EQ(text.find("Exif"), std::string::npos);
        EXPECT_EQ(prepared->image->width(), 5);
    }
    const std::string notImage = "plain text";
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
