// The bundled example's volume as the desktop program reconstructs it: how beam hardening shows in its aluminium
// cylinder (12 mm across, μ in 1/m), ring by ring in the middle slice, and at which energy the attenuation tables
// give aluminium those values.
//
// Each run renders the example's scan as it is (its tube, its detector, noise on unless "off"; a new noise draw
// each run) into a temporary folder and reconstructs it with the Reconstruction tab's settings. It prints, in the
// middle slice (the rotation axis's middle), the aluminium's mean over rings 0.25 mm wide around the axis, clear of
// the PMMA insert and the copper wire (0.3 mm from their surfaces), the mean within 5.7 mm of the axis and within
// 6 mm (the whole section), and the mean within 0.3 mm of the axis; then the mean detected energy of the spectrum
// and the energies at which aluminium's μ (the tables' total attenuation, Rayleigh and Compton included) equals
// the means.
//
// With a δ/β the reconstruction retrieves the phase first (Paganin on at that δ/β, as the Reconstruction tab does
// when it is ticked) and the run's warnings are printed, among them what the filter's margins can change near the
// detector's borders; the kernel's decay length L in pixels is printed first.
//
// Usage: bench_example_volume [threads] [noise on|off] [runs] [δ/β]   (default: every core, noise on, 1 run, no
// Paganin)

#include "RenderedScan.h"
#include "mesh/MeshManager.h"
#include "reconstruction/RadioFilters.h"
#include "renderer/Spectrum.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr double millimetre = 1e-3;
constexpr double aluminiumDensity = 2700.0; // kg/m³, the example's

// The middle slice of the volume the Reconstruction tab makes from the example's images (1/m, x fastest; rows
// along the beam).
struct Slice {
    int nx = 0, ny = 0;
    double voxel = 0.0; // m
    std::vector<float> values;
};

Slice renderAndReconstruct(World& world, const fs::path& folder) {
    Slice slice;
    slice.nx = world.volumeSize_x;
    slice.ny = world.volumeSize_y;
    slice.voxel = world.voxelSize_x;
    slice.values.resize(static_cast<std::size_t>(slice.nx) * slice.ny);
    const auto settings = [&world](Reconstruction& engine) {
        engine.minTransmission = world.minTransmission;
        engine.deltaOverBeta = world.doPaganin ? world.deltaOverBeta : 0.0f;
        Spectrum spectrum;
        spectrum.compute(world);
        engine.waveLength = static_cast<float>(photonWavelength(spectrum.getMeanDetectedEnergy()));
        engine.setWarningCallback([](const std::string& message) { std::printf("  warning: %s\n", message.c_str()); });
        if (world.doPaganin) {
            const double decay = paganinDecayLength(engine.paganinDistance(), engine.deltaOverBeta, engine.waveLength);
            std::printf("  Paganin at delta/beta %g: the kernel's decay length L is %.2f pixels\n",
                        static_cast<double>(engine.deltaOverBeta), decay / world.detector.screen.pixelSize_X);
        }
    };
    const auto middleSlice = [&world, &slice](const std::string& volume) {
        std::ifstream file(volume, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(world.volumeSize_z / 2) *
                   static_cast<std::streamoff>(slice.values.size()) * static_cast<std::streamoff>(sizeof(float)));
        file.read(reinterpret_cast<char*>(slice.values.data()),
                  static_cast<std::streamsize>(slice.values.size() * sizeof(float)));
        if (!file) {
            throw std::runtime_error("Cannot read the middle slice of " + volume);
        }
    };
    bench::renderAndReconstruct(world, folder, world.getNcpu(), settings, middleSlice);
    return slice;
}

// The aluminium's mean over the voxels whose distance r from the axis satisfies `inside`, clear of the insert
// (2 mm in radius at x = 3 mm) and the wire (0.5 mm at x = −3 mm) by 0.3 mm.
double aluminiumMean(const Slice& s, const std::function<bool(double)>& inside) {
    double sum = 0.0;
    long count = 0;
    for (int y = 0; y < s.ny; ++y) {
        for (int x = 0; x < s.nx; ++x) {
            const double px = (x - (s.nx - 1) * 0.5) * s.voxel;
            const double pz = (y - (s.ny - 1) * 0.5) * s.voxel;
            const double r = std::hypot(px, pz);
            const bool nearInsert = std::hypot(px - 3.0 * millimetre, pz) < 2.3 * millimetre;
            const bool nearWire = std::hypot(px + 3.0 * millimetre, pz) < 0.8 * millimetre;
            if (inside(r) && !nearInsert && !nearWire) {
                sum += s.values[static_cast<std::size_t>(y) * s.nx + x];
                ++count;
            }
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : std::nan("");
}

// The energy (keV) between 15 and 80 keV at which aluminium's μ equals `mu` (1/m): μ falls with the energy there.
double aluminiumEnergy(const CompositeMaterial& aluminium, double mu) {
    const auto muAt = [&](double keV) { return aluminium.getMu(photonWavelength(keV * 1000.0)) * aluminiumDensity; };
    double low = 15.0;
    double high = 80.0;
    for (int i = 0; i < 60; ++i) {
        const double middle = 0.5 * (low + high);
        (muAt(middle) > mu ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

} // namespace

int main(int argc, char* argv[]) {
    const int threads =
        argc > 1 ? std::stoi(argv[1]) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const bool noise = argc <= 2 || std::string(argv[2]) != "off";
    const int runs = argc > 3 ? std::stoi(argv[3]) : 1;
    const std::string resources = QUILLON_RESOURCES_DIR;
    PeriodicTable::getInstance(false).load(resources);
    const fs::path exampleFile = QUILLON_EXAMPLE_PROJECT;
    MeshManager::getInstance().reset((exampleFile.parent_path() / "data").string(), resources + "/meshes");
    World world;
    world.setDirectories(resources, exampleFile.parent_path().string());
    if (world.load(exampleFile.string()) == ReadStatus::CannotOpen) {
        std::cerr << "Cannot open " << exampleFile << "\n";
        return 1;
    }
    world.disableNoise = !noise;
    if (argc > 4) {
        world.doPaganin = true;
        world.deltaOverBeta = std::stof(argv[4]);
    }
    world.setNcpu(threads, false);
    world.setGPUids({}, false);

    CompositeMaterial aluminium(false);
    aluminium.setFormula("Al");
    Spectrum spectrum;
    spectrum.compute(world);
    const double meanEnergy = spectrum.getMeanDetectedEnergy() / 1000.0;
    const auto muAt = [&](double keV) { return aluminium.getMu(photonWavelength(keV * 1000.0)) * aluminiumDensity; };

    const fs::path work = fs::temp_directory_path() / fs::unique_path("example-volume-%%%%%%%%");
    std::vector<double> axisMeans;
    for (int run = 0; run < runs; ++run) {
        const Slice slice = renderAndReconstruct(world, work);
        std::printf("Run %d of %d, noise %s, %d threads: the aluminium in the middle slice (1/m)\n", run + 1, runs,
                    noise ? "on" : "off", threads);
        for (double r = 0.0; r < 6.0 - 1e-9; r += 0.25) {
            const double mean = aluminiumMean(slice, [r](double d) {
                return d >= r * millimetre && d < (r + 0.25) * millimetre;
            });
            std::printf("  ring %.2f to %.2f mm: %.1f\n", r, r + 0.25, mean);
        }
        const double within57 = aluminiumMean(slice, [](double d) { return d < 5.7 * millimetre; });
        const double section = aluminiumMean(slice, [](double d) { return d < 6.0 * millimetre; });
        const double axis = aluminiumMean(slice, [](double d) { return d < 0.3 * millimetre; });
        const double rim = aluminiumMean(slice, [](double d) { return d >= 5.25 * millimetre && d < 5.5 * millimetre; });
        axisMeans.push_back(axis);
        std::printf("  within 5.7 mm: %.1f (reads as aluminium at %.1f keV); within 6 mm: %.1f; within 0.3 mm of the "
                    "axis: %.1f; ring 5.25 to 5.5 mm: %.1f (aluminium at %.1f keV)\n",
                    within57, aluminiumEnergy(aluminium, within57), section, axis, rim,
                    aluminiumEnergy(aluminium, rim));
        std::fflush(stdout);
    }
    std::printf("Mean detected energy %.1f keV, where aluminium's μ is %.1f 1/m\n", meanEnergy, muAt(meanEnergy));
    if (runs > 1) {
        std::printf("Within 0.3 mm of the axis over %d runs: %.1f to %.1f 1/m\n", runs,
                    *std::min_element(axisMeans.begin(), axisMeans.end()),
                    *std::max_element(axisMeans.begin(), axisMeans.end()));
    }
    return 0;
}
