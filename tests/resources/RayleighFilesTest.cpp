// The two Rayleigh files of the Monte Carlo engine: exact sizes, the per-element layout the engine has
// compiled in, and values it can interpolate (rising abscissas, positive values).

#include "ResourceReaders.h"

#include "tools/resgen/RayleighLayout.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <numeric>

namespace fs = boost::filesystem;

namespace {

const fs::path kFolder = resourcesFolder() / "elements" / "Rayleigh";

// Index of element Z's first value: two values per point of the elements before it.
int firstValue(const std::array<int, rayleigh::kElementCount>& points, int Z) {
    return 2 * std::accumulate(points.begin(), points.begin() + (Z - 1), 0);
}

} // namespace

TEST(RayleighFiles, SizesAndOffsetsAreThoseTheEngineExpects) {
    EXPECT_EQ(fs::file_size(kFolder / "cs"), 855264u);
    EXPECT_EQ(fs::file_size(kFolder / "sf"), 115296u);
    // Checkpoints of the engine's offset tables: Z = 44 starts beyond 16 bits; the last element ends
    // exactly at the end of each file.
    EXPECT_EQ(firstValue(rayleigh::kCrossSectionPoints, 44), 66372);
    EXPECT_EQ(firstValue(rayleigh::kCrossSectionPoints, 100) + 2 * 1542, 213816);
    EXPECT_EQ(firstValue(rayleigh::kFormFactorPoints, 100), 28558);
    EXPECT_EQ(firstValue(rayleigh::kFormFactorPoints, 100) + 2 * 133, 28824);
}

TEST(RayleighFiles, CrossSectionsRiseInEnergyWithinEachElement) {
    const std::vector<float> values = floats(kFolder / "cs");
    for (int Z = 1; Z <= rayleigh::kElementCount; ++Z) {
        const int first = firstValue(rayleigh::kCrossSectionPoints, Z);
        const int n = rayleigh::kCrossSectionPoints[Z - 1];
        EXPECT_FLOAT_EQ(values[first], 1e-4f) << "starts at 0.1 keV, Z = " << Z;
        EXPECT_FLOAT_EQ(values[first + 2 * (n - 1)], 10.0f) << "ends at 10 MeV, Z = " << Z;
        for (int i = 0; i < n; ++i) {
            const float energy = values[first + 2 * i];
            const float crossSection = values[first + 2 * i + 1];
            ASSERT_GT(crossSection, 0.0f) << "Z = " << Z << " point " << i;
            if (i > 0) {
                ASSERT_GT(energy, values[first + 2 * i - 2]) << "Z = " << Z << " point " << i;
                ASSERT_LE(crossSection, values[first + 2 * i - 1]) << "falls with energy, Z = " << Z;
            }
        }
    }
}

TEST(RayleighFiles, FormFactorsStartAtZAndFallWithMomentumTransfer) {
    const std::vector<float> values = floats(kFolder / "sf");
    for (int Z = 1; Z <= rayleigh::kElementCount; ++Z) {
        const int first = firstValue(rayleigh::kFormFactorPoints, Z);
        const int n = rayleigh::kFormFactorPoints[Z - 1];
        EXPECT_EQ(values[first], 0.0f) << Z;
        EXPECT_EQ(values[first + 1], static_cast<float>(Z)) << "F(0) is the electron count, Z = " << Z;
        for (int i = 1; i < n; ++i) {
            ASSERT_GT(values[first + 2 * i], values[first + 2 * i - 2]) << "Z = " << Z << " point " << i;
            ASSERT_GT(values[first + 2 * i + 1], 0.0f) << "Z = " << Z << " point " << i;
            ASSERT_LE(values[first + 2 * i + 1], values[first + 2 * i - 1]) << "Z = " << Z << " point " << i;
        }
    }
}

TEST(RayleighFiles, FormFactorAbscissaIsMomentumTransferInInverseCmTimesAMillion) {
    // The engine multiplies the stored abscissa by 1e-6 and compares it with sin(theta/2) / lambda, lambda
    // in cm. For oxygen at x = 0.5/Å = 5e7/cm the form factor is xraylib's FF_Rayl(8, 0.5).
    const std::vector<float> values = floats(kFolder / "sf");
    const int first = firstValue(rayleigh::kFormFactorPoints, 8);
    const int n = rayleigh::kFormFactorPoints[8 - 1];
    const double x = 5e7; // 1/cm
    double interpolated = 0;
    for (int i = 1; i + 1 < n; ++i) {
        const double x0 = values[first + 2 * i] * 1e-6, x1 = values[first + 2 * i + 2] * 1e-6;
        const double f0 = values[first + 2 * i + 1], f1 = values[first + 2 * i + 3];
        if (x0 <= x && x <= x1) {
            interpolated = f0 * std::pow(f1 / f0, std::log(x / x0) / std::log(x1 / x0));
        }
    }
    EXPECT_NEAR(interpolated / FF_Rayl(8, 0.5, nullptr), 1.0, 0.01) << interpolated;
}
