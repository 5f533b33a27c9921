// QuillonCmd's images where the imaging model meets the detector's borders (the X-ray field, the sample's fringes
// and the scintillator's light go on past them: a border pixel reads what the middle of a larger detector reads)
// and where the focal spot is moved in its plane.

#include "RendererFixtures.h"
#include "TinyProject.h"

#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// A run of `world` saved as project/<name>.quil, its images in project/<name>; the program must succeed.
class ImagingTest : public ProgramTest {
protected:
    fs::path render(World world, const std::string& name) {
        const fs::path images = folder / name;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.projectionsDirectory = images.string();
        world.reconstructionDirectory = (folder / "reconstructions").string();
        const fs::path file = folder / (name + ".quil");
        saveProject(world, file);
        const ProgramResult result = run({file.string(), "--Nthreads", "2", "--projectionDirectory", images.string()});
        EXPECT_EQ(result.status, 0) << result.output;
        return images;
    }

    // The reference image less the dark image: the open beam's signal.
    static std::vector<double> openBeam(const fs::path& images) {
        const std::vector<float> ref = readImage(images / "ref_0000.tif");
        const std::vector<float> dark = readImage(images / "dark_0000.tif");
        std::vector<double> signal(ref.size());
        for (std::size_t p = 0; p < signal.size(); ++p) {
            signal[p] = static_cast<double>(ref[p]) - dark[p];
        }
        return signal;
    }
};

// A 10 µm aluminium cube on the axis.
ObjectSample speck() {
    return resourceObject("cube_1mm.stl", "Al", 2700.0, glm::dvec3(1e-5));
}

// An open beam through a detector blur, against the same beam without it: the scintillator goes on past the
// pixels, so light spreads onto the border pixels from past them as it spreads out, and an even beam stays even to
// its borders and corners (no dark frame). A Gaussian PSF of FWHM 4 pixels, 32 × 32 pixels in a nearly parallel
// beam, noise off; the images summed on the host, and each component through an image of its own.
TEST_F(ImagingTest, TheDetectorBlurKeepsAnOpenBeamEvenToTheBorders) {
    for (const bool separately : {false, true}) {
        SCOPED_TRACE(separately ? "components saved apart" : "components summed");
        World world = exactWorld(60e3);
        addComponent(world, speck());
        world.saveImageComponentsSeparately = separately;
        const std::string tag = separately ? "apart" : "summed";
        const std::vector<double> sharp = openBeam(render(world, "sharp_" + tag));
        world.detector.mtf.setModel(1, {4.0});
        const std::vector<double> blurred = openBeam(render(world, "blurred_" + tag));
        ASSERT_EQ(blurred.size(), 32u * 32u);
        ASSERT_EQ(sharp.size(), blurred.size());
        for (std::size_t p = 0; p < blurred.size(); ++p) {
            ASSERT_NEAR(blurred[p] / sharp[p], 1.0, 1e-4) << "pixel " << p;
        }
    }
}

// A source spot blurs the field the detector would see past its borders too: an open beam (even across the
// detector) stays even to its borders and corners.
TEST_F(ImagingTest, TheSpotBlurKeepsAnOpenBeamEvenToTheBorders) {
    World world = exactWorld(60e3);
    addComponent(world, speck());
    const std::vector<double> point = openBeam(render(world, "point"));
    world.source.dim_x = 0.2e-3; // σ = 0.2 mm × d1 / d0 / 2.355 = 1.7 pixels
    world.source.dim_y = 0.1e-3;
    const std::vector<double> spot = openBeam(render(world, "spot"));
    ASSERT_EQ(spot.size(), point.size());
    for (std::size_t p = 0; p < spot.size(); ++p) {
        ASSERT_NEAR(spot[p] / point[p], 1.0, 1e-4) << "pixel " << p;
    }
}

// A 2 cm × 2 cm × 0.5 mm tungsten plate with a corner on the beam's axis, magnified 5 times (d0 = 0.1 m), seen at
// 60 keV by 128 × 128 pixels of 160 µm: its shadow fills a quarter of the detector and runs on past two of its
// borders. With a 0.4 mm spot (σ = 4.2 pixels on the detector) the border pixels read what a point source gives
// (T = 0.028 in the shadow), except within 3 σ of the shadow's own edges, where the spot's penumbra lies.
TEST_F(ImagingTest, AShadowThatRunsPastTheBorderKeepsItsValueThere) {
    World world = exactWorld(60e3);
    world.width = 128;
    world.height = 128;
    world.detector.screen.pixelSize_X = 160e-6;
    world.detector.screen.pixelSize_Y = 160e-6;
    world.d0 = 0.1;
    world.d1 = 0.4;
    addComponent(world, resourceObject("cube_1mm.stl", "W", 19300.0, {0.02, 0.02, 0.0005}, {0.01, 0.01, 0.0}),
                 "Tungsten plate");
    const std::vector<double> point = transmission(render(world, "point"), 0);
    world.source.dim_x = 0.4e-3;
    world.source.dim_y = 0.4e-3;
    const std::vector<double> spot = transmission(render(world, "spot"), 0);
    ASSERT_EQ(spot.size(), 128u * 128u);

    double darkest = 1.0;
    int compared = 0;
    const double penumbra = 3.0 * 4.25;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const bool border = x == 0 || y == 0 || x == 127 || y == 127;
            if (!border || std::fabs(x - 63.5) < penumbra || std::fabs(y - 63.5) < penumbra) {
                continue;
            }
            const std::size_t p = static_cast<std::size_t>(y * 128 + x);
            ASSERT_NEAR(spot[p], point[p], 0.03) << "x " << x << ", y " << y;
            darkest = std::min(darkest, point[p]);
            ++compared;
        }
    }
    EXPECT_GT(compared, 400);
    EXPECT_NEAR(darkest, 0.028, 0.003); // the shadow does reach two borders
}

// The bundled example (no noise, 96 × 96 pixels of 0.3 mm) with its aluminium cylinder moved down by 8 mm, so that
// its shadow crosses the bottom border (and both sides), with each detector blur: every pixel reads, within 1e-3
// in transmission, what the middle of a detector of 192 × 192 such pixels reads.
TEST_F(ImagingTest, TheExamplesCylinderAcrossTheBottomBorderReadsAsOnALargerDetector) {
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(QUILLON_EXAMPLE_PROJECT))).object();
    json.remove("hash");
    json.insert("n", 2);
    json.insert("Nrefs", 1);
    json.insert("Ndarks", 1);
    json.insert("disableNoise", true);
    QJsonObject screen = json.value("screen").toObject();
    screen.insert("pixelSize_X", 0.3e-3);
    screen.insert("pixelSize_Y", 0.3e-3);
    json.insert("screen", screen);
    QJsonArray components = json.value("sampleComponents").toArray();
    QJsonObject cylinder = components.at(0).toObject();
    QJsonObject object = cylinder.value("objectSample").toObject();
    object.insert("translation", QJsonArray{0.0, 0.008, 0.0});
    cylinder.insert("objectSample", object);
    components.replace(0, cylinder);
    json.insert("sampleComponents", components);

    const auto runWith = [&](int mtfModel, int side, const std::string& name) {
        QJsonObject edited = json;
        edited.insert("width", side);
        edited.insert("height", side);
        QJsonObject mtf = edited.value("mtf").toObject();
        mtf.insert("model", mtfModel);
        mtf.insert("param", QJsonArray{3.0});
        edited.insert("mtf", mtf);
        const fs::path file = folder / (name + ".quil");
        writeFile(file, QJsonDocument(edited).toJson().toStdString());
        const ProgramResult result =
            run({file.string(), "--Nthreads", "2", "--projectionDirectory", (folder / name).string()});
        EXPECT_EQ(result.status, 0) << result.output;
        return transmission(folder / name, 0);
    };
    for (const int model : {0, 1, 2}) {
        SCOPED_TRACE(model);
        const std::string tag = std::to_string(model);
        const std::vector<double> detector = runWith(model, 96, "detector_" + tag);
        const std::vector<double> larger = runWith(model, 192, "larger_" + tag);
        ASSERT_EQ(detector.size(), 96u * 96u);
        ASSERT_EQ(larger.size(), 192u * 192u);
        double largest = 0.0;
        double darkestAtBottom = 1.0;
        for (int y = 0; y < 96; ++y) {
            for (int x = 0; x < 96; ++x) {
                const double t = detector[static_cast<std::size_t>(y * 96 + x)];
                largest = std::max(largest, std::fabs(t - larger[static_cast<std::size_t>((y + 48) * 192 + x + 48)]));
                darkestAtBottom = y == 95 ? std::min(darkestAtBottom, t) : darkestAtBottom;
            }
        }
        EXPECT_LT(largest, 1e-3);
        EXPECT_LT(darkestAtBottom, 0.3); // the shadow does cross the bottom border
    }
}

// The centroid (column, row) of what a sample takes from the beam, 1 − T, over the image.
std::pair<double, double> shadowCentroid(const std::vector<double>& t, int width) {
    double sum = 0.0;
    double columns = 0.0;
    double rows = 0.0;
    for (std::size_t p = 0; p < t.size(); ++p) {
        const double taken = 1.0 - t[p];
        sum += taken;
        columns += taken * static_cast<double>(p % static_cast<std::size_t>(width));
        rows += taken * static_cast<double>(p / static_cast<std::size_t>(width));
    }
    return {columns / sum, rows / sum};
}

// The brightest pixel (column, row) of an image.
std::pair<int, int> brightest(const std::vector<double>& image, int width) {
    const auto at = static_cast<int>(std::max_element(image.begin(), image.end()) - image.begin());
    return {at % width, at / width};
}

// A focal spot moved by s = (2 mm, 1 mm) in its plane sends the cone's rays from there: a thin tungsten plate
// (1 mm × 1 mm × 0.1 mm) at the rotation axis, magnified M = 2 onto 256 × 256 pixels of 40 µm, lands at
// M·p + (1 − M)·s, 50 columns left and 25 rows up; the open beam's brightest point, under the spot, moves the
// other way, 50 columns right and 25 rows down.
TEST_F(ImagingTest, AMovedFocalSpotMovesTheShadowAndTheFallOff) {
    World world = exactWorld(60e3);
    world.width = 256;
    world.height = 256;
    world.detector.screen.pixelSize_X = 40e-6;
    world.detector.screen.pixelSize_Y = 40e-6;
    world.d0 = 0.1;
    world.d1 = 0.1;
    addComponent(world, resourceObject("cube_1mm.stl", "W", 19300.0, {1e-3, 1e-3, 1e-4}), "Tungsten plate");
    const fs::path centredImages = render(world, "centred");
    world.source.pos_x = 2e-3;
    world.source.pos_y = 1e-3;
    const fs::path movedImages = render(world, "moved");

    const auto [centredColumn, centredRow] = shadowCentroid(transmission(centredImages, 0), 256);
    const auto [movedColumn, movedRow] = shadowCentroid(transmission(movedImages, 0), 256);
    EXPECT_NEAR(centredColumn, 127.5, 0.05);
    EXPECT_NEAR(centredRow, 127.5, 0.05);
    EXPECT_NEAR(movedColumn - centredColumn, -50.0, 0.25);
    EXPECT_NEAR(movedRow - centredRow, -25.0, 0.25);

    const auto [openColumn, openRow] = brightest(openBeam(movedImages), 256);
    EXPECT_NEAR(openColumn, 127.5 + 50.0, 1.0);
    EXPECT_NEAR(openRow, 127.5 + 25.0, 1.0);
}

// Phase contrast at 20 keV, d0 = 10 m, d1 = 5 cm: the first Fresnel zone on the detector is 1.76 µm. With 1 µm
// pixels the fringes are sampled below two pixels, and both the report and the run say so once; with phase
// contrast off, or with pixels that resolve the zone, neither does.
TEST_F(ImagingTest, FringesNarrowerThanTwoPixelsAreWarnedAboutOnce) {
    const std::string warning = "The phase-contrast fringes are narrower than the pixels resolve: the first Fresnel "
                                "zone on the detector, sqrt(lambda z_eff) M = 1.76 µm at 20 keV (the highest "
                                "energy the spectrum is sampled at; d0 = 10 m, d1 = 0.05 m), is below two pixels "
                                "of 1 µm x 1 µm";
    const struct {
        const char* what;
        double pixel;
        bool phase;
        std::size_t warnings;
    } cases[] = {
        {"1 µm pixels", 1e-6, true, 1},
        {"phase contrast off", 1e-6, false, 0},
        {"0.5 µm pixels", 0.5e-6, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world = exactWorld(20e3);
        world.d0 = 10.0;
        world.d1 = 0.05;
        world.detector.screen.pixelSize_X = c.pixel;
        world.detector.screen.pixelSize_Y = c.pixel;
        world.disablePhaseSim = !c.phase;
        addComponent(world, resourceObject("sphere_d1mm.stl", "C5H8O2", 1180.0, glm::dvec3(1e-5)), "Fibre");
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.projectionsDirectory = (folder / "fringes").string();
        world.reconstructionDirectory = (folder / "reconstructions").string();
        saveProject(world, project);
        for (const bool report : {true, false}) {
            const ProgramResult result =
                report ? run({project.string(), "--info"}) : run({project.string(), "--Nthreads", "2"});
            ASSERT_EQ(result.status, 0) << result.output;
            EXPECT_EQ(occurrences(result.output, warning), c.warnings)
                << (report ? "--info\n" : "run\n") << result.output;
        }
    }
}

// The run computes the image on a field past the detector's borders, as far as the blurs and the sample's fringes
// reach its pixels from: a sample whose image falls there alone changes pixels, and is run; one whose image falls
// past that reach changes none, and is refused, or warned about when other objects are seen.
TEST_F(ImagingTest, ASampleWhoseFringesAloneReachTheDetectorIsRunAndOneBeyondThemIsNot) {
    const double past = 7.71e-5; // 12 pixels past the right border
    const double far = 2e-3;     // 13.5 mm past it on the detector
    // Alone, the cube's spot blur reaches 3 pixels past each border; beside a cube in the middle, that cube's
    // fringes reach farther.
    const std::string refused = "No triangle of the sample (Cube 0) falls on the detector or within the reach of the "
                                "blurs and fringes past its borders (3, 3, 3 and 3 pixels left, right, top and "
                                "bottom) in any view of the run";
    const std::string warned = "No triangle of the objects Cube 1 falls on the detector or within the reach of the "
                               "blurs and fringes past its borders (138, 138, 64 and 64 pixels left, right, top and "
                               "bottom) in any view of the run";
    const struct {
        const char* what;
        std::vector<double> xs;
        int status;
        std::string message; // said once; empty: no object is said to be out of view
    } cases[] = {
        {"a cube 12 pixels past the border", {past}, 0, ""},
        {"a cube far past it", {far}, 255, refused},
        {"a cube in the middle and one 12 pixels past the border", {0.0, past}, 0, ""},
        {"a cube in the middle and one far past the border", {0.0, far}, 0, warned},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world = cubesBesideTheDetector(256, c.xs);
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.projectionsDirectory = (folder / "cubes").string();
        world.reconstructionDirectory = (folder / "reconstructions").string();
        saveProject(world, project);
        fs::remove_all(folder / "cubes");
        const ProgramResult result = run({project.string(), "--Nthreads", "2"});
        EXPECT_EQ(result.status, c.status) << result.output;
        if (c.message.empty()) {
            EXPECT_EQ(occurrences(result.output, "No triangle of the"), 0u) << result.output;
        } else {
            EXPECT_EQ(occurrences(result.output, c.message), 1u) << result.output;
        }
    }
}

// The cube 12 pixels past the right border of 256² pixels, its fringes reaching them by more than 0.1 in
// transmission, reads as in the middle of 512² such pixels.
TEST_F(ImagingTest, TheFringesOfASamplePastTheBorderReadAsOnALargerDetector) {
    const std::vector<double> detector = transmission(render(cubesBesideTheDetector(256, {7.71e-5}), "detector"), 0);
    const std::vector<double> larger = transmission(render(cubesBesideTheDetector(512, {7.71e-5}), "larger"), 0);
    ASSERT_EQ(detector.size(), 256u * 256u);
    ASSERT_EQ(larger.size(), 512u * 512u);
    double fringe = 0.0;
    double largest = 0.0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double t = detector[static_cast<std::size_t>(y * 256 + x)];
            fringe = std::max(fringe, std::fabs(1.0 - t));
            largest = std::max(largest, std::fabs(t - larger[static_cast<std::size_t>((y + 128) * 512 + x + 128)]));
        }
    }
    EXPECT_GT(fringe, 0.1);
    EXPECT_LT(largest, 1e-3);
}

} // namespace
