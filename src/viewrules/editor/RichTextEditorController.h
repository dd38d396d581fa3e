#pragma once

#include "editor/AttributedText.h"
#include "viewrules/editor/ComposeBodyText.h"

#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nalvo::editor {

// What the formatting toolbar shows: a mirror of the body's typing attributes.
struct FormattingState {
    bool isBold = false;
    bool isItalic = false;
    bool isUnderline = false;
    bool isStrikethrough = false;
    std::optional<std::string> fontFamily;  // none: the system font
    double fontSize = 13;
    TextAlignment alignment = TextAlignment::natural;
    bool isMarkdownSource = false;
    bool operator==(const FormattingState&) const = default;
};

// The formatting commands of one body editor. It holds the body weakly: without it
// every command does nothing. The state changes only through its refresh (and the
// Markdown commands), and `signalStateChanged` tells the toolbar when it did.
class RichTextEditorController {
public:
    explicit RichTextEditorController(std::shared_ptr<const FontCatalog> fonts = FontCatalog::shared());
    // The fonts the commands may choose from (the view installs the desktop's).
    void setFonts(std::shared_ptr<const FontCatalog> fonts) { fonts_ = std::move(fonts); }

    std::weak_ptr<ComposeBodyText> textView;
    Font defaultFont;
    // Asks the user before the switch to Markdown source drops formatting; the answer
    // (true: switch) may come later. Unset: the switch goes ahead.
    std::function<void(const std::string& detail, std::function<void(bool)> answer)> confirmMarkdownSwitch;
    // Puts keyboard focus into the body now (set by the view).
    std::function<void()> focusView;
    // The deferred focus step of `focusEditor`: focus, caret at the start, typing in
    // the default font (set by the view, which knows when it is in a window).
    std::function<void()> scheduleFocusEditor;

    const FormattingState& state() const { return state_; }
    sigc::signal<void()>& signalStateChanged() { return stateChanged_; }

    void refreshFormattingState();
    void resetTypingFont();
    void toggleFontTrait(std::uint32_t trait);
    void setFontFamily(const std::optional<std::string>& family);
    void setFontSize(double size);
    void setTextColor(const std::optional<Color>& color);
    void setHighlightColor(const std::optional<Color>& color);
    void toggleUnderline();
    void toggleStrikethrough();
    void focusEditor();

    void setAlignment(TextAlignment alignment);
    void toggleList(const std::string& markerFormat);
    void toggleCodeBlock();
    void insertAttributedText(const AttributedText& text, std::optional<TextRange> range = std::nullopt);
    void toggleMarkdownSource();
    void exitMarkdownSource();
    // False when the body refused the change.
    bool replaceAllText(const AttributedText& text);

private:
    void publish(FormattingState state);
    Font fallbackFont() const { return fonts_->systemFont(); }
    std::optional<Font> withFamily(const Font& font, const std::optional<std::string>& family) const;
    void enterMarkdownSource(ComposeBodyText& view);

    std::shared_ptr<const FontCatalog> fonts_;
    FormattingState state_;
    sigc::signal<void()> stateChanged_;
};

// "a", "a and b", "a, b and c".
std::string joinedForSentence(const std::vector<std::string>& names);

}  // namespace nalvo::editor
