/*
 * Turns one mouse move into a world matrix: the move is expressed along the camera's right and up
 * directions, and the button picks rotation, translation or scale.
 */
#include "widgets/viewer3d/SelectionDrag.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace {

constexpr double minimumScale = 0.5;
constexpr double maximumScale = 2.0;

glm::dmat4 aboutCentre(const glm::dvec3& centre, const glm::dmat4& m) {
    return glm::translate(glm::dmat4(1.0), centre) * m * glm::translate(glm::dmat4(1.0), -centre);
}

} // namespace

double selectionDragScale(double dy) {
    // Moving up 100 pixels gives dy = -100 and a factor of 1.2; dy = 400 would give 0.2 and is
    // held at 0.5.
    return std::clamp(1.0 - dy / 500.0, minimumScale, maximumScale);
}

glm::dmat4 selectionDragIncrement(DragButton button, double dx, double dy, const DragView& view) {
    const glm::dvec3 up = glm::normalize(view.viewUp);
    const glm::dvec3& normal = view.viewNormal;
    const glm::dvec3 right = glm::normalize(glm::cross(up, normal));
    const glm::dvec3 drag = right * dx + up * dy;
    switch (button) {
    case DragButton::Left: {
        const double angle = std::sqrt(dx * dx + dy * dy) * 3.14159265 / 720.0;
        const glm::dvec3 axis = glm::cross(drag, normal);
        // Normalising a zero axis would fill the matrix with NaN, so a move without length leaves
        // the objects as they are.
        if (angle == 0.0 || glm::length(axis) == 0.0) {
            return glm::dmat4(1.0);
        }
        return aboutCentre(view.centre, glm::rotate(glm::dmat4(1.0), angle, glm::normalize(axis)));
    }
    case DragButton::Middle:
        return glm::translate(glm::dmat4(1.0), -drag * view.focalDistance / 2000.0);
    case DragButton::Right: {
        const double s = selectionDragScale(dy);
        return aboutCentre(view.centre, glm::scale(glm::dmat4(1.0), glm::dvec3(s)));
    }
    }
    return glm::dmat4(1.0);
}
