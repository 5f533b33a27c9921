#include "renderer/Noise.h"

#include "core/ErrorReporting.h"
#include "image/ImageFFT.h"
#include "image/ImageFFTGpu.h"
#include "renderer/NoiseGpu.h"
#include "renderer/PoissonTables.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>

namespace {

// The PSF is sampled on a small odd grid: the blur of the detectors modelled here stays within it.
constexpr long psfSide = 31;

// The host takes the pixels in chunks of at most maxRun, whose expected photons it computes at once (in
// vector instructions), then draws each run of pixels of one kind together.
constexpr std::size_t maxRun = 32;

// The end of the run of pixels from `first` on (before `end`) whose photons pass `test`.
template <class Test> std::size_t runEnd(const float* photons, std::size_t first, std::size_t end, Test test) {
    std::size_t k = first + 1;
    while (k < end && test(photons[k])) {
        ++k;
    }
    return k;
}

// The kinds of draw, as 0 or 1 without branches (the chunk's classification runs in vector instructions).
int onNormalLaw(float photons) {
    return static_cast<int>(photons >= poissonDrawLimit);
}
// Below the normal law and with photons to draw (NaN is neither).
int drawnExactly(float photons) {
    return static_cast<int>(photons >= noiseMeanThreshold) & static_cast<int>(photons < poissonDrawLimit);
}

// The photon counts of pixels on the normal law, one value of `normals` each, by the arithmetic of drawCount;
// returns how many lead before the first draw below the floor (which drawCount would draw again).
std::size_t normalLawCounts(const float* photons, std::size_t run, const float* normals, float* counts) {
    int kept[maxRun];
    for (std::size_t k = 0; k < run; ++k) {
        counts[k] = normalDraw(photons[k], sqrtf(photons[k]), normals[k]);
        kept[k] = static_cast<int>(keptDraw(counts[k]));
    }
    std::size_t accepted = 0;
    while (accepted < run && kept[accepted] != 0) {
        ++accepted;
    }
    return accepted;
}

// Fetches ahead the tables' rows of the grid means that the pixels of a chunk drawn exactly take: inside a run the
// image's transforms pass between rows and evict them, and each draw would otherwise wait for its own row.
void prefetchTableRows(const PoissonTable& poisson, const float* photons, std::size_t chunk) {
    int last = -1;
    for (std::size_t k = 0; k < chunk; ++k) {
        if (drawnExactly(photons[k]) == 0) {
            continue;
        }
        const int grid = static_cast<int>(photons[k] * static_cast<float>(poissonGridPerCount));
        if (grid == last) {
            continue;
        }
        last = grid;
        const auto* guide = reinterpret_cast<const char*>(poisson.guide + grid * poissonGuideEntries);
        for (int byte = 0; byte < poissonGuideEntries; byte += 64) {
            __builtin_prefetch(guide + byte);
        }
        const auto* thresholds = reinterpret_cast<const char*>(poisson.thresholds + grid * poissonTableWords);
        for (int byte = 0; byte < poissonTableWords * 4; byte += 64) {
            __builtin_prefetch(thresholds + byte);
        }
    }
}

// The electrons of `run` pixels drawn exactly, handed to store(k, electrons), k < run, one word each.
template <class Store>
void drawExactRun(NormalStream& generator, const PoissonTable& poisson, const float* photons, std::size_t run,
                  float efficiency, Store store) {
    generator.forEachWord(static_cast<int>(run), [&](int k, std::uint32_t word) {
        store(static_cast<std::size_t>(k), poissonCount(photons[k], word, poisson) * efficiency);
    });
}

// The detected electrons of intensity[i × stride], i < count, handed to store(i, electrons) in pixel order:
// each pixel takes the stream's values in order, as noisyDetectedElectrons pixel by pixel would. Runs of
// pixels on the normal law take their normal values together, runs of pixels drawn exactly their words; any
// other pixel (no photons, NaN, or a normal draw below the floor) is drawn on its own. No value is computed
// that is not used.
template <class Store>
void drawDetectedElectrons(NormalStream& generator, const PoissonTable& poisson, float flux, float efficiency,
                           const float* intensity, std::size_t stride, std::size_t count, Store store) {
    float photons[maxRun];
    float counts[maxRun];
    for (std::size_t first = 0; first < count; first += maxRun) {
        const std::size_t chunk = std::min(count - first, maxRun);
        // A chunk of one kind throughout (a faint or a bright region) needs no search for its runs.
        int exact = 0;
        int normal = 0;
        for (std::size_t k = 0; k < chunk; ++k) {
            photons[k] = intensity[(first + k) * stride] * flux;
            exact += drawnExactly(photons[k]);
            normal += onNormalLaw(photons[k]);
        }
        if (exact > 0) {
            prefetchTableRows(poisson, photons, chunk);
        }
        const bool allExact = static_cast<std::size_t>(exact) == chunk;
        const bool allNormal = static_cast<std::size_t>(normal) == chunk;
        std::size_t k = 0;
        while (k < chunk) {
            if (drawnExactly(photons[k])) {
                const std::size_t end = allExact ? chunk : runEnd(photons, k, chunk, drawnExactly);
                drawExactRun(generator, poisson, photons + k, end - k, efficiency,
                             [&store, at = first + k](std::size_t j, float drawn) { store(at + j, drawn); });
                k = end;
                continue;
            }
            if (onNormalLaw(photons[k])) {
                const float* normals = generator.upcoming();
                const std::size_t end = allNormal ? chunk : runEnd(photons, k, chunk, onNormalLaw);
                const std::size_t run = std::min(end - k, static_cast<std::size_t>(generator.available()));
                const std::size_t done = normalLawCounts(photons + k, run, normals, counts);
                for (std::size_t j = 0; j < done; ++j) {
                    store(first + k + j, counts[j] * efficiency);
                }
                generator.skip(static_cast<int>(done));
                k += done;
                if (done == run) {
                    continue;
                }
            }
            store(first + k,
                  noisyDetectedElectrons(intensity[(first + k) * stride], flux, efficiency, generator, poisson));
            ++k;
        }
    }
}

} // namespace

void Noise::DeviceRelease::operator()(void* block) const noexcept {
    noisegpu::releaseDeviceMemory(block);
}

void Noise::freeGpuStates() noexcept {
    gpuStates.reset();
    gpuPoissonBlock.reset();
    gpuPoisson = PoissonTable{nullptr, nullptr};
    stateWidth = 0;
    stateHeight = 0;
}

NoiseSettings noiseSettingsOf(const World& world) {
    NoiseSettings settings;
    settings.width = world.width;
    settings.height = world.height;
    settings.disableNoise = world.disableNoise;
    settings.exposureTime = world.exposureTime;
    settings.accumulation = world.accumulation;
    settings.averageAccumulation = world.averageAccumulation;
    settings.screen = world.detector.screen;
    settings.mtf = world.detector.mtf;
    return settings;
}

void Noise::init(const World& world, bool gpu, const std::vector<SpectrumComponent>& components) {
    init(noiseSettingsOf(world), gpu, components);
}

void Noise::init(const NoiseSettings& settings, bool gpu, const std::vector<SpectrumComponent>& components) {
    useGpu = gpu;
    disableNoise = settings.disableNoise;
    componentCount = static_cast<int>(components.size());
    freeGpuStates();
    storeComponents(components);
    if (useGpu && !disableNoise) {
        seedGpuStates(settings.width, settings.height);
        copyPoissonTable();
    }
    psfNoiseReduction = psfNoiseReductionOf(settings.mtf);
    storeSensor(settings);
    computeFigures(settings, components);
    averageAccumulation = settings.averageAccumulation;
    accumulation = settings.accumulation;
    maxCount = averageAccumulation ? static_cast<float>(settings.screen.maxCount)
                                   : static_cast<float>(accumulation * settings.screen.maxCount);
}

void Noise::storeComponents(const std::vector<SpectrumComponent>& components) {
    detectionEfficiency.clear();
    detectedXFlux.clear();
    for (const SpectrumComponent& component : components) {
        detectionEfficiency.push_back(component.detectionEfficiency);
        detectedXFlux.push_back(component.detectedXFlux);
    }
}

// The states are seeded on the device from one host-drawn seed: nothing per pixel is uploaded.
void Noise::seedGpuStates(int width, int height) {
    const std::size_t count = static_cast<std::size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0);
    RandnKiss* states = nullptr;
    QUILLON_CUDA_CHECK(noisegpu::allocateStates(&states, count), "Noise::init");
    gpuStates.reset(states);
    stateWidth = width;
    stateHeight = height;
    if (count == 0) {
        return;
    }
    std::random_device entropy("default");
    std::mt19937 mixer(entropy());
    const unsigned seed = mixer();
    noisegpu::launchInitRndStates(states, width, height, seed);
    QUILLON_CUDA_LAUNCH_CHECK("Noise::init");
}

void Noise::copyPoissonTable() {
    PoissonTable device{nullptr, nullptr};
    QUILLON_CUDA_CHECK(noisegpu::copyPoissonTable(hostPoissonTable(), device), "Noise::init");
    gpuPoissonBlock.reset(const_cast<std::uint32_t*>(device.thresholds));
    gpuPoisson = device;
}

const PoissonTable& Noise::poissonTable() const {
    return useGpu ? gpuPoisson : hostPoissonTable();
}

float psfNoiseReductionOf(const MTF& mtf) {
    if (mtf.model == 0) {
        return 1.0f;
    }
    const std::vector<float> transfer = mtf.getMTFImage(psfSide, psfSide, 1.0, 1.0);
    if (transfer.empty()) {
        return 1.0f;
    }
    // The inverse transform of the MTF (1 at zero frequency) is the PSF, whose values sum to 1.
    tvk::Image psf(transfer, psfSide, psfSide, true, false);
    float sumOfSquares = 0.0f;
    for (const float value : psf.getReal()) {
        sumOfSquares += value * value;
    }
    return sumOfSquares;
}

void Noise::storeSensor(const NoiseSettings& settings) {
    const Screen& screen = settings.screen;
    readoutDeviation = static_cast<float>(screen.readoutDeviation);
    countsPerElectron = static_cast<float>(screen.countsPerElectron);
    darkOffset = static_cast<float>(screen.darkCountOffset * settings.accumulation);
    darkElectrons = static_cast<float>(screen.darkElectronPerSeconds * settings.exposureTime * settings.accumulation);
}

// The variances add up along the chain the conversions simulate: X-ray photons per component (E² × F,
// lowered by the blur), the electrons' own statistics, dark electrons and readout noise, all scaled by the
// gain; averaging divides the counts, hence their variance by the square of the accumulation.
void Noise::computeFigures(const NoiseSettings& settings, const std::vector<SpectrumComponent>& components) {
    meanFlux = meanFilteredFlux = meanDetectedXFlux = meanElectrons = meanCounts = 0.0f;
    double photons = 0.0;
    double signalElectronVariance = 0.0;
    for (const SpectrumComponent& c : components) {
        meanFlux += c.sourceFlux;
        meanFilteredFlux += c.filteredFlux;
        meanDetectedXFlux += c.detectedXFlux;
        meanElectrons += c.electronFlux;
        meanCounts += c.counts;
        photons += c.detectedXFlux;
        signalElectronVariance += static_cast<float>(
            c.detectionEfficiency * c.detectionEfficiency * (c.detectedXFlux * psfNoiseReduction) + c.electronFlux);
    }
    const Screen& screen = settings.screen;
    const double darkElectronVariance = screen.darkElectronPerSeconds * settings.exposureTime * settings.accumulation;
    const double electronVariance =
        signalElectronVariance + darkElectronVariance + screen.readoutDeviation * screen.readoutDeviation;
    double countVariance = screen.countsPerElectron * screen.countsPerElectron * electronVariance;

    if (settings.averageAccumulation) {
        const float frames = static_cast<float>(settings.accumulation);
        meanFlux /= frames;
        meanFilteredFlux /= frames;
        meanDetectedXFlux /= frames;
        meanElectrons /= frames;
        meanCounts /= frames;
        // Photons and electrons: the Poisson figures of one frame.
        photons /= settings.accumulation;
        signalElectronVariance /= settings.accumulation;
        countVariance /= static_cast<double>(settings.accumulation) * settings.accumulation;
    }
    fluxNoise = std::sqrt(meanFlux);
    filteredFluxNoise = std::sqrt(meanFilteredFlux);
    detectedXNoise = static_cast<float>(std::sqrt(photons));
    electronNoise = static_cast<float>(std::sqrt(signalElectronVariance));
    countNoise = static_cast<float>(std::sqrt(countVariance));
}

SensorConversion Noise::sensorConversion() const {
    const float divisor = averageAccumulation ? static_cast<float>(accumulation) : 1.0f;
    return SensorConversion{countsPerElectron, darkElectrons, readoutDeviation, darkOffset,
                            maxCount,          divisor,       poissonTable()};
}

SignalChain Noise::signalChain() const {
    double signal = 0.0;
    double photonVariance = 0.0;
    for (std::size_t k = 0; k < detectedXFlux.size(); ++k) {
        const double e = detectionEfficiency[k];
        signal += e * detectedXFlux[k];
        photonVariance += e * e * detectedXFlux[k] * psfNoiseReduction;
    }
    const double electronsPerPhoton = signal > 0.0 && photonVariance > 0.0 ? photonVariance / signal : 1.0;
    const float divisor = averageAccumulation ? static_cast<float>(accumulation) : 1.0f;
    return SignalChain{countsPerElectron, static_cast<float>(electronsPerPhoton), divisor, hostPoissonTable()};
}

void Noise::convertToNoisyIntensity_X(int component, tvk::Image& image) {
    static const char* const operation = "Noise::convertToNoisyIntensity_X";
    checkComponent(component, operation);
    const float flux = detectedXFlux[static_cast<std::size_t>(component)];
    const float efficiency = detectionEfficiency[static_cast<std::size_t>(component)];
    if (disableNoise && useGpu) {
        image *= kiss_fft_cpx{flux * efficiency, 0.0f};
        return;
    }
    if (useGpu) {
        checkStateImage(image, operation);
        noisegpu::launchConvertToNoisyIntensityX(image.getDataPtr(), gpuStates.get(), image.width, image.height, flux,
                                                 efficiency, gpuPoisson);
        QUILLON_CUDA_LAUNCH_CHECK(operation);
        return;
    }
    checkHostImage(image, operation);
    kiss_fft_cpx* data = image.getDataPtr();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    if (disableNoise) {
        for (std::size_t i = 0; i < count; ++i) {
            data[i].r *= flux * efficiency;
        }
        return;
    }
    drawDetectedElectrons(generator, hostPoissonTable(), flux, efficiency, &data[0].r, 2, count,
                          [data](std::size_t i, float electrons) { data[i].r = electrons; });
}

void Noise::convertToNoisyIntensity_radio(tvk::Image& image) {
    static const char* const operation = "Noise::convertToNoisyIntensity_radio";
    if (disableNoise) {
        // Gain and offset only, on whichever side the image lives: no dark current, no saturation.
        image *= kiss_fft_cpx{countsPerElectron, 0.0f};
        image += kiss_fft_cpx{darkOffset, 0.0f};
        if (averageAccumulation) {
            image *= kiss_fft_cpx{1.0f / static_cast<float>(accumulation), 0.0f};
        }
        return;
    }
    const SensorConversion sensor = sensorConversion();
    if (useGpu) {
        checkStateImage(image, operation);
        noisegpu::launchConvertToNoisyIntensityRadio(image.getDataPtr(), gpuStates.get(), image.width, image.height,
                                                     sensor);
        QUILLON_CUDA_LAUNCH_CHECK(operation);
        return;
    }
    checkHostImage(image, operation);
    kiss_fft_cpx* data = image.getDataPtr();
    convertElectronsToCounts(&data[0].r, 2, static_cast<std::size_t>(image.width) * image.height);
}

void Noise::addDetectedElectrons(int component, const float* intensity, std::size_t stride, std::size_t count,
                                 float* electrons) {
    static const char* const operation = "Noise::addDetectedElectrons";
    checkComponent(component, operation);
    checkHostModel(operation);
    if (disableNoise) {
        addMeanElectrons(component, intensity, stride, count, electrons);
        return;
    }
    const float flux = detectedXFlux[static_cast<std::size_t>(component)];
    const float efficiency = detectionEfficiency[static_cast<std::size_t>(component)];
    drawDetectedElectrons(generator, hostPoissonTable(), flux, efficiency, intensity, stride, count,
                          [electrons](std::size_t i, float drawn) { electrons[i] += drawn; });
}

void Noise::addMeanElectrons(int component, const float* intensity, std::size_t stride, std::size_t count,
                             float* electrons) const {
    static const char* const operation = "Noise::addMeanElectrons";
    checkComponent(component, operation);
    checkHostModel(operation);
    const float factor = meanElectronsPerPixel(component);
    for (std::size_t i = 0; i < count; ++i) {
        electrons[i] += intensity[i * stride] * factor;
    }
}

float Noise::meanElectronsPerPixel(int component) const {
    checkComponent(component, "Noise::meanElectronsPerPixel");
    const auto c = static_cast<std::size_t>(component);
    return detectedXFlux[c] * detectionEfficiency[c];
}

void Noise::convertElectronsToCounts(float* values, std::size_t stride, std::size_t count) {
    checkHostModel("Noise::convertElectronsToCounts");
    if (disableNoise) {
        // Gain and offset only: no dark current, no saturation.
        const float factor = 1.0f / static_cast<float>(accumulation);
        for (std::size_t i = 0; i < count; ++i) {
            float& value = values[i * stride];
            value = blurredLight(value) * countsPerElectron + darkOffset;
            if (averageAccumulation) {
                value *= factor;
            }
        }
        return;
    }
    const SensorConversion sensor = sensorConversion();
    for (std::size_t i = 0; i < count; ++i) {
        values[i * stride] = noisyCounts(values[i * stride], sensor, generator);
    }
}

void Noise::checkComponent(int component, const char* operation) const {
    if (component < 0 || component >= componentCount) {
        THROW_WITH_STACKTRACE(std::invalid_argument, std::string(operation) + ": component " +
                                                         std::to_string(component) +
                                                         " is out of range: the noise model has " +
                                                         std::to_string(componentCount) + " components");
    }
}

void Noise::checkHostModel(const char* operation) const {
    if (useGpu) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(operation) + ": the noise model runs on the GPU, not on host arrays");
    }
}

// The CPU loops write through the image's buffer pointer, which must then be a host address.
void Noise::checkHostImage(const tvk::Image& image, const char* operation) const {
    if (image.onGPU) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(operation) +
                                  ": the image is on the GPU while the noise model runs on the CPU");
    }
}

// Each pixel of a GPU conversion advances its own state: the image must be on the GPU and exactly as large
// as the state array.
void Noise::checkStateImage(const tvk::Image& image, const char* operation) const {
    if (!image.onGPU) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(operation) +
                                  ": the image is on the host while the noise model runs on the GPU");
    }
    if (!gpuStates || image.width != stateWidth || image.height != stateHeight) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              std::string(operation) + ": the image has " + std::to_string(image.width) + " x " +
                                  std::to_string(image.height) + " pixels but the noise model has random states for " +
                                  std::to_string(stateWidth) + " x " + std::to_string(stateHeight));
    }
}

int registerNoisePtrMetaType() {
    return qRegisterMetaType<NoisePtr>("NoisePtr");
}
