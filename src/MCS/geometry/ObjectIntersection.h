#pragma once

// The boundary test of a scene object, whatever its kind: the navigator's exit test of the object a photon
// is in and its entry test of a child are the same call. On entry distance is the bound and face the surface
// not to find again (a box face 1 to 6, a triangle index, -1 none); a hit replaces the distance and, except
// for a sphere, the face.

#include "MCS/geometry/BaseObject.h"
#include "MCS/geometry/Meshed.h"
#include "MCS/geometry/RayTests.h"

#include <glm/vec3.hpp>

QUILLON_HD inline bool intersectObject(const BaseObject& object, glm::vec3 p, glm::vec3 d, float& distance, int& face) {
    switch (object.type) {
    case ObjectType::Aabb:
        return intersectBox(distance, face, p - object.position, d, object.bounds_min, object.bounds_max);
    case ObjectType::Obb:
        // The direction is not normalised in the local frame, so distances stay world distances.
        return intersectBox(distance, face, object.inverse_rotation * (p - object.position),
                            object.inverse_rotation * d, object.bounds_min, object.bounds_max);
    case ObjectType::Sphere:
        return intersectSphere(distance, p, d, object.position, static_cast<const Sphere&>(object).radius);
    case ObjectType::Meshed:
        return static_cast<const Meshed&>(object).intersect(p, d, distance, face);
    default:
        return false;
    }
}
