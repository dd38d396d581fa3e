/*
 * Turns an icon of any size into one opaque square tile. iconTileImage first asks iconContentCrop
 * whether the icon has content on a uniform background, then picks the fill colour, the drawn size
 * and whether the crop or the whole icon is drawn. Both analyses sample a small scaled copy, while
 * the drawing uses the pixels of the source.
 */
#include "people/IconTile.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace nalvo::people {

namespace {

constexpr int kTileSide = 128;

IconColor colorAt(const RGBAImage& image, int x, int y) {
    const std::uint8_t* p = image.at(x, y);
    return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

bool matches(const IconColor& a, const IconColor& b) {
    // Two nearly transparent pixels match whatever their colours, since the colour of an invisible
    // pixel does not show.
    if (a.alpha < 0.1 && b.alpha < 0.1) return true;
    // 0.08 is 20.4 of 255, so a channel may differ by 20 steps but not by 21.
    return std::abs(a.alpha - b.alpha) < 0.1 && std::abs(a.red - b.red) < 0.08 &&
           std::abs(a.green - b.green) < 0.08 && std::abs(a.blue - b.blue) < 0.08;
}

std::uint8_t byte(double component) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255));
}

}  // namespace

std::optional<IconContentCrop> iconContentCrop(const RGBAImage& image) {
    if (image.empty()) return std::nullopt;
    const RGBAImage analysis = scaledImage(image, kTileSide, kTileSide);
    if (analysis.empty()) return std::nullopt;
    const int last = kTileSide - 1;
    const IconColor reference = colorAt(analysis, 0, 0);
    for (const auto& [x, y] : {std::pair{last, 0}, std::pair{0, last}, std::pair{last, last}})
        if (!matches(colorAt(analysis, x, y), reference)) return std::nullopt;

    // The inverted start values make the first differing pixel set all four bounds; maxX stays -1
    // when none differs.
    int minX = kTileSide, maxX = -1, minY = kTileSide, maxY = -1;
    for (int y = 0; y < kTileSide; ++y)
        for (int x = 0; x < kTileSide; ++x)
            if (!matches(colorAt(analysis, x, y), reference)) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    if (maxX < 0) return std::nullopt;
    const int side = std::max(maxX - minX + 1, maxY - minY + 1);
    if (side > 125) return std::nullopt;

    // The ring is an ellipse a little inside the content box. With x from 20 to 107, cx is 63.5
    // and rx 40.02, so the rightmost point falls on column 103.
    const double cx = (minX + maxX) * 0.5, cy = (minY + maxY) * 0.5;
    const double rx = (maxX - minX) * 0.46, ry = (maxY - minY) * 0.46;
    int filled = 0;
    for (int k = 0; k < 16; ++k) {
        const double angle = k * std::numbers::pi / 8;
        const int x = static_cast<int>(std::cos(angle) * rx + cx);
        const int y = static_cast<int>(std::sin(angle) * ry + cy);
        if (x < 0 || y < 0 || x > last || y > last) continue;
        const IconColor color = colorAt(analysis, x, y);
        // A translucent point does not count as filled, even when it differs from the background.
        if (color.alpha > 0.95 && !matches(color, reference)) ++filled;
    }

    IconContentCrop result;
    result.ringFilled = filled >= 14;
    if (reference.alpha > 0.95) result.background = reference;
    // Takes analysis pixels back to source pixels. For a 256 pixel square source the scale is 2:
    // content from 20 to 107 by 30 to 97 has side 88, and the crop runs from (64 - 44) * 2 = 40 to
    // 216 on both axes.
    const double scale = static_cast<double>(image.width) / kTileSide;
    const double originX = ((minX + maxX + 1) * 0.5 - side * 0.5) * scale;
    const double originY = ((minY + maxY + 1) * 0.5 - side * 0.5) * scale;
    // Rounding outwards keeps source pixels that the square covers only in part.
    const int left = static_cast<int>(std::floor(originX)), top = static_cast<int>(std::floor(originY));
    const int right = static_cast<int>(std::ceil(originX + side * scale));
    const int bottom = static_cast<int>(std::ceil(originY + side * scale));
    result.cropped = croppedImage(image, left, top, right - left, bottom - top);
    if (result.cropped.empty()) return std::nullopt;
    return result;
}

std::optional<IconColor> iconEdgeColor(const RGBAImage& image) {
    if (image.empty()) return std::nullopt;
    const RGBAImage analysis = scaledImage(image, 32, 32);
    if (analysis.empty()) return std::nullopt;
    IconColor sum{0, 0, 0, 1};
    for (const auto& [x, y] : {std::pair{16, 2}, std::pair{16, 29}, std::pair{2, 16}, std::pair{29, 16}}) {
        const IconColor sample = colorAt(analysis, x, y);
        if (sample.alpha <= 0.95) return std::nullopt;
        sum.red += sample.red / 4, sum.green += sample.green / 4, sum.blue += sample.blue / 4;
    }
    return sum;
}

RGBAImage iconTileImage(const RGBAImage& image) {
    if (image.empty()) return {};
    const IconColor white{1, 1, 1, 1};
    const RGBAImage* drawn = &image;
    IconColor fill = white;
    double side = kTileSide;
    const auto crop = iconContentCrop(image);
    if (!crop) {
        // An opaque edge lets the icon fill the tile, its mean edge colour showing through
        // transparent parts. Otherwise an icon under 96 pixels wide is drawn at 108.8, leaving 9.6
        // of white on each side.
        if (const auto edge = iconEdgeColor(image)) fill = *edge;
        else if (image.width < 96) side = kTileSide * 0.85;
    } else if (crop->ringFilled) {
        drawn = &crop->cropped;
        fill = iconEdgeColor(crop->cropped).value_or(crop->background.value_or(white));
    } else {
        drawn = &crop->cropped;
        fill = crop->background.value_or(white);
        // Content that leaves gaps in the ring gets a margin: side 87.04, starting at 20.48.
        side = kTileSide * 0.68;
    }
    RGBAImage tile(kTileSide, kTileSide);
    tile.fill(byte(fill.red), byte(fill.green), byte(fill.blue), 255);
    const double origin = (kTileSide - side) / 2;
    drawImage(tile, *drawn, origin, origin, side);
    return tile;
}

std::optional<std::string> makeIconTile(const RGBAImage& image) {
    const RGBAImage tile = iconTileImage(image);
    if (tile.empty()) return std::nullopt;
    return encodePNG(tile);
}

}  // namespace nalvo::people
