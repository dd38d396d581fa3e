/*
 * Turns what is typed in the save-as-template sheet into clean values, builds templates from them,
 * and answers what the Templates pane shows and selects. The sheet's input goes through
 * `saveTemplateAnswers`, which cleans the name and shortcut; its result and the HTML from
 * `templateBodyHTML` then go into `templateFromMessage`. The functions keep no state: the pane's
 * selection is passed in and the new one returned.
 */
#include "viewrules/editor/TemplateRules.h"

#include "editor/AttributedText.h"
#include "editor/ComposeFonts.h"
#include "editor/HTMLExport.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace nalvo::editor {

namespace {

// Goes by Unicode category, not by ASCII, so letters of any script pass, and so do number
// characters such as "²" and "½".
bool isLetterOrNumber(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER:
        case U_OTHER_LETTER: case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool isMark(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// Covers the no-break space as well, which is a space separator. Line breaks are control
// characters and do not count.
bool isNameSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// Composes, filters and then lower-cases, so ";My Sig-1" becomes "mysig-1". The result can be
// empty, for instance when only punctuation was typed.
std::string cleanedTemplateShortcut(std::string_view typed) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), std::int32_t(typed.size())));
    // Composed first, so an accented letter is one letter, not a letter and a mark.
    UErrorCode status = U_ZERO_ERROR;
    // When the normalizer is unavailable or fails, the text is filtered as typed.
    if (const auto* nfc = icu::Normalizer2::getNFCInstance(status); U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(text, status);
        if (U_SUCCESS(status)) text = composed;
    }
    icu::UnicodeString kept;
    bool afterKept = false;
    // Steps by whole code points; stepping by one UTF-16 unit would visit the second half of a
    // surrogate pair as a character of its own.
    for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        // A mark stays with the letter it belongs to, as one character.
        const bool keep = isLetterOrNumber(c) || c == '-' || c == '_' || (afterKept && isMark(c));
        if (keep) kept.append(c);
        // A dropped character ends the run, so a mark after "!" goes too, while several marks in a
        // row after a kept letter all stay.
        afterKept = keep && (afterKept || !isMark(c));
    }
    // The root locale makes the result the same on every desktop; under Turkish rules "I" would
    // become a dotless "ı".
    kept.toLower(icu::Locale::getRoot());
    return utf8(kept);
}

// Moves both ends inwards by code points. " Hello \n" becomes "Hello \n", because the closing line
// break stops the trimming before the space is reached. Text of spaces only ends with both
// positions equal and gives an empty string.
std::string trimmedTemplateName(std::string_view name) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), std::int32_t(name.size())));
    std::int32_t start = 0;
    std::int32_t end = text.length();
    while (start < end && isNameSpace(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        const std::int32_t before = text.moveIndex32(end, -1);
        if (!isNameSpace(text.char32At(before))) break;
        end = before;
    }
    return utf8(icu::UnicodeString(text, start, end - start));
}

bool canSaveTemplate(std::string_view name) { return !trimmedTemplateName(name).empty(); }

bool messageHasSubject(std::string_view subject) { return !trimmedTemplateName(subject).empty(); }

SaveTemplateAnswers saveTemplateAnswers(std::string_view name, std::string_view shortcut, bool includeSubject,
                                        bool hasSubject, bool onlyThisAccount, bool hasAccount) {
    // The values follow the field order of `SaveTemplateAnswers`; the last two are both bool, so
    // exchanging them would still compile.
    return {trimmedTemplateName(name), cleanedTemplateShortcut(shortcut), includeSubject && hasSubject,
            onlyThisAccount && hasAccount};
}

std::optional<std::string> templateBodyHTML(const BodyFields& body, const BodyWriteBack::Exporter& exporter) {
    // A rich body with empty HTML is not returned as it stands but goes on to the export of its
    // plain text.
    if (body.isRich && !body.html.empty()) return body.html;
    const AttributedText plain = AttributedText::fromUTF8(body.plain, defaultTextAttributes());
    if (exporter) return exporter(plain);
    return HTMLExport::html(plain);
}

MailTemplate templateFromMessage(const SaveTemplateAnswers& answers, const std::string& subject, std::string bodyHTML,
                                 const std::optional<std::string>& accountEmail) {
    MailTemplate made;
    made.name = answers.name;
    made.shortcut = answers.shortcut;
    made.subject = answers.includeSubject ? subject : std::string();
    made.bodyHTML = std::move(bodyHTML);
    // Without this the template has no account limit, which `templateRowCaption` shows as "All
    // accounts".
    if (answers.onlyThisAccount) made.accountEmail = accountEmail;
    return made;
}

std::string templateRowTitle(const MailTemplate& mailTemplate) {
    return mailTemplate.name.empty() ? "Untitled" : mailTemplate.name;
}

// With the shortcut "sig" and no account this gives ";sig · All accounts"; without a shortcut the
// separator goes as well.
std::string templateRowCaption(const MailTemplate& mailTemplate) {
    std::string caption;
    if (!mailTemplate.shortcut.empty()) caption = ";" + mailTemplate.shortcut + " \u00B7 ";
    return caption + mailTemplate.accountEmail.value_or("All accounts");
}

MailTemplate newPaneTemplate() {
    MailTemplate made;
    made.name = "New Template";
    return made;
}

// The pointer leads into the caller's vector, so it holds only until that vector is changed or
// destroyed. An id that is no longer in the list gives null, just like no selection.
const MailTemplate* selectedTemplate(const std::vector<MailTemplate>& templates, const std::optional<UUID>& selected) {
    if (!selected) return nullptr;
    for (const auto& t : templates) {
        if (t.id == *selected) return &t;
    }
    return nullptr;
}

std::optional<UUID> selectionAfterClicking(const std::optional<UUID>& selected, const UUID& clicked) {
    if (selected == clicked) return std::nullopt;
    return clicked;
}

std::optional<UUID> selectionAfterDeleting(const std::optional<UUID>& selected, const UUID& deleted) {
    if (selected == deleted) return std::nullopt;
    return selected;
}

}  // namespace nalvo::editor
