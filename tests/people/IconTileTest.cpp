#include "people/IconTile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nalvo::people {
namespace {

struct RGBA {
    int r, g, b, a;
};

RGBA pixel(const RGBAImage& image, int x, int y) {
    const auto* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

void expectNear(const RGBA& actual, const RGBA& expected, int tolerance = 3) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
    EXPECT_NEAR(actual.a, expected.a, tolerance);
}

RGBAImage flat(int side, RGBA c) {
    RGBAImage image(side, side);
    image.fill(c.r, c.g, c.b, c.a);
    return image;
}

// A plus sign: fills the middle of each arm, so few ring points hit content.
RGBAImage plusSign(RGBA field, RGBA ink) {
    RGBAImage image = flat(128, field);
    image.fillRect(60, 34, 8, 60, ink.r, ink.g, ink.b, ink.a);
    image.fillRect(34, 60, 60, 8, ink.r, ink.g, ink.b, ink.a);
    return image;
}

constexpr RGBA white{255, 255, 255, 255}, red{220, 20, 20, 255}, blue{20, 40, 200, 255}, clear{0, 0, 0, 0};

TEST(IconTile, ContentCropFindsTheSquareAroundTheContent) {
    // No uniform background: corners differ.
    RGBAImage gradient(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) gradient.fillRect(x, y, 1, 1, x * 4, y * 4, 128, 255);
    EXPECT_FALSE(iconContentCrop(gradient));
    // One flat colour, or nothing at all: no content.
    EXPECT_FALSE(iconContentCrop(flat(64, blue)));
    EXPECT_FALSE(iconContentCrop(flat(64, clear)));
    // Content spanning 126 of 128 pixels fills the square.
    RGBAImage wide = flat(128, white);
    wide.fillRect(1, 60, 126, 8, 0, 0, 0, 255);
    EXPECT_FALSE(iconContentCrop(wide));

    // A solid square logo on a flat opaque field, source twice the analysis size.
    RGBAImage logo = flat(256, white);
    logo.fillRect(88, 88, 80, 80, red.r, red.g, red.b, 255);
    const auto crop = iconContentCrop(logo);
    ASSERT_TRUE(crop);
    EXPECT_TRUE(crop->ringFilled);
    ASSERT_TRUE(crop->background);
    EXPECT_EQ(*crop->background, (IconColor{1, 1, 1, 1}));
    EXPECT_NEAR(crop->cropped.width, 80, 2);
    EXPECT_EQ(crop->cropped.width, crop->cropped.height);

    const auto plus = iconContentCrop(plusSign(white, blue));
    ASSERT_TRUE(plus);
    EXPECT_FALSE(plus->ringFilled);
    // A transparent field is no background colour.
    const auto onClear = iconContentCrop(plusSign(clear, blue));
    ASSERT_TRUE(onClear);
    EXPECT_FALSE(onClear->background);
}

TEST(IconTile, EdgeColourNeedsFourOpaqueSamples) {
    RGBAImage halves(32, 32);
    halves.fillRect(0, 0, 32, 16, 200, 0, 0, 255);
    halves.fillRect(0, 16, 32, 16, 0, 0, 200, 255);
    const auto mean = iconEdgeColor(halves);
    ASSERT_TRUE(mean);
    // Top red, bottom blue, left and right on the blue half (row 16).
    EXPECT_NEAR(mean->red, 200.0 / 255 / 4, 0.02);
    EXPECT_NEAR(mean->blue, 200.0 / 255 * 3 / 4, 0.02);
    EXPECT_EQ(mean->alpha, 1);
    halves.fillRect(28, 0, 4, 32, 0, 0, 0, 0);
    EXPECT_FALSE(iconEdgeColor(halves));
}

TEST(IconTile, TileLayouts) {
    // Not cropped, opaque edges: their mean fills, the image covers all 128.
    RGBAImage gradient(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) gradient.fillRect(x, y, 1, 1, 100 + x, 50, 50 + y, 255);
    const RGBAImage covered = iconTileImage(gradient);
    ASSERT_EQ(covered.width, 128);
    ASSERT_EQ(covered.height, 128);
    expectNear(pixel(covered, 0, 0), {100, 50, 50, 255}, 6);

    // Not cropped, no edge colour: white, drawn at 108.8 below 96 pixels, at 128 from 96.
    const auto halfClear = [](int side) {
        RGBAImage image(side, side);
        image.fillRect(0, 0, side / 2, side, blue.r, blue.g, blue.b, 255);
        return image;
    };
    const RGBAImage small = iconTileImage(halfClear(32));
    expectNear(pixel(small, 4, 64), white);      // in the 9.6-pixel margin
    expectNear(pixel(small, 20, 64), blue);
    expectNear(pixel(small, 120, 64), white);    // transparent half over white
    const RGBAImage large = iconTileImage(halfClear(96));
    expectNear(pixel(large, 4, 64), blue);

    // Cropped, ring filled: the crop covers the tile over its own edge colour.
    RGBAImage logo = flat(128, white);
    logo.fillRect(44, 44, 40, 40, red.r, red.g, red.b, 255);
    const RGBAImage filled = iconTileImage(logo);
    expectNear(pixel(filled, 0, 0), red);
    expectNear(pixel(filled, 127, 127), red);

    // Cropped, ring not filled: at 87.04 on the field's colour, or on white for a clear field.
    const RGBAImage onField = iconTileImage(plusSign({240, 200, 40, 255}, blue));
    expectNear(pixel(onField, 10, 10), {240, 200, 40, 255});
    expectNear(pixel(onField, 64, 64), blue);
    expectNear(pixel(onField, 64, 25), blue);   // the arm now reaches 20.48 from the edge
    expectNear(pixel(onField, 64, 18), {240, 200, 40, 255});
    const RGBAImage onWhite = iconTileImage(plusSign(clear, blue));
    expectNear(pixel(onWhite, 10, 10), white);
    expectNear(pixel(onWhite, 64, 64), blue);

    // The PNG form decodes to the same 128 square.
    const auto png = makeIconTile(logo);
    ASSERT_TRUE(png);
    const auto decoded = decodeImage(*png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 128);
    EXPECT_EQ(decoded->height, 128);
    EXPECT_FALSE(makeIconTile(RGBAImage{}));
}

}  // namespace
}  // namespace nalvo::people
