#include "BodyTestSupport.h"

namespace nalvo::editor::test {
namespace {

// The body's code-point offsets against a walk over its text, after each kind of edit
// and around characters outside the BMP: typed, pasted, deleted whole and cut in half.
TEST(CharacterOffsets, FollowEveryEditAroundSurrogatePairs) {
    Body body;
    const auto check = [&](const std::string& step) {
        SCOPED_TRACE(step + ": " + body.text());
        const auto& s = body.view->text().string();
        for (std::int32_t i = 0; i <= s.length(); ++i) ASSERT_EQ(body.view->charOffset(i), s.countChar32(0, i)) << i;
        for (std::int32_t c = 0; c <= s.countChar32() + 1; ++c)
            ASSERT_EQ(body.view->indexAtCharOffset(c), s.moveIndex32(0, c)) << c;
    };
    body.load("a😀b🎉c");
    check("loaded");
    body.select(1, 0);
    body.type("x🙂");
    check("typed before a pair");
    body.select(body.view->text().length(), 0);
    body.type("end😀");
    check("typed at the end");
    body.view->deleteRange({1, 3});
    check("deleted a pair and what was before it");
    body.view->deleteRange({2, 1});  // the first half of a pair
    check("cut a pair in half");
    body.view->insertText(icu::UnicodeString(char16_t(0xD83D)), TextRange{2, 0});
    check("inserted next to a lone half");
    body.view->paste(AttributedText::fromUTF8("🎈 and 🎈", defaultTextAttributes(*bodyFonts())));
    check("pasted");
    body.view->undo();
    check("undone");
    body.view->redo();
    check("redone");
    body.load("");
    check("emptied");
}

}  // namespace
}  // namespace nalvo::editor::test
