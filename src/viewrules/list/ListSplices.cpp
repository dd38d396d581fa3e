/*
 * Works out the edits that turn one list of ids into another while leaving alone the items that
 * keep their relative order. Each new item is mapped to its old position, a longest increasing run
 * of those positions picks the items to keep, and every gap between kept items becomes at most one
 * splice. Positions count in the list as the earlier splices have already left it, so the splices
 * must be applied front to back.
 */
#include "viewrules/list/ListSplices.h"

#include <algorithm>
#include <unordered_map>

namespace nalvo::list {

namespace {

// Indices into `values` of a longest strictly increasing subsequence, skipping
// negative entries (O(n log n)).
std::vector<std::size_t> longestIncreasing(const std::vector<long>& values) {
    // For {2, 0, 1}: index 0 starts a run, index 1 replaces it because 0 is a smaller tail, and
    // index 2 extends that run, so the result is {1, 2}.
    std::vector<std::size_t> tails;  // index of the smallest tail of each length
    std::vector<long> previous(values.size(), -1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0) continue;
        // The values behind `tails` rise strictly, which the binary search needs. An equal value
        // replaces a tail rather than extending the run, so no old position is used twice.
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](std::size_t index, long value) { return values[index] < value; });
        if (at != tails.begin()) previous[i] = static_cast<long>(*(at - 1));
        if (at == tails.end()) tails.push_back(i);
        else *at = i;
    }
    std::vector<std::size_t> result;
    if (tails.empty()) return result;
    // Follows the predecessor links back from the end of the longest run until -1, which is why
    // the links are signed; the order comes out backwards and is reversed below.
    for (long i = static_cast<long>(tails.back()); i >= 0; i = previous[static_cast<std::size_t>(i)])
        result.push_back(static_cast<std::size_t>(i));
    std::reverse(result.begin(), result.end());
    return result;
}

}  // namespace

std::vector<ListSplice> listSplices(const std::vector<std::string>& from, const std::vector<std::string>& to) {
    std::unordered_map<std::string, long> oldIndex;
    // For an id repeated in `from`, emplace keeps the first index; later copies are never matched
    // and so are removed.
    for (std::size_t i = 0; i < from.size(); ++i) oldIndex.emplace(from[i], static_cast<long>(i));
    // For each new item, its old position (-1: new, or a repeated id).
    std::vector<long> oldPositions(to.size(), -1);
    std::unordered_map<std::string, bool> seen;
    for (std::size_t i = 0; i < to.size(); ++i) {
        if (!seen.emplace(to[i], true).second) continue;
        if (const auto found = oldIndex.find(to[i]); found != oldIndex.end()) oldPositions[i] = found->second;
    }
    std::vector<ListSplice> splices;
    std::size_t position = 0;
    std::size_t oldAt = 0;
    std::size_t newAt = 0;
    // Closes the gap before a kept item, or before the end. Removed items leave no room behind, so
    // `position` moves on only by the inserted ones.
    const auto emit = [&](std::size_t oldEnd, std::size_t newEnd) {
        const std::size_t removed = oldEnd - oldAt;
        const std::size_t inserted = newEnd - newAt;
        if (removed || inserted) splices.push_back({position, removed, newAt, inserted});
        position += inserted;
    };
    // From {a, b, c} to {c, a, b}, a and b are kept: c is inserted at 0, then the old c is removed
    // at 3, giving {0, 0, 0, 1} and {3, 1, 3, 0}.
    for (const std::size_t newIndex : longestIncreasing(oldPositions)) {
        const auto oldIndexKept = static_cast<std::size_t>(oldPositions[newIndex]);
        emit(oldIndexKept, newIndex);
        position += 1;
        oldAt = oldIndexKept + 1;
        newAt = newIndex + 1;
    }
    emit(from.size(), to.size());
    return splices;
}

}  // namespace nalvo::list
