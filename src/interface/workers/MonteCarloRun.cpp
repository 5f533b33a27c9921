#include "interface/workers/MonteCarloRun.h"

#include "core/ErrorReporting.h"
#include "world/ImageFileNames.h"
#include "world/MTF.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

void requireAtLeastOne(const std::string& setting, std::int64_t value) {
    if (value < 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The Monte Carlo simulation needs " + setting +
                                                         " of at least 1, it is " + std::to_string(value) + ".");
    }
}

} // namespace

void checkMonteCarloSettings(int projections, int subsampling, std::int64_t photons) {
    requireAtLeastOne("a number of projections", projections);
    requireAtLeastOne("an angular subsampling", subsampling);
    requireAtLeastOne("a number of photons", photons);
}

std::vector<int> monteCarloProjectionIndices(int n, int s) {
    std::vector<int> indices;
    // 64-bit steps: i + s must not overflow for a subsampling near the int limit.
    for (std::int64_t i = 0; i < n; i += s) {
        indices.push_back(static_cast<int>(i));
    }
    if (indices.empty() || indices.back() != n - 1) {
        indices.push_back(n - 1);
    }
    return indices;
}

float monteCarloPassFactor(float scaling, std::int64_t passes, std::int64_t it) {
    return (scaling * static_cast<float>(passes)) / static_cast<float>(it + 1);
}

std::string monteCarloImageName(const std::string& prefix, const std::string& kind, long index) {
    return prefix + imageSeriesFileName(kind, index, ".tif");
}

std::vector<float> monteCarloEnergyGrid(const std::vector<float>& energies) {
    const std::size_t m = energies.size();
    std::vector<float> grid(m);
    for (std::size_t i = 0; i < m; ++i) {
        const float span = (energies.back() - energies.front()) * static_cast<float>(i);
        grid[i] = static_cast<float>(energies.front() + static_cast<double>(span) / static_cast<double>(m - 1));
    }
    return grid;
}

double monteCarloConeAperture(const World& world) {
    return world.getMonteCarloConeHalfAngle();
}

tvk::Image monteCarloBlurKernel(std::size_t width, std::size_t height, double fwhmPixels, bool onGpu) {
    MTF mtf;
    mtf.setModel(1, {static_cast<double>(static_cast<float>(fwhmPixels))});
    const std::vector<float> spectrum = mtf.getMTFImage(static_cast<long>(width), static_cast<long>(height), 1.0, 1.0);
    return tvk::Image(spectrum, width, height, true, onGpu);
}

std::vector<float> blurScatterImage(const std::vector<float>& scatter, std::size_t width, std::size_t height,
                                    tvk::Image& kernel, bool onGpu) {
    tvk::Image image(scatter, width, height, false, onGpu);
    image ^= kernel;
    return image.getReal();
}

std::int64_t
runMonteCarloPasses(MonteCarloPassEngine& engine, std::int64_t passes, float scaling,
                    const std::function<bool()>& canceled, const std::function<void(std::int64_t it)>& beforePass,
                    const std::function<void(std::vector<float>& direct, std::vector<float>& scatter)>& written,
                    const std::function<void()>& advanced) {
    std::int64_t run = 0;
    for (std::int64_t it = 0; it < passes; ++it) {
        if (canceled()) {
            continue;
        }
        beforePass(it);
        if (!engine.runPass()) {
            break;
        }
        ++run;
        std::vector<float> direct = engine.directImage();
        std::vector<float> scatter = engine.scatterImage();
        if (!direct.empty()) {
            const float factor = monteCarloPassFactor(scaling, passes, it);
            for (float& v : direct) {
                v *= factor;
            }
            for (float& v : scatter) {
                v *= factor;
            }
            written(direct, scatter);
        }
        advanced();
    }
    return run;
}
