/*
 * Measures and places a wrapping row of children in two separate passes: sizeThatFits gives the
 * space needed, placements the corners. Both walk the children once in order and break lines by
 * the same width rule, so a change to the rule belongs in both.
 */
#include "viewrules/compose/TokenFlowLayout.h"

#include <algorithm>
#include <limits>

namespace nalvo::compose {

TokenFlowLayout::Size TokenFlowLayout::sizeThatFits(std::optional<double> proposedWidth,
                                                    std::span<const Size> children) const {
    const double available = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    double x = 0, y = 0, lineHeight = 0, widest = 0;
    for (const Size& child : children) {
        // Here x is the end of the last child, so the spacing is added: with a width of 100,
        // children of 50 and 45 need 101 and wrap.
        if (x > 0 && x + horizontalSpacing + child.width > available) {
            y += lineHeight + verticalSpacing;
            lineHeight = std::max(0.0, child.height);
            x = child.width;
        } else {
            x += child.width + (x > 0 ? horizontalSpacing : 0);
            lineHeight = std::max(lineHeight, child.height);
        }
        widest = std::max(widest, x);
    }
    return {widest, y + lineHeight};
}

std::vector<TokenFlowLayout::Point> TokenFlowLayout::placements(double minX, double minY, double maxX,
                                                                std::span<const Size> children) const {
    std::vector<Point> result;
    result.reserve(children.size());
    double x = minX, y = minY, lineHeight = 0;
    for (const Size& child : children) {
        // Here x already includes the spacing.
        if (x > minX && x + child.width > maxX) {
            x = minX;
            y += lineHeight + verticalSpacing;
            lineHeight = 0;
        }
        result.push_back({x, y});
        lineHeight = std::max(lineHeight, child.height);
        x += child.width + horizontalSpacing;
    }
    return result;
}

}  // namespace nalvo::compose
