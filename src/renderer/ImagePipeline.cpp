// The work of one thread slot of an image series: the slot's device, noise model and detector-side tables,
// then its images one after the other, each through a fixed sequence of timed stages.
//
// Projections and references follow the wave chain of every spectrum component (object wave, propagation,
// intensity fall-off, source blur, photon statistics), summed into one image of electrons, then the
// detector blur and the sensor; darks are the sensor's response to no electrons; the geometric kinds
// (attenuation, phase shift, path length, faces crossed) come straight from the mesh projection.
//
// Projections and references are computed on fields around the detector (DetectorField.h): the path lengths,
// the object wave and its propagation on the wave field, the source blur, the photon statistics and the
// detector blur on the blur field inside it (the fringes are formed by then); the files get the detector's
// pixels out of the middle.
//
// On the host, projections, references and darks keep their electrons in a plain float array (the
// imaginary parts of a complex image would only carry rounding): the source blur of two components runs
// as one complex transform of the blur field, in the wave's buffer, the second component's intensity in the
// imaginary part (the blur is real and even, so the parts do not mix); with noise off the blur is linear and
// runs once, on the components' electrons summed; a reference draws only the noise of every component around the
// series' noise-free reference intensity. With a detector blur the electrons cover the blur field: photon
// statistics on the light window around the detector, the mean light beyond it. Host images keep one complex
// buffer for both domains (the transforms run in place). A filter in the Fourier domain runs as fused passes over the
// image: the propagator (a factor per row times one per column) as one pass over the columns and one over the rows,
// each line transformed, weighted and transformed back while in the cache; the source blur, a Gaussian and so
// also a factor per row times one per column, the same way; the transfer function as a row pass, a fused
// column pass and a row pass back. The element-wise steps after a filter
// (squared modulus and fall-off, the component's intensity set aside or taken in, the waiting component's
// electrons) run on each block of rows as the last pass finishes it, instead of sweeping the whole image. On a GPU, and
// when every component is saved as an image of its own, each component keeps a complex image of its own.

#include "renderer/Renderer.h"

#include "renderer/ImageSeries.h"
#include "renderer/Noise.h"
#include "renderer/ProjectionScreen.h"
#include "renderer/RendererGpu.h"
#include "renderer/WavePropagation.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/Utilities.h"
#include "image/ImageFFT.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keys of the run-time summary.
namespace stage {
const char* const initNoise = "1. Init noise";
const char* const initImages = "2. Init images";
const char* const meshProjection = "3. Mesh projection";
const char* const lengthComputation = "4. Length computation";
const char* const faceCount = "4. Nbr surface computation";
const char* const initComponent = "4. Init component image";
const char* const attenuationOrPhase = "5. Computing att or phase image";
const char* const waveAfterObject = "6. Computing wave after object";
const char* const propagation = "7. Computing wave propagation (does FFT if phase simulation)";
const char* const falloff = "8. Weight by distance intensity";
const char* const sourceBlur = "9. Convolve by source blur";
const char* const finalIntensity = "10. Computing final intensity (with noise if enabled)";
const char* const separatedComponents = "Computing separated components";
const char* const savingComponents = "Saving separated components";
const char* const division = "Division attenuation or phase shift by total intensity";
const char* const opticalPsf = "11. Convolve by optical PSF";
const char* const sensor = "12. Compute sensor image (with noise and saturation)";
const char* const realPart = "13. Get real part of image (possibly IFFT)";
const char* const save = "14. Save final image";
const char* const cleanMemory = "15. Clean memory";
} // namespace stage

template <class Work> void timed(RunTimeSummary& summary, const char* name, Work&& work) {
    const Clock::time_point start = Clock::now();
    work();
    summary.add(name, wholeMillisecondsSince(start));
}

bool isWaveKind(int kind) {
    return kind == PROJECTION_IMAGE || kind == FLAT_IMAGE;
}

bool projectsSample(int kind) {
    return kind != FLAT_IMAGE && kind != DARK_IMAGE;
}

// One record naming the writer's failure, before the failure ends the series.
void logWriteFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Error while saving projection: " << error.what();
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Unhandle exception while saving projection";
    }
}

// The last stage an image of this kind passes before it is written.
const char* finalStage(int kind) {
    switch (kind) {
    case INTERSECTION_LENGTH_IMAGE:
        return stage::lengthComputation;
    case FACES_CROSSED_IMAGE:
        return stage::faceCount;
    case ATTENUATION_IMAGE:
    case PHASE_SHIFT_IMAGE:
        return stage::division;
    default:
        return stage::sensor;
    }
}

// An image with NaN or infinite pixels comes from settings the model cannot compute with (an exposure or a
// pixel beyond single precision, say): writing it would report a meaningless run as a success.
void requireFinitePixels(const std::vector<float>& values, int width, const std::string& path, const char* stageName) {
    std::size_t bad = 0;
    std::size_t first = 0;
    for (std::size_t p = values.size(); p-- > 0;) {
        if (!std::isfinite(values[p])) {
            ++bad;
            first = p;
        }
    }
    if (bad > 0) {
        const std::size_t w = static_cast<std::size_t>(width);
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Image " + path + " has " + std::to_string(bad) +
                                  " pixels that are not finite numbers (the first at x = " + std::to_string(first % w) +
                                  ", y = " + std::to_string(first / w) + ") after the stage \"" + stageName +
                                  "\": the project's settings give no meaningful image");
    }
}

// The per-component files of one image, each written completely under a temporary name and put in place
// only once the image itself is written: a failed image leaves no part of itself behind and replaces no
// file that an earlier run left (a full disk, say, must not cost the user the earlier run's images).
class ComponentFiles {
public:
    ComponentFiles() = default;
    ComponentFiles(const ComponentFiles&) = delete;
    ComponentFiles& operator=(const ComponentFiles&) = delete;

    // Throws as writeToTiffFile does; the temporary file is then removed.
    void write(const std::string& path, const MemoryImage& image) {
        auto file = std::make_unique<TempSiblingFile>(path);
        writeToTiffFile(*file, image);
        pending.push_back(std::move(file));
    }

    // Renames every written file onto its name; the uncommitted ones (after a failure) are removed by
    // their destructors.
    void commit() {
        for (const std::unique_ptr<TempSiblingFile>& file : pending) {
            if (const boost::system::error_code ec = file->commit()) {
                THROW_WITH_STACKTRACE(std::runtime_error, "Failed to move the written component image into place: " +
                                                              escapedControlCharacters(file->finalPath().string()) +
                                                              " (" + ec.message() + ")");
            }
        }
        pending.clear();
    }

private:
    std::vector<std::unique_ptr<TempSiblingFile>> pending;
};

} // namespace

ObjectOptics opticsOf(const ObjectSample& object, double wavelength) {
    constexpr double twoPi = 6.283185307179586;
    const float twoPiOverLambda = static_cast<float>(twoPi / wavelength);
    const double delta = object.getDelta(wavelength);
    return {static_cast<float>(object.getMu(wavelength)),
            static_cast<float>(delta * static_cast<double>(-twoPiOverLambda))};
}

// One thread slot of a series; see Renderer::renderProjection.
class SlotPipeline {
public:
    SlotPipeline(Renderer& renderer, const SeriesContext& series, int slot)
        : renderer(renderer), world(renderer.world), spectrum(renderer.spectrum), series(series),
          summary(*series.summary), slot(slot), width(world.width), height(world.height),
          pixelX(world.getEffectivePixelSizeX()), pixelY(world.getEffectivePixelSizeY()),
          waveField(series.tables->fields.wave), blurField(series.tables->fields.blur) {}

    void run() {
        if (series.useGpu && !series.gpuIds.empty()) {
            renderergpu::selectDevice(slotGpuId(series.gpuIds, slot));
        }
        timed(summary, stage::initNoise, [&] { initNoise(); });
        if (isWaveKind(series.kind)) {
            timed(summary, stage::initImages, [&] { prepareTables(); });
        }
        allocateImages();
        for (int i = slot; i < series.count; i += series.threads) {
            if (renderer.isCancelled()) {
                break;
            }
            renderImage(i);
        }
        timed(summary, stage::cleanMemory, [&] {
            deviceFalloff.release();
            deviceTransfer.release();
            deviceBlur.release();
        });
    }

private:
    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }

    // Projections and references need the photon statistics of every component; darks only the sensor;
    // the geometric kinds no noise at all. A GPU model keeps a generator per pixel of the blur field.
    void initNoise() {
        NoiseSettings settings = noiseSettingsOf(world);
        settings.width = blurField.width;
        settings.height = blurField.height;
        if (isWaveKind(series.kind)) {
            noise.init(settings, series.useGpu, spectrum.components);
        } else if (series.kind == DARK_IMAGE) {
            noise.init(settings, series.useGpu, {});
        }
    }

    // The renderer's tables on this slot's side; an empty table gives no pointer (no such stage).
    const float* slotTable(const std::vector<float>& table, renderergpu::DeviceTable& device,
                           const DetectorField& field) {
        if (table.empty()) {
            return nullptr;
        }
        if (table.size() != field.pixelCount()) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  "The detector-side tables were prepared for another field than " +
                                      std::to_string(field.width) + " x " + std::to_string(field.height));
        }
        if (!series.useGpu) {
            return table.data();
        }
        device = renderergpu::DeviceTable(table);
        return device.get();
    }

    void prepareTables() {
        const SeriesTables& tables = *series.tables;
        falloff = slotTable(tables.falloff, deviceFalloff, waveField);
        transfer = slotTable(tables.transfer, deviceTransfer, blurField);
        blur = slotTable(tables.sourceBlur, deviceBlur, blurField);
    }

    // The images and screens of one image at a time, made once per slot and emptied for every image: large
    // buffers allocated and released per image would cost page faults and, on many threads, contention in
    // the memory system for nothing.
    void allocateImages() {
        if (electronsOnHost()) {
            light = lightWindow(*series.tables);
            lit = litWindow(*series.tables);
            electrons.resize(lit.count());
            if (isWaveKind(series.kind) && (blur != nullptr || transfer != nullptr) && waveField != blurField) {
                // The blurs run on the blur field, laid out at the start of the wave's buffer.
                blurForward.emplace(blurField.width, blurField.height, false);
                blurInverse.emplace(blurField.width, blurField.height, true);
            }
            if (series.kind == PROJECTION_IMAGE && blur != nullptr && spectrum.components.size() > 1) {
                pendingIntensity.resize(blurField.pixelCount());
            }
        } else {
            slotTotal.emplace(slotImage(blurField));
        }
        if (isWaveKind(series.kind)) {
            slotWave.emplace(slotImage(waveField));
        }
        if (projectsSample(series.kind)) {
            const std::size_t count = world.getNumberOfObjects();
            slotScreens.reserve(count);
            for (std::size_t j = 0; j < count; ++j) {
                slotScreens.emplace_back(waveField.width, waveField.height);
            }
        }
    }

    // Host images keep one buffer for both domains: at 2048² that is 32 MiB less per slot.
    tvk::Image slotImage(const DetectorField& field) const {
        const auto w = static_cast<std::size_t>(field.width);
        const auto h = static_cast<std::size_t>(field.height);
        return series.useGpu ? tvk::Image(w, h, true, false) : tvk::Image::inPlace(w, h);
    }

    // Projections, references and darks on the host, unless every component is saved as an image.
    bool electronsOnHost() const {
        const int kind = series.kind;
        return !series.useGpu && (kind == DARK_IMAGE || (isWaveKind(kind) && !world.saveImageComponentsSeparately));
    }

    void renderImage(int index) {
        const Clock::time_point imageStart = Clock::now();
        std::vector<ProjectionScreen>& screens = slotScreens;
        if (projectsSample(series.kind)) {
            for (ProjectionScreen& screen : screens) {
                screen.clear();
                screen.object = nullptr;
            }
            timed(summary, stage::meshProjection, [&] {
                projectSample(index, screens);
                // Only a propagation reads it: other images and runs without phase skip the scan.
                rowsFirst = propagates && moreRowsBesideTheSample(screens);
            });
        }
        if (electronsOnHost()) {
            renderElectronsOnHost(index, screens, imageStart);
        } else {
            renderOnImages(index, screens, imageStart);
        }
    }

    void reportImage(int index, Clock::time_point imageStart) {
        const double runTime = wholeMillisecondsSince(imageStart) / 1000.0 / series.threads;
        series.progress->imageDone(
            [&](int finished) { renderer.reportProgress(index, finished, series.count, runTime, series.kind); });
    }

    void renderElectronsOnHost(int index, const std::vector<ProjectionScreen>& screens, Clock::time_point imageStart) {
        const int kind = series.kind;
        std::fill(electrons.begin(), electrons.end(), 0.0f);
        if (kind == PROJECTION_IMAGE) {
            addComponentElectrons(screens);
        } else if (kind == FLAT_IMAGE) {
            timed(summary, stage::finalIntensity, [&] {
                for (std::size_t c = 0; c < spectrum.components.size(); ++c) {
                    for (int y = 0; y < lit.height; ++y) {
                        addLitRow(static_cast<int>(c),
                                  series.flatIntensity.data() + static_cast<std::size_t>(y) * lit.width, 1, y);
                    }
                }
            });
        }
        // An image interrupted anywhere above is neither written nor reported.
        if (renderer.isCancelled()) {
            return;
        }
        if (isWaveKind(kind) && transfer != nullptr) {
            timed(summary, stage::opticalPsf, [&] { blurElectrons(); });
        }
        // The detector's pixels now lead the buffer.
        timed(summary, stage::sensor, [&] { noise.convertElectronsToCounts(electrons.data(), 1, pixelCount()); });
        const std::string path = seriesImageFileName(series.prefix, index, renderer.outputExtension);
        std::vector<float>& counts = electrons;
        counts.resize(pixelCount());
        requireFinitePixels(counts, width, path, finalStage(kind));
        summary.add(stage::save, writeImage(path, counts));
        counts.resize(lit.count());
        reportImage(index, imageStart);
    }

    // The detector blur of the electrons of the lit window (the blur field) in the wave's buffer: the transfer
    // function weights the spectrum while each block of columns is in the cache, and the detector's rows come back
    // to the start of `electrons` as the inverse transform finishes each block of rows.
    void blurElectrons() {
        kiss_fft_cpx* data = slotWave->getDataPtr();
        // With a detector blur the lit window is the whole blur field (litWindow): one plain copy.
        assert(lit.count() == blurField.pixelCount());
        for (std::size_t i = 0; i < lit.count(); ++i) {
            data[i] = kiss_fft_cpx{electrons[i], 0.0f};
        }
        const auto detectorRows = [&](kiss_fft_cpx* rows, int first, int rowCount) {
            for (int r = first; r < first + rowCount; ++r) {
                const int y = r - blurField.offsetY;
                if (y < 0 || y >= height) {
                    continue;
                }
                const kiss_fft_cpx* in =
                    rows + static_cast<std::size_t>(r - first) * blurField.width + blurField.offsetX;
                float* out = electrons.data() + static_cast<std::size_t>(y) * width;
                for (int x = 0; x < width; ++x) {
                    out[x] = in[x].r;
                }
            }
        };
        if (blurForward) {
            blurForward->convolve(data, *blurInverse, transfer, detectorRows);
        } else {
            slotWave->convolve(transfer, detectorRows);
        }
    }

    // The source blur of the blur field held at the start of the wave's buffer (two components at once: one in
    // the real parts, one in the imaginary parts; the blur is real and even, so they do not mix).
    void blurSourceInPlace(const tvk::HostFft2d::RowHook& finishRows) {
        const SourceBlurFactors& factors = series.tables->sourceBlurFactors;
        if (blurForward) {
            blurForward->filterSeparable(slotWave->getDataPtr(), *blurInverse, factors.columns.data(),
                                         factors.rows.data(), finishRows);
        } else {
            slotWave->filterSeparable(factors.columns, factors.rows, finishRows);
        }
    }

    // Adds the detected electrons of `component` to row y of the lit window from its relative intensities
    // in[x × stride], x < lit.width: photon statistics in the light window, the mean light beyond it (which the
    // detector blur brings to the detector at less than its share, so its noise is not drawn, while leaving it dark
    // would ring at the borders).
    void addLitRow(int component, const float* in, std::size_t stride, int y) {
        float* out = electrons.data() + static_cast<std::size_t>(y) * lit.width;
        const int row = lit.y0 + y;
        const bool drawn = row >= light.y0 && row < light.y0 + light.height;
        const int before = drawn ? light.x0 - lit.x0 : lit.width;
        const int after = drawn ? before + light.width : lit.width;
        if (before > 0) {
            noise.addMeanElectrons(component, in, stride, static_cast<std::size_t>(before), out);
        }
        if (after > before) {
            noise.addDetectedElectrons(component, in + static_cast<std::size_t>(before) * stride, stride,
                                       static_cast<std::size_t>(after - before), out + before);
        }
        if (after < lit.width) {
            noise.addMeanElectrons(component, in + static_cast<std::size_t>(after) * stride, stride,
                                   static_cast<std::size_t>(lit.width - after), out + after);
        }
    }

    // The detected electrons of `component` from rows first.. of a field whose rows are `rowWidth` values long and
    // whose lit window starts at (x0, y0): the real or imaginary parts.
    void addLitRows(int component, const kiss_fft_cpx* rows, int first, int rowCount, int rowWidth, int x0, int y0,
                    bool imaginary) {
        for (int r = std::max(first, y0); r < std::min(first + rowCount, y0 + lit.height); ++r) {
            const kiss_fft_cpx* in = rows + static_cast<std::size_t>(r - first) * rowWidth + x0;
            addLitRow(component, imaginary ? &in->i : &in->r, 2, r - y0);
        }
    }

    // The detected electrons of every spectrum component, added to `electrons`. Without a source blur each
    // component's electrons are drawn from its intensity as the last pass of its propagation finishes each block
    // of rows. With one and noise off, the blur is linear: the components' intensities weighted by their electrons
    // are summed and blurred once. With noise, two components share one transform of the blur field: the first's
    // intensity waits in pendingIntensity, the second's joins it at the start of the wave's buffer, and both are
    // drawn from each block of blurred rows.
    void addComponentElectrons(const std::vector<ProjectionScreen>& screens) {
        tvk::Image& wave = *slotWave;
        const std::vector<SpectrumComponent>& components = spectrum.components;
        const int inWaveX = series.tables->fields.blurInWaveX();
        const int inWaveY = series.tables->fields.blurInWaveY();
        if (blur != nullptr && noise.disableNoise) {
            addMeanElectronsBlurredOnce(screens);
            return;
        }
        int pending = -1;
        for (std::size_t c = 0; c < components.size(); ++c) {
            if (renderer.isCancelled()) {
                break; // the flag stays set: every later component would be skipped too
            }
            const int component = static_cast<int>(c);
            if (blur == nullptr) {
                intensityOnField(c, screens, wave, [&](kiss_fft_cpx* rows, int first, int rowCount) {
                    addLitRows(component, rows, first, rowCount, waveField.width, inWaveX + lit.x0, inWaveY + lit.y0,
                               false);
                });
                continue;
            }
            if (pending < 0 && c + 1 < components.size()) {
                intensityOnField(c, screens, wave, [&](kiss_fft_cpx* rows, int first, int rowCount) {
                    keepBlurRows(rows, first, rowCount, 1.0f, false);
                });
                pending = component;
                continue;
            }
            kiss_fft_cpx* blurData = wave.getDataPtr();
            intensityOnField(c, screens, wave, [&](kiss_fft_cpx* rows, int first, int rowCount) {
                gatherBlurRows(blurData, rows, first, rowCount, 1.0f,
                               pending >= 0 ? Waiting::imaginary : Waiting::none);
            });
            timed(summary, stage::sourceBlur, [&] {
                blurSourceInPlace([&](kiss_fft_cpx* rows, int first, int rowCount) {
                    addLitRows(component, rows, first, rowCount, blurField.width, lit.x0, lit.y0, false);
                    if (pending >= 0) {
                        addLitRows(pending, rows, first, rowCount, blurField.width, lit.x0, lit.y0, true);
                    }
                });
            });
            pending = -1;
        }
    }

    // Noise off, with a source blur: every component's intensity times its electrons per unattenuated pixel,
    // summed in pendingIntensity as its propagation finishes each block of rows, the last joining the sum at the
    // start of the wave's buffer; one source blur of the sum gives the electrons.
    void addMeanElectronsBlurredOnce(const std::vector<ProjectionScreen>& screens) {
        tvk::Image& wave = *slotWave;
        const std::size_t count = spectrum.components.size();
        for (std::size_t c = 0; c < count; ++c) {
            if (renderer.isCancelled()) {
                return; // the image will not be written
            }
            const float weight = noise.meanElectronsPerPixel(static_cast<int>(c));
            const bool summed = c > 0; // pendingIntensity holds the components before c
            if (c + 1 < count) {
                intensityOnField(c, screens, wave, [&](kiss_fft_cpx* rows, int first, int rowCount) {
                    keepBlurRows(rows, first, rowCount, weight, summed);
                });
                continue;
            }
            kiss_fft_cpx* blurData = wave.getDataPtr();
            intensityOnField(c, screens, wave, [&](kiss_fft_cpx* rows, int first, int rowCount) {
                gatherBlurRows(blurData, rows, first, rowCount, weight, summed ? Waiting::added : Waiting::none);
            });
        }
        timed(summary, stage::sourceBlur, [&] {
            blurSourceInPlace([&](kiss_fft_cpx* rows, int first, int rowCount) {
                for (int r = std::max(first, lit.y0); r < std::min(first + rowCount, lit.y0 + lit.height); ++r) {
                    const kiss_fft_cpx* in = rows + static_cast<std::size_t>(r - first) * blurField.width + lit.x0;
                    float* out = electrons.data() + static_cast<std::size_t>(r - lit.y0) * lit.width;
                    for (int x = 0; x < lit.width; ++x) {
                        out[x] = in[x].r;
                    }
                }
            });
        });
    }

    // Calls rowWork(y, in) for each row y of the blur field among wave rows first.., `in` its first value there.
    template <class RowWork> void forBlurRows(const kiss_fft_cpx* rows, int first, int rowCount, RowWork&& rowWork) {
        const int inWaveX = series.tables->fields.blurInWaveX();
        const int inWaveY = series.tables->fields.blurInWaveY();
        for (int r = std::max(first, inWaveY); r < std::min(first + rowCount, inWaveY + blurField.height); ++r) {
            rowWork(static_cast<std::size_t>(r - inWaveY),
                    rows + static_cast<std::size_t>(r - first) * waveField.width + inWaveX);
        }
    }

    // The blur field's part of wave rows first.. (real parts) times `weight` kept for the next component in
    // pendingIntensity, or added to what it holds.
    void keepBlurRows(const kiss_fft_cpx* rows, int first, int rowCount, float weight, bool add) {
        forBlurRows(rows, first, rowCount, [&](std::size_t y, const kiss_fft_cpx* in) {
            float* out = pendingIntensity.data() + y * blurField.width;
            for (int x = 0; x < blurField.width; ++x) {
                out[x] = (add ? out[x] : 0.0f) + in[x].r * weight;
            }
        });
    }

    // What a component gathered into the blur field joins: nothing, the waiting component's intensity as
    // imaginary parts, or the sum of the components before it, added to its real parts.
    enum class Waiting { none, imaginary, added };

    // The blur field's part of wave rows first.. (real parts times `weight`) into the blur field at the start of
    // the wave's buffer, with what waits in pendingIntensity. Row y of the blur field never lies past the wave rows
    // it is made of, so the rows finished so far are only overwritten once read, and the blur field ends complete
    // when the last row is finished.
    void gatherBlurRows(kiss_fft_cpx* blurData, const kiss_fft_cpx* rows, int first, int rowCount, float weight,
                        Waiting waiting) {
        forBlurRows(rows, first, rowCount, [&](std::size_t y, const kiss_fft_cpx* in) {
            kiss_fft_cpx* out = blurData + y * blurField.width;
            const float* kept = waiting == Waiting::none ? nullptr : pendingIntensity.data() + y * blurField.width;
            for (int x = 0; x < blurField.width; ++x) {
                const float value = in[x].r * weight;
                out[x] = waiting == Waiting::imaginary ? kiss_fft_cpx{value, kept[x]}
                         : waiting == Waiting::added   ? kiss_fft_cpx{value + kept[x], 0.0f}
                                                       : kiss_fft_cpx{value, 0.0f};
            }
        });
    }

    // The intensity of component c on the wave field relative to its unattenuated beam, before the source
    // blur, in the real parts of `wave` (spatial values). finishRows (host images) then runs over every row
    // once, in order: while the propagation's last pass has the rows in the cache, else after the fall-off.
    void intensityOnField(std::size_t c, const std::vector<ProjectionScreen>& screens, tvk::Image& wave,
                          const tvk::HostFft2d::RowHook& finishRows = {}) {
        // A propagated wave takes the fall-off with its squared modulus.
        const bool propagate = series.kind == PROJECTION_IMAGE && series.phaseFlags[c];
        if (series.kind == PROJECTION_IMAGE) {
            waveOnField(spectrum.components[c], propagate, screens, wave, finishRows);
        } else {
            fillUnitWave(wave);
        }
        if (falloff != nullptr && !propagate) {
            timed(summary, stage::falloff, [&] { wave *= falloff; });
        }
        if (finishRows && !propagate) {
            finishRows(wave.getDataPtr(), 0, waveField.height);
        }
    }

    // Every kind through complex images: the GPU path, the geometric kinds, and components saved apart. One
    // field serves all stages (the blur field is the wave field).
    void renderOnImages(int index, std::vector<ProjectionScreen>& screens, Clock::time_point imageStart) {
        const int kind = series.kind;
        tvk::Image& total = *slotTotal;
        total.fill(kiss_fft_cpx{0.0f, 0.0f});
        ComponentFiles componentFiles;
        switch (kind) {
        case INTERSECTION_LENGTH_IMAGE:
            timed(summary, stage::lengthComputation, [&] { total.setReal(pathLengthSum(screens)); });
            break;
        case FACES_CROSSED_IMAGE:
            timed(summary, stage::faceCount, [&] { total.setReal(crossedFaceCounts(screens)); });
            break;
        case PROJECTION_IMAGE:
        case FLAT_IMAGE:
            renderComponents(index, screens, total, componentFiles);
            break;
        case ATTENUATION_IMAGE:
        case PHASE_SHIFT_IMAGE:
            renderCountWeighted(screens, total);
            break;
        default: // darks: the sensor's response to no electrons
            break;
        }

        // An image interrupted anywhere above (screens of skipped components, skipped components or rows)
        // is neither written nor reported.
        if (renderer.isCancelled()) {
            return;
        }
        if (isWaveKind(kind) && transfer != nullptr) {
            timed(summary, stage::opticalPsf, [&] { blurDetectorLight(total); });
        }
        if (kind == PROJECTION_IMAGE || kind == FLAT_IMAGE || kind == DARK_IMAGE) {
            timed(summary, stage::sensor, [&] { noise.convertToNoisyIntensity_radio(total); });
        }
        std::vector<float> values;
        timed(summary, stage::realPart, [&] { values = detectorPixels(total.getReal(), blurField); });
        const std::string path = seriesImageFileName(series.prefix, index, renderer.outputExtension);
        requireFinitePixels(values, width, path, finalStage(kind));
        summary.add(stage::save, writeImage(path, values));
        componentFiles.commit();
        reportImage(index, imageStart);
    }

    // Whether more of the wave field's rows than of its columns lie wholly beside the sample, weighted by their
    // lengths: the propagation then filters the rows first and leaves those as they are (the unit wave).
    bool moreRowsBesideTheSample(const std::vector<ProjectionScreen>& screens) const {
        const auto w = static_cast<std::size_t>(waveField.width);
        const auto h = static_cast<std::size_t>(waveField.height);
        std::vector<char> columnTouched(w, 0);
        std::size_t emptyRows = 0;
        for (std::size_t y = 0; y < h; ++y) {
            bool rowTouched = false;
            for (const ProjectionScreen& screen : screens) {
                const float* row = screen.values.data() + y * w;
                for (std::size_t x = 0; x < w; ++x) {
                    if (row[x] != 0.0f) {
                        rowTouched = true;
                        columnTouched[x] = 1;
                    }
                }
            }
            emptyRows += rowTouched ? 0 : 1;
        }
        const auto emptyColumns = static_cast<std::size_t>(std::count(columnTouched.begin(), columnTouched.end(), 0));
        return emptyRows * w > emptyColumns * h;
    }

    // The detector blur of a complex image's electrons (photon statistics drawn on the whole blur field).
    void blurDetectorLight(tvk::Image& image) { image ^= transfer; }

    // A scan's images are projected on one thread each; a single view may use all the World's threads.
    void projectSample(int index, std::vector<ProjectionScreen>& screens) {
        const auto at = static_cast<std::size_t>(index);
        const glm::mat4 scene(series.matrices.transformations[at]);
        const glm::dmat4& projection = series.matrices.projections[at];
        // Only the crossed faces read the hits: every other kind keeps a band of rows of them at a time (tens
        // of MiB per screen on a large detector otherwise, in every slot at once).
        const HitStorage storage = series.kind == FACES_CROSSED_IMAGE ? HitStorage::Kept : HitStorage::Bands;
        renderer.projectMeshes(scene, projection, screens, meshProjectionThreads(world), storage);
    }

    std::vector<float> pathLengthSum(const std::vector<ProjectionScreen>& screens) const {
        std::vector<float> sum(waveField.pixelCount(), 0.0f);
        for (const ProjectionScreen& screen : screens) {
            for (std::size_t p = 0; p < sum.size(); ++p) {
                sum[p] += screen.values[p];
            }
        }
        return sum;
    }

    std::vector<float> crossedFaceCounts(const std::vector<ProjectionScreen>& screens) const {
        std::vector<float> counts(waveField.pixelCount(), 0.0f);
        for (const ProjectionScreen& screen : screens) {
            for (std::int64_t y = 0; y < screen.height; ++y) {
                HitLists::RowReader row = screen.hits.row(y);
                for (std::int64_t x = 0; x < screen.width; ++x) {
                    counts[static_cast<std::size_t>(x + y * screen.width)] += static_cast<float>(row.at(x).size());
                }
            }
        }
        return counts;
    }

    // Kinds 0 and 1: the detected electrons of every spectrum component, summed into `total`.
    void renderComponents(int index, const std::vector<ProjectionScreen>& screens, tvk::Image& total,
                          ComponentFiles& componentFiles) {
        tvk::Image& wave = *slotWave;
        const std::vector<SpectrumComponent>& components = spectrum.components;
        for (std::size_t c = 0; c < components.size(); ++c) {
            if (renderer.isCancelled()) {
                break; // the flag stays set: every later component would be skipped too
            }
            intensityOnField(c, screens, wave);
            if (blur != nullptr) {
                timed(summary, stage::sourceBlur, [&] { wave ^= blur; });
            }
            timed(summary, stage::finalIntensity, [&] {
                noise.convertToNoisyIntensity_X(static_cast<int>(c), wave);
                total += wave;
            });
            if (world.saveImageComponentsSeparately) {
                saveComponent(index, static_cast<int>(c), wave, componentFiles);
            }
        }
    }

    // The sample's amplitude and phase on the unit wave of one component, then its intensity on the field:
    // propagated when the component's fringes are resolved, else the squared amplitude.
    void waveOnField(const SpectrumComponent& component, bool propagate, const std::vector<ProjectionScreen>& screens,
                     tvk::Image& wave, const tvk::HostFft2d::RowHook& finishRows) {
        const double wavelength = component.wavelength;
        bool unitWave = true; // the wave is not written yet: the first object writes it whole
        for (const ProjectionScreen& screen : screens) {
            if (screen.object == nullptr) {
                continue; // a component skipped by a cancellation; the image will not be written
            }
            timed(summary, stage::waveAfterObject, [&] {
                const ObjectOptics optics = opticsOf(*screen.object, wavelength);
                screen.convertToWave(wave, optics.mu * 0.5f, propagate ? optics.phase : 0.0f, unitWave);
            });
            unitWave = false;
        }
        if (unitWave) {
            fillUnitWave(wave); // no object reaches the field in this image
        }
        timed(summary, stage::propagation, [&] {
            if (propagate) {
                propagateWave(wave, world.d0, world.d1, wavelength, pixelX, pixelY, "propagateWave", falloff,
                              finishRows, rowsFirst && !wave.onGPU);
            } else {
                wave *= wave; // no phase: the square of the amplitude
            }
        });
    }

    void fillUnitWave(tvk::Image& wave) {
        timed(summary, stage::initComponent, [&] { wave.fill(kiss_fft_cpx{1.0f, 0.0f}); });
    }

    void saveComponent(int index, int component, tvk::Image& wave, ComponentFiles& componentFiles) {
        std::vector<float> values;
        timed(summary, stage::separatedComponents, [&] {
            if (transfer != nullptr) {
                blurDetectorLight(wave);
            }
            noise.convertToNoisyIntensity_radio(wave);
            values = detectorPixels(wave.getReal(), blurField);
        });
        const std::string path = componentImageFileName(series.prefix, index, component, renderer.outputExtension);
        requireFinitePixels(values, width, path, stage::separatedComponents);
        timed(summary, stage::savingComponents, [&] { writeImage(path, values, &componentFiles); });
    }

    // Kinds 3 and 4: per component the attenuation μ·L or the phase shift (2π/λ)·δ·L summed over the objects,
    // then their mean over the components weighted by the components' counts.
    void renderCountWeighted(const std::vector<ProjectionScreen>& screens, tvk::Image& total) {
        const std::vector<SpectrumComponent>& components = spectrum.components;
        std::vector<std::vector<float>> perComponent(components.size());
        for (std::size_t c = 0; c < components.size(); ++c) {
            if (renderer.isCancelled()) {
                break;
            }
            perComponent[c].assign(waveField.pixelCount(), 0.0f);
            for (const ProjectionScreen& screen : screens) {
                if (screen.object == nullptr) {
                    continue;
                }
                timed(summary, stage::attenuationOrPhase,
                      [&] { accumulate(perComponent[c], screen, components[c].wavelength); });
            }
        }
        timed(summary, stage::division, [&] { total.setReal(countWeighted(perComponent)); });
    }

    void accumulate(std::vector<float>& sum, const ProjectionScreen& screen, double wavelength) const {
        const ObjectOptics optics = opticsOf(*screen.object, wavelength);
        const bool attenuation = series.kind == ATTENUATION_IMAGE;
        const double factor = attenuation ? static_cast<double>(optics.mu) : -static_cast<double>(optics.phase);
        for (std::size_t p = 0; p < sum.size(); ++p) {
            sum[p] = static_cast<float>(static_cast<double>(sum[p]) + static_cast<double>(screen.values[p]) * factor);
        }
    }

    // Attenuation: 100 × (1 − Σ counts_c·exp(−μL_c) / Σ counts_c), the loss of the count-weighted
    // transmission in percent. Phase: Σ counts_c·φ_c / Σ counts_c.
    std::vector<float> countWeighted(const std::vector<std::vector<float>>& perComponent) {
        const std::vector<SpectrumComponent>& components = spectrum.components;
        double countSum = 0.0;
        for (const SpectrumComponent& component : components) {
            countSum += component.counts;
        }
        const bool attenuation = series.kind == ATTENUATION_IMAGE;
        const int fieldWidth = waveField.width;
        std::vector<float> values(waveField.pixelCount(), 0.0f);
        for (int y = 0; y < waveField.height; ++y) {
            if (renderer.isCancelled()) {
                continue; // the image will not be written
            }
            for (int x = 0; x < fieldWidth; ++x) {
                const std::size_t p = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * fieldWidth;
                double weighted = 0.0;
                for (std::size_t c = 0; c < components.size(); ++c) {
                    const float value = perComponent[c][p];
                    weighted += attenuation ? std::exp(-value) * components[c].counts : value * components[c].counts;
                }
                values[p] = static_cast<float>(attenuation ? (1.0 - weighted / countSum) * 100.0 : weighted / countSum);
            }
        }
        return values;
    }

    // Writes one float image; returns the milliseconds it took. Every image goes to a file of its own through
    // its own temporary sibling, so the slots write at once, each compressing its strips on its own thread
    // while the others render. A failure to write fails the image (and so the series), after the log records.
    // A component image waits under its temporary name in `components` until its image is written.
    double writeImage(const std::string& path, std::vector<float>& values, ComponentFiles* components = nullptr) {
        MemoryImagePtr image = createMemoryImageFromBuffer(values.data(), static_cast<std::size_t>(width),
                                                           static_cast<std::size_t>(height), 1);
        image->pixelSizeX = pixelX;
        image->pixelSizeY = pixelY;
        const Clock::time_point start = Clock::now();
        try {
            if (components != nullptr) {
                components->write(path, *image);
            } else {
                writeToTiffFile(path, *image);
            }
        } catch (...) {
            logWriteFailure(std::current_exception());
            throw;
        }
        return wholeMillisecondsSince(start);
    }

    Renderer& renderer;
    const World& world;
    const Spectrum& spectrum;
    const SeriesContext& series;
    RunTimeSummary& summary;
    const int slot;
    const int width; // the detector's
    const int height;
    const double pixelX;
    const double pixelY;
    const DetectorField& waveField; // path lengths, the object wave and its propagation
    const DetectorField& blurField; // the blurs, the photon statistics and complex images

    Noise noise;
    renderergpu::DeviceTable deviceFalloff;
    renderergpu::DeviceTable deviceTransfer;
    renderergpu::DeviceTable deviceBlur;
    const float* falloff = nullptr;
    const float* transfer = nullptr;
    const float* blur = nullptr;
    std::optional<tvk::Image> slotTotal;       // the image's sum of electrons, then counts (complex images)
    PixelWindow light;                         // where the host draws photon statistics, in the blur field
    PixelWindow lit;                           // where the host holds electrons, in the blur field
    std::vector<float> electrons;              // the lit window's electrons, then the detector's counts
    std::vector<float> pendingIntensity;       // a component's intensity on the blur field, waiting for the next one
    std::optional<tvk::Image> slotWave;        // one spectrum component's wave; on the host also the blurs' buffer
    std::optional<tvk::HostFft2d> blurForward; // the blur field's plans, when it is smaller than the wave field
    std::optional<tvk::HostFft2d> blurInverse;
    std::vector<ProjectionScreen> slotScreens;
    bool rowsFirst = false; // the image's propagation filters its rows first
    // The series propagates some component's wave.
    const bool propagates =
        series.kind == PROJECTION_IMAGE &&
        std::find(series.phaseFlags.begin(), series.phaseFlags.end(), true) != series.phaseFlags.end();
};

void Renderer::renderProjection(const SeriesContext& series, int slot) {
    SlotPipeline(*this, series, slot).run();
}
