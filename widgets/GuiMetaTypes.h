#pragma once

// Value types that GUI signals carry between threads (queued connections need them registered).

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(glm::vec3)
Q_DECLARE_METATYPE(glm::dmat4)
// Qt declares std::vector and std::pair of declared types by itself; they are registered below under the
// names the signals spell:
// - std::vector<uint64_t>: ids of sample objects;
// - std::vector<std::pair<size_t, int>>: scene objects (component position, sub-component position or -1
//   for the component itself);
// - std::pair<std::vector<float>, std::vector<long long>>: a histogram, n + 1 ascending bin edges and n bin
//   populations.

// Registers the types above under the names signals use ("glm::vec3", "glm::dmat4", "std::vector<uint64_t>",
// "std::vector<std::pair<size_t,int> >", "std::pair<std::vector<float>,std::vector<long long>>") and the
// World's. Idempotent; WorldAccessor::instance() calls it.
void registerGuiMetaTypes();
