// The run of a renderer: the detector-side tables once, then the image series, each spread over the
// threads of one OpenMP team.

#include "renderer/Renderer.h"

#include "renderer/ImageSeries.h"
#include "renderer/PhaseSimulation.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadTeam.h"
#include "image/ImageFFT.h"
#include "world/ImageFileNames.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

const char* const summaryHeaderGpu = "\n============ RUN TIME SUMMARY GPU ============";
const char* const summaryHeaderCpu = "\n============ RUN TIME SUMMARY CPU ============";

bool rendersSampleOptics(int kind) {
    return kind == PROJECTION_IMAGE || kind == ATTENUATION_IMAGE || kind == PHASE_SHIFT_IMAGE;
}

bool projectsSample(int kind) {
    return kind != FLAT_IMAGE && kind != DARK_IMAGE;
}

void checkKind(int kind) {
    if (kind < PROJECTION_IMAGE || kind > FACES_CROSSED_IMAGE) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The projection renderer renders image kinds 0 to 6, not " + std::to_string(kind));
    }
}

// A single image lets its mesh projection open a team of its own inside the series' team; a series of
// several images keeps one thread per image.
void allowNestedTeams(bool allowed) {
    omp_set_max_active_levels(allowed ? INT_MAX : 1);
}

std::string objectName(const SampleComponent& component, const SampleSubComponent* sub) {
    return sub != nullptr ? sub->name : component.name;
}

} // namespace

double wholeMillisecondsSince(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// The optics of every object come from its material: an object without one (a project naming an unknown
// material) cannot be rendered, and must not be read through an empty material.
void checkSampleMaterials(const World& world) {
    for (const SampleComponent& component : world.sampleComponents) {
        const auto check = [&](const ObjectSample& object, const SampleSubComponent* sub) {
            if (!object.hasMaterial()) {
                THROW_WITH_STACKTRACE(std::invalid_argument, "Cannot render the sample: the object \"" +
                                                                 objectName(component, sub) + "\" has no material.");
            }
        };
        check(component.objectSample, nullptr);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            check(sub.objectSample, &sub);
        }
    }
}

std::vector<float> referenceIntensity(const SeriesTables& tables) {
    const DetectorField& wave = tables.fields.wave;
    const DetectorField& blur = tables.fields.blur;
    if ((!tables.falloff.empty() && tables.falloff.size() != wave.pixelCount()) ||
        (!tables.sourceBlur.empty() && tables.sourceBlur.size() != blur.pixelCount())) {
        return {};
    }
    tvk::Image image = tvk::Image::inPlace(static_cast<std::size_t>(blur.width), static_cast<std::size_t>(blur.height));
    kiss_fft_cpx* data = image.getDataPtr();
    const int inWaveX = tables.fields.blurInWaveX();
    const int inWaveY = tables.fields.blurInWaveY();
    for (std::size_t y = 0; y < static_cast<std::size_t>(blur.height); ++y) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(blur.width); ++x) {
            const std::size_t at = (y + static_cast<std::size_t>(inWaveY)) * static_cast<std::size_t>(wave.width) + x +
                                   static_cast<std::size_t>(inWaveX);
            data[y * static_cast<std::size_t>(blur.width) + x] =
                kiss_fft_cpx{tables.falloff.empty() ? 1.0f : tables.falloff[at], 0.0f};
        }
    }
    if (!tables.sourceBlur.empty()) {
        image.filterSeparable(tables.sourceBlurFactors.columns, tables.sourceBlurFactors.rows, {});
    }
    return image.getReal();
}

namespace {

PixelWindow lightWindow(const SeriesFields& fields, int detectorReach) {
    const DetectorField& blur = fields.blur;
    const auto axis = [detectorReach](int offset, int detector, int length, int& first, int& count) {
        first = std::max(offset - detectorReach, 0);
        count = std::min(offset + detector + detectorReach, length) - first;
    };
    PixelWindow window;
    axis(blur.offsetX, blur.detectorWidth, blur.width, window.x0, window.width);
    axis(blur.offsetY, blur.detectorHeight, blur.height, window.y0, window.height);
    return window;
}

} // namespace

PixelWindow litWindow(const SeriesFields& fields, bool detectorBlur) {
    const DetectorField& blur = fields.blur;
    return detectorBlur ? PixelWindow{0, 0, blur.width, blur.height}
                        : PixelWindow{blur.offsetX, blur.offsetY, blur.detectorWidth, blur.detectorHeight};
}

std::vector<float> flatIntensityOnTheLitWindow(const SeriesTables& tables) {
    const std::vector<float> intensity = referenceIntensity(tables);
    if (intensity.empty()) {
        return intensity;
    }
    const PixelWindow lit = litWindow(tables);
    return valuesWindow(intensity, tables.fields.blur.width, lit.x0, lit.y0, lit.width, lit.height);
}

PixelWindow lightWindow(const SeriesTables& tables) {
    return lightWindow(tables.fields, tables.transfer.empty() ? 0 : tables.detectorReach);
}

PixelWindow litWindow(const SeriesTables& tables) {
    return litWindow(tables.fields, !tables.transfer.empty());
}

AcquisitionMatrices fieldMatrices(const AcquisitionMatrices& matrices, const DetectorField& field) {
    if (field.offsetX == 0 && field.offsetY == 0) {
        return matrices;
    }
    // Column-major: the fourth column moves the pixel by the offset times the homogeneous coordinate.
    glm::dmat4 shift(1.0);
    shift[3][0] = field.offsetX;
    shift[3][1] = field.offsetY;
    glm::dmat4 unshift(1.0);
    unshift[3][0] = -field.offsetX;
    unshift[3][1] = -field.offsetY;
    AcquisitionMatrices shifted = matrices;
    for (glm::dmat4& projection : shifted.projections) {
        projection = shift * projection;
    }
    for (glm::dmat4& inverse : shifted.inverseProjections) {
        inverse = inverse * unshift;
    }
    return shifted;
}

int seriesThreadCount(int threads, int count, int gpuCount) {
    int t = std::max(1, std::min(threads, count));
    if (gpuCount > 0 && t % gpuCount != 0) {
        t += gpuCount - t % gpuCount;
    }
    return t;
}

int meshProjectionThreads(const World& world) {
    return world.n == 1 ? world.getNcpu() : 1;
}

int slotGpuId(const std::vector<int>& ids, int slot) {
    return ids[static_cast<std::size_t>(slot) % ids.size()];
}

std::string seriesThreadsLine(int kind, int threads) {
    const std::string count = std::to_string(threads);
    switch (kind) {
    case PROJECTION_IMAGE:
        return "Simulation will run with " + count + " threads.";
    case FLAT_IMAGE:
        return "Simulation of flats will run with " + count + " threads.";
    case DARK_IMAGE:
        return "Simulation of darks will run with " + count + " threads.";
    default:
        return "";
    }
}

std::string seriesImageFileName(const std::string& prefix, int index, const std::string& extension) {
    return imageSeriesFileName(prefix, index, "." + extension);
}

std::string componentImageFileName(const std::string& prefix, int index, int component, const std::string& extension) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "_component_%03d.", component);
    return imageSeriesFileName(prefix, index, digits + extension);
}

void Renderer::setOutputExtension(const std::string& extension) {
    outputExtension = extension;
}

void Renderer::setProgressCallback(ProgressCallback callback) {
    if (!callback) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Renderer::setProgressCallback: the callback must not be empty");
    }
    progressCallback = std::move(callback);
}

void Renderer::reportProgress(int current, int done, int total, double runTime, int step) {
    progressCallback(current, done, total, runTime, step);
}

void Renderer::computeAll(const std::string& outputPrefix) {
    // The tables' loops as well as the series keep to the run's threads.
    const DefaultTeamBound team(world.getNcpu());
    const int kind = world.imageType;
    if (kind == PROJECTION_IMAGE || kind == FLAT_IMAGE || world.n != 1) {
        prepareTables();
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << fieldsLogLine(tables->fields, reach);
        if (const std::string cut = cutMarginsWarning(reach, world.width, world.height); !cut.empty()) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << cut;
        }
        if (kind == PROJECTION_IMAGE || world.n != 1) {
            if (const std::string line = raysChoiceLine(raysChoice(world)); !line.empty()) {
                BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << line;
            }
        }
        if (world.n != 1) {
            renderSeries(PROJECTION_IMAGE, outputPrefix + "proj_", -1);
            renderSeries(FLAT_IMAGE, outputPrefix + "ref_", world.Nrefs);
            renderSeries(DARK_IMAGE, outputPrefix + "dark_", world.Ndarks);
            return;
        }
    }
    renderSeries(kind, outputPrefix + imageTypeName(kind) + "_", 1);
}

void Renderer::renderSeries(int kind, const std::string& prefix, int count) {
    const DefaultTeamBound team(world.getNcpu());
    checkKind(kind);
    if (isCancelled()) {
        return;
    }
    spectrum.compute(world);
    const auto start = std::chrono::steady_clock::now();
    RunTimeSummary summary;

    SeriesContext series;
    series.kind = kind;
    series.prefix = prefix;
    series.tables = seriesTables(kind);
    // Only a series that projects the sample has rays to choose; the others take the World's matrices as they are.
    series.matrices = projectsSample(kind) ? imagingMatrices(world, raysChoice(world, spectrum.components))
                                           : world.getProjectionMatrices();
    const int available = static_cast<int>(series.matrices.projections.size());
    series.count = count == -1 ? available : std::max(count, 0);
    if (projectsSample(kind) && series.count > available) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "A series of " + std::to_string(series.count) +
                                                         " views needs as many projection matrices, the World has " +
                                                         std::to_string(available));
    }
    if (projectsSample(kind)) {
        series.matrices = fieldMatrices(series.matrices, series.tables->fields.wave);
    }
    if (rendersSampleOptics(kind) && series.count > 0) {
        checkSampleMaterials(world);
    }
    series.gpuIds = world.getGPUids();
    if (!series.gpuIds.empty()) {
        useGpu = true;
    }
    series.useGpu = useGpu;
    series.threads = seriesThreadCount(world.getNcpu(), series.count, static_cast<int>(series.gpuIds.size()));

    if (series.count < 2) {
        allowNestedTeams(true);
    } else {
        allowNestedTeams(false);
        const std::string line = seriesThreadsLine(kind, series.threads);
        if (!line.empty()) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << line;
        }
    }

    if (kind == PROJECTION_IMAGE && !world.disablePhaseSim) {
        series.phaseFlags = phaseSimulationFlags(spectrum.components, world.d0, world.d1,
                                                 world.getEffectivePixelSizeX(), world.getEffectivePixelSizeY());
    } else {
        series.phaseFlags.assign(spectrum.components.size(), false);
    }

    if (kind == FLAT_IMAGE && !series.useGpu && !world.saveImageComponentsSeparately && series.count > 0) {
        series.flatIntensity = flatIntensityOnTheLitWindow(*series.tables);
    }

    SeriesProgress progress;
    ThreadExceptionHolder failure;
    series.summary = &summary;
    series.progress = &progress;
    series.failure = &failure;
    if (series.count > 0) {
        const int threads = series.threads;
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int slot = 0; slot < threads; ++slot) {
            try {
                // A slot's own loops (writing its images) open teams within the run's threads: a series of one
                // thread lets them open teams of their own.
                const DefaultTeamBound slotTeam(world.getNcpu());
                renderProjection(series, slot);
            } catch (...) {
                // The other slots stop at their next test of the cancel flag.
                failure.captureException();
                cancel();
            }
        }
        failure.rethrow();
    }

    summary.add("16. Total runtime", wholeMillisecondsSince(start));
    summary.print(useGpu ? summaryHeaderGpu : summaryHeaderCpu);
}
