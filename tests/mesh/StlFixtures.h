#pragma once

// STL files that the mesh tests write themselves: the unit cube as 12 facets, in ASCII or binary form.

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using Facet = std::array<glm::vec3, 3>;

// The unit cube [0, 1]^3, two triangles per face, outward orientation.
std::vector<Facet> unitCube();

// "solid name", then the usual facet / outer loop / vertex / endloop / endfacet lines, then "endsolid".
std::string asciiStl(const std::vector<Facet>& facets, const std::string& lineEnd = "\n");

// 80-byte header (starting with header), the count, then 50 bytes per facet (zero normal, no attribute).
std::string binaryStl(const std::vector<Facet>& facets, const std::string& header = "binary cube");

// Binary STL whose count field says declaredCount whatever the facets that follow.
std::string binaryStlWithCount(const std::vector<Facet>& facets, std::uint32_t declaredCount);
