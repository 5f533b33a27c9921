#include "FftTestSupport.h"

#include "image/ImageFFT.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <type_traits>

using ffttest::closeTo;
using ffttest::constantValues;
using ffttest::randomValues;
using ffttest::referenceDft;
using ffttest::Values;
using tvk::Image;
using tvk::ImageProbe;

namespace {

struct Size {
    int width;
    int height;
};

const Size transformSizes[] = {{1, 1}, {4, 4}, {8, 3}, {5, 7}, {64, 32}};

class Transform : public ffttest::OnEachSide {};

TEST_P(Transform, AllOnesBecomeTheElementCountAtIndexZeroAndComeBack) {
    for (const Size size : transformSizes) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const int n = size.width * size.height;
        Image image(constantValues(n, {1.0f, 0.0f}), size.width, size.height, false, onGPU());
        image.fft();
        Values expected = constantValues(n, {0.0f, 0.0f});
        expected[0] = {static_cast<float>(n), 0.0f};
        EXPECT_TRUE(closeTo(image.getFFT(), expected, 1e-6));
        image.ifft();
        EXPECT_TRUE(closeTo(image.getData(), constantValues(n, {1.0f, 0.0f}), 1e-6));
    }
}

// The definition fixes the sign of the exponent, the row-major layout (x fastest) and the normalisation.
TEST_P(Transform, AgreesWithTheDefinitionOfTheDiscreteFourierTransform) {
    // Power-of-two sizes take the batched host transform: fewer lines than a batch, several batches.
    for (const Size size : {Size{5, 3}, Size{4, 6}, Size{7, 1}, Size{1, 6}, Size{8, 4}, Size{16, 1}, Size{1, 32},
                            Size{64, 32}, Size{128, 2}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const Values spatial = randomValues(size.width * size.height, 11);
        Image forward(spatial, size.width, size.height, false, onGPU());
        EXPECT_TRUE(closeTo(forward.getFFT(), referenceDft(spatial, size.width, size.height, -1), 1e-5));

        const Values spectrum = randomValues(size.width * size.height, 12);
        Image inverse(spectrum, size.width, size.height, true, onGPU());
        EXPECT_TRUE(closeTo(inverse.getData(), referenceDft(spectrum, size.width, size.height, +1, true), 1e-5));
    }
}

TEST_P(Transform, RandomImageSurvivesForwardAndInverseTransforms) {
    for (const Size size : {Size{64, 48}, Size{33, 17}, Size{256, 256}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const Values values = randomValues(size.width * size.height, 5);
        Image image(values, size.width, size.height, false, onGPU());
        image.fft();
        image.ifft();
        EXPECT_TRUE(closeTo(image.getData(), values, 1e-5));
    }
}

TEST_P(Transform, NewImageIsZeroInBothBuffersWhateverItsFlag) {
    for (const bool fftCurrent : {false, true}) {
        Image image(6, 4, onGPU(), fftCurrent);
        const Values zeros = constantValues(24, {0.0f, 0.0f});
        EXPECT_TRUE(closeTo(image.getData(), zeros, 0.0));
        EXPECT_TRUE(closeTo(image.getFFT(), zeros, 0.0));
        image.fft();
        image.ifft();
        EXPECT_TRUE(closeTo(image.getData(), zeros, 0.0));
    }
}

QUILLON_INSTANTIATE_ON_EACH_SIDE(Transform);

// X and Y planted so that neither is the transform of the other: a transform shows in the buffer it writes.
TEST(DomainRule, FftAlwaysTransformsWhileTheAccessorsTransformOnlyWhenStale) {
    const Values x = randomValues(12, 1);
    const Values y = randomValues(12, 2);
    Image image(4, 3, false, false);

    ImageProbe::plant(image, x, y, true);
    image.getFFTPtr();
    EXPECT_TRUE(closeTo(ImageProbe::spectrum(image), y, 0.0)) << "getFFTPtr transformed a current spectrum";
    image.fft();
    EXPECT_TRUE(closeTo(ImageProbe::spectrum(image), referenceDft(x, 4, 3, -1), 1e-5)) << "fft consulted the flag";

    ImageProbe::plant(image, x, y, false);
    image.getDataPtr();
    EXPECT_TRUE(closeTo(ImageProbe::spatial(image), x, 0.0));
    EXPECT_TRUE(closeTo(ImageProbe::spectrum(image), y, 0.0));
}

TEST(DomainRule, WritesThroughAPointerChangeOnlyTheDomainItWasTakenFor) {
    Image image(4, 2, false, false);
    kiss_fft_cpx* spatial = image.getDataPtr();
    spatial[0] = {1.0f, 0.0f}; // a unit impulse: its spectrum is 1 everywhere
    EXPECT_TRUE(closeTo(image.getFFT(), constantValues(8, {1.0f, 0.0f}), 1e-6));

    spatial[0] = {5.0f, 0.0f}; // the spectrum is current now: this write is stale and lost
    Values impulse = constantValues(8, {0.0f, 0.0f});
    impulse[0] = {1.0f, 0.0f};
    EXPECT_TRUE(closeTo(image.getData(), impulse, 1e-6));
}

TEST(DomainRule, ImageWithoutElementsTransformsNothing) {
    for (const Size size : {Size{0, 3}, Size{3, 0}, Size{0, 0}}) {
        Image image(size.width, size.height, false, false);
        image.fft();
        EXPECT_TRUE(ImageProbe::fftCurrent(image));
        image.ifft();
        EXPECT_TRUE(image.getData().empty());
        EXPECT_TRUE(image.getModulus().empty());
    }
}

// A one-buffer image computes what a two-buffer image computes, through a chain that crosses the domains
// both ways, with writers, element-wise arithmetic of either kind of image as either operand, and moves.
TEST(OneBufferImage, GivesTheValuesOfATwoBufferImageThroughAChainOfOperations) {
    for (const Size size : {Size{8, 6}, Size{33, 17}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        const int n = size.width * size.height;
        const std::vector<float> transfer = [&] {
            std::vector<float> t(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k) {
                t[static_cast<std::size_t>(k)] = 1.0f / (1.0f + 0.1f * static_cast<float>(k));
            }
            return t;
        }();
        Image two(size.width, size.height, false, false);
        Image one = Image::inPlace(size.width, size.height);
        EXPECT_TRUE(one.sharesOneBuffer());
        EXPECT_FALSE(two.sharesOneBuffer());
        Image partner(randomValues(n, 4), size.width, size.height, false, false);
        Image onePartner = Image::inPlace(size.width, size.height);
        onePartner.setIm(randomValues(n, 4));
        for (Image* image : {&two, &one}) {
            image->setIm(randomValues(n, 9));
            *image ^= transfer.data();
            image->setImaginary(std::vector<float>(static_cast<std::size_t>(n), 0.5f));
            *image *= *image;
            *image ^= image == &one ? onePartner : partner;
            *image += kiss_fft_cpx{1.0f, -2.0f};
            image->ensureFFT();
        }
        Image moved = std::move(one);
        EXPECT_TRUE(moved.sharesOneBuffer());
        EXPECT_TRUE(closeTo(moved.getFFT(), two.getFFT(), 0.0));
        EXPECT_TRUE(closeTo(moved.getData(), two.getData(), 0.0));
        EXPECT_TRUE(closeTo(onePartner.getData(), partner.getData(), 0.0));
    }
}

// Work folded into the accessors runs on the values of the domain they bring the image to, every row once
// in increasing order, whether that takes a transform (the rows come in blocks) or not (one call).
TEST(OneBufferImage, RowWorkFoldedIntoTheAccessorsSeesEveryRowOnceInOrder) {
    const int width = 5;
    const int height = 40; // more rows than one block of the row pass
    const Values values = randomValues(width * height, 6);
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "one buffer" : "two buffers");
        Image image = inPlace ? Image::inPlace(width, height) : Image(width, height, false, false);
        image.setIm(values);
        for (const bool transforms : {true, false}) {
            std::vector<int> seen;
            int calls = 0;
            const tvk::HostFft2d::RowHook doubleRows = [&](kiss_fft_cpx* rows, int first, int count) {
                ++calls;
                for (int r = 0; r < count; ++r) {
                    seen.push_back(first + r);
                    for (int x = 0; x < width; ++x) {
                        rows[r * width + x] = rows[r * width + x] * kiss_fft_cpx{2.0f, 0.0f};
                    }
                }
            };
            if (!transforms) {
                image.getFFTPtr();
            }
            image.getFFTPtr(doubleRows);
            std::vector<int> allRows(height);
            std::iota(allRows.begin(), allRows.end(), 0);
            EXPECT_EQ(seen, allRows);
            EXPECT_EQ(calls > 1, transforms);
            Values doubled = referenceDft(values, width, height, -1);
            for (kiss_fft_cpx& v : doubled) {
                v = v * kiss_fft_cpx{2.0f, 0.0f};
            }
            EXPECT_TRUE(closeTo(image.getFFT(), doubled, 1e-5));
            image.setIm(values);
        }
    }
}

static_assert(!std::is_copy_constructible<Image>::value && !std::is_copy_assignable<Image>::value,
              "a copy would own the same buffers and plans twice");
static_assert(std::is_nothrow_move_constructible<Image>::value && std::is_nothrow_move_assignable<Image>::value,
              "images are moved, for example out of the operators that return one");

TEST(ImageLifetime, MovingHandsOverTheBuffersAndLeavesAnEmptyHostImage) {
    const Values values = randomValues(12, 3);
    Image source(values, 4, 3, true, false);
    const kiss_fft_cpx* spectrum = source.getFFTPtr();

    Image moved(std::move(source));
    EXPECT_EQ(moved.getFFTPtr(), spectrum);
    EXPECT_TRUE(ImageProbe::fftCurrent(moved));
    EXPECT_TRUE(closeTo(moved.getFFT(), values, 0.0));

    EXPECT_EQ(source.width, 0);
    EXPECT_EQ(source.height, 0);
    EXPECT_FALSE(source.onGPU);
    source.fft();
    EXPECT_TRUE(source.getData().empty());

    Image assigned(8, 8, false, false); // its own buffers are released by the assignment (leak-checked)
    assigned = std::move(moved);
    EXPECT_EQ(assigned.width, 4);
    EXPECT_EQ(assigned.getFFTPtr(), spectrum);
    assigned = std::move(assigned);
    EXPECT_EQ(assigned.getFFTPtr(), spectrum);
}

TEST(ImageLifetime, RefusesSizesWhoseElementCountExceeds32BitIndices) {
    const std::size_t tooWide = static_cast<std::size_t>(INT_MAX) + 1;
    const struct {
        std::size_t width;
        std::size_t height;
    } cases[] = {{65536, 65536}, {46341, 46341}, {tooWide, 1}, {1, tooWide}, {tooWide, 0}};
    for (const auto& size : cases) {
        for (const bool onGPU : {false, true}) {
            try {
                Image image(size.width, size.height, onGPU, false);
                ADD_FAILURE() << size.width << " x " << size.height << " was accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), "Image: " + std::to_string(size.width) + " x " +
                                                     std::to_string(size.height) +
                                                     " values exceed the limit of 2147483647 per image");
            }
        }
    }
}

TEST(CufftResultToString, NamesTheDocumentedResultsOnly) {
    const struct {
        int result;
        const char* name;
    } cases[] = {{0, "CUFFT_SUCCESS"},        {1, "CUFFT_INVALID_PLAN"},  {2, "CUFFT_ALLOC_FAILED"},
                 {3, "CUFFT_INVALID_TYPE"},   {4, "CUFFT_INVALID_VALUE"}, {5, "CUFFT_INTERNAL_ERROR"},
                 {6, "CUFFT_EXEC_FAILED"},    {7, "CUFFT_SETUP_FAILED"},  {8, "CUFFT_INVALID_SIZE"},
                 {9, "CUFFT_UNALIGNED_DATA"}, {10, "<unknown>"},          {11, "<unknown>"},
                 {16, "<unknown>"},           {-1, "<unknown>"},          {INT_MIN, "<unknown>"}};
    for (const auto& c : cases) {
        EXPECT_EQ(tvk::cufftResultToString(c.result), c.name) << c.result;
    }
}

TEST(GpuFailure, AGpuImageWithoutADeviceRaisesTheCudaFailureText) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present, so a GPU image can be made";
    }
    LogCapture capture;
    try {
        Image image(8, 8, true, false);
        FAIL() << "a GPU image was made without a device";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // No blank after any of the field names; the check sits in the FFT image's source file.
        const std::regex format(
            R"(Cuda error with device:-?[0-9]+ Error:\S.* Function:Image File:\S*image/ImageFFT\.cpp Line:[0-9]+)");
        EXPECT_TRUE(std::regex_match(text, format)) << text;
        const auto errors = capture.messages(boost::log::trivial::error);
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_EQ(errors[0], text);
        EXPECT_EQ(errors[1].rfind("Associated stack : ", 0), 0u);
    }
    // The constructors from values make the image first, so they raise the same failure.
    EXPECT_THROW(Image(std::vector<float>(4, 1.0f), 2, 2, false, true), std::runtime_error);
}

} // namespace
