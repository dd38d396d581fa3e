/*
 * Gives the editor tests readable failure output for ranges and attributed texts, along with small
 * font catalogs and shortcuts for building strings and attributes.
 */
#pragma once

#include <ostream>
#include <string>

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"

namespace nalvo::editor {

// These overloads must stay in the namespace of the types they print, because GoogleTest finds
// them through argument-dependent lookup.
inline void PrintTo(const TextRange& range, std::ostream* os) { *os << "{" << range.location << ", " << range.length << "}"; }
inline void PrintTo(const AttributedText& text, std::ostream* os) { *os << text.debugDescription(); }

}  // namespace nalvo::editor

namespace nalvo::editor::test {

inline icu::UnicodeString u16(const std::string& text) { return fromUTF8(text); }

// Helvetica through its Linux stand-in, Georgia and Times New Roman installed; no Menlo.
inline FontCatalog linuxFonts(double systemSize = 13) {
    // The flag marks a fixed-pitch family.
    return FontCatalog({{"Liberation Sans"}, {"Georgia"}, {"Tinos"}, {"DejaVu Sans Mono", true}, {"Cantarell"}},
                       systemSize);
}

inline FontCatalog fontsWithMenlo() { return FontCatalog({{"Helvetica"}, {"Menlo", true}}, 13); }

inline TextAttributes withFont(const Font& font) {
    TextAttributes a;
    a.font = font;
    return a;
}

}  // namespace nalvo::editor::test
