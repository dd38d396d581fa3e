/*
 * Filters repeated focus requests and chooses the row that receives focus.
 */
#include "viewrules/common/FocusToken.h"

#include <algorithm>

namespace nalvo::ui {

bool FocusTokenGate::accept(std::int64_t token) {
    if (token <= 0) {
        // Forgetting the token lets its number count again: 1, 1, 0, 1 gives true, false, false,
        // true.
        last_ = 0;
        return false;
    }
    if (token == last_) return false;
    last_ = token;
    return true;
}

std::optional<std::int64_t> columnFocusRow(std::int64_t preferredRow, bool scrollToTop, std::int64_t rowCount) {
    // Must precede the clamp, whose upper bound would be -1, below its lower bound.
    if (rowCount < 1) return std::nullopt;
    const std::int64_t row = scrollToTop ? 0 : preferredRow;
    return std::clamp<std::int64_t>(row, 0, rowCount - 1);
}

}  // namespace nalvo::ui
