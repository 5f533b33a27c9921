#include "core/RandnKiss.h"

#include <random>

RandnKiss::RandnKiss() : hasSpare(false), first(0.0f), spare(0.0f) {
    std::random_device entropy("default");
    std::mt19937 mixer(entropy());
    const std::uint32_t a = std::uniform_int_distribution<std::uint32_t>(0u, 0xFFFFFFFFu)(mixer);
    state = seededKissState(a);
}
