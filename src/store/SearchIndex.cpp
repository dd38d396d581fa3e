#include "store/SearchIndex.h"

#include <algorithm>
#include <cctype>

namespace nalvo::store {

namespace {

// A long pasted term needs no more trigrams than this to narrow the search well.
constexpr std::size_t maxTrigramsPerTerm = 24;

bool isBoundary(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !std::isalnum(byte);
}

bool startsCodePoint(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

void appendQuoted(std::string& expression, const std::string& text) {
    expression += '"';
    for (char c : text) {
        if (c == '"') expression += '"';
        expression += c;
    }
    expression += '"';
}

SearchLimits currentLimits;

}  // namespace

const SearchLimits& searchLimits() { return currentLimits; }

SearchLimits replaceSearchLimits(const SearchLimits& limits) {
    SearchLimits previous = currentLimits;
    currentLimits = limits;
    return previous;
}

std::size_t codePointCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), startsCodePoint));
}

std::optional<std::string> trigramMatchExpression(const std::vector<std::string>& foldedTerms) {
    std::vector<std::string> trigrams;
    for (const auto& term : foldedTerms) {
        // The index query language ends a string at a NUL; such a term is left to LIKE.
        if (term.find('\0') != std::string::npos) continue;
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < term.size(); ++i)
            if (startsCodePoint(term[i])) starts.push_back(i);
        starts.push_back(term.size());
        std::vector<std::string> own;
        for (std::size_t i = 0; i + 3 < starts.size(); ++i) own.push_back(term.substr(starts[i], starts[i + 3] - starts[i]));
        if (own.empty()) continue;
        // Runs across a word boundary (a space, a dot) are far rarer than runs inside
        // words, and the index intersects rare runs much faster: when a term has them,
        // they and its first and last run narrow it enough.
        std::vector<std::string> chosen;
        for (const auto& trigram : own)
            if (std::any_of(trigram.begin(), trigram.end(), isBoundary)) chosen.push_back(trigram);
        if (chosen.empty()) {
            chosen = own;
        } else {
            chosen.push_back(own.front());
            chosen.push_back(own.back());
        }
        std::size_t taken = 0;
        for (auto& trigram : chosen) {
            if (taken == maxTrigramsPerTerm) break;
            if (std::find(trigrams.begin(), trigrams.end(), trigram) != trigrams.end()) continue;
            trigrams.push_back(std::move(trigram));
            ++taken;
        }
    }
    if (trigrams.empty()) return std::nullopt;
    std::string expression;
    for (const auto& trigram : trigrams) {
        if (!expression.empty()) expression += " AND ";
        appendQuoted(expression, trigram);
    }
    return expression;
}

bool useDirectRanking(std::size_t candidates, std::size_t stored, std::size_t wanted) {
    // A row lookup with its check costs about as much as a dozen steps of the walk, which
    // passes about stored * wanted / candidates messages when candidates are spread
    // evenly, and checks the candidates it meets.
    const double n = static_cast<double>(candidates);
    const double walked =
        std::min(static_cast<double>(stored), static_cast<double>(stored) * static_cast<double>(wanted) / n);
    return n <= walked / 12.0 + std::min(n, static_cast<double>(wanted));
}

std::optional<std::string> anyTrigramExpression(const std::vector<std::string>& trigrams) {
    if (trigrams.empty()) return std::nullopt;
    std::string expression = "(";
    for (const auto& trigram : trigrams) {
        if (trigram.find('\0') != std::string::npos) return std::nullopt;
        if (expression.size() > 1) expression += " OR ";
        appendQuoted(expression, trigram);
    }
    return expression + ")";
}

}  // namespace nalvo::store
