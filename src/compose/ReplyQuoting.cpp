/*
 * Joins a quoted message to a reply's plain and HTML bodies in Gmail's markup and later cuts it
 * out again by the same class names. Composing sends quoted HTML through the sanitiser, keeps the
 * body content, wraps it in a gmail_quote div and puts it before the last closing body tag.
 * Splitting looks for that class, takes the block from there on as the quote and returns what
 * surrounds it. The sanitiser scans the text cheaply first and builds a libxml2 tree only when a
 * marker turns up. State shared between calls is limited to function-local statics: compiled
 * patterns, a lookup table and the parser's once flag.
 */
#include "compose/ReplyQuoting.h"

#include "compose/ComposeText.h"
#include "gmail/UTF8Text.h"
#include "model/DateDisplay.h"
#include "model/TextUtilities.h"
#include "render/HTMLToPlainText.h"
#include "render/Regex.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <map>
#include <memory>
#include <mutex>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

namespace nalvo::compose {

namespace {

// Folds ASCII only, whatever the locale. Bytes of multi-byte UTF-8 characters pass unchanged, so
// offsets found by the searches below fit the original text.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(prefix[i])) return false;
    }
    return true;
}

constexpr std::size_t npos = std::string_view::npos;

// The offset returned counts from the start of `text`, not from `from`. A `from` past the last
// possible position gives npos.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from = 0) {
    if (needle.size() > text.size()) return npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (startsWithIgnoringCase(text.substr(i), needle)) return i;
    }
    return npos;
}

std::size_t rfindIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return npos;
    // The index is unsigned, so it is tested before it is lowered and can reach 0 without
    // wrapping. With 10 bytes of text and a needle of 7 the loop tries 3, 2, 1 and 0.
    for (std::size_t i = text.size() - needle.size() + 1; i-- > 0;) {
        if (startsWithIgnoringCase(text.substr(i), needle)) return i;
    }
    return npos;
}

// Each line of the quote behind "> ", an empty one as ">".
std::string quotedPlainLines(std::string_view text) {
    std::string normalised;
    normalised.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR of a CRLF pair is dropped, so the pair counts as one break. A CR on its own
        // stays in the text and is left to isLineBreakAt.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        normalised.push_back(text[i]);
    }
    std::string out;
    std::size_t lineStart = 0;
    auto addLine = [&](std::size_t lineEnd) {
        // lineStart is 0 only for the first line, so breaks go between lines and none follows the
        // last. "a\n\nb" becomes "> a", ">" and "> b", joined by "\n" whichever kind of break the
        // text had.
        if (lineStart > 0) out.push_back('\n');
        const std::string_view line(normalised.data() + lineStart, lineEnd - lineStart);
        out += line.empty() ? std::string(">") : "> " + std::string(line);
    };
    std::size_t i = 0;
    while (i < normalised.size()) {
        std::size_t length = 0;
        if (isLineBreakAt(normalised, i, length)) {
            addLine(i);
            // A break may take more than one byte, so the scan moves on by its reported length and
            // the next line starts after the whole break.
            i += length;
            lineStart = i;
        } else {
            ++i;
        }
    }
    // The text after the last break is a line too, also when it is empty.
    addLine(normalised.size());
    return out;
}

// Null when the pattern does not compile; the caller then leaves trailing breaks in place. The
// pattern is anchored at the end, so one match covers the last break and the white space behind
// it.
const render::Regex* trailingBreak() {
    static const std::optional<render::Regex> regex = render::Regex::compile("<br\\s*/?>\\s*$", true);
    return regex ? &*regex : nullptr;
}

// --- sanitising ---

struct DocFree {
    // A parsed document belongs to whoever asked for the parse and is not freed with the parser
    // context, so each of the two has its own deleter.
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};

bool lowerNameIs(const xmlChar* name, const char* expected) {
    return name != nullptr && xmlStrcasecmp(name, reinterpret_cast<const xmlChar*>(expected)) == 0;
}

// Every named character reference of HTML whose text is one ASCII character (or,
// for "fjlig", two): references to anything else cannot spell a scheme or a
// separator the URL reader drops. Names are case-sensitive.
std::optional<std::string_view> asciiNamedReference(std::string_view name) {
    // Keys and values are views of string literals, so a view handed out stays valid for the life
    // of the program.
    static const std::map<std::string_view, std::string_view> table = {
        {"Tab", "\t"},      {"NewLine", "\n"},  {"excl", "!"},     {"quot", "\""},      {"QUOT", "\""},
        {"num", "#"},       {"dollar", "$"},    {"percnt", "%"},   {"amp", "&"},        {"AMP", "&"},
        {"apos", "'"},      {"lpar", "("},      {"rpar", ")"},     {"ast", "*"},        {"midast", "*"},
        {"plus", "+"},      {"comma", ","},     {"period", "."},   {"sol", "/"},        {"colon", ":"},
        {"semi", ";"},      {"lt", "<"},        {"LT", "<"},       {"equals", "="},     {"gt", ">"},
        {"GT", ">"},        {"quest", "?"},     {"commat", "@"},   {"lsqb", "["},       {"lbrack", "["},
        {"bsol", "\\"},     {"rsqb", "]"},      {"rbrack", "]"},   {"Hat", "^"},        {"lowbar", "_"},
        {"UnderBar", "_"},  {"grave", "`"},     {"DiacriticalGrave", "`"},              {"lcub", "{"},
        {"lbrace", "{"},    {"verbar", "|"},    {"vert", "|"},     {"VerticalLine", "|"}, {"rcub", "}"},
        {"rbrace", "}"},    {"fjlig", "fj"},
    };
    if (auto found = table.find(name); found != table.end()) return found->second;
    return std::nullopt;
}

bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
bool isASCIIHexDigit(char c) { return isASCIIDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'f'); }
bool isASCIIAlnum(char c) { return isASCIIDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z'); }

// The start of an attribute value as a browser engine reads it: character
// references decoded (a reference to a non-ASCII character becomes a placeholder
// byte), at most `limit` bytes.
std::string decodedPrefix(std::string_view value, std::size_t limit) {
    std::string out;
    std::size_t i = 0;
    while (i < value.size() && out.size() < limit) {
        if (value[i] != '&') {
            out.push_back(value[i++]);
            continue;
        }
        std::size_t j = i + 1;
        if (j < value.size() && value[j] == '#') {
            ++j;
            const bool hex = j < value.size() && (value[j] == 'x' || value[j] == 'X');
            if (hex) ++j;
            const std::size_t digitsStart = j;
            std::uint32_t code = 0;
            while (j < value.size() && (hex ? isASCIIHexDigit(value[j]) : isASCIIDigit(value[j]))) {
                const char c = asciiLower(value[j++]);
                // The cap after each digit keeps a long number from wrapping round to an ASCII
                // code: the largest intermediate value is 0x110000 * 16 + 15, well inside 32 bits.
                // For "&#x6A;" the steps are 6, then 6 * 16 + 10 = 106, which is "j".
                code = std::min<std::uint32_t>(0x110000, code * (hex ? 16 : 10) + (isASCIIDigit(c) ? c - '0' : c - 'a' + 10));
            }
            // Without digits this is no reference: only the ampersand is copied, and the scan goes
            // on with "#" as ordinary text.
            if (j == digitsStart) {
                out.push_back(value[i++]);
                continue;
            }
            // The semicolon is optional after a number, so "&#106;" and "&#106" both read as "j".
            if (j < value.size() && value[j] == ';') ++j;
            // Zero is treated like a non-ASCII code. The placeholder is above 0x20, so isScriptURL
            // keeps it, and a scheme name with such a character inside does not match.
            out.push_back(code > 0 && code < 0x80 ? static_cast<char>(code) : '\x80');
            i = j;
            continue;
        }
        while (j < value.size() && isASCIIAlnum(value[j])) ++j;
        const std::string_view name = value.substr(i + 1, j - i - 1);
        // A named reference counts only with its semicolon and a name from the table. Otherwise
        // the ampersand is copied alone and the name follows as plain text.
        if (j < value.size() && value[j] == ';') {
            if (auto text = asciiNamedReference(name)) {
                out += *text;
                i = j + 1;
                continue;
            }
        }
        out.push_back(value[i++]);
    }
    return out;
}

// Takes a value the parser has already read and decodes it once more, so that references left in
// it as text are seen too. A null value, from an attribute without one, is no script URL.
bool isScriptURL(const xmlChar* value) {
    if (value == nullptr) return false;
    // Judged as a browser engine reads the value: references decoded, then white space
    // and control characters, which it ignores inside the scheme, left out.
    const std::string decoded = decodedPrefix(reinterpret_cast<const char*>(value), 1024);
    std::string compact;
    for (const char c : decoded) {
        // The prefixes compared below are 11 and 9 characters long, so 64 significant characters
        // are more than the test needs.
        if (compact.size() >= 64) break;
        // The cast matters: where char is signed, bytes from 0x80 up would be negative and get
        // dropped like control characters. "Java", a tab and "Script:" compact to "javascript:".
        if (static_cast<unsigned char>(c) > 0x20) compact.push_back(asciiLower(c));
    }
    // rfind with position 0 looks at the very start only, so this is a prefix test that does not
    // search the rest.
    return compact.rfind("javascript:", 0) == 0 || compact.rfind("vbscript:", 0) == 0;
}

// Changes the tree below `node` in place, depth first. The node itself is not checked; the caller
// passes the root and writes out only what is inside the body.
void cleanNode(xmlNode* node) {
    xmlNode* child = node->children;
    while (child != nullptr) {
        // Read before anything else, because the child may be unlinked and freed below.
        xmlNode* next = child->next;
        if (child->type == XML_ELEMENT_NODE) {
            const xmlChar* name = child->name;
            // A dropped element takes its whole subtree along. A meta element goes only when it
            // has an http-equiv attribute, so one that merely names a charset stays.
            const bool drop = lowerNameIs(name, "script") || lowerNameIs(name, "iframe") ||
                              lowerNameIs(name, "object") || lowerNameIs(name, "embed") || lowerNameIs(name, "base") ||
                              (lowerNameIs(name, "meta") && xmlHasProp(child, BAD_CAST "http-equiv") != nullptr);
            if (drop) {
                // Freeing does not repair the neighbours' links, so the node has to be unlinked
                // first.
                xmlUnlinkNode(child);
                xmlFreeNode(child);
                child = next;
                continue;
            }
            xmlAttr* attribute = child->properties;
            while (attribute != nullptr) {
                xmlAttr* nextAttribute = attribute->next;
                // Any name beginning with "on" is treated as an event handler, for example
                // "onclick". The second letter is read only after the first matched, so an empty
                // name is not read past its end.
                bool remove = attribute->name != nullptr && (attribute->name[0] == 'o' || attribute->name[0] == 'O') &&
                              (attribute->name[1] == 'n' || attribute->name[1] == 'N');
                if (!remove) {
                    // The value of each remaining attribute is judged, not just those known to
                    // hold URLs. The string is a fresh allocation that has to be released here,
                    // and isScriptURL accepts the null of an attribute without a value.
                    xmlChar* value = xmlNodeListGetString(child->doc, attribute->children, 1);
                    remove = isScriptURL(value);
                    xmlFree(value);
                }
                if (remove) xmlRemoveProp(attribute);
                attribute = nextAttribute;
            }
            // Must come before the form is taken apart: its children move in front of it, where
            // this loop does not look again because `next` is already set.
            cleanNode(child);
            if (lowerNameIs(name, "form")) {
                // The form goes, what it shows stays.
                while (child->children != nullptr) {
                    // Taking the first child each time and placing it right before the form keeps
                    // the order. `inner` must not be used after the move, since libxml2 may merge
                    // adjacent text nodes and free it.
                    xmlNode* inner = child->children;
                    xmlUnlinkNode(inner);
                    xmlAddPrevSibling(child, inner);
                }
                xmlUnlinkNode(child);
                xmlFreeNode(child);
            }
        }
        child = next;
    }
}

// Looks at direct children only and returns the first match; a null node gives null.
xmlNode* findElement(xmlNode* node, const char* name) {
    for (xmlNode* child = node ? node->children : nullptr; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && lowerNameIs(child->name, name)) return child;
    }
    return nullptr;
}

// Decides whether the costly parse is needed. False means the HTML goes out unchanged, so doubtful
// cases must answer true; a false alarm, such as the word "description" containing "script", costs
// only a parse.
bool mayNeedSanitizing(std::string_view html) {
    // The markers are looked for as a browser engine would spell them: white space,
    // control characters and named references (a tab, a line break) may split a word.
    std::string compact;
    compact.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (static_cast<unsigned char>(html[i]) <= 0x20) continue;
        if (html[i] == '&') {
            std::size_t j = i + 1;
            while (j < html.size() && isASCIIAlnum(html[j])) ++j;
            // A complete named reference is left out whatever it stands for, so "scr&Tab;ipt"
            // compacts to "script". Other ampersands are kept, which is why the "&#" of a numeric
            // reference can still be found below.
            if (j > i + 1 && j < html.size() && html[j] == ';') {
                i = j;
                continue;
            }
        }
        compact.push_back(html[i]);
    }
    // "script" covers the element as well as both script schemes. "&#" sends anything with a
    // numeric reference to the parser, since this scan does not decode numbers.
    for (const char* marker : {"script", "<iframe", "<object", "<embed", "<form", "<base", "<meta", "&#"}) {
        if (findIgnoringCase(compact, marker) != npos) return true;
    }
    // Runs on the original HTML, because the pattern needs the separator in front of "on" and the
    // compact copy has lost its white space. If the pattern does not compile, all HTML is parsed.
    static const std::optional<render::Regex> handler = render::Regex::compile("[\\s/\"']on[a-z]+\\s*=", true);
    return !handler || handler->matches(html);
}

}  // namespace

std::string replySubject(std::string_view subject) {
    std::string text = trimmed(subject);
    // An existing prefix keeps its spelling, so "RE: x" stays as it is, while "Fwd: x" becomes
    // "Re: Fwd: x". An empty subject gives "Re: ".
    if (startsWithIgnoringCase(text, "re:")) return text;
    return "Re: " + text;
}

std::string forwardSubject(std::string_view subject) {
    std::string text = trimmed(subject);
    if (startsWithIgnoringCase(text, "fwd:") || startsWithIgnoringCase(text, "fw:")) return text;
    return "Fwd: " + text;
}

std::string replyAttribution(std::string_view name, std::optional<Instant> date) {
    // Answered here so that the current display is asked for only when there is a date to write.
    if (!date) return std::string(name) + " wrote:";
    return replyAttribution(name, date, model::DateDisplay::current());
}

std::string replyAttribution(std::string_view name, std::optional<Instant> date, const model::DateDisplay& display) {
    if (!date) return std::string(name) + " wrote:";
    return "On " + display.formatDetailDate(*date, false, *date) + ", " + std::string(name) + " wrote:";
}

OutgoingBodies composeOutgoingBodies(std::string_view bodyPlain, std::string_view bodyHTML, bool isRichBody,
                                     const std::optional<QuotedMessage>& quote) {
    // Without a quote the bodies pass through unsanitised, and an HTML body is dropped unless the
    // message is rich.
    if (!quote) return {std::string(bodyPlain), isRichBody ? std::string(bodyHTML) : std::string(), isRichBody};
    OutgoingBodies out;
    // The attribution goes in as its own unquoted line; splitGmailQuote later searches the plain
    // text for it to find where the reply ends.
    out.plainText = std::string(bodyPlain) + "\n\n" + quote->attribution + "\n" + quotedPlainLines(quote->text);
    // Sanitising comes first. If it had to parse, it returns the body's content and
    // htmlBodyContent finds no body tag to cut; if it returned the input unchanged, the body is
    // cut out here.
    const std::string quoteHTML =
        quote->html ? htmlBodyContent(sanitizeQuotedHTML(*quote->html)) : escapeAsHTMLLines(quote->text);
    // splitGmailQuote and innerHTMLOfElement find the parts again by these class names in double
    // quotes, so the markup and those searches have to change together.
    const std::string block =
        "<br><div class=\"gmail_quote\"><div class=\"gmail_attr\">" + escapeHTMLText(quote->attribution) +
        "</div><blockquote class=\"gmail_quote\" style=\"margin:0 0 0 .8ex;border-left:1px solid #ccc;padding-left:1ex\">" +
        quoteHTML + "</blockquote></div>";
    std::string base = isRichBody && !bodyHTML.empty() ? std::string(bodyHTML) : escapeAsHTMLLines(bodyPlain);
    // The block goes inside the body element of a full document. A fragment has no closing body
    // tag and simply gets the block at its end.
    const std::size_t bodyEnd = rfindIgnoringCase(base, "</body>");
    if (bodyEnd != npos) {
        base.insert(bodyEnd, block);
    } else {
        base += block;
    }
    out.html = std::move(base);
    out.isRich = true;
    return out;
}

// Takes the text between the first opening and the last closing body tag, so `<body
// class="x">Hi</body>` gives "Hi". Without a closing tag the content runs to the end.
std::string htmlBodyContent(std::string_view html) {
    const std::size_t open = findIgnoringCase(html, "<body");
    if (open == npos) return std::string(html);
    const std::size_t close = html.find('>', open);
    if (close == npos) return std::string(html);
    const std::size_t start = close + 1;
    std::size_t end = rfindIgnoringCase(html, "</body>");
    if (end == npos) end = html.size();
    // A closing tag that lies before the opening one would make the length below wrap, so such
    // input is returned whole.
    if (end < start) return std::string(html);
    return std::string(html.substr(start, end - start));
}

std::optional<std::string> innerHTMLOfElement(std::string_view tag, std::string_view classPrefix,
                                              std::string_view html) {
    static std::mutex mutex;
    static std::map<std::string, std::optional<render::Regex>> patterns;
    // The line break keeps pairs apart that would otherwise join to the same key, such as "a" with
    // "bc" and "ab" with "c".
    const std::string key = std::string(tag) + "\n" + std::string(classPrefix);
    std::optional<render::Regex> regex;
    {
        std::lock_guard lock(mutex);
        auto found = patterns.find(key);
        if (found == patterns.end()) {
            // A pattern that fails to compile is stored as empty and not tried again. Tag and
            // class prefix enter the pattern unescaped, so they must hold no regex characters, and
            // only class attributes in double quotes match.
            found = patterns
                        .emplace(key, render::Regex::compile("<" + std::string(tag) + "\\b[^>]*class=\"" +
                                                                 std::string(classPrefix) + "[^\"]*\"[^>]*>",
                                                             true))
                        .first;
        }
        // Copied while the lock is held, so the matching below runs without it.
        regex = found->second;
    }
    if (!regex) return std::nullopt;
    const auto match = regex->firstMatch(html);
    if (!match) return std::nullopt;
    const std::size_t start = match->range().end;
    const std::string closing = "</" + std::string(tag) + ">";
    const std::size_t last = rfindIgnoringCase(html, closing);
    if (last == npos || last < start) return std::nullopt;
    std::size_t end = last;
    // The attribution div sits inside the quote div, so its own end is the first closing tag. A
    // blockquote may hold older quotes, so its end is the last one. The search cannot fail, as a
    // closing tag at or after `start` was found above.
    if (tag == "div") end = findIgnoringCase(html, closing, start);
    return std::string(html.substr(start, end - start));
}

std::optional<SplitDraftBodies> splitGmailQuote(std::string_view plainText, std::string_view html) {
    const std::size_t marker = findIgnoringCase(html, "class=\"gmail_quote");
    if (marker == npos) return std::nullopt;
    // The marker is an attribute, so its tag starts earlier: the nearest "<div" before it opens
    // the block. In the markup made above that is the quote div itself.
    const std::size_t blockStart = rfindIgnoringCase(html.substr(0, marker), "<div");
    if (blockStart == npos) return std::nullopt;
    // Everything from the block's start to the closing body tag counts as quote, including text
    // behind the quote div.
    std::size_t blockEnd = rfindIgnoringCase(html, "</body>");
    if (blockEnd == npos) blockEnd = html.size();
    // Keeps the length from wrapping when the only closing body tag stands before the block; the
    // block is then empty.
    if (blockEnd < blockStart) blockEnd = blockStart;
    const std::string_view block = html.substr(blockStart, blockEnd - blockStart);

    std::string before(html.substr(0, blockStart));
    // Removes the breaks before the quote one by one: "Hi<br><br>" becomes "Hi<br>", then "Hi".
    // This takes the break added when composing and also those that ended the reply itself.
    if (const auto* regex = trailingBreak()) {
        while (const auto match = regex->firstMatch(before)) before.erase(match->range().begin);
    }
    SplitDraftBodies out;
    out.html = before + std::string(html.substr(blockEnd));

    const auto attributionHTML = innerHTMLOfElement("div", "gmail_attr", block);
    const std::string attribution = attributionHTML ? trimmed(render::htmlToPlainText(*attributionHTML)) : std::string();
    const auto quoted = innerHTMLOfElement("blockquote", "gmail_quote", block);
    // A block without a matching blockquote is kept whole as the quoted HTML.
    const std::string quoteHTML = quoted ? *quoted : std::string(block);

    // The plain text is cut at the first place the attribution occurs. When it is empty or does
    // not occur, the plain text is made from the remaining HTML instead.
    const std::size_t at = attribution.empty() ? npos : plainText.find(attribution);
    out.plainText = at != npos ? trimmed(plainText.substr(0, at)) : trimmed(render::htmlToPlainText(out.html));
    out.quote = QuotedMessage{attribution, render::htmlToPlainText(quoteHTML), quoteHTML, std::nullopt};
    return out;
}

std::string sanitizeQuotedHTML(std::string_view html) {
    if (!mayNeedSanitizing(html)) return std::string(html);
    // The parser is told the input is UTF-8, so the bytes are brought into that form first.
    const std::string input = gmail::lossyUTF8(html);
    // The parser takes the length as an int; longer input is quoted as escaped text rather than
    // cut.
    if (input.size() > static_cast<std::size_t>(INT_MAX)) return escapeHTMLText(input);
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    std::unique_ptr<htmlParserCtxt, ContextFree> context(htmlNewParserCtxt());
    if (!context) return escapeHTMLText(input);
    // The encoding is fixed to UTF-8 and a charset named in the mail is ignored, since the text
    // has been converted already. Broken markup is repaired where possible, and nothing is fetched
    // from the network.
    std::unique_ptr<xmlDoc, DocFree> doc(htmlCtxtReadMemory(
        context.get(), input.data(), static_cast<int>(input.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC));
    // Nothing unchecked goes out: a text the parser gave up on is quoted as text.
    if (!doc || context->disableSAX) return escapeHTMLText(input);
    xmlNode* root = xmlDocGetRootElement(doc.get());
    // With no root, or no body below, there is nothing to quote and the result is empty.
    if (root == nullptr) return {};
    cleanNode(root);
    xmlNode* body = findElement(root, "body");
    if (body == nullptr) return {};
    std::unique_ptr<xmlBuffer, void (*)(xmlBuffer*)> buffer(xmlBufferCreate(), xmlBufferFree);
    xmlOutputBuffer* output = xmlOutputBufferCreateBuffer(buffer.get(), nullptr);
    if (output == nullptr) return escapeHTMLText(input);
    // Only the body's children are written, so the head and the body tag with its attributes are
    // left out.
    for (xmlNode* child = body->children; child != nullptr; child = child->next) {
        htmlNodeDumpFormatOutput(output, doc.get(), child, "UTF-8", 0);
    }
    // Closing flushes what is still pending into the buffer, so it must happen before the content
    // is read. The buffer itself stays with its unique_ptr.
    xmlOutputBufferClose(output);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

}  // namespace nalvo::compose
