#pragma once

// The matrix one mouse move of a Shift-drag applies to the selected objects of the 3-D view, kept apart from
// the interaction style so that it is tested without OpenGL.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

enum class DragButton { Left, Middle, Right };

// Camera and selection as seen when the move is handled.
struct DragView {
    glm::dvec3 viewUp;        // camera view-up (normalised here)
    glm::dvec3 viewNormal;    // unit vector from the focal point towards the camera
    glm::dvec3 centre;        // centre of the selection's bounds
    double focalDistance = 1; // camera distance to its focal point
};

// One increment, in world coordinates (new matrix = increment x current matrix), for a move of (dx, dy)
// display pixels, dx = last x - new x and dy = last y - new y (VTK display positions, y upward):
// - left: rotation about the centre by a quarter of a degree per pixel of the move's length, about the axis
//   (drag in world directions) x view normal;
// - middle: translation by -(drag in world directions) x focalDistance / 2000;
// - right: uniform scale about the centre, 1 - dy / 500 (moving up enlarges), kept within [0.5, 2] so that a
//   fast move never mirrors or collapses the objects.
glm::dmat4 selectionDragIncrement(DragButton button, double dx, double dy, const DragView& view);

// The scale factor of a right-button move of dy pixels (dy as above).
double selectionDragScale(double dy);
