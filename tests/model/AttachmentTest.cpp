/*
 * Checks the attachment records and the helpers for showing them: file sizes as text, the stored
 * form of the disposition, and thumbnails. The image tests write real files with gdk-pixbuf into a
 * temporary directory, read them back as bytes and pass those bytes to the thumbnail code. For
 * rotated photos an orientation tag is spliced into the JPEG bytes first.
 */
#include <fstream>
#include <iterator>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "model/AttachmentDisposition.h"
#include "model/FileSize.h"
#include "model/ImageThumbnail.h"
#include "model/MailAttachment.h"
#include "model/ParsedAttachmentInfo.h"
#include "support/TempDir.h"

namespace nalvo::model {
namespace {

// The unit is chosen from the byte count before rounding. 1048575 is one byte short of a megabyte,
// so it stays in KB and rounds up to "1024.0 KB". GB is the largest unit, hence the long figure
// for INT64_MAX: 2^63 / 2^30 = 8589934592. Negative sizes read as zero.
TEST(AttachmentTest, FormatFileSizeBoundaries) {
    struct Case {
        std::int64_t bytes;
        const char* expected;
    };
    const Case cases[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {1, "1 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1024.0 MB"},
        {1073741824, "1.0 GB"},
        {1099511627776, "1024.0 GB"},
        {INT64_MAX, "8589934592.0 GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(formatFileSize(c.bytes), c.expected);
    }
}

// These words are what gets stored, so changing one would leave existing records unreadable.
// Reading accepts no other letter case and no extra space.
TEST(AttachmentTest, DispositionStoredTextIsExact) {
    EXPECT_EQ(storedText(AttachmentDisposition::inline_), "inline");
    EXPECT_EQ(storedText(AttachmentDisposition::attachment), "attachment");
    EXPECT_EQ(attachmentDispositionFromStoredText("inline"), AttachmentDisposition::inline_);
    EXPECT_EQ(attachmentDispositionFromStoredText("attachment"), AttachmentDisposition::attachment);
    for (const char* text : {"Inline", "ATTACHMENT", "", "inline "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(attachmentDispositionFromStoredText(text));
    }
}

// Equality must tell a missing optional value from a present but empty one.
TEST(AttachmentTest, RecordsCompareEveryField) {
    ParsedAttachmentInfo a{"att1", "image/png", "a.png", 10, std::nullopt, AttachmentDisposition::inline_,
                           std::nullopt};
    ParsedAttachmentInfo b = a;
    EXPECT_EQ(a, b);
    b.embeddedData = std::vector<std::uint8_t>{};
    EXPECT_NE(a, b);  // no bytes differs from empty bytes
    a.embeddedData = std::vector<std::uint8_t>{1, 2};
    b.embeddedData = std::vector<std::uint8_t>{1, 2};
    EXPECT_EQ(a, b);

    MailAttachment x{UUID(), UUID(), "g", "f", "text/plain", 1, std::nullopt, AttachmentDisposition::attachment};
    MailAttachment y = x;
    // An empty content id is not the same as none.
    y.contentId = "";
    EXPECT_NE(x, y);
}

// istreambuf_iterator passes each byte through, whereas istream_iterator would skip whitespace and
// damage an image. A file that can't be opened gives an empty vector.
std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a solid image of the given size in the given format ("png", "jpeg").
std::vector<std::uint8_t> makeImage(const test::TempDir& dir, int width, int height, const char* type) {
    // Made without an alpha channel, since JPEG has none. The caller owns the returned reference,
    // which is released below once the file is written.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, 0x3366ccff);
    // The name depends on the type alone, so a later image of the same type overwrites the earlier
    // one; the bytes are read back before that can happen.
    const auto path = dir / (std::string("image.") + type);
    GError* error = nullptr;
    // The final nullptr ends the variable list of save options and must stay.
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
    g_object_unref(pixbuf);
    EXPECT_TRUE(saved) << (error ? error->message : "");
    // On failure the GError belongs to the caller, and it is freed only after its message has been
    // used above.
    if (error) g_error_free(error);
    return readFile(path);
}

// The longer side is brought down to the limit and the other follows in proportion: 400x100 with
// limit 200 is halved to 200x50. Images already within the limit are not enlarged, so 40x30 stays
// as it is.
TEST(AttachmentTest, ThumbnailScalesTheLongerSideDown) {
    test::TempDir dir;
    struct Case {
        const char* name;
        int width, height, maxSize;
        int expectedWidth, expectedHeight;
        const char* type;
    };
    const Case cases[] = {
        {"wide png", 400, 100, 200, 200, 50, "png"},
        {"tall jpeg", 60, 240, 120, 30, 120, "jpeg"},
        {"small stays", 40, 30, 1600, 40, 30, "png"},
        {"exact", 64, 64, 64, 64, 64, "png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = makeImage(dir, c.width, c.height, c.type);
        auto thumbnail = makeImageThumbnail(bytes, c.maxSize);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->width(), c.expectedWidth);
        EXPECT_EQ(thumbnail->height(), c.expectedHeight);
        ImageThumbnail copy = *thumbnail;  // shares the image
        EXPECT_EQ(copy.pixbuf(), thumbnail->pixbuf());
    }
}

// Inserts an EXIF segment with the given orientation right after the JPEG's SOI marker.
std::vector<std::uint8_t> withExifOrientation(std::vector<std::uint8_t> jpeg, std::uint8_t orientation) {
    // The length counts itself but not the two marker bytes: 2 + 6 + 8 + 2 + 12 + 4 = 34. A SHORT
    // sits at the front of its four-byte value field, and in big-endian order its low byte comes
    // second, which is where the orientation goes.
    const std::vector<std::uint8_t> app1 = {
        0xFF, 0xE1, 0x00, 0x22,                          // APP1, length 34
        'E', 'x', 'i', 'f', 0x00, 0x00,                  // EXIF header
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,    // big-endian TIFF, IFD at 8
        0x00, 0x01,                                      // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,  // Orientation, SHORT, count 1
        0x00, orientation, 0x00, 0x00,                   // value
        0x00, 0x00, 0x00, 0x00,                          // no next IFD
    };
    // The offset 2 skips the SOI marker, so the input must hold at least those two bytes. The
    // vector is a copy, and the caller can reuse its plain image.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

// Orientation 6 swaps the sides, so 80x20 is shown as 20x80. With a limit of 40 the upright height
// is halved from 80, giving 10x40; limiting a side before the turn must lead to the same upright
// result.
TEST(AttachmentTest, ThumbnailAppliesTheOrientationTag) {
    test::TempDir dir;
    const auto plain = makeImage(dir, 80, 20, "jpeg");
    // Orientation 6: the stored image is shown turned a quarter clockwise.
    auto thumbnail = makeImageThumbnail(withExifOrientation(plain, 6), 1600);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 20);
    EXPECT_EQ(thumbnail->height(), 80);
    // The header tells the upright size before anything is decoded.
    const auto header = readImageHeader(withExifOrientation(plain, 6));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->orientation, 6);
    EXPECT_EQ(header->uprightWidth(), 20);
    EXPECT_EQ(header->uprightHeight(), 80);
    // The limit applies to the upright image.
    thumbnail = makeImageThumbnail(withExifOrientation(plain, 6), 40);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 10);
    EXPECT_EQ(thumbnail->height(), 40);
}

// Input that can't become an image gives an empty result, not an error: text, no bytes, half a
// file, and a valid image with a limit of 0.
TEST(AttachmentTest, ThumbnailOfNonImageIsNone) {
    const std::string text = "Just some text, not an image.\n";
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    EXPECT_FALSE(makeImageThumbnail(bytes, 1600));
    EXPECT_FALSE(makeImageThumbnail({}, 1600));
    test::TempDir dir;
    auto png = makeImage(dir, 10, 10, "png");
    // Half the file lacks at least its closing chunk, and a partly decoded picture must not be
    // returned.
    png.resize(png.size() / 2);  // cut short
    EXPECT_FALSE(makeImageThumbnail(png, 1600));
    EXPECT_FALSE(makeImageThumbnail(makeImage(dir, 10, 10, "png"), 0));
}

}  // namespace
}  // namespace nalvo::model
