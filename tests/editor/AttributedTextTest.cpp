/*
 * Checks AttributedText in two ways. The first tests use small texts with literal expected results
 * for runs, offsets, paragraphs, lists and equality. The later ones apply the same edit to an
 * AttributedText and to UnitText, which holds attributes for each UTF-16 unit, and let expectSame
 * compare the two. Both start from formattedBody, whose runs take their attributes from palette,
 * and both draw attribute edits from the changes table, so a change to the palette or its order
 * shifts what the edit tests cover.
 */
#include "editor/AttributedText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "EditorTestSupport.h"

namespace nalvo::editor {
namespace {

using test::u16;

TextAttributes bold() {
    TextAttributes a;
    a.font = Font::system(13, FontTraits::bold);
    return a;
}

TEST(AttributedText, RunsStayMergedThroughEdits) {
    AttributedText text = AttributedText::fromUTF8("hello world");
    text.addAttributes({0, 5}, bold());
    text.addAttributes({5, 1}, bold());
    // The bold ranges {0, 5} and {5, 1} touch and hold equal attributes, so they must be stored as
    // one run: "hello " and "world" make 2 runs, not 3.
    EXPECT_EQ(text.runs().size(), 2u);
    EXPECT_EQ(text.debugDescription(), "[\"hello \" font=.SystemUIFont 13 bold][\"world\"]");

    // Replacing across the boundary keeps both sides' attributes outside the range.
    text.replace({4, 3}, AttributedText::fromUTF8("O W", bold()));
    // The range {4, 3} covers "o w", so "hell", "O W" and "orld" remain. The new piece is bold
    // like the text on its left and joins it, while "orld" stays plain.
    EXPECT_EQ(text.utf8(), "hellO World");
    EXPECT_EQ(text.debugDescription(), "[\"hellO W\" font=.SystemUIFont 13 bold][\"orld\"]");

    // Removing the attribute again joins the runs into one.
    text.modifyAttributes({0, text.length()}, [](TextAttributes& a) { a.font.reset(); });
    EXPECT_EQ(text.runs().size(), 1u);
    // An edited text must equal one built in a single step, so its edit history leaves no trace in
    // the runs.
    EXPECT_EQ(text, AttributedText::fromUTF8("hellO World"));

    // Emptying the text must leave no run at all, not one of length zero.
    text.replace({0, text.length()}, AttributedText());
    EXPECT_TRUE(text.empty());
    EXPECT_TRUE(text.runs().empty());
}

TEST(AttributedText, OffsetsAreUTF16Units) {
    // An emoji outside the BMP takes two units, as the patterns and the text view count.
    AttributedText text = AttributedText::fromUTF8("a\U0001F600b");
    // The units are a at 0, the surrogate pair at 1 and 2, and b at 3.
    EXPECT_EQ(text.length(), 4);
    text.addAttributes({1, 2}, bold());
    EXPECT_EQ(text.utf8({1, 2}), "\U0001F600");
    EXPECT_EQ(text.substring({1, 3}).debugDescription(), "[\"\U0001F600\" font=.SystemUIFont 13 bold][\"b\"]");
    TextRange effective;
    // Unit 2 is the second half of the pair. The lookup still reports the whole run it lies in,
    // starting at 1.
    text.attributesAt(2, &effective);
    EXPECT_EQ(effective, (TextRange{1, 2}));
}

TEST(AttributedText, ParagraphsSplitAsTheTextSystemDoes) {
    // Content leaves out the paragraph's terminator and enclosing takes it in. In "a\n\nb" the
    // middle paragraph has empty content at 2 but encloses the one unit of its newline. "\r\n"
    // counts as a single terminator, so the first paragraph of the longest case encloses {0, 3}. A
    // final newline opens no further paragraph.
    struct Case {
        const char* text;
        std::vector<std::pair<TextRange, TextRange>> expected;  // content, enclosing
    } cases[] = {
        {"", {}},
        {"one", {{{0, 3}, {0, 3}}}},
        {"one\n", {{{0, 3}, {0, 4}}}},
        {"a\n\nb", {{{0, 1}, {0, 2}}, {{2, 0}, {2, 1}}, {{3, 1}, {3, 1}}}},
        {"a\r\nb\rc\u2029d", {{{0, 1}, {0, 3}}, {{3, 1}, {3, 2}}, {{5, 1}, {5, 2}}, {{7, 1}, {7, 1}}}},
        // A line separator does not end a paragraph.
        {"a\u2028b", {{{0, 3}, {0, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto paragraphs = AttributedText::fromUTF8(c.text).paragraphs();
        // Stops on a wrong count, because the loop below indexes both lists by the same number.
        ASSERT_EQ(paragraphs.size(), c.expected.size());
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            EXPECT_EQ(paragraphs[i].content, c.expected[i].first);
            EXPECT_EQ(paragraphs[i].enclosing, c.expected[i].second);
        }
    }
    const auto text = AttributedText::fromUTF8("ab\ncd\nef");
    // Units 3 to 5 hold "cd\n", so a caret at 4 gives {3, 3}. A range that touches two paragraphs
    // gives both, terminators included, and a caret at the end of the text gives an empty range
    // there.
    EXPECT_EQ(text.paragraphRange({4, 0}), (TextRange{3, 3}));
    EXPECT_EQ(text.paragraphRange({1, 3}), (TextRange{0, 6}));
    EXPECT_EQ(text.paragraphRange({8, 0}), (TextRange{8, 0}));
}

TEST(AttributedText, ListsHaveIdentityAndMarkers) {
    const auto first = TextList::make("{decimal}.");
    const auto twin = TextList::make("{decimal}.");
    ParagraphStyle a, b;
    a.textLists = {first};
    b.textLists = {twin};
    EXPECT_NE(a, b);  // same settings, another list
    b.textLists = {first};
    EXPECT_EQ(a, b);

    EXPECT_EQ(first->marker(3), "3.");
    EXPECT_EQ(TextList::make("{disc}")->marker(1), "\u2022");
    // Letters count a to z for 1 to 26, then aa is 27 and ab is 28. Characters outside the braces
    // are copied as they are.
    EXPECT_EQ(TextList::make("({lower-alpha})")->marker(28), "(ab)");
    EXPECT_EQ(TextList::make("{upper-roman}")->marker(14), "XIV");

    TextAttributes item;
    item.paragraphStyle = a;
    AttributedText text = AttributedText::fromUTF8("x\ny", item);
    // Changes item alone: the text keeps the style it was given, so "x" still shows a single list.
    item.paragraphStyle->textLists.push_back(TextList::make("{disc}", 3));
    text.setAttributes({2, 1}, item);
    // The description labels lists by identity, L1 and L2, and spells out a list's format only
    // where it first appears. Texts with different list objects but the same structure can
    // therefore have equal descriptions.
    EXPECT_EQ(text.debugDescription(),
              "[\"x\\n\" para(natural L1{{decimal}.})][\"y\" para(natural L1 L2{{disc} from 3})]");
}

TEST(AttributedText, EqualityComparesTextAndEveryAttribute) {
    const auto plain = AttributedText::fromUTF8("same");
    EXPECT_EQ(plain, AttributedText(u16("same")));
    TextAttributes red;
    red.foregroundColor = Color::srgb(1, 0, 0);
    EXPECT_NE(plain, AttributedText::fromUTF8("same", red));
    TextAttributes text;
    text.foregroundColor = Color::textColor();
    EXPECT_NE(AttributedText::fromUTF8("same", red), AttributedText::fromUTF8("same", text));
    TextAttributes quote;
    quote.markdownQuote = true;
    EXPECT_NE(plain, AttributedText::fromUTF8("same", quote));
    EXPECT_EQ(AttributedText::fromUTF8("q", quote).debugDescription(), "[\"q\" quote]");
}

// The obvious model the runs must agree with: the attributes of every unit on its own.
struct UnitText {
    icu::UnicodeString text;
    // Holds one entry for each UTF-16 unit of text, so both must have the same length at all
    // times. The methods index it by text offsets without a check.
    std::vector<TextAttributes> units;

    static UnitText of(const AttributedText& source) {
        UnitText result{source.string(), {}};
        for (const auto& run : source.runs()) result.units.insert(result.units.end(), run.range.length, *run.attributes);
        return result;
    }
    // The range must already lie within the text, since the iterators below are not checked.
    // Callers clamp it first.
    void replace(TextRange range, const AttributedText& replacement) {
        const auto with = of(replacement);
        text.replace(range.location, range.length, with.text);
        units.erase(units.begin() + range.location, units.begin() + range.end());
        units.insert(units.begin() + range.location, with.units.begin(), with.units.end());
    }
    // Calls the change once per unit, so a change may depend on nothing but the attributes passed
    // to it.
    void modify(TextRange range, const std::function<void(TextAttributes&)>& change) {
        for (std::int32_t i = range.location; i < range.end(); ++i) change(units[static_cast<std::size_t>(i)]);
    }
    // Longest runs of equal attributes, listed as debugDescription lists them.
    std::string description() const {
        // Appends unit by unit and leaves the joining of equal neighbours to append. The reference
        // thus relies on append and debugDescription, but not on replace or modifyAttributes,
        // which are the operations compared against it.
        AttributedText built;
        for (std::int32_t i = 0; i < text.length(); ++i) built.append(icu::UnicodeString(text.charAt(i)), units[static_cast<std::size_t>(i)]);
        return built.debugDescription();
    }
};

// A short palette of the attributes a formatted body holds, lists and an image by identity.
std::vector<TextAttributes> palette() {
    // Static, so that repeated calls give the same list and image. Lists compare by identity, and
    // the third entry of changes calls palette anew each time: with a fresh list per call,
    // neighbouring units would never be equal.
    static const auto list = TextList::make(std::string(decimalListMarkerFormat));
    static const auto image = std::make_shared<const TextAttachment>();
    // Entry 0 stays at the defaults and serves as plain text. Other entries are picked by index
    // throughout the tests below.
    std::vector<TextAttributes> p(7);
    p[1] = bold();
    p[2].font = Font::system(13, FontTraits::italic);
    p[2].link = "https://example.org/";
    p[3].font = Font::monospacedSystem(12);
    p[3].markdownCode = true;
    p[4].paragraphStyle = ParagraphStyle{};
    p[4].paragraphStyle->textLists = {list};
    p[5].attachment = image;
    p[6].mention = "ann@example.org";
    return p;
}

AttributedText formattedBody(int paragraphs) {
    const auto p = palette();
    AttributedText body;
    // A paragraph is 30 units long, or 31 when it holds the image, which happens for every fourth
    // one from the first. Four paragraphs make 121 units. In the first, "Some " is 0 to 4, "bold"
    // 5 to 8, " and " 9 to 13 and the link 14 to 19.
    for (int i = 0; i < paragraphs; ++i) {
        body.append(u16("Some "), p[0]);
        body.append(u16("bold"), p[1]);
        body.append(u16(" and "), p[static_cast<std::size_t>(i % 3 == 0 ? 0 : 6)]);
        body.append(u16("a link"), p[2]);
        body.append(u16(" `x` "), p[3]);
        if (i % 4 == 0) body.append(icu::UnicodeString(char16_t(0xFFFC)), p[5]);
        body.append(u16("item\n"), p[static_cast<std::size_t>(i % 2 == 0 ? 4 : 0)]);
    }
    return body;
}

void expectSame(const AttributedText& text, const UnitText& reference) {
    ASSERT_EQ(text.string(), reference.text);
    ASSERT_EQ(text.debugDescription(), reference.description());
    // Starts and lengths agree with the lookups the view uses.
    std::int32_t at = 0;
    for (const auto& run : text.runs()) {
        // Runs must follow each other from 0 without gaps or overlaps.
        ASSERT_EQ(run.range.location, at);
        TextRange effective;
        // Asks at the last unit of the run, where an error of one would land in the next run. It
        // compares addresses, so the lookup must return the attributes the run itself points to,
        // not an equal copy.
        EXPECT_EQ(&text.attributesAt(run.range.end() - 1, &effective), run.attributes);
        EXPECT_EQ(effective, run.range);
        at = run.range.end();
    }
    EXPECT_EQ(at, text.length());
}

// The first entry toggles bold, so text that is already bold becomes regular but keeps a font set,
// which still differs from text with no font. The third discards the old attributes entirely. The
// index comes from Edit::change or from below(4), so the random test has to follow when entries
// are added or removed.
const std::function<void(TextAttributes&)> changes[] = {
    [](TextAttributes& a) { a.font = Font::system(13, a.font.value_or(Font::system(13)).traits ^ FontTraits::bold); },
    [](TextAttributes& a) { a.link.reset(); a.font.reset(); },
    [](TextAttributes& a) { a = palette()[4]; },
    [](TextAttributes& a) { a.markdownCode = true; },
};

TEST(AttributedText, EditsMatchTheUnitModel) {
    const auto p = palette();
    // The number beside each string is an index into palette.
    const auto piece = [&](std::initializer_list<std::pair<const char*, std::size_t>> runs) {
        AttributedText t;
        for (const auto& [text, attributes] : runs) t.append(u16(text), p[attributes]);
        return t;
    };
    // Offsets refer to the 121 units of formattedBody(4). Putting plain text over {5, 4}, for
    // example, removes the bold run between two plain ones, so units 0 to 13 become one run.
    struct Edit {
        const char* name;
        TextRange range;
        std::optional<AttributedText> replacement;  // none: apply changes[change]
        std::size_t change = 0;
    } edits[] = {
        {"type inside a run", {2, 0}, piece({{"x", 0}})},
        {"type at a run boundary with the left attributes", {5, 0}, piece({{"y", 0}})},
        {"type at a run boundary with the right attributes", {5, 0}, piece({{"y", 1}})},
        {"type at the start", {0, 0}, piece({{"z", 3}})},
        {"type at the end", {100000, 0}, piece({{"end", 4}})},
        {"delete one unit", {3, 1}, AttributedText()},
        {"delete a run so equal neighbours join", {9, 5}, AttributedText()},
        {"delete across several runs", {3, 40}, AttributedText()},
        {"replace across runs with several runs", {4, 12}, piece({{"a", 1}, {"b", 2}, {"c", 0}})},
        {"replace with what the neighbours hold", {5, 4}, piece({{"bold", 0}})},
        {"replace everything", {0, 100000}, piece({{"new", 6}})},
        {"delete everything", {-3, 100000}, AttributedText()},
        {"bold inside a run", {1, 2}, std::nullopt, 0},
        {"bold over a whole run", {5, 4}, std::nullopt, 0},
        {"bold over everything", {0, 100000}, std::nullopt, 0},
        {"clear so runs join", {0, 30}, std::nullopt, 1},
        {"one style over paragraphs", {10, 70}, std::nullopt, 2},
        {"an empty range changes nothing", {7, 0}, std::nullopt, 3},
    };
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.name);
        AttributedText text = formattedBody(4);
        UnitText reference = UnitText::of(text);
        const std::int32_t from = std::clamp(edit.range.location, 0, text.length());
        // The lower bound for the end is from, so the length cannot turn negative. {-3, 100000}
        // becomes {0, 121} and {100000, 0} becomes {121, 0}.
        const TextRange clamped{from, std::clamp(edit.range.end(), from, text.length()) - from};
        if (edit.replacement) {
            // Gets the range as written, out of bounds or not, so the text's own clamping is
            // tested against the clamped range given to the reference.
            text.replace(edit.range, *edit.replacement);
            reference.replace(clamped, *edit.replacement);
        } else {
            text.modifyAttributes(edit.range, changes[edit.change]);
            reference.modify(clamped, changes[edit.change]);
        }
        expectSame(text, reference);
    }
}

TEST(AttributedText, EditSequencesMatchTheUnitModel) {
    const auto p = palette();
    for (const unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Gives 0 to n - 1, and 0 when n is not positive, which also avoids a remainder by zero.
        const auto below = [&](std::int32_t n) { return n <= 0 ? 0 : static_cast<std::int32_t>(random() % static_cast<unsigned>(n)); };
        AttributedText text = formattedBody(12);
        UnitText reference = UnitText::of(text);
        for (int step = 0; step < 300; ++step) {
            // The added 1 lets an edit fall at the very end of the text.
            const std::int32_t location = below(text.length() + 1);
            // Mostly keystroke-sized edits, now and then a long selection.
            const std::int32_t span = below(5) == 0 ? below(text.length() - location + 1) : below(std::min(8, text.length() - location + 1));
            const TextRange range{location, span};
            if (below(3) == 0) {
                const auto& change = changes[static_cast<std::size_t>(below(4))];
                text.modifyAttributes(range, change);
                reference.modify(range, change);
            } else {
                AttributedText replacement;
                // Draws 0 to 2 runs. With none, the replacement is empty and the edit is a
                // deletion.
                for (std::int32_t runs = below(3); runs > 0; --runs) {
                    replacement.append(u16(std::string(static_cast<std::size_t>(1 + below(3)), "ab\n"[below(3)])), p[static_cast<std::size_t>(below(7))]);
                }
                text.replace(range, replacement);
                reference.replace(range, replacement);
            }
            // A failed ASSERT only leaves expectSame itself, so this wrapper is needed to end the
            // test at the first step that differs.
            ASSERT_NO_FATAL_FAILURE(expectSame(text, reference)) << "step " << step;
        }
    }
}

}  // namespace
}  // namespace nalvo::editor
