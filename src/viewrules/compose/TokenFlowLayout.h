#pragma once

#include <optional>
#include <span>
#include <vector>

namespace nalvo::compose {

// Children laid out left to right and wrapped like words: the recipient tokens and
// the input after them. A child starts a new line when the line holds one already
// and the child would end past the width; a child wider than the width alone stays
// on its line. Lines are left-aligned, children top-aligned; no trailing spacing.
struct TokenFlowLayout {
    struct Size {
        double width = 0;
        double height = 0;
        friend bool operator==(const Size&, const Size&) = default;
    };
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    double horizontalSpacing = 6;
    double verticalSpacing = 6;

    // The size for a proposed width (none: unlimited) given the children's ideal sizes.
    Size sizeThatFits(std::optional<double> proposedWidth, std::span<const Size> children) const;
    // The top-left corner of each child in bounds starting at (minX, minY), maxX wide.
    std::vector<Point> placements(double minX, double minY, double maxX, std::span<const Size> children) const;
};

}  // namespace nalvo::compose
