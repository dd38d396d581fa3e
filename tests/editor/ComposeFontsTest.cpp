/*
 * Checks how compose fonts are chosen, which families are offered, which colours count as neutral
 * and how pasted text is restyled. Catalogs are built in the tests, so the results do not depend
 * on installed fonts. Most tests pass their catalog as an argument; one replaces the shared
 * catalog, which calls without that argument read, and must put the earlier one back. The paste
 * tests compare debugDescription strings, which also show where equal runs have joined.
 */
#include "editor/ComposeFonts.h"

#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace nalvo::editor {
namespace {

TEST(ComposeFonts, MakeComposeFontFallsBackToTheSystemFont) {
    // The 11 is the system font size, used when no size is asked for. The flag on Menlo comes back
    // as the monoSpace trait of the font made from it.
    const FontCatalog fonts({{"Menlo", true}, {"Liberation Serif"}}, 11);
    EXPECT_EQ(makeComposeFont(std::nullopt, std::nullopt, fonts), Font::system(11));
    EXPECT_EQ(makeComposeFont("Menlo", 15, fonts), (Font{"Menlo", 15, FontTraits::monoSpace}));
    // Installed through its metric-compatible stand-in; the listed name is kept.
    EXPECT_EQ(makeComposeFont("Times New Roman", 14, fonts), (Font{"Times New Roman", 14}));
    // For a family that is not installed, or an empty name, the family falls back but the
    // requested size of 16 is kept.
    EXPECT_EQ(makeComposeFont("Comic Sans", 16, fonts), Font::system(16));
    EXPECT_EQ(makeComposeFont("", 16, fonts), Font::system(16));

    const auto defaults = defaultTextAttributes(fonts);
    // Compares the whole set, so the defaults may hold a font and a colour and nothing else.
    TextAttributes expected;
    expected.font = Font::system(11);
    expected.foregroundColor = Color::textColor();
    EXPECT_EQ(defaults, expected);
}

TEST(ComposeFonts, TheSharedCatalogIsTheDefault) {
    // Kept for the last line of the test. The checks between are EXPECTs, which do not return
    // early, so a failed one still lets the catalog be restored.
    const auto previous = FontCatalog::shared();
    FontCatalog::setShared(std::make_shared<const FontCatalog>(std::vector<FontCatalog::Family>{{"Georgia"}}, 15));
    EXPECT_EQ(makeComposeFont("Georgia", std::nullopt), (Font{"Georgia", 15}));
    EXPECT_EQ(composeFontFamilies(), std::vector<std::string>{"Georgia"});
    EXPECT_EQ(defaultTextAttributes().font, Font::system(15));
    FontCatalog::setShared(previous);
}

TEST(ComposeFonts, OfferedFamiliesKeepTheFixedOrder) {
    // Everything but Tahoma and Andale Mono, in scrambled order, plus a family we never offer.
    const FontCatalog fonts({{"Monaco"}, {"Menlo"}, {"Courier New"}, {"Baskerville"}, {"Palatino"}, {"Times New Roman"},
                             {"Georgia"}, {"Gill Sans"}, {"Trebuchet MS"}, {"verdana"}, {"Helvetica"}, {"Arial"},
                             {"Cantarell"}});
    // "verdana" matches whatever its case and is returned in the spelling of the fixed list.
    EXPECT_EQ(composeFontFamilies(fonts),
              (std::vector<std::string>{"Arial", "Helvetica", "Verdana", "Trebuchet MS", "Gill Sans", "Georgia",
                                        "Times New Roman", "Palatino", "Baskerville", "Courier New", "Menlo", "Monaco"}));
    // Liberation Sans brings in both Arial and Helvetica, and Tinos brings in Times New Roman.
    // DejaVu Sans Mono does not bring in Menlo.
    EXPECT_EQ(composeFontFamilies(test::linuxFonts()),
              (std::vector<std::string>{"Arial", "Helvetica", "Georgia", "Times New Roman"}));
    EXPECT_TRUE(composeFontFamilies(FontCatalog()).empty());
}

TEST(ComposeFonts, NeutralColours) {
    // Very dark and very light colours are neutral as long as their components lie close together:
    // a red of 0.15 alone passes the 0.12 limit, one of 0.1 does not. Nearly transparent colours
    // and named colours, even unknown names, are neutral too.
    struct Case {
        const char* name;
        Color color;
        bool neutral;
    } cases[] = {
        {"black", Color::black(), true},
        {"white", Color::srgb(1, 1, 1), true},
        {"near black", Color::srgb(0.1, 0.1, 0.12), true},
        {"near white", Color::srgb(0.9, 0.9, 0.9), true},
        {"mid grey", Color::srgb(0.5, 0.5, 0.5), false},
        {"luminance exactly 0.2 is not neutral", Color::srgb(0.2, 0.2, 0.2), false},
        {"red", Color::srgb(1, 0, 0), false},
        {"dark tint over 0.12 chroma", Color::srgb(0.15, 0.0, 0.0), false},
        {"dark tint under 0.12 chroma", Color::srgb(0.1, 0.0, 0.0), true},
        {"invisible red", Color::srgb(1, 0, 0, 0.01), true},
        {"system text colour", Color::textColor(), true},
        {"unknown catalog colour", Color::catalog("someNamedColor"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isNeutralTextColor(c.color), c.neutral);
    }
}

TEST(ComposeFonts, PastedTextTakesTheComposeFontKeepingBoldAndItalic) {
    const Font helvetica{"Helvetica", 13};
    AttributedText pasted;
    TextAttributes times;
    times.font = Font{"Times New Roman", 18, FontTraits::bold};
    times.underlineStyle = 1;
    pasted.append(test::u16("bold "), times);
    pasted.append(test::u16("none "), {});
    TextAttributes mono;
    mono.font = Font{"Courier New", 9, FontTraits::italic | FontTraits::monoSpace};
    pasted.append(test::u16("it"), mono);

    // Family and size come from the compose font, while bold and italic come from the pasted runs.
    // The compose font is bold here, yet "none " comes out regular. The monoSpace trait goes away
    // with Courier New, and the underline stays.
    const auto result = normalizingPastedText(pasted, Font{"Helvetica", 13, FontTraits::bold}, false);
    EXPECT_EQ(result.debugDescription(),
              "[\"bold \" font=Helvetica 13 bold, fg=textColor, underline=1]"
              "[\"none \" font=Helvetica 13, fg=textColor]"
              "[\"it\" font=Helvetica 13 italic, fg=textColor]");
    EXPECT_EQ(pasted.runs().size(), 3u);  // the input is untouched
    EXPECT_EQ(pasted.runs()[1].attributes->font, std::nullopt);
    EXPECT_TRUE(normalizingPastedText(AttributedText(), helvetica, true).empty());
}

TEST(ComposeFonts, PastedColoursAreTamedOrRemoved) {
    struct Part {
        const char* text;
        std::optional<Color> foreground;
        std::optional<Color> background;
    };
    const Part parts[] = {
        {"black", Color::black(), std::nullopt},
        {"white", Color::srgb(1, 1, 1), std::nullopt},
        {"red", Color::srgb(1, 0, 0), std::nullopt},
        {"grey", Color::srgb(0.5, 0.5, 0.5), std::nullopt},
        {"ghost", Color::srgb(1, 0, 0, 0.01), std::nullopt},
        {"nofg", std::nullopt, std::nullopt},
        {"onwhite", std::nullopt, Color::srgb(1, 1, 1)},
        {"onblack", std::nullopt, Color::black()},
        {"yellow", std::nullopt, Color::srgb(1, 1, 0)},
    };
    AttributedText pasted;
    for (const auto& p : parts) {
        TextAttributes a;
        a.foregroundColor = p.foreground;
        a.backgroundColor = p.background;
        // Runs are joined when their attributes become equal, so the expected strings show which
        // parts ended up with the same look.
        pasted.append(test::u16(std::string(p.text) + " "), a);
    }
    const Font font{"Helvetica", 13};
    // With colours kept, neutral text turns into the system text colour, and white or black
    // backgrounds are dropped. Red, mid grey and the yellow background survive.
    EXPECT_EQ(normalizingPastedText(pasted, font, true).debugDescription(),
              "[\"black white \" font=Helvetica 13, fg=textColor]"
              "[\"red \" font=Helvetica 13, fg=1,0,0]"
              "[\"grey \" font=Helvetica 13, fg=0.5,0.5,0.5]"
              "[\"ghost nofg onwhite onblack \" font=Helvetica 13, fg=textColor]"
              "[\"yellow \" font=Helvetica 13, fg=textColor, bg=1,1,0]");
    // With colours removed, the yellow background goes as well, so the nine parts form a single
    // run.
    EXPECT_EQ(normalizingPastedText(pasted, font, false).debugDescription(),
              "[\"black white red grey ghost nofg onwhite onblack yellow \" font=Helvetica 13, fg=textColor]");
}

}  // namespace
}  // namespace nalvo::editor
