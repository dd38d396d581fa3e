#pragma once

#include <cstdint>
#include <optional>

namespace nalvo::ui {

// A request counter that asks a view to move keyboard focus once. A positive token
// that differs from the last one applied is one request; 0 or below asks for nothing
// and forgets the last one, so the owner's usual 1, reset to 0, 1 again is two
// requests.
class FocusTokenGate {
public:
    // True when `token` is a new request (and records it as applied).
    bool accept(std::int64_t token);
    std::int64_t lastApplied() const { return last_; }
    // As a token of 0 does: the owner reset its counter.
    void forget() { last_ = 0; }

private:
    std::int64_t last_ = 0;
};

// The row a list focus request selects or reveals: row 0 when scrolling to the top,
// else the preferred row clamped into the list; none for an empty list.
std::optional<std::int64_t> columnFocusRow(std::int64_t preferredRow, bool scrollToTop, std::int64_t rowCount);

}  // namespace nalvo::ui
