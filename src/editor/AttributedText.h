#pragma once

#include <unicode/unistr.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::editor {

// A range of UTF-16 code units of a text (location and length), as ICU counts them.
struct TextRange {
    std::int32_t location = 0;
    std::int32_t length = 0;

    std::int32_t end() const { return location + length; }
    bool contains(std::int32_t index) const { return index >= location && index < end(); }
    bool operator==(const TextRange&) const = default;
};

// A colour of the compose body: either a named, appearance-adaptive catalog colour
// (the system text colour) or a plain sRGB colour given by its components.
struct Color {
    enum class Kind { catalog, plain };

    Kind kind = Kind::plain;
    std::string catalogName;  // only for catalog colours
    double red = 0, green = 0, blue = 0, alpha = 1;

    static Color textColor();  // the adaptive colour of body text
    static Color catalog(std::string name);
    static Color srgb(double red, double green, double blue, double alpha = 1);
    static Color black() { return srgb(0, 0, 0); }

    bool isCatalog() const { return kind == Kind::catalog; }
    // The sRGB components in the light appearance; none for a catalog colour we cannot resolve.
    std::optional<std::array<double, 4>> toSRGB() const;

    bool operator==(const Color&) const = default;
};

// Symbolic font traits, with the values the rest of the editor passes around.
namespace FontTraits {
inline constexpr std::uint32_t italic = 1;
inline constexpr std::uint32_t bold = 2;
inline constexpr std::uint32_t monoSpace = 1u << 10;
}  // namespace FontTraits

// A font: a family name (the system fonts have sentinel names that begin with "."),
// a size in points and symbolic traits. The view layer maps it to Pango.
struct Font {
    static constexpr std::string_view systemFamily = ".SystemUIFont";
    static constexpr std::string_view monospacedSystemFamily = ".SystemUIFontMonospaced";

    std::string family;
    double pointSize = 13;
    std::uint32_t traits = 0;

    static Font system(double size, std::uint32_t traits = 0);
    static Font monospacedSystem(double size);

    bool isSystem() const { return !family.empty() && family.front() == '.'; }
    bool isBold() const { return (traits & FontTraits::bold) != 0; }
    bool isItalic() const { return (traits & FontTraits::italic) != 0; }
    bool isMonospaced() const { return (traits & FontTraits::monoSpace) != 0; }
    Font withTraits(std::uint32_t newTraits) const;
    Font withSize(double size) const;

    bool operator==(const Font&) const = default;
};

// A text list of a paragraph style. Lists have identity: paragraphs belong to the
// same list only when they hold the same object.
struct TextList {
    static constexpr std::string_view discFormat = "{disc}";

    std::string markerFormat;
    int startingItemNumber = 1;

    static std::shared_ptr<const TextList> make(std::string markerFormat, int startingItemNumber = 1);
    // The marker for an item number: the format with its "{...}" token replaced.
    std::string marker(int itemNumber) const;
};
using TextListRef = std::shared_ptr<const TextList>;

// The marker format of every numbered list the editor makes.
inline constexpr std::string_view decimalListMarkerFormat = "{decimal}.";

enum class TextAlignment { natural, left, center, right, justified };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    std::vector<TextListRef> textLists;  // outermost first

    bool operator==(const ParagraphStyle&) const = default;
};

// An object embedded in the text at an object replacement character (U+FFFC).
// Compared by identity.
class TextAttachment {
public:
    virtual ~TextAttachment() = default;
    virtual std::string debugDescription() const { return "attachment"; }
};

// The attributes of one run. Absent values mean "not set".
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<int> underlineStyle;
    std::optional<int> strikethroughStyle;
    std::optional<std::string> link;  // the target URL text
    std::optional<ParagraphStyle> paragraphStyle;
    std::shared_ptr<const TextAttachment> attachment;
    bool markdownCode = false;        // "NalvoMarkdownCode"
    bool markdownCodeBlock = false;   // "NalvoMarkdownCodeBlock"
    bool markdownHeading = false;     // "NalvoMarkdownHeading"
    bool markdownQuote = false;       // "NalvoMarkdownQuote"
    std::optional<std::string> templatePlaceholder;  // "NalvoTemplatePlaceholder"
    std::optional<std::string> mention;              // "NalvoMention"

    // Sets every value that `other` has, keeping the rest (other's values win).
    void merge(const TextAttributes& other);
    bool operator==(const TextAttributes&) const = default;
};

// One paragraph: its content and its range including the line terminator.
struct Paragraph {
    TextRange content;
    TextRange enclosing;
};

// Attributed text: UTF-16 storage with attribute runs that cover it exactly.
// Adjacent runs with equal attributes are always merged, so runs are the longest
// effective ranges. A value type.
class AttributedText {
public:
    // A view of one run; valid until the text changes.
    struct Run {
        TextRange range;
        const TextAttributes* attributes;
    };

    AttributedText() = default;
    explicit AttributedText(icu::UnicodeString text, TextAttributes attributes = {});
    static AttributedText fromUTF8(std::string_view text, TextAttributes attributes = {});

    const icu::UnicodeString& string() const { return text_; }
    std::int32_t length() const { return text_.length(); }
    bool empty() const { return text_.isEmpty(); }
    std::string utf8() const;
    std::string utf8(TextRange range) const;
    AttributedText substring(TextRange range) const;

    // Attributes at an index inside the text; the run's whole range through `effective`.
    const TextAttributes& attributesAt(std::int32_t index, TextRange* effective = nullptr) const;
    std::vector<Run> runs() const;
    std::vector<Run> runs(TextRange range) const;  // clipped to the range

    void setAttributes(TextRange range, const TextAttributes& attributes);
    // Changes the attributes of every run inside the range, each on its own.
    void modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change);
    void addAttributes(TextRange range, const TextAttributes& attributes);

    void replace(TextRange range, const AttributedText& replacement);
    void append(const AttributedText& other);
    void append(const icu::UnicodeString& text, const TextAttributes& attributes);

    // Paragraphs as the text system splits them: after LF, CR, CRLF or U+2029.
    // The empty text has none, and a final terminator opens no empty paragraph.
    std::vector<Paragraph> paragraphs() const;
    // The enclosing ranges of every paragraph that the range touches.
    TextRange paragraphRange(TextRange range) const;

    // A compact form for tests: runs as ["text" attrs], lists named L1, L2 ... by first use.
    std::string debugDescription() const;

    bool operator==(const AttributedText& other) const;

private:
    struct StoredRun {
        std::int32_t start;
        std::int32_t length;
        TextAttributes attributes;
    };
    void appendRun(StoredRun run);
    // The run holding the index (the run count past the end), and the first run that starts at or after it.
    std::size_t firstRunEndingAfter(std::int32_t index) const;
    std::size_t firstRunStartingFrom(std::int32_t index) const;
    // Puts the pieces in place of runs [first, last), merging them with their neighbours,
    // and moves the starts of the later runs by delta.
    void spliceRuns(std::size_t first, std::size_t last, std::vector<StoredRun> pieces, std::int32_t delta);
    std::size_t runIndexAt(std::int32_t index, std::int32_t* runStart) const;

    icu::UnicodeString text_;
    std::vector<StoredRun> runs_;
};

// Whether a UTF-16 unit ends a paragraph: LF, CR or U+2029.
bool isParagraphSeparator(char16_t unit);
// The newline characters of the platform's set: LF, VT, FF, CR, NEL, U+2028, U+2029.
bool isNewlineCharacter(UChar32 c);
// White space without line breaks: space, tab and the Unicode space separators.
bool isWhitespaceCharacter(UChar32 c);

std::string toUTF8(const icu::UnicodeString& text);
icu::UnicodeString fromUTF8(std::string_view text);

}  // namespace nalvo::editor
