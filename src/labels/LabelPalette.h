#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The label colours the editor offers, and the parser every label colour goes through.
namespace nalvo::LabelPalette {

struct Color {
    std::string background;  // "#rrggbb", lower case
    std::string text;        // "#000000" or "#ffffff"
    friend bool operator==(const Color&, const Color&) = default;
};

// The 28 swatches in grid order, eight to a row; built once.
const std::vector<Color>& colors();

// Red, green, blue in 0...1 of a "#rrggbb" text. Any "#" and spaces around it are
// ignored; what is left must be six hexadecimal digits (a leading "+" counts as one
// character of the number). Anything else gives none.
std::optional<std::array<double, 3>> rgbComponents(std::string_view text);

// Black on a background lighter than 0.6 relative luminance, else white; black for
// a background that is not a colour.
std::string textColorFor(std::string_view background);

}  // namespace nalvo::LabelPalette

template <>
struct std::hash<nalvo::LabelPalette::Color> {
    std::size_t operator()(const nalvo::LabelPalette::Color& color) const noexcept {
        const std::size_t first = std::hash<std::string>{}(color.background);
        return first ^ (std::hash<std::string>{}(color.text) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
    }
};
