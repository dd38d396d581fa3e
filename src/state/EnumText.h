#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace nalvo::state {

// The texts of one case of a closed set, in the order of the enum's cases: the
// stored raw text, the title shown and the symbol name.
struct EnumTextRow {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

template <class Row, std::size_t N, class Enum>
const Row& enumRow(const std::array<Row, N>& rows, Enum value) {
    return rows[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match of a raw text; anything else gives none.
template <class Enum, class Row, std::size_t N>
std::optional<Enum> enumFromRawText(const std::array<Row, N>& rows, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].raw == text) return static_cast<Enum>(i);
    return std::nullopt;
}

}  // namespace nalvo::state
