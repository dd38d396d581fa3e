/*
 * Reads HTML into the editor's styled text. libxml2 parses the markup, and Reader walks the tree
 * depth first, handing copies of the inherited Context down while all text goes into one output
 * with flags for the state of the current line. Within an element the tag is applied before its
 * style attribute, so the style wins in most cases. The list pass runs on the finished text
 * because it compares neighbouring paragraphs, and the adjustment for a dark appearance comes
 * last.
 */
#include "editor/HTMLImport.h"

#include "base/ASCIIText.h"
#include "editor/InlineImageStore.h"
#include "editor/MarkdownFormatting.h"
#include "editor/TextRegex.h"

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace nalvo::editor::HTMLImport {

namespace {

std::string trimmed(std::string_view text) {
    while (!text.empty() && g_ascii_isspace(text.front())) text.remove_prefix(1);
    while (!text.empty() && g_ascii_isspace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// xmlGetProp hands out a copy that has to be freed here. A missing attribute and an empty one both
// give an empty string.
std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string elementName(xmlNode* node) { return asciiLower(reinterpret_cast<const char*>(node->name)); }

// Reads a CSS length as a font size. Against a base of 12, 1.5em and 150% both give 18, while px,
// pt and a bare number are taken as they are. Zero, negative and infinite values and other units
// give none, so callers keep the size they have.
std::optional<double> parseLength(std::string_view value, double base) {
    std::string text = asciiLower(trimmed(value));
    char* end = nullptr;
    double number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(number) || number <= 0) return std::nullopt;
    std::string unit(end);
    if (unit.empty() || unit == "px" || unit == "pt") return number;
    if (unit == "em" || unit == "rem") return number * base;
    if (unit == "%") return number * base / 100;
    return std::nullopt;
}

// Splits at commas outside quotes and drops the quotes: 'Courier New', monospace gives Courier New
// and monospace. An empty last entry is left out, so an empty list gives no families.
std::vector<std::string> splitFamilies(std::string_view list) {
    std::vector<std::string> families;
    std::string current;
    char quote = 0;
    for (char c : list) {
        if (quote) {
            if (c == quote) quote = 0; else current += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            families.push_back(trimmed(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trimmed(current).empty()) families.push_back(trimmed(current));
    return families;
}

// The formatting in force at one point of the tree. walk copies it before changing it, so a change
// reaches the element's descendants but not its siblings or its parent.
struct Context {
    TextAttributes attributes;
    TextAlignment alignment = TextAlignment::natural;
    std::vector<TextListRef> lists;
    bool preformatted = false;
    bool keepsSpaces = false;
    bool code = false;
};

// Builds the text for one tree. The output and the line flags are not reset between reads, so each
// document needs a new Reader, and the font catalog must outlive it.
class Reader {
public:
    explicit Reader(const FontCatalog& fonts) : fonts_(fonts) {}

    AttributedText read(xmlNode* root) {
        Context context;
        context.attributes.font = fonts_.systemFont();
        walkChildren(root, context);
        // Ends a last line that no block element closed, such as bare text in the body.
        endParagraph();
        // The last paragraph's break opens nothing.
        if (!out_.empty() && out_.string().charAt(out_.length() - 1) == u'\n') out_.replace({out_.length() - 1, 1}, {});
        return out_;
    }

private:
    // These elements start and end a paragraph; others run on within the line. Names are compared
    // in lower case, as elementName returns them.
    static bool isBlock(const std::string& name) {
        static const char* blocks[] = {"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "li", "blockquote",
                                       "pre", "ul", "ol", "table", "tr", "hr", "section", "article",
                                       "header", "footer", "address", "center", "dl", "dt", "dd", "figure",
                                       "body", "html", "main", "nav", "aside", "form", "fieldset"};
        return std::ranges::any_of(blocks, [&](const char* block) { return name == block; });
    }

    // walk leaves such an element together with everything inside it, so the source of a script or
    // style sheet does not turn up as text.
    static bool isSkipped(const std::string& name) {
        static const char* skipped[] = {"head", "script", "style", "title", "meta", "link", "noscript", "iframe",
                                        "object", "embed", "template", "svg", "math", "audio", "video", "canvas",
                                        "select", "button", "input", "textarea", "base"};
        return std::ranges::any_of(skipped, [&](const char* s) { return name == s; });
    }

    // Adds list membership and alignment to the character attributes. Plain paragraphs carry no
    // paragraph style at all, which is how normalizingImportedLists and the exporter tell them
    // from list items.
    TextAttributes paragraphAttributes(const Context& context) const {
        TextAttributes a = context.attributes;
        if (!context.lists.empty() || context.alignment != TextAlignment::natural) {
            ParagraphStyle style;
            style.alignment = context.alignment;
            style.textLists = context.lists;
            a.paragraphStyle = style;
        } else {
            a.paragraphStyle.reset();
        }
        return a;
    }

    // The break after a paragraph carries its last character's look, never a link.
    TextAttributes breakAttributes(const Context* context) const {
        TextAttributes a;
        // On an empty line the last character belongs to the line before, so a break there takes
        // its look from the surrounding element instead.
        if (lineHasContent_ || !context) {
            a = out_.empty() ? TextAttributes{} : out_.attributesAt(out_.length() - 1);
        } else {
            a = paragraphAttributes(*context);
        }
        a.link.reset();
        a.attachment.reset();
        return a;
    }

    void append(const icu::UnicodeString& text, const Context& context) {
        if (text.isEmpty()) return;
        out_.append(text, paragraphAttributes(context));
        lineHasContent_ = true;
        lastContext_ = context;
    }

    // Does nothing on a line without content. Nested blocks such as a div around a p can therefore
    // all call it on entry and exit without making blank paragraphs.
    void endParagraph() {
        if (!lineHasContent_) return;
        // A collapsed space at the end of a paragraph would not show in a browser.
        if (lastWasCollapsedSpace_) out_.replace({out_.length() - 1, 1}, {});
        out_.append(u"\n", breakAttributes(nullptr));
        lineHasContent_ = false;
        lastWasCollapsedSpace_ = false;
    }

    // Unlike endParagraph, writes its break on an empty line too. A p holding only a br thus gives
    // one blank paragraph, and a br at the end of a block adds no extra one, since the
    // endParagraph that follows finds no content.
    void lineBreak(const Context& context) {
        if (lastWasCollapsedSpace_) out_.replace({out_.length() - 1, 1}, {});
        out_.append(u"\n", breakAttributes(&context));
        lineHasContent_ = false;
        lastWasCollapsedSpace_ = false;
    }

    void text(const std::string& utf8, const Context& context) {
        icu::UnicodeString content = fromUTF8(utf8);
        if (context.keepsSpaces) {
            std::int32_t start = 0;
            // Runs one step past the end so that the piece after the last line break is added as
            // well.
            for (std::int32_t i = 0; i <= content.length(); ++i) {
                if (i < content.length() && content.charAt(i) != u'\n') continue;
                append(icu::UnicodeString(content, start, i - start), context);
                if (i < content.length()) {
                    if (context.preformatted) {
                        lineHasContent_ = true;  // an empty code line is still a paragraph
                        endParagraph();
                    } else {
                        lineBreak(context);
                    }
                }
                start = i + 1;
            }
            lastWasCollapsedSpace_ = false;
            return;
        }
        // Collapses white space as browsers do, also across elements: after "x " in one node, the
        // space that opens " y" in the next is dropped and the line reads "x y". White space at
        // the start of a line goes too. A no-break space is not in the set and stays.
        icu::UnicodeString collapsed;
        for (std::int32_t i = 0; i < content.length(); ++i) {
            const char16_t c = content.charAt(i);
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f') {
                const bool atStart = !lineHasContent_ && collapsed.isEmpty();
                const bool afterSpace = collapsed.isEmpty() ? lastWasCollapsedSpace_ : collapsed.endsWith(u" ");
                if (!atStart && !afterSpace) collapsed.append(u' ');
            } else {
                collapsed.append(c);
            }
        }
        if (collapsed.isEmpty()) return;
        append(collapsed, context);
        lastWasCollapsedSpace_ = collapsed.endsWith(u" ");
    }

    // Applies the declarations in the order written, so a later one overrides an earlier one. A
    // piece without a colon is passed over.
    void applyStyle(const std::string& style, Context& context) {
        std::size_t at = 0;
        while (at < style.size()) {
            std::size_t end = style.find(';', at);
            if (end == std::string::npos) end = style.size();
            std::string declaration = style.substr(at, end - at);
            at = end + 1;
            std::size_t colon = declaration.find(':');
            if (colon == std::string::npos) continue;
            std::string property = asciiLower(trimmed(declaration.substr(0, colon)));
            std::string value = trimmed(declaration.substr(colon + 1));
            applyDeclaration(property, value, context);
        }
    }

    Font currentFont(const Context& context) const { return context.attributes.font.value_or(fonts_.systemFont()); }

    // Only bold and italic are taken from the current font. The monospace trait is left behind, so
    // text that moves from a code face to another family does not stay marked as monospaced.
    Font fontForFamily(const std::string& family, const Font& current) const {
        const std::string name = asciiLower(family);
        const std::uint32_t traits = current.traits & (FontTraits::bold | FontTraits::italic);
        if (name == "-apple-system" || name == "system-ui" || name == "blinkmacsystemfont" ||
            name == asciiLower(Font::systemFamily)) {
            return Font::system(current.pointSize, traits);
        }
        // Menlo falls back to the system's monospaced face only where it is not installed; an
        // installed Menlo goes through the catalog below.
        if (name == "monospace" || name == asciiLower(Font::monospacedSystemFamily) ||
            (name == "menlo" && !fonts_.isInstalled("Menlo"))) {
            return Font::monospacedSystem(current.pointSize).withTraits(FontTraits::monoSpace | traits);
        }
        if (auto font = fonts_.font(family, current.pointSize, traits)) return *font;
        // A family the catalog does not know keeps its name, so it is not lost when the text is
        // exported again.
        return Font{family, current.pointSize, traits};
    }

    // Starts from the font in force, so the size, family and other traits stay as they are.
    void setTrait(Context& context, std::uint32_t trait, bool on) {
        Font font = currentFont(context);
        context.attributes.font = font.withTraits(on ? (font.traits | trait) : (font.traits & ~trait));
    }

    void applyDeclaration(const std::string& property, const std::string& value, Context& context) {
        const std::string v = asciiLower(value);
        if (property == "font") {
            // [style] [weight] size[/line-height] family-list
            std::size_t at = 0;
            bool bold = false, italic = false;
            std::optional<double> size;
            while (at < value.size()) {
                while (at < value.size() && value[at] == ' ') ++at;
                std::size_t end = value.find(' ', at);
                if (end == std::string::npos) end = value.size();
                std::string word = asciiLower(value.substr(at, end - at));
                if (word == "italic" || word == "oblique") {
                    italic = true;
                } else if (word == "bold" || word == "bolder" || word == "600" || word == "700" || word == "800" ||
                           word == "900") {
                    bold = true;
                } else if (!word.empty() && (g_ascii_isdigit(word[0]) || word[0] == '.')) {
                    size = parseLength(word.substr(0, word.find('/')), currentFont(context).pointSize);
                    at = end;
                    break;
                }
                at = end;
            }
            // Without a usable size the whole shorthand is dropped, bold and italic included, as
            // CSS requires a size in it.
            if (!size) return;
            Font font = currentFont(context).withSize(*size);
            // The shorthand sets the complete style: bold or italic inherited from outside is
            // cleared unless it is named here.
            font = font.withTraits((font.traits & ~(FontTraits::bold | FontTraits::italic)) |
                                   (bold ? FontTraits::bold : 0) | (italic ? FontTraits::italic : 0));
            // What follows the size is the family list. It is cut from the value as written, not
            // from the lower case copy, so the family keeps its letter case. Only the first family
            // is used.
            auto families = splitFamilies(value.substr(std::min(at, value.size())));
            context.attributes.font = families.empty() ? font : fontForFamily(families.front(), font);
        } else if (property == "font-family") {
            auto families = splitFamilies(value);
            if (!families.empty()) context.attributes.font = fontForFamily(families.front(), currentFont(context));
        } else if (property == "font-size") {
            // An em or percent size refers to the inherited size: 150% inside 12 point text gives
            // 18.
            if (auto size = parseLength(v, currentFont(context).pointSize)) {
                context.attributes.font = currentFont(context).withSize(*size);
            }
        } else if (property == "font-weight") {
            // atoi gives 0 for words such as normal, which turns bold off; numbers count as bold
            // from 600 up.
            setTrait(context, FontTraits::bold, v == "bold" || v == "bolder" || std::atoi(v.c_str()) >= 600);
        } else if (property == "font-style") {
            setTrait(context, FontTraits::italic, v == "italic" || v == "oblique");
        } else if (context.code && (property == "color" || property == "background-color")) {
            // Code keeps the editor's own code colours.
        } else if (property == "color") {
            if (auto color = parseCSSColor(v)) context.attributes.foregroundColor = color;
        } else if (property == "background-color" || property == "background") {
            if (auto color = parseCSSColor(v)) context.attributes.backgroundColor = color;
        } else if (property == "text-decoration" || property == "text-decoration-line") {
            // Adds to the inherited decorations: an underline inside struck text keeps both. Only
            // a value of exactly none removes them.
            if (v.find("underline") != std::string::npos) context.attributes.underlineStyle = 1;
            if (v.find("line-through") != std::string::npos) context.attributes.strikethroughStyle = 1;
            if (v == "none") {
                context.attributes.underlineStyle.reset();
                context.attributes.strikethroughStyle.reset();
            }
        } else if (property == "text-align") {
            if (v == "center") context.alignment = TextAlignment::center;
            else if (v == "right") context.alignment = TextAlignment::right;
            else if (v == "justify") context.alignment = TextAlignment::justified;
            else if (v == "left") context.alignment = TextAlignment::left;
        } else if (property == "white-space") {
            // Any other value, normal included, switches back to collapsing.
            context.keepsSpaces = v == "pre" || v == "pre-wrap" || v == "break-spaces";
        }
    }

    // Places a picture the message itself carries. Nothing is added when the source is no cid
    // address, holds no id or has no stored attachment, so the text around it closes up.
    void image(xmlNode* node, const Context& context) {
        const std::string source = trimmed(attribute(node, "src"));
        // Remote and data images stay out; the scheme is read in any letter case.
        if (source.size() < 4 || g_ascii_strncasecmp(source.c_str(), "cid:", 4) != 0) return;
        auto ids = InlineImageStore::contentIDs(source);
        if (ids.empty()) return;
        std::optional<double> width;
        const std::string widthText = trimmed(attribute(node, "width"));
        if (!widthText.empty() && g_ascii_isdigit(widthText[0])) width = std::strtod(widthText.c_str(), nullptr);
        // Importing runs on the main thread: a picture not decoded yet is loaded by the view.
        auto attachment = InlineImageStore::storedAttachment(ids.front(), width);
        if (!attachment) return;
        // Built from fresh attributes: the picture takes the font and paragraph style of its
        // surroundings but not their colors or link.
        TextAttributes a;
        a.font = context.attributes.font;
        a.paragraphStyle = paragraphAttributes(context).paragraphStyle;
        a.attachment = std::move(attachment);
        // Written straight to the output, so the line flags have to be set here: a picture alone
        // makes a paragraph, and a space after it is kept.
        out_.append(icu::UnicodeString(char16_t(0xFFFC)), a);
        lineHasContent_ = true;
        lastWasCollapsedSpace_ = false;
    }

    void walkChildren(xmlNode* parent, const Context& context) {
        for (xmlNode* child = parent->children; child; child = child->next) walk(child, context);
    }

    // Handles one node: text goes out at once, while an element changes a copy of the context and
    // passes it to its children. Comments and other node types are ignored.
    void walk(xmlNode* node, const Context& parent) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) text(reinterpret_cast<const char*>(node->content), parent);
            return;
        }
        if (node->type != XML_ELEMENT_NODE) return;
        const std::string name = elementName(node);
        if (isSkipped(name)) return;
        if (name == "br") {
            lineBreak(parent);
            return;
        }
        if (name == "img") {
            image(node, parent);
            return;
        }
        Context context = parent;
        const bool block = isBlock(name);
        if (block) {
            // Text that stands before a block inside the same parent ends its paragraph here.
            endParagraph();
            context.keepsSpaces = false;
        }
        const Font base = fonts_.systemFont();
        if (name == "b" || name == "strong") setTrait(context, FontTraits::bold, true);
        else if (name == "i" || name == "em" || name == "cite") setTrait(context, FontTraits::italic, true);
        else if (name == "u" || name == "ins") context.attributes.underlineStyle = 1;
        else if (name == "s" || name == "strike" || name == "del") context.attributes.strikethroughStyle = 1;
        else if (name == "a") {
            const std::string href = trimmed(attribute(node, "href"));
            // When the target is refused, the words of the anchor are still read.
            if (MarkdownFormatting::isAcceptedLinkTarget(href)) context.attributes.link = href;
        } else if (name == "code" || name == "tt" || name == "kbd" || name == "samp") {
            // A code element inside pre is skipped, because the block already has its formatting
            // and inline code attributes would replace it.
            if (!context.preformatted) {
                context.code = true;
                TextAttributes code = MarkdownFormatting::codeAttributes(currentFont(context), fonts_);
                // Bold and italic are carried over from the surrounding font, so code inside bold
                // text stays bold.
                code.font = code.font->withTraits(code.font->traits | (currentFont(context).traits &
                                                                       (FontTraits::bold | FontTraits::italic)));
                context.attributes.merge(code);
            }
        } else if (name == "font") {
            if (auto color = parseCSSColor(asciiLower(attribute(node, "color")))) context.attributes.foregroundColor = color;
            if (auto face = attribute(node, "face"); !face.empty()) {
                auto families = splitFamilies(face);
                if (!families.empty()) context.attributes.font = fontForFamily(families.front(), currentFont(context));
            }
            static const double sizes[] = {10, 13, 16, 18, 24, 32, 48};
            const std::string size = trimmed(attribute(node, "size"));
            // Values are held within 1 to 7 before the table is read: 9 is taken as 7 and gives
            // 48. A relative size such as +1 does not begin with a digit and is ignored.
            if (!size.empty() && g_ascii_isdigit(size[0])) {
                int index = std::clamp(std::atoi(size.c_str()), 1, 7);
                context.attributes.font = currentFont(context).withSize(sizes[index - 1]);
            }
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            // The editor has three heading levels, so h4 to h6 are read as level 3. The size is
            // built from the system font, not the current one, so a heading inside larger text
            // does not grow with it.
            const int level = std::min(3, name[1] - '0');
            context.attributes.font = MarkdownFormatting::headingFont(level, base);
            context.attributes.markdownHeading = true;
        } else if (name == "blockquote") {
            context.attributes.markdownQuote = true;
        } else if (name == "pre") {
            context.preformatted = true;
            // Set before the style attribute is read and again afterwards, so a white-space
            // declaration on the pre element itself cannot make code lines collapse.
            context.keepsSpaces = true;
        } else if (name == "ul" || name == "ol") {
            std::string format = name == "ol" ? std::string(decimalListMarkerFormat) : std::string(TextList::discFormat);
            int start = 1;
            if (name == "ol") {
                const std::string startText = trimmed(attribute(node, "start"));
                if (!startText.empty()) start = std::atoi(startText.c_str());
            }
            // One list is made per ul or ol element and shared by the paragraphs inside. Nested
            // elements push further entries, so the vector runs from the outermost list to the
            // innermost.
            context.lists.push_back(TextList::make(format, start));
        }
        if (const std::string style = attribute(node, "style"); !style.empty()) applyStyle(style, context);
        if (name == "pre") {
            // A code block: our fixed style gives its size.
            double size = base.pointSize - 1;
            // A size counts as the block's own only if it differs from the parent's. With a system
            // size of 13 and no own size, size is 12 and the call below gets a 13 point font; with
            // font-size: 14px it gets 15.
            if (context.attributes.font && context.attributes.font->pointSize != currentFont(parent).pointSize) {
                size = context.attributes.font->pointSize;
            }
            // Replaces the attributes as a whole, so a link, color or bold from outside does not
            // reach into the code block. Lists and alignment live in the Context and stay.
            context.attributes = MarkdownFormatting::codeBlockAttributes(base.withSize(size + 1), fonts_);
            context.keepsSpaces = true;
            // The parser keeps a line break right after <pre>; browsers drop it.
            if (node->children && node->children->type == XML_TEXT_NODE && node->children->content &&
                node->children->content[0] == '\n') {
                std::string rest(reinterpret_cast<const char*>(node->children->content) + 1);
                text(rest, context);
                // The first child has been handled without its line break, so the walk goes on
                // with the second.
                for (xmlNode* child = node->children->next; child; child = child->next) walk(child, context);
                finishPre();
                return;
            }
            walkChildren(node, context);
            finishPre();
            return;
        }
        // A background shorthand or a font element inside code can still have changed the colors.
        // They are set again before the children are read.
        if (context.code) {
            context.attributes.foregroundColor = MarkdownFormatting::codeTextColor();
            context.attributes.backgroundColor = MarkdownFormatting::codeBackgroundColor();
        }
        walkChildren(node, context);
        // Ends the block's last line so that text after the element begins a new paragraph.
        if (block) endParagraph();
    }

    void finishPre() {
        endParagraph();
    }

    const FontCatalog& fonts_;
    AttributedText out_;
    bool lineHasContent_ = false;
    bool lastWasCollapsedSpace_ = false;
    Context lastContext_;
};

}  // namespace

// Understands six and three digit hex, rgb and rgba, and a short list of names. Other words, such
// as inherit, give none, and callers then keep the inherited color.
std::optional<Color> parseCSSColor(std::string_view value) {
    std::string text = asciiLower(trimmed(value));
    if (auto important = text.find("!important"); important != std::string::npos) text = trimmed(text.substr(0, important));
    auto component = [](std::string_view hex) { return std::strtol(std::string(hex).c_str(), nullptr, 16) / 255.0; };
    // Checked first because strtol does not report bad digits: it would read zz as 0 and give a
    // wrong color.
    auto allHex = [](std::string_view hex) { return std::ranges::all_of(hex, [](char c) { return g_ascii_isxdigit(c); }); };
    if (text.size() == 7 && text[0] == '#' && allHex(text.substr(1))) {
        return Color::srgb(component(text.substr(1, 2)), component(text.substr(3, 2)), component(text.substr(5, 2)));
    }
    if (text.size() == 4 && text[0] == '#' && allHex(text.substr(1))) {
        // In the short form each digit stands for a pair, so #f80 means ff, 88 and 00.
        auto twice = [&](char c) { return component(std::string(2, c)); };
        return Color::srgb(twice(text[1]), twice(text[2]), twice(text[3]));
    }
    if (text.rfind("rgb(", 0) == 0 || text.rfind("rgba(", 0) == 0) {
        std::size_t open = text.find('('), close = text.find(')');
        if (close == std::string::npos) return std::nullopt;
        std::string inner = text.substr(open + 1, close - open - 1);
        // Turning commas into spaces lets one loop read both rgb(1, 2, 3) and rgb(1 2 3), since
        // strtod skips leading spaces. If one of the three numbers cannot be read, there is no
        // color.
        std::replace(inner.begin(), inner.end(), ',', ' ');
        double parts[3];
        const char* at = inner.c_str();
        for (double& part : parts) {
            char* end = nullptr;
            part = std::strtod(at, &end);
            if (end == at) return std::nullopt;
            at = end;
        }
        return Color::srgb(std::clamp(parts[0], 0.0, 255.0) / 255, std::clamp(parts[1], 0.0, 255.0) / 255,
                           std::clamp(parts[2], 0.0, 255.0) / 255);
    }
    static const std::pair<const char*, const char*> names[] = {
        {"black", "#000000"}, {"white", "#ffffff"}, {"red", "#ff0000"},   {"green", "#008000"},
        {"blue", "#0000ff"},  {"gray", "#808080"},  {"grey", "#808080"},  {"yellow", "#ffff00"},
        {"orange", "#ffa500"}, {"purple", "#800080"}, {"navy", "#000080"}, {"silver", "#c0c0c0"}};
    for (const auto& [name, hex] : names) {
        // Calls itself once with the hex form, which the first test accepts.
        if (text == name) return parseCSSColor(hex);
    }
    return std::nullopt;
}

// Joins lists that follow each other and removes markers written out as text. A paragraph takes
// over the list objects of the list paragraph before it as long as the formats agree level by
// level, so two ol elements in a row become one list that keeps counting. The exporter compares
// these same objects to decide whether a list goes on.
AttributedText normalizingImportedLists(const AttributedText& text) {
    AttributedText copy = text;
    std::vector<TextListRef> previous;
    for (const auto& paragraph : copy.paragraphs()) {
        if (paragraph.content.length == 0) continue;
        const auto& style = copy.attributesAt(paragraph.content.location).paragraphStyle;
        if (!style || style->textLists.empty()) {
            const icu::UnicodeString content(copy.string(), paragraph.content.location, paragraph.content.length);
            bool blank = true;
            for (std::int32_t i = 0; i < content.length() && blank; ++i) {
                blank = isWhitespaceCharacter(content.charAt(i)) && !isNewlineCharacter(content.charAt(i));
            }
            // Blank paragraphs leave the chain intact, so items with an empty line between them
            // stay one list. Real text ends it, and the next item starts a list of its own.
            if (!blank) previous.clear();
            continue;
        }
        std::vector<TextListRef> lists;
        bool reusing = true;
        for (std::size_t level = 0; level < style->textLists.size(); ++level) {
            const auto& list = style->textLists[level];
            const std::string wanted = list->markerFormat == "{decimal}" ? std::string(decimalListMarkerFormat)
                                                                          : list->markerFormat;
            // Reuse stops at the first level that differs. A deeper list under a new parent is a
            // new list, even when its format matches the one before.
            if (reusing && level < previous.size() && previous[level]->markerFormat == wanted) {
                lists.push_back(previous[level]);
                continue;
            }
            reusing = false;
            lists.push_back(list->markerFormat == "{decimal}" ? TextList::make(wanted, list->startingItemNumber) : list);
        }
        if (lists != style->textLists) {
            // Covers the line break as well, so the whole paragraph agrees on its lists. Only
            // attributes change, so the paragraph ranges being walked stay valid.
            copy.modifyAttributes(paragraph.enclosing, [&](TextAttributes& a) {
                if (a.paragraphStyle) a.paragraphStyle->textLists = lists;
            });
        }
        previous = lists;
    }
    // A marker typed into the text stands between two tabs: the item "\t1.\tMilk" becomes "Milk".
    // The limit of 16 characters keeps longer tabbed text from being taken for a marker.
    static const auto markerPrefix = TextRegex::compile("^\\t[^\\t\\n]{1,16}\\t");
    if (!markerPrefix) return copy;
    auto paragraphs = copy.paragraphs();
    // From the last paragraph to the first, because removing a marker shifts the positions behind
    // it.
    for (auto it = paragraphs.rbegin(); it != paragraphs.rend(); ++it) {
        if (it->content.length == 0) continue;
        const auto& style = copy.attributesAt(it->content.location).paragraphStyle;
        if (!style || style->textLists.empty()) continue;
        const icu::UnicodeString content(copy.string(), it->content.location, it->content.length);
        if (auto match = markerPrefix->firstMatch(content)) {
            copy.replace({it->content.location, match->range().length}, {});
        }
    }
    return copy;
}

// Tells whether a text color is a black or gray that would be hard to read on a dark background.
// #333333 has no spread and a brightness of 0.2, so it counts; #999999 at 0.6 does not. Navy,
// #000080, has a spread of 0.5 between its components and is kept as a real color.
bool isDarkNeutralColor(const Color& color) {
    auto srgb = color.toSRGB();
    // A color without an sRGB form cannot be measured and is treated as dark, so
    // adaptingDarkTextColors replaces it.
    if (!srgb) return true;
    const auto [r, g, b, a] = *srgb;
    if (std::max({r, g, b}) - std::min({r, g, b}) > 0.2) return false;
    return 0.2126 * r + 0.7152 * g + 0.0722 * b < 0.55;
}

// Gives the editor's text color to text that has no color or a dark neutral one. Links are left
// alone, and light or clearly tinted colors stay as the message set them.
void adaptingDarkTextColors(AttributedText& text) {
    text.modifyAttributes({0, text.length()}, [](TextAttributes& a) {
        if (a.link) return;
        if (a.foregroundColor && !isDarkNeutralColor(*a.foregroundColor)) return;
        a.foregroundColor = Color::textColor();
    });
}

// None means the input was too long or could not be parsed; a document without a root element
// gives an empty text instead.
std::optional<AttributedText> attributedStringFromHTML(std::string_view html, const FontCatalog& fonts,
                                                       bool darkAppearance) {
    // htmlReadMemory takes the length as an int, so a larger size would be cut by the cast below.
    if (html.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    // Never the network, never a message on stderr.
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT;
    // The input is declared as UTF-8 to the parser. The tree is freed when this function returns,
    // which is possible because Reader copies the strings it takes from it.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document(
        htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
    if (!document) return std::nullopt;
    xmlNode* root = xmlDocGetRootElement(document.get());
    if (!root) return AttributedText();
    Reader reader(fonts);
    xmlNode holder{};
    holder.children = root;
    AttributedText text = normalizingImportedLists(reader.read(&holder));
    if (darkAppearance) adaptingDarkTextColors(text);
    return text;
}

}  // namespace nalvo::editor::HTMLImport
