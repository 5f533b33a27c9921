// The noise model's deterministic facts: thresholds, truncation and pass-through of the per-pixel
// conversions, saturation, the disabled-noise path, the blur factor, the figures and the refused inputs.

#include "NoiseFixtures.h"

#include "core/GpuSupport.h"
#include "core/NumbersApart.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace noisetest;

namespace {

const float notANumber = std::numeric_limits<float>::quiet_NaN();

// A state whose next KISS word is 0: y, z, w and c zero stay zero, and x is solved from 69069 x + 1 = 0.
RandnKiss generatorWhoseNextWordIsZero() {
    std::uint32_t inverse = 69069u; // of 69069 modulo 2^32, by Newton's iteration
    for (int i = 0; i < 5; ++i) {
        inverse *= 2u - 69069u * inverse;
    }
    return RandnKiss(KissState{0u - inverse, 0u, 0u, 0u, 0u, 0u, 0u});
}

bool sameValue(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

TEST(NoiseConversion, DetectedElectronsFollowTheExpectedPhotonCount) {
    struct Case {
        float intensity;
        float flux;
        const char* outcome; // "zero", "noisy" or "nan"
    };
    const Case cases[] = {
        {0.5f, 1e-6f, "zero"},       // 5e-7 expected photons: below the threshold
        {1.0f, 1e-6f, "noisy"},      // exactly the threshold takes the noisy path
        {0.0f, 100.0f, "zero"},      // an opaque pixel
        {-3.0f, 100.0f, "zero"},     // negative intensities give no electrons
        {notANumber, 100.0f, "nan"}, // passed through, never drawn around
        {1.0f, 1e6f, "noisy"},
    };
    RandnKiss generator(KissState{123u, 456u, 789u, 1011u, 0u, 0u, 0u});
    for (const Case& c : cases) {
        // Every draw either advances the words or takes the pending normal value.
        const RandnKiss before = generator;
        const float electrons = noisyDetectedElectrons(c.intensity, c.flux, 3.0f, generator, hostPoissonTable());
        const bool drawn = generator.state.x != before.state.x || generator.hasSpare != before.hasSpare;
        const std::string outcome(c.outcome);
        if (outcome == "zero") {
            EXPECT_EQ(electrons, 0.0f) << c.intensity << " x " << c.flux;
            EXPECT_FALSE(drawn) << c.intensity << " x " << c.flux;
        } else if (outcome == "nan") {
            EXPECT_TRUE(std::isnan(electrons));
            EXPECT_FALSE(drawn);
        } else {
            // A draw of 0 photons is a possible count (almost certain at 1e-6 expected photons).
            EXPECT_TRUE(drawn) << c.intensity << " x " << c.flux;
            EXPECT_GE(electrons, 0.0f) << c.intensity << " x " << c.flux;
            EXPECT_TRUE(std::isfinite(electrons));
        }
    }
    // Far above one photon the draw is near its mean, never at the floor.
    EXPECT_NEAR(noisyDetectedElectrons(1.0f, 1e6f, 3.0f, generator, hostPoissonTable()), 3e6f, 3.0f * 7.0f * 1e3f);
}

// Few photons are whole counts (exact Poisson draws), many are normal draws that are never below 2^-23.
TEST(NoiseConversion, FewPhotonsAreWholeCountsAndManyAreNeverBelowTheFloor) {
    RandnKiss generator(KissState{1u, 2u, 3u, 4u, 0u, 0u, 0u});
    for (const float mean : {2e-6f, 0.3f, 15.9f}) {
        for (int i = 0; i < 20000; ++i) {
            const float photons = noisyDetectedElectrons(1.0f, mean, 1.0f, generator, hostPoissonTable());
            ASSERT_EQ(photons, std::floor(photons)) << mean;
            ASSERT_GE(photons, 0.0f) << mean;
        }
    }
    float smallest = std::numeric_limits<float>::max();
    for (int i = 0; i < 20000; ++i) {
        smallest = std::min(smallest, noisyDetectedElectrons(1.0f, 16.0f, 1.0f, generator, hostPoissonTable()));
    }
    EXPECT_GE(smallest, noisyDrawFloor);
}

// A generator whose words sit at an end of their range: the count at the top lies in the far tail, not at
// the end of a search that the single-precision sum never finishes.
TEST(NoiseConversion, WordsAtTheEndsGiveZeroAndAFiniteTailCount) {
    struct FixedWord {
        std::uint32_t value;
        std::uint32_t word() const { return value; }
        float randn() const { return 0.0f; }
    };
    for (const float mean : {1e-6f, 0.44f, 15.9f}) {
        FixedWord bottom{0u};
        EXPECT_EQ(drawCount(mean, bottom, hostPoissonTable()), 0.0f) << mean;
        FixedWord top{0xFFFFFFFFu};
        const float tail = drawCount(mean, top, hostPoissonTable());
        EXPECT_GT(tail, mean) << mean;
        EXPECT_LT(tail, mean + 12.0f * std::sqrt(mean) + 12.0f) << mean;
    }
}

// A uniform of exactly 0 under the logarithm would make an infinite photon count; the generator's draw
// counts it as 2^-32, so the count stays finite.
TEST(NoiseConversion, AZeroUniformGivesAFinitePhotonCount) {
    RandnKiss generator = generatorWhoseNextWordIsZero();
    const float electrons = noisyDetectedElectrons(1.0f, 1000.0f, 2.0f, generator, hostPoissonTable());
    EXPECT_TRUE(std::isfinite(electrons)) << electrons;
    // The draw is bounded by sqrt(64 ln 2) ≈ 6.66 standard deviations.
    EXPECT_NEAR(electrons, 2000.0f, 2.0f * 6.67f * std::sqrt(1000.0f));
}

TEST(NoiseConversion, CountsPassThroughWhatHasNoNoiseAndSaturate) {
    // Dark current and readout at their thresholds: neither is drawn.
    const SensorConversion sensor{2.0f, 1e-6f, noisyDrawFloor, 90.0f, 1000.0f, 4.0f, hostPoissonTable()};
    struct Case {
        float electrons;
        float counts;
    };
    const Case cases[] = {
        {0.0f, 22.5f},                          // a dark pixel: exactly the offset over the divisor
        {1e-6f, (1e-6f * 2.0f + 90.0f) / 4.0f}, // at the threshold: no signal draw
        {-4.0f, 22.5f},                         // negative light (a blur's rings) is none
        {notANumber, notANumber},
        {1e7f, 1000.0f}, // saturated after the division
    };
    RandnKiss generator(KissState{5u, 6u, 7u, 8u, 0u, 0u, 0u});
    for (const Case& c : cases) {
        EXPECT_TRUE(sameValue(noisyCounts(c.electrons, sensor, generator), c.counts)) << c.electrons;
    }
}

TEST(NoiseModel, CountsSaturateAtTheMaximumOfTheImage) {
    struct Case {
        int accumulation;
        bool average;
        float saturation;
    };
    const Case cases[] = {{1, false, 4095.0f}, {4, false, 4.0f * 4095.0f}, {4, true, 4095.0f}};
    for (const Case& c : cases) {
        NoiseSettings settings = sensorSettings(16, 1.0, 100.0, 10.0, 3.0);
        settings.screen.maxCount = 4095.0;
        settings.accumulation = c.accumulation;
        settings.averageAccumulation = c.average;
        Noise noise;
        noise.init(settings, false, {});
        tvk::Image electrons(16, 16, false, false);
        electrons.fill(kiss_fft_cpx{1e6f, 0.0f});
        noise.convertToNoisyIntensity_radio(electrons);
        for (const float counts : electrons.getReal()) {
            ASSERT_EQ(counts, c.saturation) << c.accumulation << (c.average ? " averaged" : " summed");
        }
    }
}

TEST(NoiseModel, WithoutNoiseTheConversionsAreExactGainsAndOffsets) {
    NoiseSettings settings = sensorSettings(4, 0.5, 92.0, 1000.0, 20.0);
    settings.disableNoise = true;
    settings.screen.maxCount = 100.0;
    settings.accumulation = 4;
    settings.averageAccumulation = true;
    Noise noise;
    noise.init(settings, false, {component(200.0f, 3.0f, 0.5f)});

    tvk::Image wave(4, 1, false, false);
    wave.setIm(std::vector<kiss_fft_cpx>{{0.25f, 7.0f}, {1.0f, 7.0f}, {-1.0f, 7.0f}, {0.0f, 7.0f}});
    noise.convertToNoisyIntensity_X(0, wave);
    const std::vector<kiss_fft_cpx> electrons = wave.getData();
    const float gains[] = {0.25f, 1.0f, -1.0f, 0.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(electrons[i].r, gains[i] * (200.0f * 3.0f));
        EXPECT_EQ(electrons[i].i, 7.0f); // the CPU path leaves the imaginary parts
    }

    // A dark image is exactly the offset of the four frames, averaged; no dark current, no saturation.
    tvk::Image sensor(2, 1, false, false);
    sensor.setReal({0.0f, 1000.0f});
    noise.convertToNoisyIntensity_radio(sensor);
    const std::vector<float> counts = sensor.getReal();
    EXPECT_EQ(counts[0], 92.0f);
    EXPECT_EQ(counts[1], (1000.0f * 0.5f + 4.0f * 92.0f) * 0.25f);
}

// With noise off the GPU path needs no generator states, so a model made for the GPU works even without a
// device; it multiplies whole complex values.
TEST(NoiseModel, WithoutNoiseTheGpuModelAllocatesNoStates) {
    NoiseSettings settings = sensorSettings(4, 1.0, 0.0, 0.0, 0.0);
    settings.disableNoise = true;
    Noise noise;
    ASSERT_NO_THROW(noise.init(settings, true, {component(10.0f, 2.0f, 1.0f)}));
    tvk::Image wave(2, 1, false, false);
    wave.setIm(std::vector<kiss_fft_cpx>{{1.0f, 1.0f}, {0.5f, -2.0f}});
    noise.convertToNoisyIntensity_X(0, wave);
    const std::vector<kiss_fft_cpx> electrons = wave.getData();
    EXPECT_EQ(electrons[0].r, 20.0f);
    EXPECT_EQ(electrons[0].i, 20.0f);
    EXPECT_EQ(electrons[1].i, -40.0f);
}

TEST(NoiseModel, NoiseWithoutADeviceFailsAtInitialisation) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present";
    }
    Noise noise;
    EXPECT_THROW(noise.init(sensorSettings(8, 1.0, 0.0, 0.0, 1.0), true, {}), std::runtime_error);
    // Nothing was allocated, so a conversion is refused instead of running on missing states.
    tvk::Image electrons(8, 8, false, false);
    EXPECT_THROW(noise.convertToNoisyIntensity_radio(electrons), std::invalid_argument);
}

TEST(NoiseModel, ComponentsOutsideTheModelAreRefused) {
    struct Case {
        std::size_t components;
        int index;
    };
    const Case cases[] = {{2, -1}, {2, 2}, {0, 0}};
    for (const Case& c : cases) {
        Noise noise;
        noise.init(sensorSettings(4, 1.0, 0.0, 0.0, 0.0), false,
                   std::vector<SpectrumComponent>(c.components, component(10.0f, 1.0f, 1.0f)));
        tvk::Image wave(4, 4, false, false);
        EXPECT_THROW(noise.convertToNoisyIntensity_X(c.index, wave), std::invalid_argument)
            << c.index << " of " << c.components;
    }
}

// The host arrays of the renderer's CPU path get the very values of the image conversions: two models with
// one generator state, with noise and without, on interleaved (stride 2) and plain arrays; a small image of
// dark and faint pixels, and a larger bright one (runs of pixels drawn at once) with a dark and a faint pixel.
TEST(NoiseModel, HostArraysConvertAsTheImagesDo) {
    struct Case {
        int side;
        float first;
        float step;
    };
    for (const auto [noiseOn, c] : {std::pair{true, Case{8, 0.0f, 0.02f}}, std::pair{false, Case{8, 0.0f, 0.02f}},
                                    std::pair{true, Case{40, 1.0f, 0.001f}}}) {
        SCOPED_TRACE((noiseOn ? "noise, side " : "no noise, side ") + std::to_string(c.side));
        const auto pixels = static_cast<std::size_t>(c.side * c.side);
        NoiseSettings settings = sensorSettings(c.side, 0.5, 92.0, 30.0, 4.0);
        settings.disableNoise = !noiseOn;
        settings.screen.maxCount = 1e6;
        Noise images;
        images.init(settings, false, {component(200.0f, 3.0f, 0.5f), component(50.0f, 2.0f, 0.25f)});
        Noise arrays;
        arrays.init(settings, false, {component(200.0f, 3.0f, 0.5f), component(50.0f, 2.0f, 0.25f)});
        arrays.generator = images.generator;

        std::vector<kiss_fft_cpx> wave(pixels);
        for (std::size_t i = 0; i < wave.size(); ++i) {
            wave[i] = {c.first + c.step * static_cast<float>(i), 9.0f}; // 0 and tiny intensities included
        }
        if (c.first > 0.0f) {
            wave[pixels / 2].r = 0.0f;
            wave[pixels / 2 + 300].r = 1e-7f;
        }
        tvk::Image image(static_cast<std::size_t>(c.side), static_cast<std::size_t>(c.side), false, false);
        image.setIm(wave);
        images.convertToNoisyIntensity_X(1, image);
        const std::vector<float> converted = image.getReal();
        std::vector<float> electrons(pixels, 7.0f);
        arrays.addDetectedElectrons(1, &wave[0].r, 2, wave.size(), electrons.data());
        for (std::size_t i = 0; i < electrons.size(); ++i) {
            EXPECT_EQ(electrons[i], 7.0f + converted[i]) << i;
        }

        image.setReal(electrons);
        images.convertToNoisyIntensity_radio(image);
        arrays.convertElectronsToCounts(electrons.data(), 1, electrons.size());
        EXPECT_EQ(electrons, image.getReal());
    }
}

// The host loops draw runs of pixels together, yet each pixel gets what the per-pixel function gives it from
// the same stream in pixel order: runs of every kind (normal law, exact draws, no photons, NaN, the limit of
// 16 photons and just below it) and of lengths around the run limit (32) and a block of normal values (256).
TEST(NoiseModel, HostRunsDrawEachPixelAsThePixelFunctionDoes) {
    const float intensities[] = {0.5f, 0.01f, 0.0f, 1e-9f, notANumber, 0.04f, 0.0399f, 0.3f};
    const std::size_t lengths[] = {1, 3, 31, 32, 33, 70, 257};
    std::vector<float> intensity;
    for (std::size_t segment = 0; intensity.size() < 4096; ++segment) {
        const float value = intensities[segment % std::size(intensities)];
        intensity.insert(intensity.end(), lengths[segment % std::size(lengths)], value);
    }
    Noise noise;
    noise.init(sensorSettings(64, 1.0, 0.0, 0.0, 0.0), false, {component(400.0f, 2.0f, 1.0f)});
    seedHostGenerator(noise, 4242u);
    NormalStream reference = noise.generator;

    std::vector<float> electrons(intensity.size(), 0.0f);
    noise.addDetectedElectrons(0, intensity.data(), 1, intensity.size(), electrons.data());
    for (std::size_t i = 0; i < intensity.size(); ++i) {
        const float expected = noisyDetectedElectrons(intensity[i], 400.0f, 2.0f, reference, hostPoissonTable());
        ASSERT_TRUE(sameValue(electrons[i], expected)) << i << ": " << electrons[i] << " for " << expected;
    }
    EXPECT_EQ(noise.generator.randn(), reference.randn()); // and both streams are at the same place
}

TEST(NoiseModel, HostArraysAreRefusedByAGpuModelAndForUnknownComponents) {
    NoiseSettings settings = sensorSettings(4, 1.0, 0.0, 0.0, 0.0);
    settings.disableNoise = true; // a GPU model without noise needs no device
    float values[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Noise gpu;
    gpu.init(settings, true, {component(10.0f, 2.0f, 1.0f)});
    EXPECT_THROW(gpu.addDetectedElectrons(0, values, 1, 4, values), std::invalid_argument);
    EXPECT_THROW(gpu.convertElectronsToCounts(values, 1, 4), std::invalid_argument);
    Noise host;
    host.init(settings, false, {component(10.0f, 2.0f, 1.0f)});
    EXPECT_THROW(host.addDetectedElectrons(1, values, 1, 4, values), std::invalid_argument);
    EXPECT_THROW(host.addDetectedElectrons(-1, values, 1, 4, values), std::invalid_argument);
}

TEST(NoiseModel, ConversionsAndModelsDrawFreshNoise) {
    const NoiseSettings settings = sensorSettings(32, 1.0, 0.0, 0.0, 5.0);
    const auto flat = [&](Noise& noise) {
        tvk::Image electrons(32, 32, false, false);
        electrons.fill(kiss_fft_cpx{500.0f, 0.0f});
        noise.convertToNoisyIntensity_radio(electrons);
        return electrons.getReal();
    };
    Noise first;
    first.init(settings, false, {});
    const std::vector<float> once = flat(first);
    EXPECT_NE(once, flat(first)); // the generator advances
    Noise second;
    second.init(settings, false, {});
    EXPECT_NE(once, flat(second)); // each model seeds itself
}

TEST(NoiseModel, FiguresAreSumsOverTheComponentsPerFrameWhenAveraged) {
    const std::vector<SpectrumComponent> components = {component(300.0f, 5.0f, 0.5f), component(100.0f, 9.0f, 0.5f)};
    for (const bool average : {false, true}) {
        NoiseSettings settings = sensorSettings(4, 0.5, 0.0, 0.0, 0.0);
        settings.accumulation = 4;
        settings.averageAccumulation = average;
        Noise noise;
        noise.init(settings, false, components);
        const float frames = average ? 4.0f : 1.0f;
        EXPECT_FLOAT_EQ(noise.meanFlux, 800.0f / frames);
        EXPECT_FLOAT_EQ(noise.meanFilteredFlux, 600.0f / frames);
        EXPECT_FLOAT_EQ(noise.meanDetectedXFlux, 400.0f / frames);
        EXPECT_FLOAT_EQ(noise.meanElectrons, 2400.0f / frames);
        EXPECT_FLOAT_EQ(noise.meanCounts, 1200.0f / frames);
        EXPECT_FLOAT_EQ(noise.fluxNoise, std::sqrt(800.0f / frames));
        EXPECT_FLOAT_EQ(noise.detectedXNoise, std::sqrt(400.0f / frames));
    }
}

TEST(PsfNoiseReduction, IsTheSumOfTheSquaresOfThePointSpreadFunction) {
    MTF none;
    none.model = 0;
    MTF emptyTable; // a table kept as given, with nothing in it
    emptyTable.model = 7;
    emptyTable.data.clear();
    MTF flat; // passes every frequency: the PSF is a single pixel of value 1
    flat.model = 7;
    flat.data.assign(200, 1.0f);
    flat.Fs = 0.01;
    EXPECT_EQ(psfNoiseReductionOf(none), 1.0f);
    EXPECT_EQ(psfNoiseReductionOf(emptyTable), 1.0f);
    EXPECT_NEAR(psfNoiseReductionOf(flat), 1.0f, 1e-5f);

    // A Gaussian PSF of standard deviation s pixels: the integral of its square is 1 / (4 pi s²).
    MTF gaussian;
    gaussian.setModel(1, {3.0});
    const double s = 3.0 / 2.355;
    EXPECT_NEAR(psfNoiseReductionOf(gaussian), 1.0 / (4.0 * M_PI * s * s), 0.02 / (4.0 * M_PI * s * s));
}

TEST(NoiseModel, TravelsAsTheQtMetaTypeNoisePtr) {
    const int id = registerNoisePtrMetaType();
    EXPECT_EQ(registerNoisePtrMetaType(), id);
    EXPECT_EQ(QMetaType::type("NoisePtr"), id);
}

TEST(NoiseModel, AWorldGivesItsDetectorExposureAndAccumulation) {
    World world;
    world.width = 24;
    world.height = 8;
    world.exposureTime = 0.5;
    world.accumulation = 3;
    world.disableNoise = true;
    Screen& screen = world.detector.screen;
    screen.darkCountOffset = 90.0;
    screen.darkElectronPerSeconds = 40.0;
    screen.readoutDeviation = 6.0;
    screen.countsPerElectron = 0.25;
    screen.maxCount = 4095.0;
    world.detector.mtf.setModel(0, {});

    const NoiseSettings settings = noiseSettingsOf(world);
    EXPECT_EQ(settings.width, 24);
    EXPECT_EQ(settings.height, 8);
    Noise noise;
    noise.init(world, false, {component(100.0f, 4.0f, 0.25f)});
    EXPECT_TRUE(noise.disableNoise);
    EXPECT_EQ(noise.darkOffset, 270.0f);   // per image of three frames
    EXPECT_EQ(noise.darkElectrons, 60.0f); // 40 e/s over three half-second frames
    EXPECT_EQ(noise.readoutDeviation, 6.0f);
    EXPECT_EQ(noise.countsPerElectron, 0.25f);
    EXPECT_EQ(noise.maxCount, 3.0f * 4095.0f);
    EXPECT_EQ(noise.psfNoiseReduction, 1.0f);
    EXPECT_EQ(noise.accumulation, 3);
    EXPECT_EQ(noise.meanElectrons, 400.0f);
}

// A camera saturating below its dark offset: what its warning says the images hold is what the noise model
// makes of an open beam and of a dark image, with the noise and without it, per frame summed or averaged, with
// and without a readout noise that can take a pixel below the saturation.
TEST(NoiseModel, TheWarningOfASaturationBelowTheOffsetSaysWhatThePixelsHold) {
    const struct Case {
        bool noise;
        int accumulation;
        bool average;
        double readoutDeviation;
    } cases[] = {{true, 1, false, 0.0},   {true, 3, false, 0.0},  {true, 3, true, 0.0},  {true, 1, false, 150.0},
                 {true, 3, false, 150.0}, {false, 1, false, 0.0}, {false, 3, false, 0.0}, {false, 3, true, 150.0}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.noise ? "noise" : "no noise") + ", " +
                                 std::to_string(c.accumulation) + (c.average ? " frames averaged" : " frames") +
                                 ", readout " + std::to_string(c.readoutDeviation);
        SCOPED_TRACE(what);
        World world;
        world.width = 32;
        world.height = 32;
        world.exposureTime = 1.0;
        world.accumulation = c.accumulation;
        world.averageAccumulation = c.average;
        world.disableNoise = !c.noise;
        Screen& screen = world.detector.screen;
        screen.darkCountOffset = 200.0;
        screen.maxCount = 100.0;
        screen.countsPerElectron = 1.0;
        screen.darkElectronPerSeconds = 5.0;
        screen.readoutDeviation = c.readoutDeviation;
        world.detector.mtf.setModel(0, {});
        Noise noise;
        noise.init(world, false, {component(500.0f, 2.0f, 1.0f)});
        seedHostGenerator(noise, 7);

        std::vector<float> pixels = simulateFlat(noise, world.width, world.height, false);
        tvk::Image dark(32, 32, false, false);
        dark.fill(kiss_fft_cpx{0.0f, 0.0f});
        noise.convertToNoisyIntensity_radio(dark);
        const std::vector<float> darkPixels = dark.getReal();
        pixels.insert(pixels.end(), darkPixels.begin(), darkPixels.end());
        const auto [least, most] = std::minmax_element(pixels.begin(), pixels.end());

        const std::map<std::string, std::string> conflicts = world.settingConflicts();
        ASSERT_EQ(conflicts.count("screen.maxCount"), 1u);
        const std::string& warning = conflicts.at("screen.maxCount");
        const double frames = c.average ? 1.0 : c.accumulation;
        const std::string summed =
            frames > 1 ? " (accumulation = " + std::to_string(c.accumulation) + " frames, summed)" : "";
        const std::string below = ", or less where the readout noise takes it below";
        if (c.noise) {
            // Every pixel at the saturation of the image, but where the readout noise takes one below (150
            // electrons rms takes some of 2048 pixels 100 or 300 counts below the offset).
            EXPECT_EQ(*most, static_cast<float>(100.0 * frames));
            EXPECT_EQ(c.readoutDeviation > 0, *least < *most);
            EXPECT_NE(warning.find("every pixel of every image holds " + messageNumber(*most) + " counts" + summed +
                                   (c.readoutDeviation > 0 ? below : "") + "."),
                      std::string::npos)
                << warning;
        } else {
            // Nothing clipped: the dark image is the offset, the open beam above it and above the saturation.
            EXPECT_EQ(*least, static_cast<float>(200.0 * frames));
            EXPECT_GT(*most, 100.0 * frames);
            EXPECT_NE(warning.find("no pixel is clipped at the saturation: every pixel holds the dark offset of " +
                                   messageNumber(*least) + " counts" + summed + " and its signal above it"),
                      std::string::npos)
                << warning;
            EXPECT_NE(warning.find("with the noise, every pixel of every image would hold " +
                                   messageNumber(100.0 * frames) + " counts"),
                      std::string::npos)
                << warning;
        }
    }
}
