#pragma once

// Binary STL files of closed surfaces for the benchmarks' samples: a surface given by a map of the unit square,
// cut into around × across quads of two triangles.

#include <boost/filesystem/path.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

using Point = std::array<float, 3>;
using Surface = std::function<Point(double around, double across)>;

constexpr double twoPi = 6.283185307179586;

// Written facet by facet (a 4-million-triangle file is 200 MB); normals left at zero, as readers recompute them.
inline void writeSurfaceStl(const boost::filesystem::path& file, const Surface& surface, int around, int across) {
    std::ofstream out(file.string(), std::ios::binary);
    const std::string header(80, ' ');
    out.write(header.data(), 80);
    const auto triangles = static_cast<std::uint32_t>(2 * around * across);
    out.write(reinterpret_cast<const char*>(&triangles), 4); // little-endian, as the machine
    const auto facet = [&](const Point& a, const Point& b, const Point& c) {
        const float normal[3] = {0, 0, 0};
        out.write(reinterpret_cast<const char*>(normal), 12);
        for (const Point* corner : {&a, &b, &c}) {
            out.write(reinterpret_cast<const char*>(corner->data()), 12);
        }
        const std::uint16_t attribute = 0;
        out.write(reinterpret_cast<const char*>(&attribute), 2);
    };
    for (int i = 0; i < around; ++i) {
        for (int j = 0; j < across; ++j) {
            const Point p00 = surface(double(i) / around, double(j) / across);
            const Point p10 = surface(double(i + 1) / around, double(j) / across);
            const Point p11 = surface(double(i + 1) / around, double(j + 1) / across);
            const Point p01 = surface(double(i) / around, double(j + 1) / across);
            facet(p00, p01, p11);
            facet(p00, p11, p10);
        }
    }
}

// About the y axis, of radii `major` and `minor` (mesh units).
inline Surface torus(double major, double minor) {
    return [major, minor](double u, double v) {
        const double r = major + minor * std::cos(twoPi * v);
        return Point{float(r * std::cos(twoPi * u)), float(minor * std::sin(twoPi * v)),
                     float(r * std::sin(twoPi * u))};
    };
}

} // namespace bench
