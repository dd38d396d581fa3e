#pragma once

#include "model/MailThread.h"

#include <optional>
#include <string>
#include <vector>

namespace nalvo::list {

enum class SwipeCommand { markRead, markUnread, restore, trash, archive };
enum class SwipeTint { blue, green, orange, destructive };

struct SwipeAction {
    SwipeCommand command;
    std::string title;
    std::string symbol;
    SwipeTint tint;

    friend bool operator==(const SwipeAction&, const SwipeAction&) = default;
};

// The buttons of each edge, first button first; a full swipe runs the first.
struct SwipeEdges {
    std::vector<SwipeAction> leading;
    std::vector<SwipeAction> trailing;

    friend bool operator==(const SwipeEdges&, const SwipeEdges&) = default;
};

SwipeEdges swipeActions(const model::MailThread& thread, const std::optional<std::string>& mailboxSystemLabel);

// How far a horizontal swipe has to travel, as a share of the row's width, to run
// the edge's first action; never before all of the edge's buttons were shown.
inline constexpr double fullSwipeFraction = 0.4;
inline constexpr double swipeButtonWidth = 74;
inline constexpr double fullSwipeMargin = 48;

// The swipe offset (positive uncovers the leading edge, negative the trailing one)
// from which letting go runs the edge's first action.
double fullSwipeDistance(double rowWidth, std::size_t buttonCount);

// Where a row rests when the swipe that moved it to `offset` ends: closed, with the
// edge's buttons shown, or running the first of them.
enum class SwipeSettle { closed, revealed, full };
SwipeSettle swipeSettle(double offset, double rowWidth, std::size_t buttonCount);
// The offset at which an edge's `buttonCount` buttons show in full.
double revealedSwipeOffset(std::size_t buttonCount, bool leadingEdge);

// The buttons in the strip an offset uncovers (x from the row's leading edge): the
// first at the outer edge, all sharing the strip; past the full-swipe point the first
// alone fills it.
struct SwipeButtonBox {
    std::size_t index = 0;
    double x = 0;
    double width = 0;
    friend bool operator==(const SwipeButtonBox&, const SwipeButtonBox&) = default;
};
std::vector<SwipeButtonBox> swipeButtonBoxes(double offset, double rowWidth, std::size_t buttonCount);

}  // namespace nalvo::list
