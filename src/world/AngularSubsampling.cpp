#include "world/AngularSubsampling.h"

#include "world/World.h"

#include <algorithm>

int maximumAngularSubsampling(int n) {
    return std::max(1, n / 10);
}

int angularSubsampling(const World& world) {
    return world.monteCarlo.angularSubsampling.value_or(
        std::min(defaultAngularSubsampling, maximumAngularSubsampling(world.n)));
}
