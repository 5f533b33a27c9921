// QuillonCmd's images against Beer–Lambert where a sample crosses a plane that bounds the beam: only the part
// of a ray between the source and the detector attenuates; and narrow monochromatic lines beside absorption
// edges against xraylib.

#include "RendererFixtures.h"
#include "TinyProject.h"

#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

// A 2 cm aluminium cube around the source (d0 = d1 = 25 cm, its centre 9.5 mm in front of the source) is
// crossed by every ray over its 1.95 cm in front of the source; half a turn later it lies across the detector
// plane and is crossed over its 1.95 cm before the detector. Monochromatic 100 keV, no noise. The run warns
// once that the cube lies partly behind the source plane or beyond the detector plane.
TEST_F(ProgramTest, ACubeAcrossTheSourceOrTheDetectorPlaneTransmitsAsItsPartBetweenThePlanes) {
    const double energy = 100e3;
    World world = fullTurnScan(energy, 16, 2);
    world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
    world.projectionsDirectory = (folder / "projections").string();
    world.reconstructionDirectory = (folder / "reconstructions").string();
    world.d0 = 0.25;
    world.d1 = 0.25;
    world.updateAutoGeometry();
    addComponent(world, resourceObject("cube_1mm.stl", "Al", 2700.0, glm::dvec3(0.02), {0.0, 0.0, -0.2405}),
                 "Aluminium cube");
    saveProject(world, project);

    const ProgramResult result = run({project.string(), "--Nthreads", "2"});
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string warning = "The objects Aluminium cube lie partly beyond the detector plane or behind the source "
                                "plane in some view of the run: that part is in none of the images, only their part "
                                "between the two planes is";
    EXPECT_EQ(occurrences(result.output, warning), 1u) << result.output;

    const double expected = std::exp(-linearAttenuation("Al", 2700.0, energy) * 0.0195);
    EXPECT_NEAR(expected, 0.408, 0.001);
    for (const int view : {0, 1}) {
        SCOPED_TRACE(view == 0 ? "across the source plane" : "across the detector plane");
        for (const double t : transmission(folder / "projections", view)) {
            ASSERT_NEAR(t, expected, 1e-4);
        }
    }
}

namespace {

// xraylib's linear attenuation coefficient (1/m) of a formula at `density` kg/m³ for photons of `energy` eV.
double xraylibAttenuation(const std::string& formula, double density, double energy) {
    xrl_error* error = nullptr;
    const double massAttenuation = CS_Total_CP(formula.c_str(), energy / 1000, &error); // cm²/g
    if (error != nullptr) {
        const std::string message = error->message;
        xrl_error_free(error);
        throw std::runtime_error("xraylib: " + message);
    }
    return massAttenuation * density / 10; // cm²/g × kg/m³ to 1/m
}

// The transmission of `thickness` m for a Gaussian line of mean `energy` and standard deviation `sigma` eV as
// the World's detector measures it: exp(−μ(E)·t) averaged over the line weighted by the energy the
// scintillator absorbs, E·(1 − exp(−μs(E)·ts)) (a CsI scintillator has the iodine K edge too), by the midpoint
// rule on 4,000 steps over ±8 σ.
double lineTransmission(const std::string& formula, double density, double thickness, double energy, double sigma,
                        const World& world) {
    const Scintillator& scintillator = world.detector.scintillator;
    const int steps = 4000;
    const double width = 16 * sigma / steps;
    double weighted = 0, total = 0;
    for (int k = 0; k < steps; ++k) {
        const double e = energy - 8 * sigma + (k + 0.5) * width;
        const double x = e - energy;
        const double absorbed =
            -std::expm1(-xraylibAttenuation(scintillator.formula, scintillator.density, e) * world.detector.thickness);
        const double weight = std::exp(-x * x / (2 * sigma * sigma)) * e * absorbed;
        weighted += weight * std::exp(-xraylibAttenuation(formula, density, e) * thickness);
        total += weight;
    }
    return weighted / total;
}

struct NarrowLine {
    const char* name;
    const char* formula;
    double density;   // kg/m³
    double thickness; // m
    double energy;    // eV
    double sigma;     // eV
};

} // namespace

// A line narrower than a bin of the source grid, a few of its σ from a K edge, lies at its own energy: the
// effective attenuation −ln(T)/t of a slab matches xraylib's averaged over the line as the detector weighs
// it within 1 %. Where the
// line fell on the nearest bin centre, on the other side of the edge, μ was 75 % low (lead, copper) or
// 5 times too high (iodine just below). Fifty components resolve the part of the line on each side of the
// edge; views at 0 and 180° see the slab on the left and the right half of the detector.
TEST_F(ProgramTest, ANarrowLineBesideAnAbsorptionEdgeAttenuatesAsAtItsOwnEnergy) {
    // Iodine solution: one iodine atom per 55 water molecules, 11 % iodine by mass.
    const NarrowLine lines[] = {
        {"lead, 88.02 keV, 15 eV above its K edge", "Pb", 11350, 140e-6, 88020, 10},
        {"copper, 8.981 keV, 2 eV above its K edge", "Cu", 8960, 5e-6, 8981, 1},
        {"iodine solution, 33.165 keV, 4 eV below its K edge", "H110O55I", 1100, 0.004, 33165, 3},
        {"iodine solution, 33.172 keV, 3 eV above its K edge", "H110O55I", 1100, 0.002, 33172, 1},
    };
    for (const NarrowLine& line : lines) {
        SCOPED_TRACE(line.name);
        World world = exactWorld(line.energy);
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.projectionsDirectory = (folder / "projections").string();
        world.source.sigmaEnergy = line.sigma;
        world.components = 50;
        world.componentsStrategy = "Linear";
        world.angleRange = 360.0;
        addComponent(world, halfSlab(line.formula, line.density, line.thickness), "Slab");
        saveProject(world, project);

        const ProgramResult result = run({project.string(), "--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        const double expected =
            lineTransmission(line.formula, line.density, line.thickness, line.energy, line.sigma, world);
        ASSERT_GT(expected, 0.05);
        ASSERT_LT(expected, 0.9);
        const double expectedMu = -std::log(expected) / line.thickness;
        std::vector<double> covered;
        for (const int view : {0, 1}) {
            const std::vector<double> t = transmission(folder / "projections", view);
            for (int y = 0; y < 32; ++y) {
                for (int x = view == 0 ? 0 : 18; x < (view == 0 ? 14 : 32); ++x) {
                    covered.push_back(t[static_cast<std::size_t>(x + 32 * y)]);
                }
            }
        }
        const double mean = std::accumulate(covered.begin(), covered.end(), 0.0) / covered.size();
        EXPECT_NEAR(-std::log(mean) / line.thickness / expectedMu, 1.0, 0.01)
            << "T = " << mean << ", expected " << expected;
    }
}
