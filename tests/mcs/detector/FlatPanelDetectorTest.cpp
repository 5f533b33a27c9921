// The flat panel: which photons land in which pixel and image, the lifecycle errors, sums over passes and
// the three image files.

#include "MCS/detector/FlatPanelDetector.h"
#include "image/ImageFileUtils.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Binary fractions throughout, so that edges are exact: 4 × 2 pixels of 1/1024 m × 1/512 m centred on
// (1/2048 m, 0); a curve of 4 values 1, 2, 3, 4 over [1/64, 1/16) MeV.
constexpr float kPx = 1.0f / 1024;
constexpr float kPy = 1.0f / 512;
// The origin is half a pixel to the right, so the columns start at 1/2048 - 2/1024 = -3/2048. Then
// x = 0 lies 1.5 pixels from the left edge, in the middle of column 1, whereas y = 0 is exactly
// the edge between the two rows and counts as row 1.
constexpr float kOriginX = 1.0f / 2048;

std::shared_ptr<FlatPanelDetector> smallPanel() {
    auto panel = std::make_shared<FlatPanelDetector>();
    panel->nb_pixels_x = 4;
    panel->nb_pixels_y = 2;
    panel->pixel_size_x = kPx;
    panel->pixel_size_y = kPy;
    panel->origin_x = kOriginX;
    // The bounds are passed in eV, photon energies in MeV. Each of the four bins is 3/256 MeV
    // wide: energy 1/32 lies 4/3 bins above the start, so it falls in bin 1 with value 2, and 3/64
    // lies 8/3 bins above it, in bin 2 with value 3.
    panel->setSensitivityCurve({1.0f, 2.0f, 3.0f, 4.0f}, 1e6f / 64, 1e6f / 16);
    // Sizes and curve must be set before this call: init allocates the images and throws if there
    // is no curve.
    panel->init();
    return panel;
}

// By default the photon is detected and unscattered, which sends it to the direct image; cases
// override the status or the number of scatterings to change that.
Particle photonAt(float x, float y, float energyMeV, std::uint8_t status = PARTICLE_DETECTED,
                  std::uint8_t scatterings = 0) {
    // Fields not set below start at zero, so a case depends only on the values given here.
    Particle p{};
    p.energy = energyMeV;
    p.pos = glm::vec3(x, y, 0.25f);
    p.dir = glm::vec3(0.0f, 0.0f, 1.0f);
    p.status = status;
    p.nb_scattering = scatterings;
    return p;
}

// One photon and where it must be counted. With pixel -1 no index matches, so all pixels of both
// images are expected to be zero and value is not used.
struct BinCase {
    const char* name;
    Particle photon;
    int pixel;    // -1: nowhere
    bool scatter; // the image it lands in
    float value;  // energy × curve value
};

} // namespace

TEST(FlatPanelDetector, PhotonsLandInTheirPixelAndImage) {
    // Columns cover [-3/2048, 5/2048): the left edge belongs to the panel, the right edge does
    // not. The same holds for the rows and for the energy range of the curve.
    const float left = kOriginX - 2 * kPx;
    const float right = kOriginX + 2 * kPx;
    const float lowest = 1.0f / 64, bin1 = 1.0f / 32, bin2 = 3.0f / 64, top = 1.0f / 16;
    // The pixel index is column + 4 × row. A photon at (left, 0) is in column 0 of row 1, index 4;
    // one at (0, -kPy) is in column 1 of row 0, index 1.
    const BinCase cases[] = {
        {"left edge: column 0", photonAt(left, 0.0f, lowest), 0 + 4 * 1, false, lowest * 1},
        {"right edge: outside", photonAt(right, 0.0f, lowest), -1, false, 0},
        {"lower edge: row 0", photonAt(0.0f, -kPy, bin1), 1, false, bin1 * 2},
        {"upper edge: outside", photonAt(0.0f, kPy, bin1), -1, false, 0},
        {"scattered", photonAt(0.0f, -kPy, bin2, PARTICLE_DETECTED, 3), 1, true, bin2 * 3},
        {"in flight: nothing", photonAt(0.0f, 0.0f, bin1, PARTICLE_ALIVE), -1, false, 0},
        {"stopped: nothing", photonAt(0.0f, 0.0f, bin1, PARTICLE_DEAD), -1, false, 0},
        {"curve's upper end: outside", photonAt(0.0f, 0.0f, top), -1, false, 0},
        {"below the curve: outside", photonAt(0.0f, 0.0f, lowest / 2), -1, false, 0},
    };
    for (const BinCase& c : cases) {
        // A new panel for each case, since addParticles adds to what is already there and an
        // earlier photon would show up in later cases.
        auto panel = smallPanel();
        panel->addParticles(&c.photon, 1);
        const std::vector<float> direct = panel->getDirectImage();
        const std::vector<float> scatter = panel->getScatterImage();
        ASSERT_EQ(direct.size(), 8u);
        // All eight pixels of both images are compared, so a photon counted in a neighbour, in the
        // wrong image or twice is found too.
        for (int i = 0; i < 8; ++i) {
            const float expectedDirect = (i == c.pixel && !c.scatter) ? c.value : 0.0f;
            const float expectedScatter = (i == c.pixel && c.scatter) ? c.value : 0.0f;
            EXPECT_FLOAT_EQ(direct[i], expectedDirect) << c.name << " pixel " << i;
            EXPECT_FLOAT_EQ(scatter[i], expectedScatter) << c.name << " pixel " << i;
        }
    }
}

TEST(FlatPanelDetector, SumsOverPassesUntilResetAndWritesThreeImages) {
    auto panel = smallPanel();
    const float energy = 3.0f / 64; // curve value 3
    // Both photons hit the same pixel, column 1 of row 1, index 5. The second has scattered once
    // and therefore counts in the scatter image.
    const std::vector<Particle> photons = {photonAt(0.0f, 0.0f, energy), photonAt(0.0f, 0.0f, energy, 4, 1)};
    panel->addParticles(photons.data(), 2);
    panel->addParticles(photons.data(), 2);
    // Each pass adds 3/64 × 3 = 9/64 to each image, so after two passes the pixel holds 9/32 in
    // both, and 9/16 in the total read back below.
    EXPECT_FLOAT_EQ(panel->getDirectImage()[5], 2 * energy * 3);
    EXPECT_FLOAT_EQ(panel->getScatterImage()[5], 2 * energy * 3);

    TempDir dir;
    // The folder is needed only when the images are saved, so it can be set after init and after
    // photons have been added.
    panel->output_dir = dir.path().string();
    panel->saveImages();
    const auto direct = readFromTiffFile(dir / "MCS_direct.tif", -1, -1);
    const auto scatter = readFromTiffFile(dir / "MCS_scatter.tif", -1, -1);
    const auto total = readFromTiffFile(dir / "MCS_total.tif", -1, -1);
    ASSERT_EQ(total->xSize, 4u);
    ASSERT_EQ(total->ySize, 2u);
    EXPECT_NEAR(total->pixelSizeY, kPy, 1e-9);
    const float* d = reinterpret_cast<const float*>(direct->data);
    const float* s = reinterpret_cast<const float*>(scatter->data);
    const float* t = reinterpret_cast<const float*>(total->data);
    for (int i = 0; i < 8; ++i) {
        // The total must be exactly the float sum of the two saved images, so no tolerance is
        // allowed here.
        EXPECT_EQ(t[i], d[i] + s[i]) << i;
    }
    EXPECT_FLOAT_EQ(t[5], 4 * energy * 3);

    // After a reset the images keep their 8 pixels and hold zeros; no new init is needed to read
    // them.
    panel->reset();
    EXPECT_EQ(panel->getDirectImage(), std::vector<float>(8, 0.0f));
    EXPECT_EQ(panel->getScatterImage(), std::vector<float>(8, 0.0f));
}

// 10^6 photons of one pixel, over several passes and threads: the pixel holds their sum to float precision.
// Summed in a float, each addition after the first 2^24 units' worth drops low bits (about 1 % here).
TEST(FlatPanelDetector, MillionsOfPhotonsInOnePixelSumWithoutDrift) {
    auto panel = smallPanel();
    const float energy = 0.05f; // curve value 3: 0.15 per photon, not a binary fraction
    const std::vector<Particle> photons(250000, photonAt(0.0f, 0.0f, energy));
    // Four passes of 250000 photons make the million, so the sum has to stay precise between calls
    // as well as within one.
    for (int pass = 0; pass < 4; ++pass) {
        panel->addParticles(photons.data(), static_cast<unsigned>(photons.size()));
    }
    // The float energy is widened to double, so the expected sum contains the same rounding of
    // 0.05 as the photons do. The result is about 150000 and the tolerance about 0.15, the
    // contribution of a single photon.
    const double expected = 1e6 * static_cast<double>(energy) * 3.0;
    EXPECT_NEAR(panel->getDirectImage()[5], expected, 1e-6 * expected);
}

// Three refusals on one panel, in this order: reset without images, init without a curve, and
// saving after that failed init, which must not have left the panel looking ready.
TEST(FlatPanelDetector, RefusesToStartWithoutCurveOrImages) {
    FlatPanelDetector panel;
    panel.nb_pixels_x = 2;
    panel.nb_pixels_y = 2;
    try {
        panel.reset();
        FAIL() << "reset before init";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FlatPanelDetector::reset - Radios not allocated. Call FlatPanelDetector::init before.");
    }
    try {
        panel.init();
        FAIL() << "init without a curve";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "FlatPanelDetector::init - Missing sensitivity curve.");
    }
    EXPECT_THROW(panel.saveImages(), std::runtime_error);
}
