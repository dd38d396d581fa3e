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

// Characters (code points) of UTF-8 text.
std::size_t codePointCount(std::string_view text);

// The index query that finds every message able to hold all folded terms of three or
// more characters: each of their trigrams, quoted, joined by AND. It finds more than
// the terms (the trigrams need not be adjacent); the LIKE conditions decide. None when
// no term is long enough to use the index.
std::optional<std::string> trigramMatchExpression(const std::vector<std::string>& foldedTerms);

// Whether to rank `candidates` messages one by one rather than walk all `stored`
// messages newest first until `wanted` are found: rare terms are cheaper to rank,
// common ones to walk (the walk stops early).
bool useDirectRanking(std::size_t candidates, std::size_t stored, std::size_t wanted);

}  // namespace nalvo::store
