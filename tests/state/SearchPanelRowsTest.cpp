/*
 * Checks, with tables of cases, the index arithmetic of the search panel: which suggestion, clear
 * row or mail result a flat row number stands for, and where a highlight lands after a step. The
 * row count, clear row index, row lookup and mail index must all agree on one numbering. Neither
 * test needs a fixture, since results depend only on the arguments.
 */
#include "state/SearchPanelRows.h"

#include <gtest/gtest.h>

namespace nalvo::state {
namespace {

using Kind = SearchPanelRows::Kind;
using Row = SearchPanelRows::Row;

SearchSuggestion suggestion(SearchSuggestion::Kind kind, std::string query) {
    return SearchSuggestion{kind, query, std::nullopt, query};
}

// One recent suggestion anywhere among those shown is enough to add the clear row. With a person,
// a recent search and one mail result, rows 0 and 1 are suggestions, 2 is the clear row and 3 is
// mail 0, so the count is 4 and row 4 is empty.
TEST(SearchPanelRows, NumberSuggestionsThenTheClearRowThenMail) {
    const auto recent = suggestion(SearchSuggestion::Kind::recent, "invoice");
    const auto person = suggestion(SearchSuggestion::Kind::person, "ann@example.com");
    const auto subject = suggestion(SearchSuggestion::Kind::subject, "Budget");
    struct Case {
        const char* name;
        std::vector<SearchSuggestion> shown;
        std::size_t mail;
        std::int64_t count;
        std::optional<std::int64_t> clearRow;
        std::vector<std::optional<Row>> rows;  // rows 0, 1, ... and one past the end
    };
    const Case cases[] = {
        {"nothing", {}, 0, 0, std::nullopt, {std::nullopt}},
        {"mail only starts at 0", {}, 2, 2, std::nullopt, {Row{Kind::mail, 0}, Row{Kind::mail, 1}, std::nullopt}},
        {"no recent: no clear row, mail at n", {person, subject}, 1, 3, std::nullopt,
         {Row{Kind::suggestion, 0}, Row{Kind::suggestion, 1}, Row{Kind::mail, 0}, std::nullopt}},
        {"a recent one: clear row at n, mail at n + 1", {person, recent}, 1, 4, 2,
         {Row{Kind::suggestion, 0}, Row{Kind::suggestion, 1}, Row{Kind::clearRecent, 0}, Row{Kind::mail, 0},
          std::nullopt}},
        {"recent searches alone", {recent}, 0, 2, 1, {Row{Kind::suggestion, 0}, Row{Kind::clearRecent, 0}, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = SearchPanelRows::of(c.shown, c.mail);
        EXPECT_EQ(rows.count(), c.count);
        EXPECT_EQ(rows.clearRowIndex(), c.clearRow);
        // A negative index gives no row.
        EXPECT_EQ(rows.rowAt(-1), std::nullopt);
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(rows.rowAt(static_cast<std::int64_t>(i)), c.rows[i]) << i;
        // A mail row's index leads back to the same mail row.
        for (std::size_t j = 0; j < c.mail; ++j) EXPECT_EQ(rows.rowAt(rows.mailIndex(j)), (Row{Kind::mail, j}));
    }
}

// No value means the highlight is in the search field. From there a downward step of any size
// lands on row 0. From a row, the step is added and limited: 1 + 100 with 3 rows stops at 2, while
// 2 - 10 falls below 0 and returns to the field.
TEST(SearchPanelRows, HighlightMovesStopAtTheEnds) {
    using H = std::optional<std::int64_t>;
    struct Case {
        const char* name;
        H from;
        std::int64_t step;
        std::int64_t rows;
        H to;
    };
    // With zero rows the old value comes back untouched, before any limiting: 4 with a step of -1
    // stays 4.
    const Case cases[] = {
        {"down from the field", std::nullopt, 1, 3, 0},
        {"a long step down from the field still starts at 0", std::nullopt, 5, 3, 0},
        {"up from the field does nothing", std::nullopt, -1, 3, std::nullopt},
        {"down", 0, 1, 3, 1},
        {"down on the last row stays", 2, 1, 3, 2},
        {"far past the end stops on the last row", 1, 100, 3, 2},
        {"up from row 0 goes back to the field", 0, -1, 3, std::nullopt},
        {"far up goes back to the field", 2, -10, 3, std::nullopt},
        {"no rows: nothing changes", std::nullopt, 1, 0, std::nullopt},
        {"no rows keep an old highlight", 4, -1, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(movedPanelHighlight(c.from, c.step, c.rows), c.to);
    }
}

}  // namespace
}  // namespace nalvo::state
