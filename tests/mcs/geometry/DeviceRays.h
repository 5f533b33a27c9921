#pragma once

// Ray tests run by a kernel on the device copy of one scene object, for comparison with the host. Defined
// in DeviceRays.cu, built only with GPU support; callers check for a device first.

#include "MCS/geometry/BaseObject.h"

#include <glm/vec3.hpp>

#include <vector>

struct DeviceRay {
    glm::vec3 origin;
    glm::vec3 direction;
    float bound;
    int excluded;
    bool exit; // the exit test of the object the photon is in, else the entry test of a child
};

struct DeviceHit {
    int hit;
    float distance;
    int face;
};

// Copies the object's record byte for byte to the device (its d_ addresses must be mirrored already), runs
// exitObject or enterObject for every ray in one kernel and returns the results in ray order.
std::vector<DeviceHit> castOnDevice(const BaseObject& object, const std::vector<DeviceRay>& rays);

// The count ints at a device address, copied back to the host.
std::vector<int> deviceInts(const int* device, int count);
