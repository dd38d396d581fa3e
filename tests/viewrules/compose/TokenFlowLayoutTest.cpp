/*
 * Lays children out in rows like words, with a gap of 6 both ways, and checks that the measured
 * size and the placed points agree. A child moves to the next row when it would pass the right
 * edge; measuring takes a width that may be absent, placing takes real bounds.
 */
#include "viewrules/compose/TokenFlowLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace nalvo::compose {
namespace {

using Size = TokenFlowLayout::Size;
using Point = TokenFlowLayout::Point;

TEST(TokenFlowLayout, SizesAndPlacesChildrenLikeWords) {
    const std::vector<Size> threeSquares{{50, 20}, {50, 20}, {50, 20}};
    const struct {
        const char* name;
        std::vector<Size> children;
        std::optional<double> width;
        Size size;
        std::vector<Point> placed;
    } cases[] = {
        {"third wraps at 160: 162 is too wide", threeSquares, 160, {106, 46}, {{0, 0}, {56, 0}, {0, 26}}},
        {"exactly 162 fits one line", threeSquares, 162, {162, 20}, {{0, 0}, {56, 0}, {112, 0}}},
        {"no width: one line", threeSquares, std::nullopt, {162, 20}, {{0, 0}, {56, 0}, {112, 0}}},
        {"a child wider than the width stays alone", {{300, 20}, {50, 20}}, 100, {300, 46}, {{0, 0}, {0, 26}}},
        {"the next line starts below the tallest", {{50, 30}, {50, 20}, {80, 10}}, 110, {106, 46},
         {{0, 0}, {56, 0}, {0, 36}}},
        {"nothing", {}, 100, {0, 0}, {}},
    };
    // Three squares need 3 x 50 + 2 x 6 = 162. In the row with the 30 high child, the next one
    // starts at 30 + 6 = 36.
    const TokenFlowLayout layout{6, 6};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout.sizeThatFits(c.width, c.children), c.size);
        // Placing has no notion of a missing width, so a very far edge keeps one row.
        const double maxX = c.width.value_or(1e9);
        EXPECT_EQ(layout.placements(0, 0, maxX, c.children), c.placed);
    }
}

TEST(TokenFlowLayout, PlacementStartsAtTheBoundsOrigin) {
    const std::vector<Size> children{{50, 20}, {50, 20}, {50, 20}};
    // The third argument is the right edge, not a width: from 8 to 168 there is room for 160, so
    // the third child wraps.
    const auto placed = TokenFlowLayout{6, 6}.placements(8, 4, 168, children);
    EXPECT_EQ(placed, (std::vector<Point>{{8, 4}, {64, 4}, {8, 30}}));
}

}  // namespace
}  // namespace nalvo::compose
