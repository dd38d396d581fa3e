#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace nalvo::store {

// Unicode default case folding (ICU) of UTF-8 text; invalid bytes become U+FFFD.
// The local search folds the stored text and the term the same way, so "É" finds
// "é" and "STRASSE" finds "straße" as a substring after folding both.
std::string foldCase(std::string_view text);

// Name of the SQL function over foldCase registered on every connection: fold(NULL)
// is NULL.
inline constexpr std::string_view foldFunctionName = "nalvo_fold";
// nalvo_fold_contains(term, text, ...): 1 when the folded term (a non-empty result of
// foldCase without NUL) occurs in the fold of any of the texts, as
// "nalvo_fold(text) LIKE '%' || term || '%'" with the term's wildcards escaped would
// say; NULL texts read as empty. One call per row, without copies of ASCII text,
// where the LIKE form folds and copies each column.
inline constexpr std::string_view foldedContainsFunctionName = "nalvo_fold_contains";
// nalvo_index_text(text): what the search index holds of a column: the fold (NULL as
// empty text) followed by two padding characters, so that every character of the
// text starts a run of three, and a term of one or two characters is found among
// the index's trigrams that begin with it.
inline constexpr std::string_view indexTextFunctionName = "nalvo_index_text";
inline constexpr std::string_view indexTextPadding = "\x1f\x1f";
// Registers the three; returns SQLite's result code.
int registerFoldFunction(sqlite3* db);

}  // namespace nalvo::store
