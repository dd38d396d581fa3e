/*
 * Checks how typed addresses become links, how a link lands on selected text, and how a message
 * becomes a saved template that is listed and picked. Most tests walk a table of inputs and
 * expected results through one or two free functions. The link tests that edit text go through a
 * Body fixture: its view holds text, selection and undo, and its change counter shows how often an
 * edit was reported. Each test builds its own data, so none relies on the order they run in.
 */
#include "BodyTestSupport.h"

#include "editor/HTMLImport.h"
#include "editor/PlainTextBody.h"
#include "viewrules/editor/LinkAddress.h"
#include "viewrules/editor/TemplateRules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nalvo::editor {
namespace {

TEST(LinkAddress, TypedAddressesBecomeOnlyWebMailOrPhoneLinks) {
    const struct {
        const char* typed;
        std::optional<std::string> expected;
    } cases[] = {
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {"example.com", "https://example.com"},
        {"  example.com/a?b=c#d \n", "https://example.com/a?b=c#d"},
        {"http://example.com", "http://example.com"},
        {"HTTPS://Example.com/x", "HTTPS://Example.com/x"},
        {"localhost:8080/path", "https://localhost:8080/path"},
        {"user@example.com", "https://user@example.com"},
        {"mailto:x", "mailto:x"},
        {"mailto:ann@example.com?subject=Hi", "mailto:ann@example.com?subject=Hi"},
        {"MailTo:ann@example.com", "MailTo:ann@example.com"},
        {"tel:+44 20 7946 0000", std::nullopt},  // a space is never part of a URL
        {"tel:+442079460000", "tel:+442079460000"},
        {"mailto:", std::nullopt},
        {"https://", std::nullopt},
        {"exa mple.com", std::nullopt},
        // Hostile schemes, with and without "//", in any letter case.
        {"javascript:alert(1)", std::nullopt},
        {"JavaScript:alert(document.cookie)", std::nullopt},
        {"javascript://example.com/%0Aalert(1)", std::nullopt},
        {"data:text/html,<script>alert(1)</script>", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"file:/etc/passwd", std::nullopt},
        {"vbscript:msgbox(1)", std::nullopt},
        {"ftp://example.com/file", std::nullopt},
        {"nalvo-image://image?u=x", std::nullopt},
        {" javascript:alert(1)", std::nullopt},
        {"https://exa\x01mple.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(normalizedLinkURL(c.typed), c.expected);
    }
}

TEST(LinkAddress, PreviewOpensOnlyWebAndMailLinks) {
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.com/a", true}, {"http://example.com", true}, {"mailto:ann@example.com", true},
        {"HTTP://EXAMPLE.COM", true},    {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"tel:+4912345", false},         {"data:text/html,x", false},   {"https://", false},
        {"example.com", false},          {"", false},                   {"mailto:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(previewOpensLink(c.url), c.opens);
    }
}

TEST(LinkAddress, LinkGoesOnTheSelectionAsOneUndoStep) {
    test::Body body;
    body.load("Read the docs today");
    // The word "docs" fills indexes 9 to 12, so 8 and 13 are the spaces on either side. Checking
    // these four catches a range that is off by one at either end.
    body.view->setSelectedRange({9, 4});
    // The count is taken after loading and selecting, so only reports caused by the link itself
    // are compared.
    const int changes = body.changes;
    ASSERT_TRUE(applyLinkToSelection(*body.view, "https://example.com"));
    EXPECT_EQ(body.changes, changes + 1);
    EXPECT_EQ(body.view->text().attributesAt(9).link, "https://example.com");
    EXPECT_EQ(body.view->text().attributesAt(12).link, "https://example.com");
    EXPECT_FALSE(body.view->text().attributesAt(8).link);
    EXPECT_FALSE(body.view->text().attributesAt(13).link);
    body.view->undo();
    EXPECT_FALSE(body.view->text().attributesAt(9).link);

    // Nothing selected: nothing changes, nobody is told.
    body.view->setSelectedRange({3, 0});
    // Taken again because the undo above may have moved the counter.
    const int before = body.changes;
    EXPECT_FALSE(applyLinkToSelection(*body.view, "https://example.com"));
    EXPECT_EQ(body.changes, before);
}

// What is typed right after the link is made goes after it, unlinked: over a word
// inside the text and over the last word of the body.
TEST(LinkAddress, TypingAfterANewLinkGoesAfterItOutsideIt) {
    struct Case {
        editor::TextRange word;
        const char* expected;
    };
    // The first range ends at 13, in the middle of the text. The second ends at 19, which is also
    // the length of the text, so there is no following character whose attributes could be picked
    // up.
    for (const auto& c : {Case{{9, 4}, "Read the docs! today"}, Case{{14, 5}, "Read the docs today!"}}) {
        SCOPED_TRACE(c.expected);
        test::Body body;
        body.load("Read the docs today");
        body.view->setSelectedRange(c.word);
        ASSERT_TRUE(applyLinkToSelection(*body.view, "https://example.com"));
        // Making the link has to leave an empty selection at the word's end. No selection is set
        // before the typing below, so that caret decides where the character goes.
        EXPECT_EQ(body.view->selection(), (editor::TextRange{c.word.end(), 0}));
        body.view->insertText(u"!");
        EXPECT_EQ(body.view->text().utf8(), c.expected);
        // After the insertion the index before the end is still the word's last letter, and the
        // end index is the new "!" itself. Together they show that the link neither shrinks nor
        // grows.
        EXPECT_EQ(body.view->text().attributesAt(c.word.end() - 1).link, "https://example.com");
        EXPECT_FALSE(body.view->text().attributesAt(c.word.end()).link);
    }
}

// Other characters are removed, not replaced, so words close up: "Follow Up!" gives "followup".
// Letters and digits are those of any script, and lower-casing covers accented capitals. A
// decomposed accent comes out composed, so both ways of typing é give the same shortcut. Input
// with nothing usable gives an empty string.
TEST(TemplateRules, ShortcutKeepsLettersDigitsHyphensAndUnderscoresLowerCased) {
    const struct {
        const char* typed;
        const char* cleaned;
    } cases[] = {
        {"Follow Up!", "followup"},
        {"Thanks_2-U", "thanks_2-u"},
        {"Café", "café"},
        {"Cafe\u0301", "caf\u00e9"},   // decomposed accent stays with its letter
        {"ÜBER", "über"},
        {";thanks", "thanks"},
        {"日本語メモ", "日本語メモ"},
        {"١٢٣", "١٢٣"},              // Arabic-Indic digits are numbers
        {"a.b,c;d:e/f", "abcdef"},
        {"tab\there", "tabhere"},
        {"😀 smile", "smile"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(cleanedTemplateShortcut(c.typed), c.cleaned);
    }
}

TEST(TemplateRules, SaveIsEnabledOnlyForANameBeyondSpacesAndTabs) {
    const struct {
        const char* name;
        bool enabled;
        const char* handedOver;
    } cases[] = {
        {"", false, ""},
        {"   ", false, ""},
        {"\t \t", false, ""},
        {"\u00a0\u2003", false, ""},  // no-break and em spaces are spaces too
        {"  Thanks  ", true, "Thanks"},
        {"\tFollow up\t", true, "Follow up"},
        {"\n", true, "\n"},            // line breaks are not trimmed
        {"A", true, "A"},
    };
    // Both functions have to agree on what counts as blank: in this table a name can be saved
    // exactly when something is left after trimming. Spaces inside a name stay, as in "Follow up".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canSaveTemplate(c.name), c.enabled);
        EXPECT_EQ(trimmedTemplateName(c.name), c.handedOver);
    }
}

TEST(TemplateRules, HiddenTogglesAnswerFalse) {
    const struct {
        bool includeSubject, hasSubject, onlyThisAccount, hasAccount;
        bool subjectAnswer, accountAnswer;
    } cases[] = {
        {true, true, false, true, true, false},
        {true, false, false, true, false, false},  // no subject: toggle hidden, even though it held true
        {false, true, true, true, false, true},
        {true, true, true, false, true, false},    // no address: toggle hidden
    };
    // Each answer is the toggle's value and its condition taken together. In the second row the
    // subject toggle is true but there is no subject, so true and false gives false.
    for (const auto& c : cases) {
        // Name and shortcut are cleaned on the way out, with the same results as the rules tested
        // above: " Name " loses its outer spaces and "Follow Up" becomes "followup".
        const auto answers = saveTemplateAnswers(" Name ", "Follow Up", c.includeSubject, c.hasSubject, c.onlyThisAccount,
                                                 c.hasAccount);
        EXPECT_EQ(answers, (SaveTemplateAnswers{"Name", "followup", c.subjectAnswer, c.accountAnswer}));
    }
    EXPECT_TRUE(messageHasSubject(" Hello "));
    EXPECT_FALSE(messageHasSubject(" \t "));
}

TEST(TemplateRules, TemplateBodyIsAlwaysHTMLAndAFailedExportGivesNothing) {
    // Rich HTML is kept byte for byte.
    EXPECT_EQ(templateBodyHTML({.plain = "Hi", .html = "<b>Hi</b>", .isRich = true}), "<b>Hi</b>");
    // Plain text becomes HTML in the default font, with no text colour written.
    const auto plain = templateBodyHTML({.plain = "Hello there", .html = "", .isRich = false});
    // Stops the test here when there is no result, since the lines below dereference it.
    ASSERT_TRUE(plain);
    EXPECT_NE(plain->find("Hello there"), std::string::npos);
    EXPECT_EQ(plain->find("color"), std::string::npos) << *plain;
    // Reading the HTML back compares the text it carries, so the exact markup the exporter writes
    // may change without breaking this test.
    const auto back = HTMLImport::attributedStringFromHTML(*plain);
    ASSERT_TRUE(back);
    EXPECT_EQ(plainTextFromAttributedString(*back), "Hello there");
    // Rich without HTML at hand goes the plain way; an empty body is still HTML.
    EXPECT_TRUE(templateBodyHTML({.plain = "x", .html = "", .isRich = true}));
    EXPECT_TRUE(templateBodyHTML({}));
    // A failing export is reported as nothing, never as an empty body.
    const BodyWriteBack::Exporter failing = [](const AttributedText&) { return std::optional<std::string>(); };
    // The exporter is only a stand-by for bodies without ready HTML, so the input must be plain to
    // reach it. Its empty optional is passed on, which lets a caller tell a failure from an empty
    // body.
    EXPECT_EQ(templateBodyHTML({.plain = "Hello", .html = "", .isRich = false}, failing), std::nullopt);
}

TEST(TemplateRules, MessageBecomesATemplateWithWhatTheSheetAsked) {
    const SaveTemplateAnswers answers{"Reply", "rep", true, true};
    // With both answers true the subject and the account are taken over unchanged: leading spaces
    // and capital letters stay.
    const auto made = templateFromMessage(answers, "  Re: plans", "<p>x</p>", std::string("Ann@Example.com"));
    EXPECT_EQ(made.name, "Reply");
    EXPECT_EQ(made.shortcut, "rep");
    EXPECT_EQ(made.subject, "  Re: plans");  // as typed
    EXPECT_EQ(made.bodyHTML, "<p>x</p>");
    EXPECT_EQ(made.accountEmail, "Ann@Example.com");
    // With both answers false the subject and address are still passed in but must not reach the
    // template. The subject becomes an empty string, the account an empty optional.
    const auto other = templateFromMessage({"Reply", "", false, false}, "Re: plans", "", std::string("a@b.c"));
    EXPECT_EQ(other.subject, "");
    EXPECT_EQ(other.accountEmail, std::nullopt);
    // Each call makes a new id, so two templates saved under the same name stay apart.
    EXPECT_NE(other.id, made.id);
}

TEST(TemplateRules, RowTitlesAndCaptions) {
    const struct {
        const char* name;
        const char* shortcut;
        std::optional<std::string> account;
        const char* title;
        const char* caption;
    } cases[] = {
        {"Thanks", "thx", std::nullopt, "Thanks", ";thx \u00B7 All accounts"},
        {"", "", std::nullopt, "Untitled", "All accounts"},
        {"  ", "", std::string("ann@example.com"), "  ", "ann@example.com"},
        {"Intro", "intro", std::string("bob@example.com"), "Intro", ";intro \u00B7 bob@example.com"},
    };
    // Only a truly empty name is shown as "Untitled"; one of two spaces is shown as it is. The
    // caption joins the shortcut, with ";" in front, and the account by a middle dot. Without a
    // shortcut both the ";" and the dot go, leaving the account or "All accounts".
    for (const auto& c : cases) {
        MailTemplate t;
        t.name = c.name;
        t.shortcut = c.shortcut;
        t.accountEmail = c.account;
        EXPECT_EQ(templateRowTitle(t), c.title);
        EXPECT_EQ(templateRowCaption(t), c.caption);
    }
}

TEST(TemplateRules, PaneSelectionFollowsClicksAndDeletions) {
    const UUID a = UUID::random(), b = UUID::random();
    const struct {
        const char* step;
        std::optional<UUID> selected;
        bool click;  // else delete
        UUID row;
        std::optional<UUID> after;
    } cases[] = {
        {"open a closed row", std::nullopt, true, a, a},
        {"click the open row closes it", a, true, a, std::nullopt},
        {"click another row switches", a, true, b, b},
        {"delete the open row closes the editor", a, false, a, std::nullopt},
        {"delete another row keeps the editor", a, false, b, a},
        {"delete with nothing open", std::nullopt, false, b, std::nullopt},
    };
    // Clicking works as a toggle on the same row and a switch on another. Deleting clears the
    // selection only when the deleted row is the selected one, so removing b leaves a open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(c.click ? selectionAfterClicking(c.selected, c.row) : selectionAfterDeleting(c.selected, c.row), c.after);
    }
    MailTemplate first = newPaneTemplate(), second = newPaneTemplate();
    EXPECT_EQ(first.name, "New Template");
    EXPECT_TRUE(first.shortcut.empty() && first.subject.empty() && first.bodyHTML.empty() && !first.accountEmail);
    second.id = first.id;  // duplicate ids: the first one in the list is edited
    second.name = "Second";
    // The results below are compared by address, so the list needs a name and must stay unchanged
    // while they are in use. A returned pointer refers to an element of this list, not to a copy.
    const std::vector<MailTemplate> list{first, second};
    EXPECT_EQ(selectedTemplate(list, first.id), &list[0]);
    EXPECT_EQ(selectedTemplate(list, UUID::random()), nullptr);
    EXPECT_EQ(selectedTemplate(list, std::nullopt), nullptr);
}

}  // namespace
}  // namespace nalvo::editor
