/*
 * Checks the exact text, log records and exceptions of the device utilities, then the colour ramp
 * and vector helpers. The text builders are compared through a table that is evaluated before the
 * tests run; functions that log are called while a LogCapture is alive, and its records are then
 * read by severity. Where the outcome depends on a device, the test asks for one first and checks
 * the branch this machine can reach. The CUDA checks are compiled only with QUILLON_WITH_CUDA and
 * mostly feed error codes in directly.
 */
#include "MCS/global/global.h"

#include "support/GpuTest.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using boost::log::trivial::severity_level;

namespace {

// Every text that the device utilities build, in one table.
struct TextCase {
    // Shown only when the comparison fails, to tell which row of the table is wrong.
    const char* what;
    std::string text;
    std::string expected;
};

// The escape codes switch a terminal to bold green for the label and back to the default after it;
// they are part of the compared text.
const std::string runTimePrefix = "[\033[32;01mRun time\033[00m] ";

class UtilityTextTest : public ::testing::TestWithParam<TextCase> {};

// The helper has already run when the table was evaluated, so the body only compares two finished
// strings.
TEST_P(UtilityTextTest, ReadsAsExpected) {
    EXPECT_EQ(GetParam().text, GetParam().expected) << GetParam().what;
}

// Memory sizes use decimal units, so 1536 bytes read 1.536kB while 999 stay in bytes; the largest
// 32-bit count is cut to six significant digits. A run time drops the units that are zero except
// milliseconds: 3725.5 s is 3600 + 2 x 60 + 5 + 0.5, and 120 s gives "2 m 0 ms". The kernel text
// adds no separator of its own, so the caller's strings must bring the spaces. Cases are named by
// index because a test name can't hold the spaces of the labels.
INSTANTIATE_TEST_SUITE_P(
    Texts, UtilityTextTest,
    ::testing::Values(TextCase{"CUDA call", cudaCallErrorText("out of memory", "/src/MCS/x.cu", 42),
                               "out of memory in /src/MCS/x.cu at 42"},
                      TextCase{"kernel launch", kernelLaunchErrorText("Error ", "invalid argument", " kernel_x"),
                               "Error invalid argument kernel_x"},
                      TextCase{"kernel launch without separator",
                               kernelLaunchErrorText("Error ", "no device", "Kernel_photon_navigator"),
                               "Error no deviceKernel_photon_navigator"},
                      TextCase{"kilobytes", memoryUsageText("x", 1536), "[Memory usage]x1.536kB"},
                      TextCase{"bytes", memoryUsageText("x", 999), "[Memory usage]x999B"},
                      TextCase{"zero bytes", memoryUsageText("", 0), "[Memory usage]0B"},
                      TextCase{"megabytes", memoryUsageText("tables ", 2500000), "[Memory usage]tables 2.5MB"},
                      TextCase{"largest count", memoryUsageText("", 4294967295u), "[Memory usage]4.29497GB"},
                      TextCase{"hours to milliseconds", runTimeText("pass", 3725.5),
                               runTimePrefix + "pass: 1 h 2 m 5 s 500 ms\n"},
                      TextCase{"milliseconds only", runTimeText("pass", 0.25), runTimePrefix + "pass: 250 ms\n"},
                      TextCase{"zero", runTimeText("", 0.0), runTimePrefix + ": 0 ms\n"},
                      TextCase{"minutes without seconds", runTimeText("a", 120.0), runTimePrefix + "a: 2 m 0 ms\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return "case" + std::to_string(info.index); });

TEST(DeviceUtilities, MemoryUsageIsAnInformationRecord) {
    LogCapture capture;
    printMemoryUsage("photons ", 40000);
    const auto infos = capture.messages(severity_level::info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "[Memory usage]photons 40kB");
}

// 61 s splits into one minute and one second. Capturing both channels shows that the text reaches
// standard output and leaves no log record of any severity.
TEST(DeviceUtilities, RunTimeGoesToStandardOutputNotTheLog) {
    LogCapture capture;
    ::testing::internal::CaptureStdout();
    printRunTime("pass", 61.0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), runTimePrefix + "pass: 1 m 1 s 0 ms\n");
    EXPECT_TRUE(capture.records().empty());
}

TEST(DeviceUtilities, NoDeviceIsRefusedWithTheErrorRecords) {
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present";
    }
    LogCapture capture;
    try {
        set_gpu_device(0, 3.0f);
        // FAIL() returns from the test, so the record checks below run only after the exception
        // was caught.
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No CUDA device found");
    }
    // One refusal leaves two error records: the message first, then the call stack. The stack
    // differs between builds, so only its beginning is compared; rfind with position 0 matches at
    // the start or not at all.
    const auto errors = capture.messages(severity_level::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "No CUDA device found");
    EXPECT_EQ(errors[1].rfind("Associated stack : ", 0), 0u);
}

// Needs no device check: the single record is expected with and without a GPU.
TEST(DeviceUtilities, ResetSaysWhatItDoes) {
    LogCapture capture;
    resetGpu();
    const auto infos = capture.messages(severity_level::info);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0], "Reset GPU to clear all data allocated.");
}

TEST(DeviceUtilities, SelectsAWrappedDeviceId) {
    QUILLON_REQUIRE_GPU();
    // Device ids run from 0 to count - 1, so the count itself is the first id past the end, and it
    // must still be accepted.
    EXPECT_NO_THROW(set_gpu_device(gpuDeviceCount(), 3.0f));
    // Id 0 exists here, so the refusal can only come from the second argument.
    EXPECT_THROW(set_gpu_device(0, 1000.0f), std::runtime_error);
}

#if defined(QUILLON_WITH_CUDA)

// Fake CUDA codes: the runtime's error texts need neither a driver nor a device.
TEST(CudaChecks, HandleErrorRaisesTheCudaTextWithFileAndLine) {
    LogCapture capture;
    EXPECT_NO_THROW(HandleError(cudaSuccess, "file.cu", 1));
    EXPECT_TRUE(capture.records().empty());

    // The expected texts are asked from the runtime itself, so the test doesn't depend on the
    // wording of one CUDA release.
    for (cudaError_t code : {cudaErrorMemoryAllocation, cudaErrorInvalidValue, cudaErrorLaunchFailure}) {
        const std::string expected = std::string(cudaGetErrorString(code)) + " in /src/file.cu at 17";
        try {
            HandleError(code, "/src/file.cu", 17);
            // Unlike FAIL(), this doesn't leave the test, so the remaining codes are still tried.
            ADD_FAILURE() << "no exception for code " << code;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    const auto errors = capture.messages(severity_level::error);
    // Three failing codes with two records each; the success call before them added none.
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0], std::string(cudaGetErrorString(cudaErrorMemoryAllocation)) + " in /src/file.cu at 17");
}

TEST(CudaChecks, KernelCheckPassesWithoutPendingErrorAndNamesTheKernelOtherwise) {
    if (gpuAvailable()) {
        EXPECT_NO_THROW(cuda_error_check("Error ", " kernel_none"));
        return;
    }
    // Without a usable device the runtime reports its own error, which the check raises and clears.
    try {
        cuda_error_check("Error ", " kernel_cone_beam_source_primary_generator");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Only the two ends are compared, since the middle is the runtime's own message and
        // depends on the machine.
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Error ", 0), 0u) << text;
        const std::string name = " kernel_cone_beam_source_primary_generator";
        EXPECT_EQ(text.substr(text.size() - name.size()), name) << text;
    }
}

// The logging variant writes a single record and doesn't throw, as an exception leaving a
// destructor would end the program.
TEST(CudaChecks, DestructorReleasesOnlyLogFailures) {
    LogCapture capture;
    logCudaError(cudaSuccess, "file.cu", 3);
    logCudaError(cudaErrorInvalidValue, "file.cu", 4);
    const auto errors = capture.messages(severity_level::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], std::string(cudaGetErrorString(cudaErrorInvalidValue)) + " in file.cu at 4");
}

#endif

struct JetCase {
    float value;
    glm::vec3 colour;
};

class JetColourTest : public ::testing::TestWithParam<JetCase> {};

// The range 0 to 0.1 splits into four bands of 0.025, and one channel moves in each. The value
// 0.0125 is halfway through the first, so green is 0.5; 0.0625 is halfway through the third, so
// red is 0.5. The tolerance absorbs the rounding of these decimals in float.
TEST_P(JetColourTest, RampOverTheTrackEnergyRange) {
    const JetCase& c = GetParam();
    const glm::vec3 colour = jetColour(c.value, 0.0f, 0.1f);
    EXPECT_NEAR(colour.r, c.colour.r, 1e-5f);
    EXPECT_NEAR(colour.g, c.colour.g, 1e-5f);
    EXPECT_NEAR(colour.b, c.colour.b, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(Bands, JetColourTest,
                         ::testing::Values(JetCase{0.0f, {0.0f, 0.0f, 1.0f}},    // bottom: blue
                                           JetCase{-1.0f, {0.0f, 0.0f, 1.0f}},   // clamped below
                                           JetCase{0.0125f, {0.0f, 0.5f, 1.0f}}, // first band
                                           JetCase{0.025f, {0.0f, 1.0f, 1.0f}},  // cyan
                                           JetCase{0.05f, {0.0f, 1.0f, 0.0f}},   // middle: green
                                           JetCase{0.0625f, {0.5f, 1.0f, 0.0f}}, // third band
                                           JetCase{0.075f, {1.0f, 1.0f, 0.0f}},  // yellow
                                           JetCase{0.1f, {1.0f, 0.0f, 0.0f}},    // top: red
                                           JetCase{5.0f, {1.0f, 0.0f, 0.0f}}));  // clamped above

// With equal limits a plain scaling would divide zero by zero. NaN equals nothing, so the exact
// comparison would expose it.
TEST(JetColour, EmptyRangeIsRedNotNan) {
    EXPECT_EQ(jetColour(1.0f, 1.0f, 1.0f), glm::vec3(1.0f, 0.0f, 0.0f));
}

TEST(MakeVec3, BuildsAndCopies) {
    EXPECT_EQ(make_vec3(1.0f, 2.0f, 3.0f), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(make_vec3(glm::vec3(4.0f, 5.0f, 6.0f)), glm::vec3(4.0f, 5.0f, 6.0f));
}

} // namespace
