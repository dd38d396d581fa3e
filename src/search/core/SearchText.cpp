/*
 * Prepares text for search matching. One function folds case and composes accents, another cuts a
 * text at its spaces, and the prefix test tries the whole text and then its words. That test
 * compares bytes, so both sides need the same folding beforehand.
 */
#include "search/core/SearchText.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace nalvo::search {

std::string foldedForMatching(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string ascii(text);
        for (char& c : ascii) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return ascii;
    }
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language: "I" becomes "i" even on
    // a Turkish system.
    unicode.toLower(icu::Locale::getRoot());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::string result;
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(unicode, status);
        if (U_SUCCESS(status)) {
            composed.toUTF8String(result);
            return result;
        }
    }
    // Without a working normalizer the text is still lowercased, just not composed.
    unicode.toUTF8String(result);
    return result;
}

std::vector<std::string_view> wordsBetweenSpaces(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        // Repeated spaces give no empty words. The views point into the caller's text and must not
        // outlive it.
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool textOrWordBeginsWith(std::string_view text, std::string_view prefix) {
    if (text.starts_with(prefix)) return true;
    return std::ranges::any_of(wordsBetweenSpaces(text),
                               [&](std::string_view word) { return word.starts_with(prefix); });
}

}  // namespace nalvo::search
