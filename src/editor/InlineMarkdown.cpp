/*
 * Turns one line of Markdown into formatted spans in a single left-to-right scan. Plain characters
 * gather in a buffer, which is flushed into a list of text nodes before a marker node is added, so
 * the nodes stay in line order. Possible emphasis runs and opening brackets become nodes too, and
 * two stacks point back at them by index. A bracket that completes a link or image settles the
 * emphasis inside it at once; the remaining runs are settled after the scan. Markers without a
 * partner are still there as text, so there is no error case.
 */
#include "editor/InlineMarkdown.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <cstdint>

#include "editor/AttributedText.h"

namespace nalvo::editor {

namespace {

// A piece of the line with its formatting so far. strong and emphasis count the enclosing pairs;
// the finished span only asks whether they are above zero.
struct Node {
    icu::UnicodeString text;
    int strong = 0;
    int emphasis = 0;
    bool strikethrough = false;
    bool code = false;
    std::optional<std::string> link;
    bool suppressed = false;  // image markers: their text is not shown
};

// A run of '*', '_' or '~' that may still pair up. count is what is left unpaired and must equal
// the length of the node's text; processEmphasis shortens both together.
struct Delimiter {
    std::size_t node;
    char16_t character;
    int count;
    bool canOpen;
    bool canClose;
};

// An opening "[" or "![" waiting for its "]". delimiterBottom is the height of the delimiter stack
// when it was met, so entries from there up lie inside the brackets.
struct Bracket {
    std::size_t node;
    std::size_t delimiterBottom;
    bool image;
    bool active = true;
};

bool isASCIIPunctuation(UChar32 c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}
// u_ispunct covers the Unicode punctuation categories, which leave out symbols such as '$', '+'
// and '~'; the ASCII test adds those.
bool isPunctuation(UChar32 c) { return isASCIIPunctuation(c) || u_ispunct(c); }
// charBefore and charAt return -1 beyond the ends of the line, so the start and end of the line
// count as white space.
bool isSpace(UChar32 c) { return c < 0 || u_isUWhiteSpace(c) || c == '\t'; }

class Parser {
public:
    explicit Parser(const icu::UnicodeString& line) : s_(line) {}

    std::vector<InlineMarkdownSpan> run() {
        const std::int32_t n = s_.length();
        std::int32_t i = 0;
        while (i < n) {
            const char16_t c = s_.charAt(i);
            // The escaped character goes straight to the buffer and can't act as a marker. Before
            // anything but ASCII punctuation the backslash itself stays as text.
            if (c == '\\' && i + 1 < n && isASCIIPunctuation(s_.charAt(i + 1))) {
                pending_.append(s_.charAt(i + 1));
                i += 2;
            } else if (c == '`') {
                i = codeSpan(i);
            } else if (c == '*' || c == '_' || c == '~') {
                i = delimiterRun(i);
            } else if (c == '[' || (c == '!' && i + 1 < n && s_.charAt(i + 1) == '[')) {
                flush();
                const bool image = c == '!';
                nodes_.push_back({image ? "![" : "["});
                brackets_.push_back({nodes_.size() - 1, delimiters_.size(), image});
                i += image ? 2 : 1;
            } else if (c == ']') {
                i = closeBracket(i);
            } else if (c == '<') {
                i = autolink(i);
            } else if (c == '&') {
                i = entity(i);
            } else {
                pending_.append(c);
                ++i;
            }
        }
        flush();
        processEmphasis(0);
        std::vector<InlineMarkdownSpan> spans;
        for (auto& node : nodes_) {
            if (node.text.isEmpty() || node.suppressed) continue;
            InlineMarkdownSpan span{node.text, node.strong > 0, node.emphasis > 0, node.strikethrough, node.code, node.link};
            // Neighbours with equal formatting are joined, so leftover markers don't split the
            // text: "2 * 3" is three nodes but one span.
            if (!spans.empty() && spans.back().strong == span.strong && spans.back().emphasis == span.emphasis &&
                spans.back().strikethrough == span.strikethrough && spans.back().code == span.code &&
                spans.back().link == span.link) {
                spans.back().text.append(span.text);
            } else {
                spans.push_back(std::move(span));
            }
        }
        return spans;
    }

private:
    void flush() {
        if (pending_.isEmpty()) return;
        nodes_.push_back({pending_});
        pending_.remove();
    }

    UChar32 charBefore(std::int32_t i) const { return i <= 0 ? -1 : s_.char32At(s_.moveIndex32(i, -1)); }
    UChar32 charAt(std::int32_t i) const { return i >= s_.length() ? -1 : s_.char32At(i); }

    // Only a run of exactly the same width closes a code span, so `` a`b `` steps over the single
    // backtick and gives a`b. Without a closer the whole opening run becomes text and isn't tried
    // again with fewer backticks.
    std::int32_t codeSpan(std::int32_t i) {
        const std::int32_t n = s_.length();
        std::int32_t open = i;
        while (open < n && s_.charAt(open) == '`') ++open;
        const std::int32_t width = open - i;
        for (std::int32_t j = open; j < n;) {
            if (s_.charAt(j) != '`') {
                ++j;
                continue;
            }
            std::int32_t k = j;
            while (k < n && s_.charAt(k) == '`') ++k;
            if (k - j == width) {
                icu::UnicodeString content(s_, open, j - open);
                // trim() changes the string in place, so the content is copied again afterwards.
                // Content of nothing but white space keeps its spaces; otherwise one is dropped at
                // each end if both are there.
                const bool allSpaces = content.trim().isEmpty();
                content = icu::UnicodeString(s_, open, j - open);
                if (!allSpaces && content.length() >= 2 && content.charAt(0) == ' ' &&
                    content.charAt(content.length() - 1) == ' ') {
                    content = icu::UnicodeString(content, 1, content.length() - 2);
                }
                flush();
                Node node{content};
                node.code = true;
                nodes_.push_back(std::move(node));
                return k;
            }
            j = k;
        }
        pending_.append(s_, i, width);
        return open;
    }

    std::int32_t delimiterRun(std::int32_t i) {
        const char16_t c = s_.charAt(i);
        std::int32_t end = i;
        while (end < s_.length() && s_.charAt(end) == c) ++end;
        const int count = end - i;
        if (c == '~' && count > 2) {
            pending_.append(s_, i, count);
            return end;
        }
        const UChar32 before = charBefore(i);
        const UChar32 after = charAt(end);
        // In "a *b* c" the first run touches only the text after it and can open, the second only
        // the text before it and can close. In "2 * 3" the run does neither and stays text.
        const bool leftFlanking = !isSpace(after) && (!isPunctuation(after) || isSpace(before) || isPunctuation(before));
        const bool rightFlanking = !isSpace(before) && (!isPunctuation(before) || isSpace(after) || isPunctuation(after));
        bool canOpen = leftFlanking, canClose = rightFlanking;
        // Underscores inside a word do nothing: in snake_case the run flanks both sides with no
        // punctuation beside it, so both flags become false.
        if (c == '_') {
            canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        }
        flush();
        nodes_.push_back({icu::UnicodeString(s_, i, count)});
        delimiters_.push_back({nodes_.size() - 1, c, count, canOpen, canClose});
        return end;
    }

    void mark(std::size_t from, std::size_t to, char16_t character, int use) {
        for (std::size_t k = from + 1; k < to; ++k) {
            if (character == '~') nodes_[k].strikethrough = true;
            else if (use == 2) ++nodes_[k].strong;
            else ++nodes_[k].emphasis;
        }
    }

    // Pairs the runs from bottom upwards, then drops them from the stack. Closers are taken left
    // to right, each looking back for the nearest fitting opener. Entries below bottom lie outside
    // the brackets being closed and stay untouched.
    void processEmphasis(std::size_t bottom) {
        std::size_t closer = bottom;
        while (closer < delimiters_.size()) {
            Delimiter& c = delimiters_[closer];
            if (!c.canClose) {
                ++closer;
                continue;
            }
            std::optional<std::size_t> found;
            for (std::size_t o = closer; o-- > bottom;) {
                const Delimiter& d = delimiters_[o];
                if (d.character != c.character || !d.canOpen) continue;
                if (c.character == '~') {
                    if (d.count != c.count) continue;
                } else if ((d.canClose || c.canOpen) && (d.count + c.count) % 3 == 0 && !(d.count % 3 == 0 && c.count % 3 == 0)) {
                    // When either run could both open and close, lengths adding up to a multiple
                    // of three don't pair unless both are multiples themselves. In *foo**bar* the
                    // middle run (1 + 2 = 3) is refused on both sides, so the outer pair encloses
                    // foo**bar.
                    continue;
                }
                found = o;
                break;
            }
            if (!found) {
                ++closer;
                continue;
            }
            Delimiter& o = delimiters_[*found];
            // Two characters make strong, one makes emphasis. ***a*** takes two rounds: 2 from
            // each side, then the remaining 1 from each.
            const int use = c.character == '~' ? c.count : (o.count >= 2 && c.count >= 2 ? 2 : 1);
            mark(o.node, c.node, c.character, use);
            o.count -= use;
            c.count -= use;
            nodes_[o.node].text.truncate(nodes_[o.node].text.length() - use);
            nodes_[c.node].text.remove(0, use);
            // Read before the erase below, which moves entries and makes the references c and o
            // unusable.
            const bool closerDone = c.count == 0;
            // Unmatched runs between the pair leave the stack but not the text, so pairs can't
            // overlap: in "*a _b* c_" both underscores stay text.
            delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(*found) + 1,
                              delimiters_.begin() + static_cast<std::ptrdiff_t>(closer));
            // The closer now follows the opener directly. If it has characters left it is tried
            // again; if it is removed, the index already names the next run.
            closer = *found + 1;
            if (delimiters_[*found].count == 0) {
                delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(*found));
                --closer;
            }
            if (closerDone) delimiters_.erase(delimiters_.begin() + static_cast<std::ptrdiff_t>(closer));
        }
        delimiters_.resize(std::min(delimiters_.size(), bottom));
    }

    // "(" destination [title] ")" after a closing bracket; the index after ")" or none.
    std::optional<std::int32_t> inlineLink(std::int32_t i, std::string& destination) {
        const std::int32_t n = s_.length();
        if (i >= n || s_.charAt(i) != '(') return std::nullopt;
        ++i;
        auto skipSpaces = [&] {
            while (i < n && (s_.charAt(i) == ' ' || s_.charAt(i) == '\t')) ++i;
        };
        skipSpaces();
        icu::UnicodeString dest;
        if (i < n && s_.charAt(i) == '<') {
            ++i;
            while (i < n && s_.charAt(i) != '>') {
                if (s_.charAt(i) == '<') return std::nullopt;
                if (s_.charAt(i) == '\\' && i + 1 < n && isASCIIPunctuation(s_.charAt(i + 1))) ++i;
                dest.append(s_.charAt(i++));
            }
            if (i >= n) return std::nullopt;
            ++i;
        } else {
            // Parentheses may nest if they balance: (a(b)c) gives a(b)c, because only a ")" at
            // depth 0 ends the destination.
            int depth = 0;
            while (i < n) {
                const char16_t c = s_.charAt(i);
                if (c == '\\' && i + 1 < n && isASCIIPunctuation(s_.charAt(i + 1))) {
                    dest.append(s_.charAt(i + 1));
                    i += 2;
                    continue;
                }
                if (c == ' ' || c == '\t' || c < 0x20) break;
                if (c == '(') ++depth;
                if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                }
                dest.append(c);
                ++i;
            }
            if (depth != 0) return std::nullopt;
        }
        const std::int32_t afterDestination = i;
        skipSpaces();
        if (i < n && i > afterDestination && (s_.charAt(i) == '"' || s_.charAt(i) == '\'' || s_.charAt(i) == '(')) {
            const char16_t close = s_.charAt(i) == '(' ? ')' : s_.charAt(i);
            ++i;
            while (i < n && s_.charAt(i) != close) {
                if (s_.charAt(i) == '\\' && i + 1 < n) ++i;
                ++i;
            }
            if (i >= n) return std::nullopt;
            ++i;
            skipSpaces();
        }
        if (i >= n || s_.charAt(i) != ')') return std::nullopt;
        destination = toUTF8(dest);
        return i + 1;
    }

    std::int32_t closeBracket(std::int32_t i) {
        if (brackets_.empty()) {
            pending_.append(u']');
            return i + 1;
        }
        Bracket opener = brackets_.back();
        brackets_.pop_back();
        std::string destination;
        const auto end = opener.active ? inlineLink(i + 1, destination) : std::nullopt;
        if (!end) {
            pending_.append(u']');
            return i + 1;
        }
        flush();
        // Settling the inner runs first, and dropping what is left of them, keeps emphasis from
        // pairing across the link's edge. It also brings the stack back to its height at the
        // opener, so outer brackets keep a valid delimiterBottom.
        processEmphasis(opener.delimiterBottom);
        nodes_[opener.node].suppressed = true;
        if (!opener.image) {
            for (std::size_t k = opener.node + 1; k < nodes_.size(); ++k) {
                // A node with a target already, such as an autolink in the link text, keeps it.
                if (!nodes_[k].link) nodes_[k].link = destination;
            }
            // Links don't nest: outer link openers are turned off and their "]" will be text. A
            // completed image turns nothing off, so an image inside a link still works.
            for (auto& b : brackets_) {
                if (!b.image) b.active = false;
            }
        }
        return *end;
    }

    // When the content is neither a URI nor an email address, only the "<" becomes text and the
    // scan goes on right after it, so markers inside still count.
    std::int32_t autolink(std::int32_t i) {
        const std::int32_t n = s_.length();
        std::int32_t close = i + 1;
        while (close < n && s_.charAt(close) != '>' && s_.charAt(close) != '<' && !isSpace(s_.charAt(close))) ++close;
        if (close >= n || s_.charAt(close) != '>') {
            pending_.append(u'<');
            return i + 1;
        }
        const icu::UnicodeString inner(s_, i + 1, close - i - 1);
        std::int32_t scheme = 0;
        while (scheme < inner.length() && (u_isalnum(inner.charAt(scheme)) || inner.charAt(scheme) == '+' ||
                                           inner.charAt(scheme) == '.' || inner.charAt(scheme) == '-')) {
            ++scheme;
        }
        // A scheme has 2 to 32 characters, so <a:b> is no URI, and its colon rules out an email
        // address too.
        const bool isURI = scheme >= 2 && scheme <= 32 && scheme < inner.length() && inner.charAt(scheme) == ':' &&
                           u_isalpha(inner.charAt(0)) && inner.charAt(0) < 0x80;
        const std::int32_t at = inner.indexOf(u'@');
        const bool isEmail = !isURI && at > 0 && at < inner.length() - 1 && inner.indexOf(u':') < 0;
        if (!isURI && !isEmail) {
            pending_.append(u'<');
            return i + 1;
        }
        flush();
        Node node{inner};
        node.link = (isEmail ? "mailto:" : "") + toUTF8(inner);
        nodes_.push_back(std::move(node));
        return close + 1;
    }

    // The decoded character goes to the buffer and isn't scanned again, so &#42; shows a "*" that
    // can't open emphasis.
    std::int32_t entity(std::int32_t i) {
        const std::int32_t semicolon = s_.indexOf(u';', i);
        if (semicolon > i + 1 && semicolon - i <= 12) {
            const std::string name = toUTF8(icu::UnicodeString(s_, i + 1, semicolon - i - 1));
            std::optional<UChar32> value;
            if (name == "amp") value = '&';
            else if (name == "lt") value = '<';
            else if (name == "gt") value = '>';
            else if (name == "quot") value = '"';
            else if (name == "apos") value = '\'';
            else if (name == "nbsp") value = 0xA0;
            else if (name.size() > 1 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string digits = name.substr(hex ? 2 : 1);
                // The digit limits keep std::stol in range: the largest values are 0xFFFFFF and
                // 9999999.
                const bool valid = !digits.empty() && digits.size() <= (hex ? 6u : 7u) &&
                                   std::all_of(digits.begin(), digits.end(), [&](char d) { return hex ? std::isxdigit(static_cast<unsigned char>(d)) : std::isdigit(static_cast<unsigned char>(d)); });
                if (valid) {
                    const long code = std::stol(digits, nullptr, hex ? 16 : 10);
                    value = (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? 0xFFFD : static_cast<UChar32>(code);
                }
            }
            if (value) {
                pending_.append(*value);
                return semicolon + 1;
            }
        }
        pending_.append(u'&');
        return i + 1;
    }

    // Borrowed, not copied: the line must outlive the parser. parseInlineMarkdown uses the parser
    // within one expression, so it does.
    const icu::UnicodeString& s_;
    icu::UnicodeString pending_;
    std::vector<Node> nodes_;
    std::vector<Delimiter> delimiters_;
    std::vector<Bracket> brackets_;
};

}  // namespace

std::vector<InlineMarkdownSpan> parseInlineMarkdown(const icu::UnicodeString& line) { return Parser(line).run(); }

}  // namespace nalvo::editor
