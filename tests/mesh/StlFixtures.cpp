#include "StlFixtures.h"

#include <algorithm>
#include <cstring>
#include <sstream>

std::vector<Facet> unitCube() {
    const glm::vec3 c[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<Facet> facets;
    for (const auto& f : faces) {
        facets.push_back({c[f[0]], c[f[1]], c[f[2]]});
        facets.push_back({c[f[0]], c[f[2]], c[f[3]]});
    }
    return facets;
}

std::string asciiStl(const std::vector<Facet>& facets, const std::string& lineEnd) {
    std::ostringstream out;
    out.precision(9);
    out << "solid cube" << lineEnd;
    for (const Facet& f : facets) {
        out << "  facet normal 0 0 0" << lineEnd << "    outer loop" << lineEnd;
        for (const glm::vec3& v : f) {
            out << "      vertex " << v.x << ' ' << v.y << ' ' << v.z << lineEnd;
        }
        out << "    endloop" << lineEnd << "  endfacet" << lineEnd;
    }
    out << "endsolid cube" << lineEnd;
    return out.str();
}

namespace {

void appendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

void appendFloat(std::string& bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendLittleEndian(bytes, bits, 4);
}

} // namespace

std::string binaryStlWithCount(const std::vector<Facet>& facets, std::uint32_t declaredCount) {
    std::string bytes(80, '\0');
    appendLittleEndian(bytes, declaredCount, 4);
    for (const Facet& f : facets) {
        for (int i = 0; i < 3; ++i) {
            appendFloat(bytes, 0.0f);
        }
        for (const glm::vec3& v : f) {
            appendFloat(bytes, v.x);
            appendFloat(bytes, v.y);
            appendFloat(bytes, v.z);
        }
        appendLittleEndian(bytes, 0, 2);
    }
    return bytes;
}

std::string binaryStl(const std::vector<Facet>& facets, const std::string& header) {
    std::string bytes = binaryStlWithCount(facets, static_cast<std::uint32_t>(facets.size()));
    std::memcpy(&bytes[0], header.data(), std::min<std::size_t>(header.size(), 80));
    return bytes;
}
