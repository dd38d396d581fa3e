/*
 * Parses colour texts and builds the list of swatches from fixed backgrounds. The text colour of a
 * swatch is derived, not stored: textColorFor parses the background, weighs its channels and picks
 * black or white. The first call of colors() does this for the whole list, and later calls return
 * the same list.
 */
#include "labels/LabelPalette.h"

#include "base/ASCIIText.h"

#include <glib.h>

#include <cstdint>

namespace nalvo::LabelPalette {

const std::vector<Color>& colors() {
    // Initialisation of a local static runs once even when threads make the first call together.
    static const std::vector<Color> built = [] {
        std::vector<Color> list;
        for (const char* background :
             {"#fb4c2f", "#ffad47", "#fad165", "#16a766", "#43d692", "#4a86e8", "#a479e2", "#f691b3",
              "#cc3a21", "#eaa041", "#f2c960", "#149e60", "#3dc789", "#3c78d8", "#8e63ce", "#e07798",
              "#ac2b16", "#cf8933", "#d5ae49", "#0b804b", "#2a9c68", "#285bac", "#653e9b", "#b65775",
              "#666666", "#999999", "#cccccc", "#efefef"})
            list.push_back({background, textColorFor(background)});
        return list;
    }();
    return built;
}

std::optional<std::array<double, 3>> rgbComponents(std::string_view text) {
    const auto trimmable = [](char c) { return c == '#' || c == ' '; };
    while (!text.empty() && trimmable(text.front())) text.remove_prefix(1);
    while (!text.empty() && trimmable(text.back())) text.remove_suffix(1);
    // Characters, not bytes: anything beyond ASCII is no digit anyway.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) ||
        g_utf8_strlen(text.data(), static_cast<gssize>(text.size())) != 6)
        return std::nullopt;
    std::string_view digits = text;
    // The sign was already counted among the six characters, so "+12345" reads as 0x012345 while
    // "+123456" has been refused above.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        // Six digits of four bits fill at most 24 bits, so the value cannot overflow.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // "#fb4c2f" gives 251/255, 76/255 and 47/255.
    return std::array<double, 3>{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0,
                                 (value & 0xFF) / 255.0};
}

std::string textColorFor(std::string_view background) {
    const auto rgb = rgbComponents(background);
    if (!rgb) return "#000000";
    // The weights add up to 1 and apply to the channels as stored, with no gamma step. "#fad165"
    // comes to about 0.82 and gets black text, "#4a86e8" to about 0.50 and gets white.
    const double luminance = ((*rgb)[0] * 0.2126 + (*rgb)[1] * 0.7152) + (*rgb)[2] * 0.0722;
    return luminance > 0.6 ? "#000000" : "#ffffff";
}

}  // namespace nalvo::LabelPalette
