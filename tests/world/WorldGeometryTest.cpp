// Acquisition geometry of a World: effective pixel sizes, the automatic reconstruction volume, the scatter
// blur and the matrices of every projection angle, against closed-form cone-beam and parallel-beam
// geometry.

#include "support/LogCapture.h"
#include "world/World.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

// Pixel (u, v) where a scene point lands: P · point, divided by the homogeneous coordinate.
glm::dvec2 pixelOf(const glm::dmat4& projection, const glm::dvec3& point) {
    const glm::dvec4 image = projection * glm::dvec4(point, 1.0);
    return {image.x / image.w, image.y / image.w};
}

// The sample turned by `degrees` about +y: x' = x cos θ + z sin θ, z' = z cos θ − x sin θ.
glm::dvec3 turned(const glm::dvec3& point, double degrees) {
    const double theta = degrees * pi / 180.0;
    return {point.x * std::cos(theta) + point.z * std::sin(theta), point.y,
            point.z * std::cos(theta) - point.x * std::sin(theta)};
}

// Cone beam from the source at z = −d0 to the detector plane at z = d1: the ray through the point meets the
// detector at D / (z + d0) times its lateral position; pixel centres at whole numbers, the detector's centre
// at ((width − 1) / 2, (height − 1) / 2).
glm::dvec2 coneBeamPixel(const World& world, const glm::dvec3& p, double pixelX, double pixelY) {
    const double magnification = (world.d0 + world.d1) / (p.z + world.d0);
    return {p.x * magnification / pixelX + (world.width - 1) / 2.0,
            p.y * magnification / pixelY + (world.height - 1) / 2.0};
}

// Parallel beam magnified as the rotation axis is: every point moves by D / d0 times its lateral position.
glm::dvec2 parallelBeamPixel(const World& world, const glm::dvec3& p, double pixelX, double pixelY) {
    const double magnification = (world.d0 + world.d1) / world.d0;
    return {p.x * magnification / pixelX + (world.width - 1) / 2.0,
            p.y * magnification / pixelY + (world.height - 1) / 2.0};
}

void expectMatrixNear(const glm::dmat4& actual, const glm::dmat4& expected, double tolerance) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_NEAR(actual[column][row], expected[column][row], tolerance)
                << "column " << column << ", row " << row;
        }
    }
}

World worldWithLens(double pixelX, double pixelY, bool directCoupling, double magnification) {
    World world;
    world.detector.screen.pixelSize_X = pixelX;
    world.detector.screen.pixelSize_Y = pixelY;
    world.detector.lens.directCoupling = directCoupling;
    world.detector.lens.magnification = magnification;
    return world;
}

// A detector 1 mm wide and 0.5 mm high seen from 2 m: width × pixel / D = 0.0005.
World narrowBeamWorld() {
    World world = worldWithLens(1e-4, 1e-4, true, 1);
    world.d0 = 0.5;
    world.d1 = 1.5;
    world.width = 10;
    world.height = 5;
    return world;
}

const std::vector<glm::dvec3> scenePoints = {
    {0, 0, 0}, {0.01, 0.005, 0}, {-0.02, 0.01, 0.03}, {0.015, -0.012, -0.05}, {0.03, 0.02, 0.1}};

} // namespace

TEST(EffectivePixelSize, IsTheScreenPixelSeenThroughTheLens) {
    const struct {
        const char* name;
        bool directCoupling;
        double magnification;
        double expectedX, expectedY;
    } cases[] = {
        {"direct coupling ignores the magnification", true, 10, 1e-4, 2e-4},
        {"a lens of magnification 10 divides by ten", false, 10, 1e-5, 2e-5},
        {"a lens of magnification 0.5 doubles", false, 0.5, 2e-4, 4e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world = worldWithLens(1e-4, 2e-4, c.directCoupling, c.magnification);
        world.d0 = 0.2;
        world.d1 = 0.6;
        EXPECT_DOUBLE_EQ(world.getEffectivePixelSizeX(), c.expectedX);
        EXPECT_DOUBLE_EQ(world.getEffectivePixelSizeY(), c.expectedY);
        // A quarter of the way from the source to the detector, the pixel is a quarter of its size.
        EXPECT_DOUBLE_EQ(world.getPixelSizeAtRotationAxis(), c.expectedX / 4);
    }
}

TEST(AutoGeometry, FitsTheVolumeToTheDetectorAtTheRotationAxisOnlyWhenAutomatic) {
    World world = worldWithLens(6.5e-6, 13e-6, false, 2); // effective pixels 3.25 µm × 6.5 µm
    world.d0 = 0.1;
    world.d1 = 0.3; // a quarter of the way: voxels 0.8125 µm × 1.625 µm
    world.width = 2048;
    world.height = 1024;
    world.volumeSize_x = 7;
    world.volumeSize_y = 8;
    world.volumeSize_z = 9;
    world.voxelSize_x = world.voxelSize_y = world.voxelSize_z = 1.0f;
    world.volumePos_x = 3;
    world.volumePos_y = -4;
    world.volumePos_z = 5;
    world.rotationAxis = 12.5f;

    world.autoGeomConfig = false;
    const World manual = world;
    world.updateAutoGeometry();
    EXPECT_EQ(world.volumeSize_x, manual.volumeSize_x);
    EXPECT_EQ(world.volumeSize_z, manual.volumeSize_z);
    EXPECT_EQ(world.voxelSize_x, manual.voxelSize_x);
    EXPECT_EQ(world.voxelSize_z, manual.voxelSize_z);
    EXPECT_EQ(world.volumePos_x, manual.volumePos_x);
    EXPECT_EQ(world.volumePos_z, manual.volumePos_z);
    EXPECT_EQ(world.rotationAxis, manual.rotationAxis);

    world.autoGeomConfig = true;
    world.updateAutoGeometry();
    EXPECT_EQ(world.volumeSize_x, 2048);
    EXPECT_EQ(world.volumeSize_y, 2048);
    EXPECT_EQ(world.volumeSize_z, 1024);
    EXPECT_FLOAT_EQ(world.voxelSize_x, 0.8125e-6f);
    EXPECT_FLOAT_EQ(world.voxelSize_y, 0.8125e-6f);
    EXPECT_FLOAT_EQ(world.voxelSize_z, 1.625e-6f);
    EXPECT_EQ(world.volumePos_x, 0.0f);
    EXPECT_EQ(world.volumePos_y, 0.0f);
    EXPECT_EQ(world.volumePos_z, 0.0f);
    EXPECT_EQ(world.rotationAxis, 0.0f);
}

TEST(ScatterBlur, IsAStandardDeviationFromTheDetectorDistanceOrTheUsersValue) {
    const struct {
        const char* name;
        bool automatic;
        double d1, userBlur, expected;
    } cases[] = {
        // So few photons that the statistics would need more: the widest automatic blur, half the sigma of a
        // Gaussian of full width 1.533 × d1: 1.533 × 0.3 / 2.355 / 2.
        {"automatic at 0.3 m", true, 0.3, 5e-3, 0.09764331210191082},
        {"automatic at 1 m", true, 1.0, 5e-3, 0.32547770700636944},
        {"the user's value", false, 0.3, 5e-3, 5e-3},
        {"the user's value whatever d1", false, 2.0, 1e-4, 1e-4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.d1 = c.d1;
        world.monteCarlo.Nparticles = 1;
        world.monteCarlo.autoScatterBlur = c.automatic;
        world.monteCarlo.scatterBlur = c.userBlur;
        EXPECT_NEAR(world.getScatterBlur(), c.expected, 1e-15);
    }
}

// The automatic blur is as wide as the Monte Carlo's counting noise needs: 200 × 200 pixels under a cone
// through the corners get 2e6 × (π/4 · 2 · 200²)⁻¹ = 31.83 photons per pixel (4π × 31.83 = 400); averaging
// 4π σ² pixels brings the noise of a scatter as bright as the open beam to 1 / √(400 σ²) = 1 % at σ = 5
// pixels. Four times the photons halve it; smaller pixels on as many pixels make it as many pixels wide.
TEST(ScatterBlur, AutomaticallyNarrowsAsThePhotonsGrow) {
    const struct {
        double pixel;
        std::int64_t photons;
        double sigmaPixels;
    } cases[] = {
        {1.5e-3, 2000000, 5.0},
        {1.5e-3, 8000000, 2.5},
        {1.5e-3, 200000000, 0.5},
        {0.5e-3, 2000000, 5.0}, // the photons per pixel depend on the pixel count alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.photons) + " photons on pixels of " + std::to_string(c.pixel) + " m");
        World world;
        world.width = 200;
        world.height = 200;
        world.d1 = 0.3;
        world.detector.screen.pixelSize_X = c.pixel;
        world.detector.screen.pixelSize_Y = c.pixel;
        world.detector.lens.directCoupling = true;
        world.monteCarlo.Nparticles = c.photons;
        ASSERT_DOUBLE_EQ(world.getEffectivePixelSizeX(), c.pixel);
        EXPECT_NEAR(world.getScatterBlur(), c.sigmaPixels * c.pixel, 1e-6 * c.sigmaPixels * c.pixel);
    }
}

TEST(ProjectionMatrices, PerspectiveProjectionMatchesTheConeBeamAtEveryAngle) {
    World world; // 1023 × 511 pixels of 0.1 mm at 0.6 m: far from parallel
    world.n = 6;
    world.startingAngle = 20;
    world.angleRange = 360;
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    ASSERT_EQ(matrices.projections.size(), 6u);
    ASSERT_EQ(matrices.transformations.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const double degrees = 20 + 60.0 * i;
        for (const glm::dvec3& point : scenePoints) {
            const glm::dvec3 scenePoint(matrices.transformations[i] * glm::dvec4(point, 1.0));
            const glm::dvec2 expected = coneBeamPixel(world, turned(point, degrees), 1e-4, 1e-4);
            const glm::dvec2 actual = pixelOf(matrices.projections[i], scenePoint);
            // D enters in single precision: 1e-8 relative on a few hundred pixels.
            EXPECT_NEAR(actual.x, expected.x, 1e-4) << "angle " << degrees << ", x " << point.x;
            EXPECT_NEAR(actual.y, expected.y, 1e-4) << "angle " << degrees << ", y " << point.y;
        }
    }
    // The rotation axis lands on the detector's centre pixel.
    const glm::dvec2 centre = pixelOf(matrices.projections[0], {0, 0, 0});
    EXPECT_NEAR(centre.x, 511, 1e-9);
    EXPECT_NEAR(centre.y, 255, 1e-9);
}

TEST(ProjectionMatrices, OrthographicProjectionMatchesTheParallelBeamAtEveryAngle) {
    World world = narrowBeamWorld();
    world.detector.screen.pixelSize_X = 4e-4;
    world.detector.screen.pixelSize_Y = 8e-4;
    world.detector.lens.directCoupling = false;
    world.detector.lens.magnification = 4; // effective pixels 0.1 mm × 0.2 mm: 1 mm × 1 mm
    world.n = 5;
    world.startingAngle = -30;
    world.angleRange = 180;
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    ASSERT_EQ(matrices.projections.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const double degrees = -30 + 36.0 * i;
        for (const glm::dvec3& point : scenePoints) {
            const glm::dvec3 small = point * 0.01; // inside the 1 mm field
            const glm::dvec3 scenePoint(matrices.transformations[i] * glm::dvec4(small, 1.0));
            const glm::dvec2 expected = parallelBeamPixel(world, turned(small, degrees), 1e-4, 2e-4);
            const glm::dvec2 actual = pixelOf(matrices.projections[i], scenePoint);
            EXPECT_NEAR(actual.x, expected.x, 1e-9) << "angle " << degrees;
            EXPECT_NEAR(actual.y, expected.y, 1e-9) << "angle " << degrees;
        }
    }
}

TEST(ProjectionMatrices, AMovedFocalSpotSendsTheRaysFromWhereItIs) {
    // The spot at s = (pos_x, pos_y, −d0), the detector unmoved: the ray from s through p meets the detector
    // plane at s + (p − s) · D / (z + d0); parallel rays move with their plane: M·p + (1 − M)·s, M = D / d0.
    World cone; // 1023 × 511 pixels of 0.1 mm at 0.6 m
    cone.source.pos_x = 2e-3;
    cone.source.pos_y = -1e-3;
    World parallel = narrowBeamWorld();
    parallel.source.pos_x = 2e-5;
    parallel.source.pos_y = 1e-5;
    const struct {
        const char* what;
        const World& world;
        double scale; // of the scene points, to stay in the field
        bool rays;    // a cone beam
    } cases[] = {{"cone beam", cone, 1.0, true}, {"parallel beam", parallel, 0.01, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const World& world = c.world;
        const glm::dmat4 projection = world.getProjectionMatrices().projections.front();
        const glm::dvec2 spot(world.source.pos_x, world.source.pos_y);
        const double pixel = world.getEffectivePixelSizeX();
        const double distance = world.d0 + world.d1;
        for (const glm::dvec3& unscaled : scenePoints) {
            const glm::dvec3 p = unscaled * c.scale;
            const double m = distance / (c.rays ? p.z + world.d0 : world.d0);
            const glm::dvec2 onDetector = m * glm::dvec2(p.x, p.y) + (1.0 - m) * spot;
            const glm::dvec2 actual = pixelOf(projection, p);
            EXPECT_NEAR(actual.x, onDetector.x / pixel + (world.width - 1) / 2.0, 1e-4) << "x " << p.x;
            EXPECT_NEAR(actual.y, onDetector.y / pixel + (world.height - 1) / 2.0, 1e-4) << "y " << p.y;
        }
    }
}

TEST(ProjectionMatrices, ChoosesParallelRaysOnlyWhenBothDetectorSidesAreNarrow) {
    const struct {
        const char* name;
        int width, height;
        const char* expectedLog;
        bool parallel;
    } cases[] = {
        {"1 mm × 0.5 mm at 2 m", 10, 5, "Ortho projection", true},
        {"too wide (2.5 mm)", 25, 5, "Perspective projection", false},
        {"too high (2.5 mm) although narrow", 10, 25, "Perspective projection", false},
        // 0.001 in double is below the limit's single-precision value.
        {"2 mm, at the limit", 20, 5, "Ortho projection", true},
        {"2.1 mm, beyond the limit", 21, 5, "Perspective projection", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world = narrowBeamWorld();
        world.width = c.width;
        world.height = c.height;
        world.n = 1;
        LogCapture log;
        const AcquisitionMatrices matrices = world.getProjectionMatrices();
        EXPECT_EQ(log.messages(boost::log::trivial::info), std::vector<std::string>{c.expectedLog});
        // A point off the axis and towards the source is magnified more by a cone than by parallel rays.
        const glm::dvec3 point(1e-4, 1e-4, -0.2);
        const glm::dvec2 expected =
            c.parallel ? parallelBeamPixel(world, point, 1e-4, 1e-4) : coneBeamPixel(world, point, 1e-4, 1e-4);
        const glm::dvec2 actual = pixelOf(matrices.projections[0], point);
        EXPECT_NEAR(actual.x, expected.x, 1e-6);
        EXPECT_NEAR(actual.y, expected.y, 1e-6);
    }
}

TEST(ProjectionMatrices, GeneratedListsHoldOneRotationPerAngleAndEqualProjections) {
    World world;
    world.n = 4;
    world.startingAngle = 10;
    world.angleRange = 180;
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    ASSERT_EQ(matrices.transformations.size(), 4u);
    ASSERT_EQ(matrices.projections.size(), 4u);
    ASSERT_EQ(matrices.inverseProjections.size(), 4u);
    const double degrees[] = {10, 55, 100, 145};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(degrees[i]);
        const double c = std::cos(degrees[i] * pi / 180);
        const double s = std::sin(degrees[i] * pi / 180);
        // Column-major: M[column][row].
        const glm::dmat4 expected(c, 0, -s, 0, //
                                  0, 1, 0, 0,  //
                                  s, 0, c, 0,  //
                                  0, 0, 0, 1);
        expectMatrixNear(matrices.transformations[i], expected, 1e-15);
        EXPECT_EQ(matrices.projections[i], matrices.projections[0]);
        expectMatrixNear(matrices.inverseProjections[i] * matrices.projections[i], glm::dmat4(1.0), 1e-9);
    }
}

// The views are the angles asked, startingAngle + i x angleRange / n modulo a turn, whatever the size of the start
// or the arc: 1e17 degrees in double precision is a turn known to a few degrees at best once 120 degrees are added,
// but its remainder by 360 is exact. Expected angles are exact rational remainders.
TEST(ProjectionMatrices, EachViewIsTheAngleAskedWhateverTheSizeOfStartOrArc) {
    const struct {
        double startingAngle;
        double angleRange;
        std::vector<double> degrees; // of the n views, modulo a turn
    } cases[] = {
        {-1e17, 360, {80, 200, 320}},
        {1e17, 360, {280, 40, 160}},
        {1e16, 360, {280, 40, 160}},
        {1e17, 10, {280, 283.33333333333333, 286.66666666666667}},
        {1.2345e300, 360, {352, 82, 172, 262}},
        {-7.77e250, 100, {56, 76, 96, 116, 136}},
        {0, 1152921504606846976.0 /* 2^60 */, {0, 165.33333333333333, 330.66666666666667}},
        {45,
         1e17,
         {45, 290.71428571428571, 176.42857142857143, 62.142857142857143, 307.85714285714286, 193.57142857142857,
          79.285714285714286}},
    };
    for (const auto& c : cases) {
        World world;
        world.startingAngle = c.startingAngle;
        world.angleRange = c.angleRange;
        world.n = static_cast<int>(c.degrees.size());
        const AcquisitionMatrices matrices = world.getProjectionMatrices();
        for (std::size_t i = 0; i < c.degrees.size(); ++i) {
            SCOPED_TRACE("start " + std::to_string(c.startingAngle) + ", arc " + std::to_string(c.angleRange) +
                         ", view " + std::to_string(i));
            const double theta = c.degrees[i] * pi / 180;
            EXPECT_NEAR(matrices.transformations[i][0][0], std::cos(theta), 1e-12);
            EXPECT_NEAR(matrices.transformations[i][2][0], std::sin(theta), 1e-12);
        }
    }
}

// A start within a turn and an arc of at most a turn, every usual scan, keep the angles they always had to the last
// bit: the reduction by whole turns changes nothing there.
TEST(ProjectionMatrices, UsualScansKeepThePlainSumOfStartAndSteps) {
    const struct {
        double startingAngle;
        double angleRange;
        int n;
    } cases[] = {{10, 180, 4}, {359.9, 360, 7}, {0, 359.75, 1000}, {-30, 180, 5}, {123.456, -360, 9}, {0, 0.001, 3}};
    for (const auto& c : cases) {
        for (int i = 0; i < c.n; ++i) {
            const double plain = (i * c.angleRange) / c.n + c.startingAngle;
            ASSERT_EQ(World::viewDegrees(c.startingAngle, c.angleRange, c.n, i), plain)
                << c.startingAngle << " + " << i << " x " << c.angleRange << " / " << c.n;
        }
    }
}

TEST(ProjectionMatrices, NoProjectionGivesEmptyLists) {
    World world;
    world.n = 0;
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    EXPECT_TRUE(matrices.projections.empty());
    EXPECT_TRUE(matrices.transformations.empty());
    EXPECT_TRUE(matrices.inverseProjections.empty());
}

TEST(ProjectionMatrices, GivenListsAreUsedUnchangedWhenTheirLengthsAgree) {
    const glm::dmat4 first = glm::translate(glm::scale(glm::dmat4(1.0), glm::dvec3(2, 3, 1)), glm::dvec3(1, 2, 0));
    const glm::dmat4 second = glm::rotate(glm::dmat4(1.0), 0.3, glm::dvec3(1, 0, 0));
    const struct {
        const char* name;
        std::vector<glm::dmat4> projections, transformations;
        int n;
    } cases[] = {
        {"both given, of another length than n", {first, second}, {second, first}, 5},
        {"projections given for every angle", {first, second, first}, {}, 3},
        {"transformations given for every angle", {}, {first, second}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.n = c.n;
        world.projectionMatrices = c.projections;
        world.transformationMatrices = c.transformations;
        const AcquisitionMatrices matrices = world.getProjectionMatrices();
        if (!c.projections.empty()) {
            EXPECT_EQ(matrices.projections, c.projections);
        }
        if (!c.transformations.empty()) {
            EXPECT_EQ(matrices.transformations, c.transformations);
        }
        ASSERT_EQ(matrices.inverseProjections.size(), matrices.projections.size());
        for (std::size_t i = 0; i < matrices.projections.size(); ++i) {
            EXPECT_EQ(matrices.inverseProjections[i], glm::inverse(matrices.projections[i]));
        }
    }
}

TEST(ProjectionMatrices, ListsOfDifferentLengthsAreRefused) {
    const glm::dmat4 given(2.0);
    const struct {
        const char* name;
        std::vector<glm::dmat4> projections, transformations;
        int n;
    } cases[] = {
        {"2 projections for 3 angles", {given, given}, {}, 3},
        {"2 transformations for 3 angles", {}, {given, given}, 3},
        {"both given, 1 and 2", {given}, {given, given}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.n = c.n;
        world.projectionMatrices = c.projections;
        world.transformationMatrices = c.transformations;
        LogCapture log;
        try {
            world.getProjectionMatrices();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Inconsistent scene tranformation matrices and projection matrices numbers.");
        }
        EXPECT_EQ(
            log.messages(boost::log::trivial::fatal),
            std::vector<std::string>{"Inconsistent scene tranformation matrices and projection matrices numbers."});
    }
}
