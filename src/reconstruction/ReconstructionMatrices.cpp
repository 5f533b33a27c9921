/*
 * Builds the matrix of each view that takes voxel indices to detector pixels, and tells whether a
 * changed rotation axis makes the processed stack outdated. Matrices act on column vectors, so
 * each product applies its rightmost factor first.
 */
#include "reconstruction/ReconstructionMatrices.h"

#include "reconstruction/ViewWeights.h"
#include "world/World.h"

#include <glm/gtc/matrix_transform.hpp>

std::vector<glm::mat4> reconstructionMatrices(const World& world, int sliceId) {
    const AcquisitionMatrices acquisition = world.getProjectionMatrices();
    // A negative sliceId means the whole volume and adds no offset.
    const double slice = sliceId >= 0 ? static_cast<double>(sliceId) : 0.0;
    // Moves index 0 to half the extent before the centre: with 5 slices and no volume offset,
    // slice 2 gets -2 + 2 = 0, the middle.
    const glm::dmat4 toCentre =
        glm::translate(glm::dmat4(1.0), glm::dvec3((1.0 - world.volumeSize_x) / 2.0 + world.volumePos_x,
                                                   (1.0 - world.volumeSize_y) / 2.0 + world.volumePos_y,
                                                   (1.0 - world.volumeSize_z) / 2.0 + world.volumePos_z + slice));
    const glm::dmat4 toMetres =
        glm::scale(glm::dmat4(1.0), glm::dvec3(world.voxelSize_x, world.voxelSize_y, world.voxelSize_z));
    // Swaps the second and third axes, so the slice index runs along the world's y.
    const glm::dmat4 slicesAlongY(glm::dvec4(1, 0, 0, 0), glm::dvec4(0, 0, 1, 0), glm::dvec4(0, 1, 0, 0),
                                  glm::dvec4(0, 0, 0, 1));
    const glm::dmat4 axisShift = glm::translate(glm::dmat4(1.0), glm::dvec3(world.rotationAxis, 0.0, 0.0));
    const glm::dmat4 grid = slicesAlongY * toMetres * toCentre;

    std::vector<glm::mat4> matrices;
    matrices.reserve(acquisition.projections.size());
    for (std::size_t i = 0; i < acquisition.projections.size(); ++i) {
        // The shift comes last and adds rotationAxis times w to the column, which is a shift by
        // rotationAxis columns after the division by w.
        matrices.emplace_back(axisShift * acquisition.projections[i] * acquisition.transformations[i] * grid);
    }
    return matrices;
}

bool geometryChangesProcessedStack(const World& before, const World& after) {
    // The axis enters the stack's settings only when views are weighted, so an unchanged axis
    // settles the answer early.
    if (before.rotationAxis == after.rotationAxis) {
        return false;
    }
    // Whether the scan is weighted depends on its arc and views alone (Reconstruction::stackSettings).
    return viewWeightPlan(after.angleRange, after.n, after.width, 0.0, 0.0, 0.0).geometry.weighted;
}
