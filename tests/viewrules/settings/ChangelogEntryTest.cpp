/*
 * Checks how release notes become a list of versions with their items, and how the text of an item
 * becomes styled runs. The notes are read line by line, so what a line means depends on the
 * heading or item before it. parseHeading() splits a version from its date, and fromBytes() takes
 * text whose encoding is not yet known to be valid. inlineMarkdownRuns() is a separate step that
 * works on a single text.
 */
#include "viewrules/settings/ChangelogEntry.h"

#include <gtest/gtest.h>

namespace nalvo::ui {
namespace {

// A dash separates only with spaces around it, so "1.0-beta" stays whole. The date ends at the
// next separator, which drops "the big one". A separator with nothing behind it gives an empty
// date, whereas no separator gives none.
TEST(ChangelogEntry, HeadingsGiveVersionAndDate) {
    struct Case {
        const char* heading;
        const char* version;
        std::optional<std::string> date;
    };
    const Case cases[] = {
        {"[1.2.0] - 2026-03-07", "1.2.0", "2026-03-07"},
        {"1.2.0", "1.2.0", std::nullopt},
        {"[2.0] - March 2026 - the big one", "2.0", "March 2026"},
        {" [ 1.0 ]  -  ", "1.0", ""},
        {"1.0-beta", "1.0-beta", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        const auto heading = ChangelogEntry::parseHeading(c.heading);
        EXPECT_EQ(heading.version, c.version);
        EXPECT_EQ(heading.date, c.date);
    }
}

TEST(ChangelogEntry, ParsesTheNotesByTheirLineRules) {
    // An indented line after an item joins it with one space, but plain text with no item before
    // it is dropped. "### Fixed" does not end the version, so the star item still belongs to
    // 1.1.0. A dash needs a space after it; a tab does not make an item. Carriage returns are
    // removed from the line ends.
    const char* text =
        "Intro text before anything.\n"
        "# Nalvo\n"
        "## [1.1.0] - 2026-05-01\n"
        "Text straight after a heading is dropped.\n"
        "- First item\n"
        "  that goes on here\n"
        "### Fixed\n"
        "\n"
        "    * Indented star item  \n"
        "## [1.0.1]\n"
        "## 1.0.0 - 2026-01-01\r\n"
        "-\tnot an item without a space\r\n"
        "- Last item\r\n"
        "##\n"
        "- still in 1.0.0\n";
    const std::vector<ChangelogEntry> expected = {
        {"1.1.0", "2026-05-01", {"First item that goes on here", "Indented star item"}},
        // 1.0.1 has no item and is left out; "##" alone is no heading.
        {"1.0.0", "2026-01-01", {"Last item", "still in 1.0.0"}},
    };
    EXPECT_EQ(ChangelogEntry::parse(text), expected);
}

TEST(ChangelogEntry, NotesWithoutItemsOrNotUTF8GiveNothing) {
    EXPECT_TRUE(ChangelogEntry::parse("## 1.0\n## 2.0\nplain\n").empty());
    EXPECT_TRUE(ChangelogEntry::parse("").empty());
    // The byte 0xE9 is not valid UTF-8 here, and one such byte rejects the whole text, not just
    // its item.
    EXPECT_TRUE(ChangelogEntry::fromBytes("## 1.0\n- caf\xe9\n").empty());
    EXPECT_EQ(ChangelogEntry::fromBytes("## 1.0\n- café\n").size(), 1u);
}

TEST(ChangelogEntry, InlineMarkdownBecomesStyledRuns) {
    struct Case {
        const char* text;
        // The flags after the text stand for code, italic and bold, in that order, followed by the
        // link address. They can be combined: code inside bold has two of them set.
        std::vector<InlineRun> runs;
    };
    // Neighbouring runs of the same style are merged. In the script link the address ends at the
    // first ")", so the second one stays as text, and the plain pieces join to "run) mail" in a
    // single run.
    const Case cases[] = {
        {"Use `nalvo --profile` with **bold**, *italic* and a [link](https://example.org/a).",
         {{"Use ", false, false, false, {}},
          {"nalvo --profile", true, false, false, {}},
          {" with ", false, false, false, {}},
          {"bold", false, false, true, {}},
          {", ", false, false, false, {}},
          {"italic", false, true, false, {}},
          {" and a ", false, false, false, {}},
          {"link", false, false, false, "https://example.org/a"},
          {".", false, false, false, {}}}},
        {"***both*** and _under_", {{"both", false, true, true, {}}, {" and ", false, false, false, {}}, {"under", false, true, false, {}}}},
        // Only web links are links; the label of any other stays as text.
        {"[run](javascript:alert(1)) [mail](mailto:a@b.c)", {{"run) mail", false, false, false, {}}}},
        // Unclosed markup and strikethrough stay as written.
        {"2 * 3 = 6, ~~old~~, `open", {{"2 * 3 = 6, ~~old~~, `open", false, false, false, {}}}},
        {"**bold with `code` inside**", {{"bold with ", false, false, true, {}}, {"code", true, false, true, {}}, {" inside", false, false, true, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inlineMarkdownRuns(c.text), c.runs);
    }
}

}  // namespace
}  // namespace nalvo::ui
