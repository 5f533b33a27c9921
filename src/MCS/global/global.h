#pragma once

// Small services that every part of the Monte Carlo engine uses.

#include <glm/vec3.hpp>

// A four-band blue-cyan-green-yellow-red ramp over [min, max]; value is clamped to the range. Tracks are
// coloured by photon energy with it.
glm::vec3 jetColour(float value, float min, float max);

glm::vec3 make_vec3(float x, float y, float z);
glm::vec3 make_vec3(glm::vec3 v);
