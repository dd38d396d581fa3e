#include "viewrules/attachments/PreviewImage.h"

#include "../../editor/EditorImages.h"
#include "editor/ComposeImages.h"
#include "editor/InlineImageStore.h"
#include "model/ImageThumbnail.h"
#include "people/RGBAImage.h"
#include "support/Bounds.h"
#include "support/HostilePictures.h"
#include "support/GIFWriter.h"
#include "support/SlowPictures.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

using namespace nalvo;
using namespace nalvo::attachments;

namespace {

std::string png(int width, int height) {
    people::RGBAImage image(width, height);
    image.fill(200, 40, 40, 255);
    return people::encodePNG(image).value();
}

TEST(PreviewImageTest, DecodesOnlySafePicturesOfSaneSize) {
    const auto small = decodePreviewImage(png(40, 20));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 40);

    const auto wide = decodePreviewImage(png(3200, 100));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->width(), kPreviewImageMaxPixels);  // scaled down, never up
    EXPECT_EQ(wide->height(), 50);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case refused[] = {
        {"empty", ""},
        {"no picture", "hello, this is text"},
        {"svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)"
                R"(<image href="file:///etc/passwd" width="10" height="10"/></svg>)"},
        {"header claims 10000 by 10000", test::pngClaiming(10'000, 10'000)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodePreviewImage(c.bytes));
    }
}

std::span<const std::uint8_t> asBytes(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Every decoder of pictures from mail, contacts, the network and dropped files
// reads the header first and refuses a picture above 50 megapixels before it
// allocates it: the header's promise is never kept.
TEST(PreviewImageTest, PicturesTooLargeAreRefusedFromTheirHeader) {
    struct Decoder {
        const char* name;
        std::function<bool(const std::string&)> decodes;
    };
    const Decoder decoders[] = {
        {"preview", [](const std::string& bytes) { return decodePreviewImage(bytes).has_value(); }},
        {"thumbnail", [](const std::string& bytes) { return model::makeImageThumbnail(asBytes(bytes), 64).has_value(); }},
        {"sender picture", [](const std::string& bytes) { return people::decodeImage(bytes).has_value(); }},
        {"photo", [](const std::string& bytes) { return editor::ComposeImages::reencode(asBytes(bytes), true).has_value(); }},
        {"inline image",
         [](const std::string& bytes) {
             return editor::InlineImageStore::prepareImage(asBytes(bytes), "image/png").has_value();
         }},
    };
    struct Picture {
        const char* name;
        std::string bytes;
        int width;
        int height;
    };
    const Picture pictures[] = {
        {"PNG of 16000 x 16000", test::pngClaiming(16'000, 16'000), 16'000, 16'000},
        {"PNG of 7072 x 7071", test::pngClaiming(7072, 7071), 7072, 7071},
        {"SVG of 16000 x 16000", test::svgOfSize(16'000, 16'000), 16'000, 16'000},
    };
    constexpr std::size_t kFewMegabytes = 8 * 1024 * 1024;
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const auto header = model::readImageHeader(picture.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->width, picture.width);
        EXPECT_EQ(header->height, picture.height);
        EXPECT_TRUE(header->isTooLarge());
        for (const Decoder& decoder : decoders) {
            SCOPED_TRACE(decoder.name);
            test::LargestAllocation largest;
            EXPECT_FALSE(decoder.decodes(picture.bytes));
            if (test::LargestAllocation::available()) {
                EXPECT_LT(largest.bytes(), kFewMegabytes);
            }
        }
    }
    // At the limit a picture is still read (its header only, here).
    const auto atLimit = model::readImageHeader(test::pngClaiming(5000, 10'000));
    ASSERT_TRUE(atLimit);
    EXPECT_FALSE(atLimit->isTooLarge());
    EXPECT_EQ(model::readImageHeader(test::svgOfSize(20, 10))->format, "svg");
    EXPECT_TRUE(model::readImageHeader(test::svgOfSize(20, 10))->isVector());
}

// An SVG drawing under a picture's name is known by its first bytes: no decoder reads
// the rest of the document (the SVG loader keeps it whole and parses it on closing).
TEST(PreviewImageTest, DrawingsAreRefusedFromTheirFirstBytes) {
    std::string drawing = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><!-- )";
    drawing.append(8 * 1024 * 1024, 'x');
    drawing += R"( --><rect width="40" height="40" fill="red"/></svg>)";
    const auto header = model::readImageHeader(drawing);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isVector());
    const std::function<bool()> decoders[] = {
        [&] { return decodePreviewImage(drawing).has_value(); },
        [&] { return model::makeImageThumbnail(asBytes(drawing), 64).has_value(); },
        [&] { return people::decodeImage(drawing).has_value(); },
        [&] { return people::imageDimensions(drawing).has_value() && people::imageDimensions(drawing)->first > 0; },
        [&] { return editor::ComposeImages::reencode(asBytes(drawing), true).has_value(); },
        [&] { return editor::InlineImageStore::prepareImage(asBytes(drawing), "image/png").has_value(); },
    };
    for (std::size_t index = 0; index < std::size(decoders); ++index) {
        SCOPED_TRACE(index);
        test::LargestAllocation largest;
        EXPECT_FALSE(decoders[index]());
        if (test::LargestAllocation::available()) {
            EXPECT_LT(largest.bytes(), 1024u * 1024);
        }
    }
}

std::string jpeg(int width, int height) {
    const auto bytes = editor::test::encodedImage(width, height, "jpeg");
    return {bytes.begin(), bytes.end()};
}

// Pictures decoded side by side share one budget of decoded pixels: however many
// previews ask at once, no more is held than the budget, and each still decodes.
TEST(PreviewImageTest, DecodesSideBySideShareOneBudgetOfPixels) {
    const std::string large = png(4000, 3000);  // 12 megapixels: four fit in the budget
    model::resetDecodeBudgetPeak();
    const auto before = model::decodeBudgetUse();
    std::vector<std::jthread> previews;
    std::atomic<int> decoded = 0;
    for (int index = 0; index < 12; ++index)
        previews.emplace_back([&] {
            if (decodePreviewImage(large, 400)) ++decoded;
        });
    previews.clear();  // joins
    const auto after = model::decodeBudgetUse();
    EXPECT_EQ(decoded, 12);
    EXPECT_EQ(after.decodes - before.decodes, 12);
    EXPECT_LE(after.peakPixels, model::kDecodeBudgetPixels);
    EXPECT_GE(after.peakPixels, 12'000'000);
    EXPECT_EQ(after.reservedPixels, 0);
    EXPECT_EQ(after.decoding, 0);
}

// A JPEG is decoded at the scale asked for, never whole first.
TEST(PreviewImageTest, JPEGIsDecodedAtTheThumbnailsScale) {
    const std::string photo = jpeg(4000, 3000);
    test::LargestAllocation largest;
    const auto thumbnail = decodePreviewImage(photo, 400);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 400);
    EXPECT_EQ(thumbnail->height(), 300);
    if (test::LargestAllocation::available()) {
        EXPECT_LT(largest.bytes(), 4000u * 3000 * 3 / 4);
    }
}

std::span<const std::uint8_t> span(const std::string& bytes) { return asBytes(bytes); }

std::uint32_t firstPixel(const model::ImageThumbnail& image) {
    const guchar* p = gdk_pixbuf_get_pixels(image.pixbuf());
    return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
}

// Pictures that cost a decoder far more than their bytes: a progressive JPEG is
// read up to its scan limit, as if its data ended there, and a GIF up to its first
// frame, the only one shown; pictures within the limits are read whole.
TEST(PreviewImageTest, SlowPicturesAreReadUpToTheirScanOrFrameLimit) {
    struct Case {
        const char* name;
        std::string bytes;
        int scans;
        int frames;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"JPEG of 50 megapixels, its last scan 500 times",
         test::progressiveJPEGRepeatingItsLastScan(7071, 7071, 500), model::kMaxJPEGScans, 0, 0x808080},
        {"JPEG of 11 scans", test::progressiveJPEGRepeatingItsLastScan(3000, 2000, 10), 11, 0, 0x808080},
        {"GIF of 300 full frames", test::gifOfFullFrames(2000, 2000, 300), 0, 1, 0x2060C0},
        {"GIF of one frame", test::gifOfFullFrames(2000, 2000, 1), 0, 1, 0x2060C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = model::decodeImage(span(c.bytes), kPreviewImageMaxPixels);
        EXPECT_EQ(decoded.end, model::DecodeEnd::decoded);
        EXPECT_EQ(decoded.scans, c.scans);
        EXPECT_EQ(decoded.frames, c.frames);
        ASSERT_TRUE(decoded.image);
        EXPECT_EQ(std::max(decoded.image->width(), decoded.image->height()), kPreviewImageMaxPixels);
        EXPECT_EQ(firstPixel(*decoded.image), c.colour);
    }
}

// A stop asked for from another thread (the preview closed) ends a decode that is
// under way within a second, and frees its share of the budget: also a decode at full
// size (a picture pasted or dropped), where each scan of a JPEG or the first frame of a
// GIF is a pass over 50 megapixels that the image loaders cannot break off.
TEST(PreviewImageTest, AStopEndsADecodeUnderWayWithinASecond) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"JPEG of 50 megapixels, its last scan 2000 times", test::progressiveJPEGRepeatingItsLastScan(7071, 7071, 2000)},
        {"GIF of 50 megapixels, 460 frames", test::gifOfFullFrames(7071, 7071, 460)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        std::atomic<bool> done = false;
        std::atomic<bool> started = false;
        clockid_t decoderClock{};
        double cpuAtEnd = 0;
        model::ImageDecode decoded;
        std::chrono::steady_clock::time_point returned;
        std::jthread decoding([&] {
            pthread_getcpuclockid(pthread_self(), &decoderClock);
            started = true;
            decoded = model::decodeImage(span(c.bytes), std::numeric_limits<int>::max(), stop.get_token(),
                                         std::chrono::hours(1));
            returned = std::chrono::steady_clock::now();
            timespec spent{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
            cpuAtEnd = spent.tv_sec + spent.tv_nsec / 1e9;
            done = true;
        });
        // Stopped once it has worked a quarter of a second on the picture, well into a
        // scan or the frame, however slowly this machine runs it.
        const auto until = std::chrono::steady_clock::now() + test::bound(std::chrono::seconds(20));
        while (!started) std::this_thread::yield();
        const auto cpuSeconds = [&] {
            timespec spent{};
            clock_gettime(decoderClock, &spent);
            return spent.tv_sec + spent.tv_nsec / 1e9;
        };
        const double before = cpuSeconds();
        while ((model::decodeBudgetUse().decoding == 0 || cpuSeconds() - before < 0.25) && !done &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        ASSERT_FALSE(done) << "the decode ended before it was seen under way";
        const auto asked = std::chrono::steady_clock::now();
        const double cpuAtStop = cpuSeconds();
        stop.request_stop();
        decoding.join();
        EXPECT_EQ(decoded.end, model::DecodeEnd::stopped);
        EXPECT_FALSE(decoded.image);
        EXPECT_EQ(model::decodeBudgetUse().reservedPixels, 0);
        // Not a measure of speed: a decode that ignores the stop works seconds more,
        // where one that keeps it finishes a row.
        EXPECT_LT(cpuAtEnd - cpuAtStop, 1.0) << "seconds of work after the stop";
        EXPECT_LT(returned - asked, test::bound(std::chrono::seconds(1)));
    }
}

// Whatever its bytes, a decode ends once its time is up, and frees its share.
TEST(PreviewImageTest, ADecodeEndsWhenItsTimeIsUp) {
    const std::string slow = test::progressiveJPEGRepeatingItsLastScan(7071, 7071, 200);
    const auto decoded = model::decodeImage(span(slow), std::numeric_limits<int>::max(), {}, std::chrono::seconds(0));
    EXPECT_EQ(decoded.end, model::DecodeEnd::outOfTime);
    EXPECT_FALSE(decoded.image);
    EXPECT_EQ(model::decodeBudgetUse().reservedPixels, 0);
    // A small picture is well within it.
    const auto small = model::decodeImage(span(png(40, 20)), 64);
    EXPECT_EQ(small.end, model::DecodeEnd::decoded);
}

// The picture as the image loaders decode it, at full size.
model::ImageThumbnail loaderPicture(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader);
    model::ImageThumbnail copy(GDK_PIXBUF(g_object_ref(picture)));
    g_object_unref(loader);
    return copy;
}

// The pixels that differ by more than `tolerance` in a colour, or at all in being seen.
int differingPixels(const model::ImageThumbnail& decoded, const model::ImageThumbnail& expected, int tolerance) {
    int differing = 0;
    const auto channels = [](GdkPixbuf* picture) { return gdk_pixbuf_get_n_channels(picture); };
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const guchar* a = gdk_pixbuf_get_pixels(decoded.pixbuf()) + y * gdk_pixbuf_get_rowstride(decoded.pixbuf()) +
                              x * channels(decoded.pixbuf());
            const guchar* b = gdk_pixbuf_get_pixels(expected.pixbuf()) +
                              y * gdk_pixbuf_get_rowstride(expected.pixbuf()) + x * channels(expected.pixbuf());
            const int alphaA = channels(decoded.pixbuf()) == 4 ? a[3] : 255;
            const int alphaB = channels(expected.pixbuf()) == 4 ? b[3] : 255;
            bool same = alphaA == alphaB;
            for (int channel = 0; same && alphaA != 0 && channel < 3; ++channel)
                same = std::abs(int(a[channel]) - int(b[channel])) <= tolerance;
            if (!same) ++differing;
        }
    }
    return differing;
}

std::vector<std::uint8_t> noise(std::size_t count, int values, std::uint32_t seed) {
    std::vector<std::uint8_t> out(count);
    for (auto& value : out) {
        seed = seed * 1664525u + 1013904223u;
        value = static_cast<std::uint8_t>((seed >> 24) % values);
    }
    return out;
}

// One of the pictures the picture decoders are fuzzed from.
std::string seed(const char* name) {
    gchar* contents = nullptr;
    gsize length = 0;
    const std::string path = std::string(NALVO_TEST_DATA_DIR) + "/fuzz/corpus/fuzz_pictures/" + name;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    std::string bytes(contents, length);
    g_free(contents);
    return bytes;
}

// JPEG and GIF, decoded row by row so that a stop is kept, come out as the image
// loaders decode them: every colour table, frame placement, interlacing, see-through
// colour and JPEG kind.
TEST(PreviewImageTest, PicturesDecodedRowByRowMatchTheImageLoaders) {
    std::vector<std::uint8_t> palette;
    for (int index = 0; index < 256; ++index)
        for (const int shift : {0, 3, 5}) palette.push_back(static_cast<std::uint8_t>(index * 37 >> shift));
    std::string photo;
    {
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 161, 97);
        const auto values = noise(std::size_t(gdk_pixbuf_get_rowstride(picture)) * 97, 256, 7);
        guchar* pixels = gdk_pixbuf_get_pixels(picture);
        for (int y = 0; y < 97; ++y)
            for (int x = 0; x < 161 * 3; ++x)
                pixels[y * gdk_pixbuf_get_rowstride(picture) + x] =
                    static_cast<guchar>((x * 2 + y * 3 + values[y * 161 + x / 3] / 4) & 0xFF);
        gchar* buffer = nullptr;
        gsize size = 0;
        gdk_pixbuf_save_to_buffer(picture, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
        photo.assign(buffer, size);
        g_free(buffer);
        g_object_unref(picture);
    }
    struct Case {
        const char* name;
        std::string bytes;
        int tolerance;
    };
    const Case cases[] = {
        {"GIF of 256 colours whose code table fills up", test::gifOf(200, 150, palette, {{0, 0, 200, 150, noise(200 * 150, 256, 1)}}), 0},
        {"GIF frame placed inside the canvas, interlaced, its own colours, one see-through",
         test::gifOf(40, 30, palette,
                     {{5, 7, 21, 13, noise(21 * 13, 4, 2), {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9}, true, 2},
                      {0, 0, 40, 30, noise(40 * 30, 256, 3)}}),
         0},
        {"GIF of runs coded with the longest codes", test::gifOfFullFrames(300, 200, 3), 0},
        {"JPEG photo", photo, 1},
        {"Progressive grey JPEG", test::progressiveJPEGRepeatingItsLastScan(64, 48, 3), 1},
        {"Progressive colour JPEG", seed("progressive.jpg"), 1},
        {"JPEG in ink (CMYK) by Adobe's rule", seed("cmyk.jpg"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = model::decodeImage(span(c.bytes), std::numeric_limits<int>::max());
        ASSERT_EQ(decoded.end, model::DecodeEnd::decoded);
        const auto expected = loaderPicture(c.bytes);
        ASSERT_EQ(decoded.image->width(), expected.width());
        ASSERT_EQ(decoded.image->height(), expected.height());
        EXPECT_EQ(differingPixels(*decoded.image, expected, c.tolerance), 0);
    }
}

}  // namespace
