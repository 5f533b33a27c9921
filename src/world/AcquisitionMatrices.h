#pragma once

#include <glm/mat4x4.hpp>

#include <vector>

// The matrices of every projection angle of a scan, one entry per projection index in each list (see
// World::getProjectionMatrices). Column-major double matrices acting on column vectors.
struct AcquisitionMatrices {
    std::vector<glm::dmat4> inverseProjections; // glm::inverse of each entry of `projections`
    std::vector<glm::dmat4> transformations;    // scene transformation (sample rotation) per angle
    std::vector<glm::dmat4> projections;        // scene point -> homogeneous detector pixel (u, v, ·, w)
};
