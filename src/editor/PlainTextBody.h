#pragma once

#include <cstdint>
#include <string>

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"

namespace nalvo::editor {

// The plain-text form of the body: one line per paragraph, list markers and nesting
// written as text, attachments left out, formatting dropped.
std::string plainTextFromAttributedString(const AttributedText& text);

// Length in UTF-16 units of a literal marker prefix ("\t" marker "\t") that the HTML
// reader left at the start of the paragraph; 0 when there is none.
std::int32_t listMarkerPrefixLength(const icu::UnicodeString& text, TextRange paragraphRange);

// Whether the body has formatting that plain text cannot carry.
bool hasRichFormatting(const AttributedText& text, const FontCatalog& fonts = *FontCatalog::shared());

// The item number of the paragraph at `paragraphStart` in `list`, as the text system counts it.
int itemNumberInTextList(const AttributedText& text, const TextList* list, std::int32_t paragraphStart);

}  // namespace nalvo::editor
