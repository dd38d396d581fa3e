/*
 * Turns HTML mail into readable plain text. The input is trimmed, made valid UTF-8 and parsed by
 * libxml2 into a tree, which collectText walks in document order. Entering and leaving elements
 * tells a TextCollector where lines, list markers and cells begin, and the collector holds blanks
 * and breaks back until more text arrives. When parsing is impossible or stops early, a plain tag
 * stripper works on the same input instead.
 */
#include "render/HTMLToPlainText.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "gmail/UTF8Text.h"
#include "model/TextUtilities.h"
#include "render/Regex.h"

namespace nalvo::render {

namespace {

// Frees the context alone; libxml2 leaves the parsed document to its own owner, here DocumentFree.
struct ContextFree {
    void operator()(htmlParserCtxt* context) const { htmlFreeParserCtxt(context); }
};

struct DocumentFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool nameIs(const xmlNode* node, const char* name) {
    return node->name && xmlStrcasecmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

bool nameIsOneOf(const xmlNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (nameIs(node, name)) return true;
    }
    return false;
}

// The walker passes over the whole subtree of these elements, so their text never reaches the
// collector and they cause no line break.
bool isSkipped(const xmlNode* node) {
    return nameIsOneOf(node, {"script", "style", "head", "title", "template", "noscript"});
}

// Table cells are left out on purpose of this list: enterElement parts them with tabs, so a row
// stays on one line.
bool isBlock(const xmlNode* node) {
    return nameIsOneOf(node, {"p",       "div",     "h1",     "h2",    "h3",     "h4",         "h5",
                              "h6",      "ul",      "ol",     "li",    "table",  "tr",         "blockquote",
                              "pre",     "hr",      "section", "article", "header", "footer",   "nav",
                              "aside",   "address", "dl",     "dt",    "dd",     "figure",     "figcaption",
                              "form",    "fieldset", "center", "main", "caption", "details",   "summary",
                              "body",    "html",    "listing", "xmp",  "plaintext"});
}

bool isPreformatted(const xmlNode* node) { return nameIsOneOf(node, {"pre", "listing", "xmp", "plaintext", "textarea"}); }

// Collects text the way a browser lays it out: runs of white space collapse to one
// blank, blocks start on a new line, <br> breaks the line.
class TextCollector {
public:
    // Takes one text node; state carries over to the next, so white space split between nodes
    // still collapses. "a \n b" marks one waiting blank after "a" and writes "a b". Preformatted
    // text keeps its blanks and newlines, and only carriage returns are dropped.
    void text(std::string_view content, bool preformatted) {
        for (char c : content) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
            if (preformatted) {
                if (c == '\r') continue;
                flush();
                out_.push_back(c);
                continue;
            }
            if (space) {
                // White space at the very start or right after a line break is not shown, so it
                // leaves no blank behind.
                if (!out_.empty() && out_.back() != '\n') pendingSpace_ = true;
                continue;
            }
            flush();
            out_.push_back(c);
        }
    }

    // A waiting block break is written first, so `<div>a</div><br>b` gives "a", an empty line and
    // "b".
    void lineBreak() {
        flushBreaks();
        pendingSpace_ = false;
        out_.push_back('\n');
    }

    // Only notes the break. Closing and opening several blocks in a row thus gives one newline,
    // and a break at the end of the document is never written.
    void blockBoundary() {
        if (!out_.empty() && out_.back() != '\n') pendingBreak_ = true;
        pendingSpace_ = false;
    }

    // Writes a list marker at once, after the waiting break, so that the marker starts the item's
    // line.
    void prefix(std::string_view text) {
        flushBreaks();
        pendingSpace_ = false;
        out_.append(text);
    }

    // Drops a break left by a block inside the previous cell: `<td><p>a</p></td><td>b</td>` gives
    // "a", a tab and "b". Nothing is written at the start of a line.
    void cellSeparator() {
        if (!out_.empty() && out_.back() != '\n') {
            pendingSpace_ = false;
            pendingBreak_ = false;
            out_.push_back('\t');
        }
    }

    std::string result() const { return std::string(model::trimWhitespace(out_)); }

private:
    void flushBreaks() {
        if (pendingBreak_) {
            out_.push_back('\n');
            pendingBreak_ = false;
        }
    }
    // A waiting break beats a waiting blank, because a blank at a line's end or start would not be
    // visible.
    void flush() {
        if (pendingBreak_) {
            flushBreaks();
            pendingSpace_ = false;
        } else if (pendingSpace_) {
            out_.push_back(' ');
            pendingSpace_ = false;
        }
    }

    std::string out_;
    bool pendingSpace_ = false;
    bool pendingBreak_ = false;
};

// Numbers by position alone: an item with two earlier li siblings gets 3. White space and other
// nodes between the items are not counted.
int listItemNumber(const xmlNode* item) {
    int number = 1;
    for (const xmlNode* sibling = item->prev; sibling; sibling = sibling->prev) {
        if (sibling->type == XML_ELEMENT_NODE && nameIs(sibling, "li")) ++number;
    }
    return number;
}

bool isFirstCell(const xmlNode* cell) {
    for (const xmlNode* sibling = cell->prev; sibling; sibling = sibling->prev) {
        if (sibling->type == XML_ELEMENT_NODE && nameIsOneOf(sibling, {"td", "th"})) return false;
    }
    return true;
}

// Runs before the children are visited, and leaveElement after them. The preformatted depth is
// kept by collectText, not here.
void enterElement(const xmlNode* node, TextCollector& collector) {
    if (nameIs(node, "br")) {
        collector.lineBreak();
    } else if (nameIsOneOf(node, {"td", "th"})) {
        if (!isFirstCell(node)) collector.cellSeparator();
    } else if (isBlock(node)) {
        // Must come before the prefix, which writes out the break noted here.
        collector.blockBoundary();
        if (nameIs(node, "li")) {
            const xmlNode* list = node->parent;
            if (list && list->type == XML_ELEMENT_NODE && nameIs(list, "ol")) {
                collector.prefix(std::to_string(listItemNumber(node)) + ". ");
            } else {
                collector.prefix("\u2022 ");
            }
        }
    }
}

void leaveElement(const xmlNode* node, TextCollector& collector) {
    if (isBlock(node)) collector.blockBoundary();
}

// Walks the tree without recursion, so deeply nested mail cannot exhaust the stack.
std::string collectText(const xmlDoc* doc) {
    TextCollector collector;
    const xmlNode* node = doc->children;
    // A depth and not a flag, since preformatted elements can nest: leaving the inner one must not
    // end the outer. Each increment is matched by one decrement, either below for a childless
    // element or during the climb.
    int preformattedDepth = 0;
    while (node) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (!isSkipped(node)) {
                enterElement(node, collector);
                if (isPreformatted(node)) ++preformattedDepth;
                descend = node->children != nullptr;
                // A childless element is left at once, because the climb below closes parents
                // only.
                if (!descend) {
                    if (isPreformatted(node)) --preformattedDepth;
                    leaveElement(node, collector);
                }
            }
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) {
                collector.text(reinterpret_cast<const char*>(node->content), preformattedDepth > 0);
            }
        } else if (node->type == XML_HTML_DOCUMENT_NODE || node->type == XML_DOCUMENT_NODE) {
            descend = node->children != nullptr;
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // Climb until a next sibling exists, closing the elements left behind.
        while (node && !node->next) {
            node = node->parent;
            // Reaching the document node, or no parent at all, means the whole tree has been
            // visited.
            if (!node || node->type != XML_ELEMENT_NODE) {
                node = nullptr;
                break;
            }
            // Only entered elements have their children visited, so any parent reached here was
            // counted and opened on the way down.
            if (isPreformatted(node)) --preformattedDepth;
            leaveElement(node, collector);
        }
        if (node) node = node->next;
    }
    return collector.result();
}

// Works on text alone: the three spellings of br become newlines, then the remaining tags are cut
// out. Entities stay encoded and the text of scripts and styles stays in.
std::string tagStrippingFallback(std::string_view html) {
    std::string text(html);
    for (const char* lineBreak : {"<br>", "<br/>", "<br />"}) {
        std::string out;
        const std::size_t length = std::strlen(lineBreak);
        std::size_t copied = 0;
        for (std::size_t at = 0; at + length <= text.size();) {
            bool same = true;
            for (std::size_t k = 0; k < length && same; ++k) {
                char c = text[at + k];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                same = c == lineBreak[k];
            }
            if (same) {
                // Copies what lies between the last match and this one. For "a<BR>b" the match at
                // 1 writes "a" and a newline and sets copied to 5; the tail "b" follows after the
                // loop.
                out.append(text, copied, at - copied);
                out.push_back('\n');
                at += length;
                copied = at;
            } else {
                ++at;
            }
        }
        out.append(text, copied, std::string::npos);
        text = std::move(out);
    }
    static const std::optional<Regex> tags = Regex::compile("<[^>]+>");
    if (tags) text = tags->replaceAll(text, "");
    return std::string(model::trimWhitespace(text));
}

}  // namespace

std::string htmlToPlainText(std::string_view html) {
    const std::string_view trimmed = model::trimWhitespace(html);
    if (trimmed.empty()) return {};
    // Mail can carry broken bytes; the parser gets well-formed UTF-8 only.
    std::string input = model::isValidUTF8(trimmed) ? std::string(trimmed) : gmail::lossyUTF8(trimmed);
    // The parser takes the length as an int, so this check must come before the cast below.
    if (input.size() > static_cast<std::size_t>(INT_MAX)) return tagStrippingFallback(input);
    static std::once_flag initialised;
    // Sets up libxml2's global state once, even when several threads convert mail at the same
    // time.
    std::call_once(initialised, [] { xmlInitParser(); });
    std::unique_ptr<htmlParserCtxt, ContextFree> context(htmlNewParserCtxt());
    if (!context) return tagStrippingFallback(input);
    // The bytes are already UTF-8 here, so a charset named in the mail's own meta tag must be
    // ignored or the text would be decoded wrongly. NONET keeps the parser from fetching anything.
    std::unique_ptr<xmlDoc, DocumentFree> doc(htmlCtxtReadMemory(
        context.get(), input.data(), static_cast<int>(input.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC));
    // The parser stops for good at its nesting limit; the rest of the text must not be lost.
    if (!doc || context->disableSAX) return tagStrippingFallback(input);
    return collectText(doc.get());
}

}  // namespace nalvo::render
