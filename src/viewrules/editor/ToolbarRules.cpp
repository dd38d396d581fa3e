/*
 * Supplies the toolbar's size menu, its size labels and its named colours for text and highlight.
 * The functions depend only on their arguments, and the colour lists are built once, on first use.
 */
#include "viewrules/editor/ToolbarRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nalvo::editor {

std::vector<double> fontSizeChoices(double currentSize) {
    std::vector<double> sizes{9, 10, 11, 12, 13, 14, 16, 18, 20, 24, 28, 36, 48};
    // The size is compared exactly: 13 leaves the list as it is, while 12.5 is appended and then
    // sorted in between 12 and 13.
    if (std::ranges::find(sizes, currentSize) == sizes.end()) {
        sizes.push_back(currentSize);
        std::ranges::sort(sizes);
    }
    return sizes;
}

// A size that is not whole keeps one decimal even when rounding fills it up: 12.96 gives "13.0",
// not "13".
std::string formattedFontSize(double size) {
    const double whole = std::round(size);
    char text[32];
    if (whole == size) {
        std::snprintf(text, sizeof text, "%.0f", whole);
    } else {
        std::snprintf(text, sizeof text, "%.1f", size);
    }
    return text;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<NamedColor>& textColorChoices() {
    static const std::vector<NamedColor> colors{
        {"Red", Color::srgb(0.85, 0.15, 0.15)},   {"Orange", Color::srgb(0.93, 0.45, 0.05)},
        {"Green", Color::srgb(0.13, 0.6, 0.25)},  {"Blue", Color::srgb(0.1, 0.4, 0.85)},
        {"Purple", Color::srgb(0.55, 0.25, 0.75)}, {"Gray", Color::srgb(0.5, 0.5, 0.5)},
    };
    return colors;
}

// Paler than the text colours of the same name, since these stand behind text that
// `setHighlightColor` may turn black.
const std::vector<NamedColor>& highlightColorChoices() {
    static const std::vector<NamedColor> colors{
        {"Yellow", Color::srgb(1.0, 0.93, 0.3)},
        {"Red", Color::srgb(1.0, 0.7, 0.7)},
        {"Green", Color::srgb(0.7, 0.93, 0.7)},
        {"Blue", Color::srgb(0.7, 0.85, 1.0)},
    };
    return colors;
}

}  // namespace nalvo::editor
