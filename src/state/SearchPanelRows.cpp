/*
 * Converts between a row index and what the row shows, using three stored values: the suggestion
 * count, the clear row flag and the mail count. Both directions assume the same order, so a new
 * kind of row must go into all of them. With 4 suggestions, a clear row and 10 mail rows, row 4
 * clears, mail starts at 5 and row 7 is mail offset 2.
 */
#include "state/SearchPanelRows.h"

#include <algorithm>

namespace nalvo::state {

SearchPanelRows SearchPanelRows::of(const std::vector<SearchSuggestion>& shown, std::size_t mailRows) {
    SearchPanelRows rows;
    rows.suggestions = static_cast<std::int64_t>(shown.size());
    rows.hasClearRow = std::ranges::any_of(
        shown, [](const SearchSuggestion& suggestion) { return suggestion.kind == SearchSuggestion::Kind::recent; });
    rows.mail = static_cast<std::int64_t>(mailRows);
    return rows;
}

std::optional<std::int64_t> SearchPanelRows::clearRowIndex() const {
    if (!hasClearRow) return std::nullopt;
    return suggestions;
}

std::int64_t SearchPanelRows::mailIndex(std::size_t offset) const {
    return suggestions + (hasClearRow ? 1 : 0) + static_cast<std::int64_t>(offset);
}

std::optional<SearchPanelRows::Row> SearchPanelRows::rowAt(std::int64_t index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    if (index < suggestions) return Row{Kind::suggestion, static_cast<std::size_t>(index)};
    if (hasClearRow && index == suggestions) return Row{Kind::clearRecent, 0};
    return Row{Kind::mail, static_cast<std::size_t>(index - mailIndex(0))};
}

std::optional<std::int64_t> movedPanelHighlight(std::optional<std::int64_t> highlight, std::int64_t step,
                                                std::int64_t rowCount) {
    if (rowCount <= 0) return highlight;
    if (!highlight) return step >= 1 ? std::optional<std::int64_t>(0) : std::nullopt;
    const std::int64_t next = *highlight + step;
    // Of 5 rows, 4 plus 1 stays at 4, and 0 minus 1 leaves the rows.
    if (next < 0) return std::nullopt;
    return std::min(next, rowCount - 1);
}

}  // namespace nalvo::state
