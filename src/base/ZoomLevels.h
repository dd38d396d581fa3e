#pragma once

#include <array>
#include <cstdint>

namespace nalvo {

// The reading and compose zoom percentages, ascending; 100 (index 2) is normal size.
inline constexpr std::array<std::int64_t, 8> zoomLevels{80, 90, 100, 110, 125, 150, 175, 200};

bool isZoomLevel(std::int64_t percent);

// One zoom step from `current`: step 0 gives 100; any other step moves along
// zoomLevels from the current level (a value not in the list counts as 100),
// clamped to the first and last level.
std::int64_t steppedZoom(std::int64_t current, std::int64_t step);

}  // namespace nalvo
