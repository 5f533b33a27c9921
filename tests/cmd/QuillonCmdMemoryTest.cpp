// The memory estimate QuillonCmd checks a run against holds what a mid-size run really takes: the peak
// resident set of the run, less that of a report on the same project (the program, its libraries, the
// periodic table and the meshes), stays below the estimate the run logs, and the estimate is not so loose
// that it would refuse runs the machine can do.

#include "TinyProject.h"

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

// The figure of "The run needs up to <x> GB of memory", in bytes; -1 without it.
double loggedEstimateBytes(const std::string& output) {
    const std::string lead = "The run needs up to ";
    const std::size_t at = output.find(lead);
    if (at == std::string::npos) {
        return -1;
    }
    return std::stod(output.substr(at + lead.size())) * 1e9;
}

struct MidSizeRun {
    const char* what;
    bool componentsSeparately;
    bool phase;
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

    // The bundled example (an aluminium cylinder with an insert) on a 512 x 384 detector.
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(QUILLON_EXAMPLE_PROJECT))).object();
    json.remove("hash");
    json.insert("width", 512);
    json.insert("height", 384);
    json.insert("n", c.componentsSeparately ? 4 : 12);
    json.insert("Nrefs", 2);
    json.insert("Ndarks", 2);
    json.insert("saveImageComponentsSeparately", c.componentsSeparately);
    json.insert("disablePhaseSim", !c.phase);
    const fs::path example = dir / "example" / "mid.quil";
    fs::create_directories(example.parent_path());
    writeFile(example, QJsonDocument(json).toJson().toStdString());

    const ProgramResult baseline = run({example.string(), "--info", "--Nthreads", "4"});
    ASSERT_EQ(baseline.status, 0) << baseline.output;
    const ProgramResult result = run({example.string(), "--Nthreads", "4"});
    ASSERT_EQ(result.status, 0) << result.output;
    ASSERT_TRUE(fs::exists(dir / "example" / "projections" / "dark_0001.tif"));

    const double estimate = loggedEstimateBytes(result.output);
    const double grown = 1024.0 * static_cast<double>(result.peakResidentKiB - baseline.peakResidentKiB);
    ASSERT_GT(estimate, 0) << result.output;
    RecordProperty("estimate_bytes", std::to_string(estimate));
    RecordProperty("resident_growth_bytes", std::to_string(grown));
    EXPECT_LE(grown, estimate) << c.what << ": the run held more than its estimate";
    EXPECT_LE(estimate, 3 * grown) << c.what << ": an estimate this loose would refuse runs that fit";
}

const MidSizeRun runs[] = {
    {"electrons summed on the host, phase simulation", false, true},
    {"every component saved as an image of its own", true, false},
};

INSTANTIATE_TEST_SUITE_P(MidSizeRuns, RunMemory, testing::ValuesIn(runs),
                         [](const testing::TestParamInfo<MidSizeRun>& info) {
                             return info.param.componentsSeparately ? "ComponentsSeparately" : "ElectronsOnHost";
                         });

} // namespace
