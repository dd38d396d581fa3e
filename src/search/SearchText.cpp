/*
 * Folds text for comparison and finds words by their beginnings. Folding lower-cases and then
 * composes; pure ASCII text skips the ICU steps because it has nothing to compose. The word
 * helpers compare bytes as they are, so their callers fold both sides first.
 */
#include "search/SearchText.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>

#include <algorithm>

namespace nalvo::search {

std::string foldedForMatching(std::string_view text) {
    std::string folded;
    foldForMatchingInto(text, folded);
    return folded;
}

// `text` must not view `out`'s own storage, since `out` is cleared before `text` is read again.
void foldForMatchingInto(std::string_view text, std::string& out) {
    out.assign(text);
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return;
    }
    // Straight on UTF-8: no conversion to UTF-16 and back, no locale lookup.
    UErrorCode status = U_ZERO_ERROR;
    // The sink appends, so the copy made above has to go first.
    out.clear();
    icu::StringByteSink<std::string> lowerSink(&out);
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), lowerSink,
                              nullptr, status);
    if (U_FAILURE(status)) {
        out.assign(text);
        return;
    }
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc->isNormalizedUTF8(out, status)) return;
    status = U_ZERO_ERROR;
    // Normalising reads from `out`, so the result needs a string of its own. On failure the
    // lower-cased text stays.
    std::string composed;
    icu::StringByteSink<std::string> composedSink(&composed);
    nfc->normalizeUTF8(0, out, composedSink, nullptr, status);
    if (U_SUCCESS(status)) out = std::move(composed);
}

std::vector<std::string_view> wordsBetweenSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool textOrWordBeginsWith(std::string_view text, std::string_view prefix) {
    // Testing the whole text first lets a prefix with a space match: "ann le" begins "ann lee" but
    // none of its words.
    if (text.starts_with(prefix)) return true;
    return std::ranges::any_of(wordsBetweenSpaces(text),
                               [&](std::string_view word) { return word.starts_with(prefix); });
}

}  // namespace nalvo::search
