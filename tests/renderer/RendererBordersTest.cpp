// The detector's border pixels. An image is computed on a field larger than the detector (the X-ray field, the
// sample's fringes and the scintillator's light go on past the pixel array), so every pixel, at a border or not,
// reads what the middle of a detector twice as large reads: within 1e-3 in transmission, whatever blurs, fringes
// or matrices make the image.

#include "RendererFixtures.h"

#include "mesh/Mesh.h"

#include "renderer/DetectorField.h"
#include "renderer/ImageSeries.h"
#include "renderer/ProjectionScreen.h"
#include "renderer/Renderer.h"
#include "renderer/Spectrum.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/FilterSettings.h"
#include "world/ImageType.h"

#include <boost/filesystem/operations.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Projection 0, its transmission (proj − dark) / (ref − dark) and the open beam ref − dark, of a run.
struct Images {
    int width = 0;
    int height = 0;
    std::vector<double> transmission;
    std::vector<double> openBeam;

    // The middle width × height pixels.
    Images middle(int w, int h) const {
        Images part;
        part.width = w;
        part.height = h;
        const int x0 = (width - w) / 2;
        const int y0 = (height - h) / 2;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const std::size_t at = static_cast<std::size_t>(y + y0) * width + static_cast<std::size_t>(x + x0);
                part.transmission.push_back(transmission[at]);
                part.openBeam.push_back(openBeam[at]);
            }
        }
        return part;
    }
};

Images render(World world, const fs::path& folder) {
    fs::create_directories(folder);
    Renderer renderer(world);
    renderer.computeAll(folder.string() + "/");
    Images images;
    images.width = world.width;
    images.height = world.height;
    images.transmission = transmission(folder, 0);
    const std::vector<float> ref = readImage(folder / "ref_0000.tif");
    const std::vector<float> dark = readImage(folder / "dark_0000.tif");
    for (std::size_t p = 0; p < ref.size(); ++p) {
        images.openBeam.push_back(static_cast<double>(ref[p]) - dark[p]);
    }
    return images;
}

// The same set-up on a detector `times` as large with the same pixels (given matrices moved by the half of the
// added pixels, so that they see what they saw), cut to the first detector's pixels.
Images renderLarger(World world, const fs::path& folder, int times = 2) {
    const int width = world.width;
    const int height = world.height;
    world.width *= times;
    world.height *= times;
    glm::dmat4 shift(1.0);
    shift[3][0] = (world.width - width) / 2;
    shift[3][1] = (world.height - height) / 2;
    for (glm::dmat4& projection : world.projectionMatrices) {
        projection = shift * projection;
    }
    return render(world, folder).middle(width, height);
}

struct Difference {
    double largest = 0.0;
    int x = 0;
    int y = 0;
};

// The largest difference of two images of the same size, and where.
Difference largestDifference(const std::vector<double>& a, const std::vector<double>& b, int width,
                             bool relative = false) {
    Difference difference;
    for (std::size_t p = 0; p < a.size(); ++p) {
        const double d = std::fabs(a[p] - b[p]) / (relative ? std::fabs(b[p]) : 1.0);
        if (d > difference.largest) {
            difference = {d, static_cast<int>(p % static_cast<std::size_t>(width)),
                          static_cast<int>(p / static_cast<std::size_t>(width))};
        }
    }
    return difference;
}

// A scan of two views, one reference and one dark image, noise off.
World borderWorld(int side, double pixel) {
    World world = exactWorld(60e3);
    world.width = side;
    world.height = side;
    world.detector.screen.pixelSize_X = pixel;
    world.detector.screen.pixelSize_Y = pixel;
    world.n = 2;
    world.Nrefs = 1;
    world.Ndarks = 1;
    world.setNcpu(2, false);
    return world;
}

// A 20 keV beam 145 m from the sample (d1 0.5 m), 1 µm pixels: a 200 µm PMMA slab across the top border makes
// fringes at its edge inside the detector, and its phase shift of 14 radians is a full-contrast step at the
// border.
World phaseSlabAcrossTheTop() {
    World world = borderWorld(128, 1e-6);
    world.source.energy = 20e3;
    world.d0 = 145.0;
    world.d1 = 0.5;
    world.disablePhaseSim = false;
    addComponent(world, resourceObject("cube_1mm.stl", "C5H8O2", 1180.0, {0.01, 0.001, 2e-4}, {0.0, -0.00054, 0.0}));
    return world;
}

// A 0.2 mm tungsten plate whose edge crosses the detector at 30° from its columns, through a 0.4 mm focal spot
// (σ = 4.2 pixels of 40 µm on the detector, M = 2): the spot blurs the edge where it crosses the borders.
World slantedEdgeThroughASpot() {
    World world = borderWorld(128, 4e-5);
    world.d0 = 0.1;
    world.d1 = 0.1;
    world.source.dim_x = 4e-4;
    world.source.dim_y = 4e-4;
    ObjectSample plate = resourceObject("cube_1mm.stl", "W", 19300.0, {0.02, 0.02, 2e-4}, {-0.0087, -0.00501, 0.0});
    plate.rotation = {0.0, 0.0, 0.5235988};
    addComponent(world, plate);
    return world;
}

// An aluminium cylinder 12 mm across (cylinder_1mm.stl scaled as the example's) moved 6 mm down, so that its
// shadow crosses the bottom border and both sides, in a 60 kV tube's beam cut into 3 components, through the
// detector blur `blur`.
World cylinderAcrossTheBottom(const MTF& blur) {
    World world = borderWorld(96, 1.5e-4);
    world.d0 = 0.25;
    world.d1 = 0.25;
    useTubeSource(world, 3);
    world.detector.mtf = blur;
    addComponent(world, resourceObject("cylinder_1mm.stl", "Al", 2700.0, {0.012, 0.014, 0.012}, {0.0, 0.006, 0.0}));
    return world;
}

MTF blurModel(int model, double fullWidth) {
    MTF mtf;
    mtf.setModel(model, {fullWidth});
    return mtf;
}

// A measured MTF as a table (model 3) that falls linearly to nothing at 0.4 cycles per pixel: a cut that rings.
MTF measuredBlur() {
    MTF mtf;
    mtf.setModel(0, {});
    mtf.model = 3;
    mtf.Fs = 0.01;
    for (int k = 0; k <= 40; ++k) {
        mtf.data.push_back(1.0f - static_cast<float>(k) / 40.0f);
    }
    return mtf;
}

struct BorderCase {
    const char* name;
    std::function<World()> world;
};

TEST(RendererBorders, EveryPixelReadsWhatALargerDetectorReads) {
    const BorderCase cases[] = {
        {"phase slab across the top border", phaseSlabAcrossTheTop},
        {"slanted edge through a focal spot", slantedEdgeThroughASpot},
        {"cylinder across the bottom border, no detector blur",
         [] { return cylinderAcrossTheBottom(blurModel(0, 0.0)); }},
        {"cylinder across the bottom border, Gaussian blur", [] { return cylinderAcrossTheBottom(blurModel(1, 3.0)); }},
        {"cylinder across the bottom border, Lorentzian blur",
         [] { return cylinderAcrossTheBottom(blurModel(2, 1.5)); }},
        {"cylinder across the bottom border, measured blur", [] { return cylinderAcrossTheBottom(measuredBlur()); }},
        {"cylinder across the bottom border, given matrices",
         [] {
             World world = cylinderAcrossTheBottom(blurModel(2, 3.0));
             world.projectionMatrices = world.getProjectionMatrices().projections;
             return world;
         }},
    };
    TempDir folder;
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const World world = c.world();
        const Images images = render(world, folder.path() / c.name / "detector");
        const Images larger = renderLarger(world, folder.path() / c.name / "larger");
        const Difference t = largestDifference(images.transmission, larger.transmission, world.width);
        EXPECT_LT(t.largest, 1e-3) << "at x = " << t.x << ", y = " << t.y;
        const Difference open = largestDifference(images.openBeam, larger.openBeam, world.width, true);
        // Past the light window the scintillator keeps its mean light: only the blurs' far tails differ.
        EXPECT_LT(open.largest, 1e-4) << "open beam at x = " << open.x << ", y = " << open.y;
    }
}

// A 40 kV tungsten tube behind 0.1 mm of aluminium in 6 components ("Optimized"), a 5 µm focal spot, d0 0.1 m and
// d1 0.4 m (magnification 5), 2 µm pixels, phase on: the components' fringes reach past the band limit λ·z/(2p²)
// of 26 to 37 pixels. A 60 µm polystyrene cube turned by 0.5 rad about the beam sits across the bottom-right
// corner: the field's edge cuts it, and the square of the wave's error that comes back round is smooth, which no
// blur takes.
World phaseCubeAcrossACorner(int width = 256, int height = 256, double pixelY = 2e-6) {
    World world = borderWorld(width, 2e-6);
    world.height = height;
    world.detector.screen.pixelSize_Y = pixelY;
    useTubeSource(world, 6);
    world.source.voltage = 40e3;
    world.componentsStrategy = "Optimized";
    world.filters = {FilterSettings{"Al", 1e-4, 2700.0}};
    world.source.dim_x = world.source.dim_y = 5e-6;
    world.d0 = 0.1;
    world.d1 = 0.4;
    world.disablePhaseSim = false;
    ObjectSample cube = resourceObject("cube_1mm.stl", "C8H8", 1050.0, glm::dvec3(6e-5), {4.5e-5, 4e-5, 0.0});
    cube.rotation = {0.0, 0.0, 0.5};
    addComponent(world, cube);
    return world;
}

// The same with a 20 µm PMMA slab across the left, right and bottom borders.
World phaseSlabAcrossThreeBorders(int width = 256, int height = 256, double pixelY = 2e-6) {
    World world = phaseCubeAcrossACorner(width, height, pixelY);
    addComponent(world, resourceObject("cube_1mm.stl", "C5H8O2", 1180.0, {2e-4, 4e-5, 2e-5}, {0.0, -4.5e-5, 0.0}),
                 "Slab");
    return world;
}

// Set-ups whose border pixels were once off by 1.4e-3 to 4.2e-3 (the square of the wave's error from the field's
// edge, taken for a share of the beam as small as the linear part's): every pixel now reads what the middle of a
// detector twice as large reads.
TEST(RendererBorders, PhaseObjectsAcrossTheBordersOfATubesBeam) {
    const BorderCase cases[] = {
        {"a phase cube across a corner through a 5 µm spot", [] { return phaseCubeAcrossACorner(); }},
        {"a slab across three borders, 0.5 µm spot, Lorentzian blur of 3 pixels",
         [] {
             World world = phaseSlabAcrossThreeBorders();
             world.source.dim_x = world.source.dim_y = 5e-7;
             world.detector.mtf = blurModel(2, 3.0);
             return world;
         }},
        {"a slab across three borders of a 256 x 192 detector", [] { return phaseSlabAcrossThreeBorders(256, 192); }},
        {"a slab across three borders, pixels of 2 x 3 um", [] { return phaseSlabAcrossThreeBorders(256, 256, 3e-6); }},
    };
    TempDir folder;
    for (const BorderCase& c : cases) {
        SCOPED_TRACE(c.name);
        World world = c.world();
        world.setNcpu(4, false);
        const Images images = render(world, folder.path() / c.name / "detector");
        const Images larger = renderLarger(world, folder.path() / c.name / "larger");
        const Difference t = largestDifference(images.transmission, larger.transmission, world.width);
        EXPECT_LT(t.largest, 1e-3) << "at x = " << t.x << ", y = " << t.y;
    }
}

// The open beam has no frame: an even beam through the detector blur stays even to the borders and corners, as
// light spreads onto the border pixels from the scintillator past them as it spreads out. Nor does it ring: a
// Gaussian of 2 pixels (the 10x objective detectors') keeps 2.8 % at the pixels' highest frequency, whose kernel
// rings past the light window by 2e-4 at a border and 4e-4 at a corner, were the scintillator beyond it dark.
TEST(RendererBorders, TheOpenBeamHasNoFrame) {
    TempDir folder;
    const World sharp = borderWorld(64, 1e-5);
    const Images even = render(sharp, folder.path() / "sharp");
    for (const auto& [name, blur] : {std::pair<const char*, MTF>{"Lorentzian of 3 pixels", blurModel(2, 3.0)},
                                     std::pair<const char*, MTF>{"Gaussian of 2 pixels", blurModel(1, 2.0)}}) {
        SCOPED_TRACE(name);
        World blurred = sharp;
        blurred.detector.mtf = blur;
        const Images through = render(blurred, folder.path() / name);
        const Difference d = largestDifference(through.openBeam, even.openBeam, sharp.width, true);
        EXPECT_LT(d.largest, 1e-5) << "at x = " << d.x << ", y = " << d.y;
    }
}

// The phase slab across the top border seen through blurs that follow its propagation and widen: they take the
// high frequencies of the fringes' far tail, so the room the field keeps for the fringes past the blurs' own
// margin shrinks (where margins were once the two added, it is now the larger), while every pixel still reads
// what a larger detector reads.
TEST(RendererBorders, TheFringesRoomShrinksAsTheBlursThatFollowWiden) {
    struct Blurs {
        const char* name;
        double spotPixels; // σ of the spot on the detector
        MTF detector;
    };
    const Blurs cases[] = {
        {"no blur", 0.0, blurModel(0, 0.0)},
        {"a detector blur of 2 pixels", 0.0, blurModel(1, 2.0)},
        {"a spot of 2 pixels", 2.0, blurModel(0, 0.0)},
        {"a spot of 4 pixels", 4.0, blurModel(0, 0.0)},
        {"a spot of 4 pixels and a detector blur of 3", 4.0, blurModel(2, 3.0)},
    };
    TempDir folder;
    int unblurred = -1;
    int previous = 0;
    for (const Blurs& c : cases) {
        SCOPED_TRACE(c.name);
        World world = phaseSlabAcrossTheTop();
        // σ on the detector = FWHM · d1 / (2.355 · d0), in pixels of 1 µm.
        world.source.dim_x = world.source.dim_y = c.spotPixels * 1e-6 * 2.355 * world.d0 / world.d1;
        world.detector.mtf = c.detector;
        Spectrum spectrum;
        const FieldReach reach = worldFieldReach(world, spectrum);
        const int blurs = reach.blurMargins().top;
        const int past = reach.waveMargins().top - blurs; // the fringes' room past the blurs' margin
        if (unblurred < 0) {
            unblurred = reach.fringes.top;
            EXPECT_EQ(past, unblurred);
        } else {
            EXPECT_LT(past, previous);
            EXPECT_LT(reach.waveMargins().top, blurs + unblurred);
        }
        previous = std::max(past, 1);
        const Images images = render(world, folder.path() / c.name / "detector");
        const Images larger = renderLarger(world, folder.path() / c.name / "larger");
        const Difference t = largestDifference(images.transmission, larger.transmission, world.width);
        EXPECT_LT(t.largest, 1e-3) << "at x = " << t.x << ", y = " << t.y;
    }
}

// A 25 kV tungsten tube without filter in 6 components (its 4 keV component spreads fringes over λ·z/p² of 4300
// pixels²), a 1 µm spot, d0 0.1 m and d1 1.0 m, a Lorentzian blur of 1.5 pixels, 128² pixels of 1 µm: a PMMA slab
// across three borders and a polystyrene cube turned by 0.5 rad inside. Its fringes need far more room than the
// detector's side.
World wideFringesOfATube() {
    World world = borderWorld(128, 1e-6);
    useTubeSource(world, 6);
    world.source.voltage = 25e3;
    world.componentsStrategy = "Optimized";
    world.source.dim_x = world.source.dim_y = 1e-6;
    world.d0 = 0.1;
    world.d1 = 1.0;
    world.detector.mtf = blurModel(2, 1.5);
    world.disablePhaseSim = false;
    addComponent(world,
                 resourceObject("cube_1mm.stl", "C5H8O2", 1180.0, {2.27e-4, 6.82e-5, 2.27e-5}, {0.0, -3.86e-5, 0.0}));
    ObjectSample cube = resourceObject("cube_1mm.stl", "C8H8", 1050.0, glm::dvec3(1.36e-5), {1.02e-5, 9.09e-6, 0.0});
    cube.rotation = {0.0, 0.0, 0.5};
    addComponent(world, cube, "Cube");
    return world;
}

// The bound a run says once where its field's margins are cut to the detector's side ("The field past the
// detector's borders is cut to N pixels a side ... may be off by up to about X"); NaN when it says none.
double statedBound(const LogCapture& log, int side) {
    std::vector<std::string> said;
    const std::string start =
        "The field past the detector's borders is cut to " + std::to_string(side) + " pixels a side";
    for (const std::string& message : log.messages(boost::log::trivial::warning)) {
        if (message.rfind(start, 0) == 0) {
            said.push_back(message);
        }
    }
    EXPECT_EQ(said.size(), 1u);
    const std::string figure = "up to about ";
    const std::size_t at = said.empty() ? std::string::npos : said.front().find(figure);
    return at == std::string::npos ? std::nan("") : std::stod(said.front().substr(at + figure.size()));
}

// Fringes wider than the detector: the field's margins are cut to its side, and the run says so once, with a bound
// of how far off that leaves the pixels that holds against a detector large enough to cut nothing near its middle
// (its fringes' square, smooth, reaches the middle of the image; a tube's longest wavelengths bring most of it).
TEST(RendererBorders, ACutMarginsBoundHolds) {
    struct CutCase {
        const char* name;
        std::function<World()> world;
        int times; // the larger detector's side, in detector sides
    };
    const CutCase cases[] = {
        {"a monochromatic phase slab past the top of a 24-pixel detector",
         [] {
             World world = phaseSlabAcrossTheTop();
             world.width = world.height = 24;
             return world;
         },
         8},
        {"a tube's wide fringes on a 128-pixel detector", wideFringesOfATube, 4},
    };
    TempDir folder;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        World world = c.world();
        world.setNcpu(4, false);
        const LogCapture log;
        const Images images = render(world, folder.path() / c.name / "detector");
        const double stated = statedBound(log, world.width);
        const Images larger = renderLarger(world, folder.path() / c.name / "larger", c.times);
        const Difference t = largestDifference(images.transmission, larger.transmission, world.width);
        EXPECT_GT(t.largest, 1e-3); // the cut shows
        EXPECT_LE(t.largest, stated) << "at x = " << t.x << ", y = " << t.y;
        EXPECT_LT(stated, 10.0 * t.largest);
    }
}

// Fringes wider than any field the run could compute (1 keV, 200 m behind the sample: a band limit of some 300 000
// pixels of 1 µm): the run says the pixels may be off by more than it can bound, and gives no figure.
TEST(RendererBorders, FringesWiderThanAnyFieldAreNotBounded) {
    World world = phaseSlabAcrossTheTop();
    world.width = world.height = 24;
    world.source.energy = 1e3;
    world.d1 = 200.0;
    TempDir folder;
    const LogCapture log;
    render(world, folder.path() / "detector");
    std::vector<std::string> said;
    for (const std::string& message : log.messages(boost::log::trivial::warning)) {
        if (message.rfind("The field past the detector's borders is cut to 24 pixels a side", 0) == 0) {
            said.push_back(message);
        }
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said.front().find("may be off by more than this run can bound"), std::string::npos) << said.front();
    EXPECT_EQ(said.front().find("up to about"), std::string::npos) << said.front();
}

// Where the sample lies is told by its meshes, not only by their boxes: a sphere off the middle, turned about the
// beam so that its box's image reaches past the borders while its own stays inside (24 pixels across at the
// magnification of 1.2, 13 from the middle to the left border in the first view, 17 to its box's corners), needs
// no room for its fringes past the borders (a torus turned in a scan is such a sample).
TEST(RendererBorders, ASampleInsideTheDetectorIsFoundInsideWhateverItsBoxDoes) {
    World world = borderWorld(32, 1e-5);
    ObjectSample sphere = resourceObject("sphere_d1mm.stl", "C5H8O2", 1180.0, glm::dvec3(2e-4), {-2e-5, 0.0, 0.0});
    sphere.rotation = {0.0, 0.0, 0.785398};
    addComponent(world, sphere);
    const SampleFootprint footprint = sampleFootprint(world);
    ASSERT_FALSE(footprint.empty);
    EXPECT_GE(footprint.xMin, -0.5);
    EXPECT_LE(footprint.xMax, 31.5);
    EXPECT_GE(footprint.yMin, -0.5);
    EXPECT_LE(footprint.yMax, 31.5);
    EXPECT_NEAR(footprint.yMax - footprint.yMin, 24.0, 0.5);
}

// An object is in view where its image falls on the detector or within the reach of the blurs and fringes past
// its borders (the margins the run computes for them): then it changes pixels; past that reach it changes none by
// more than the share the margins are set to (a Gaussian blur keeps 1e-4 of its weight past 4 σ, the fringes'
// room keeps less than 5e-4 per axis). A PMMA cube 12 pixels past the right border (magnification 7) reaches the
// pixels through its fringes, or through a focal spot whose blur (σ 25 pixels on the detector) reaches past it,
// but not through attenuation alone (the spot's blur reaches 3 pixels); 2 mm from the axis, 13.5 mm past the
// border on the detector, its fringes reach no pixel.
TEST(RendererBorders, AnObjectIsInViewWhereTheBlursOrItsFringesReachThePixelsFromIt) {
    const auto pastTheBorder = [](bool phase, double spot, double x) {
        World world = cubesBesideTheDetector(256, {x});
        world.disablePhaseSim = !phase;
        world.source.dim_x = world.source.dim_y = spot;
        return world;
    };
    const struct {
        const char* what;
        World world;
        bool inView;
    } cases[] = {
        {"fringes", pastTheBorder(true, 0.5e-6, 7.71e-5), true},
        {"attenuation alone", pastTheBorder(false, 0.5e-6, 7.71e-5), false},
        {"attenuation through a wide spot", pastTheBorder(false, 20e-6, 7.71e-5), true},
        {"fringes from far away", pastTheBorder(true, 0.5e-6, 2e-3), false},
    };
    TempDir folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Spectrum spectrum;
        const DetectorField field = reachingField(c.world, spectrum);
        EXPECT_EQ(objectsInView(c.world, field).front().inView, c.inView);
        const Images images = render(c.world, folder.path() / c.what);
        double changed = 0.0;
        for (const double t : images.transmission) {
            changed = std::max(changed, std::fabs(1.0 - t));
        }
        if (c.inView) {
            EXPECT_GT(changed, 1e-3);
        } else {
            EXPECT_LT(changed, 1e-4);
        }
    }
}

// A single image (n = 1, the desktop program's preview) is computed on the same field as a scan's.
TEST(RendererBorders, ASingleImageHasTheScansBorders) {
    TempDir folder;
    World world = cylinderAcrossTheBottom(blurModel(2, 3.0));
    const Images scan = render(world, folder.path() / "scan");
    world.n = 1;
    world.imageType = PROJECTION_IMAGE;
    const fs::path single = folder.path() / "single";
    fs::create_directories(single);
    Renderer renderer(world);
    renderer.computeAll(single.string() + "/");
    const std::vector<float> image = readImage(single / "proj_0000.tif");
    const std::vector<float> projection = readImage(folder.path() / "scan" / "proj_0000.tif");
    ASSERT_EQ(image.size(), projection.size());
    std::vector<double> a(image.begin(), image.end());
    std::vector<double> b(projection.begin(), projection.end());
    const Difference d = largestDifference(a, b, world.width, true);
    EXPECT_LT(d.largest, 1e-6) << "at x = " << d.x << ", y = " << d.y;
}

// The field and what sets it are said once per run; a field whose margins are not cut gives no warning.
TEST(RendererBorders, TheFieldIsSaidOnce) {
    TempDir folder;
    const LogCapture log;
    render(cylinderAcrossTheBottom(blurModel(2, 3.0)), folder.path() / "run");
    int said = 0;
    for (const std::string& message : log.messages(boost::log::trivial::info)) {
        said += message.rfind("Images are computed on a field of ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(log.messages(boost::log::trivial::warning).empty());
}

} // namespace

// The sample's image does not depend on the detector's size or the field it is computed on: a polystyrene cube
// turned about the beam axis, 0.1 m from the source and 1 m before the detector, covers the same pixels of the
// World's own views on 2048² (a field of 2160²) and on the middle of 4096² (a field of 4500²), as the renderer
// places the fields. A pixel whose centre lies within rounding of an edge, covered on one and not on the other,
// shows with phase contrast at 25 keV as some 1e-3 around it.
TEST(RendererBorders, ADetectorOfAnotherSizeCoversTheSamePixels) {
    const auto coverage = [](int side, int margin) {
        World world = fullTurnScan(25000.0, side, 2);
        useTubeSource(world, 1);
        world.d0 = 0.1;
        world.d1 = 1.0;
        world.detector.screen.pixelSize_X = 1e-6;
        world.detector.screen.pixelSize_Y = 1e-6;
        world.updateAutoGeometry();
        ObjectSample cube = resourceObject("cube_1mm.stl", "C8H8", 1050.0, glm::dvec3(1.36e-5), {1.02e-5, 9.09e-6, 0});
        cube.rotation = {0.0, 0.0, 0.5};
        addComponent(world, cube);
        const DetectorField field = detectorFieldFor(side, side, FieldMargins{margin, margin, margin, margin});
        const AcquisitionMatrices matrices = fieldMatrices(world.getProjectionMatrices(), field);
        EXPECT_NE(matrices.projections[0][2][3], 0.0) << "a cone beam";
        Renderer renderer(world);
        std::vector<ProjectionScreen> screens;
        screens.emplace_back(field.width, field.height);
        renderer.projectMeshes(glm::mat4(matrices.transformations[0]), matrices.projections[0], screens, 1);
        // Hits per pixel of the middle 1024² of the detector.
        std::vector<std::size_t> middle;
        const int first = (side - 1024) / 2;
        for (int y = first; y < first + 1024; ++y) {
            for (int x = first; x < first + 1024; ++x) {
                middle.push_back(
                    screens[0]
                        .hits[static_cast<std::size_t>(x + field.offsetX + (y + field.offsetY) * field.width)]
                        .size());
            }
        }
        return middle;
    };
    const std::vector<std::size_t> small = coverage(2048, 56);
    ASSERT_GT(std::count(small.begin(), small.end(), 2u), 10000) << "the cube covers many pixels";
    const std::vector<std::size_t> large = coverage(4096, 202);
    std::size_t differing = 0;
    for (std::size_t p = 0; p < small.size(); ++p) {
        differing += small[p] != large[p] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u) << "pixels covered differently on 4096²";
}

namespace {

// The run's info lines on its rays where the World takes them as parallel ("The detector spans less than 0.001 …").
std::vector<std::string> raysLines(const LogCapture& log) {
    std::vector<std::string> said;
    for (const auto severity : {boost::log::trivial::info, boost::log::trivial::warning}) {
        for (const std::string& message : log.messages(severity)) {
            if (message.rfind("The detector spans less than 0.001", 0) == 0) {
                said.push_back(message);
            }
        }
    }
    return said;
}

double figureAfter(const std::string& line, const std::string& words) {
    const std::size_t at = line.find(words);
    return at == std::string::npos ? std::nan("") : std::stod(line.substr(at + words.size()));
}

// The projection of the source's cone of rays onto the World's detector, from its own geometry: a scene point p lands
// on pixel (s + (p − s)·D/(z + d0)) / pixel + (size − 1) / 2 on each axis, s the spot's place in its plane.
glm::dmat4 coneOfRays(const World& world) {
    const double distance = static_cast<float>(world.d0 + world.d1);
    const glm::dvec3 spot(world.source.pos_x, world.source.pos_y, 0.0);
    glm::dmat4 pinhole(1.0); // (x, y, z) → (x, y, z, (z + d0) / D) once the view moves the source to z = 0
    pinhole[2][3] = 1.0 / distance;
    pinhole[3][2] = -1.0;
    pinhole[3][3] = 0.0;
    const glm::dmat4 toSource = glm::translate(glm::dmat4(1.0), glm::dvec3(0.0, 0.0, world.d0) - spot);
    const glm::dmat4 back = glm::translate(glm::dmat4(1.0), spot);
    const glm::dmat4 toPixels = glm::scale(
        glm::dmat4(1.0), glm::dvec3(1.0 / world.getEffectivePixelSizeX(), 1.0 / world.getEffectivePixelSizeY(), 1.0));
    const glm::dmat4 toCentre =
        glm::translate(glm::dmat4(1.0), glm::dvec3(static_cast<float>(world.width - 1) * 0.5f,
                                                   static_cast<float>(world.height - 1) * 0.5f, 0.0));
    return toCentre * toPixels * back * pinhole * toSource;
}

// How far, in pixels, the World's own parallel rays place a vertex of the sample's meshes from where the source's cone
// of rays puts it, at most over the views.
double largestVertexShift(const World& world) {
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    const glm::dmat4 cone = coneOfRays(world);
    double largest = 0.0;
    const std::vector<ProjectedComponent> sample = projectedSample(world);
    for (const ProjectedObject* object : projectedObjectsInOrder(sample)) {
        for (const Mesh* mesh : object->meshes) {
            for (std::size_t view = 0; view < matrices.projections.size(); ++view) {
                const glm::dmat4 placed = matrices.transformations[view] * glm::dmat4(object->model);
                for (const glm::vec4& vertex : mesh->vertices) {
                    const glm::dvec4 p = placed * glm::dvec4(vertex);
                    const glm::dvec4 a = matrices.projections[view] * p;
                    const glm::dvec4 b = cone * p;
                    largest = std::max(largest, glm::length(glm::dvec2(a) / a.w - glm::dvec2(b) / b.w));
                }
            }
        }
    }
    return largest;
}

// A 20 keV beam 50 m from the rotation axis, d1 0.25 m: the example's aluminium cylinder with its PMMA and copper
// inserts scaled to a twentieth (0.6 mm across) on 512 × 64 pixels of 1 µm, phase on, a Lorentzian blur of 1.5
// pixels and a 5 µm spot.
World insertsInASynchrotronBeam() {
    World world = borderWorld(512, 1e-6);
    world.height = 64;
    world.source.energy = 20e3;
    world.source.multiplier = 1e8;
    world.source.dim_x = world.source.dim_y = 5e-6;
    world.d0 = 50.0;
    world.d1 = 0.25;
    world.n = 8;
    world.disablePhaseSim = false;
    world.detector.mtf = blurModel(2, 1.5);
    const double scale = 0.05;
    SampleComponent cylinder;
    cylinder.name = "Aluminium cylinder";
    cylinder.objectSample = resourceObject("cylinder_1mm.stl", "Al", 2700.0, glm::dvec3(0.012, 0.014, 0.012) * scale);
    const auto insert = [&](const std::string& name, const std::string& formula, double density, double across,
                            double x) {
        SampleSubComponent sub;
        sub.name = name;
        sub.objectSample = resourceObject("cylinder_1mm.stl", formula, density,
                                          glm::dvec3(across, 0.014, across) * scale, glm::dvec3(x * scale, 0.0, 0.0));
        cylinder.sampleSubComponents.push_back(sub);
    };
    insert("PMMA insert", "C5H8O2", 1180.0, 0.004, 0.003);
    insert("Copper wire", "Cu", 8960.0, 0.001, -0.003);
    world.sampleComponents.push_back(cylinder);
    return world;
}

// A polystyrene cube 20 µm across, turned, on 64² pixels of 2 µm seen through parallel rays (d0 0.5 m, d1 0.1 m),
// at 60 keV without blur or phase: whatever an edge does, a pixel changes by less than 1e-3.
World faintCubeOfParallelRays() {
    World world = borderWorld(64, 2e-6);
    world.n = 4;
    ObjectSample cube = resourceObject("cube_1mm.stl", "C8H8", 1050.0, glm::dvec3(2e-5), {3e-5, 1e-5, 2e-5});
    cube.rotation = {0.3, 0.0, 0.5};
    addComponent(world, cube);
    return world;
}

} // namespace

// Where the World takes its rays as parallel (a detector seen under less than 1e-3 rad), they place the sample's
// points a fraction of a pixel from where the source's cone of rays puts them: an edge then covers or uncovers pixels
// whose centres lie that close to it, by its whole contrast and its fringes', in some view or other (a 25 kV tube's
// turned cube, 0.015 pixels off at 0°, some 0.14 at 90°, for 4.7e-2 in transmission). The run takes the cone there:
// every view reads what the cone's matrices give, and the run says why. Only a sample whose whole contrast stays
// within 1e-3 keeps the parallel rays, and the figure the run says then holds in every view.
TEST(RendererParallelRays, EveryViewReadsWhatTheSourcesConeGivesOrWithinTheFigureSaid) {
    struct ConeCase {
        const char* name;
        std::function<World()> world;
        bool cone; // the run takes the cone
    };
    const ConeCase cases[] = {
        {"a 25 kV tube's slab and turned cube on 256², in 4 views",
         [] {
             World world = wideFringesOfATube();
             world.width = world.height = 256;
             world.n = 4;
             return world;
         },
         true},
        {"a synchrotron beam through the example's inserts, in 8 views", insertsInASynchrotronBeam, true},
        {"a faint polystyrene cube, in 4 views", faintCubeOfParallelRays, false},
    };
    TempDir folder;
    for (const ConeCase& c : cases) {
        SCOPED_TRACE(c.name);
        World world = c.world();
        world.setNcpu(4, false);
        ASSERT_EQ(world.getProjectionMatrices().projections[0][2][3], 0.0) << "the World takes parallel rays";
        const LogCapture log;
        render(world, folder.path() / c.name / "run");
        const std::vector<std::string> said = raysLines(log);
        ASSERT_EQ(said.size(), 1u);
        const std::string& line = said.front();
        const std::vector<std::string> warnings = log.messages(boost::log::trivial::warning);
        EXPECT_EQ(std::find(warnings.begin(), warnings.end(), line), warnings.end()) << "an info line: " << line;

        World coneWorld = world;
        coneWorld.projectionMatrices.assign(static_cast<std::size_t>(world.n), coneOfRays(world));
        render(coneWorld, folder.path() / c.name / "cone");
        Difference t;
        for (int view = 0; view < world.n; ++view) {
            const Difference d = largestDifference(transmission(folder.path() / c.name / "run", view),
                                                   transmission(folder.path() / c.name / "cone", view), world.width);
            t = d.largest > t.largest ? d : t;
        }
        if (c.cone) {
            EXPECT_NE(line.find(": the projections take the source's cone of rays"), std::string::npos) << line;
            EXPECT_LE(largestVertexShift(world), figureAfter(line, "place the sample's points up to about ")) << line;
            EXPECT_LT(t.largest, 1e-6) << "at x = " << t.x << ", y = " << t.y;
        } else {
            const double figure = figureAfter(line, "keeps the pixels within about ");
            EXPECT_LE(figure, 1e-3) << line;
            EXPECT_LE(t.largest, figure) << line;
            // The World's own parallel rays, given.
            World parallelWorld = world;
            parallelWorld.projectionMatrices = world.getProjectionMatrices().projections;
            render(parallelWorld, folder.path() / c.name / "parallel");
            for (int view = 0; view < world.n; ++view) {
                const Difference d =
                    largestDifference(transmission(folder.path() / c.name / "run", view),
                                      transmission(folder.path() / c.name / "parallel", view), world.width);
                EXPECT_EQ(d.largest, 0.0) << "view " << view << " at x = " << d.x << ", y = " << d.y;
            }
        }
    }
    // A detector seen in a cone says nothing of parallel rays.
    World world = wideFringesOfATube();
    world.width = world.height = 96;
    world.detector.screen.pixelSize_X = world.detector.screen.pixelSize_Y = 2e-5;
    EXPECT_FALSE(world.getConeProjection().has_value());
    const LogCapture log;
    TempDir cone;
    render(world, cone.path() / "cone");
    EXPECT_TRUE(raysLines(log).empty());
}

// One project, one image, whatever the detector's size: a 30 kV tube's PMMA slab and turned polystyrene cube, 0.1 m
// from the source and 0.6 m before a detector of 1 µm pixels, on 512² (which the World sees under less than 1e-3
// rad, so takes its rays as parallel) and on 768² (a cone), noise off. The run takes the cone on both; their path
// lengths are the same to the bit (corners and distances held from a point of each mesh), and what is left is the
// fields' room for the fringes, some 6e-5 here. Parallel rays on 512² were 1.6e-3 off, at the cube's edges.
TEST(RendererBorders, OneProjectOnTwoDetectorSizesOfTheConeReadsAlike) {
    const auto world = [](int side) {
        World world = borderWorld(side, 1e-6);
        useTubeSource(world, 6);
        world.source.voltage = 30e3;
        world.componentsStrategy = "Optimized";
        world.source.dim_x = world.source.dim_y = 2e-6;
        world.d0 = 0.1;
        world.d1 = 0.6;
        world.detector.mtf = blurModel(2, 1.0);
        world.disablePhaseSim = false;
        world.setNcpu(4, false);
        addComponent(world, resourceObject("cube_1mm.stl", "C5H8O2", 1180.0, {2e-4, 4e-5, 2e-5}, {0.0, -2e-5, 0.0}));
        ObjectSample cube = resourceObject("cube_1mm.stl", "C8H8", 1050.0, glm::dvec3(1.5e-5), {6e-6, 5e-6, 0.0});
        cube.rotation = {0.0, 0.0, 0.5};
        addComponent(world, cube, "Cube");
        return world;
    };
    TempDir folder;
    const LogCapture log;
    const Images small = render(world(512), folder.path() / "512");
    const Images large = render(world(768), folder.path() / "768").middle(512, 512);
    const Difference t = largestDifference(small.transmission, large.transmission, 512);
    EXPECT_LT(t.largest, 2e-4) << "at x = " << t.x << ", y = " << t.y;
    EXPECT_TRUE(log.messages(boost::log::trivial::warning).empty()) << "the fields keep their margins";
}
