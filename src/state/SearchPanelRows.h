#pragma once

#include "state/SearchSuggestion.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nalvo::state {

// How the panel numbers its rows in search mode: the shown suggestions first, then
// the "Clear Recent Searches" row while a recent search is among them, then the mail
// rows. The panel draws with it and the state's arrow, Return and click operations
// count with it, so a highlighted index always means the row that shows it.
struct SearchPanelRows {
    enum class Kind { suggestion, clearRecent, mail };
    struct Row {
        Kind kind;
        std::size_t offset;  // within its kind
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::int64_t suggestions = 0;
    bool hasClearRow = false;
    std::int64_t mail = 0;

    // `shown` is the suggestion list as the panel shows it (empty while suggestions are off).
    static SearchPanelRows of(const std::vector<SearchSuggestion>& shown, std::size_t mailRows);

    std::int64_t count() const { return suggestions + (hasClearRow ? 1 : 0) + mail; }
    std::optional<std::int64_t> clearRowIndex() const;
    std::int64_t mailIndex(std::size_t offset) const;
    // None for an index outside the rows.
    std::optional<Row> rowAt(std::int64_t index) const;
};

// The highlight after an arrow key over `rowCount` rows: nothing changes without rows;
// from none a step forward highlights row 0 and a step back nothing; below row 0 the
// highlight goes back to the field (none); past the end it stays on the last row.
std::optional<std::int64_t> movedPanelHighlight(std::optional<std::int64_t> highlight, std::int64_t step,
                                                std::int64_t rowCount);

}  // namespace nalvo::state
