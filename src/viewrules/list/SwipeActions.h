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
// the edge's first action.
inline constexpr double fullSwipeFraction = 0.4;

}  // namespace nalvo::list
