// QuillonCmd's memory estimate beside the memory its runs really take.
//
// Each case is the bundled example (an aluminium cylinder with a PMMA insert and a copper wire, 256², 90
// projections, 10 references, 5 dark images, 4 spectrum components) written with a few settings changed
// into a temporary folder, and run by the built QuillonCmd as a child process, as a user runs it:
//   0 the example;
//   1 the example with every component saved as an image of its own;
//   2 2048² at 5 µm pixels, n 8, Nrefs 1, Ndarks 1 (the sample fills the field many times over);
//   3 2048² at 150 µm pixels, n 8, Nrefs 1, Ndarks 1;
//   4 the sample replaced by a torus of 1 million triangles, 1024²;
//   5 the sample replaced by a sphere of 4 million triangles, 1024².
// BM_PhaseProjectMemory runs the phase project of bench/phase-project.sh (its project file,
// bench/phase-project.json: a 100 000-triangle polystyrene torus 0.5 mm across, 10 components, phase on, noise
// on) at 2048² of 0.5 µm, n 8, Nrefs 1, Ndarks 1, on 8 threads:
//   0 as it is;
//   1 with a Lorentzian blur (mtf model 2) of 20 pixels;
//   2 its torus made of 1 million triangles;
//   3 every component saved as an image of its own.
// The measured figure is the child's peak resident set (ru_maxrss, what `/usr/bin/time -v` reports as the
// maximum resident set size). The estimate is the one the run logs ("The run needs up to … GB"), which
// counts the program as it started, the meshes it reads and the run's buffers. Counters: estimate_GB,
// peak_GB and their ratio, and the same ratio on the growth over `QuillonCmd --help` (the program before it
// reads a project), where the estimate's own terms lie; a case whose estimate is below the peak, or more
// than 1.5 times it (1.2 times for the phase project), is reported as an error.
//
// Run from build/release/bin: ./bench_run_memory (--benchmark_filter=BM_RunMemory/2/ for one case). On a
// shared machine the peaks vary by a few MB between runs.

#include "SurfaceStl.h"
#include "cmd/ProgramRunner.h"
#include "support/TempDir.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using bench::Point;
using bench::torus;
using bench::twoPi;
using bench::writeSurfaceStl;

// Radius 1; u runs along the meridians, v from pole to pole.
Point spherePoint(double u, double v) {
    const double polar = 0.5 * twoPi * v;
    return {float(std::sin(polar) * std::cos(twoPi * u)), float(std::cos(polar)),
            float(std::sin(polar) * std::sin(twoPi * u))};
}

struct MemoryCase {
    const char* label;
    int size;             // width and height
    double pixel;         // metres
    bool smallSeries;     // n 8, Nrefs 1, Ndarks 1 instead of the example's counts
    bool componentsApart; // saveImageComponentsSeparately
    const char* mesh;     // replaces the sample: "" keeps the example's, else "torus" or "sphere"
};

const MemoryCase cases[] = {
    {"the example", 256, 150e-6, false, false, ""},
    {"the example, components saved separately", 256, 150e-6, false, true, ""},
    {"2048² at 5 µm", 2048, 5e-6, true, false, ""},
    {"2048² at 150 µm", 2048, 150e-6, true, false, ""},
    {"1M-triangle torus, 1024²", 1024, 150e-6, false, false, "torus"},
    {"4M-triangle sphere, 1024²", 1024, 150e-6, false, false, "sphere"},
};

// The project of a case in `folder`: the example with the case's settings.
fs::path writeCaseProject(const MemoryCase& c, const fs::path& folder) {
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(QUILLON_EXAMPLE_PROJECT))).object();
    json.remove("hash");
    json.insert("width", c.size);
    json.insert("height", c.size);
    QJsonObject screen = json.value("screen").toObject();
    screen.insert("pixelSize_X", c.pixel);
    screen.insert("pixelSize_Y", c.pixel);
    json.insert("screen", screen);
    if (c.smallSeries) {
        json.insert("n", 8);
        json.insert("Nrefs", 1);
        json.insert("Ndarks", 1);
    }
    json.insert("saveImageComponentsSeparately", c.componentsApart);
    const std::string mesh = c.mesh;
    if (!mesh.empty()) {
        fs::create_directories(folder / "data");
        const fs::path stl = folder / "data" / (mesh + ".stl");
        if (mesh == "torus") {
            writeSurfaceStl(stl, torus(1.0, 0.4), 1000, 500); // 1 000 000 triangles
        } else {
            writeSurfaceStl(stl, spherePoint, 2000, 1000); // 4 000 000 triangles
        }
        // Aluminium, 28 mm (torus) or 30 mm (sphere) in radius: within the 1024² field at magnification 2.
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        QJsonObject object = component.value("objectSample").toObject();
        object.insert("filenames", QJsonArray{QString::fromStdString(mesh + ".stl")});
        const double scale = mesh == "torus" ? 0.02 : 0.03;
        object.insert("scale", QJsonArray{scale, scale, scale});
        component.insert("objectSample", object);
        component.insert("sampleSubComponents", QJsonArray{});
        component.insert("name", QString::fromStdString(mesh));
        json.insert("sampleComponents", QJsonArray{component});
    }
    const fs::path project = folder / "case.quil";
    writeFile(project, QJsonDocument(json).toJson().toStdString());
    return project;
}

// The figure of "The run needs up to <x> GB of memory", in bytes; -1 without it.
double loggedEstimateBytes(const std::string& output) {
    const std::string lead = "The run needs up to ";
    const std::size_t at = output.find(lead);
    return at == std::string::npos ? -1 : std::stod(output.substr(at + lead.size())) * 1e9;
}

// The peak resident set of the program before it reads a project.
double programBaselineBytes(const TempDir& scratch) {
    static const double bytes = [&] {
        const ProgramResult help = runProgram(QUILLON_CMD_PATH, {"--help"}, scratch.path(), scratch.path());
        return 1024.0 * static_cast<double>(help.peakResidentKiB);
    }();
    return bytes;
}

// Runs QuillonCmd on the project on `threads` threads, once per iteration, and reports its logged estimate
// beside its peak resident set; an estimate below the peak or above `loosest` times it is an error.
void measureRun(benchmark::State& state, const std::function<fs::path(const fs::path&)>& writeProject, int threads,
                double loosest) {
    double estimate = 0;
    double peak = 0;
    double baseline = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TempDir folder;
        const fs::path project = writeProject(folder.path());
        baseline = programBaselineBytes(folder);
        state.ResumeTiming();
        const ProgramResult result = runProgram(
            QUILLON_CMD_PATH, {project.string(), "--Nthreads", std::to_string(threads)}, folder.path(), folder.path());
        state.PauseTiming();
        if (result.status != 0) {
            state.SkipWithError(("QuillonCmd failed: " +
                                 result.output.substr(result.output.size() > 2000 ? result.output.size() - 2000 : 0))
                                    .c_str());
            return;
        }
        estimate = loggedEstimateBytes(result.output);
        peak = 1024.0 * static_cast<double>(result.peakResidentKiB);
        state.ResumeTiming();
    }
    state.counters["threads"] = threads;
    state.counters["estimate_GB"] = estimate / 1e9;
    state.counters["peak_GB"] = peak / 1e9;
    state.counters["ratio"] = estimate / peak;
    state.counters["growth_ratio"] = (estimate - baseline) / (peak - baseline);
    if (!(estimate >= peak && estimate <= loosest * peak)) {
        // An error hides the counters: the message carries the figures.
        char figures[160];
        std::snprintf(figures, sizeof figures, "estimate %.3f GB, peak %.3f GB (ratio %.3f): below 1 or above %.2f",
                      estimate / 1e9, peak / 1e9, estimate / peak, loosest);
        state.SkipWithError(figures);
    }
}

// range(0): the case; range(1): threads, 0 for all of the machine's.
void BM_RunMemory(benchmark::State& state) {
    const MemoryCase& c = cases[state.range(0)];
    const int threads =
        state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : static_cast<int>(state.range(1));
    state.SetLabel(c.label);
    measureRun(
        state, [&c](const fs::path& folder) { return writeCaseProject(c, folder); }, threads, 1.5);
}

struct PhaseCase {
    const char* label;
    int mtfModel;         // 0: no blur
    double mtfWidth;      // pixels
    int torusAround;      // the torus's rings
    int torusAcross;      // and sides: 2 × around × across triangles
    bool componentsApart; // saveImageComponentsSeparately
};

const PhaseCase phaseCases[] = {
    {"phase project, 2048² of 0.5 µm", 0, 0, 250, 200, false},
    {"phase project, Lorentzian of 20 px", 2, 20, 250, 200, false},
    {"phase project, 1M-triangle torus", 0, 0, 1000, 500, false},
    {"phase project, components saved separately", 0, 0, 250, 200, true},
};

// The phase project of a case in `folder`: bench/phase-project.json at 2048² of 0.5 µm, n 8, noise on, with the
// case's blur, torus and components.
fs::path writePhaseProject(const PhaseCase& c, const fs::path& folder) {
    std::string text = readFile(QUILLON_PHASE_PROJECT);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"@SIZE@", "2048"},
                                     {"@PIXEL@", "5e-07"},
                                     {"@N@", "8"},
                                     {"@DISABLE_NOISE@", "false"}}) {
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    if (c.mtfModel != 0) {
        json.insert("mtf", QJsonObject{{"filename", ""}, {"model", c.mtfModel}, {"param", QJsonArray{c.mtfWidth}}});
    }
    json.insert("saveImageComponentsSeparately", c.componentsApart);
    // The script's torus: radii 0.35 and 0.15 in mesh units (0.5 mm across once scaled).
    writeSurfaceStl(folder / "torus.stl", torus(0.35, 0.15), c.torusAround, c.torusAcross);
    const fs::path project = folder / "phase.quil";
    writeFile(project, QJsonDocument(json).toJson().toStdString());
    return project;
}

// range(0): the case; 8 threads.
void BM_PhaseProjectMemory(benchmark::State& state) {
    const PhaseCase& c = phaseCases[state.range(0)];
    state.SetLabel(c.label);
    measureRun(
        state, [&c](const fs::path& folder) { return writePhaseProject(c, folder); }, 8, 1.2);
}

void memoryCases(benchmark::internal::Benchmark* b) {
    b->Args({0, 0})->Args({1, 0});
    for (int size : {2, 3}) {
        for (int threads : {1, 4, 8}) {
            b->Args({size, threads});
        }
    }
    b->Args({4, 0})->Args({5, 0});
    b->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_RunMemory)->Apply(memoryCases);
BENCHMARK(BM_PhaseProjectMemory)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
