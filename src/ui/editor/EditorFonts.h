#pragma once

#include "editor/AttributedText.h"

#include <pango/pango.h>

#include <string>

namespace nalvo::ui {

// Installs the editor's font catalog from the installed Pango families and the
// desktop font size (in pixels), once per process.
void ensureEditorFontCatalog();

// The Pango family list of a body font: the desktop font for the system font,
// "monospace" for its monospaced kind, else the family with a generic fallback.
std::string pangoFamilies(const editor::Font& font);
// A description of the font at `zoom` times its size, in pixels. Caller frees it.
PangoFontDescription* pangoFontDescription(const editor::Font& font, double zoom);

}  // namespace nalvo::ui
