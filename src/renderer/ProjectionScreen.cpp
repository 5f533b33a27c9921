#include "renderer/ProjectionScreen.h"

#include "renderer/ObjectWave.h"
#include "renderer/TriangleCoverage.h"

#include "core/ErrorReporting.h"
#include "image/ImageFFT.h"

#if defined(QUILLON_WITH_CUDA)
#include "image/ImageFFTGpu.h"
#include "renderer/ProjectionScreenGpu.h"
#endif

#include <glm/geometric.hpp>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

std::int64_t checkedSize(int size) {
    if (size < 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Invalid projection screen size " + std::to_string(size));
    }
    return size;
}

struct Ray {
    glm::vec3 origin;
    glm::vec3 direction;
};

glm::vec3 pixelToWorld(const glm::mat4& screenToWorld, int x, int y) {
    const glm::vec4 p = screenToWorld * glm::vec4(static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f);
    return glm::vec3(p) / p.w;
}

#if defined(QUILLON_WITH_CUDA)
struct DeviceFloatsFree {
    void operator()(float* buffer) const noexcept { screengpu::releaseFloats(buffer); }
};
#endif

} // namespace

ProjectionScreen::ProjectionScreen(int width, int height)
    : width(checkedSize(width)), height(checkedSize(height)), hits(this->width, this->height),
      values(static_cast<std::size_t>(this->width) * static_cast<std::size_t>(this->height), 0.0f) {}

void ProjectionScreen::clear() {
    hits.clear();
    std::fill(values.begin(), values.end(), 0.0f);
}

void ProjectionScreen::convertToWave(tvk::Image& wave, float amplitudeCoefficient, float phaseCoefficient,
                                     bool onUnitWave) const {
    if (wave.width != width || wave.height != height) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Cannot convert a wave of " + std::to_string(wave.width) + " x " +
                                                         std::to_string(wave.height) +
                                                         " pixels with a projection screen of " +
                                                         std::to_string(width) + " x " + std::to_string(height));
    }
    const int count = wave.width * wave.height; // an FFT image holds at most 2^31 − 1 values
    if (!wave.onGPU) {
        kiss_fft_cpx* data = wave.getDataPtr(); // a unit wave is written whole: what it held does not matter
        const kiss_fft_cpx unit{1.0f, 0.0f};
        // A ray that misses the object keeps its wave: the factor would be exactly (1, 0). Most pixels of
        // most objects are such, and the factor costs an exponential, a sine and a cosine, computed here for
        // a chunk of pixels at a time in vector form: a chunk that the object covers whole or misses whole
        // (most of them) is one run; in a chunk across the object's outline the hit pixels are gathered.
        constexpr int chunk = 256;
        int hit[chunk];
        float lengths[chunk];
        float factorRe[chunk];
        float factorIm[chunk];
        for (int first = 0; first < count; first += chunk) {
            const int n = std::min(count - first, chunk);
            const float* chunkLengths = values.data() + first;
            kiss_fft_cpx* pixels = data + first;
            int hits = 0;
            for (int k = 0; k < n; ++k) {
                hits += chunkLengths[k] != 0.0f ? 1 : 0;
            }
            if (hits == n) {
                objectWaveFactors(chunkLengths, n, amplitudeCoefficient, phaseCoefficient, factorRe, factorIm);
                for (int k = 0; k < n; ++k) {
                    pixels[k] = tvk::complexMul(kiss_fft_cpx{factorRe[k], factorIm[k]}, onUnitWave ? unit : pixels[k]);
                }
                continue;
            }
            if (onUnitWave) {
                std::fill(pixels, pixels + n, unit);
            }
            if (hits == 0) {
                continue;
            }
            hits = 0;
            for (int k = 0; k < n; ++k) {
                hit[hits] = k;
                lengths[hits] = chunkLengths[k];
                hits += chunkLengths[k] != 0.0f ? 1 : 0;
            }
            objectWaveFactors(lengths, hits, amplitudeCoefficient, phaseCoefficient, factorRe, factorIm);
            for (int k = 0; k < hits; ++k) {
                kiss_fft_cpx& pixel = pixels[hit[k]];
                pixel = tvk::complexMul(kiss_fft_cpx{factorRe[k], factorIm[k]}, pixel);
            }
        }
        return;
    }
    if (onUnitWave) {
        wave.fill(kiss_fft_cpx{1.0f, 0.0f});
    }
#if defined(QUILLON_WITH_CUDA)
    kiss_fft_cpx* data = wave.getDataPtr();
    float* allocated = nullptr;
    QUILLON_CUDA_CHECK(screengpu::allocateFloats(&allocated, values.size()), "convertToWave");
    std::unique_ptr<float, DeviceFloatsFree> lengths(allocated);
    QUILLON_CUDA_CHECK(tvk::gpu::copyToDevice(lengths.get(), values.data(), values.size() * sizeof(float)),
                       "convertToWave");
    screengpu::launchConvertToWave(lengths.get(), reinterpret_cast<float2*>(data), count, amplitudeCoefficient,
                                   phaseCoefficient);
    QUILLON_CUDA_LAUNCH_CHECK("convertToWave");
    QUILLON_CUDA_CHECK(screengpu::releaseFloats(lengths.release()), "convertToWave");
#else
    THROW_WITH_STACKTRACE(std::runtime_error, "convertToWave: this build has no GPU support");
#endif
}

template <class RayOf>
void ProjectionScreen::castRays(const PaddedTriangle& triangle, int x0, int x1, int y0, int y1, bool recomputeInDouble,
                                RayOf&& rayOf) {
    // Clipped to the screen: a rectangle reaching past it would append to lists that do not exist.
    const int xBegin = std::max(x0, 0);
    const int xEnd = static_cast<int>(std::min<std::int64_t>(x1, width));
    const int yBegin = std::max(y0, 0);
    const int yEnd = static_cast<int>(std::min<std::int64_t>(y1, height));
    const glm::vec3 a(triangle[0]);
    const glm::vec3 b(triangle[1]);
    const glm::vec3 c(triangle[2]);
    for (int y = yBegin; y < yEnd; ++y) {
        for (int x = xBegin; x < xEnd; ++x) {
            const Ray ray = rayOf(x, y);
            float t = 0;
            if (raytriangle::intersect(ray.origin, ray.direction, a, b, c, t, recomputeInDouble)) {
                hits.append(x, y, t);
            }
        }
    }
    hits.restoreOrder(yBegin, yEnd);
}

void ProjectionScreen::castParallelRays(const PaddedTriangle& triangle, const glm::vec3& direction,
                                        const glm::mat4& screenToWorld, int x0, int x1, int y0, int y1) {
    castRays(triangle, x0, x1, y0, y1, false, [&](int x, int y) {
        return Ray{pixelToWorld(screenToWorld, x, y), direction};
    });
}

void ProjectionScreen::castConeRays(const PaddedTriangle& triangle, const glm::vec3& source,
                                    const glm::mat4& screenToWorld, int x0, int x1, int y0, int y1) {
    castRays(triangle, x0, x1, y0, y1, false, [&](int x, int y) {
        const glm::vec3 origin = pixelToWorld(screenToWorld, x, y);
        const glm::vec3 towardsSource = source - origin;
        return Ray{origin, towardsSource / glm::length(towardsSource)};
    });
}

void ProjectionScreen::castConeRaysFromDetector(const PaddedTriangle& triangle, const glm::dvec3& source,
                                                const glm::dvec3& detectorOrigin, const glm::dvec3& columnStep,
                                                const glm::dvec3& rowStep, int x0, int x1, int y0, int y1) {
    castRays(triangle, x0, x1, y0, y1, true, [&](int x, int y) {
        const glm::dvec3 pixel =
            detectorOrigin + static_cast<double>(x) * columnStep + static_cast<double>(y) * rowStep;
        const glm::dvec3 towardsSource = source - pixel;
        return Ray{glm::vec3(pixel), glm::vec3(towardsSource / glm::length(towardsSource))};
    });
}

void ProjectionScreen::rasterizeTriangle(const PaddedTriangle& triangle, int offsetX, int offsetY) {
    std::array<glm::vec2, 3> screen{};
    std::array<float, 3> depth{};
    for (int k = 0; k < 3; ++k) {
        screen[k] = glm::vec2(triangle[k].x + static_cast<float>(offsetX), triangle[k].y + static_cast<float>(offsetY));
        depth[k] = triangle[k].z;
        if (!withinFixedPointRange(screen[k])) {
            return;
        }
    }
    const FixedPointTriangle fixed(screen, 16);
    const auto firstPixel = [](std::int64_t fixedCoordinate) { return (fixedCoordinate + 15) >> 4; };
    const std::int64_t xBegin = std::max<std::int64_t>(firstPixel(fixed.minX), 0);
    const std::int64_t yBegin = std::max<std::int64_t>(firstPixel(fixed.minY), 0);
    const std::int64_t xEnd = std::min<std::int64_t>(firstPixel(fixed.maxX) + 1, width);
    const std::int64_t yEnd = std::min<std::int64_t>(firstPixel(fixed.maxY) + 1, height);

    // The depth plane through the three vertices, from the float screen coordinates.
    const float x1 = screen[0].x, y1 = screen[0].y, z1 = depth[0];
    const float x2 = screen[1].x, y2 = screen[1].y, z2 = depth[1];
    const float x3 = screen[2].x, y3 = screen[2].y, z3 = depth[2];
    const float nz = (y2 - y1) * (x3 - x1) - (x2 - x1) * (y3 - y1);
    const float nx = (z2 - z1) * (y3 - y1) - (y2 - y1) * (z3 - z1);
    const float ny = (z3 - z1) * (x2 - x1) - (z2 - z1) * (x3 - x1);
    const float d = x1 * nx + y1 * ny + z1 * nz;
    const bool edgeOn = std::fabs(nz) < 0.1f;
    const float meanDepth = (z1 + z2 + z3) / 3.0f;
    const float inverseNz = -1.0f / nz;

    fixed.forEachCoveredPixel(xBegin, xEnd, yBegin, yEnd, [&](std::int64_t x, std::int64_t y) {
        const float z = edgeOn ? meanDepth : (static_cast<float>(x) * nx + static_cast<float>(y) * ny - d) * inverseNz;
        hits.append(x, y, z);
    });
    hits.restoreOrder(yBegin, yEnd);
}
