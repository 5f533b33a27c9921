// Short scans against a whole turn, on the bundled example's detector (256 × 256 pixels of 150 µm, its blur
// included) and geometry (source and detector 250 mm from the axis, fan 4.4°), with a monochromatic 60 keV beam,
// no noise and no phase, reconstructed as the example is (256³ voxels of 75 µm, ramp apodised from 0.5):
//  1. two spheres of 4 mm, aluminium and PMMA, about 3 mm from the axis, in four layouts (two in the mid-plane,
//     two 2.5 mm above or below it), over arcs from 182° to 240° in 160 to 185 views: how far from 360° in 360
//     views lie each sphere's mean (the voxels within 60 % of its radius of its centre), the mean of every 1 mm
//     cube inside it (13³ voxels, 0.15 mm clear of its surface, on a grid of 2 voxels) and every 5-voxel mean
//     (5³ voxels, likewise), then the largest of each in and off the mid-plane;
//  2. the same with a 2 mm copper sphere beside them (two mid-plane layouts, its centre 4.3 to 4.9 mm from
//     theirs), over 185° in 180 views, 240° in 185 views and a whole turn in 350 views;
//  3. the example's own sample: the mean of the core of its PMMA insert (within 1.5 mm of its axis, |y| < 3 mm)
//     over 185° in 180 views and 360° in 350 views, against 360° in 360 views and against each other.
// Every scan starts at 0°. With a start-angle step, part 1 runs again for each start angle 0, step, 2·step, ...
// below 360° (each against the whole turn from the same start), and prints the largest of each over them all:
// a start angle turns each arc against the spheres, which changes what the arc misses.
//
// Usage: bench_short_scan_accuracy [threads] [start-angle step in degrees]
//        (default: every core, start angle 0 only; some ten minutes on 4 threads, as much again per start angle)

#include "mesh/Mesh.h"
#include "mesh/MeshManager.h"
#include "reconstruction/Reconstruction.h"
#include "reconstruction/ReconstructionMatrices.h"
#include "renderer/Renderer.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

constexpr double millimetre = 1e-3;

struct Sphere {
    const char* formula;
    double density;
    double radius;     // m
    glm::dvec3 centre; // m, in the World's axes (y the rotation axis)
};

struct Layout {
    const char* name;
    bool midPlane;
    std::vector<Sphere> spheres;
};

Sphere aluminium(const glm::dvec3& centre) {
    return {"Al", 2699.0, 2.0 * millimetre, centre};
}
Sphere pmma(const glm::dvec3& centre) {
    return {"C5H8O2", 1190.0, 2.0 * millimetre, centre};
}
Sphere copper(const glm::dvec3& centre) {
    return {"Cu", 8960.0, 1.0 * millimetre, centre};
}

const std::vector<Layout> layouts = {
    {"mid-plane, across the axis", true, {aluminium({-3.0e-3, 0.0, 0.5e-3}), pmma({2.5e-3, 0.0, -1.5e-3})}},
    {"mid-plane, side by side", true, {aluminium({-1.0e-3, 0.0, -2.8e-3}), pmma({1.5e-3, 0.0, 2.8e-3})}},
    {"2.5 mm above the mid-plane", false, {aluminium({-3.0e-3, 2.5e-3, 0.5e-3}), pmma({2.5e-3, 2.5e-3, -1.5e-3})}},
    {"2.5 mm below the mid-plane", false, {aluminium({-1.0e-3, -2.5e-3, -2.8e-3}), pmma({1.5e-3, -2.5e-3, 2.8e-3})}},
};

const std::vector<Layout> copperLayouts = {
    {"copper beside, across the axis",
     true,
     {aluminium({-3.0e-3, 0.0, 0.5e-3}), pmma({2.5e-3, 0.0, -1.5e-3}), copper({0.5e-3, 0.0, 3.0e-3})}},
    {"copper beside, side by side",
     true,
     {aluminium({-1.0e-3, 0.0, -2.8e-3}), pmma({1.5e-3, 0.0, 2.8e-3}), copper({3.5e-3, 0.0, -1.0e-3})}},
};

struct Arc {
    double degrees;
    int views;
};

const Arc fullTurn{360.0, 360};
const std::vector<Arc> shortArcs = {{182.0, 178}, {185.0, 180}, {200.0, 160}, {225.0, 180}, {240.0, 160}, {240.0, 185}};
const std::vector<Arc> copperArcs = {{185.0, 180}, {240.0, 185}, {360.0, 350}};

// The example's World scanned over the arc with the bench's beam; with a layout, its spheres in place of the
// example's sample.
World scanOf(const World& example, const Layout* layout, const Arc& arc, int threads, double startingAngle = 0.0) {
    World world = example;
    world.source.type = 4;
    world.source.energy = 60000.0;
    world.source.sigmaEnergy = 0.0;
    world.source.dim_x = 0.0;
    world.source.dim_y = 0.0;
    world.components = 1;
    world.disableNoise = true;
    world.disablePhaseSim = true;
    world.Nrefs = 1;
    world.Ndarks = 1;
    world.n = arc.views;
    world.startingAngle = startingAngle;
    world.angleRange = arc.degrees;
    world.setNcpu(threads, false);
    world.setGPUids({}, false);
    if (layout == nullptr) {
        return world;
    }
    world.sampleComponents.clear();
    for (const Sphere& s : layout->spheres) {
        auto mesh = std::make_shared<Mesh>();
        const std::string file = world.resourcesDir + "/meshes/sphere_d1mm.stl";
        if (const std::string problem = mesh->load(file); !problem.empty()) {
            throw std::runtime_error(file + ": " + problem);
        }
        ObjectSample object;
        object.addMesh("sphere_d1mm.stl", mesh);
        object.setMaterialFromFormula(s.formula);
        object.setDensity(s.density);
        object.scale = glm::dvec3(2.0 * s.radius); // the mesh is 1 unit across
        object.translation = s.centre;
        SampleComponent component;
        component.name = s.formula;
        component.objectSample = object;
        world.sampleComponents.push_back(component);
    }
    return world;
}

std::vector<float> readFloats(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<float> values(static_cast<std::size_t>(fs::file_size(path)) / sizeof(float));
    file.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(float)));
    return values;
}

std::vector<std::string> series(const fs::path& folder, const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%04d.tif", prefix, i);
        names.push_back((folder / name).string());
    }
    return names;
}

// The volume the desktop program reconstructs from the scan's images (CPU, volume in 1/m).
struct Volume {
    int nx = 0, ny = 0, nz = 0;
    double voxel = 0.0; // m
    std::vector<float> values;

    float at(int x, int y, int z) const { return values[(static_cast<std::size_t>(z) * ny + y) * nx + x]; }
    // The grid position of a point of the World (m): x along x, z (the beam) along y, y (the axis) along slices.
    glm::dvec3 grid(const glm::dvec3& p) const {
        return {p.x / voxel + (nx - 1) * 0.5, p.z / voxel + (ny - 1) * 0.5, p.y / voxel + (nz - 1) * 0.5};
    }
};

Volume reconstruct(World world, const fs::path& folder, int threads) {
    fs::create_directories(folder);
    Renderer(world).computeAll(folder.string() + "/");
    Reconstruction engine;
    engine.temporaryDirectory = (folder / "tmp").string();
    engine.setInputFiles(series(folder, "proj_", world.n), reconstructionMatrices(world, -1),
                         series(folder, "ref_", world.Nrefs), series(folder, "dark_", world.Ndarks));
    engine.outputPath = (folder / "rec").string();
    engine.volumeSizeX = world.volumeSize_x;
    engine.volumeSizeY = world.volumeSize_y;
    engine.volumeSizeZ = world.volumeSize_z;
    engine.doRampFilter = true;
    engine.apodizationStart = world.apodizationStart;
    engine.sampleCameraDist = static_cast<float>(world.d1);
    engine.sourceSampleDist = static_cast<float>(world.d0);
    engine.angleRange = world.angleRange;
    engine.rotationAxisShift = world.rotationAxis;
    engine.Nthreads = threads;
    engine.preprocessing();
    engine.backprojection();
    Volume volume;
    volume.nx = world.volumeSize_x;
    volume.ny = world.volumeSize_y;
    volume.nz = world.volumeSize_z;
    volume.voxel = world.voxelSize_x;
    volume.values = readFloats(engine.volumePath());
    fs::remove_all(folder);
    return volume;
}

double boxMean(const Volume& v, int x0, int y0, int z0, int side) {
    const int low = -(side / 2);
    double sum = 0.0;
    for (int z = z0 + low; z < z0 + low + side; ++z) {
        for (int y = y0 + low; y < y0 + low + side; ++y) {
            for (int x = x0 + low; x < x0 + low + side; ++x) {
                sum += v.at(x, y, z);
            }
        }
    }
    return sum / (static_cast<double>(side) * side * side);
}

// How far a volume lies from the whole turn's inside one sphere, as relative differences.
struct Differences {
    double sphere = 0.0;  // mean over the voxels within 60 % of the radius
    double cube1mm = 0.0; // worst 1 mm cube mean
    double cube5 = 0.0;   // worst 5-voxel mean
};

double ballMean(const Volume& v, const glm::dvec3& centre, double radius) {
    double sum = 0.0;
    long count = 0;
    const int reach = static_cast<int>(std::ceil(radius));
    for (int dz = -reach; dz <= reach; ++dz) {
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const glm::ivec3 p(std::lround(centre.x) + dx, std::lround(centre.y) + dy, std::lround(centre.z) + dz);
                if (glm::length(glm::dvec3(p) - centre) < radius) {
                    sum += v.at(p.x, p.y, p.z);
                    ++count;
                }
            }
        }
    }
    return sum / static_cast<double>(count);
}

// The worst relative difference of `side`-voxel cube means over every cube inside the sphere and `clear`
// voxels clear of its surface, on a grid of 2 voxels.
double worstCube(const Volume& reference, const Volume& volume, const glm::dvec3& centre, double radius, int side,
                 double clear) {
    const int reach = static_cast<int>(radius);
    const double halfDiagonal = 0.5 * side * std::sqrt(3.0);
    double worst = 0.0;
    for (int dz = -reach; dz <= reach; dz += 2) {
        for (int dy = -reach; dy <= reach; dy += 2) {
            for (int dx = -reach; dx <= reach; dx += 2) {
                const int x = static_cast<int>(std::lround(centre.x)) + dx;
                const int y = static_cast<int>(std::lround(centre.y)) + dy;
                const int z = static_cast<int>(std::lround(centre.z)) + dz;
                if (glm::length(glm::dvec3(x, y, z) - centre) + halfDiagonal + clear > radius) {
                    continue;
                }
                const double a = boxMean(reference, x, y, z, side);
                worst = std::max(worst, std::abs(boxMean(volume, x, y, z, side) / a - 1.0));
            }
        }
    }
    return worst;
}

Differences compare(const Volume& reference, const Volume& volume, const Sphere& sphere) {
    const glm::dvec3 centre = reference.grid(sphere.centre);
    const double radius = sphere.radius / reference.voxel;
    const int oneMillimetre = static_cast<int>(std::lround(millimetre / reference.voxel));
    const double clear = 0.15 * millimetre / reference.voxel;
    Differences d;
    d.sphere = std::abs(ballMean(volume, centre, 0.6 * radius) / ballMean(reference, centre, 0.6 * radius) - 1.0);
    d.cube1mm = worstCube(reference, volume, centre, radius, oneMillimetre, clear);
    d.cube5 = worstCube(reference, volume, centre, radius, 5, clear);
    return d;
}

// The mean of the core of the example's PMMA insert: within 1.5 mm of its axis (x = 3 mm, z = 0), |y| < 3 mm.
double insertCoreMean(const Volume& v) {
    double sum = 0.0;
    long count = 0;
    for (int z = 0; z < v.nz; ++z) {
        for (int y = 0; y < v.ny; ++y) {
            for (int x = 0; x < v.nx; ++x) {
                const double px = (x - (v.nx - 1) * 0.5) * v.voxel; // World x
                const double pz = (y - (v.ny - 1) * 0.5) * v.voxel; // World z (the beam)
                const double py = (z - (v.nz - 1) * 0.5) * v.voxel; // World y (the axis)
                const double dx = px - 3.0 * millimetre;
                if (dx * dx + pz * pz < 1.5 * millimetre * 1.5 * millimetre && std::abs(py) < 3.0 * millimetre) {
                    sum += v.at(x, y, z);
                    ++count;
                }
            }
        }
    }
    return sum / static_cast<double>(count);
}

void printDifferences(const char* layout, const Arc& arc, double startingAngle, const Sphere& sphere,
                      const Differences& d) {
    std::printf("%-32s %6.1f deg in %3d views from %5.1f deg  %-6s  sphere %.3f %%  1 mm cubes %.3f %%  5-voxel "
                "%.3f %%\n",
                layout, arc.degrees, arc.views, startingAngle, sphere.formula, 100 * d.sphere, 100 * d.cube1mm,
                100 * d.cube5);
    std::fflush(stdout);
}

void printLargest(const char* where, const char* starts, const Differences& d) {
    std::printf("Largest against 360 deg in 360 views, %s, %s: sphere %.3f %%, 1 mm cubes %.3f %%, 5-voxel %.3f %%\n",
                where, starts, 100 * d.sphere, 100 * d.cube1mm, 100 * d.cube5);
    std::fflush(stdout);
}

void keepLargest(Differences& largest, const Differences& d) {
    largest.sphere = std::max(largest.sphere, d.sphere);
    largest.cube1mm = std::max(largest.cube1mm, d.cube1mm);
    largest.cube5 = std::max(largest.cube5, d.cube5);
}

} // namespace

int main(int argc, char* argv[]) {
    const int threads =
        argc > 1 ? std::stoi(argv[1]) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const double startStep = argc > 2 ? std::stod(argv[2]) : 360.0;
    if (!(startStep > 0.0)) {
        std::cerr << "The start-angle step must be above 0 degrees\n";
        return 1;
    }
    const std::string resources = QUILLON_RESOURCES_DIR;
    PeriodicTable::getInstance(false).load(resources);
    const fs::path exampleFile = QUILLON_EXAMPLE_PROJECT;
    MeshManager::getInstance().reset((exampleFile.parent_path() / "data").string(), resources + "/meshes");
    World example;
    example.setDirectories(resources, exampleFile.parent_path().string());
    if (example.load(exampleFile.string()) == ReadStatus::CannotOpen) {
        std::cerr << "Cannot open " << exampleFile << "\n";
        return 1;
    }
    const fs::path work = fs::temp_directory_path() / fs::unique_path("short-scans-%%%%%%%%");
    std::printf("Example detector %d x %d, voxels %.1f um, volume %d x %d x %d, %d threads\n", example.width,
                example.height, example.voxelSize_x * 1e6, example.volumeSize_x, example.volumeSize_y,
                example.volumeSize_z, threads);

    // 1. Aluminium and PMMA, from each start angle.
    Differences midPlaneOverStarts;
    Differences offMidPlaneOverStarts;
    int starts = 0;
    for (double start = 0.0; start < 360.0; start += startStep, ++starts) {
        Differences midPlane;
        Differences offMidPlane;
        for (const Layout& layout : layouts) {
            const Volume whole =
                reconstruct(scanOf(example, &layout, fullTurn, threads, start), work / "full", threads);
            for (const Arc& arc : shortArcs) {
                const Volume part = reconstruct(scanOf(example, &layout, arc, threads, start), work / "arc", threads);
                for (const Sphere& sphere : layout.spheres) {
                    const Differences d = compare(whole, part, sphere);
                    printDifferences(layout.name, arc, start, sphere, d);
                    keepLargest(layout.midPlane ? midPlane : offMidPlane, d);
                }
            }
        }
        char from[64];
        std::snprintf(from, sizeof from, "from %.1f deg", start);
        printLargest("in the mid-plane", from, midPlane);
        printLargest("2.5 mm off the mid-plane", from, offMidPlane);
        keepLargest(midPlaneOverStarts, midPlane);
        keepLargest(offMidPlaneOverStarts, offMidPlane);
    }
    if (starts > 1) {
        char over[64];
        std::snprintf(over, sizeof over, "over %d start angles %.1f deg apart", starts, startStep);
        printLargest("in the mid-plane", over, midPlaneOverStarts);
        printLargest("2.5 mm off the mid-plane", over, offMidPlaneOverStarts);
    }

    // 2. With copper beside them.
    for (const Layout& layout : copperLayouts) {
        const Volume whole = reconstruct(scanOf(example, &layout, fullTurn, threads), work / "full", threads);
        for (const Arc& arc : copperArcs) {
            const Volume part = reconstruct(scanOf(example, &layout, arc, threads), work / "arc", threads);
            for (const Sphere& sphere : layout.spheres) {
                printDifferences(layout.name, arc, 0.0, sphere, compare(whole, part, sphere));
            }
        }
    }

    // 3. The example's PMMA insert.
    const double whole = insertCoreMean(reconstruct(scanOf(example, nullptr, fullTurn, threads), work / "a", threads));
    const double steps350 =
        insertCoreMean(reconstruct(scanOf(example, nullptr, {360.0, 350}, threads), work / "b", threads));
    const double arc185 =
        insertCoreMean(reconstruct(scanOf(example, nullptr, {185.0, 180}, threads), work / "c", threads));
    std::printf("Example's PMMA insert core: 185 deg in 180 views %+.3f %%, 360 deg in 350 views %+.3f %% against 360 "
                "deg in 360 views; 185 deg in 180 views %+.3f %% against 360 deg in 350 views\n",
                100 * (arc185 / whole - 1), 100 * (steps350 / whole - 1), 100 * (arc185 / steps350 - 1));
    fs::remove_all(work);
    return 0;
}
