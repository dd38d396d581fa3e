/*
 * Ranks messages by how early the query's terms occur in five folded texts. The query is first
 * split into sender values, which only filter, and terms, which filter and score; the survivors
 * are sorted and copied out up to the limit. search folds the texts while it walks the messages,
 * whereas rank takes texts folded beforehand through FoldedTexts::of or foldedTextsOf. Both use
 * the same filter, scoring and sorting helpers, which keeps their results in step. Messages are
 * held by bare pointer until the final copy, so they must stay alive and in place during a call.
 */
#include "search/FuzzyMatcher.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/TextUtilities.h"
#include "search/SearchText.h"

namespace nalvo::search::FuzzyMatcher {

namespace {

// Counts user-perceived characters of text prefixes with one break iterator per
// search (making one is far dearer than using it).
class CharacterCounter {
public:
    std::int64_t count(std::string_view text) {
        // Below U+0300 every code point is a character of its own, except CR LF, which
        // is one: no iterator needed (all ASCII and Latin text).
        std::int64_t n = 0;
        bool simple = true;
        for (int32_t i = 0, length = static_cast<int32_t>(text.size()); i < length && simple;) {
            UChar32 c;
            U8_NEXT(text.data(), i, length, c);
            // A negative c means ill-formed UTF-8 and also leaves the quick path. Of a CR LF pair
            // the CR is passed over and the LF counted, so "a\r\nb" gives 3.
            if (c < 0 || c >= 0x300) simple = false;
            else if (!(c == '\r' && i < length && text[static_cast<std::size_t>(i)] == '\n')) ++n;
        }
        if (simple) return n;
        // The iterator is made at the first text that needs it and then kept. If ICU cannot supply
        // one, the count falls back to model::characterCount and the next such text tries again.
        if (!iterator_) {
            UErrorCode status = U_ZERO_ERROR;
            iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
            if (U_FAILURE(status)) iterator_.reset();
        }
        if (!iterator_) return static_cast<std::int64_t>(model::characterCount(text));
        // The iterator refers to this string rather than owning a copy, so the string is a member
        // and must not change while boundaries are being walked.
        unicode_ = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
        iterator_->setText(unicode_);
        std::int64_t characters = 0;
        iterator_->first();
        while (iterator_->next() != icu::BreakIterator::DONE) ++characters;
        return characters;
    }

private:
    std::unique_ptr<icu::BreakIterator> iterator_;
    icu::UnicodeString unicode_;
};

struct ScoredMessage {
    const model::MailMessage* message;
    std::int64_t score;
    // Kept beside the score: the sort then reads no message.
    Instant date;
};

// An empty name is treated like a missing one. The view points into the message.
std::string_view shownSender(const model::MailMessage& message) {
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
        // An ill-formed sequence gives a negative c and is copied into the current piece like any
        // other non-space bytes.
        U8_NEXT(text.data(), index, static_cast<int32_t>(text.size()), c);
        i = static_cast<std::size_t>(index);
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            if (!current.empty()) pieces.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is cleared before the next
            // piece is collected.
            current.clear();
        } else {
            current.append(text, start, i - start);
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// A query split into its terms and sender values, folded.
struct PreparedQuery {
    std::vector<std::string> senderValues;
    std::vector<std::string> terms;
    std::vector<std::int64_t> termLengths;
};

std::optional<PreparedQuery> prepare(std::string_view query) {
    std::string_view trimmed = model::trimWhitespace(query);
    if (trimmed.empty()) return std::nullopt;
    PreparedQuery prepared;
    // Folding comes before splitting, so "FROM:Ann" is recognised as the sender value "ann".
    for (std::string& token : splitAtWhitespace(foldedForMatching(trimmed))) {
        // At least one byte must follow the colon; a bare "from:" is searched for as an ordinary
        // term.
        if (token.size() > 5 && token.compare(0, 5, "from:") == 0) {
            prepared.senderValues.push_back(token.substr(5));
        } else {
            prepared.terms.push_back(std::move(token));
        }
    }
    // Lengths are taken once per query and stay index for index with the terms, as termScore
    // expects.
    for (const std::string& term : prepared.terms)
        prepared.termLengths.push_back(static_cast<std::int64_t>(model::characterCount(term)));
    return prepared;
}

// A message's five folded texts, in the order of FoldedTexts.
using Texts = std::array<std::string_view, 5>;

// Only the sender texts (1 and 2) need to be folded.
bool passesSenderValues(const PreparedQuery& query, const Texts& texts) {
    // Each value must be found, but one may lie in the address and another in the shown name.
    // Without sender values all_of is true and every message passes.
    return std::all_of(query.senderValues.begin(), query.senderValues.end(), [&](const std::string& value) {
        return texts[2].find(value) != std::string_view::npos || texts[1].find(value) != std::string_view::npos;
    });
}

// The score of a message whose five texts are folded, or none when a term is missing.
std::optional<std::int64_t> termScore(const PreparedQuery& query, const Texts& texts, CharacterCounter& counter) {
    std::int64_t total = 0;
    for (std::size_t t = 0; t < query.terms.size(); ++t) {
        std::optional<std::int64_t> best;
        for (const std::string_view text : texts) {
            std::size_t at = text.find(query.terms[t]);
            if (at == std::string_view::npos) continue;
            // An early hit scores higher, and so does a longer term: "inv" at the start of a
            // subject gives 1000 + 30 - 0 = 1030, behind "Re: " it gives 1026. A hit deep in a
            // long text can go below zero, so a missing hit is an empty optional and not a special
            // number.
            std::int64_t value = 1000 + 10 * query.termLengths[t] - counter.count(text.substr(0, at));
            if (!best || value > *best) best = value;
        }
        // One term found nowhere rejects the message, whatever the other terms scored.
        if (!best) return std::nullopt;
        total += *best;
    }
    return total;
}

void sortBestFirst(std::vector<ScoredMessage>& kept) {
    // The sort must be stable: messages with equal score and date keep the input order in which
    // they were collected. For a query of sender values alone all scores are 0 and the date
    // decides.
    std::stable_sort(kept.begin(), kept.end(), [](const ScoredMessage& a, const ScoredMessage& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.date > b.date;
    });
}

std::vector<model::MailMessage> firstMessages(const std::vector<ScoredMessage>& sorted, std::size_t limit) {
    std::vector<model::MailMessage> result;
    result.reserve(std::min(limit, sorted.size()));
    for (std::size_t i = 0; i < sorted.size() && i < limit; ++i) result.push_back(*sorted[i].message);
    return result;
}

}  // namespace

std::vector<model::MailMessage> search(std::string_view query, const std::vector<model::MailMessage>& messages,
                                       std::size_t limit) {
    std::vector<const model::MailMessage*> pointers;
    pointers.reserve(messages.size());
    for (const model::MailMessage& message : messages) pointers.push_back(&message);
    return search(query, pointers, limit);
}

std::vector<model::MailMessage> search(std::string_view query, const std::vector<const model::MailMessage*>& messages,
                                       std::size_t limit) {
    const auto prepared = prepare(query);
    // A limit of 0 returns before anything is folded. rank has no such shortcut, since its list of
    // matches does not depend on the limit.
    if (!prepared || limit == 0) return {};

    CharacterCounter counter;
    // Folded texts of the message at hand; their storage is reused from message to message.
    std::array<std::string, 5> texts;
    // Folding into a string may move its storage, so the views are built anew for each use and
    // never kept across a fold.
    const auto view = [&] {
        return Texts{texts[0], texts[1], texts[2], texts[3], texts[4]};
    };
    std::vector<ScoredMessage> kept;
    for (const model::MailMessage* each : messages) {
        const model::MailMessage& message = *each;
        // The sender filter runs first because it needs only two folds. The other three slots
        // still hold an earlier message's texts here, which passesSenderValues does not read.
        if (!prepared->senderValues.empty()) {
            foldForMatchingInto(message.senderEmail, texts[2]);
            foldForMatchingInto(shownSender(message), texts[1]);
            if (!passesSenderValues(*prepared, view())) continue;
        }
        if (prepared->terms.empty()) {
            kept.push_back({&message, 0, message.sortDate()});
            continue;
        }
        // All five slots are refilled before scoring, so nothing left from an earlier message can
        // match. Missing recipients become an empty text, in which no term is found.
        foldForMatchingInto(message.subject, texts[0]);
        foldForMatchingInto(shownSender(message), texts[1]);
        foldForMatchingInto(message.senderEmail, texts[2]);
        foldForMatchingInto(message.snippet, texts[3]);
        foldForMatchingInto(message.recipientsRaw ? std::string_view(*message.recipientsRaw) : std::string_view(),
                            texts[4]);
        if (const auto score = termScore(*prepared, view(), counter))
            kept.push_back({&message, *score, message.sortDate()});
    }
    sortBestFirst(kept);
    return firstMessages(kept, limit);
}

namespace {

FoldedTexts foldTexts(const model::MailMessage& message, std::string& scratch) {
    const std::array<std::string_view, 5> sources = {
        message.subject, shownSender(message), message.senderEmail, message.snippet,
        message.recipientsRaw ? std::string_view(*message.recipientsRaw) : std::string_view()};
    FoldedTexts folded;
    std::size_t length = 0;
    // The unfolded sizes are only an estimate for the reservation, as folding can change a text's
    // length.
    for (const std::string_view source : sources) length += source.size();
    folded.joined.reserve(length);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        foldForMatchingInto(sources[i], scratch);
        folded.joined += scratch;
        // Each end is the running total: texts of 3 and 2 bytes give the ends 3 and 5, and text(1)
        // reads 2 bytes from offset 3. The joined length has to fit in 32 bits.
        folded.ends[i] = static_cast<std::uint32_t>(folded.joined.size());
    }
    folded.sortDate = message.sortDate();
    return folded;
}

}  // namespace

FoldedTexts FoldedTexts::of(const model::MailMessage& message) {
    std::string scratch;
    return foldTexts(message, scratch);
}

// Entry i belongs to message i. One scratch string serves the whole list, which saves an
// allocation per text.
std::vector<FoldedTexts> foldedTextsOf(const std::vector<model::MailMessage>& messages) {
    std::vector<FoldedTexts> folded;
    folded.reserve(messages.size());
    std::string scratch;
    for (const model::MailMessage& message : messages) folded.push_back(foldTexts(message, scratch));
    return folded;
}

Ranking rank(std::string_view query, const std::vector<Candidate>& candidates, std::size_t limit) {
    Ranking ranking;
    const auto prepared = prepare(query);
    if (!prepared) return ranking;
    CharacterCounter counter;
    std::vector<ScoredMessage> kept;
    for (std::uint32_t position = 0; position < candidates.size(); ++position) {
        const Candidate& candidate = candidates[position];
        // The pointer is followed unchecked, and the texts must have been folded from this
        // candidate's own message.
        const FoldedTexts& folded = *candidate.texts;
        const Texts texts{folded.text(0), folded.text(1), folded.text(2), folded.text(3), folded.text(4)};
        if (!passesSenderValues(*prepared, texts)) continue;
        const auto score =
            prepared->terms.empty() ? std::optional<std::int64_t>(0) : termScore(*prepared, texts, counter);
        if (!score) continue;
        kept.push_back({candidate.message, *score, candidate.texts->sortDate});
        // Recorded before sorting and cutting, so the positions stay ascending and complete even
        // when `best` is limited.
        ranking.matched.push_back(position);
    }
    sortBestFirst(kept);
    ranking.best = firstMessages(kept, limit);
    return ranking;
}

bool narrows(std::string_view broader, std::string_view narrower) {
    const auto wide = prepare(broader);
    const auto narrow = prepare(narrower);
    // A blank query on either side gives false, because a blank query finds nothing.
    if (!wide || !narrow) return false;
    const auto inside = [](const std::vector<std::string>& pieces, const std::vector<std::string>& within) {
        return std::all_of(pieces.begin(), pieces.end(), [&](const std::string& piece) {
            return std::any_of(within.begin(), within.end(),
                               [&](const std::string& each) { return each.find(piece) != std::string::npos; });
        });
    };
    // Terms and sender values are compared separately. "inv" against "invoice from:ann" is true,
    // since a further condition only narrows. "from:" against "from:a" is false: the first is a
    // plain term, the second a sender value.
    return inside(wide->terms, narrow->terms) && inside(wide->senderValues, narrow->senderValues);
}

}  // namespace nalvo::search::FuzzyMatcher
