#pragma once

#include <cstddef>
#include <functional>

// Folds a value's std::hash into a running hash with the classic combine step
// seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2).
// Written out rather than taken from boost::hash_combine, whose 64-bit mixing changed across Boost
// versions; the records' hashes must not depend on the Boost release.
inline void hashCombineValue(std::size_t& seed, std::size_t h) {
    seed ^= h + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

template <class T>
void hashCombine(std::size_t& seed, const T& value) {
    hashCombineValue(seed, std::hash<T>{}(value));
}
