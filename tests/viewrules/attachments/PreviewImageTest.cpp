#include "viewrules/attachments/PreviewImage.h"

#include "people/RGBAImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace nalvo;
using namespace nalvo::attachments;

namespace {

std::string png(int width, int height) {
    people::RGBAImage image(width, height);
    image.fill(200, 40, 40, 255);
    return people::encodePNG(image).value();
}

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims another size (with a valid checksum), as a
// hostile sender would write it to make the reader allocate gigabytes.
std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    std::string bytes = png(1, 1);
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int index = 0; index < 4; ++index) bytes[at + index] = static_cast<char>(value >> (24 - 8 * index));
    };
    put32(16, width);  // IHDR data starts after the signature, length and type
    put32(20, height);
    put32(29, crc32(std::string_view(bytes).substr(12, 17)));
    return bytes;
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
        {"header claims 10000 by 10000", pngClaiming(10'000, 10'000)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodePreviewImage(c.bytes));
    }
}

}  // namespace
