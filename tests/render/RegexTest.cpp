#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/Regex.h"

using nalvo::render::Regex;

namespace {

std::vector<std::string> matches(const Regex& regex, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& match : regex.allMatches(text)) out.emplace_back(match.text());
    return out;
}

TEST(RegexTest, OffsetsAreBytesOfTheUTF8Text) {
    const auto regex = Regex::compile("(b+)(x)?");
    ASSERT_TRUE(regex);
    const std::string text = "\xc3\xa9" "bb\xe2\x82\xac" "b";
    const auto all = regex->allMatches(text);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].range().begin, 2u);
    EXPECT_EQ(all[0].range().end, 4u);
    EXPECT_EQ(all[0].group(1), "bb");
    EXPECT_EQ(all[0].group(2), std::nullopt);
    EXPECT_EQ(all[1].range().begin, 7u);
    EXPECT_EQ(regex->replaceAll(text, "<$1>"), "\xc3\xa9<bb>\xe2\x82\xac<b>");
    EXPECT_EQ(Regex::compile("(unclosed"), std::nullopt);
}

TEST(RegexTest, CaseInsensitivePatterns) {
    const auto regex = Regex::compile(R"re((\s(src|srcset|background)\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re", true);
    ASSERT_TRUE(regex);
    EXPECT_EQ(matches(*regex, R"(<img SRC="a" srcSet='b' BackGround=c data-src=d>)"),
              (std::vector<std::string>{R"( SRC="a")", " srcSet='b'", " BackGround=c"}));
    EXPECT_EQ(matches(*regex, "<img \xc3\xa9 SRC=\"a\" \xc5\xbfrc=b>"),  // "é", then the long s folding to s
              (std::vector<std::string>{" SRC=\"a\"", " \xc5\xbfrc=b"}));
    const auto css = Regex::compile(R"re(url\(\s*(&quot;)?(https?://[^"'()\s]+?)(?:&quot;)?\))re", true);
    ASSERT_TRUE(css);
    EXPECT_EQ(matches(*css, "URL(&QUOT;HTTPS://a.example/x&quot;) url(http://b)"),
              (std::vector<std::string>{"URL(&QUOT;HTTPS://a.example/x&quot;)", "url(http://b)"}));
    const auto quoted = Regex::compile(R"re(\Qa.b\E[a-c]{2})re", true);
    ASSERT_TRUE(quoted);
    EXPECT_EQ(matches(*quoted, "xA.Bcaz a.bb"), (std::vector<std::string>{"A.Bca"}));
}

}  // namespace
