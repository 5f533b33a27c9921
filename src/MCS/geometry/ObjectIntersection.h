#pragma once

// The boundary tests of a scene object, whatever its kind: the navigator's exit test of the object a photon
// is in and its entry test of a child. On entry distance is the bound and face the surface not to find again
// (a box face 1 to 6, a triangle index, -1 none); a hit replaces the distance and, except for a sphere, the
// face.
//
// A photon that crosses a boundary stops a push-back short of it: after an entry it stands just outside the
// object it is in, after an exit just inside the object it has left. So the exit of a box or a sphere is the
// crossing ahead on the far side whatever the excluded face, and the entry is a crossing ahead from outside
// only. A mesh finds its nearest triangle ahead in both roles, skipping the excluded one.

#include "MCS/geometry/BaseObject.h"
#include "MCS/geometry/Meshed.h"
#include "MCS/geometry/RayTests.h"

#include <glm/vec3.hpp>

// The exit of the object the photon at p, flying along the unit direction d, is in. A photon outside a box
// or a sphere that its ray does not cross leaves at distance 0 (face -1 for a box).
QUILLON_HD inline bool exitObject(const BaseObject& object, glm::vec3 p, glm::vec3 d, float& distance, int& face) {
    switch (object.type) {
    case ObjectType::Aabb:
        return exitBox(distance, face, p - object.position, d, object.bounds_min, object.bounds_max);
    case ObjectType::Obb:
        // The direction is not normalised in the local frame, so distances stay world distances.
        return exitBox(distance, face, object.inverse_rotation * (p - object.position), object.inverse_rotation * d,
                       object.bounds_min, object.bounds_max);
    case ObjectType::Sphere:
        return exitSphere(distance, p, d, object.position, static_cast<const Sphere&>(object).radius);
    case ObjectType::Meshed:
        return static_cast<const Meshed&>(object).intersect(p, d, distance, face);
    default:
        return false;
    }
}

// The entry into a child object of a photon outside it.
QUILLON_HD inline bool enterObject(const BaseObject& object, glm::vec3 p, glm::vec3 d, float& distance, int& face) {
    switch (object.type) {
    case ObjectType::Aabb:
        return enterBox(distance, face, p - object.position, d, object.bounds_min, object.bounds_max);
    case ObjectType::Obb:
        return enterBox(distance, face, object.inverse_rotation * (p - object.position), object.inverse_rotation * d,
                        object.bounds_min, object.bounds_max);
    case ObjectType::Sphere:
        return enterSphere(distance, p, d, object.position, static_cast<const Sphere&>(object).radius);
    case ObjectType::Meshed:
        return static_cast<const Meshed&>(object).intersect(p, d, distance, face);
    default:
        return false;
    }
}
