// The time from QuillonCmd's start to its first image on a large mesh: what a user waits for before the run shows
// that it runs. The project is the example's tube and detector at 2048 × 2048 pixels of 20 µm, noise off, its
// sample an aluminium torus of 1 000 000 triangles 26 mm across, turned to face the beam, whose image (twice as
// large at the magnification of 2) crosses every border of the 41 mm detector in every view: the set-up before the
// first image finds where its images lie in every view from its vertices. Each named QuillonCmd (builds to compare)
// runs the project in turn, round after round, the order reversed every other round; each run is stopped once its
// first projection is written, and its seconds printed, then each program's range and, with two programs, the ratio
// of the first to the second in each round.
//
// A plain program, run by hand from build/release/bin:
//   ./bench_first_image <views> <rounds> <QuillonCmd> [<QuillonCmd> ...] [--threads N] [--keep FOLDER]
// views: n of the project (720 and 3600 are usual); --threads: --Nthreads of the runs (8 unless given); --keep:
// the folder the project is written into, and kept (written only where it is missing), else a temporary folder.
// Each run's log goes beside the project (run-<round>-<program>.log). The runs see ample room on every disk (a
// preloaded library, AmpleDiskShim.cpp): 3600 images of 2048² as floats (60 GB) would be refused on most machines.

#include "SurfaceStl.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The project in `folder`, written unless it is there already.
fs::path writeProject(const fs::path& folder, int views) {
    const fs::path project = folder / ("torus-" + std::to_string(views) + ".quil");
    const fs::path stl = folder / "data" / "torus.stl";
    fs::create_directories(folder / "data");
    if (!fs::exists(stl)) {
        std::cout << "writing the 1M-triangle torus into " << stl.string() << std::endl;
        // 1 000 000 triangles, 2.8 units across; closed: the last ring and side are the first ones again.
        const bench::Surface torus = bench::torus(1.0, 0.4);
        const auto closed = [&torus](double around, double across) {
            return torus(around < 1.0 ? around : 0.0, across < 1.0 ? across : 0.0);
        };
        bench::writeSurfaceStl(stl, closed, 1000, 500);
    }
    if (fs::exists(project)) {
        return project;
    }
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readText(QUILLON_EXAMPLE_PROJECT))).object();
    json.remove("hash");
    json.insert("width", 2048);
    json.insert("height", 2048);
    json.insert("n", views);
    json.insert("disableNoise", true);
    QJsonObject screen = json.value("screen").toObject();
    for (const char* key : {"pixelSize", "pixelSize_X", "pixelSize_Y"}) {
        screen.insert(key, 20e-6);
    }
    json.insert("screen", screen);
    QJsonArray components = json.value("sampleComponents").toArray();
    QJsonObject component = components.at(0).toObject();
    QJsonObject object = component.value("objectSample").toObject();
    object.insert("filenames", QJsonArray{"torus.stl"});
    const double scale = 0.026 / 2.8; // 26 mm across
    object.insert("scale", QJsonArray{scale, scale, scale});
    object.insert("rotation", QJsonArray{1.5707963267948966, 0, 0}); // its ring across the beam
    component.insert("objectSample", object);
    component.insert("sampleSubComponents", QJsonArray{});
    component.insert("name", "torus");
    json.insert("sampleComponents", QJsonArray{component});
    std::ofstream(project.string()) << QJsonDocument(json).toJson().toStdString();
    return project;
}

// Whether the folder holds a projection written whole (a write in progress has a hidden temporary name).
bool holdsAProjection(const fs::path& folder) {
    boost::system::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("proj_", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Seconds from the start of `program` on the project to its first projection; the run is then stopped. Negative
// when it ended without one.
double secondsToFirstImage(const std::string& program, const fs::path& project, int threads, const fs::path& log) {
    const fs::path output = project.parent_path() / "projections-bench";
    fs::remove_all(output);
    const std::vector<std::string> arguments = {program, project.string(), "--Nthreads", std::to_string(threads),
                                                "--projectionDirectory", output.string()};
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) {
            dup2(file, 1);
            dup2(file, 2);
        }
        // Ample room on every disk: the run is stopped at its first image, whatever its series would take.
        setenv("LD_PRELOAD", QUILLON_AMPLE_DISK, 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (child < 0) {
        throw std::runtime_error("cannot start " + program);
    }
    double seconds = -1.0;
    for (;;) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            break; // ended by itself: refused, or failed
        }
        if (holdsAProjection(output)) {
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fs::remove_all(output);
    return seconds;
}

struct Range {
    double low = 0.0;
    double median = 0.0;
    double high = 0.0;
};

Range rangeOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) {
        return {};
    }
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    return {values.front(), median, values.back()};
}

} // namespace

int main(int argc, char* argv[]) {
    std::vector<std::string> programs;
    int threads = 8;
    std::string kept;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--threads" && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (argument == "--keep" && i + 1 < argc) {
            kept = argv[++i];
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() < 3 || threads < 1) {
        std::cerr << "usage: bench_first_image <views> <rounds> <QuillonCmd> [<QuillonCmd> ...] [--threads N] "
                     "[--keep FOLDER]\n";
        return 2;
    }
    const int views = std::atoi(positional[0].c_str());
    const int rounds = std::atoi(positional[1].c_str());
    programs.assign(positional.begin() + 2, positional.end());
    try {
        const fs::path folder = kept.empty() ? fs::temp_directory_path() / fs::unique_path("quillon-first-image-%%%%%%%%")
                                             : fs::absolute(kept);
        const fs::path project = writeProject(folder, views);
        std::cout << "project " << project.string() << ": 2048 x 2048 pixels of 20 um, " << views
                  << " views, noise off, a 1M-triangle torus 26 mm across, --Nthreads " << threads << std::endl;
        std::vector<std::vector<double>> seconds(programs.size());
        std::vector<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            std::vector<double> these(programs.size(), -1.0);
            for (std::size_t k = 0; k < programs.size(); ++k) {
                const std::size_t p = round % 2 == 0 ? k : programs.size() - 1 - k;
                const fs::path log = folder / ("run-" + std::to_string(round) + "-" + std::to_string(p) + ".log");
                these[p] = secondsToFirstImage(programs[p], project, threads, log);
                std::cout << "round " << round << ", program " << p << " (" << programs[p] << "): ";
                if (these[p] < 0) {
                    std::cout << "no image, see " << log.string() << std::endl;
                } else {
                    std::cout << these[p] << " s to the first image" << std::endl;
                    seconds[p].push_back(these[p]);
                }
            }
            if (programs.size() == 2 && these[0] > 0 && these[1] > 0) {
                ratios.push_back(these[0] / these[1]);
                std::cout << "round " << round << ": program 0 / program 1 = " << ratios.back() << std::endl;
            }
        }
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const Range r = rangeOf(seconds[p]);
            std::cout << "program " << p << " (" << programs[p] << "): " << seconds[p].size() << " runs, " << r.low
                      << " to " << r.high << " s (median " << r.median << ")" << std::endl;
        }
        if (!ratios.empty()) {
            const Range r = rangeOf(ratios);
            std::cout << "program 0 / program 1: " << r.low << " to " << r.high << " (median " << r.median << ")"
                      << std::endl;
        }
        if (kept.empty()) {
            fs::remove_all(folder);
        }
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
    return 0;
}
