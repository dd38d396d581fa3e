/*
 * Renders mail templates with placeholders such as {first_name} and checks both the resulting text
 * and its attributes. placeholderValue() answers for one name from a context and a clipboard
 * callback; renderBody() turns the HTML into attributed text, puts known values in and marks the
 * unfilled placeholders. The shared font catalog and the default ICU locale are process-wide, so
 * the fixture sets them before a test and puts the locale back afterwards. The list test at the
 * end covers stored templates, where a bad element must not cost the others.
 */
#include "editor/MailTemplateRenderer.h"

#include "EditorTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace nalvo::editor {
namespace {

using namespace MailTemplateRenderer;

class MailTemplateRendererTest : public ::testing::Test {
protected:
    // The expected "March 5, 2024" is the en_US form, so the locale must not depend on the
    // machine. The old default is read before it is replaced, for TearDown() to restore.
    void SetUp() override {
        FontCatalog::setShared(std::make_shared<FontCatalog>(test::linuxFonts()));
        UErrorCode status = U_ZERO_ERROR;
        previousLocale_ = icu::Locale::getDefault();
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        // ICU calls do nothing when handed a failed status, so it has to start at U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale_, status);
        FontCatalog::setShared(nullptr);
    }

    AttributedText render(const std::string& html, const Context& context) {
        MailTemplate mailTemplate;
        mailTemplate.bodyHTML = html;
        return renderBody(mailTemplate, context, Font::system(14), clipboard_, test::linuxFonts());
    }

    // Noon UTC on 5 March 2024: the same day in every time zone a test machine uses.
    static Context anna() {
        Context context;
        context.recipientName = "Anna Maria Berg";
        context.recipientEmail = "anna@example.com";
        context.myName = "Sam";
        context.date = std::chrono::system_clock::time_point(std::chrono::seconds(1709640000));
        return context;
    }

    std::optional<std::string> clipboardText_;
    int clipboardReads_ = 0;
    // Reads clipboardText_ when called, so a test can change the text between calls. It captures
    // this and must not outlive the fixture.
    ClipboardSource clipboard_ = [this]() {
        ++clipboardReads_;
        return clipboardText_;
    };
    icu::Locale previousLocale_;
};

// Returns the names of the placeholders still standing, in text order, and checks on the way that
// each is highlighted and that its run covers the whole {name} with its braces. A placeholder
// split over two runs would fail here.
std::vector<std::string> fields(const AttributedText& text) {
    std::vector<std::string> names;
    for (const auto& run : text.runs()) {
        if (run.attributes->templatePlaceholder) {
            names.push_back(*run.attributes->templatePlaceholder);
            EXPECT_EQ(run.attributes->backgroundColor, placeholderHighlightColor());
            EXPECT_EQ(text.utf8(run.range), "{" + *run.attributes->templatePlaceholder + "}");
        }
    }
    return names;
}

// Names compare without regard to case but are not trimmed: "Date" is known, "date " is not. A
// missing value is std::nullopt and not an empty string. A recipient name of just spaces has no
// first word and comes back whole.
TEST_F(MailTemplateRendererTest, BuiltInValues) {
    clipboardText_ = "  copied word \n";
    Context bare;
    bare.recipientEmail = "x@example.com";
    Context spaces;
    spaces.recipientName = "   ";
    const struct {
        const char* name;
        Context context;
        std::optional<std::string> value;
    } cases[] = {
        {"first_name", anna(), "Anna"},      {"FIRST_NAME", anna(), "Anna"},
        {"name", anna(), "Anna Maria Berg"}, {"email", anna(), "anna@example.com"},
        {"my_name", anna(), "Sam"},          {"Date", anna(), "March 5, 2024"},
        {"clipboard", anna(), "copied word"}, {"first_name", bare, std::nullopt},
        {"name", bare, std::nullopt},         {"email", bare, "x@example.com"},
        {"my_name", bare, std::nullopt},      {"first_name", spaces, "   "},
        {"date ", anna(), std::nullopt},      {"first name", anna(), std::nullopt},
        {"company", anna(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placeholderValue(c.name, c.context, clipboard_), c.value);
    }
    // Nothing is left after trimming, which counts as no value, the same as no clipboard text or
    // no callback.
    clipboardText_ = " \n\t ";
    EXPECT_EQ(placeholderValue("clipboard", anna(), clipboard_), std::nullopt);
    clipboardText_.reset();
    EXPECT_EQ(placeholderValue("clipboard", anna(), clipboard_), std::nullopt);
    EXPECT_EQ(placeholderValue("clipboard", anna(), nullptr), std::nullopt);
    // A huge text gives its first part, cut between characters ("é" is two bytes).
    clipboardText_ = " " + std::string(kMaxClipboardPlaceholderBytes - 2, 'a') + "\u00e9" + std::string(1000, 'b');
    EXPECT_EQ(placeholderValue("clipboard", anna(), clipboard_), std::string(kMaxClipboardPlaceholderBytes - 2, 'a'));
}

TEST_F(MailTemplateRendererTest, FillsFromLastToFirstAndMarksTheRest) {
    clipboardText_ = "clip";
    const std::string name42(42, 'a');
    // In {{name}} the inner pair is filled and the outer braces stay as text. "{date }" becomes an
    // unfilled field because of its space, whereas the 42-letter name, the leading space and the
    // leading digit form no placeholder at all. The empty paragraphs at the end must leave no
    // trailing line breaks.
    auto text = render("<p>Hi {first_name}{email}, {{name}} {company} {date } {" + name42 +
                           "} { x} {1st} {clipboard}/{clipboard}</p><p><br></p><p><br></p>",
                       anna());
    EXPECT_EQ(text.utf8(), "Hi Annaanna@example.com, {Anna Maria Berg} {company} {date } {" + name42 +
                               "} { x} {1st} clip/clip");
    EXPECT_EQ(fields(text), (std::vector<std::string>{"company", "date "}));
    EXPECT_EQ(clipboardReads_, 2);  // read anew for each

    // The value takes the look of its brace; the body takes the compose font.
    auto bold = render("<p>x <b>{name}</b> <i>{missing}</i></p>", anna());
    EXPECT_EQ(bold.utf8(), "x Anna Maria Berg {missing}");
    // Index 2 is the first letter of the value, just after "x ".
    const auto& value = bold.attributesAt(2);
    ASSERT_TRUE(value.font);
    EXPECT_TRUE(value.font->isBold());
    EXPECT_EQ(value.font->pointSize, 14);
    // length() - 2 is the last letter of "missing", just before the closing brace.
    const auto& field = bold.attributesAt(bold.length() - 2);
    EXPECT_TRUE(field.font->isItalic());
    EXPECT_EQ(field.templatePlaceholder, "missing");
    EXPECT_FALSE(bold.attributesAt(0).templatePlaceholder);
}

TEST_F(MailTemplateRendererTest, EmptyAndBlankBodies) {
    EXPECT_TRUE(render("", anna()).empty());
    EXPECT_TRUE(render("<p><br></p><div><br></div>", anna()).empty());
    // U+2029 and U+2028 are the paragraph and line separators, trimmed here like \n and \r.
    const auto trimmed = trimmingTrailingNewlines(AttributedText::fromUTF8("a\n\r\u2029\u2028\n"));
    EXPECT_EQ(trimmed.utf8(), "a");
    EXPECT_TRUE(trimmingTrailingNewlines(AttributedText::fromUTF8("\n\n")).empty());
}

TEST(MailTemplateList, BadElementsAreSkippedAndTheRestKept) {
    nalvo::test::LogCapture log;
    const std::string good = R"({"id":"0a1b2c3d-4e5f-4789-abcd-ef0123456789","name":"n","shortcut":"s",)"
                             R"("subject":"","bodyHTML":"<p>x</p>","accountEmail":null})";
    auto reading = readTemplateList("[" + good + R"(,{"id":"nope","name":"","shortcut":"","subject":"","bodyHTML":""},)"
                                    R"(7,)" + good + "]");
    // Tells the caller that the templates read are not the whole of what was stored.
    EXPECT_FALSE(reading.complete);
    // Positions count from zero: the object with the id "nope" is 1 and the bare number 7 is 2.
    EXPECT_TRUE(log.contains("skipped stored template 1"));
    EXPECT_TRUE(log.contains("skipped stored template 2"));
    // Both good elements survive although they share an id; reading does not remove duplicates.
    ASSERT_EQ(reading.templates.size(), 2u);
    EXPECT_EQ(reading.templates[0].bodyHTML, "<p>x</p>");
    EXPECT_FALSE(reading.templates[0].accountEmail);
    EXPECT_TRUE(readTemplateList("[" + good + "]").complete);
    // Text that is no JSON, a JSON value that is no list, and a list cut off inside an element end
    // the same way: nothing read, and marked incomplete.
    for (const char* broken : {"not json", "{}", "[{\"id\":"}) {
        SCOPED_TRACE(broken);
        auto none = readTemplateList(broken);
        EXPECT_FALSE(none.complete);
        EXPECT_TRUE(none.templates.empty());
    }
    // Text that is not UTF-8 is still written as the list, never as "[]".
    MailTemplate odd;
    // The byte 0xff cannot occur in UTF-8, so a strict JSON writer would reject this name. Falling
    // back to an empty list would lose the other templates over one bad byte.
    odd.name = "bad \xff byte";
    EXPECT_NE(MailTemplate::encodeTemplates({odd}), "[]");
    EXPECT_EQ(readTemplateList(MailTemplate::encodeTemplates({odd})).templates.size(), 1u);
}

}  // namespace
}  // namespace nalvo::editor
