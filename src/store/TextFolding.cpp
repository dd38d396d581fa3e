/*
 * Folds text for case-insensitive search and makes that folding callable from SQL. ASCII text
 * takes short paths that lower-case bytes directly, and other text goes through ICU in foldCase.
 * Both ways must give the same result for the same text, because stored text and search terms may
 * take different ones and are then compared byte by byte. registerFoldFunction ties the callbacks
 * to a database handle; they share no state and work only on their arguments.
 */
#include "store/TextFolding.h"

#include "base/ASCIIText.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>

namespace nalvo::store {

namespace {

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

void foldFunction(sqlite3_context* context, int, sqlite3_value** values) {
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    int size = sqlite3_value_bytes(values[0]);
    // The value is not NULL at this point, so a null pointer means the conversion to text failed.
    if (!bytes) {
        sqlite3_result_null(context);
        return;
    }
    // Searches fold every row they look at, and most stored text is ASCII: fold it
    // straight into SQLite's own buffer, or hand back text that is already folded.
    const std::string_view text(bytes, static_cast<std::size_t>(size));
    if (isAscii(text)) {
        auto upper = std::find_if(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (upper == text.end()) {
            // The bytes belong to the argument value, so SQLite has to take its own copy.
            sqlite3_result_text64(context, bytes, static_cast<sqlite3_uint64>(size), SQLITE_TRANSIENT, SQLITE_UTF8);
            return;
        }
        auto* out = static_cast<char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size) + 1));
        if (!out) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (int i = 0; i < size; ++i) {
            char c = bytes[i];
            out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        // Ownership of the buffer passes to SQLite, which releases it with sqlite3_free; it must
        // not be freed or touched here afterwards.
        sqlite3_result_text64(context, out, static_cast<sqlite3_uint64>(size), sqlite3_free, SQLITE_UTF8);
        return;
    }
    std::string folded = foldCase(std::string_view(bytes, static_cast<std::size_t>(size)));
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void indexTextFunction(sqlite3_context* context, int, sqlite3_value** values) {
    std::string text;
    if (const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[0])))
        text = foldCase(std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(values[0]))));
    // "Ab" becomes "ab" plus two padding characters, so the runs of three start at "a" and at "b".
    // A NULL argument leaves the padding alone.
    text += indexTextPadding;
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Whether folded `term` occurs in foldCase(text), read as SQL text: up to its first NUL.
bool foldedContains(std::string_view term, std::string_view text) {
    if (isAscii(text)) {
        // Without a NUL, find returns npos and min keeps the full size; "ab\0cd" is cut to "ab".
        text = text.substr(0, std::min(text.size(), text.find('\0')));
        if (term.size() > text.size()) return false;
        // ASCII folds to ASCII: compare lower-cased bytes in place, without a copy.
        for (std::size_t i = 0; i + term.size() <= text.size(); ++i) {
            // For term "bc" in "ABC", offset 0 fails on "a" against "b", and offset 1 matches both
            // bytes. A term with non-ASCII bytes cannot match here, as every byte of the text is
            // below 0x80.
            std::size_t j = 0;
            while (j < term.size()) {
                char c = text[i + j];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                if (c != term[j]) break;
                ++j;
            }
            if (j == term.size()) return true;
        }
        return false;
    }
    std::string folded = foldCase(text);
    std::string_view shown(folded.data(), std::min(folded.size(), folded.find('\0')));
    return shown.find(term) != std::string_view::npos;
}

// The term is compared as given, not folded here: an unfolded "Test" would never match, because
// the text side is always lower-cased. A NULL term gives NULL, not 0.
void containsFunction(sqlite3_context* context, int count, sqlite3_value** values) {
    const auto* termBytes = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
    if (!termBytes) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view term(termBytes, static_cast<std::size_t>(sqlite3_value_bytes(values[0])));
    for (int i = 1; i < count; ++i) {
        // NULL reads as empty text, which holds no (non-empty) term.
        if (sqlite3_value_type(values[i]) == SQLITE_NULL) continue;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
        if (!bytes) continue;
        if (foldedContains(term, std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(values[i]))))) {
            // The first hit settles the answer, so later texts are neither converted nor folded.
            sqlite3_result_int(context, 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

}  // namespace

// Non-ASCII text goes from UTF-8 to UTF-16, is folded there and goes back to UTF-8. If ICU reports
// a failure at one of these steps, the input is returned unfolded instead of an error.
std::string foldCase(std::string_view text) {
    // ASCII folds to ASCII lower case; most stored text is ASCII, so skip ICU for it.
    if (isAscii(text)) {
        return asciiLower(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // UTF-8 never needs more UTF-16 units than it has bytes, substituted characters included, so
    // this size is enough without a retry.
    std::vector<UChar> source(text.size() + 1);
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    source.resize(static_cast<std::size_t>(length));

    // Folding can grow the text (ß -> ss); ask ICU for the size when the first try is short.
    std::vector<UChar> folded(source.size() + 16);
    status = U_ZERO_ERROR;
    int32_t foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source.data(),
                                         static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
    // Twenty "ß" are 20 units with room for 36, but fold to 40; ICU then reports 40 and the second
    // call has the space it needs.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        folded.resize(static_cast<std::size_t>(foldedLength));
        // ICU functions do nothing when the status passed in already holds a failure, so it has to
        // be cleared before the retry.
        status = U_ZERO_ERROR;
        foldedLength = u_strFoldCase(folded.data(), static_cast<int32_t>(folded.size()), source.data(),
                                     static_cast<int32_t>(source.size()), U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status)) return std::string(text);

    // One UTF-16 unit takes at most three UTF-8 bytes, and a surrogate pair takes four for its two
    // units. A lone "é" reserves three bytes, uses two, and the final resize drops the rest.
    std::string result(static_cast<std::size_t>(foldedLength) * 3, '\0');
    int32_t utf8Length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &utf8Length, folded.data(), foldedLength,
                &status);
    if (U_FAILURE(status)) return std::string(text);
    result.resize(static_cast<std::size_t>(utf8Length));
    return result;
}

int registerFoldFunction(sqlite3* db) {
    // SQLITE_DETERMINISTIC promises equal results for equal arguments, so the callbacks must not
    // come to depend on outside state. SQLITE_INNOCUOUS lets triggers and views call them even
    // where the schema is not trusted.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    std::string name(foldFunctionName);
    int code = sqlite3_create_function_v2(db, name.c_str(), 1, flags, nullptr, foldFunction, nullptr, nullptr, nullptr);
    // Registration stops at the first failure, and functions registered before it stay on the
    // handle.
    if (code != SQLITE_OK) return code;
    name = indexTextFunctionName;
    code = sqlite3_create_function_v2(db, name.c_str(), 1, flags, nullptr, indexTextFunction, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return code;
    name = foldedContainsFunctionName;
    // The argument count of -1 accepts a varying number of texts after the term.
    return sqlite3_create_function_v2(db, name.c_str(), -1, flags, nullptr, containsFunction, nullptr, nullptr, nullptr);
}

}  // namespace nalvo::store
