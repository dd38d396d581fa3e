#pragma once

#include "editor/AttributedText.h"

#include <string>
#include <utility>
#include <vector>

namespace nalvo::editor {

// The sizes the toolbar's size menu offers: the fixed list, with the current size in
// its place when it is not one of them.
std::vector<double> fontSizeChoices(double currentSize);
// "12" for whole sizes, "12.5" otherwise.
std::string formattedFontSize(double size);

struct NamedColor {
    std::string name;
    Color color;
};
const std::vector<NamedColor>& textColorChoices();
const std::vector<NamedColor>& highlightColorChoices();

}  // namespace nalvo::editor
