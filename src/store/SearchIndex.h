#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nalvo::store {

// The trigram index of the local search (table message_search) holds every run of
// three characters of the folded subject, sender name, sender address and snippet of
// each message, under the message's rowid.

// Where the search changes its way (see MessageStore::searchMessages).
struct SearchLimits {
    // Candidates the index may name before matches count as dense.
    std::size_t probeCandidates = 3000;
    // Rows checked newest first (plus two per wanted row) before every match is collected.
    std::size_t walkedRows = 3000;
    // Trigrams a short term may begin to narrow the index query.
    std::size_t maxShortTermTrigrams = 32;
};
const SearchLimits& searchLimits();
// Tests set small limits to take every path on a small store; gives the previous ones.
// Not for use while searches run.
SearchLimits replaceSearchLimits(const SearchLimits& limits);

// Characters (code points) of UTF-8 text.
std::size_t codePointCount(std::string_view text);

// The index query that finds every message able to hold all folded terms of three or
// more characters: trigrams of each term (those across word boundaries with the first
// and last, or else all; a few dozen at most), quoted, joined by AND. It finds
// more than the terms (the trigrams need not be adjacent); the term conditions decide.
// None when no term is long enough to use the index.
std::optional<std::string> trigramMatchExpression(const std::vector<std::string>& foldedTerms);

// Whether to check and rank `candidates` messages one by one rather than walk all
// `stored` messages newest first, checking the candidates met, until `wanted` are
// found: few candidates are cheaper to rank, many to walk (it stops early).
bool useDirectRanking(std::size_t candidates, std::size_t stored, std::size_t wanted);

// "(t1 OR t2 ...)" of index trigrams, quoted; none when there are none or one holds a
// NUL (which the query language cannot carry).
std::optional<std::string> anyTrigramExpression(const std::vector<std::string>& trigrams);

}  // namespace nalvo::store
