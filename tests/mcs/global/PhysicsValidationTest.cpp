// Whole CPU runs against physics: narrow-beam attenuation through water, the scatter-to-primary ratio
// behind water slabs, a symmetric scatter image behind a centred cylinder and the scatter limit. Fixed seeds;
// statistical bounds are at least five standard deviations.

#include "McsRun.h"

#include "world/CompositeMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using mcsrun::Detected;
using mcsrun::RunSetup;
using mcsrun::SimulationRun;
using mcsrun::countDetected;
using mcsrun::imageSum;

namespace {

// A water slab of the given thickness across the whole field, its back face `gap` metres before the detector,
// made as the given kind of object.
struct SlabRun : SimulationRun {
    SlabRun(const RunSetup& s, float thickness, float gap, ObjectType kind = ObjectType::Aabb) : SimulationRun(s) {
        const float half = static_cast<float>(s.pixels) * s.pixelSize / 2 - 1e-4f;
        const float back = static_cast<float>(s.objectDetector) - gap - 1e-5f;
        builder.addObject(mcsrun::boxOfKind(kind, glm::vec3(0.0f, 0.0f, back - thickness / 2),
                                            glm::vec3(half, half, thickness / 2)),
                          0, water(), glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
        finish();
    }
};

// A 60 keV pencil beam onto an 8 × 8 detector: the unscattered photons are those the objects on the axis let
// through.
RunSetup pencilBeam(unsigned photons) {
    RunSetup s;
    s.energy = 60e3;
    s.aperture = 1e-6;
    s.photons = photons;
    s.pixels = 8;
    return s;
}

// Scatter-to-primary ratio over the central 4 cm × 4 cm of a 32 cm field behind a water slab, 70 keV.
double scatterToPrimary(float thickness, float gap, unsigned photons) {
    const RunSetup s = mcsrun::largeFieldSetup(70e3, photons);
    SlabRun run(s, thickness, gap);
    run.pass();
    return mcsrun::centreSum(run.detector->getScatterImage(), s.pixels, 4) /
           mcsrun::centreSum(run.detector->getDirectImage(), s.pixels, 4);
}

} // namespace

TEST(PhysicsValidation, NarrowBeamThroughFiveCentimetresOfWaterFollowsBeerLambert) {
    RunSetup s = pencilBeam(1000000);
    s.threads = 3;
    const float thickness = 0.05f;

    // The open beam: every photon reaches the central pixels unscattered, giving the value of one photon.
    RunSetup open = s;
    open.photons = 1000;
    SimulationRun openRun(open);
    openRun.finish();
    openRun.pass();
    const double perPhoton = imageSum(openRun.detector->getDirectImage()) / open.photons;
    ASSERT_GT(perPhoton, 0.0);

    SlabRun run(s, thickness, 0.2f);
    run.pass();
    const double fraction = imageSum(run.detector->getDirectImage()) / perPhoton / s.photons;

    const double sigma = mcsrun::totalAttenuationPerMm(run.builder.cs_builder.h_cs_table, 0, 0.06f);
    const double expected = std::exp(-sigma * thickness * 1000.0);
    const double sd = std::sqrt(expected * (1 - expected) / s.photons);
    EXPECT_NEAR(fraction, expected, 5 * sd);

    auto water = std::make_shared<CompositeMaterial>(false);
    water->setFormula("H2O");
    const double wavelength = 1.9864456832693028e-25 / (60e3 * 1.60217657e-19);
    const double mu = water->getMu(wavelength) * 1000.0; // 1/m
    const double beerLambert = std::exp(-mu * thickness);
    EXPECT_NEAR(fraction, beerLambert, 0.03 * beerLambert);
    std::printf("unscattered fraction %.5f, from the table %.5f (sd %.5f), from the World's attenuation %.5f\n",
                fraction, expected, sd, beerLambert);
}

// Published figures for large fields (about 30 cm × 30 cm) behind water without a grid, detector in contact,
// 60 to 80 keV: scatter-to-primary ratios of about 1 to 3 behind 10 cm and about 3 to 8 behind 20 cm of water
// (Kalender, Phys. Med. Biol. 26 (1981) 835; Sorenson and Floch, Med. Phys. 12 (1985) 308; Chan and Doi,
// Med. Phys. 12 (1985) 152). An air gap lets part of the scatter miss the field's centre.
TEST(PhysicsValidation, ScatterToPrimaryRatioBehindWaterSlabs) {
    const double ten = scatterToPrimary(0.10f, 0.0f, 200000);
    const double twenty = scatterToPrimary(0.20f, 0.0f, 600000);
    const double tenWithGap = scatterToPrimary(0.10f, 0.2f, 200000);
    EXPECT_GE(ten, 1.0);
    EXPECT_LE(ten, 3.0);
    EXPECT_GE(twenty, 3.0);
    EXPECT_LE(twenty, 8.0);
    EXPECT_GT(twenty, ten * 1.5);
    EXPECT_LT(tenWithGap, ten * 0.8);
    std::printf("scatter-to-primary ratio: 10 cm %.3f, 20 cm %.3f, 10 cm with a 20 cm gap %.3f\n", ten, twenty,
                tenWithGap);
}

TEST(PhysicsValidation, CentredCylinderGivesASymmetricScatterImage) {
    RunSetup s;
    s.energy = 60e3;
    s.pixels = 64;
    s.pixelSize = 2e-3f;
    s.aperture = std::atan(0.07 * std::sqrt(2.0) / 1.0);
    s.photons = 300000;
    s.threads = 3;
    SimulationRun run(s);
    run.builder.addObject(mcsrun::cylinder(glm::vec3(0.0f), 0.04f, 0.1f, 64, 4), 0, run.water(),
                          glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
    run.finish();
    run.pass();

    const std::vector<float> scatter = run.detector->getScatterImage();
    double left = 0, right = 0, bottom = 0, top = 0;
    for (int y = 0; y < s.pixels; ++y) {
        for (int x = 0; x < s.pixels; ++x) {
            const double v = scatter[static_cast<std::size_t>(x + s.pixels * y)];
            (x < s.pixels / 2 ? left : right) += v;
            (y < s.pixels / 2 ? bottom : top) += v;
        }
    }
    unsigned scattered = 0;
    const ParticleBuilder& stack = *run.builder.particle_builder;
    for (unsigned i = 0; i < stack.nb_particles; ++i) {
        scattered += stack.particles[i].status == PARTICLE_DETECTED && stack.particles[i].nb_scattering > 0 ? 1 : 0;
    }
    ASSERT_GT(scattered, 1000u);
    // The halves' relative difference of counted photons has a standard deviation of about 1 / sqrt(n); the
    // photons' energies spread it a little more.
    const double bound = 5 * 1.2 / std::sqrt(static_cast<double>(scattered));
    EXPECT_LT(std::abs(left - right) / (left + right), bound);
    EXPECT_LT(std::abs(bottom - top) / (bottom + top), bound);
}

TEST(PhysicsValidation, ScatterLimitOfOneLeavesNoPhotonScatteredTwice) {
    for (const std::int8_t limit : {std::int8_t(1), std::int8_t(-1)}) {
        RunSetup s;
        s.photons = 20000;
        s.maxScattering = limit;
        s.aperture = 0.02;
        SlabRun run(s, 0.1f, 0.0f);
        run.pass();
        unsigned twice = 0, once = 0;
        const ParticleBuilder& stack = *run.builder.particle_builder;
        for (unsigned i = 0; i < stack.nb_particles; ++i) {
            const Particle& p = stack.particles[i];
            if (p.status == PARTICLE_DETECTED) {
                (p.nb_scattering >= 2 ? twice : once) += p.nb_scattering >= 1 ? 1 : 0;
            }
        }
        EXPECT_GT(once, 0u) << int(limit);
        if (limit == 1) {
            EXPECT_EQ(twice, 0u);
        } else {
            EXPECT_GT(twice, 0u); // without a limit, photons scattered twice do arrive
        }
    }
}

// The same 10 cm water slab as an axis-aligned box, an oriented box and a mesh scatters alike: a box once
// trapped photons leaving it through a face adjacent to their entry, and added scatter.
TEST(PhysicsValidation, SameSlabAsBoxOrientedBoxOrMeshScattersAlike) {
    const RunSetup s = mcsrun::largeFieldSetup(60e3, 300000);
    std::vector<Detected> counts;
    for (const ObjectType kind : {ObjectType::Meshed, ObjectType::Aabb, ObjectType::Obb}) {
        SlabRun run(s, 0.10f, 0.05f, kind);
        run.pass();
        counts.push_back(countDetected(*run.builder.particle_builder, 0.03f));
    }
    const Detected& mesh = counts[0];
    ASSERT_GT(mesh.centreScattered, 1000.0);
    for (std::size_t k = 1; k < counts.size(); ++k) {
        const Detected& box = counts[k];
        // Counts as independent Poisson numbers: conservative for runs from the same seeds.
        const auto agree = [](double a, double b) { return std::abs(a - b) < 5.0 * std::sqrt(a + b); };
        EXPECT_TRUE(agree(box.scattered, mesh.scattered)) << k << ": " << box.scattered << " vs " << mesh.scattered;
        EXPECT_TRUE(agree(box.centreScattered, mesh.centreScattered))
            << k << ": " << box.centreScattered << " vs " << mesh.centreScattered;
        EXPECT_TRUE(agree(box.direct, mesh.direct)) << k << ": " << box.direct << " vs " << mesh.direct;
    }
    std::printf("scattered photons detected: mesh %.0f, box %.0f, oriented box %.0f\n", counts[0].scattered,
                counts[1].scattered, counts[2].scattered);
}

// A 0.3 mm lead cube whose mesh is in metres transmits a pencil beam as the unit cube scaled by its pose
// does, and as the attenuation says: the ray-triangle test's threshold follows the triangle's size.
TEST(PhysicsValidation, LeadCubeInMetresTransmitsAsTheScaledUnitCube) {
    const float half = 0.15e-3f;
    const RunSetup s = pencilBeam(20000);
    double transmitted[2];
    double expected = 0;
    for (const bool inMetres : {true, false}) {
        SimulationRun run(s);
        auto lead = std::make_shared<CompositeMaterial>(false);
        lead->setFormula("Pb");
        const int material = run.builder.addMaterial(lead, 11350.0f);
        auto cube = makeObject<Meshed>(false);
        cube->setTriangles(mcsrun::boxVertices(glm::vec3(inMetres ? half : 1.0f)));
        cube->rotation = glm::mat3(inMetres ? 1.0f : half);
        cube->inverse_rotation = glm::mat3(inMetres ? 1.0f : 1.0f / half);
        cube->position = glm::vec3(0.0f);
        run.builder.addObject(cube, 0, material, glm::vec3(1.0f), 0.5f);
        run.finish();
        run.pass();
        transmitted[inMetres ? 0 : 1] = countDetected(*run.builder.particle_builder, 1.0f).direct / s.photons;

        const double mu = mcsrun::totalAttenuationPerMm(run.builder.cs_builder.h_cs_table, 0, 0.06f);
        expected = std::exp(-mu * 2.0 * half * 1000.0);
    }
    const double sd = std::sqrt(expected * (1.0 - expected) / s.photons);
    EXPECT_NEAR(expected, 0.186, 0.02) << "lead at 60 keV, 0.3 mm";
    EXPECT_NEAR(transmitted[0], expected, 5.0 * sd) << "mesh in metres";
    EXPECT_NEAR(transmitted[1], expected, 5.0 * sd) << "unit mesh scaled by its pose";
}

// Photons leave the source inside an object that holds it: they start in its material and cross the stretch
// from the source to where they leave it, an aluminium box reaching 3 mm behind and 7 mm in front of the
// source as a mesh, an axis-aligned box or an oriented box, and inside it a water mesh holding the source too.
// Such an object was once crossed as if the source lay outside it: the box let every photon through, the
// mesh stopped them all.
TEST(PhysicsValidation, PhotonsLeavingTheSourceInsideAnObjectCrossItsPartInFront) {
    const RunSetup s = pencilBeam(20000);
    const glm::vec3 source(0.0f, 0.0f, -static_cast<float>(s.sourceObject));
    struct HeldCase {
        const char* name;
        ObjectType kind;
        bool waterInside; // a 4 mm water mesh around the source inside the aluminium, 2 mm of it in front
    };
    const HeldCase cases[] = {
        {"aluminium mesh", ObjectType::Meshed, false},
        {"aluminium box", ObjectType::Aabb, false},
        {"aluminium oriented box", ObjectType::Obb, false},
        {"water mesh inside the aluminium mesh", ObjectType::Meshed, true},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimulationRun run(s);
        const int aluminium = run.aluminium();
        const int outer =
            run.builder.addObject(mcsrun::boxOfKind(c.kind, source + glm::vec3(0.0f, 0.0f, 0.002f), glm::vec3(0.005f)),
                                  0, aluminium, glm::vec3(1.0f), 0.5f);
        if (c.waterInside) {
            run.builder.addObject(mcsrun::boxOfKind(ObjectType::Meshed, source, glm::vec3(0.002f)), outer, run.water(),
                                  glm::vec3(1.0f), 0.5f);
        }
        run.finish();
        EXPECT_EQ(run.builder.objectAt(source), c.waterInside ? outer + 1 : outer);
        run.pass();
        const double transmitted = countDetected(*run.builder.particle_builder, 1.0f).direct / s.photons;

        const PhotonCrossSectionTable& table = run.builder.cs_builder.h_cs_table;
        const double waterFront = c.waterInside ? 2.0 : 0.0; // mm
        const double expected =
            std::exp(-mcsrun::totalAttenuationPerMm(table, 0, 0.06f) * (7.0 - waterFront) -
                     (c.waterInside ? mcsrun::totalAttenuationPerMm(table, 1, 0.06f) : 0.0) * waterFront);
        const double sd = std::sqrt(expected * (1.0 - expected) / s.photons);
        EXPECT_NEAR(transmitted, expected, 5.0 * sd);
        std::printf("%s: unscattered fraction %.4f, expected %.4f\n", c.name, transmitted, expected);
    }
}
