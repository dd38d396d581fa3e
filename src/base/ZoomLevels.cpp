/*
 * Checks percentages against the ascending table zoomLevels and moves along it by index, keeping
 * no state between calls.
 */
#include "base/ZoomLevels.h"

#include <algorithm>

namespace nalvo {

bool isZoomLevel(std::int64_t percent) {
    return std::find(zoomLevels.begin(), zoomLevels.end(), percent) != zoomLevels.end();
}

std::int64_t steppedZoom(std::int64_t current, std::int64_t step) {
    if (step == 0) return 100;
    const auto found = std::find(zoomLevels.begin(), zoomLevels.end(), current);
    const std::int64_t index = found == zoomLevels.end() ? 2 : found - zoomLevels.begin();
    const std::int64_t last = static_cast<std::int64_t>(zoomLevels.size()) - 1;
    // Clamp before adding too, so a huge step cannot overflow.
    const std::int64_t clampedStep = std::clamp<std::int64_t>(step, -last, last);
    // From 175 (index 6) a step of 3 gives index 9, which is clamped to 7 and returns 200.
    return zoomLevels[static_cast<std::size_t>(std::clamp<std::int64_t>(index + clampedStep, 0, last))];
}

}  // namespace nalvo
