#pragma once

#include "people/RGBAImage.h"

#include <optional>
#include <string>

// A site icon turned into one 128 by 128 PNG tile: filled with a colour taken
// from the icon, the icon drawn centred at one of four sizes. Pure functions.
namespace nalvo::people {

// sRGB components from 0 to 1.
struct IconColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const IconColor&, const IconColor&) = default;
};

struct IconContentCrop {
    RGBAImage cropped;                   // the source cut to a square around its content
    std::optional<IconColor> background;  // the uniform background, only when opaque
    bool ringFilled = false;             // content covers at least 14 of 16 ring points
};

// None when the corners differ (no uniform background), when there is no content,
// or when the content spans more than 125 of 128 analysis pixels.
std::optional<IconContentCrop> iconContentCrop(const RGBAImage& image);

// The mean colour of the four edge-middle samples of a 32 by 32 copy; none when
// one of them is not opaque.
std::optional<IconColor> iconEdgeColor(const RGBAImage& image);

// PNG bytes of the 128 by 128 tile; none when the image is empty or encoding fails.
std::optional<std::string> makeIconTile(const RGBAImage& image);

// The tile itself (what makeIconTile encodes).
RGBAImage iconTileImage(const RGBAImage& image);

}  // namespace nalvo::people
