#pragma once

// The detector noise model of one acquisition: the photon statistics of every energy component, the
// sensor's electron statistics, dark current, readout noise, gain, offset, averaging and saturation, and
// the noise figures of a flat-field pixel.
//
// Every image the model converts holds one value per pixel in the real parts of a tvk::Image. The CPU
// conversions draw from one host generator in row-major order; the GPU conversions give every pixel its
// own generator state, seeded once by init and kept on the device, so consecutive images need no transfer.
// Noise is not repeatable: every model seeds itself from the system's entropy source.

#include "core/NormalStream.h"
#include "core/RandnKiss.h"
#include "renderer/NoiseConversion.h"
#include "renderer/SpectrumComponent.h"
#include "world/MTF.h"
#include "world/Screen.h"

#include <QMetaType>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

class World;
namespace tvk {
class Image;
}

// What the noise model reads of an acquisition set-up.
struct NoiseSettings {
    int width = 0; // pixels of every image the model converts
    int height = 0;
    bool disableNoise = false;
    double exposureTime = 1.0; // s, of one frame
    int accumulation = 1;      // frames summed into one image
    bool averageAccumulation = false;
    Screen screen;
    MTF mtf; // the detector blur; model 0 means none
};

// The noise settings of a World: its detector size, exposure, accumulation, noise switch, camera sensor and
// blur model.
NoiseSettings noiseSettingsOf(const World& world);

class Noise {
public:
    // The defaults below, and a host generator seeded from the entropy source.
    Noise() = default;
    ~Noise() = default;
    // The model owns its device states.
    Noise(const Noise&) = delete;
    Noise& operator=(const Noise&) = delete;

    // (Re)computes the whole model; releases the device states of a previous call first. With `useGpu` and
    // noise enabled, allocates and seeds one generator state per pixel of settings.width × settings.height
    // (std::runtime_error with the CUDA failure text when that fails).
    void init(const NoiseSettings& settings, bool useGpu, const std::vector<SpectrumComponent>& components);
    // The same with the settings of `world` (noiseSettingsOf); `components` are its spectrum's.
    void init(const World& world, bool useGpu, const std::vector<SpectrumComponent>& components);

    // In place, on the real parts: the intensity of `component` relative to its unattenuated beam becomes
    // detected electrons. std::invalid_argument for a component the model was not given, or an image on
    // the wrong side (or, on the GPU, of another size than the model's states).
    void convertToNoisyIntensity_X(int component, tvk::Image& image);
    // In place, on the real parts: electrons become sensor counts. Same image checks as above.
    void convertToNoisyIntensity_radio(tvk::Image& image);

    // Host only, on plain float arrays (the renderer's CPU path keeps its electrons so): adds to
    // electrons[i] the detected electrons of `component` for the relative intensity intensity[i × stride],
    // i < count, drawn as convertToNoisyIntensity_X draws them. std::invalid_argument for a component the
    // model was not given, or a model on the GPU.
    void addDetectedElectrons(int component, const float* intensity, std::size_t stride, std::size_t count,
                              float* electrons);
    // The same without noise, whether noise is on or not: the mean electrons, intensity × photons × electrons per
    // photon (the scintillator's light that matters too little to the image for its noise to be drawn).
    void addMeanElectrons(int component, const float* intensity, std::size_t stride, std::size_t count,
                          float* electrons) const;
    // Electrons per unattenuated pixel of `component` without noise: its photons times its electrons per photon,
    // the factor of addMeanElectrons.
    float meanElectronsPerPixel(int component) const;
    // Host only: values[i × stride], i < count, turn from electrons into sensor counts, as
    // convertToNoisyIntensity_radio turns an image's real parts.
    void convertElectronsToCounts(float* values, std::size_t stride, std::size_t count);

    // Releases the device memory of the model: the generator states and the Poisson tables.
    void freeGpuStates() noexcept;

    // The sensor conversion that convertToNoisyIntensity_radio applies with noise (its Poisson tables on the
    // model's side: the device copy with the GPU).
    SensorConversion sensorConversion() const;
    // The chain that gives a signal in counts the photon and electron noise of this detector's open beam per
    // count (noisySignalCounts), for draws on the host. Without components or signal: one electron per photon.
    SignalChain signalChain() const;

    // Host generator of every CPU conversion.
    NormalStream generator;

    // Per component: electrons per detected X-ray photon, and detected photons per unattenuated pixel.
    std::vector<float> detectionEfficiency;
    std::vector<float> detectedXFlux;
    int componentCount = 0;

    bool disableNoise = false;
    float psfNoiseReduction = 1.0f; // sum of the squares of the 31 × 31 point-spread function
    float countsPerElectron = 2.0f;
    float darkOffset = 92.28f;      // counts of one image
    float darkElectrons = 4.99f;    // mean dark electrons of one image
    float readoutDeviation = 5.77f; // electrons rms
    bool averageAccumulation = false;
    int accumulation = 1;
    float maxCount = std::numeric_limits<float>::max(); // saturation of a converted image, counts

    // Figures of a flat-field pixel (per frame when frames are averaged): sums over the components, and
    // their noise.
    float meanFlux = 0.0f;
    float meanFilteredFlux = 0.0f;
    float meanDetectedXFlux = 0.0f;
    float meanElectrons = 0.0f;
    float meanCounts = 0.0f;
    float fluxNoise = 0.0f;
    float filteredFluxNoise = 0.0f;
    float detectedXNoise = 0.0f;
    float electronNoise = 0.0f;
    float countNoise = 0.0f; // standard deviation of a pixel of a simulated flat image, counts

    bool useGpu = false;

private:
    struct DeviceRelease {
        void operator()(void* block) const noexcept;
    };

    void storeComponents(const std::vector<SpectrumComponent>& components);
    void seedGpuStates(int width, int height);
    void copyPoissonTable();
    // The Poisson tables of the conversions: the device copy on the GPU, else the host's.
    const PoissonTable& poissonTable() const;
    void storeSensor(const NoiseSettings& settings);
    void computeFigures(const NoiseSettings& settings, const std::vector<SpectrumComponent>& components);

    void checkComponent(int component, const char* operation) const;
    void checkHostModel(const char* operation) const;
    void checkHostImage(const tvk::Image& image, const char* operation) const;
    void checkStateImage(const tvk::Image& image, const char* operation) const;

    // One generator state per pixel, and the Poisson tables, in device memory; null unless init ran with the
    // GPU and noise on.
    std::unique_ptr<RandnKiss, DeviceRelease> gpuStates;
    std::unique_ptr<std::uint32_t, DeviceRelease> gpuPoissonBlock;
    PoissonTable gpuPoisson{nullptr, nullptr};
    int stateWidth = 0;
    int stateHeight = 0;
};

// Sum of the squares of the point-spread function of `mtf` sampled on 31 × 31 pixels: the factor by which
// the detector blur scales the variance of independent pixel noise. 1 without blur or without a table.
float psfNoiseReductionOf(const MTF& mtf);

using NoisePtr = std::shared_ptr<Noise>;
Q_DECLARE_METATYPE(NoisePtr)

// Registers NoisePtr as the Qt meta-type "NoisePtr", for queued signals that hand a model to another thread;
// the type id. Idempotent.
int registerNoisePtrMetaType();
