// The matrices of Shift-drags on selected objects: scale, rotation and translation per mouse move.

#include "widgets/viewer3d/SelectionDrag.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Camera looking down -z at a selection centred on (1, 2, 3).
DragView frontView() {
    DragView view;
    view.viewUp = {0, 2, 0}; // not normalised on purpose
    view.viewNormal = {0, 0, 1};
    view.centre = {1, 2, 3};
    view.focalDistance = 4;
    return view;
}

glm::dvec3 apply(const glm::dmat4& m, const glm::dvec3& p) {
    return glm::dvec3(m * glm::dvec4(p, 1.0));
}

struct ScaleCase {
    const char* what;
    double dy; // last y - new y (VTK y upward: a move up gives a negative dy)
    double expected;
};

class RightDragScale : public ::testing::TestWithParam<ScaleCase> {};

} // namespace

TEST_P(RightDragScale, UniformAboutTheCentreWithinHalfAndDouble) {
    const ScaleCase c = GetParam();
    EXPECT_DOUBLE_EQ(selectionDragScale(c.dy), c.expected) << c.what;
    const glm::dmat4 m = selectionDragIncrement(DragButton::Right, 0.0, c.dy, frontView());
    const glm::dvec3 centre = frontView().centre;
    // The centre stays; a point one unit away on each axis ends c.expected away.
    EXPECT_NEAR(glm::length(apply(m, centre) - centre), 0.0, 1e-12) << c.what;
    for (const glm::dvec3 offset : {glm::dvec3(1, 0, 0), glm::dvec3(0, 1, 0), glm::dvec3(0, 0, 1)}) {
        const glm::dvec3 moved = apply(m, centre + offset) - centre;
        EXPECT_NEAR(glm::length(moved - offset * c.expected), 0.0, 1e-12) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, RightDragScale,
                         ::testing::Values(ScaleCase{"250 px up", -250.0, 1.5}, ScaleCase{"250 px down", 250.0, 0.5},
                                           ScaleCase{"2000 px up, clamped", -2000.0, 2.0},
                                           ScaleCase{"2000 px down, clamped (would mirror)", 2000.0, 0.5},
                                           ScaleCase{"500 px down (would collapse)", 500.0, 0.5},
                                           ScaleCase{"horizontal only", 0.0, 1.0}));

TEST(LeftDrag, QuarterDegreePerPixelAboutTheCentre) {
    const DragView view = frontView();
    // 4 px to the right: dx = -4. The drag in world directions is (-4, 0, 0); the axis (-4, 0, 0) x (0, 0, 1)
    // is +y, so points turn by 1 degree about y through the centre.
    const glm::dmat4 m = selectionDragIncrement(DragButton::Left, -4.0, 0.0, view);
    const double oneDegree = 3.14159265 / 180.0;
    const glm::dmat4 expected = glm::translate(glm::dmat4(1.0), view.centre) *
                                glm::rotate(glm::dmat4(1.0), oneDegree, glm::dvec3(0, 1, 0)) *
                                glm::translate(glm::dmat4(1.0), -view.centre);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(m[c][r], expected[c][r], 1e-12) << c << "," << r;
        }
    }
    // 3 px up and 4 px across is 5 px of drag: 1.25 degrees, whatever the direction.
    const glm::dmat4 diagonal = selectionDragIncrement(DragButton::Left, 4.0, -3.0, view);
    const glm::dvec3 arm = apply(diagonal, view.centre + glm::dvec3(0, 0, 1)) - view.centre;
    EXPECT_NEAR(std::acos(glm::dot(arm, glm::dvec3(0, 0, 1))), 1.25 * oneDegree, 1e-9);
    EXPECT_NEAR(glm::length(apply(diagonal, view.centre) - view.centre), 0.0, 1e-12);
}

TEST(MiddleDrag, TranslatesWithTheMouseScaledByTheFocalDistance) {
    const DragView view = frontView();
    // 100 px right and 50 px up: dx = -100, dy = -50; the objects follow the mouse by d / 2000 per pixel.
    const glm::dmat4 m = selectionDragIncrement(DragButton::Middle, -100.0, -50.0, view);
    const glm::dvec3 shift = apply(m, glm::dvec3(0.0));
    EXPECT_NEAR(shift.x, 100.0 * 4 / 2000, 1e-12);
    EXPECT_NEAR(shift.y, 50.0 * 4 / 2000, 1e-12);
    EXPECT_NEAR(shift.z, 0.0, 1e-12);
    // A translation: directions are unchanged.
    EXPECT_NEAR(glm::length(apply(m, glm::dvec3(1, 1, 1)) - glm::dvec3(1, 1, 1) - shift), 0.0, 1e-12);
}
