#pragma once

// Views, meshes and reference chords for the mesh projection tests.
//
// The views are built with glm the way the acquisition geometry builds them: P = T × S × K × V, with the
// source at z = −d0, the rotation centre at the origin and the detector at z = d1; pixel (x, y) of a scene
// point is the first two coordinates of P·point over the fourth, pixel centres at whole numbers. The
// reference chords are computed independently, in double precision, from the pixel rays of the closed-form
// geometry: u = x·D/(pixel·(z + d0)) + cx in a cone beam, u = M·x/pixel + cx in a parallel beam.

#include "mesh/Mesh.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <limits>
#include <string>
#include <vector>

struct TestView {
    glm::mat4 projection;
    glm::mat4 inverseProjection;
    bool perspective = true;
    double d0 = 0;
    double d1 = 0;
    double magnification = 1; // parallel beam only
    double pixel = 0;         // square pixels, metres
    int width = 0;
    int height = 0;

    // The ray of pixel (x, y) in the scene, in double precision: from the source towards the pixel (cone
    // beam) or from the pixel along −z (parallel beam). `direction` has unit length.
    void pixelRay(double x, double y, glm::dvec3& origin, glm::dvec3& direction) const;
};

TestView coneBeamView(double d0, double d1, int width, int height, double pixel);
TestView parallelBeamView(double magnification, double d1, int width, int height, double pixel);

// A mesh of the generated resources folder ("sphere_d1mm.stl", "cube_1mm.stl"); fails the test when absent.
Mesh resourceMesh(const std::string& name);

// A mesh of the given triangles, each corner its own vertex.
Mesh meshOf(const std::vector<std::array<glm::vec3, 3>>& triangles);

// A convex closed mesh placed by `transform`, as the planes of its faces (double precision).
class ConvexSolid {
public:
    ConvexSolid(const Mesh& mesh, const glm::dmat4& transform);
    // Length of the ray's path inside the solid, by clipping the ray against every face plane; 0 when the
    // ray misses. `direction` has unit length. Only the part of the ray at least `from` along it from the
    // origin counts (the whole line by default).
    double chord(const glm::dvec3& origin, const glm::dvec3& direction,
                 double from = -std::numeric_limits<double>::infinity()) const;

private:
    struct Plane {
        glm::dvec3 outwardNormal;
        glm::dvec3 point;
    };
    std::vector<Plane> planes;
};

// Scale by s (the sample object's millimetre-to-metre 0.001 included by the caller), then translate.
glm::dmat4 placement(double scale, const glm::dvec3& translation = glm::dvec3(0.0));
