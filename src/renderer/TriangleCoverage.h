#pragma once

// Which pixels a screen-space triangle covers, decided exactly in fixed point.
//
// Pixel (x, y) is sampled at the point (x, y). Vertices are rounded to 1/steps of a pixel (steps = 32 for the
// mesh projection, 16 for the 28.4 rasteriser) and held in 64-bit integers, so that the three edge functions
// are exact integers: a pixel is covered when all three are strictly positive. The constant of an edge gets
// one more unit on "top-left" edges (DY < 0, or DY = 0 and DX > 0), so that a sample point lying exactly on
// an edge shared by two triangles belongs to exactly one of them: no pixel is counted twice or lost along a
// shared edge, and a closed mesh gives every ray an even number of hits.

#include <glm/vec2.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

// Beyond this many pixels from the origin the products of the edge functions could leave 64-bit integers
// (2^24 pixels × 32 steps = 2^29 per coordinate, products below 2^61). Only a vertex next to the source
// plane of a perspective view projects that far; such triangles are skipped by the rasterisers.
constexpr float maxFixedPointCoordinate = 16777216.0f;

inline bool withinFixedPointRange(const glm::vec2& point) {
    return std::isfinite(point.x) && std::isfinite(point.y) && std::fabs(point.x) <= maxFixedPointCoordinate &&
           std::fabs(point.y) <= maxFixedPointCoordinate;
}

// One edge from vertex K to vertex L; its value at the fixed-point point (X, Y) is C + DX·Y − DY·X.
struct FixedPointEdge {
    std::int64_t dx = 0;
    std::int64_t dy = 0;
    std::int64_t c = 0;

    static FixedPointEdge between(std::int64_t xk, std::int64_t yk, std::int64_t xl, std::int64_t yl) {
        FixedPointEdge edge;
        edge.dx = xk - xl;
        edge.dy = yk - yl;
        edge.c = edge.dy * xk - edge.dx * yk;
        if (edge.dy < 0 || (edge.dy == 0 && edge.dx > 0)) {
            ++edge.c;
        }
        return edge;
    }

    std::int64_t at(std::int64_t x, std::int64_t y) const { return c + dx * y - dy * x; }
};

// The integer nearest to v, halves away from zero (llround), for |v| within the fixed-point range: the sum is
// exact in double, and the conversion truncates toward zero. Inline, unlike the library call.
inline std::int64_t nearestFixedPoint(float v) {
    const double d = static_cast<double>(v);
    return static_cast<std::int64_t>(d + std::copysign(0.5, d));
}

// The pixels [firstColumn, endColumn) × [firstRow, endRow) whose sample points lie in the bounding box of a
// triangle's corners rounded to 1/steps of a pixel: a covered pixel lies inside the rounded triangle, so among
// them.
struct FixedPointBox {
    std::int64_t firstColumn = 0;
    std::int64_t endColumn = 0;
    std::int64_t firstRow = 0;
    std::int64_t endRow = 0;

    // From the extremes of the rounded corners, in fixed point.
    static FixedPointBox between(std::int64_t minX, std::int64_t maxX, std::int64_t minY, std::int64_t maxY,
                                 std::int64_t steps) {
        // Whole pixels of a fixed-point coordinate, rounded down (toward −∞, negative ones included) or up. Both
        // rasterisers' steps are powers of two, where a shift does it (the shift of a negative number is
        // arithmetic in every compiler this builds with): four divisions less per triangle of a fine mesh.
        static_assert((std::int64_t{-3} >> 1) == -2, "an arithmetic right shift");
        const bool powerOfTwo = steps > 0 && (steps & (steps - 1)) == 0;
        const int shift = powerOfTwo ? __builtin_ctzll(static_cast<unsigned long long>(steps)) : 0;
        const auto floorDivided = [steps, powerOfTwo, shift](std::int64_t v) {
            return powerOfTwo ? v >> shift : v >= 0 ? v / steps : -((-v + steps - 1) / steps);
        };
        const auto ceilDivided = [&](std::int64_t v) { return -floorDivided(-v); };
        return {ceilDivided(minX), floorDivided(maxX) + 1, ceilDivided(minY), floorDivided(maxY) + 1};
    }

    // The box of a triangle's corners (in pixels, within withinFixedPointRange) as FixedPointTriangle rounds
    // them, without the rest of its work.
    static FixedPointBox of(const std::array<glm::vec2, 3>& screen, std::int64_t steps, std::int64_t originX = 0,
                            std::int64_t originY = 0) {
        std::int64_t x[3];
        std::int64_t y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = nearestFixedPoint(static_cast<float>(steps) * screen[k].x) + originX;
            y[k] = nearestFixedPoint(static_cast<float>(steps) * screen[k].y) + originY;
        }
        return between(std::min({x[0], x[1], x[2]}), std::max({x[0], x[1], x[2]}), std::min({y[0], y[1], y[2]}),
                       std::max({y[0], y[1], y[2]}), steps);
    }
};

// A triangle rounded to fixed point and put in one orientation; edges 0→2, 2→1 and 1→0.
class FixedPointTriangle {
public:
    // `screen` holds the three vertices in pixels, each within withinFixedPointRange, from a screen origin
    // (originX, originY) in fixed point: the vertices are rounded from it, so a triangle rounds alike wherever
    // that origin lies.
    FixedPointTriangle(const std::array<glm::vec2, 3>& screen, std::int64_t stepsPerPixel, std::int64_t originX = 0,
                       std::int64_t originY = 0)
        : steps(stepsPerPixel) {
        std::array<std::int64_t, 3> x{};
        std::array<std::int64_t, 3> y{};
        for (int k = 0; k < 3; ++k) {
            x[k] = nearestFixedPoint(static_cast<float>(steps) * screen[k].x) + originX;
            y[k] = nearestFixedPoint(static_cast<float>(steps) * screen[k].y) + originY;
        }
        if ((x[1] - x[0]) * (y[2] - y[0]) <= (x[2] - x[0]) * (y[1] - y[0])) {
            std::swap(x[1], x[2]);
            std::swap(y[1], y[2]);
        }
        edges = {FixedPointEdge::between(x[0], y[0], x[2], y[2]), FixedPointEdge::between(x[2], y[2], x[1], y[1]),
                 FixedPointEdge::between(x[1], y[1], x[0], y[0])};
        for (int k = 0; k < 3; ++k) {
            minX = k == 0 ? x[k] : std::min(minX, x[k]);
            maxX = k == 0 ? x[k] : std::max(maxX, x[k]);
            minY = k == 0 ? y[k] : std::min(minY, y[k]);
            maxY = k == 0 ? y[k] : std::max(maxY, y[k]);
        }
    }

    static std::int64_t nearestInteger(float v) { return nearestFixedPoint(v); }

    // The covered pixels of row y within the columns [x0, x1): the columns [first, end), empty when
    // first >= end. Along a row every edge function is linear in the column, so the columns where it is
    // positive follow from one division instead of a test per pixel (faster even for the few pixels of a
    // fine mesh's triangle).
    std::pair<std::int64_t, std::int64_t> coveredColumns(std::int64_t y, std::int64_t x0, std::int64_t x1) const {
        std::int64_t first = x0;
        std::int64_t end = x1;
        for (const FixedPointEdge& edge : edges) {
            const std::int64_t atFirst = edge.at(steps * x0, steps * y);
            const std::int64_t fall = edge.dy * steps; // what the value loses from one column to the next
            if (fall > 0) {
                // positive for the k-th column after x0 while k · fall < atFirst
                end = atFirst > 0 ? std::min(end, x0 + (atFirst - 1) / fall + 1) : x0;
            } else if (fall < 0) {
                // positive from the k-th column on, k · (−fall) > −atFirst
                first = atFirst > 0 ? first : std::max(first, x0 + (-atFirst) / (-fall) + 1);
            } else if (atFirst <= 0) {
                end = x0; // constant along the row, and not positive
            }
        }
        return {first, std::max(first, end)};
    }

    // Calls visit(x, y) for every covered pixel of the rectangle [x0, x1) × [y0, y1), rows first, each row
    // in column order.
    template <class Visit>
    void forEachCoveredPixel(std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1, Visit&& visit) const {
        if (x0 >= x1) {
            return;
        }
        for (std::int64_t y = y0; y < y1; ++y) {
            const auto [first, end] = coveredColumns(y, x0, x1);
            for (std::int64_t x = first; x < end; ++x) {
                visit(x, y);
            }
        }
    }

    // The pixels that can be covered: those whose sample points lie in the bounding box of the rounded vertices.
    FixedPointBox box() const { return FixedPointBox::between(minX, maxX, minY, maxY, steps); }

    std::array<FixedPointEdge, 3> edges;
    std::int64_t steps;
    // Bounding box of the rounded vertices, in fixed point.
    std::int64_t minX = 0;
    std::int64_t maxX = 0;
    std::int64_t minY = 0;
    std::int64_t maxY = 0;
};

// Twice the signed area of (a, b, c) seen from c; float.
inline float edgeSign(const glm::vec2& a, const glm::vec2& b, const glm::vec2& c) {
    return (a.x - c.x) * (b.y - c.y) - (b.x - c.x) * (a.y - c.y);
}

// True when p lies inside the triangle (a, b, c) of either orientation, edges and vertices included.
inline bool pointInTriangle(const glm::vec2& p, const glm::vec2& a, const glm::vec2& b, const glm::vec2& c) {
    const float d1 = edgeSign(p, a, b);
    const float d2 = edgeSign(p, b, c);
    const float d3 = edgeSign(p, c, a);
    const bool hasNegative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool hasPositive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(hasNegative && hasPositive);
}
