// The memory estimate QuillonCmd checks a run against holds what a mid-size run really takes, the program
// itself included: the run's peak resident set (what `/usr/bin/time -v` reports) is never above the figure
// the run logs. That side is checked on every run. The other side, an estimate not so loose that it would
// refuse runs the machine can do, is checked on a single-threaded run, whose peak does not depend on how the
// threads' buffers happen to overlap in time; bench/RunMemoryBenchmark.cpp measures it on many threads and
// large cases. Looseness is measured on the growth over the program as it started, as the run logs it, where
// the estimate's own terms lie.
//
// Under the address sanitizer the program holds more than a release build does: a shadow byte for every
// eight it touches, the call stack of every allocation, red zones around blocks; on these runs 1.4 to 1.7
// times the release build's growth. A sanitized run may therefore grow up to twice the estimated growth.
// The other bound holds either way, the more so under the sanitizer.

#include "TinyProject.h"

#include "core/Utilities.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace fs = boost::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double sanitizerGrowth = 2.0;
#else
constexpr double sanitizerGrowth = 1.0;
#endif

// The figure of "The run needs up to <x> GB of memory", in bytes; -1 without it.
double loggedEstimateBytes(const std::string& output) {
    const std::string lead = "The run needs up to ";
    const std::size_t at = output.find(lead);
    if (at == std::string::npos) {
        return -1;
    }
    return std::stod(output.substr(at + lead.size())) * 1e9;
}

// The figure of ", of which <x> GB of hit lists" in the same line, in bytes; -1 without it.
double loggedHitListBytes(const std::string& output) {
    const std::string lead = ", of which ";
    const std::size_t at = output.find(lead);
    if (at == std::string::npos || output.find(" GB of hit lists", at) == std::string::npos) {
        return -1;
    }
    return std::stod(output.substr(at + lead.size())) * 1e9;
}

// The figure of "<x> GB of the program as it started" in the same line, in bytes; -1 without it.
double loggedStartBytes(const std::string& output) {
    const std::size_t end = output.find(" GB of the program as it started");
    if (end == std::string::npos) {
        return -1;
    }
    const std::size_t start = output.rfind(", ", end);
    return std::stod(output.substr(start + 2, end - start - 2)) * 1e9;
}

// A process that execs QuillonCmd (as a script's subprocess, started by posix_spawn or vfork, or a wrapper that
// execs it, does) hands it its own peak resident set: counted as the program's memory, it made a limit that
// leaves the program room look like none ("leaves the program no memory"), and every estimate larger by the
// parent's size. Here perl grows by 400 MB of touched memory, then execs the program under a limit 200 MB above
// what the program holds alone.
TEST_F(ProgramTest, AProgramStartedFromALargerOneIsNotChargedWithItsMemory) {
    const ProgramResult alone = run({project.string(), "--info"}, {}, {"QUILLON_MEMORY_LIMIT=1"});
    const std::string holds = "leaves the program no memory: it holds ";
    const std::size_t at = alone.output.find(holds);
    ASSERT_NE(at, std::string::npos) << alone.output;
    const double start = 1e9 * std::stod(alone.output.substr(at + holds.size()));

    const std::string limit = "QUILLON_MEMORY_LIMIT=" + std::to_string(static_cast<std::uint64_t>(start + 2e8));
    const ProgramResult result =
        runProgram("/usr/bin/perl",
                   {"-e", "my $x = 'a' x (400 << 20); exec @ARGV or die", QUILLON_CMD_PATH, project.string(), "--info"},
                   dir.path(), dir.path(), {limit});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_GT(result.peakResidentKiB, 400 << 10) << "perl's memory counts in the peak the system reports";
    EXPECT_THAT(result.output, testing::Not(testing::HasSubstr(holds))) << result.output;
}

// Under an address-space limit (`ulimit -v`, `prlimit --as`, as batch schedulers start programs) the room the run
// has is that limit less the address space the program takes: a run larger than that room is refused with the
// memory words naming the limit, before anything is made, where it used to pass its check and fail in the middle
// of the run; the tiny project runs under the same limit. A build under the address sanitizer reserves terabytes
// of address space as it starts: no program of it starts under such a limit.
TEST_F(ProgramTest, TheAddressSpaceLimitTheProgramStartsUnderCounts) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space: no program starts under a limit";
#endif
    const std::string prlimit = "/usr/bin/prlimit";
    if (!fs::exists(prlimit)) {
        GTEST_SKIP() << "no " << prlimit << " to start the program under an address-space limit";
    }
    if (availableMemoryBytes() < 4000000000u) {
        GTEST_SKIP() << "the machine has less memory available than the address-space limit leaves the program";
    }
    const std::string limit = "--as=2000000000";
    const ProgramResult small = runProgram(
        prlimit, {limit, QUILLON_CMD_PATH, project.string(), "--Nthreads", "2"}, dir.path(), dir.path());
    EXPECT_EQ(small.status, 0) << small.output;
    EXPECT_THAT(small.output, testing::HasSubstr("are available now under the address-space limit the program was "
                                                 "started with (ulimit -v), 2.000 GB, less the "))
        << small.output;

    QJsonObject json = readJson(project);
    json.insert("width", 6000);
    json.insert("height", 6000);
    writeJson(project, json);
    fs::remove_all(folder / "projections");
    const ProgramResult large = runProgram(
        prlimit, {limit, QUILLON_CMD_PATH, project.string(), "--Nthreads", "2"}, dir.path(), dir.path());
    EXPECT_EQ(large.status, 255) << large.output;
    EXPECT_THAT(large.output, testing::HasSubstr("The run needs "));
    EXPECT_THAT(large.output, testing::HasSubstr(" available now under the address-space limit the program was "
                                                 "started with (ulimit -v), 2.000 GB, less the "))
        << large.output;
    EXPECT_THAT(large.output, testing::Not(testing::HasSubstr("Out of memory")));
    EXPECT_FALSE(fs::exists(folder / "projections")) << "nothing made";
}

struct MidSizeRun {
    const char* what;
    const char* name;
    bool componentsSeparately;
    bool phase;
    double pixelSize; // metres
    int threads;      // --Nthreads; with 1 the estimate's looseness is checked too
    int width = 512;  // the detector
    int height = 384;
};

void PrintTo(const MidSizeRun& run, std::ostream* out) {
    *out << run.what;
}

class RunMemory : public ProgramTest, public testing::WithParamInterface<MidSizeRun> {};

TEST_P(RunMemory, PeakResidentSetStaysBelowTheEstimate) {
    const MidSizeRun& c = GetParam();
    // Under the address sanitizer: freed memory goes back to the allocator at once, so that the resident set
    // is what the run holds (the quarantine would keep it), and no leak check at the exit, which reads the
    // whole memory and would be the peak of both programs.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(options != nullptr ? options : "") + ":quarantine_size_mb=0:detect_leaks=0";
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);

    // The bundled example (an aluminium cylinder with an insert) on the case's detector.
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(QUILLON_EXAMPLE_PROJECT))).object();
    json.remove("hash");
    json.insert("width", c.width);
    json.insert("height", c.height);
    json.insert("n", c.componentsSeparately || c.width > 512 ? 4 : 12);
    json.insert("Nrefs", 2);
    json.insert("Ndarks", 2);
    json.insert("saveImageComponentsSeparately", c.componentsSeparately);
    json.insert("disablePhaseSim", !c.phase);
    QJsonObject screen = json.value("screen").toObject();
    screen.insert("pixelSize_X", c.pixelSize);
    screen.insert("pixelSize_Y", c.pixelSize);
    json.insert("screen", screen);
    const fs::path example = dir / "example" / "mid.quil";
    fs::create_directories(example.parent_path());
    writeFile(example, QJsonDocument(json).toJson().toStdString());

    const ProgramResult result = run({example.string(), "--Nthreads", std::to_string(c.threads)});
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_TRUE(fs::exists(dir / "example" / "projections" / "dark_0001.tif"));

    const double estimate = loggedEstimateBytes(result.output);
    const double start = loggedStartBytes(result.output);
    const double peak = 1024.0 * static_cast<double>(result.peakResidentKiB);
    ASSERT_GT(start, 0.0) << result.output;
    ASSERT_GT(estimate, start) << result.output;
    RecordProperty("estimate_bytes", std::to_string(estimate));
    RecordProperty("peak_resident_bytes", std::to_string(peak));
    EXPECT_LE(peak - start, sanitizerGrowth * (estimate - start))
        << c.what << ": the run held more than its estimate (peak " << peak << " bytes)";
    // The resident set of the same run varies by some 15 % from run to run and between machines (the pages
    // of the allocator and the thread library): up to 1.8 times the peak leaves that room, and still catches
    // an estimate that counts an image buffer too many.
    if (c.threads == 1) {
        EXPECT_LE(estimate - start, 1.8 * (peak - start))
            << c.what << ": an estimate this loose would refuse runs that fit (peak " << peak << " bytes)";
    }
    // Each thread projects its view's sample a band of rows at a time: its hit lists stay within a band's
    // 8.4 MB (a quarter more when not every view is counted), however many hits the view has. A view projected
    // on one thread has a first band of half a band more rasterised with the survey, in lists that grow as they
    // are appended to: up to twice that band's 12.6 MB.
    EXPECT_LE(loggedHitListBytes(result.output), 2 * 1.25 * 12.6e6) << result.output;
}

const MidSizeRun runs[] = {
    {"electrons summed on the host, phase simulation", "ElectronsOnHost", false, true, 150e-6, 4},
    {"every component saved as an image of its own", "ComponentsSeparately", true, false, 150e-6, 4},
    // The sample fills the field many times over: its cylinders' long thin sides cross every row.
    {"5 micrometre pixels", "SmallPixels", false, false, 5e-6, 4},
    {"5 micrometre pixels on one thread", "SmallPixelsOneThread", false, false, 5e-6, 1},
    {"phase simulation on one thread", "PhaseOneThread", false, true, 150e-6, 1},
    // Some four million hits in a view: its hit lists would take tens of megabytes at once.
    {"1024 x 1024 detector of 5 micrometre pixels on one thread", "LargeDetectorOneThread", false, false, 5e-6, 1, 1024,
     1024},
};

INSTANTIATE_TEST_SUITE_P(MidSizeRuns, RunMemory, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<MidSizeRun>& info) { return std::string(info.param.name); });

} // namespace
