#pragma once

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"

#include <optional>
#include <string_view>

namespace nalvo::editor {

// HTML that we wrote, or that Gmail made, as attributed text for editing. Read with
// libxml2's HTML parser with the network off: nothing is ever fetched. "cid:" images
// with a stored file become inline image attachments; remote images are left out.
namespace HTMLImport {

// None when the HTML cannot be read at all. In the dark appearance dark neutral text
// takes the adaptive text colour.
std::optional<AttributedText> attributedStringFromHTML(std::string_view html,
                                                       const FontCatalog& fonts = *FontCatalog::shared(),
                                                       bool darkAppearance = false);

// Lists behave like the editor's: items stay one list across empty and blank
// paragraphs, plain "{decimal}" lists take "{decimal}.", marker prefixes go.
AttributedText normalizingImportedLists(const AttributedText& text);

// A colour that would be dark on a dark background: low chroma, luminance below 0.55.
bool isDarkNeutralColor(const Color& color);
void adaptingDarkTextColors(AttributedText& text);

// Parses a CSS colour: "#rgb", "#rrggbb", "rgb(r, g, b)" and the basic names.
std::optional<Color> parseCSSColor(std::string_view value);

}  // namespace HTMLImport

}  // namespace nalvo::editor
