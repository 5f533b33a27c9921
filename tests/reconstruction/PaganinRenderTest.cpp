// Paganin retrieval of phase-contrast radiographs made by the renderer: a PMMA sphere, monochromatic, no
// noise, at the magnifications 1, 2 and 10 with the same propagation distance on the detector's pixels
// (M·d1 = 5 cm), so that the sphere and its fringes look alike on the detector. Retrieved with the material's
// own δ/β, the stack must hold μ·chord (the renderer's attenuation map of the same view) away from the edge,
// without the edge fringes of the raw image. Filtering with d1 instead of M·d1 leaves them at M = 10.

#include "RendererFixtures.h"

#include "image/ImageFileUtils.h"
#include "image/ImageFFT.h"
#include "image/MemoryImageUtils.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/RadioFilters.h"
#include "reconstruction/Reconstruction.h"
#include "renderer/Renderer.h"
#include "support/TempDir.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int side = 256;
constexpr double pixel = 2e-6;              // detector pixel, m: the first fringe spans about two
constexpr double diameterOnDetector = 3e-4; // the sphere's shadow, m (150 pixels)
constexpr double detectorDistance = 0.05;   // M·d1, m
constexpr double energy = 15000.0;          // eV
const char* const pmma = "C5H8O2";
constexpr double pmmaDensity = 1190.0;

struct MagnificationCase {
    double magnification;
    bool parallel; // drawn as a (nearly) parallel beam, and filtered as one
};

void PrintTo(const MagnificationCase& c, std::ostream* out) {
    *out << "M = " << c.magnification;
}

// The World: d1 = 5 cm / M and d0 = d1 / (M − 1), or a source 10 km away for M = 1.
World sphereWorld(const MagnificationCase& c, int threads) {
    World world = exactWorld(energy);
    world.width = side;
    world.height = side;
    world.detector.screen.pixelSize_X = pixel;
    world.detector.screen.pixelSize_Y = pixel;
    world.d1 = detectorDistance / c.magnification;
    world.d0 = c.parallel ? 1e4 : world.d1 / (c.magnification - 1.0);
    world.disablePhaseSim = false;
    world.setNcpu(threads, false);
    const double diameter = diameterOnDetector / c.magnification;
    addComponent(world, resourceObject("sphere_d1mm.stl", pmma, pmmaDensity, glm::dvec3(diameter)));
    return world;
}

std::vector<std::string> filesOf(const TempDir& dir, const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back((dir / (prefix + "000" + std::to_string(i) + ".tif")).string());
    }
    return names;
}

std::vector<float> readFloats(const std::string& path, std::size_t count) {
    std::vector<float> values(count);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(count * sizeof(float)));
    EXPECT_TRUE(in) << path;
    return values;
}

// Deviation of a retrieved image from the reference μ·chord, as fractions of the central μ·chord: the
// largest inside 0.8 of the shadow's radius, and the largest in the ring from 0.9 to 1.1 of it (the edge
// fringes).
struct Deviation {
    double interior = 0.0;
    double edge = 0.0;
};

Deviation deviation(const std::vector<float>& retrieved, const std::vector<float>& reference) {
    const double centre = (side - 1) * 0.5;
    const double radius = diameterOnDetector / pixel * 0.5;
    const double peak = reference[static_cast<std::size_t>(side / 2 + side / 2 * side)];
    Deviation d;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const double r = std::hypot(x - centre, y - centre) / radius;
            const std::size_t k = static_cast<std::size_t>(x + y * side);
            const double error = std::abs(retrieved[k] - reference[k]);
            if (r < 0.8) {
                d.interior = std::max(d.interior, error / reference[k]);
            } else if (r > 0.9 && r < 1.1) {
                d.edge = std::max(d.edge, error / peak);
            }
        }
    }
    return d;
}

struct Retrieval {
    std::vector<float> reference;  // μ·chord
    std::vector<float> raw;        // −ln of the transmission, no filter
    std::vector<float> paganin;    // with the engine's distance
    std::vector<float> paganinD1;  // with d1, as if the beam were parallel
    std::vector<std::string> told; // the warnings of the retrieval with the engine's distance
};

std::vector<float> preprocess(const TempDir& dir, const World& world, float deltaOverBeta, float sourceDistance,
                              double energyEv = energy, std::vector<std::string>* told = nullptr) {
    auto engine = std::make_shared<Reconstruction>();
    if (told != nullptr) {
        engine->setWarningCallback([told](const std::string& message) { told->push_back(message); });
    }
    engine->temporaryDirectory = (dir / "tmp").string();
    engine->setInputFiles(filesOf(dir, "proj_", 1), {}, filesOf(dir, "ref_", 1), filesOf(dir, "dark_", 1));
    engine->doRampFilter = false;
    engine->deltaOverBeta = deltaOverBeta;
    engine->sampleCameraDist = static_cast<float>(world.d1);
    engine->sourceSampleDist = sourceDistance;
    engine->waveLength = static_cast<float>(photonWavelength(energyEv));
    engine->Nthreads = 1;
    engine->preprocessing();
    std::vector<float> stack = readFloats(engine->processedProjectionsPath, static_cast<std::size_t>(world.width) *
                                                                                static_cast<std::size_t>(world.height));
    boost::filesystem::remove(engine->processedProjectionsPath);
    return stack;
}

Retrieval retrieve(const MagnificationCase& c) {
    World world = sphereWorld(c, 3);
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(dir.path().string() + "/"); // proj_0000, proj_0001 (half a turn), ref_0000, dark_0000

    Retrieval result;
    Renderer attenuation(world);
    const MemoryImagePtr map = attenuation.drawAttenuation(glm::mat4(1.0f));
    const auto* values = reinterpret_cast<const float*>(map->data);
    result.reference.assign(values, values + static_cast<std::size_t>(side) * side);

    const auto material = PeriodicTable::getInstance(true).getCompositeMaterial(pmma, "", false, -1.0);
    const double wavelength = photonWavelength(energy);
    // β of the attenuation the renderer applies, μ·λ/(4π) (it includes scattering, unlike the tabulated β),
    // so that δ/β is the material's own for the rendered wave.
    const double beta = material->getMu(wavelength) * wavelength / (4.0 * 3.141592653589793);
    const auto deltaOverBeta = static_cast<float>(material->getDelta(wavelength) / beta);
    const float parallel = std::numeric_limits<float>::infinity();
    const float d0 = c.parallel ? parallel : static_cast<float>(world.d0);
    result.raw = preprocess(dir, world, 0.0f, d0);
    result.paganin = preprocess(dir, world, deltaOverBeta, d0, energy, &result.told);
    result.paganinD1 = preprocess(dir, world, deltaOverBeta, parallel);
    return result;
}

class PaganinOfARenderedSphere : public ::testing::TestWithParam<MagnificationCase> {};

} // namespace

TEST_P(PaganinOfARenderedSphere, GivesMuTimesChordWithoutFringes) {
    const MagnificationCase c = GetParam();
    const Retrieval r = retrieve(c);
    const Deviation raw = deviation(r.raw, r.reference);
    const Deviation paganin = deviation(r.paganin, r.reference);
    const Deviation withD1 = deviation(r.paganinD1, r.reference);
    std::cout << "M = " << c.magnification << ": interior raw " << raw.interior << ", Paganin " << paganin.interior
              << "; edge raw " << raw.edge << ", Paganin " << paganin.edge << ", with d1 " << withD1.edge << "\n";

    EXPECT_LT(paganin.interior, 0.03);
    EXPECT_GT(raw.edge, 1.0) << "the raw image must show the fringes the filter removes";
    // The sphere's shadow lies 53 pixels, about five of the kernel's decay lengths, from every border: what
    // the margins hold changes no retrieved value by 1e-3, and the run says nothing of them.
    EXPECT_EQ(r.told, std::vector<std::string>{});
    EXPECT_LT(paganin.edge, 0.15);
    if (c.magnification == 10.0) {
        EXPECT_GT(withD1.edge, 0.5);
        EXPECT_GT(withD1.edge, 10.0 * paganin.edge);
    }
}

INSTANTIATE_TEST_SUITE_P(Magnifications, PaganinOfARenderedSphere,
                         ::testing::Values(MagnificationCase{1.0, true}, MagnificationCase{2.0, false},
                                           MagnificationCase{10.0, false}));

namespace {

// A synchrotron's local tomography: a PMMA slab 400 µm wide runs 244 µm past the left border of a field of
// 512 × 8 pixels of 1 µm (20 keV, d0 = 50 m, d1 = 0.2 m), and a rod 100 µm across stands in the right half.
// The Paganin filter's reach (its real-space kernel falls as exp(−r/L), L = 44 pixels here) is a good part of
// the field, so a filter that wraps round the image mixes the slab into the open beam at the right border
// and the open beam into the slab at the left one. The field's images are the middle 512 columns of those of
// a detector four times as wide, which holds the whole slab: the field's retrieval should read what the wide
// detector's reads there.
constexpr double slabEnergy = 20000.0;
constexpr int slabField = 512;
constexpr int slabWide = 4 * slabField;
constexpr int slabRows = 8;
constexpr int slabFirst = (slabWide - slabField) / 2;

World slabWorld(int width) {
    World world = exactWorld(slabEnergy);
    world.width = width;
    world.height = slabRows;
    world.detector.screen.pixelSize_X = 1e-6;
    world.detector.screen.pixelSize_Y = 1e-6;
    world.d0 = 50.0;
    world.d1 = 0.2;
    world.disablePhaseSim = false;
    world.setNcpu(3, false);
    addComponent(world, resourceObject("cube_1mm.stl", pmma, pmmaDensity, {4e-4, 1e-3, 1e-4}, {-3e-4, 0.0, 0.0}));
    addComponent(world, resourceObject("cylinder_1mm.stl", pmma, pmmaDensity, {1e-4, 1e-3, 1e-4}, {1.005e-4, 0.0, 0.0}),
                 "Rod");
    return world;
}

// The middle slabField columns of every row of a slabWide image.
std::vector<float> middleColumns(const std::vector<float>& wide) {
    std::vector<float> field;
    for (int y = 0; y < slabRows; ++y) {
        const auto row = wide.begin() + static_cast<std::ptrdiff_t>(y) * slabWide + slabFirst;
        field.insert(field.end(), row, row + slabField);
    }
    return field;
}

// The mean over the rows of column c of a field image.
double columnMean(const std::vector<float>& image, int c) {
    double sum = 0.0;
    for (int y = 0; y < slabRows; ++y) {
        sum += image[static_cast<std::size_t>(c + y * slabField)];
    }
    return sum / slabRows;
}

struct SlabRetrieval {
    std::vector<float> muT;   // the renderer's attenuation map
    std::vector<float> field; // the field's images retrieved
    std::vector<float> wide;  // the wide detector's images retrieved, cropped to the field
};

// Renders the wide detector's World into `wideDir` and writes the middle columns of its images into `fieldDir`,
// as the field's own images; the renderer's attenuation map of the wide detector, cropped to the field.
std::vector<float> renderWideAndCrop(World& wide, const TempDir& wideDir, const TempDir& fieldDir) {
    Renderer renderer(wide);
    renderer.computeAll(wideDir.path().string() + "/");
    Renderer attenuation(wide);
    const MemoryImagePtr map = attenuation.drawAttenuation(glm::mat4(1.0f));
    const auto* values = reinterpret_cast<const float*>(map->data);
    for (const char* name : {"proj_0000.tif", "ref_0000.tif", "dark_0000.tif"}) {
        std::vector<float> pixels = middleColumns(readImage(wideDir / name));
        const MemoryImagePtr image = createMemoryImageFromBuffer(pixels.data(), slabField, slabRows, 1);
        image->pixelSizeX = 1e-6;
        image->pixelSizeY = 1e-6;
        writeToTiffFile(fieldDir / name, *image);
    }
    return middleColumns(std::vector<float>(values, values + static_cast<std::size_t>(slabWide) * slabRows));
}

SlabRetrieval retrieveSlab() {
    World wide = slabWorld(slabWide);
    World field = slabWorld(slabField);
    TempDir wideDir;
    TempDir fieldDir;
    const float d0 = static_cast<float>(wide.d0);
    SlabRetrieval r;
    r.muT = renderWideAndCrop(wide, wideDir, fieldDir);
    r.field = preprocess(fieldDir, field, 1986.73f, d0, slabEnergy);
    r.wide = middleColumns(preprocess(wideDir, wide, 1986.73f, d0, slabEnergy));
    return r;
}

} // namespace

// The retrieval reads, up to the borders the slab crosses, what the wide detector reads there: each image is
// continued past its borders as it is seen there, so the slab runs on to the left and the open beam to the
// right, and nothing wraps across. Within 1 % of the slab's μ·t at every column (a filter that wraps is off by
// half of it at both borders): what the field cannot see is the slab's far edge, 244 pixels past the border,
// and the rod's fringes past the right border.
TEST(PaganinOfASlabAcrossTheBorder, ReadsWhatAWiderDetectorReads) {
    const SlabRetrieval r = retrieveSlab();
    const double slab = columnMean(r.muT, 80);
    ASSERT_GT(slab, 0.0);
    double worst = 0.0;
    int worstColumn = -1;
    for (int c = 0; c < slabField; ++c) {
        const double difference = std::abs(columnMean(r.field, c) - columnMean(r.wide, c)) / slab;
        if (difference > worst) {
            worst = difference;
            worstColumn = c;
        }
    }
    for (const int c : {0, 20, 80, 356, 511}) {
        std::cout << "column " << c << ": field " << columnMean(r.field, c) / slab << ", wide detector "
                  << columnMean(r.wide, c) / slab << ", renderer's mu t " << columnMean(r.muT, c) / slab
                  << " (of the slab's " << slab << ")\n";
    }
    EXPECT_LT(worst, 0.01) << "column " << worstColumn;
}

namespace {

// A phase fringe at a border: a PMMA slab 200 µm wide and 1 mm high, its left edge 6 µm inside the left
// border of a field of 512 × 8 pixels of 1 µm (20 keV, d0 = 50 m, d1 = 0.2 m), so that the field's first
// columns hold the open beam and the fringes of the slab's edge (−ln T of ±0.2 on these pixels), the slab
// from column 6 on. The field's images are the middle columns of those of a detector four times as wide,
// which sees the open beam past the border.
World fringeWorld(int width) {
    World world = slabWorld(width);
    world.sampleComponents.clear();
    addComponent(world, resourceObject("cube_1mm.stl", pmma, pmmaDensity, {2e-4, 1e-3, 1e-4}, {-1.5e-4, 0.0, 0.0}));
    return world;
}

// The engine's Paganin distance, M·d1, and the wavelength.
constexpr float fringeDistance = 50.2f / 50.0f * 0.2f;
float fringeWaveLength() {
    return static_cast<float>(photonWavelength(slabEnergy));
}

struct FringeRetrieval {
    std::vector<float> field;      // the field's transmission retrieved
    std::vector<float> wide;       // the wide detector's, cropped to the field
    PaganinBorderSpread changes;   // what the field's margins change
    std::vector<std::string> told; // the engine's warnings on the field
    double slab = 0.0;             // the slab's μ·t, from the renderer
};

// Flat- and dark-corrected transmission of a rendered folder's first projection.
std::vector<float> transmissionOf(const TempDir& dir) {
    std::vector<float> image = readImage(dir / "proj_0000.tif");
    flatDarkCorrection(image, readImage(dir / "ref_0000.tif"), readImage(dir / "dark_0000.tif"), slabRows,
                       static_cast<int>(image.size()) / slabRows);
    return image;
}

FringeRetrieval retrieveFringe() {
    World wide = fringeWorld(slabWide);
    TempDir wideDir;
    TempDir fieldDir;
    FringeRetrieval r;
    r.slab = columnMean(renderWideAndCrop(wide, wideDir, fieldDir), 100);
    const float waveLength = fringeWaveLength();
    r.field = transmissionOf(fieldDir);
    paganinMinusLog(r.field, slabRows, slabField, 1986.73f, fringeDistance, waveLength, 1e-6f, 1e-6f, &r.changes);
    std::vector<float> wideImage = transmissionOf(wideDir);
    paganinMinusLog(wideImage, slabRows, slabWide, 1986.73f, fringeDistance, waveLength, 1e-6f, 1e-6f);
    r.wide = middleColumns(wideImage);

    auto engine = std::make_shared<Reconstruction>();
    engine->temporaryDirectory = (fieldDir / "tmp").string();
    engine->setInputFiles(filesOf(fieldDir, "proj_", 1), {}, filesOf(fieldDir, "ref_", 1),
                          filesOf(fieldDir, "dark_", 1));
    engine->doRampFilter = false;
    engine->deltaOverBeta = 1986.73f;
    engine->sampleCameraDist = 0.2f;
    engine->sourceSampleDist = 50.0f;
    engine->waveLength = waveLength;
    engine->setWarningCallback([&r](const std::string& message) { r.told.push_back(message); });
    engine->preprocessing();
    return r;
}

} // namespace

// The margins carry the fringes at the left border outwards over a few pixels only, so they do not run on as
// attenuation: every column reads within the slab's μ·t of what the wide detector reads (holding the border's
// values reads 3.7 times the slab's μ·t too much at column 0 and stays 1e-3 off for 150 columns). What the
// field cannot see, the open beam past the border, still moves the first columns by about the slab's μ·t,
// and the run's figure, which bounds what lies past the borders between the margins and an open beam, covers
// it here: at the left border, anywhere, and in its reach.
TEST(PaganinOfAFringeAtTheBorder, ReadsNearlyWhatAWiderDetectorReadsAndSaysTheRest) {
    const FringeRetrieval r = retrieveFringe();
    ASSERT_GT(r.slab, 0.005);
    double worst = 0.0;
    int farthest = 0; // 1 + the distance from the nearest border of the farthest pixel more than 1e-3 off
    for (int y = 0; y < slabRows; ++y) {
        for (int c = 0; c < slabField; ++c) {
            const std::size_t k = static_cast<std::size_t>(y) * slabField + c;
            const double difference = std::abs(r.field[k] - r.wide[k]);
            worst = std::max(worst, difference);
            if (difference > paganinBorderTolerance) {
                farthest = std::max(farthest, pixelsFromBorder(c, y, slabField, slabRows) + 1);
            }
        }
    }
    double worstColumnMean = 0.0;
    for (int c = 0; c < slabField; ++c) {
        worstColumnMean = std::max(worstColumnMean, std::abs(columnMean(r.field, c) - columnMean(r.wide, c)));
    }
    std::cout << "slab's mu t " << r.slab << "; largest difference from the wide detector " << worst
              << " (column means " << worstColumnMean << "); said: up to " << r.changes.largest << ", "
              << r.changes.left << " at the left border, above 1e-3 within " << r.changes.reach << " pixels\n";
    EXPECT_LT(worstColumnMean, r.slab);
    EXPECT_GE(r.changes.largest, worst);
    EXPECT_GE(r.changes.left, worstColumnMean);
    EXPECT_GE(r.changes.reach, farthest);
    EXPECT_LT(r.changes.right, paganinBorderTolerance) << "the open beam at the right border";

    ASSERT_EQ(r.told.size(), 1u);
    EXPECT_EQ(r.told[0], paganinBorderWarning(r.changes, 1e-6f, 1e-6f));
    EXPECT_NE(r.told[0].find(" left"), std::string::npos) << r.told[0];
}

namespace {

// The premise of the border figure against a wider detector, on strips of 256 × 8 pixels of 1 µm that are the
// middle of 1024 × 8 (20 keV, d0 = 50 m, PMMA slabs 1 mm high, so past the top and bottom as well): the same
// scene seen by both, retrieved with the same filter. Each slab is [from, to] µm across, the field holding
// −128 … 128 µm.
constexpr int stripField = 256;
constexpr int stripWide = 1024;

struct StripCase {
    const char* what;
    double from, to; // the slab, µm
    float d1, deltaOverBeta;
};

struct StripRetrieval {
    std::vector<float> field, wide, held; // retrieved μt: the field, the wide detector cropped, the field held
    PaganinBorderSpread said;
};

// The middle `field` columns of the rows of an image `wide` columns wide.
std::vector<float> middleOf(const std::vector<float>& image, int wide, int field) {
    std::vector<float> middle;
    for (int y = 0; y < slabRows; ++y) {
        const auto row = image.begin() + static_cast<std::ptrdiff_t>(y) * wide + (wide - field) / 2;
        middle.insert(middle.end(), row, row + field);
    }
    return middle;
}

// The retrieval of an image continued past its borders by its edge values over the whole reach, on the grid
// the engine takes: the plain way to continue it, which the engine's continuation must not fall behind.
std::vector<float> heldRetrieval(const std::vector<float>& transmission, int width, int height, float distance,
                                 float deltaOverBeta, float waveLength) {
    const PaganinGrid grid =
        paganinGrid(width, height, paganinReach(distance, deltaOverBeta, waveLength, 1e-6f, 1e-6f));
    tvk::Image image = tvk::Image::inPlace(static_cast<std::size_t>(grid.width), static_cast<std::size_t>(grid.height));
    kiss_fft_cpx* values = image.getDataPtr();
    std::vector<float> gain(static_cast<std::size_t>(grid.width) * grid.height);
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            const int x = heldIndex(c, grid.left, width) - grid.left;
            const int y = heldIndex(r, grid.top, height) - grid.top;
            const std::size_t k = static_cast<std::size_t>(r) * grid.width + c;
            values[k] = kiss_fft_cpx{transmission[static_cast<std::size_t>(y) * width + x], 0.0f};
            gain[k] = paganinBinGain(c, r, grid.width, grid.height, 1e-6f, 1e-6f, distance, deltaOverBeta, waveLength);
        }
    }
    std::vector<float> retrieved(transmission.size());
    image.convolve(gain.data(), [&](kiss_fft_cpx* rows, int first, int count) {
        for (int k = 0; k < count; ++k) {
            const int y = first + k - grid.top;
            for (int x = 0; y >= 0 && y < height && x < width; ++x) {
                retrieved[static_cast<std::size_t>(y) * width + x] =
                    minusLogTransmission(rows[static_cast<std::size_t>(k) * grid.width + grid.left + x].r);
            }
        }
    });
    return retrieved;
}

StripRetrieval retrieveStrip(const StripCase& c) {
    World world = slabWorld(stripWide);
    world.d1 = c.d1;
    world.sampleComponents.clear();
    const double width = (c.to - c.from) * 1e-6;
    const double middle = 0.5 * (c.to + c.from) * 1e-6;
    addComponent(world, resourceObject("cube_1mm.stl", pmma, pmmaDensity, {width, 1e-3, 1e-4}, {middle, 0.0, 0.0}));
    TempDir dir;
    Renderer renderer(world);
    renderer.computeAll(dir.path().string() + "/");
    const float distance = static_cast<float>((world.d0 + world.d1) / world.d0 * world.d1);
    const float waveLength = static_cast<float>(photonWavelength(slabEnergy));
    std::vector<float> wide = transmissionOf(dir);
    std::vector<float> field = middleOf(wide, stripWide, stripField);
    StripRetrieval r;
    r.held = heldRetrieval(field, stripField, slabRows, distance, c.deltaOverBeta, waveLength);
    paganinMinusLog(field, slabRows, stripField, c.deltaOverBeta, distance, waveLength, 1e-6f, 1e-6f, &r.said);
    paganinMinusLog(wide, slabRows, stripWide, c.deltaOverBeta, distance, waveLength, 1e-6f, 1e-6f);
    r.field = field;
    r.wide = middleOf(wide, stripWide, stripField);
    return r;
}

// The largest |a − b| and 1 + the farthest distance from a border (pixels) of a difference above 1e-3.
std::pair<double, int> largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double largest = 0.0;
    int farthest = 0;
    for (int y = 0; y < slabRows; ++y) {
        for (int x = 0; x < stripField; ++x) {
            const std::size_t k = static_cast<std::size_t>(y) * stripField + x;
            const double difference = std::abs(a[k] - b[k]);
            largest = std::max(largest, difference);
            if (difference > paganinBorderTolerance) {
                farthest = std::max(farthest, pixelsFromBorder(x, y, stripField, slabRows) + 1);
            }
        }
    }
    return {largest, farthest};
}

} // namespace

// Against a wider detector: a slab one pixel inside the left border (its edge's fringes at the border), one
// across it (running on 172 pixels past it) and the fringe of a slab ending 3 pixels past it. The engine's
// continuation is never worse than holding the border's values; the figure it says bounds the difference
// from the wider detector, and its reach the pixels off by more than 1e-3, wherever what lies past the border
// is between the continuation and an open beam (the slab across it); where a fringe or an edge at the border
// makes that unlikely, the warning names that border.
TEST(PaganinBesideAWiderDetector, IsNoWorseThanHoldingTheEdgeAndItsFigureHoldsOrItsBorderIsNamed) {
    const StripCase cases[] = {
        {"a slab one pixel inside the border", -127.0, -47.0, 0.2f, 100.0f},
        {"a slab one pixel inside the border, 2 m", -127.0, -47.0, 2.0f, 1986.73f},
        {"a slab across the border", -300.0, -48.0, 0.2f, 100.0f},
        {"a fringe past the border", -331.0, -131.0, 2.0f, 1986.73f},
    };
    for (const StripCase& c : cases) {
        SCOPED_TRACE(c.what);
        const StripRetrieval r = retrieveStrip(c);
        const std::pair<double, int> engine = largestDifference(r.field, r.wide);
        const std::pair<double, int> held = largestDifference(r.held, r.wide);
        const std::string told = paganinBorderWarning(r.said, 1e-6f, 1e-6f);
        std::cout << c.what << ": largest difference " << engine.first << " (holding the edge " << held.first
                  << "), above 1e-3 within " << engine.second << " pixels; said: " << told << "\n";
        EXPECT_LE(engine.first, held.first * 1.0001 + 1e-6);
        const bool named = r.said.leftBeyond > 0.0f;
        EXPECT_EQ(r.said.rightBeyond, 0.0f) << "the open beam at the right border";
        if (!named) {
            EXPECT_GE(r.said.largest, engine.first);
            EXPECT_GE(r.said.reach, engine.second);
        } else {
            EXPECT_NE(told.find("At the left border the images' own pixels"), std::string::npos) << told;
        }
        if (std::string(c.what) == "a slab across the border") {
            EXPECT_FALSE(named);
        }
        if (std::string(c.what) == "a fringe past the border") {
            EXPECT_FALSE(told.empty()) << "the fringe moves the retrieval by more than 1e-3 near the border";
        }
    }
}
