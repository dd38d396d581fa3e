/*
 * Edits mail HTML as text, without building a tree, for reading and composing. editMarkup finds
 * tags and style contents and hands each to a callback that returns a replacement or none. On it
 * rest rewriteRemoteReferences, which sends remote image URLs through proxyRemoteURL, and
 * upgradeInsecureReferences, which turns references into https. Other functions build the reading
 * style sheet and put it into a document, wrap composed mail in a font, and prepare signatures and
 * escaped text.
 */
#include "render/HTMLUtilities.h"

#include "base/ASCIIText.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

#include "model/TextUtilities.h"
#include "render/HTMLToPlainText.h"
#include "render/Regex.h"
#include "render/RemoteImageURL.h"
#include "render/URLParts.h"

namespace nalvo::render {

namespace {

// --- Markup regions -------------------------------------------------------------------------

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIAlnum(char c) { return isASCIILetter(c) || (c >= '0' && c <= '9'); }

// Calls `onTag` for every match of "<([a-zA-Z][a-zA-Z0-9]*)\b[^>]*>" (with the tag
// name) and `onStyle` for the text inside each style element. Each callback gives
// the replacement, or none to keep the text; everything else is copied unchanged.
using RegionEdit = std::function<std::optional<std::string>(std::string_view text, std::string_view name)>;

// Makes one pass from left to right and gives back a plain copy when no callback replaced
// anything.
std::string editMarkup(std::string_view html, const RegionEdit& onTag, const RegionEdit& onStyle) {
    std::string out;
    bool changed = false;
    // Everything before this offset of the input is already in the output, copied or replaced.
    // Ranges must therefore reach replace() in rising order and must not overlap. A region kept as
    // it is needs no work: it goes out with the next copied stretch.
    std::size_t copied = 0;
    auto replace = [&](std::size_t begin, std::size_t end, std::optional<std::string> text) {
        if (!text) return;
        if (!changed) {
            out.reserve(html.size() + html.size() / 4);
            changed = true;
        }
        out.append(html.substr(copied, begin - copied));
        out.append(*text);
        copied = end;
    };
    std::size_t position = 0;
    while (true) {
        const std::size_t open = html.find('<', position);
        if (open == std::string_view::npos) break;
        std::size_t nameEnd = open + 1;
        // Comments, end tags and a stray "<" have no letter here; the search goes on one character
        // later.
        if (nameEnd >= html.size() || !isASCIILetter(html[nameEnd])) {
            position = open + 1;
            continue;
        }
        while (nameEnd < html.size() && isASCIIAlnum(html[nameEnd])) ++nameEnd;
        // Stands for the \b of the pattern: a name that runs straight into another word character
        // is no match.
        if (isWordCharacterAt(html, nameEnd)) {
            position = open + 1;
            continue;
        }
        const std::size_t close = html.find('>', nameEnd);
        // Without a ">" from here on, no later tag can match either, so the scan ends and the rest
        // is copied unchanged.
        if (close == std::string_view::npos) break;
        const std::string_view tag = html.substr(open, close + 1 - open);
        const std::string_view name = html.substr(open + 1, nameEnd - open - 1);
        replace(open, close + 1, onTag(tag, name));
        position = close + 1;
        // The length check turns the prefix test into an exact one. Style content is plain text up
        // to "</style", so it goes to onStyle whole and is skipped, and a "<" inside it is not
        // taken for a tag. An unclosed style runs to the end of the input.
        if (name.size() == 5 && startsWithIgnoringASCIICase(name, "style")) {
            std::size_t end = findIgnoringASCIICase(html, "</style", position);
            if (end == std::string_view::npos) end = html.size();
            replace(position, end, onStyle(html.substr(position, end - position), {}));
            position = end;
        }
    }
    if (!changed) return std::string(html);
    out.append(html.substr(copied));
    return out;
}

// --- Remote references -------------------------------------------------------------------

const std::optional<Regex>& attributePattern() {
    // Group 1 holds the leading white space, the name and the equals sign, group 2 the name alone.
    // The value is in group 3, 4 or 5, depending on whether it has double quotes, single quotes or
    // none.
    static const std::optional<Regex> pattern =
        Regex::compile(R"re((\s(src|srcset|background)\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))re", true);
    return pattern;
}

const std::optional<Regex>& cssURLPattern() {
    // Group 1 is set for an @import, group 2 is the opening quote and group 3 the URL. Quotes may
    // be written as entities, because the same pattern runs over style attributes inside tags.
    static const std::optional<Regex> pattern = Regex::compile(
        R"re((@import\s*)?url\(\s*(&quot;|&#39;|&#34;|["'])?\s*(https?://[^"'()\s]+?)\s*(?:&quot;|&#39;|&#34;|["'])?\s*\))re",
        true);
    return pattern;
}

bool isASCII(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether `name` followed by optional blanks and "=" occurs in ASCII text.
bool hasAttributeAssignment(std::string_view text, std::string_view name) {
    // Goes on one character after each failed hit. In `srcset="a" src="b"` the first "src" is
    // followed by "s", and the second one decides.
    for (std::size_t at = findIgnoringASCIICase(text, name); at != std::string_view::npos;
         at = findIgnoringASCIICase(text, name, at + 1)) {
        std::size_t i = at + name.size();
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                                   text[i] == '\f' || text[i] == '\v')) {
            ++i;
        }
        if (i < text.size() && text[i] == '=') return true;
    }
    return false;
}

// Texts that cannot hold the attribute are skipped before the regular expression runs.
// Outside ASCII only a looser test is safe ("rc" and "ground" also cover the
// case-folded forms of the names).
bool mayHoldSourceAttribute(std::string_view text, bool backgroundOnly) {
    // A wrong yes costs one run of the regular expression, but a wrong no would leave a reference
    // unedited. Any loosening of attributePattern must be matched here.
    if (!isASCII(text)) {
        return containsIgnoringASCIICase(text, "ground") || (!backgroundOnly && containsIgnoringASCIICase(text, "rc"));
    }
    return hasAttributeAssignment(text, "background") ||
           (!backgroundOnly && (hasAttributeAssignment(text, "src") || hasAttributeAssignment(text, "srcset")));
}

// cssURLPattern cannot match without both pieces, so a text lacking either one skips the regular
// expression.
bool mayHoldCSSURL(std::string_view text) {
    return containsIgnoringASCIICase(text, "url(") && containsIgnoringASCIICase(text, "http");
}

std::string rewriteSrcset(std::string_view value) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t comma = value.find(',', start);
        const std::string_view candidate = value.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (!first) out += ", ";
        first = false;
        const std::string_view trimmed = model::trimWhitespace(candidate);
        const std::size_t blank = trimmed.find(' ');
        // Without a descriptor the position is npos, and substr then takes the whole candidate.
        const std::string_view urlPart = trimmed.substr(0, blank);
        std::optional<std::string> replacement;
        if (!urlPart.empty()) replacement = proxyRemoteURL(urlPart);
        if (replacement) {
            out += *replacement;
            if (blank != std::string_view::npos) {
                out.push_back(' ');
                out.append(trimmed.substr(blank + 1));
            }
        } else {
            out.append(candidate);
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Gives none when no URL was replaced, so callers can keep the text they have.
std::optional<std::string> rewriteCSSURLs(std::string_view text) {
    const auto& pattern = cssURLPattern();
    if (!pattern || !mayHoldCSSURL(text)) return std::nullopt;
    bool changed = false;
    std::string out = pattern->replaceAll(text, [&](const Regex::Match& match) {
        // An @import names a style sheet and not an image, so it is kept as written.
        if (match.group(1)) return std::string(match.text());
        auto replacement = proxyRemoteURL(match.group(3).value_or(std::string_view()));
        if (!replacement) return std::string(match.text());
        changed = true;
        const std::string_view quote = match.group(2).value_or(std::string_view());
        std::string rewritten = "url(";
        rewritten.append(quote);
        rewritten.append(*replacement);
        rewritten.append(quote);
        rewritten.push_back(')');
        return rewritten;
    });
    if (!changed) return std::nullopt;
    return out;
}

// Works in two steps: first the src, srcset and background attributes, then url() references in
// the result, which covers style attributes. Gives none when neither step changed the tag.
std::optional<std::string> rewriteTag(std::string_view tag, std::string_view tagName) {
    std::optional<std::string> attributesDone;
    const auto& pattern = attributePattern();
    const std::string name = asciiLower(tagName);
    // src and srcset are rewritten only on these tags, where they name images or media; on a
    // script or iframe they stay as they are. background is rewritten on every tag.
    const bool isSourceTag = name == "img" || name == "source" || name == "input";
    if (pattern && mayHoldSourceAttribute(tag, !isSourceTag)) {
        bool changed = false;
        std::string out = pattern->replaceAll(tag, [&](const Regex::Match& match) {
            const std::string attribute = model::lowercased(match.group(2).value_or(std::string_view()));
            if (attribute != "background" && !isSourceTag) return std::string(match.text());
            std::string_view value;
            // Also used for a value without quotes, which gains double ones. That fits because the
            // pattern admits no quote character in such a value.
            char quote = '"';
            if (auto v = match.group(3)) {
                value = *v;
            } else if (auto v4 = match.group(4)) {
                value = *v4;
                quote = '\'';
            } else if (auto v5 = match.group(5)) {
                value = *v5;
            }
            std::string newValue;
            if (attribute == "srcset") {
                newValue = rewriteSrcset(value);
            } else if (attribute == "src" || attribute == "background") {
                // A URL that is not remote comes back unchanged, and the comparison below then
                // keeps the original text.
                newValue = proxyRemoteURL(value).value_or(std::string(value));
            } else {
                return std::string(match.text());
            }
            if (newValue == value) return std::string(match.text());
            changed = true;
            std::string rewritten(match.group(1).value_or(std::string_view()));
            rewritten.push_back(quote);
            rewritten.append(newValue);
            rewritten.push_back(quote);
            return rewritten;
        });
        if (changed) attributesDone = std::move(out);
    }
    const std::string_view current = attributesDone ? std::string_view(*attributesDone) : tag;
    // The CSS step started from the text with its attributes done, so its result holds both edits.
    // Without a CSS change the first step's result, or none, is returned.
    if (auto css = rewriteCSSURLs(current)) return css;
    return attributesDone;
}

// --- Insecure references -----------------------------------------------------------------

struct UpgradePatterns {
    std::optional<Regex> attribute;
    std::optional<Regex> css;
};

const UpgradePatterns& upgradePatterns(bool allowsInsecureContent) {
    auto make = [](std::string_view suffix) {
        std::string attribute = R"re((\b(?:src|background)\s*=\s*["']?\s*))re";
        std::string css = R"re((url\(\s*["']?\s*))re";
        attribute.append(suffix).append("//");
        css.append(suffix).append("//");
        return UpgradePatterns{Regex::compile(attribute, true), Regex::compile(css, true)};
    };
    // Both sets are compiled once, on first use, and handed out by reference for the rest of the
    // run.
    static const UpgradePatterns strict = make("(?:http:)?");
    static const UpgradePatterns lenient = make("");
    return allowsInsecureContent ? lenient : strict;
}

// Serves tags and style contents alike, and gives none when nothing changed.
std::optional<std::string> upgradeRegion(std::string_view text, const UpgradePatterns& patterns) {
    if (text.find("//") == std::string_view::npos) return std::nullopt;
    std::optional<std::string> out;
    if (patterns.attribute && mayHoldSourceAttribute(text, false)) {
        std::string upgraded = patterns.attribute->replaceAll(text, "$1https://");
        // replaceAll returns text in either case, so only a comparison shows whether something was
        // upgraded.
        if (upgraded != text) out = std::move(upgraded);
    }
    const std::string_view current = out ? std::string_view(*out) : text;
    if (patterns.css && containsIgnoringASCIICase(current, "url(")) {
        std::string upgraded = patterns.css->replaceAll(current, "$1https://");
        if (upgraded != current) out = std::move(upgraded);
    }
    return out;
}

// --- Reading document ----------------------------------------------------------------------

struct ReadingColors {
    // The views point at string literals, so they stay valid after readingColors returns.
    std::string_view text;
    std::string_view link;
    std::string_view quote;
    std::string_view background;
    std::string_view extra;
    // When set, readingStyleSheet adds rules that beat the colours the mail brings along.
    bool override;
};

ReadingColors readingColors(ColorScheme scheme, bool useWhiteBackground) {
    // The white background is asked first, so it gives dark text on white and no override even in
    // a dark scheme.
    if (useWhiteBackground) return {"#1d1d1f", "#0066cc", "#6e6e73", "#ffffff", "", false};
    if (scheme == ColorScheme::light) return {"#1d1d1f", "#0066cc", "#6e6e73", "transparent", "", false};
    return {"#f5f5f7", "#6cb4ff", "#98989d", "transparent", "color-scheme: dark;", true};
}

// --- Compose font --------------------------------------------------------------------------

// The family inside a single-quoted CSS string inside a double-quoted attribute.
std::string cssEscapedFamily(std::string_view family) {
    // A CSS escape is a backslash, hex digits and a blank: a single quote becomes "\27 " and a tab
    // "\9 ". Quotes and backslashes could end or distort the CSS string. The double quote, angle
    // brackets and ampersand are escaped because the string sits inside an HTML attribute.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : family) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || ch == '\\' || ch == '\'' || ch == '"' || ch == '<' || ch == '>' || ch == '&') {
            out.push_back('\\');
            if (c >= 0x10) out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
            // The blank ends the escape; without it a following letter such as "A" would be read
            // as one more hex digit.
            out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// The shortest text that reads back as the same number, with a fractional part.
std::string fractionalNumber(double value) {
    // 13 becomes "13.0", while 12.5 and numbers written with an exponent stay as they are. The
    // value must be finite: infinity would come out as "inf.0", which is why applyComposeFont
    // drops such sizes first.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string removeAll(const std::optional<Regex>& pattern, std::string_view text) {
    // A pattern that did not compile leaves the text unchanged.
    if (!pattern) return std::string(text);
    return pattern->replaceAll(text, "");
}

}  // namespace

std::optional<std::string> proxyRemoteURL(std::string_view value) {
    const std::string decoded = decodeHTMLEntities(value);
    const std::string_view trimmed = model::trimWhitespace(decoded);
    // Relative paths and other schemes, such as data or cid, give none, which callers take as
    // leave it alone.
    if (!startsWithIgnoringASCIICase(trimmed, "https://") && !startsWithIgnoringASCIICase(trimmed, "http://")) {
        return std::nullopt;
    }
    auto parts = URLParts::split(trimmed);
    if (!parts || !parts->authority || parts->host.empty()) return std::nullopt;
    return proxiedURL(trimmed);
}

std::string rewriteRemoteReferences(std::string_view html) {
    // Text without "http" is copied at once and spares the scan for tags.
    if (!containsIgnoringASCIICase(html, "http")) return std::string(html);
    return editMarkup(
        html, [](std::string_view tag, std::string_view name) { return rewriteTag(tag, name); },
        [](std::string_view css, std::string_view) { return rewriteCSSURLs(css); });
}

std::string upgradeInsecureReferences(std::string_view html, bool allowsInsecureContent) {
    if (html.find("//") == std::string_view::npos) return std::string(html);
    const UpgradePatterns& patterns = upgradePatterns(allowsInsecureContent);
    auto edit = [&](std::string_view text, std::string_view) { return upgradeRegion(text, patterns); };
    // Tags and style contents go through the same edit.
    return editMarkup(html, edit, edit);
}

// Gives the CSS without its style element; wrapReadingHTML adds that around it. The block at the
// end is present only for the dark colours.
std::string readingStyleSheet(ColorScheme scheme, bool useWhiteBackground) {
    const ReadingColors colors = readingColors(scheme, useWhiteBackground);
    std::string css;
    css.reserve(1200);
    css += "html, body {\n";
    css += "    font-family: -apple-system, BlinkMacSystemFont, \"Helvetica Neue\", sans-serif;\n";
    css += "    font-size: 13px;\n";
    css += "    line-height: 1.5;\n";
    css += "    color: ";
    css += colors.text;
    css += ";\n";
    css += "    background: ";
    css += colors.background;
    css += ";\n";
    css += "    margin: 0;\n";
    css += "    padding: 0;\n";
    css += "    word-wrap: break-word;\n";
    css += "    overflow-wrap: anywhere;\n";
    css += "    overflow: visible;\n";
    css += "    height: auto;\n";
    css += "    min-height: 0;\n";
    css += "    ";
    css += colors.extra;
    css += "\n";
    css += "}\n";
    css += "a {\n";
    css += "    color: ";
    css += colors.link;
    css += ";\n";
    css += "    text-decoration: underline;\n";
    css += "    word-break: break-all;\n";
    css += "}\n";
    css += "img {\n";
    css += "    max-width: 100%;\n";
    css += "}\n";
    // max-width can narrow an image that states its width. An automatic height then keeps its
    // proportions, where a fixed one would distort it.
    css += "img[width], img[style*=\"width\"] {\n";
    css += "    height: auto;\n";
    css += "}\n";
    css += "table {\n";
    css += "    max-width: 100%;\n";
    css += "}\n";
    css += "blockquote {\n";
    css += "    border-left: 3px solid ";
    css += colors.quote;
    css += ";\n";
    css += "    margin: 0.5em 0;\n";
    css += "    padding-left: 12px;\n";
    css += "    color: ";
    css += colors.quote;
    css += ";\n";
    css += "}\n";
    css += "pre {\n";
    css += "    white-space: pre-wrap;\n";
    css += "    overflow-wrap: anywhere;\n";
    css += "}";
    // Mail often sets dark text inline, which would be unreadable on a dark view. !important is
    // needed to beat such inline colours.
    if (colors.override) {
        css += "\n\n";
        css += "body, body * {\n";
        css += "    color: ";
        css += colors.text;
        css += " !important;\n";
        css += "}\n";
        // `body a` is more specific than `body *` above, so links keep their own colour although
        // both rules are !important.
        css += "a, body a, body a * {\n";
        css += "    color: ";
        css += colors.link;
        css += " !important;\n";
        css += "}\n";
        // Clears the mail's own background colours, which would otherwise show as light patches
        // behind the light text. Images, videos and drawings keep theirs.
        css += "body, body *:not(img):not(video):not(svg) {\n";
        css += "    background-color: transparent !important;\n";
        css += "}";
    }
    return css;
}

// The style must not contain "</style>", since it is put into the element unescaped.
std::string insertReadingStyle(std::string_view style, std::string_view html) {
    std::string element = "<style>";
    element.append(style);
    element.append("</style>");
    // At the end of the head the style follows the mail's own head styles and so wins between
    // rules of equal weight. Without a closing head tag it goes before the closing body tag, and
    // without either to the front: `<p>a</p>` gets the style element and a newline before it.
    std::size_t at = findIgnoringASCIICase(html, "</head>");
    if (at == std::string_view::npos) at = findIgnoringASCIICase(html, "</body>");
    if (at == std::string_view::npos) {
        element.push_back('\n');
        element.append(html);
        return element;
    }
    std::string out;
    out.reserve(html.size() + element.size());
    out.append(html.substr(0, at));
    out.append(element);
    out.append(html.substr(at));
    return out;
}

std::string wrapReadingHTML(std::string_view html, ColorScheme scheme, bool useWhiteBackground) {
    const std::string style = readingStyleSheet(scheme, useWhiteBackground);
    const std::string_view trimmed = model::trimWhitespace(html);
    // A complete document keeps its own structure and only gains the style. Wrapping it again
    // would nest one html element inside another; only fragments get the shell below.
    if (startsWithIgnoringASCIICase(trimmed, "<!doctype") || startsWithIgnoringASCIICase(trimmed, "<html")) {
        return insertReadingStyle(style, trimmed);
    }
    std::string out;
    out.reserve(trimmed.size() + style.size() + 200);
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
    out += useWhiteBackground ? "<meta name=\"color-scheme\" content=\"light\">\n"
                              : "<meta name=\"color-scheme\" content=\"light dark\">\n";
    out += "<style>";
    out += style;
    out += "</style>\n</head>\n<body>";
    out.append(trimmed);
    out += "</body>\n</html>";
    return out;
}

std::string applyComposeFont(std::string_view html, const std::optional<std::string>& family,
                             std::optional<double> size) {
    // NaN and infinity cannot be written as a CSS size, so they count as no size given. With no
    // family either, the text comes back unchanged.
    if (size && !std::isfinite(*size)) size.reset();
    if (!family && !size) return std::string(html);
    std::string text(html);
    std::vector<std::string> declarations;
    if (family) {
        static const std::optional<Regex> familyPattern = Regex::compile(R"re(font-family\s*:[^;"]*;?)re", true);
        static const std::optional<Regex> facePattern = Regex::compile(R"re(\sface\s*=\s*"[^"]*")re", true);
        // Fonts set deeper inside would win over the wrapping div, so they are removed first:
        // `style="font-family: Arial; color:red"` becomes `style=" color:red"`. Font face
        // attributes go for the same reason.
        text = removeAll(familyPattern, text);
        text = removeAll(facePattern, text);
        declarations.push_back("font-family: '" + cssEscapedFamily(*family) + "'");
    }
    if (size) {
        static const std::optional<Regex> sizePattern = Regex::compile(R"re(font-size\s*:[^;"]*;?)re", true);
        static const std::optional<Regex> sizeAttributePattern =
            Regex::compile(R"re((<font\b[^>]*?)\ssize\s*=\s*"?\d+"?)re", true);
        text = removeAll(sizePattern, text);
        // Keeps what stood before the attribute: `<font size="4" color="red">` becomes `<font
        // color="red">`.
        if (sizeAttributePattern) text = sizeAttributePattern->replaceAll(text, "$1");
        declarations.push_back("font-size: " + fractionalNumber(*size) + "px");
    }
    std::string out = "<div style=\"";
    // Joins one or two declarations. Arial at 13 gives `font-family: 'Arial'; font-size: 13.0px`.
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        if (i > 0) out += "; ";
        out += declarations[i];
    }
    out += "\">";
    out += text;
    out += "</div>";
    return out;
}

SignatureBlock signatureBlock(std::string_view signatureHTML) {
    const std::string_view trimmed = model::trimWhitespace(signatureHTML);
    // Builds the plain and the HTML form from the same trimmed source, each set off by two line
    // breaks. An empty signature still gives those breaks in both forms.
    return {"\n\n" + htmlToPlainText(trimmed), "<br><br>" + std::string(trimmed)};
}

// Reads each input character once, so the ampersands it adds are not escaped again; an "&amp;"
// already in the input becomes "&amp;amp;". With quotes set, the result fits a double-quoted
// attribute. Single quotes are left as they are, so it does not fit a single-quoted one.
std::string escapeHTML(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += quotes ? "&quot;" : "\""; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace nalvo::render
