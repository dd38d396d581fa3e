/*
 * Chooses the swipe buttons of a row and turns a drag offset into button positions and a resting
 * state. A positive offset uncovers the leading edge, a negative one the trailing edge. Both
 * swipeSettle and swipeButtonBoxes measure against fullSwipeDistance, so the single wide button
 * appears at the same distance at which letting go counts as a full swipe.
 */
#include "viewrules/list/SwipeActions.h"

#include <algorithm>
#include <cmath>

namespace nalvo::list {

// The first button of an edge lies outermost and is the one a full swipe shows, so the order of
// the pushes matters: Trash comes before Archive. Drafts get no buttons on either side, and Trash
// offers only Restore on the trailing one.
SwipeEdges swipeActions(const model::MailThread& thread, const std::optional<std::string>& mailboxSystemLabel) {
    SwipeEdges edges;
    const bool inDrafts = mailboxSystemLabel == "DRAFT";
    const bool inTrash = mailboxSystemLabel == "TRASH";
    const bool hasUnread = std::any_of(thread.messages.begin(), thread.messages.end(),
                                       [](const auto& message) { return message.isUnread; });
    const bool inInbox = std::any_of(thread.messages.begin(), thread.messages.end(), [](const auto& message) {
        return std::find(message.labelIds.begin(), message.labelIds.end(), "INBOX") != message.labelIds.end();
    });
    if (!inDrafts) {
        edges.leading.push_back(hasUnread ? SwipeAction{SwipeCommand::markRead, "Read", "envelope.open", SwipeTint::blue}
                                          : SwipeAction{SwipeCommand::markUnread, "Unread", "envelope.badge",
                                                        SwipeTint::blue});
    }
    if (inTrash) {
        edges.trailing.push_back({SwipeCommand::restore, "Restore", "arrow.uturn.backward", SwipeTint::green});
    } else if (!inDrafts) {
        edges.trailing.push_back({SwipeCommand::trash, "Trash", "trash", SwipeTint::destructive});
        if (inInbox) edges.trailing.push_back({SwipeCommand::archive, "Archive", "archivebox", SwipeTint::orange});
    }
    return edges;
}

double fullSwipeDistance(double rowWidth, std::size_t buttonCount) {
    // The second term keeps the threshold past the full width of the buttons, so that on a narrow
    // row they can all be uncovered before a full swipe begins.
    return std::max(fullSwipeFraction * rowWidth, static_cast<double>(buttonCount) * swipeButtonWidth + fullSwipeMargin);
}

SwipeSettle swipeSettle(double offset, double rowWidth, std::size_t buttonCount) {
    const double distance = std::abs(offset);
    // Without this early return, an edge with no buttons would count as revealed even at offset 0,
    // because half of zero width is 0.
    if (buttonCount == 0) return SwipeSettle::closed;
    if (distance >= fullSwipeDistance(rowWidth, buttonCount)) return SwipeSettle::full;
    // Half of the buttons shown is enough to keep them open.
    if (distance >= static_cast<double>(buttonCount) * swipeButtonWidth / 2) return SwipeSettle::revealed;
    return SwipeSettle::closed;
}

double revealedSwipeOffset(std::size_t buttonCount, bool leadingEdge) {
    const double width = static_cast<double>(buttonCount) * swipeButtonWidth;
    return leadingEdge ? width : -width;
}

std::vector<SwipeButtonBox> swipeButtonBoxes(double offset, double rowWidth, std::size_t buttonCount) {
    std::vector<SwipeButtonBox> boxes;
    const double strip = std::min(std::abs(offset), rowWidth);
    if (buttonCount == 0 || strip <= 0) return boxes;
    const bool leading = offset > 0;
    // Mirrors the layout for the trailing edge. Short of a full swipe, an offset of -120 on a row
    // 300 wide with two buttons gives each 60: the first at x = 240, the second at x = 180.
    const auto place = [&](std::size_t index, double fromOuterEdge, double width) {
        const double x = leading ? fromOuterEdge : rowWidth - fromOuterEdge - width;
        boxes.push_back({index, x, width});
    };
    if (std::abs(offset) >= fullSwipeDistance(rowWidth, buttonCount)) {
        // Past the threshold, the first button takes the whole strip and the others get no box.
        place(0, 0, strip);
        return boxes;
    }
    const double share = strip / static_cast<double>(buttonCount);
    for (std::size_t index = 0; index < buttonCount; ++index) place(index, share * static_cast<double>(index), share);
    return boxes;
}

}  // namespace nalvo::list
