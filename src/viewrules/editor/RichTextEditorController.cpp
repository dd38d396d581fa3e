/*
 * Carries out the formatting commands of the body editor and keeps the state its toolbar shows. A
 * typical command locks `textView`, restyles the selected text, then writes the typing attributes
 * so that what is typed next matches. `refreshFormattingState` rebuilds the state from those
 * typing attributes, so they must be written before it runs, and `publish` signals only a real
 * difference. The Markdown commands swap the whole text through `replaceAllText` and change the
 * source flags only once that has succeeded.
 */
#include "viewrules/editor/RichTextEditorController.h"

#include "editor/MarkdownFormatting.h"

#include <algorithm>

namespace nalvo::editor {

// `defaultFont` is declared before `fonts_` in the class, so it is read from the parameter before
// the pointer is moved away; with the declarations swapped, `systemFont` would be called on an
// emptied pointer. The catalog must not be null.
RichTextEditorController::RichTextEditorController(std::shared_ptr<const FontCatalog> fonts)
    : defaultFont(fonts->systemFont()), fonts_(std::move(fonts)) {
    state_.fontSize = fonts_->systemFontSize();
}

// An equal state is dropped, so repeated refreshes emit nothing. The new state is stored before
// the signal goes out, so a listener that calls `state()` already reads the new values.
void RichTextEditorController::publish(FormattingState state) {
    if (state == state_) return;
    state_ = std::move(state);
    stateChanged_.emit();
}

void RichTextEditorController::refreshFormattingState() {
    auto view = textView.lock();
    // Starting from the old state carries `isMarkdownSource` over, which the typing attributes
    // cannot tell. Without a body or a typing font, the last family and size stay as well, and
    // only the four style flags and the alignment fall back.
    FormattingState next = state_;
    if (!view || !view->typingAttributes().font) {
        next.isBold = next.isItalic = next.isUnderline = next.isStrikethrough = false;
        next.alignment = TextAlignment::natural;
        publish(next);
        return;
    }
    const TextAttributes& typing = view->typingAttributes();
    const Font& font = *typing.font;
    next.alignment = typing.paragraphStyle ? typing.paragraphStyle->alignment : TextAlignment::natural;
    next.isBold = font.isBold();
    next.isItalic = font.isItalic();
    // None stands for the system font here just as it does in `withFamily`, so a shown family can
    // be handed back to `setFontFamily` unchanged.
    next.fontFamily = font.family.empty() || font.isSystem() ? std::nullopt : std::optional(font.family);
    next.fontSize = font.pointSize;
    next.isUnderline = typing.underlineStyle.value_or(0) != 0;
    next.isStrikethrough = typing.strikethroughStyle.value_or(0) != 0;
    publish(next);
}

// Replaces only the font; the other typing attributes, such as colour and paragraph style, stay.
// The refresh runs even without a body, where it clears the style flags.
void RichTextEditorController::resetTypingFont() {
    if (auto view = textView.lock()) {
        TextAttributes typing = view->typingAttributes();
        typing.font = defaultFont;
        view->setTypingAttributes(typing);
    }
    refreshFormattingState();
}

namespace {

// Adds the trait when any of its bits is missing and removes it only when all are there. With font
// traits 0b01 and trait 0b11, bit 0b10 is missing, so the result is 0b11; a second call gives
// 0b00.
Font flipped(const Font& font, std::uint32_t trait) {
    const std::uint32_t traits = (trait & ~font.traits) != 0 ? font.traits | trait : font.traits & ~trait;
    return font.withTraits(traits);
}

}  // namespace

// At a caret only the typing font flips, and since no character changes, didChangeText is not
// called. With a selection, the direction is decided inside the callback from the font it is
// handed, not once for the whole selection.
void RichTextEditorController::toggleFontTrait(std::uint32_t trait) {
    auto view = textView.lock();
    if (!view) return;
    TextAttributes typing = view->typingAttributes();
    const TextRange selection = view->selection();
    if (selection.length == 0) {
        typing.font = flipped(typing.font.value_or(fallbackFont()), trait);
        view->setTypingAttributes(typing);
        refreshFormattingState();
        return;
    }
    view->changeAttributes(selection, [&](TextAttributes& a) { a.font = flipped(a.font.value_or(fallbackFont()), trait); });
    // Unlike at a caret, a missing typing font is left missing here and gets no fallback.
    if (typing.font) {
        typing.font = flipped(*typing.font, trait);
        view->setTypingAttributes(typing);
    }
    refreshFormattingState();
    view->didChangeText();
}

// Falls back in steps: the family with the font's size and traits, then the family at that size
// without traits, then none. On none the callers keep the font they had, so an unknown family
// changes no font. Without a family, the system font takes over size and traits.
std::optional<Font> RichTextEditorController::withFamily(const Font& font, const std::optional<std::string>& family) const {
    if (!family) return Font::system(font.pointSize, font.traits);
    if (auto made = fonts_->font(*family, font.pointSize, font.traits)) return made;
    if (auto plain = fonts_->font(*family, font.pointSize)) return plain;
    return std::nullopt;
}

void RichTextEditorController::setFontFamily(const std::optional<std::string>& family) {
    auto view = textView.lock();
    if (!view) return;
    if (view->selection().length > 0) {
        view->changeAttributes(view->selection(), [&](TextAttributes& a) {
            if (auto font = withFamily(a.font.value_or(fallbackFont()), family)) a.font = *font;
        });
    }
    // Done with and without a selection: at a caret this is the command's whole effect, and after
    // a selection it keeps the next typed text in the same family.
    TextAttributes typing = view->typingAttributes();
    if (auto font = withFamily(typing.font.value_or(fallbackFont()), family)) typing.font = *font;
    view->setTypingAttributes(typing);
    refreshFormattingState();
    view->didChangeText();
}

void RichTextEditorController::setFontSize(double size) {
    auto view = textView.lock();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
    if (!view || !(size > 0)) return;
    if (view->selection().length > 0) {
        view->changeAttributes(view->selection(),
                               [&](TextAttributes& a) { a.font = a.font.value_or(fallbackFont()).withSize(size); });
    }
    TextAttributes typing = view->typingAttributes();
    typing.font = typing.font.value_or(fallbackFont()).withSize(size);
    view->setTypingAttributes(typing);
    refreshFormattingState();
    view->didChangeText();
}

// No colour means the standard text colour, which is written as an attribute and not left unset.
// No refresh follows, because `FormattingState` holds no colour.
void RichTextEditorController::setTextColor(const std::optional<Color>& color) {
    auto view = textView.lock();
    if (!view) return;
    const Color chosen = color.value_or(Color::textColor());
    TextAttributes typing = view->typingAttributes();
    typing.foregroundColor = chosen;
    view->setTypingAttributes(typing);
    if (view->selection().length > 0)
        view->changeAttributes(view->selection(), [&](TextAttributes& a) { a.foregroundColor = chosen; });
    view->didChangeText();
}

// Setting a highlight may also darken the text, so removing one has to undo both. Text with a
// fixed colour of its own, say a red, keeps it in both directions; only a missing or catalog
// colour turns black.
void RichTextEditorController::setHighlightColor(const std::optional<Color>& color) {
    auto view = textView.lock();
    if (!view) return;
    const TextRange selection = view->selection();
    TextAttributes typing = view->typingAttributes();
    if (color) {
        typing.backgroundColor = *color;
        if (selection.length == 0) {
            // Highlighted text is made dark so it stays readable on the light marker.
            if (!typing.foregroundColor || typing.foregroundColor->isCatalog()) typing.foregroundColor = Color::black();
        }
        view->setTypingAttributes(typing);
        if (selection.length > 0) {
            view->changeAttributes(selection, [&](TextAttributes& a) {
                a.backgroundColor = *color;
                if (!a.foregroundColor || a.foregroundColor->isCatalog()) a.foregroundColor = Color::black();
            });
        }
        view->didChangeText();
        return;
    }
    if (selection.length > 0) {
        view->changeAttributes(selection, [&](TextAttributes& a) {
            a.backgroundColor.reset();
            // Reverses the darkening done when the highlight was set: exactly black returns to the
            // standard text colour, and other colours stay.
            if (a.foregroundColor == Color::black()) a.foregroundColor = Color::textColor();
        });
    }
    typing.backgroundColor.reset();
    if (typing.foregroundColor == Color::black()) typing.foregroundColor = Color::textColor();
    view->setTypingAttributes(typing);
    view->didChangeText();
}

// The typing attributes decide the direction once, so a selection with mixed underlining comes out
// uniform: all on when typing was not underlined, all off when it was.
void RichTextEditorController::toggleUnderline() {
    auto view = textView.lock();
    if (!view) return;
    TextAttributes typing = view->typingAttributes();
    const int style = typing.underlineStyle.value_or(0) != 0 ? 0 : 1;
    typing.underlineStyle = style;
    view->setTypingAttributes(typing);
    if (view->selection().length > 0)
        view->changeAttributes(view->selection(), [&](TextAttributes& a) { a.underlineStyle = style; });
    refreshFormattingState();
    view->didChangeText();
}

// Decides from the text itself, unlike `toggleUnderline`, which asks the typing attributes. At a
// caret it acts on one neighbouring character.
void RichTextEditorController::toggleStrikethrough() {
    auto view = textView.lock();
    if (!view) return;
    TextRange target = view->selection();
    if (target.length == 0) {
        const std::int32_t caret = target.location;
        // A caret at the end of the text, which includes any caret in an empty one, changes
        // nothing. Elsewhere the character before the caret is taken: caret 3 gives {2, 1}, while
        // caret 0 has none before it and gives {0, 1}.
        if (caret >= view->text().length()) return;
        target = caret > 0 ? TextRange{caret - 1, 1} : TextRange{0, 1};
    }
    // One struck run is enough to make the command remove the strike from the whole target; it is
    // added only when no run has it.
    bool struck = false;
    for (const auto& run : view->text().runs(target)) {
        if (run.attributes->strikethroughStyle.value_or(0) != 0) {
            struck = true;
            break;
        }
    }
    const int style = struck ? 0 : 1;
    view->changeAttributes(target, [&](TextAttributes& a) { a.strikethroughStyle = style; });
    TextAttributes typing = view->typingAttributes();
    typing.strikethroughStyle = style;
    view->setTypingAttributes(typing);
    refreshFormattingState();
    view->didChangeText();
}

void RichTextEditorController::focusEditor() {
    if (textView.expired()) return;
    if (scheduleFocusEditor) scheduleFocusEditor();
}

// Alignment belongs to whole paragraphs, so the selection is widened to them first. When the range
// is empty or the body refuses, the text stays as it is, but the typing attributes still take the
// alignment.
void RichTextEditorController::setAlignment(TextAlignment alignment) {
    auto view = textView.lock();
    if (!view) return;
    const TextRange paragraphs = view->text().paragraphRange(view->selection());
    if (paragraphs.length > 0 && view->shouldChangeText(paragraphs, std::nullopt)) {
        view->changeAttributes(paragraphs, [&](TextAttributes& a) {
            // The existing style is copied and one field changed, so the paragraph keeps its lists
            // and other settings.
            ParagraphStyle style = a.paragraphStyle.value_or(ParagraphStyle{});
            style.alignment = alignment;
            a.paragraphStyle = style;
        });
        view->didChangeText();
    }
    TextAttributes typing = view->typingAttributes();
    ParagraphStyle style = typing.paragraphStyle.value_or(ParagraphStyle{});
    style.alignment = alignment;
    typing.paragraphStyle = style;
    view->setTypingAttributes(typing);
    refreshFormattingState();
}

// Turns the list on or off for all touched paragraphs together, judged by the first one. A
// different kind of list is replaced, not nested.
void RichTextEditorController::toggleList(const std::string& markerFormat) {
    auto view = textView.lock();
    if (!view) return;
    // At a caret the command acts on the caret's paragraph, as on a selection; a caret
    // at the very end of the text stands in the paragraph it ends.
    const AttributedText& text = view->text();
    TextRange at = view->selection();
    // In "ab" with the caret at 2, the character before is "b", so the caret is taken as 1 and the
    // paragraph is found. In "ab\n" with the caret at 3, a separator comes before, so the caret
    // stays in the empty last paragraph.
    if (at.length == 0 && at.location == text.length() && at.location > 0 &&
        !isParagraphSeparator(text.string().charAt(at.location - 1)))
        at.location -= 1;
    const TextRange paragraphs = text.paragraphRange(at);
    // An empty last paragraph has no characters to style: the list starts with what is
    // typed there next.
    const std::optional<ParagraphStyle> current = paragraphs.length > 0
                                                      ? text.attributesAt(paragraphs.location).paragraphStyle
                                                      : view->typingAttributes().paragraphStyle;
    // Two numbered formats count as the same list even when their punctuation differs: with
    // "{decimal}." set, asking for "{decimal})" turns the list off.
    bool already = false;
    if (current) {
        for (const auto& list : current->textLists) {
            if (list->markerFormat == markerFormat ||
                (list->markerFormat.find("{decimal}") != std::string::npos &&
                 markerFormat.find("{decimal}") != std::string::npos))
                already = true;
        }
    }
    // Made once, outside the callback, so that all restyled paragraphs and the typing attributes
    // refer to the same list.
    const TextListRef list = TextList::make(markerFormat);
    const auto restyle = [&](std::optional<ParagraphStyle>& paragraphStyle) {
        ParagraphStyle style = paragraphStyle.value_or(ParagraphStyle{});
        style.textLists.clear();
        if (!already) style.textLists.push_back(list);
        paragraphStyle = style;
    };
    if (paragraphs.length > 0) view->changeAttributes(paragraphs, [&](TextAttributes& a) { restyle(a.paragraphStyle); });
    TextAttributes typing = view->typingAttributes();
    restyle(typing.paragraphStyle);
    view->setTypingAttributes(typing);
    view->didChangeText();
}

// Chooses between a code block on whole paragraphs and inline code on the selection, then adds or
// removes that style on the text and the typing attributes. The typing attributes change even when
// the target is empty or the body refuses the text change.
void RichTextEditorController::toggleCodeBlock() {
    auto view = textView.lock();
    if (!view) return;
    const AttributedText& text = view->text();
    const TextRange selection = view->selection();
    const TextRange paragraphs = text.paragraphRange(selection);
    // The line breaks at both ends are cut so that a paragraph still equals its selected words
    // when only one of the two includes the closing break.
    const auto trimmedLines = [](icu::UnicodeString s) {
        std::int32_t start = 0, end = s.length();
        while (start < end && isNewlineCharacter(s.charAt(start))) ++start;
        while (end > start && isNewlineCharacter(s.charAt(end - 1))) --end;
        return icu::UnicodeString(s, start, end - start);
    };
    const icu::UnicodeString paragraphText = trimmedLines(icu::UnicodeString(text.string(), paragraphs.location, paragraphs.length));
    const icu::UnicodeString selected(text.string(), selection.location, selection.length);
    // In the paragraph "let x\n", selecting "let x" makes a block and selecting "let" makes inline
    // code. A caret in a paragraph with text also means inline code, and then only typing changes;
    // a caret in an empty paragraph means a block.
    const bool block = selected.indexOf(u'\n') >= 0 || paragraphText.isEmpty() || trimmedLines(selected) == paragraphText;
    const TextRange target = block ? paragraphs : selection;
    // The first character of the target decides for all of it. An empty target has no character to
    // ask, so the typing attributes answer.
    const bool already = target.length > 0 && target.location < text.length() ? text.attributesAt(target.location).markdownCode
                                                                              : view->typingAttributes().markdownCode;
    const TextAttributes code = block ? MarkdownFormatting::codeBlockAttributes(defaultFont, *fonts_)
                                      : MarkdownFormatting::codeAttributes(defaultFont, *fonts_);
    // Code off takes its colours and font with it; bold or italic inside is lost.
    const auto removeCode = [&](TextAttributes& a) {
        a.markdownCode = a.markdownCodeBlock = false;
        a.backgroundColor.reset();
        a.foregroundColor.reset();
        a.font = defaultFont;
    };
    if (target.length > 0 && view->shouldChangeText(target, std::nullopt)) {
        view->changeAttributes(target, [&](TextAttributes& a) {
            if (already) {
                removeCode(a);
            } else {
                // A block starts without the old background, so after the merge only one that
                // `code` brings can be there.
                if (block) a.backgroundColor.reset();
                a.merge(code);
            }
        });
        view->didChangeText();
    }
    TextAttributes typing = view->typingAttributes();
    if (already) {
        removeCode(typing);
    } else {
        typing.merge(code);
    }
    view->setTypingAttributes(typing);
    if (view->onNeedsDisplay) view->onNeedsDisplay();
    refreshFormattingState();
}

// Markdown source is left first, so that the text goes in as formatted text. Afterwards the first
// template placeholder in it is selected, ready to be typed over; without one the caret goes
// behind the insertion.
void RichTextEditorController::insertAttributedText(const AttributedText& text, std::optional<TextRange> range) {
    auto view = textView.lock();
    if (!view) return;
    if (state_.isMarkdownSource) exitMarkdownSource();
    // Read only after the exit from Markdown source, because that replaces the whole text and
    // moves the caret to the start.
    const TextRange target = range.value_or(view->selection());
    if (focusView) focusView();
    // Broken off before and after the change, so the insertion does not merge with neighbouring
    // typing into one undo step.
    view->breakUndoCoalescing();
    if (!view->shouldChangeText(target, text.string())) return;
    view->replaceCharacters(target, text);
    view->didChangeText();
    view->breakUndoCoalescing();
    // Only the inserted stretch is searched, so older placeholders elsewhere are not picked. Ten
    // characters inserted at 4 are searched as {4, 10}, and with no placeholder the caret lands at
    // 14.
    std::optional<TextRange> placeholder;
    for (const auto& run : view->text().runs({target.location, text.length()})) {
        if (run.attributes->templatePlaceholder) {
            placeholder = run.range;
            break;
        }
    }
    view->setSelectedRange(placeholder.value_or(TextRange{target.location + text.length(), 0}));
    refreshFormattingState();
}

// The body is asked before anything is touched, so on false the text and the selection are
// unchanged. On success the caret stands at the start, since old positions mean nothing in the new
// text.
bool RichTextEditorController::replaceAllText(const AttributedText& text) {
    auto view = textView.lock();
    if (!view) return false;
    const TextRange all{0, view->text().length()};
    if (!view->shouldChangeText(all, text.string())) return false;
    view->replaceCharacters(all, text);
    view->didChangeText();
    view->setSelectedRange({0, 0});
    return true;
}

// Shows the Markdown of the body as plain monospaced text. The source is made from the body before
// the replacement, which discards the formatted text.
void RichTextEditorController::enterMarkdownSource(ComposeBodyText& view) {
    const std::string source = MarkdownFormatting::markdown(view.text(), defaultFont);
    TextAttributes sourceAttributes;
    sourceAttributes.font = Font::monospacedSystem(defaultFont.pointSize);
    sourceAttributes.foregroundColor = Color::textColor();
    // The flags follow the text: a refused replacement leaves both as they were.
    if (!replaceAllText(AttributedText(fromUTF8(source), sourceAttributes))) return;
    // Copied after the replacement, so that a state published while the text changed is not
    // overwritten with older values.
    FormattingState next = state_;
    next.isMarkdownSource = true;
    view.isShowingMarkdownSource = true;
    view.cancelCompletion();
    view.setTypingAttributes(sourceAttributes);
    publish(next);
}

// Leaving source mode needs no question. Entering it asks only when there is formatting to lose
// and `confirmMarkdownSwitch` is set.
void RichTextEditorController::toggleMarkdownSource() {
    if (state_.isMarkdownSource) {
        exitMarkdownSource();
        return;
    }
    auto view = textView.lock();
    if (!view) return;
    const auto unsupported = MarkdownFormatting::unsupportedFormatting(view->text(), defaultFont);
    if (unsupported.empty() || !confirmMarkdownSwitch) {
        enterMarkdownSource(*view);
        return;
    }
    const std::string detail = "Markdown cannot keep the " + joinedForSentence(unsupported) +
                               " in this message. They are removed when you switch, and stay removed when you switch back.";
    // The answer may come after the body is gone, so the callback holds it weakly. It holds the
    // controller as a bare `this`, so the controller must outlive a pending question.
    std::weak_ptr<ComposeBodyText> weakView = view;
    confirmMarkdownSwitch(detail, [this, weakView](bool confirmed) {
        auto still = weakView.lock();
        // The mode is checked again because it may have been switched while the question was open;
        // entering twice would convert Markdown source as if it were the message.
        if (!confirmed || !still || state_.isMarkdownSource) return;
        enterMarkdownSource(*still);
    });
}

// Parses the source back into formatted text. When the body refuses the replacement, the flags
// keep saying source mode, which still matches the text shown.
void RichTextEditorController::exitMarkdownSource() {
    auto view = textView.lock();
    if (!state_.isMarkdownSource || !view) return;
    const AttributedText formatted =
        MarkdownFormatting::attributedString(view->text().utf8(), defaultFont, std::nullopt, *fonts_);
    if (!replaceAllText(formatted)) return;
    FormattingState next = state_;
    next.isMarkdownSource = false;
    view->isShowingMarkdownSource = false;
    publish(next);
    // Needed because entering source mode left a monospaced typing font, which the next typed text
    // would otherwise take on.
    resetTypingFont();
}

// The loop stops before the last name, which is joined with "and": for a, b, c it builds "a, b",
// then returns "a, b and c".
std::string joinedForSentence(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    if (names.size() == 1) return names.front();
    std::string joined;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0) joined += ", ";
        joined += names[i];
    }
    return joined + " and " + names.back();
}

}  // namespace nalvo::editor
