#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nalvo::list {

// One change of a list model: at `position`, remove `removed` items, then insert
// the new sequence's items [insertFrom, insertFrom + inserted).
struct ListSplice {
    std::size_t position = 0;
    std::size_t removed = 0;
    std::size_t insertFrom = 0;
    std::size_t inserted = 0;

    friend bool operator==(const ListSplice&, const ListSplice&) = default;
};

// The splices, applied in order, that turn the `from` id sequence into `to` while
// keeping the longest run of items that stay in the same relative order: kept
// items are never removed, so selection, focus and scroll stay with them.
std::vector<ListSplice> listSplices(const std::vector<std::string>& from, const std::vector<std::string>& to);

}  // namespace nalvo::list
