// What a detector seen under a very small angle loses when its rays are taken as parallel: the sample's points
// land up to a fraction of a pixel from where the source's cone of rays puts them, enough to cover or uncover a
// pixel whose centre lies that close to an edge, which the propagation then spreads as fringes.

#include "renderer/Renderer.h"

#include "renderer/ImageSeries.h"
#include "renderer/MeshProjection.h"
#include "renderer/PhaseSimulation.h"
#include "renderer/ProjectionScreen.h"
#include "renderer/WavePropagation.h"

#include "core/ThreadExceptionHolder.h"
#include "image/ImageFFT.h"
#include "mesh/Mesh.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// A difference above this, in transmission, is worth a warning: the accuracy the borders are held to.
constexpr double warnedDifference = 1e-3;

// The modulus a sample's wave reaches in the fringes of a sharp phase edge (a knife edge's first fringe, 1.17):
// an intensity |u + d|² − |u|² is at most 2·1.5·|d| + |d|².
constexpr double fringeModulus = 1.5;

// Calls work(i) for every i of [0, n) on `threads` threads, carrying an exception out of the parallel region.
template <class Work> void inParallel(std::size_t n, int threads, Work&& work) {
    ThreadExceptionHolder failure;
#pragma omp parallel for num_threads(threads) schedule(dynamic)
    for (std::size_t i = 0; i < n; ++i) {
        if (failure.hasException()) {
            continue;
        }
        try {
            work(i);
        } catch (...) {
            failure.captureException();
        }
    }
    failure.rethrow();
}

// The view in which the corners of the sample's meshes' boxes land farthest from where the cone puts them: where the
// parallel rays leave the most out, edges aside.
std::size_t farthestMovingView(const World& world, const AcquisitionMatrices& parallel,
                               const AcquisitionMatrices& cone) {
    std::vector<std::pair<glm::dmat4, std::vector<float>>> boxes;
    const std::vector<ProjectedComponent> components = projectedSample(world);
    for (const ProjectedObject* object : projectedObjectsInOrder(components)) {
        for (const Mesh* mesh : object->meshes) {
            if (mesh != nullptr && !mesh->triangles.empty()) {
                boxes.emplace_back(glm::dmat4(object->model), mesh->getBoundingBox(glm::mat4(1.0f)));
            }
        }
    }
    std::size_t farthest = 0;
    double largest = -1.0;
    for (std::size_t view = 0; view < parallel.projections.size(); ++view) {
        for (const auto& [model, box] : boxes) {
            const glm::dmat4 placed = parallel.transformations[view] * model;
            for (int corner = 0; corner < 8; ++corner) {
                const glm::dvec4 point = placed * glm::dvec4(box[corner & 1], box[2 + ((corner >> 1) & 1)],
                                                             box[4 + ((corner >> 2) & 1)], 1.0);
                const glm::dvec4 a = parallel.projections[view] * point;
                const glm::dvec4 b = cone.projections[view] * point;
                if (!(a.w > 0.0) || !(b.w > 0.0)) {
                    continue; // behind the source: in neither image
                }
                const double moved = glm::length(glm::dvec2(a) / a.w - glm::dvec2(b) / b.w);
                if (moved > largest) {
                    largest = moved;
                    farthest = view;
                }
            }
        }
    }
    return farthest;
}

// The first view, the one a quarter of the scan on (90° of a full turn) where a scan has that many, and the one
// where the sample moves farthest.
std::vector<std::size_t> comparedViews(const World& world, const AcquisitionMatrices& parallel,
                                       const AcquisitionMatrices& cone) {
    const std::size_t count = parallel.projections.size();
    std::vector<std::size_t> views;
    if (count == 0) {
        return views;
    }
    views.push_back(0);
    if (count >= 4) {
        views.push_back(count / 4);
    }
    views.push_back(farthestMovingView(world, parallel, cone));
    std::sort(views.begin(), views.end());
    views.erase(std::unique(views.begin(), views.end()), views.end());
    return views;
}

// The sample's wave of one component on the unit wave (the phase left out when it is not propagated).
void sampleWave(const std::vector<ProjectionScreen>& screens, double wavelength, bool propagate, tvk::Image& wave) {
    bool unitWave = true;
    for (const ProjectionScreen& screen : screens) {
        if (screen.object == nullptr) {
            continue;
        }
        const ObjectOptics optics = opticsOf(*screen.object, wavelength);
        screen.convertToWave(wave, optics.mu * 0.5f, propagate ? optics.phase : 0.0f, unitWave);
        unitWave = false;
    }
    if (unitWave) {
        wave.fill(kiss_fft_cpx{1.0f, 0.0f});
    }
}

// A component's share of the detected signal of all the components (`counts`).
double shareOf(const SpectrumComponent& component, double counts) {
    return counts > 0.0 ? std::max(static_cast<double>(component.counts), 0.0) / counts : 1.0;
}

double squaredModulus(const kiss_fft_cpx& value) {
    return static_cast<double>(value.r) * value.r + static_cast<double>(value.i) * value.i;
}

// The path lengths of every object along the parallel rays and along the cone's, pixel by pixel: the sample's wave
// u = exp(−A + i·B), A = Σ μ/2·L and B = Σ b·L over the objects, compared where some length differs.
class PathLengthPairs {
public:
    // Keeps the screens, which must outlive it.
    void compare(const std::vector<ProjectionScreen>& parallelScreens,
                 const std::vector<ProjectionScreen>& coneScreens) {
        parallel = &parallelScreens;
        cone = &coneScreens;
        differing.clear();
        if (parallelScreens.empty()) {
            return;
        }
        for (std::size_t p = 0; p < parallelScreens.front().values.size(); ++p) {
            for (std::size_t j = 0; j < parallelScreens.size(); ++j) {
                if (parallelScreens[j].values[p] != coneScreens[j].values[p]) {
                    differing.push_back(p);
                    break;
                }
            }
        }
    }

    // ‖u_parallel − u_cone‖ over the field, as the intensity bound 2·1.5·d + d².
    double propagatedBound(double wavelength) const {
        double energy = 0.0;
        const std::vector<ObjectOptics> optics = opticsAt(wavelength);
        for (const std::size_t p : differing) {
            const Exponents u = exponents(*parallel, optics, p);
            const Exponents v = exponents(*cone, optics, p);
            energy += std::exp(-2.0 * u.amplitude) + std::exp(-2.0 * v.amplitude) -
                      2.0 * std::exp(-u.amplitude - v.amplitude) * std::cos(u.phase - v.phase);
        }
        const double d = std::sqrt(std::max(energy, 0.0));
        return 2.0 * fringeModulus * d + d * d;
    }

    // The largest difference of the squared amplitudes.
    double attenuationBound(double wavelength) const {
        double largest = 0.0;
        const std::vector<ObjectOptics> optics = opticsAt(wavelength);
        for (const std::size_t p : differing) {
            largest = std::max(largest, std::fabs(std::exp(-2.0 * exponents(*parallel, optics, p).amplitude) -
                                                  std::exp(-2.0 * exponents(*cone, optics, p).amplitude)));
        }
        return largest;
    }

private:
    struct Exponents {
        double amplitude = 0.0;
        double phase = 0.0;
    };

    std::vector<ObjectOptics> opticsAt(double wavelength) const {
        std::vector<ObjectOptics> optics;
        for (const ProjectionScreen& screen : *parallel) {
            optics.push_back(screen.object != nullptr ? opticsOf(*screen.object, wavelength)
                                                      : ObjectOptics{0.0f, 0.0f});
        }
        return optics;
    }

    static Exponents exponents(const std::vector<ProjectionScreen>& screens, const std::vector<ObjectOptics>& optics,
                               std::size_t p) {
        Exponents e;
        for (std::size_t j = 0; j < screens.size(); ++j) {
            const double length = screens[j].values[p];
            e.amplitude += 0.5 * static_cast<double>(optics[j].mu) * length;
            e.phase += static_cast<double>(optics[j].phase) * length;
        }
        return e;
    }

    const std::vector<ProjectionScreen>* parallel = nullptr;
    const std::vector<ProjectionScreen>* cone = nullptr;
    std::vector<std::size_t> differing;
};

// One view compared: the sample projected along the parallel rays and along the cone's, and how they differ.
struct ViewScreens {
    std::vector<ProjectionScreen> parallel;
    std::vector<ProjectionScreen> cone;
    PathLengthPairs pairs;
};

// The largest value on the detector of a difference of intensities on the blurs' field, through the blurs.
double blurredLargest(const std::vector<float>& sum, const SeriesTables& tables) {
    const DetectorField& blurField = tables.fields.blur;
    tvk::Image difference(sum, static_cast<std::size_t>(blurField.width), static_cast<std::size_t>(blurField.height),
                          false, false);
    if (!tables.sourceBlur.empty()) {
        difference.filterSeparable(tables.sourceBlurFactors.columns, tables.sourceBlurFactors.rows, {});
    }
    if (!tables.transfer.empty()) {
        difference ^= tables.transfer.data();
    }
    const kiss_fft_cpx* blurred = difference.getDataPtr();
    double largest = 0.0;
    for (int y = blurField.offsetY; y < blurField.offsetY + blurField.detectorHeight; ++y) {
        for (int x = blurField.offsetX; x < blurField.offsetX + blurField.detectorWidth; ++x) {
            const std::size_t at = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * blurField.width;
            largest = std::max(largest, static_cast<double>(std::fabs(blurred[at].r)));
        }
    }
    return largest;
}

} // namespace

ConeComparison Renderer::compareWithCone() {
    ConeComparison comparison;
    const std::optional<World::ConeProjection> cone = world.getConeProjection();
    if (!cone || !tablesPrepared || world.getNumberOfObjects() == 0 || isCancelled()) {
        return comparison;
    }
    checkSampleMaterials(world); // the optics of every object come from its material
    const DetectorField& field = tables->fields.wave;
    const AcquisitionMatrices parallel = fieldMatrices(world.getProjectionMatrices(), field);
    AcquisitionMatrices generated;
    generated.projections.assign(parallel.projections.size(), cone->projection);
    generated.inverseProjections.assign(parallel.projections.size(), glm::inverse(cone->projection));
    generated.transformations = parallel.transformations;
    const AcquisitionMatrices conical = fieldMatrices(generated, field);
    comparison.of = static_cast<int>(parallel.projections.size());
    comparison.coneWidth = cone->width;
    comparison.coneHeight = cone->height;

    spectrum.compute(world);
    const std::vector<SpectrumComponent>& components = spectrum.components;
    const double pixelX = world.getEffectivePixelSizeX();
    const double pixelY = world.getEffectivePixelSizeY();
    std::vector<bool> propagated(components.size(), false);
    if (!world.disablePhaseSim) {
        propagated = propagatedComponents(components, world.d0, world.d1, pixelX, pixelY);
    }
    double counts = 0.0;
    for (const SpectrumComponent& component : components) {
        counts += component.counts > 0.0 ? component.counts : 0.0;
    }

    const DetectorField& blurField = tables->fields.blur;
    const auto width = static_cast<std::size_t>(field.width);
    const auto blurWidth = static_cast<std::size_t>(blurField.width);
    const auto inWaveX = static_cast<std::size_t>(tables->fields.blurInWaveX());
    const auto inWaveY = static_cast<std::size_t>(tables->fields.blurInWaveY());
    const int threads = std::max(world.getNcpu(), 1);

    // Every view compared, both ways, projected first; then each component's waves of every view, side by side.
    const std::vector<std::size_t> views = comparedViews(world, parallel, conical);
    if (views.empty()) {
        return ConeComparison{}; // a run of no view
    }
    const std::size_t objects = world.getNumberOfObjects();
    std::vector<ViewScreens> screens(views.size());
    for (std::size_t k = 0; k < views.size(); ++k) {
        const std::size_t view = views[k];
        const glm::mat4 scene(parallel.transformations[view]);
        for (std::size_t j = 0; j < objects; ++j) {
            screens[k].parallel.emplace_back(field.width, field.height);
            screens[k].cone.emplace_back(field.width, field.height);
        }
        projectMeshes(scene, parallel.projections[view], screens[k].parallel, threads, HitStorage::Bands);
        projectMeshes(scene, conical.projections[view], screens[k].cone, threads, HitStorage::Bands);
        if (isCancelled()) {
            return ConeComparison{};
        }
    }

    // A bound first: a propagated wave's difference d keeps its energy through the propagation, so no pixel's
    // exceeds ‖d‖; an unpropagated one's intensities compare where they stand. The waves of a component whose
    // bound is small are not computed: the bound stands for them.
    const std::size_t count = components.size();
    std::vector<double> bounds(views.size() * count);
    inParallel(views.size(), threads,
               [&](std::size_t k) { screens[k].pairs.compare(screens[k].parallel, screens[k].cone); });
    inParallel(bounds.size(), threads, [&](std::size_t task) {
        const std::size_t c = task % count;
        const PathLengthPairs& pairs = screens[task / count].pairs;
        const double wavelength = components[c].wavelength;
        bounds[task] = shareOf(components[c], counts) *
                       (propagated[c] ? pairs.propagatedBound(wavelength) : pairs.attenuationBound(wavelength));
    });
    struct WaveTask {
        std::size_t view;      // index into views
        std::size_t component; // index into components
        bool cone;             // the cone's wave, else the parallel rays'
    };
    std::vector<WaveTask> waveTasks;
    std::vector<double> bounded(views.size(), 0.0); // what the components not computed may add, at most
    for (std::size_t task = 0; task < bounds.size(); ++task) {
        if (bounds[task] <= warnedDifference / (10.0 * static_cast<double>(count))) {
            bounded[task / count] += bounds[task];
        } else {
            waveTasks.push_back({task / count, task % count, false});
            waveTasks.push_back({task / count, task % count, true});
        }
    }

    const std::size_t blurPixels = blurWidth * static_cast<std::size_t>(blurField.height);
    std::vector<std::vector<float>> sums(views.size());
    for (std::size_t k = 0; k < views.size(); ++k) {
        if (std::any_of(waveTasks.begin(), waveTasks.end(), [k](const WaveTask& t) { return t.view == k; })) {
            sums[k].assign(blurPixels, 0.0f);
        }
    }
    ThreadExceptionHolder failure;
    const int waveThreads = std::max(std::min(threads, static_cast<int>(waveTasks.size())), 1);
#pragma omp parallel num_threads(waveThreads)
    {
        std::optional<tvk::Image> wave;
#pragma omp for schedule(dynamic)
        for (std::size_t t = 0; t < waveTasks.size(); ++t) {
            try {
                if (isCancelled()) {
                    continue;
                }
                const WaveTask& task = waveTasks[t];
                const SpectrumComponent& component = components[task.component];
                const bool propagate = propagated[task.component];
                if (!wave) {
                    wave.emplace(tvk::Image::inPlace(width, static_cast<std::size_t>(field.height)));
                }
                sampleWave(task.cone ? screens[task.view].cone : screens[task.view].parallel, component.wavelength,
                           propagate, *wave);
                if (propagate) {
                    propagateWave(*wave, world.d0, world.d1, component.wavelength, pixelX, pixelY, "compareWithCone");
                }
                const double weight = (task.cone ? -1.0 : 1.0) * shareOf(component, counts);
                const kiss_fft_cpx* values = wave->getDataPtr();
                std::vector<float>& sum = sums[task.view];
#pragma omp critical(coneComparisonSum)
                {
                    for (std::size_t y = 0; y < static_cast<std::size_t>(blurField.height); ++y) {
                        const kiss_fft_cpx* row = values + inWaveX + (y + inWaveY) * width;
                        float* out = sum.data() + y * blurWidth;
                        for (std::size_t x = 0; x < blurWidth; ++x) {
                            const double intensity = propagate ? row[x].r : squaredModulus(row[x]);
                            out[x] += static_cast<float>(weight * intensity);
                        }
                    }
                }
            } catch (...) {
                failure.captureException();
                cancel();
            }
        }
    }
    failure.rethrow();
    if (isCancelled()) {
        return ConeComparison{};
    }
    std::vector<double> largest(views.size(), 0.0);
    inParallel(views.size(), threads, [&](std::size_t k) {
        largest[k] = (sums[k].empty() ? 0.0 : blurredLargest(sums[k], *tables)) + bounded[k];
    });
    comparison.views = static_cast<int>(views.size());
    comparison.difference = *std::max_element(largest.begin(), largest.end());
    return comparison;
}

std::string coneComparisonLine(const ConeComparison& comparison, bool& warns) {
    warns = comparison.views > 0 && !(comparison.difference <= warnedDifference);
    if (comparison.views == 0) {
        return {};
    }
    std::ostringstream line;
    line << "The detector spans less than " << World::parallelRaysLimit
         << " of the source-to-detector distance on both axes, so its rays are taken as parallel: in "
         << comparison.views << " of the " << comparison.of << " views, the pixels "
         << (warns ? "differ by up to about " : "are within about ") << std::setprecision(2)
         << roundedUp(comparison.difference) << " in transmission " << (warns ? "from" : "of")
         << " what the source's cone of rays gives them";
    if (comparison.views < comparison.of) {
        line << " (in the first view, the one a quarter of the scan on and the one where the sample moves farthest "
                "from the cone's image; the others were not compared)";
    }
    if (warns) {
        line << ", most near the sample's edges, where the cone would cover or uncover a pixel. A detector of "
             << comparison.coneWidth << " pixels across or " << comparison.coneHeight
             << " down, cropped, gives the cone's image";
    }
    return line.str();
}
