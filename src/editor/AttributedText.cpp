/*
 * Stores text as a UTF-16 ICU string beside a sorted list of attribute runs, together with the
 * colours, fonts and list markers those attributes use. The runs cover the text without gaps, none
 * is empty, and neighbours differ in their attributes. Changes inside the text find the touched
 * runs by binary search, build replacement pieces and pass them to spliceRuns, which merges equal
 * neighbours and renumbers the starts; appending does the same at the end through appendRun. Text
 * and runs have to change together, because lookups and comparison rely on them agreeing.
 * Positions and lengths count UTF-16 units.
 */
#include "editor/AttributedText.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace nalvo::editor {

Color Color::textColor() { return catalog("textColor"); }

// A catalog colour carries just its name; the channel values keep their defaults and mean nothing
// until toSRGB resolves the name.
Color Color::catalog(std::string name) {
    Color c;
    c.kind = Kind::catalog;
    c.catalogName = std::move(name);
    return c;
}

Color Color::srgb(double red, double green, double blue, double alpha) {
    Color c;
    c.red = red;
    c.green = green;
    c.blue = blue;
    c.alpha = alpha;
    return c;
}

// Of the catalog names only "textColor" resolves, to opaque black. Any other gives no value, so
// callers have to handle a colour without channels.
std::optional<std::array<double, 4>> Color::toSRGB() const {
    if (kind == Kind::plain) return std::array<double, 4>{red, green, blue, alpha};
    if (catalogName == "textColor") return std::array<double, 4>{0, 0, 0, 1};
    return std::nullopt;
}

Font Font::system(double size, std::uint32_t traits) { return Font{std::string(systemFamily), size, traits}; }

Font Font::monospacedSystem(double size) {
    return Font{std::string(monospacedSystemFamily), size, FontTraits::monoSpace};
}

// Replaces the whole set of traits. To add one, the caller passes the old bits together with the
// new one.
Font Font::withTraits(std::uint32_t newTraits) const {
    Font f = *this;
    f.traits = newTraits;
    return f;
}

Font Font::withSize(double size) const {
    Font f = *this;
    f.pointSize = size;
    return f;
}

// List items belong to the same list by sharing this object. Two calls with equal arguments make
// two lists, which debugDescription numbers separately.
std::shared_ptr<const TextList> TextList::make(std::string markerFormat, int startingItemNumber) {
    return std::make_shared<const TextList>(TextList{std::move(markerFormat), startingItemNumber});
}

namespace {

std::string alphabetic(int n, char first) {
    std::string s;
    while (n > 0) {
        // The letters have no zero, so one is taken off before each digit. 26 becomes 25 and gives
        // "z"; 28 becomes 27, gives "b" and leaves 1, which gives "a", so the result is "ab". Zero
        // and negative numbers give an empty string.
        --n;
        s.insert(s.begin(), static_cast<char>(first + n % 26));
        n /= 26;
    }
    return s;
}

std::string roman(int n, bool upper) {
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                       {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                       {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
    std::string s;
    // Takes the largest value that still fits, again and again. The table holds the subtractive
    // pairs too, so 1994 runs through 1000, 900, 90 and 4 and gives "mcmxciv".
    for (const auto& [value, letters] : table) {
        while (n >= value) {
            s += letters;
            n -= value;
        }
    }
    // The letters are all lower-case ASCII, where upper case lies 32 below.
    if (upper) std::transform(s.begin(), s.end(), s.begin(), [](char c) { return static_cast<char>(c - 32); });
    return s;
}

// Bullet names ignore the number. Numbers a style cannot write, such as 0 in letters or 4000 in
// Roman numerals, come out in decimal, and so does an unknown name.
std::string markerToken(std::string_view name, int n) {
    if (name == "decimal") return std::to_string(n);
    if (name == "disc") return "\u2022";
    if (name == "circle") return "\u25E6";
    if (name == "square") return "\u25AA";
    if (name == "hyphen") return "\u2043";
    if (name == "diamond") return "\u25C6";
    if (name == "check") return "\u2713";
    if (name == "lower-alpha" || name == "lower-latin") return n > 0 ? alphabetic(n, 'a') : std::to_string(n);
    if (name == "upper-alpha" || name == "upper-latin") return n > 0 ? alphabetic(n, 'A') : std::to_string(n);
    if (name == "lower-roman") return n > 0 && n < 4000 ? roman(n, false) : std::to_string(n);
    if (name == "upper-roman") return n > 0 && n < 4000 ? roman(n, true) : std::to_string(n);
    return std::to_string(n);
}

}  // namespace

// Replaces the first pair of braces and what it encloses: "({decimal})" with 3 gives "(3)".
// Further pairs are kept as text, and a format without a complete pair is returned as it stands.
std::string TextList::marker(int itemNumber) const {
    const auto open = markerFormat.find('{');
    const auto close = open == std::string::npos ? std::string::npos : markerFormat.find('}', open);
    if (close == std::string::npos) return markerFormat;
    return markerFormat.substr(0, open) + markerToken(std::string_view(markerFormat).substr(open + 1, close - open - 1), itemNumber) +
           markerFormat.substr(close + 1);
}

// Values set in `other` win and unset ones leave the old value alone. The four markdown flags can
// only be switched on here; clearing anything takes setAttributes or modifyAttributes.
void TextAttributes::merge(const TextAttributes& other) {
    if (other.font) font = other.font;
    if (other.foregroundColor) foregroundColor = other.foregroundColor;
    if (other.backgroundColor) backgroundColor = other.backgroundColor;
    if (other.underlineStyle) underlineStyle = other.underlineStyle;
    if (other.strikethroughStyle) strikethroughStyle = other.strikethroughStyle;
    if (other.link) link = other.link;
    if (other.paragraphStyle) paragraphStyle = other.paragraphStyle;
    if (other.attachment) attachment = other.attachment;
    markdownCode = markdownCode || other.markdownCode;
    markdownCodeBlock = markdownCodeBlock || other.markdownCodeBlock;
    markdownHeading = markdownHeading || other.markdownHeading;
    markdownQuote = markdownQuote || other.markdownQuote;
    if (other.templatePlaceholder) templatePlaceholder = other.templatePlaceholder;
    if (other.mention) mention = other.mention;
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Narrower than isNewlineCharacter: the line separator U+2028, vertical tab and form feed break a
// line but do not end a paragraph.
bool isParagraphSeparator(char16_t unit) { return unit == u'\n' || unit == u'\r' || unit == 0x2029; }

bool isNewlineCharacter(UChar32 c) {
    // The first range is line feed, vertical tab, form feed and carriage return.
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Includes the no-break space U+00A0, which is in the same Unicode category as the blank. Line
// breaks are not in it.
bool isWhitespaceCharacter(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

AttributedText::AttributedText(icu::UnicodeString text, TextAttributes attributes) : text_(std::move(text)) {
    // Empty text gets no run, so its attributes are lost. The length is read from the member
    // because the parameter has been moved from.
    if (!text_.isEmpty()) runs_.push_back({0, text_.length(), std::move(attributes)});
}

AttributedText AttributedText::fromUTF8(std::string_view text, TextAttributes attributes) {
    return AttributedText(editor::fromUTF8(text), std::move(attributes));
}

std::string AttributedText::utf8() const { return toUTF8(text_); }

std::string AttributedText::utf8(TextRange range) const {
    return toUTF8(icu::UnicodeString(text_, range.location, range.length));
}

AttributedText AttributedText::substring(TextRange range) const {
    AttributedText result;
    // Appending piece by piece makes the run positions count from 0 again in the result.
    for (const auto& run : runs(range)) result.append(icu::UnicodeString(text_, run.range.location, run.range.length), *run.attributes);
    return result;
}

std::size_t AttributedText::runIndexAt(std::int32_t index, std::int32_t* runStart) const {
    // Finds the first run that starts after the index; the one before it holds the index. With
    // runs starting at 0, 5 and 9, index 6 finds the run at 9 and steps back to the one at 5.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](std::int32_t i, const StoredRun& run) { return i < run.start; });
    // An index outside the text gives runs_.size(), which callers must check before they use it as
    // a position.
    if (it == runs_.begin() || index >= length()) {
        if (runStart) *runStart = index < 0 ? index : length();
        return runs_.size();
    }
    --it;
    if (runStart) *runStart = it->start;
    return static_cast<std::size_t>(it - runs_.begin());
}

const TextAttributes& AttributedText::attributesAt(std::int32_t index, TextRange* effective) const {
    // Outside the text the caller gets a reference to this shared empty set and an effective range
    // of length 0. Otherwise the reference points into the run list and must not be kept across an
    // edit.
    static const TextAttributes none;
    std::int32_t start = 0;
    const auto i = runIndexAt(index, &start);
    if (index < 0 || i == runs_.size()) {
        if (effective) *effective = {index, 0};
        return none;
    }
    if (effective) *effective = {start, runs_[i].length};
    return runs_[i].attributes;
}

std::vector<AttributedText::Run> AttributedText::runs() const { return runs({0, length()}); }

// Returns the runs clipped to the range: with a run of 0 to 10, the range {3, 4} gives one run {3,
// 4}. The attribute pointers lead into this object's own runs, so an edit makes them invalid.
std::vector<AttributedText::Run> AttributedText::runs(TextRange range) const {
    std::vector<Run> result;
    std::int32_t first = 0;
    std::size_t i = range.location > 0 ? runIndexAt(range.location, &first) : 0;
    for (; i < runs_.size(); ++i) {
        const StoredRun& run = runs_[i];
        const std::int32_t from = std::max(run.start, range.location);
        const std::int32_t to = std::min(run.start + run.length, range.end());
        if (from < to) result.push_back({{from, to - from}, &run.attributes});
        if (run.start + run.length >= range.end()) break;
    }
    return result;
}

// The ends of the runs ascend like their starts, which allows a binary search. A run that ends
// exactly at the index does not count: with runs 0 to 5 and 5 to 9, index 5 gives the second.
std::size_t AttributedText::firstRunEndingAfter(std::int32_t index) const {
    const auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                                     [](std::int32_t i, const StoredRun& run) { return i < run.start + run.length; });
    return static_cast<std::size_t>(it - runs_.begin());
}

// Together with firstRunEndingAfter this gives the half-open window of runs a range touches. For
// runs 0 to 5 and 5 to 9, range {3, 4} gives 0 and 2, {3, 0} gives 0 and 1, and {5, 0} gives 1 and
// 1, an empty window between the two.
std::size_t AttributedText::firstRunStartingFrom(std::int32_t index) const {
    const auto it = std::lower_bound(runs_.begin(), runs_.end(), index,
                                     [](const StoredRun& run, std::int32_t i) { return run.start < i; });
    return static_cast<std::size_t>(it - runs_.begin());
}

// Puts `pieces` in place of the runs from `first` up to but not including `last`. The starts
// inside the pieces are ignored and worked out anew, so callers set only lengths and attributes;
// `delta` is the change in text length.
void AttributedText::spliceRuns(std::size_t first, std::size_t last, std::vector<StoredRun> pieces, std::int32_t delta) {
    // Runs outside the window are merged already, so only the pieces and one
    // neighbour on each side can join; the rest of the runs just move by delta.
    const std::size_t from = first > 0 ? first - 1 : first;
    const std::size_t to = last < runs_.size() ? last + 1 : last;
    // The position where the rebuilt window begins. It is 0 only for an empty list or a window at
    // the front.
    std::int32_t start = from < runs_.size() ? runs_[from].start : 0;
    std::vector<StoredRun> merged;
    merged.reserve(pieces.size() + 2);
    const auto add = [&](StoredRun&& run) {
        // Callers may pass pieces of length 0; dropping them here keeps empty runs out of the
        // list.
        if (run.length <= 0) return;
        if (!merged.empty() && merged.back().attributes == run.attributes) {
            merged.back().length += run.length;
        } else {
            merged.push_back(std::move(run));
        }
    };
    // The neighbour is moved out and leaves a hollow slot behind. Each slot from `from` to `to` is
    // overwritten or erased below, so none of them survives.
    for (std::size_t i = from; i < first; ++i) add(std::move(runs_[i]));
    for (auto& piece : pieces) add(std::move(piece));
    for (std::size_t i = last; i < to; ++i) add(std::move(runs_[i]));
    for (auto& run : merged) {
        run.start = start;
        start += run.length;
    }
    // Overwrite the window in place; the tail of the vector moves only when the run count changes.
    const auto window = runs_.begin() + static_cast<std::ptrdiff_t>(from);
    // The slots that can be reused. Two slots and three merged runs mean two overwritten and one
    // inserted; three slots and one merged run mean one overwritten and two erased.
    const std::size_t common = std::min(merged.size(), to - from);
    std::move(merged.begin(), merged.begin() + static_cast<std::ptrdiff_t>(common), window);
    if (merged.size() > common) {
        runs_.insert(window + static_cast<std::ptrdiff_t>(common), std::make_move_iterator(merged.begin() + static_cast<std::ptrdiff_t>(common)),
                     std::make_move_iterator(merged.end()));
    } else {
        runs_.erase(window + static_cast<std::ptrdiff_t>(common), runs_.begin() + static_cast<std::ptrdiff_t>(to));
    }
    if (delta != 0) {
        // Starts in the window were just worked out with the new lengths; only the runs behind it
        // still hold old positions.
        for (std::size_t i = from + merged.size(); i < runs_.size(); ++i) runs_[i].start += delta;
    }
}

// Ignores the start it is given and places the run behind the last one. A run with the same
// attributes as the last only lengthens it, so neighbours always differ.
void AttributedText::appendRun(StoredRun run) {
    if (run.length <= 0) return;
    if (!runs_.empty() && runs_.back().attributes == run.attributes) {
        runs_.back().length += run.length;
        return;
    }
    run.start = runs_.empty() ? 0 : runs_.back().start + runs_.back().length;
    runs_.push_back(std::move(run));
}

static TextRange clamp(TextRange range, std::int32_t length) {
    const std::int32_t from = std::clamp(range.location, 0, length);
    // The lower bound is `from`, so the length cannot turn negative. In a text of 10, {8, 5}
    // becomes {8, 2}, {12, 3} becomes {10, 0} and {-2, 5} becomes {0, 3}.
    const std::int32_t to = std::clamp(range.end(), from, length);
    return {from, to - from};
}

// Calls `change` once for each run the range touches, with that run's own attributes, and not once
// for the whole range. For one run of 10 and the range {3, 4} the pieces are 3, 4 and 3 long; if
// nothing changed, spliceRuns joins them into one again.
void AttributedText::modifyAttributes(TextRange range, const std::function<void(TextAttributes&)>& change) {
    range = clamp(range, length());
    // A range that is not empty touches at least one run, so `first` and `last - 1` below are
    // valid positions.
    if (range.length == 0) return;
    const std::size_t first = firstRunEndingAfter(range.location);
    const std::size_t last = firstRunStartingFrom(range.end());
    std::vector<StoredRun> pieces;
    pieces.reserve(last - first + 2);
    // The edge runs keep their attributes outside the range; copy them before the loop takes them.
    const StoredRun& head = runs_[first];
    if (head.start < range.location) pieces.push_back({0, range.location - head.start, head.attributes});
    const StoredRun& tail = runs_[last - 1];
    std::optional<StoredRun> tailPiece;
    // Head and tail can be the same run, when the range lies inside it; its attributes are then
    // needed three times.
    if (tail.start + tail.length > range.end()) tailPiece = StoredRun{0, tail.start + tail.length - range.end(), tail.attributes};
    for (std::size_t i = first; i < last; ++i) {
        StoredRun& run = runs_[i];
        const std::int32_t from = std::max(run.start, range.location);
        const std::int32_t to = std::min(run.start + run.length, range.end());
        pieces.push_back({0, to - from, std::move(run.attributes)});
        change(pieces.back().attributes);
    }
    if (tailPiece) pieces.push_back(std::move(*tailPiece));
    // The text keeps its length, so the runs behind the window do not move.
    spliceRuns(first, last, std::move(pieces), 0);
}

void AttributedText::setAttributes(TextRange range, const TextAttributes& attributes) {
    // Overwrites the whole set, so attributes missing from the new one are cleared.
    modifyAttributes(range, [&](TextAttributes& a) { a = attributes; });
}

void AttributedText::addAttributes(TextRange range, const TextAttributes& attributes) {
    // Keeps what the new set leaves unset, by the rules of merge.
    modifyAttributes(range, [&](TextAttributes& a) { a.merge(attributes); });
}

// Inserts, deletes or replaces; the new text brings its own attributes and takes none from its
// surroundings. Putting 2 units at {3, 0} into a run of 10 gives pieces of 3, 2 and 7 and a delta
// of 2. An empty replacement leaves only the edge pieces.
void AttributedText::replace(TextRange range, const AttributedText& replacement) {
    range = clamp(range, length());
    // The runs the range touches; an empty range inside a run takes that run, to split it.
    const std::size_t first = firstRunEndingAfter(range.location);
    const std::size_t last = firstRunStartingFrom(range.end());
    std::vector<StoredRun> pieces;
    pieces.reserve(replacement.runs_.size() + 2);
    // The window is empty when text goes in exactly between two runs or at the end; then there is
    // no edge to keep.
    if (first < last && runs_[first].start < range.location) {
        pieces.push_back({0, range.location - runs_[first].start, runs_[first].attributes});
    }
    pieces.insert(pieces.end(), replacement.runs_.begin(), replacement.runs_.end());
    if (first < last) {
        const StoredRun& tail = runs_[last - 1];
        if (tail.start + tail.length > range.end()) pieces.push_back({0, tail.start + tail.length - range.end(), tail.attributes});
    }
    const std::int32_t delta = replacement.length() - range.length;
    // From here until spliceRuns returns, text and runs disagree, so nothing in between may look
    // up attributes.
    text_.replace(range.location, range.length, replacement.text_);
    spliceRuns(first, last, std::move(pieces), delta);
}

void AttributedText::append(const AttributedText& other) {
    for (const auto& run : other.runs_) appendRun(run);
    text_.append(other.text_);
}

void AttributedText::append(const icu::UnicodeString& text, const TextAttributes& attributes) {
    if (text.isEmpty()) return;
    appendRun({0, text.length(), attributes});
    text_.append(text);
}

// Gives each paragraph twice, without and with its terminator: "a\r\nb" gives {0, 1} and {0, 3},
// then {3, 1} twice. A break at the very end opens no further paragraph, so "a\n" has one and
// empty text has none.
std::vector<Paragraph> AttributedText::paragraphs() const {
    std::vector<Paragraph> result;
    const std::int32_t n = length();
    std::int32_t start = 0;
    while (start < n) {
        std::int32_t end = start;
        while (end < n && !isParagraphSeparator(text_.charAt(end))) ++end;
        std::int32_t next = end;
        if (next < n) {
            // CRLF is one terminator of two units; taken apart it would produce an empty paragraph
            // in between.
            next += (text_.charAt(end) == u'\r' && end + 1 < n && text_.charAt(end + 1) == u'\n') ? 2 : 1;
        }
        result.push_back({{start, end - start}, {start, next - start}});
        start = next;
    }
    return result;
}

TextRange AttributedText::paragraphRange(TextRange range) const {
    range = clamp(range, length());
    std::int32_t from = -1, to = range.location;
    for (const auto& p : paragraphs()) {
        // The first test finds the paragraph that holds the start, also for an empty range; the
        // second finds those that begin inside the range. In "ab\ncd" the range {1, 3} touches
        // both and gives {0, 5}.
        const bool touches = (p.enclosing.location <= range.location && range.location < p.enclosing.end()) ||
                             (p.enclosing.location < range.end() && p.enclosing.location >= range.location);
        if (touches) {
            if (from < 0) from = p.enclosing.location;
            to = p.enclosing.end();
        }
    }
    // Reached when the range starts at the end of the text, which no paragraph contains, even if
    // the last one has no terminator.
    if (from < 0) return {range.location, 0};
    return {from, to - from};
}

namespace {

std::string number(double value) {
    char buffer[32];
    // Writes up to six significant digits without trailing zeros, so 12.0 prints as "12"; that
    // fits the buffer with room to spare.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string colorText(const Color& c) {
    if (c.isCatalog()) return c.catalogName;
    std::string s = number(c.red) + "," + number(c.green) + "," + number(c.blue);
    // Alpha is written only when the colour is not fully opaque.
    if (c.alpha != 1) s += "," + number(c.alpha);
    return s;
}

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

}  // namespace

std::string AttributedText::debugDescription() const {
    // Lists are told apart by address and numbered in the order they first appear, so the output
    // does not depend on the addresses themselves.
    std::map<const TextList*, int> listNames;
    std::string out;
    for (const auto& run : runs()) {
        const TextAttributes& a = *run.attributes;
        std::vector<std::string> parts;
        if (a.font) {
            std::string f = "font=" + a.font->family + " " + number(a.font->pointSize);
            if (a.font->isBold()) f += " bold";
            if (a.font->isItalic()) f += " italic";
            parts.push_back(f);
        }
        if (a.foregroundColor) parts.push_back("fg=" + colorText(*a.foregroundColor));
        if (a.backgroundColor) parts.push_back("bg=" + colorText(*a.backgroundColor));
        if (a.underlineStyle) parts.push_back("underline=" + std::to_string(*a.underlineStyle));
        if (a.strikethroughStyle) parts.push_back("strike=" + std::to_string(*a.strikethroughStyle));
        if (a.link) parts.push_back("link=" + *a.link);
        if (a.paragraphStyle) {
            const auto& p = *a.paragraphStyle;
            std::string s = "para(";
            static const char* alignments[] = {"natural", "left", "center", "right", "justified"};
            // The names are picked by the enum's numeric value, so their order has to follow the
            // enum.
            s += alignments[static_cast<int>(p.alignment)];
            if (p.headIndent != 0 || p.firstLineHeadIndent != 0)
                s += " indent " + number(p.firstLineHeadIndent) + "/" + number(p.headIndent);
            for (const auto& list : p.textLists) {
                // For a list seen before, emplace adds nothing and returns the old number. Only
                // the first mention prints the marker format, and the starting number only when it
                // is not 1.
                auto [it, added] = listNames.emplace(list.get(), static_cast<int>(listNames.size()) + 1);
                s += " L" + std::to_string(it->second);
                if (added) s += "{" + list->markerFormat + (list->startingItemNumber != 1 ? " from " + std::to_string(list->startingItemNumber) : "") + "}";
            }
            parts.push_back(s + ")");
        }
        if (a.attachment) parts.push_back(a.attachment->debugDescription());
        if (a.markdownCode) parts.push_back("code");
        if (a.markdownCodeBlock) parts.push_back("codeblock");
        if (a.markdownHeading) parts.push_back("heading");
        if (a.markdownQuote) parts.push_back("quote");
        if (a.templatePlaceholder) parts.push_back("placeholder=" + *a.templatePlaceholder);
        if (a.mention) parts.push_back("mention=" + *a.mention);
        std::string joined;
        for (const auto& p : parts) joined += (joined.empty() ? "" : ", ") + p;
        // One bracket per run, so the output shows where runs split: a bold "Hi" and a plain line
        // break give two brackets, the second holding just the escaped text.
        out += "[\"" + escaped(utf8(run.range)) + "\"" + (joined.empty() ? "" : " " + joined) + "]";
    }
    return out;
}

// Equal text with equal formatting always has the same runs, because equal neighbours are merged,
// so comparing them pairwise is enough. Starts are left out since they follow from the lengths.
bool AttributedText::operator==(const AttributedText& other) const {
    if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].length != other.runs_[i].length || !(runs_[i].attributes == other.runs_[i].attributes)) return false;
    }
    return true;
}

}  // namespace nalvo::editor
