#include "MCS/global/global.h"

glm::vec3 jetColour(float value, float min, float max) {
    glm::vec3 colour(1.0f, 1.0f, 1.0f);
    if (value < min) {
        value = min;
    }
    if (value > max) {
        value = max;
    }
    const float d = max - min;
    if (!(d > 0.0f)) {
        // An empty range has no bands: the top of the ramp rather than 0 / 0.
        return glm::vec3(1.0f, 0.0f, 0.0f);
    }
    // The band limits are compared in double precision.
    if (value < min + 0.25 * d) {
        colour.r = 0.0f;
        colour.g = 4.0f * (value - min) / d;
    } else if (value < min + 0.5 * d) {
        colour.r = 0.0f;
        colour.b = static_cast<float>(1.0 + 4.0 * (min + 0.25 * d - value) / d);
    } else if (value < min + 0.75 * d) {
        colour.r = static_cast<float>(4.0 * (value - min - 0.5 * d) / d);
        colour.b = 0.0f;
    } else {
        colour.g = static_cast<float>(1.0 + 4.0 * (min + 0.75 * d - value) / d);
        colour.b = 0.0f;
    }
    return colour;
}

glm::vec3 make_vec3(float x, float y, float z) {
    return glm::vec3(x, y, z);
}

glm::vec3 make_vec3(glm::vec3 v) {
    return v;
}
