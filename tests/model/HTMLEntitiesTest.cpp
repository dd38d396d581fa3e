/*
 * Checks decodeHTMLEntities with one table of inputs and expected outputs, covering references
 * that decode in a single pass and text that must come back unchanged because it is no complete
 * reference to a known name or a usable code point.
 */
#include "model/HTMLEntities.h"

#include <gtest/gtest.h>

namespace nalvo::model {
namespace {

TEST(HTMLEntitiesTest, DecodesReferences) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // Numbers must not wrap: cut to 32 bits, 0x100000041 would become 0x41 and decode to "A". The
    // surrogate and range cases use both notations: 57343 is 0xDFFF, the last surrogate, and
    // 1114112 is 0x110000, one past the highest code point.
    const Case cases[] = {
        {"no ampersand", "plain <b>text</b>", "plain <b>text</b>"},
        {"named", "&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;", "<a> & \"b\" 'c'"},
        {"named in any case", "&AMP; &Lt; &NBSP;", "& < \u00A0"},
        {"nbsp", "a&nbsp;b", "a\u00A0b"},
        {"decimal", "&#65;&#233;&#128512;", "A\u00E9\U0001F600"},
        {"hexadecimal", "&#x41;&#XE9;&#x1f600;", "A\u00E9\U0001F600"},
        {"leading zeros", "&#0000065;&#x0041;", "AA"},
        {"highest code point", "&#x10FFFF;", "\U0010FFFF"},
        {"NUL becomes the replacement character", "a&#0;b&#x0000;c", "a\uFFFDb\uFFFDc"},
        {"unknown name stays", "&copy; &foo;", "&copy; &foo;"},
        {"surrogate stays", "&#xD800;&#57343;", "&#xD800;&#57343;"},
        {"above Unicode stays", "&#x110000;&#1114112;", "&#x110000;&#1114112;"},
        {"beyond 32 bits stays", "&#x100000041;&#99999999999;", "&#x100000041;&#99999999999;"},
        {"no semicolon", "&amp &#65 &lt", "&amp &#65 &lt"},
        {"not a reference", "& ; &#; &#x; &#xg; &1; &a1;", "& ; &#; &#x; &#xg; &1; &a1;"},
        {"double escaped decodes once", "&amp;lt;", "&lt;"},
        {"adjacent", "&&amp;&;&lt;", "&&&;<"},
        {"trailing ampersand", "a &", "a &"},
        {"UTF-8 around kept", "\u00E9&amp;\u4E2D", "\u00E9&\u4E2D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeHTMLEntities(c.input), c.expected);
    }
}

}  // namespace
}  // namespace nalvo::model
