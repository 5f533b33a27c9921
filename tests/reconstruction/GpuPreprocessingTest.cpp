// The GPU radiograph preprocessing run on the host: its kernels over their launch grids, a batch through
// the same step sequence with host transforms in place of cuFFT (against the CPU filters), the batch and
// padding sizes, and the loader / GPU / saver roles with a host GPU step.

#include "PreprocessingFixtures.h"

#include "core/GpuSupport.h"
#include "reconstruction/PreprocessingRoles.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/RadioPreprocessingBatch.h"
#include "reconstruction/RadioPreprocessingGpu.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <kissfft/kiss_fftnd.h>
#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

const float quietNan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// The executor of processRadioBatch on the host: kernels over their launch grids, kissfft real transforms
// laid out as the cuFFT plans lay them out (pitched real rows, contiguous half spectra).
class HostRadioDevice final : public RadioBatchStep {
public:
    explicit HostRadioDevice(const RadioBatchJob& job)
        : job_(job), s_(job.sizes), clock_(job.summary, job.cancelled),
          pitch_(static_cast<int>(job.sizes.paddedWidth) + 3), // a pitch wider than the rows, as cudaMallocPitch
          batch_(static_cast<std::size_t>(pitch_ * s_.paddedHeight * s_.batchSize), quietNan),
          departure_(batch_.size(), quietNan),
          spectrum_(static_cast<std::size_t>(2 * s_.spectrumColumns * s_.paddedHeight * s_.batchSize)),
          borderRows_(static_cast<std::size_t>(paganinSummaryFloats(static_cast<int>(s_.height)) * s_.batchSize), quietNan),
          bandLevels_(static_cast<std::size_t>(
                          bandLevelFloats(static_cast<int>(s_.width), static_cast<int>(s_.height)) * s_.batchSize),
                      quietNan),
          planned_(static_cast<int>(s_.batchSize)) {}

    bool process(std::int64_t k, float* host) override {
        clock_.restart();
        return processRadioBatch(*this, s_, job_.filter, k, host, job_.borders);
    }

    int pitch() const { return pitch_; }
    float* batch() { return batch_.data(); }
    float* spectrum() { return spectrum_.data(); }
    const float* flat() const { return job_.flat->data(); }
    const float* dark() const { return job_.dark->data(); }
    const float* rampWeights() const { return job_.rampWeights.data(); }
    float* departure() { return departure_.data(); }
    float* borderRows() { return borderRows_.data(); }
    float* bandLevels() { return bandLevels_.data(); }
    void readBorderRows(float* host, int n) {
        std::copy_n(borderRows_.begin(), n * paganinSummaryFloats(static_cast<int>(s_.height)), host);
    }

    void upload(const float* host, int n) {
        for (int i = 0; i < n; ++i) {
            for (std::int64_t y = 0; y < s_.height; ++y) {
                std::copy_n(host + (i * s_.height + y) * s_.width, s_.width,
                            &batch_[((s_.top + i * s_.paddedHeight) + y) * pitch_ + s_.left]);
            }
        }
    }
    void download(float* host, int n) {
        for (std::int64_t r = 0; r < n * s_.height; ++r) {
            std::copy_n(&batch_[r * pitch_ + s_.left], s_.width, host + r * s_.width);
        }
    }
    void replan(int n) { planned_ = n; }
    template <typename Kernel> void run(const Kernel& kernel) { runOnHostGrid(kernel); }

    void forward1D() { rows1D(false); }
    void inverse1D() { rows1D(true); }
    void forward2D(float* real) { images2D(real, false); }
    void inverse2D(float* real) { images2D(real, true); }

    bool done(std::int64_t k, const char* text, const char* stage) {
        steps.push_back(stage);
        return clock_.done(k, text, stage);
    }

    std::vector<std::string> steps;

private:
    void rows1D(bool inverse) {
        const int n = static_cast<int>(s_.paddedWidth);
        const std::int64_t C = s_.spectrumColumns;
        kiss_fftr_cfg plan = kiss_fftr_alloc(n, inverse ? 1 : 0, nullptr, nullptr);
        for (std::int64_t r = 0; r < s_.height * planned_; ++r) {
            float* row = &batch_[r * pitch_];
            auto* half = reinterpret_cast<kiss_fft_cpx*>(&spectrum_[2 * r * C]);
            if (inverse) {
                kiss_fftri(plan, half, row);
            } else {
                kiss_fftr(plan, row, half);
            }
        }
        kiss_fftr_free(plan);
    }
    // Two-dimensional real transforms through the complex one: the half spectrum is the first columns of
    // the full one, which the inverse rebuilds by its Hermitian symmetry.
    void images2D(float* real, bool inverse) {
        const int rows = static_cast<int>(s_.paddedHeight);
        const int columns = static_cast<int>(s_.paddedWidth);
        const int C = static_cast<int>(s_.spectrumColumns);
        const int dims[] = {rows, columns};
        kiss_fftnd_cfg plan = kiss_fftnd_alloc(dims, 2, inverse ? 1 : 0, nullptr, nullptr);
        std::vector<kiss_fft_cpx> in(static_cast<std::size_t>(rows) * columns);
        std::vector<kiss_fft_cpx> out(in.size());
        for (int z = 0; z < planned_; ++z) {
            float* image = real + static_cast<std::size_t>(z) * rows * pitch_;
            auto* half = reinterpret_cast<kiss_fft_cpx*>(&spectrum_[2 * static_cast<std::size_t>(z) * rows * C]);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    kiss_fft_cpx& v = in[static_cast<std::size_t>(y) * columns + x];
                    if (!inverse) {
                        v = {image[y * pitch_ + x], 0.0f};
                    } else if (x < C) {
                        v = half[y * C + x];
                    } else {
                        const kiss_fft_cpx mirror = half[((rows - y) % rows) * C + (columns - x)];
                        v = {mirror.r, -mirror.i};
                    }
                }
            }
            kiss_fftnd(plan, in.data(), out.data());
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    const kiss_fft_cpx v = out[static_cast<std::size_t>(y) * columns + x];
                    if (inverse) {
                        image[y * pitch_ + x] = v.r;
                    } else if (x < C) {
                        half[y * C + x] = v;
                    }
                }
            }
        }
        kiss_fft_free(plan);
    }

    RadioBatchJob job_;
    GpuPreprocessingSizes s_;
    BatchStepClock clock_;
    int pitch_;
    std::vector<float> batch_;
    std::vector<float> departure_;
    std::vector<float> spectrum_;
    std::vector<float> borderRows_;
    std::vector<float> bandLevels_;
    int planned_;
};

RadioBatchBackend hostBackend() {
    RadioBatchBackend backend;
    backend.selectDevice = [](int id) { return "host (id:" + std::to_string(id) + ")"; };
    backend.makeStep = [](const RadioBatchJob& job) { return std::make_unique<HostRadioDevice>(job); };
    return backend;
}

// One batch of `count` images through the host executor.
struct HostBatch {
    std::vector<float> flat, dark;
    RadioBatchJob job;

    HostBatch(int width, int height, int count, bool paganin, bool ramp, float flatValue = 2.0f, float darkValue = 1.0f)
        : flat(static_cast<std::size_t>(width) * height, flatValue),
          dark(static_cast<std::size_t>(width) * height, darkValue) {
        job.sizes = gpuPreprocessingSizes(width, height, count, paganin, ramp);
        job.flat = &flat;
        job.dark = &dark;
        job.filter.lowest = smallestTransmission;
        job.cancelled = [] { return false; };
    }
    void rampWith(float apodizationStart, float scale) {
        job.rampWeights = rampFilterWeights(static_cast<int>(job.sizes.paddedWidth), apodizationStart, scale);
        job.rampWeights.resize(static_cast<std::size_t>(job.sizes.spectrumColumns));
    }
    std::vector<std::string> run(std::vector<float>& images) {
        HostRadioDevice device(job);
        EXPECT_TRUE(device.process(0, images.data()));
        return device.steps;
    }
};

std::vector<float> randomImage(int width, int height, float low, float high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(low, high);
    std::vector<float> image(static_cast<std::size_t>(width) * height);
    for (float& v : image) {
        v = value(random);
    }
    return image;
}

} // namespace

TEST(GpuPreprocessingKernels, EdgeCases) {
    // minus_log: NaN and +∞ give 0 (a dead pixel), the floor bounds small values, 1 gives 0.
    const struct {
        float value;
        float lowest;
        float expected;
    } logs[] = {{quietNan, 0.001f, 0.0f}, {infinity, 0.001f, 0.0f},   {0.0001f, 0.001f, 6.9077554f},
                {1.0f, 0.001f, 0.0f},     {-3.0f, 1e-6f, 13.815511f}, {0.5f, 0.001f, 0.6931472f}};
    for (const auto& c : logs) {
        float v = c.value;
        runOnHostGrid(MinusLogKernel{&v, 1, 1, 1, 1, c.lowest});
        EXPECT_NEAR(v, c.expected, 1e-5f) << c.value;
    }

    // padding_fadeValue: no margins write nothing; a 1 × 1 image fills every margin with its pixel (its
    // border value and its band levels are that pixel).
    std::vector<float> none{1, 2, 3, 4};
    runOnHostGrid(PaddingFadeKernel{none.data(), nullptr, 1, 2, 2, 2, 4, 0, 0, 0, 0});
    EXPECT_EQ(none, (std::vector<float>{1, 2, 3, 4}));
    std::vector<float> single(3 * 4 * 2, 0.0f); // two images of 3 rows, pitch 4 (3 columns used)
    single[1 * 4 + 1] = 5.0f;
    single[12 + 1 * 4 + 1] = 7.0f;
    std::vector<float> levels(2 * static_cast<std::size_t>(bandLevelFloats(1, 1)), quietNan);
    runOnHostGrid(RowBandLevelKernel{single.data() + 5, levels.data(), 2, 1, 1, 4, 12, 3.0f});
    runOnHostGrid(ColumnBandLevelKernel{single.data() + 5, levels.data(), 2, 1, 1, 4, 12, 3.0f});
    runOnHostGrid(PaddingFadeKernel{single.data(), levels.data(), 2, 1, 1, 4, 12, 1, 1, 1, 1});
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(single[z * 12 + y * 4 + x], z == 0 ? 5.0f : 7.0f) << x << y << z;
            }
            EXPECT_EQ(single[z * 12 + y * 4 + 3], 0.0f) << "beyond the padded width";
        }
    }

    // Horizontal margins: hold repeats the edge; mirror reflects with the edge repeated.
    std::vector<float> row{0, 0, 1, 2, 3, 0, 0, 0, -1};
    std::vector<float> held = row;
    runOnHostGrid(HorizontalPaddingHoldKernel{held.data(), 9, 1, 3, 2, 3});
    EXPECT_EQ(held, (std::vector<float>{1, 1, 1, 2, 3, 3, 3, 3, -1}));
    std::vector<float> mirrored = row;
    runOnHostGrid(HorizontalPaddingMirrorKernel{mirrored.data(), 9, 1, 3, 2, 3});
    EXPECT_EQ(mirrored, (std::vector<float>{2, 1, 1, 2, 3, 3, 2, 1, -1}));

    // removeTopBottomMargins: margins 0 leave everything; otherwise the measured rows move up in order.
    std::vector<float> same{1, 2, 3, 4, 5, 6};
    runOnHostGrid(RemoveMarginsKernel{same.data(), 3, 1, 2, 2, 0, 0});
    EXPECT_EQ(same, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    std::vector<float> padded{0, 1, 9, 0, 2, 9}; // two images: top 1 row, 1 measured row, bottom 1 row
    runOnHostGrid(RemoveMarginsKernel{padded.data(), 2, 1, 1, 1, 1, 1});
    EXPECT_EQ(padded[0], 1.0f);
    EXPECT_EQ(padded[1], 2.0f);

    // PaganinFilter: the zero frequency only scaled; the last row is frequency −1, as row 1 (+1).
    std::vector<float> spectrum(2 * 3 * 4, 1.0f); // 4 rows of 3 columns (width 4)
    runOnHostGrid(PaganinKernel{spectrum.data(), 1, 4, 3, 4, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.25f});
    EXPECT_EQ(spectrum[0], 0.25f);
    EXPECT_EQ(spectrum[1], 0.25f);
    EXPECT_EQ(spectrum[2 * 3 * 3], spectrum[2 * 3 * 1]);
    EXPECT_NEAR(spectrum[2 * 3 * 1], 0.25f / (1.0f + 3.1415927f / 16.0f), 1e-6f);

    // multiply_by_factor on dense images; horizontal_rampFilter by its weight table.
    std::vector<float> dense{1, 2, 3, 4};
    runOnHostGrid(MultiplyByFactorKernel{dense.data(), 2, 1, 2, 3.0f});
    EXPECT_EQ(dense, (std::vector<float>{3, 6, 9, 12}));
    std::vector<float> half{1, 1, 1, 1, 1, 1, 1, 1};
    const float weights[] = {0.0f, 2.0f};
    runOnHostGrid(RampFilterKernel{half.data(), 2, 2, weights});
    EXPECT_EQ(half, (std::vector<float>{0, 0, 2, 2, 0, 0, 2, 2}));

    EXPECT_EQ(cufftResultToString(0), "CUFFT_SUCCESS");
    EXPECT_EQ(cufftResultToString(9), "CUFFT_UNALIGNED_DATA");
    EXPECT_EQ(cufftResultToString(10), "<unknown>");
    EXPECT_EQ(cufftResultToString(-1), "<unknown>");
}

TEST(GpuPreprocessingSizes, BatchesAndPadding) {
    const struct {
        std::int64_t W, H, N;
        bool paganin, ramp;
        std::int64_t Nx2, Ny2, left, right, top, bottom, B, K;
    } cases[] = {
        {1023, 511, 300, false, true, 1536, 511, 256, 257, 0, 0, 150, 2},
        // With the Paganin filter a batch holds two thirds of the budget (the margins' departure takes the
        // rest): 2^27 · 2/3 / (1536 · 1024) = 56 images, evened out to 6 batches of 50.
        {1023, 511, 300, true, true, 1536, 1024, 256, 257, 256, 257, 50, 6},
        {1023, 511, 300, false, false, 1023, 511, 0, 0, 0, 0, 150, 2},
        {1024, 1024, 361, true, true, 1536, 1536, 256, 256, 256, 256, 37, 10},
        {2048, 2048, 1000, false, true, 2560, 2048, 256, 256, 0, 0, 25, 40},
        {960, 960, 100, false, true, 1024, 960, 32, 32, 0, 0, 100, 1},
        {961, 960, 100, false, true, 1536, 960, 287, 288, 0, 0, 50, 2},
    };
    for (const auto& c : cases) {
        const GpuPreprocessingSizes s = gpuPreprocessingSizes(c.W, c.H, c.N, c.paganin, c.ramp);
        const std::string what = std::to_string(c.W) + "x" + std::to_string(c.H) + " paganin " +
                                 std::to_string(c.paganin) + " ramp " + std::to_string(c.ramp);
        EXPECT_EQ(s.paddedWidth, c.Nx2) << what;
        EXPECT_EQ(s.paddedHeight, c.Ny2) << what;
        EXPECT_EQ(s.left, c.left) << what;
        EXPECT_EQ(s.right, c.right) << what;
        EXPECT_EQ(s.top, c.top) << what;
        EXPECT_EQ(s.bottom, c.bottom) << what;
        EXPECT_EQ(s.batchSize, c.B) << what;
        EXPECT_EQ(s.batchCount, c.K) << what;
        EXPECT_EQ(s.spectrumColumns, c.Nx2 / 2 + 1) << what;
        EXPECT_EQ(s.batchFirst(c.K - 1) + s.batchLength(c.K - 1), c.N) << what;
    }
    EXPECT_EQ(gpuPreprocessingSizes(1024, 1024, 361, true, true).batchLength(9), 28);
}

// Neither filter: the stack value is −ln of the bounded (I − D)/(F − D), as on the CPU path with its floor,
// dead pixels (flat = dark) and zero or negative transmissions included.
TEST(GpuPreprocessingBatch, FlatDarkAndLogEqualTheCpuPath) {
    const int W = 7, H = 5, n = 3;
    HostBatch run(W, H, n, false, false);
    run.flat = randomImage(W, H, 2.0f, 3.0f, 1);
    run.dark = randomImage(W, H, 0.1f, 0.5f, 2);
    run.flat[3] = run.dark[3]; // a dead pixel
    std::vector<float> images = randomImage(W, H * n, 0.0f, 2.5f, 3);
    images[3] = run.dark[3];         // 0 / 0
    images[W * H + 3] = 1.0f;        // x / 0
    images[4] = run.dark[4] - 0.05f; // a negative transmission
    std::vector<float> expected = images;
    for (int i = 0; i < n; ++i) {
        std::vector<float> one(images.begin() + i * W * H, images.begin() + (i + 1) * W * H);
        flatDarkCorrectionMinusLog(one, run.flat, run.dark, H, W);
        std::copy(one.begin(), one.end(), expected.begin() + i * W * H);
    }
    const std::vector<std::string> steps = run.run(images);
    EXPECT_EQ(images, expected);
    EXPECT_EQ(steps, (std::vector<std::string>{"Image loading to GPU", "Radio normalization", "Logarithm",
                                               "GPU to CPU memcpy"}));
}

// The ramp: the CPU filter's weights on the GPU's padded grid. A 64-pixel row pads to 128 on both paths, and
// rows that end in zeros are padded with zeros, so both convolve the same row with the same kernel.
TEST(GpuPreprocessingBatch, RampEqualsTheCpuFilterOnZeroEdgedRows) {
    const int W = 64, H = 3, n = 2;
    HostBatch run(W, H, n, false, true, 1.0f, 0.0f);
    const float scale = rampScale(180, 1e-4f);
    run.rampWith(0.4f, scale);
    ASSERT_EQ(run.job.sizes.paddedWidth, rampPaddedLength(W));
    std::vector<float> images = randomImage(W, H * n, 0.2f, 1.0f, 4);
    for (int r = 0; r < H * n; ++r) {
        images[r * W] = 1.0f; // −ln 1 = 0 at both edges
        images[r * W + W - 1] = 1.0f;
    }
    std::vector<float> expected = images;
    for (float& v : expected) {
        v = -std::log(v);
    }
    rampFilter(expected, H * n, W, 0.4f, scale);
    const std::vector<std::string> steps = run.run(images);
    float largest = 0.0f;
    for (float v : expected) {
        largest = std::max(largest, std::fabs(v));
    }
    ASSERT_GT(largest, 0.0f);
    for (std::size_t k = 0; k < images.size(); ++k) {
        ASSERT_NEAR(images[k], expected[k], 1e-4f * largest) << k;
    }
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "1D padding"), 1);
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Ramp filter"), 1);
}

// Paganin: both paths continue the image past its borders alike on the same grid, the filter's reach past
// every border (here 49 columns of 2 µm and 33 rows of 3 µm, past the 32 and 16 of the smallest grid), and
// filter with the same gains: the GPU's half-spectrum filter gives the CPU filter's retrieval of the unpadded
// image, and the same changes when the margins hold an open beam instead.
TEST(GpuPreprocessingBatch, PaganinEqualsTheCpuFilter) {
    const int W = 20, H = 12, n = 2;
    const float distance = 0.05f, deltaOverBeta = 1000.0f, waveLength = 5e-11f;
    const float pixelWidth = 2e-6f, pixelHeight = 3e-6f;
    HostBatch run(W, H, n, true, false);
    const PaganinReach reach = paganinReach(distance, deltaOverBeta, waveLength, pixelWidth, pixelHeight);
    EXPECT_EQ(reach.columns, 49);
    EXPECT_EQ(reach.rows, 33);
    run.job.sizes = gpuPreprocessingSizes(W, H, n, true, false, reach);
    const GpuPreprocessingSizes& s = run.job.sizes;
    EXPECT_EQ(s.paddedWidth, 128);
    EXPECT_EQ(s.paddedHeight, 128);
    run.job.filter.distance = distance;
    run.job.filter.deltaOverBeta = deltaOverBeta;
    run.job.filter.waveLength = waveLength;
    run.job.filter.pixelWidth = pixelWidth;
    run.job.filter.pixelHeight = pixelHeight;
    std::vector<float> images = randomImage(W, H * n, 1.2f, 2.0f, 5);
    for (int y = 0; y < H * n; ++y) {
        for (int x = 0; x < 8; ++x) {
            images[y * W + x] = 1.1f; // a sample across the left border
        }
    }
    images[7 + W] = 1.0f; // a dead pixel's value: the flat equals the dark below
    run.flat[7 + W] = run.dark[7 + W];

    std::vector<float> expected(images.size());
    PaganinBorderSpread cpu;
    for (int i = 0; i < n; ++i) {
        std::vector<float> one(images.begin() + i * W * H, images.begin() + (i + 1) * W * H);
        flatDarkCorrection(one, run.flat, run.dark, H, W);
        paganinMinusLog(one, H, W, deltaOverBeta, distance, waveLength, pixelWidth, pixelHeight, &cpu, i);
        std::copy(one.begin(), one.end(), expected.begin() + i * W * H);
    }
    PaganinBorderSpread gpu;
    run.job.borders = &gpu;
    const std::vector<std::string> steps = run.run(images);
    for (std::size_t k = 0; k < images.size(); ++k) {
        ASSERT_NEAR(images[k], expected[k], 2e-5f) << k;
    }
    ASSERT_GT(cpu.left, 0.1f); // the sample across the left border
    const float changes[][2] = {
        {gpu.left, cpu.left}, {gpu.right, cpu.right}, {gpu.top, cpu.top}, {gpu.bottom, cpu.bottom}};
    for (const auto& change : changes) {
        EXPECT_NEAR(change[0], change[1], 2e-5f);
    }
    EXPECT_NEAR(gpu.largest, cpu.largest, 2e-5f);
    EXPECT_EQ(gpu.reach, cpu.reach);
    EXPECT_EQ(gpu.projection, cpu.projection);
    EXPECT_EQ(steps, (std::vector<std::string>{"Image loading to GPU", "Radio normalization", "2D padding",
                                               "Paganin filtering", "Paganin border changes", "Padding removal",
                                               "Logarithm", "GPU to CPU memcpy"}));
}

namespace {

// Roles over `count` batches of one float each, recording the order and the buffers alive at once.
struct CountingRoles {
    std::int64_t count;
    std::atomic<int> alive{0};
    std::atomic<int> mostAlive{0};
    std::atomic<bool> cancel{false};
    std::int64_t cancelAt = -1;
    std::string failIn;
    std::vector<std::int64_t> saved;
    std::atomic<int> setUps{0};

    PreprocessingRoles roles() {
        PreprocessingRoles r;
        r.batchCount = count;
        r.batchFloats = [](std::int64_t) { return std::size_t{1}; };
        r.load = [this](std::int64_t k, std::vector<float>& images) {
            fail("load", k);
            images[0] = static_cast<float>(k);
            const int now = ++alive;
            int most = mostAlive;
            while (now > most && !mostAlive.compare_exchange_weak(most, now)) {
            }
        };
        r.setUp = [this] {
            ++setUps;
            fail("setUp", 0);
        };
        r.process = [this](std::int64_t k, std::vector<float>& images) {
            fail("process", k);
            if (k == cancelAt) {
                cancel = true;
                return false;
            }
            images[0] *= 10.0f;
            return true;
        };
        r.save = [this](std::int64_t k, const std::vector<float>& images) {
            fail("save", k);
            EXPECT_EQ(images[0], 10.0f * static_cast<float>(k));
            saved.push_back(k);
            --alive;
        };
        r.cancelled = [this] { return cancel.load(); };
        return r;
    }
    void fail(const std::string& role, std::int64_t k) const {
        if (role == failIn && k == 2 - (role == "setUp" ? 2 : 0)) {
            throw std::runtime_error("failure in " + role);
        }
    }
};

} // namespace

TEST(GpuPreprocessingRoles, BatchOrderAndBoundedHostMemory) {
    CountingRoles counting{12};
    runPreprocessingRoles(counting.roles());
    std::vector<std::int64_t> all(12);
    for (int k = 0; k < 12; ++k) {
        all[k] = k;
    }
    EXPECT_EQ(counting.saved, all);
    EXPECT_LE(counting.mostAlive.load(), heldPreprocessingBatches);
    EXPECT_EQ(counting.alive.load(), 0);
    EXPECT_EQ(counting.setUps.load(), 1);
}

TEST(GpuPreprocessingRoles, AFailureInAnyRoleIsRaisedOnceAndStopsTheOthers) {
    for (const std::string role : {"load", "setUp", "process", "save"}) {
        CountingRoles counting{8};
        counting.failIn = role;
        try {
            runPreprocessingRoles(counting.roles());
            ADD_FAILURE() << role << " failed silently";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "failure in " + role);
        }
        EXPECT_LE(counting.saved.size(), 3u) << role;
    }
}

// A cancel while batch 3 is processed: no batch from 3 on is saved. Whether the saver still writes the
// batches processed before the cancel is a race with the cancel, and of no consequence: a cancelled run's
// stack is removed (see the run's test below). What is saved is a prefix, in order.
TEST(GpuPreprocessingRoles, CancelSkipsTheRemainingBatches) {
    CountingRoles counting{10};
    counting.cancelAt = 3;
    runPreprocessingRoles(counting.roles());
    ASSERT_LE(counting.saved.size(), 3u);
    for (std::size_t k = 0; k < counting.saved.size(); ++k) {
        EXPECT_EQ(counting.saved[k], static_cast<std::int64_t>(k));
    }
}

// The whole GPU preprocessing with the host executor: the stack equals the CPU path's where the two must
// agree (no filter, equal floors); a cancel at batch 3 removes the stack and still logs the summary.
TEST(GpuPreprocessingRun, HostExecutorMakesTheCpuStackAndCancelRemovesIt) {
    TempDir dir;
    SeriesFolder series(dir.path(), 6, 4, 5, 3, 3);
    const auto cpu = series.engine();
    cpu->preprocessing();
    const std::vector<float> expected = readFloats(cpu->processedProjectionsPath);
    fs::remove(cpu->processedProjectionsPath);
    fs::remove(cpu->processedProjectionsPath + ".inputs");

    const auto gpu = series.engine();
    gpu->useGPU = true;
    gpu->minTransmission = smallestTransmission;
    gpu->radioBatchBackend = hostBackend();
    {
        LogCapture log;
        gpu->preprocessing();
        const auto lines = log.messages(boost::log::trivial::info);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "============ RUN TIME SUMMARY ============"), lines.end());
    }
    EXPECT_EQ(readFloats(gpu->processedProjectionsPath), expected);
    EXPECT_TRUE(fs::exists(gpu->processedProjectionsPath + ".inputs"));
    fs::remove(gpu->processedProjectionsPath);
    fs::remove(gpu->processedProjectionsPath + ".inputs");

    // A cancel during the GPU step of the first batch.
    const auto cancelled = series.engine();
    cancelled->useGPU = true;
    RadioBatchBackend backend = hostBackend();
    Reconstruction* const cancelledRun = cancelled.get();
    backend.makeStep = [cancelledRun](const RadioBatchJob& job) {
        struct Cancelling final : RadioBatchStep {
            std::unique_ptr<HostRadioDevice> device;
            Reconstruction* run;
            bool process(std::int64_t, float*) override {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->cancelled = true;
                return false;
            }
        };
        auto step = std::make_unique<Cancelling>();
        step->device = std::make_unique<HostRadioDevice>(job);
        step->run = cancelledRun;
        return step;
    };
    cancelled->radioBatchBackend = backend;
    LogCapture log;
    cancelled->preprocessing();
    EXPECT_FALSE(fs::exists(cancelled->processedProjectionsPath));
    EXPECT_FALSE(fs::exists(cancelled->processedProjectionsPath + ".inputs"));
    const auto lines = log.messages(boost::log::trivial::info);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "============ RUN TIME SUMMARY ============"), lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Preprocessing radiographs GPU done in ", 0) == 0;
    }));
    for (const std::string& name : entries(dir.path() / "tmp")) {
        EXPECT_EQ(name.find("processedProjs"), std::string::npos) << name;
    }
}

// Without a usable device (none here, or a build without GPU support) the GPU paths fail with a message,
// leaving no stack behind.
TEST(GpuPreprocessingRun, WithoutADeviceTheGpuPathsFailClearly) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a GPU is present";
    }
    TempDir dir;
    SeriesFolder series(dir.path(), 6, 4, 3, 2, 2);
    const auto run = series.engine();
    run->useGPU = true;
    try {
        run->preprocessing();
        ADD_FAILURE() << "the GPU preprocessing ran without a device";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Setting GPU id to 0 failed with the error: ", 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(run->processedProjectionsPath));

    // The backprojection, on a stack the CPU made.
    run->useGPU = false;
    run->preprocessing();
    run->useGPU = true;
    run->projectionMatrices.assign(3, straightView(0.0f, 0.0f));
    run->volumeSizeX = 4;
    run->volumeSizeY = 4;
    run->volumeSizeZ = 2;
    run->outputPath = (dir.path() / "volume").string();
    try {
        run->backprojection();
        ADD_FAILURE() << "the GPU backprojection ran without a device";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Setting GPU id to 0 failed with the error: ", 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(fs::exists(run->volumePath()));
}

// The view weights of an arc on the GPU path equal the CPU path's, view by view and column by column: 5 views
// over 220° seen with a fan of 17° (6 columns of 10 µm, 0.2 mm from the source), and over 540°.
TEST(GpuPreprocessingRun, ViewWeightsEqualTheCpuPath) {
    for (const double arc : {220.0, 540.0}) {
        SCOPED_TRACE(arc);
        TempDir dir;
        SeriesFolder series(dir.path(), 6, 4, 5, 2, 2);
        const auto engineOver = [&series, arc] {
            const auto engine = series.engine();
            engine->angleRange = arc;
            engine->sourceSampleDist = 1e-4f;
            engine->sampleCameraDist = 1e-4f;
            engine->minTransmission = smallestTransmission;
            return engine;
        };
        const auto cpu = engineOver();
        cpu->preprocessing();
        const std::vector<float> expected = readFloats(cpu->processedProjectionsPath);
        fs::remove(cpu->processedProjectionsPath);
        fs::remove(cpu->processedProjectionsPath + ".inputs");

        // Weighted: the first view, whose step lies in the arc's rising weights, adds less than the unweighted
        // ln 2, and the views differ from it.
        ASSERT_EQ(expected.size(), 6u * 4u * 5u);
        EXPECT_LT(*std::max_element(expected.begin(), expected.begin() + 24), 0.9f * std::log(2.0f));
        EXPECT_NE(expected[24 * 2 + 3], std::log(2.0f));

        const auto gpu = engineOver();
        gpu->useGPU = true;
        gpu->radioBatchBackend = hostBackend();
        gpu->preprocessing();
        const std::vector<float> values = readFloats(gpu->processedProjectionsPath);
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_NEAR(values[k], expected[k], 1e-6f) << k;
        }
    }
}
