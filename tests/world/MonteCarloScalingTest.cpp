// The Monte Carlo scaling: simulated photon counts to the flux of the real beam, with the filtered flux per
// pixel stored in the World or asked of an injected provider.

#include "world/FilteredFluxProvider.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Photons per pixel of one million spread over the cone that reaches the corners of the default detector
// (1023 × 511 pixels of 0.1 mm at 0.6 m): its half-angle t has cos t = 0.6 / √(0.6² + 0.05115² + 0.02555²),
// and a pixel on the axis takes 1e-8 m² / 0.36 m² of the cone's 2π (1 − cos t) steradians.
constexpr double defaultPrimariesPerPixel = 0.9803117314041035;

// Each test installs the provider it needs; none survives it.
class MonteCarloScaling : public ::testing::Test {
protected:
    void TearDown() override { setFilteredFluxProvider({}); }

    // A provider that counts its calls and returns `flux`.
    void installCountingProvider(double flux) {
        setFilteredFluxProvider([this, flux](const World&) {
            ++providerCalls;
            return flux;
        });
    }

    int providerCalls = 0;
};

} // namespace

TEST_F(MonteCarloScaling, WithoutAutoScalingIsTheUsersFactorWhateverThePhotons) {
    installCountingProvider(1000);
    World world;
    world.monteCarlo.autoScaling = false;
    world.monteCarlo.scaling = 2.5;
    world.detector.screen.pixelSize_X = 0; // nothing of the geometry is looked at
    for (const long photons : {-1L, 0L, 7L, 1000000000L}) {
        EXPECT_EQ(world.getMonteCarloScaling(photons), 2.5) << photons;
    }
    EXPECT_EQ(providerCalls, 0);
}

TEST_F(MonteCarloScaling, IsTheFluxPerPixelOverThePrimariesPerPixel) {
    World world;
    world.filteredFluxPerPixel = 1000;
    world.monteCarlo.Nparticles = 1000000;
    EXPECT_NEAR(world.getMonteCarloScaling(), 1000 / defaultPrimariesPerPixel, 1e-9);
    // Twice the photons, half the factor; an explicit count overrides the World's.
    EXPECT_NEAR(world.getMonteCarloScaling(2000000), 500 / defaultPrimariesPerPixel, 1e-9);
    world.monteCarlo.Nparticles = 4000000;
    EXPECT_NEAR(world.getMonteCarloScaling(-1), 250 / defaultPrimariesPerPixel, 1e-9);
}

TEST_F(MonteCarloScaling, FarFromTheDetectorThePhotonsFillTheDiscThroughItsCorners) {
    // At 100 m the cone is flat: its section at the detector is the disc of radius half the detector's
    // diagonal (5 mm × 2 mm halves), filled evenly, so a 0.1 mm pixel takes N × pixel area / (π r²).
    World world;
    world.d0 = 50;
    world.d1 = 50;
    world.width = 100;
    world.height = 40;
    world.filteredFluxPerPixel = 300;
    world.monteCarlo.Nparticles = 4000000;
    const double discArea = M_PI * (0.005 * 0.005 + 0.002 * 0.002);
    const double primariesPerPixel = 4000000 * 1e-8 / discArea;
    EXPECT_NEAR(world.getMonteCarloScaling() / (300 / primariesPerPixel), 1.0, 1e-6);
}

TEST_F(MonteCarloScaling, FromAMovedSpotTheConeReachesTheFarthestCorner) {
    // The spot moved by (1 mm, −0.5 mm) in its plane: the cone about the beam's direction from there must reach
    // the corner 6 mm across and 2.5 mm down from its foot; 100 m away it is the disc through that corner.
    World world;
    world.d0 = 50;
    world.d1 = 50;
    world.width = 100;
    world.height = 40;
    world.source.pos_x = 1e-3;
    world.source.pos_y = -0.5e-3;
    world.filteredFluxPerPixel = 300;
    world.monteCarlo.Nparticles = 4000000;
    EXPECT_NEAR(std::tan(world.getMonteCarloConeHalfAngle()) * 100, std::hypot(6e-3, 2.5e-3), 1e-12);
    const double discArea = M_PI * (0.006 * 0.006 + 0.0025 * 0.0025);
    const double primariesPerPixel = 4000000 * 1e-8 / discArea;
    EXPECT_NEAR(world.getMonteCarloScaling() / (300 / primariesPerPixel), 1.0, 1e-6);
}

TEST_F(MonteCarloScaling, AsksTheProviderAtEveryCallWhenNoFluxIsStored) {
    installCountingProvider(1000);
    World world;
    world.monteCarlo.Nparticles = 1000000;
    EXPECT_NEAR(world.getMonteCarloScaling(), 1000 / defaultPrimariesPerPixel, 1e-9);
    EXPECT_NEAR(world.getMonteCarloScaling(), 1000 / defaultPrimariesPerPixel, 1e-9);
    EXPECT_EQ(providerCalls, 2);
    EXPECT_EQ(world.filteredFluxPerPixel, -1.0); // not stored back

    world.filteredFluxPerPixel = 0; // a stored flux, even zero, is used as it is
    EXPECT_EQ(world.getMonteCarloScaling(), 0.0);
    EXPECT_EQ(providerCalls, 2);
}

TEST_F(MonteCarloScaling, WithoutAProviderOrAStoredFluxIsRefused) {
    ASSERT_FALSE(hasFilteredFluxProvider());
    const World world;
    EXPECT_THROW(world.getMonteCarloScaling(), std::runtime_error);
}

TEST_F(MonteCarloScaling, RefusesWhatWouldMakeTheFactorInfinite) {
    installCountingProvider(1000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        long long worldPhotons;
        long photons;
        double pixelX, pixelY, storedFlux;
        const char* message;
    } cases[] = {
        {"no photons in the World", 0, -1, 1e-4, 1e-4, -1,
         "The Monte Carlo scaling needs a positive number of photons, not 0."},
        {"no photons asked for", 1000000, 0, 1e-4, 1e-4, -1,
         "The Monte Carlo scaling needs a positive number of photons, not 0."},
        {"a negative count in the World", -5, -1, 1e-4, 1e-4, -1,
         "The Monte Carlo scaling needs a positive number of photons, not -5."},
        {"a pixel without width", 1000000, -1, 0, 1e-4, -1,
         "The Monte Carlo scaling needs a positive effective pixel size, not 0 x 0.0001 m."},
        {"a pixel without height", 1000000, -1, 1e-4, 0, -1,
         "The Monte Carlo scaling needs a positive effective pixel size, not 0.0001 x 0 m."},
        {"a flux that is not a number", 1000000, -1, 1e-4, 1e-4, nan,
         "The Monte Carlo scaling needs a finite filtered flux per pixel, not nan."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        world.monteCarlo.Nparticles = c.worldPhotons;
        world.detector.screen.pixelSize_X = c.pixelX;
        world.detector.screen.pixelSize_Y = c.pixelY;
        world.filteredFluxPerPixel = c.storedFlux;
        try {
            world.getMonteCarloScaling(c.photons);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Refused before the flux, which can cost a whole spectrum computation.
    EXPECT_EQ(providerCalls, 0);
}
