#pragma once

// The matrices of the reconstruction engine from a World: one per projection angle, mapping the voxel index
// (x, y, z, 1) of the reconstruction grid to homogeneous detector pixels (column a/w, row b/w); and what of the
// World's reconstruction geometry its processed stack depends on.

#include <glm/mat4x4.hpp>

#include <vector>

class World;

// M_i = R · P_i · G_i · Y · S · T, composed in double and converted to single precision, with P_i and G_i
// the World's projection and scene matrices, T the translation by ((1 − X)/2 + volumePos_x, (1 − Y)/2 +
// volumePos_y, (1 − Z)/2 + volumePos_z) voxels (plus sliceId on the third axis for one slice, sliceId ≥ 0),
// S the voxel sizes (m), Y the exchange of the second and third axes (the grid's slices are along the
// World's y axis, the rotation axis) and R the shift of the detector column by rotationAxis pixels.
// One matrix per projection matrix of the World.
std::vector<glm::mat4> reconstructionMatrices(const World& world, int sliceId = -1);

// Whether an edit of the reconstruction's geometry alone, from `before` to `after` (the volume's size, voxels,
// offsets, the rotation axis, whether they follow the detector), makes another processed stack than the one
// `before` made: the stack holds the filtered radiographs, which the volume does not change; only a scan
// weighted so that every line counts once (an arc that is no whole number of turns) weights its columns by
// their angle about the rotation axis, and its stack names the axis.
bool geometryChangesProcessedStack(const World& before, const World& after);
