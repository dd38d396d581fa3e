/*
 * Separates the quoted tail of a plain-text reply from the text above it. The text is cut into
 * line views, then scanned from the bottom up past quoted and blank lines until one line decides
 * where the tail begins. Both halves are then joined again from those views.
 */
#include "viewrules/reading/QuotedReply.h"

#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "model/TextUtilities.h"

namespace nalvo::reading {

namespace {

std::string joinLines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out.push_back('\n');
        out.append(lines[i]);
    }
    return out;
}

constexpr std::size_t longestAttribution = 300;

}  // namespace

// Case is ignored, and the words may stand anywhere in a line that begins with five dashes.
bool isOriginalMessageSeparator(std::string_view line) {
    const std::string lower = model::lowercased(model::trimBlanks(line));
    return lower.starts_with("-----") && lower.find("original message") != std::string::npos;
}

std::optional<QuotedReplySplit> splitQuotedReplyTrailer(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    while (!lines.empty() && model::trimBlanks(lines.back()).empty()) lines.pop_back();
    if (lines.empty()) return std::nullopt;
    const std::size_t n = lines.size();

    std::optional<std::size_t> trailerStart;
    bool quoteSeen = false;
    // The first line from the bottom that is neither quoted nor blank settles the result, so an
    // answer typed below the quote gives none.
    for (std::size_t i = n; i-- > 0;) {
        const std::string_view line = model::trimBlanks(lines[i]);
        if (line.starts_with('>')) {
            quoteSeen = true;
            if (i == 0) trailerStart = 0;
            continue;
        }
        if (line.empty()) {
            if (i == 0) {
                if (!quoteSeen) return std::nullopt;
                trailerStart = 0;
            }
            continue;
        }
        if (isOriginalMessageSeparator(lines[i])) {
            trailerStart = i;
        } else if (!quoteSeen) {
            return std::nullopt;
        } else if (model::characterCount(line) > longestAttribution) {
            // Too long for an attribution, so the line stays in the body even when it ends with a
            // colon.
            trailerStart = i + 1;
        } else if (line.ends_with(':')) {
            if (i == 0 || line.starts_with("On ")) {
                trailerStart = i;
            } else if (model::trimBlanks(lines[i - 1]).starts_with("On ")) {
                // An attribution wrapped over two lines: with "On Mon, 5 May," above "Ann wrote:"
                // the tail starts at the upper line. The test for i == 0 above keeps i - 1 in
                // range.
                trailerStart = i - 1;
            } else {
                trailerStart = i;
            }
        } else {
            trailerStart = i + 1;
        }
        break;
    }
    if (!trailerStart) return std::nullopt;
    const std::string joined = joinLines(lines, 0, *trailerStart);
    const std::string_view body = model::trimWhitespace(joined);
    // Text that is quoted from its first line on leaves no body, so it is not split.
    if (body.empty()) return std::nullopt;
    return QuotedReplySplit{std::string(body), joinLines(lines, *trailerStart, n)};
}

}  // namespace nalvo::reading
