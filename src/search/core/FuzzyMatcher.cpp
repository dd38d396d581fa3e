/*
 * Searches messages for every term of a query and returns copies of the best ones. search first
 * splits the folded query into "from:" values and terms, then drops messages whose sender does not
 * fit, scores the rest on five folded texts and sorts them. Each text is wrapped in a FoldedText,
 * which keeps its own folded copy and turns the byte position of a hit into the character count
 * the score needs. Only pointers to the caller's messages are collected until the final copy.
 */
#include "search/core/FuzzyMatcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "model/TextUtilities.h"
#include "search/core/SearchText.h"

namespace nalvo::search::FuzzyMatcher {

namespace {

// A lower-cased text in composed form, so canonically equivalent spellings meet,
// with a way to turn a byte offset into user-perceived characters.
class FoldedText {
public:
    explicit FoldedText(std::string_view text) : text_(foldedForMatching(text)) {
        // The test looks at the original text. ASCII input folds to ASCII, so the flag holds for
        // text_ too; input that becomes ASCII only by folding merely takes the general path.
        ascii_ = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    const std::string& text() const { return text_; }

    // Characters before `byteOffset`; in ASCII only CR LF forms one character of two bytes.
    std::int64_t characterOffset(std::size_t byteOffset) const {
        if (ascii_) {
            std::int64_t count = 0;
            for (std::size_t i = 0; i < byteOffset; ++i) {
                // A CR is left out only if its LF also lies before the offset. In "a\r\nb" offset
                // 3 gives 2 characters, and offset 2, between CR and LF, gives 2 as well.
                if (!(text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n' && i + 1 < byteOffset)) ++count;
            }
            return count;
        }
        return static_cast<std::int64_t>(model::characterCount(std::string_view(text_).substr(0, byteOffset)));
    }

private:
    std::string text_;
    bool ascii_ = false;
};

struct ScoredMessage {
    const model::MailMessage* message;
    std::int64_t score;
};

std::string_view shownSender(const model::MailMessage& message) {
    // A sender name that is present but empty gives way to the address.
    if (message.senderName && !message.senderName->empty()) return *message.senderName;
    return message.senderEmail;
}

std::vector<std::string> splitAtWhitespace(const std::string& text) {
    std::vector<std::string> pieces;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        UChar32 c;
        std::size_t start = i;
        int32_t index = static_cast<int32_t>(i);
        U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
        i = static_cast<std::size_t>(index);
        // White space is judged by its Unicode property, so a no-break space separates too.
        // Ill-formed bytes, with c negative, stay in the piece.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            current.clear();
        } else {
            current.append(text, start, i - start);
        }
    }
    // The last piece has no white space behind it and is added here.
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

}  // namespace

std::vector<model::MailMessage> search(std::string_view query, const std::vector<model::MailMessage>& messages,
                                       std::size_t limit) {
    std::string_view trimmed = model::trimWhitespace(query);
    if (trimmed.empty() || limit == 0) return {};

    std::vector<std::string> senderValues;
    std::vector<std::string> terms;
    // The query is folded like the texts it is compared with, which also makes "From:" work in any
    // letter case.
    for (std::string& token : splitAtWhitespace(foldedForMatching(trimmed))) {
        if (token.size() > 5 && token.compare(0, 5, "from:") == 0) {
            senderValues.push_back(token.substr(5));
        } else {
            terms.push_back(std::move(token));
        }
    }
    // Measured in characters, not bytes, to match the unit of characterOffset in the score.
    std::vector<std::int64_t> termLengths;
    for (const std::string& term : terms) {
        termLengths.push_back(static_cast<std::int64_t>(model::characterCount(term)));
    }

    std::vector<ScoredMessage> kept;
    for (const model::MailMessage& message : messages) {
        // Messages that fail here cost two folds instead of five. Every value must occur in the
        // address or in the shown name.
        if (!senderValues.empty()) {
            FoldedText email(message.senderEmail);
            FoldedText sender(shownSender(message));
            bool passes = std::all_of(senderValues.begin(), senderValues.end(), [&](const std::string& value) {
                return email.text().find(value) != std::string::npos ||
                       sender.text().find(value) != std::string::npos;
            });
            if (!passes) continue;
        }
        // A query of sender values alone has nothing to score, so its messages tie at 0 and are
        // ordered by date.
        if (terms.empty()) {
            kept.push_back({&message, 0});
            continue;
        }
        // Each FoldedText owns its string, so the temporary that value_or returns may end with
        // this statement.
        const std::array<FoldedText, 5> texts = {
            FoldedText(message.subject), FoldedText(shownSender(message)), FoldedText(message.senderEmail),
            FoldedText(message.snippet), FoldedText(message.recipientsRaw.value_or(""))};
        std::int64_t total = 0;
        bool matches = true;
        for (std::size_t t = 0; t < terms.size() && matches; ++t) {
            std::optional<std::int64_t> best;
            for (const FoldedText& text : texts) {
                std::size_t at = text.text().find(terms[t]);
                if (at == std::string::npos) continue;
                // Only the first occurrence in a text counts. For "pay" at character 12 the value
                // is 1000 + 30 - 12 = 1018, and the best of the five texts is added to the total.
                std::int64_t value = 1000 + 10 * termLengths[t] - text.characterOffset(at);
                if (!best || value > *best) best = value;
            }
            if (!best) {
                // Ends the loop over the terms, and the partial total is dropped with the message.
                matches = false;
            } else {
                total += *best;
            }
        }
        if (matches) kept.push_back({&message, total});
    }

    // Stability keeps input order for messages that tie on both score and date.
    std::stable_sort(kept.begin(), kept.end(), [](const ScoredMessage& a, const ScoredMessage& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.message->sortDate() > b.message->sortDate();
    });
    std::vector<model::MailMessage> result;
    // Messages are copied only here, at most `limit` of them.
    for (std::size_t i = 0; i < kept.size() && i < limit; ++i) result.push_back(*kept[i].message);
    return result;
}

}  // namespace nalvo::search::FuzzyMatcher
