// The checks of a run (renderer/RunChecks.h) as the desktop program makes them when Run is pressed: the whole
// judgement of a series with its memory estimate (the project, the spectrum, the open beam, the unseen matter,
// the memory with the hits of the sample's views counted, the sample in every view), on the World's threads.
//
// Each case is the bundled example (an aluminium cylinder with a PMMA insert and a copper wire, a few hundred
// triangles, 4 spectrum components) with a few settings changed:
//   0 the example: 256², 90 views;
//   1 2048² at 20 µm pixels, 720 views;
//   2 2048² at 20 µm pixels, 720 views, the sample replaced by an aluminium torus of 100 000 triangles;
//   3 the same with a torus of 1 000 000 triangles.
// Counters: the check's wall-clock milliseconds (also the benchmark's time). A judgement that takes more than a
// few tens of milliseconds would freeze the window if made on its thread: the desktop program makes it on a
// thread of its own, its progress panel saying so.
//
// Run from build/release/bin: ./bench_run_checks (--benchmark_filter=BM_RunChecks/1 for one case).

#include "SurfaceStl.h"
#include "mesh/MeshManager.h"
#include "renderer/RunChecks.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

struct CheckCase {
    const char* label;
    int size;      // width and height
    double pixel;  // metres
    int views;     // n
    int triangles; // of the torus that replaces the sample; 0 keeps the example's
};

const CheckCase cases[] = {
    {"the example", 256, 150e-6, 90, 0},
    {"2048² of 20 µm, 720 views", 2048, 20e-6, 720, 0},
    {"2048² of 20 µm, 720 views, a 100k-triangle torus", 2048, 20e-6, 720, 100000},
    {"2048² of 20 µm, 720 views, a 1M-triangle torus", 2048, 20e-6, 720, 1000000},
};

std::string readText(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The case's World, read from its project file in `folder` as the desktop program reads it.
World caseWorld(const CheckCase& c, const fs::path& folder) {
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readText(QUILLON_EXAMPLE_PROJECT))).object();
    json.remove("hash");
    json.insert("width", c.size);
    json.insert("height", c.size);
    json.insert("n", c.views);
    QJsonObject screen = json.value("screen").toObject();
    for (const char* key : {"pixelSize", "pixelSize_X", "pixelSize_Y"}) {
        screen.insert(key, c.pixel);
    }
    json.insert("screen", screen);
    fs::create_directories(folder / "data");
    if (c.triangles > 0) {
        const int across = static_cast<int>(std::sqrt(c.triangles / 4.0));
        bench::writeSurfaceStl(folder / "data" / "torus.stl", bench::torus(1.0, 0.4), 2 * across, across);
        // Aluminium, 14 mm across: within the 41 mm field at magnification 2.
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        QJsonObject object = component.value("objectSample").toObject();
        object.insert("filenames", QJsonArray{"torus.stl"});
        object.insert("scale", QJsonArray{0.005, 0.005, 0.005});
        component.insert("objectSample", object);
        component.insert("sampleSubComponents", QJsonArray{});
        component.insert("name", "torus");
        json.insert("sampleComponents", QJsonArray{component});
    }
    const fs::path project = folder / "case.quil";
    std::ofstream(project.string()) << QJsonDocument(json).toJson().toStdString();
    MeshManager::getInstance().reset((folder / "data").string(), std::string(QUILLON_RESOURCES_DIR) + "/meshes");
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
    world.load(project.string());
    world.initialized = true;
    world.setNcpu(static_cast<int>(std::thread::hardware_concurrency()), false);
    world.setGPUids({}, false);
    return world;
}

void BM_RunChecks(benchmark::State& state) {
    static const bool loaded = [] {
        PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
        return true;
    }();
    (void)loaded;
    const CheckCase& c = cases[state.range(0)];
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("quillon-run-checks-%%%%%%%%");
    const World world = caseWorld(c, folder);
    RunCheckContext context;
    context.scope = RunScope::Series;
    context.program = RunProgram::Desktop;
    context.memory = ProcessMemory{200000000, true, std::nullopt};
    double milliseconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const RunVerdict verdict = judgeRun(world, context);
        milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (verdict.refused()) {
            state.SkipWithError(("refused: " + verdict.refusals.front()).c_str());
            break;
        }
    }
    state.counters["check_ms"] = milliseconds;
    state.SetLabel(c.label);
    fs::remove_all(folder);
}
BENCHMARK(BM_RunChecks)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
