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
// Registers it; returns SQLite's result code.
int registerFoldFunction(sqlite3* db);

}  // namespace nalvo::store
