// Per-atom photon cross sections against independent references: the Klein-Nishina formula and xraylib.

#include "MCS/processes/PhotonCrossSections.h"
#include "MCS/processes/PhotonAtomicData.h"

#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <vector>

namespace {

// 1 barn is 1e-24 cm2, or 1e-22 mm2; dividing the engine's mm2 by this gives barn.
constexpr double kMm2PerBarnD = 1e-22;

// Klein-Nishina cross section per free electron in barn, k = E / (m c^2).
double kleinNishinaBarn(double k) {
    const double re2 = 0.0794077; // classical electron radius squared, barn
    const double a = 1.0 + 2.0 * k;
    // k must be above 0, since the terms divide by k and k * k. At 100 keV, k = 0.1957 and the
    // result is 0.4927 barn, already below the low-energy limit of 0.6652 barn.
    return 2.0 * M_PI * re2 *
           ((1.0 + k) / (k * k) * (2.0 * (1.0 + k) / a - std::log(a) / k) + std::log(a) / (2.0 * k) -
            (1.0 + 3.0 * k) / (a * a));
}

// Takes any of the xraylib functions that share this signature and return barn per atom. No error
// object is passed, so a failed call shows only as a returned 0.
double xraylibBarn(double (*crossSection)(int, double, xrl_error**), int Z, double energyKeV) {
    return crossSection(Z, energyKeV, nullptr);
}

} // namespace

TEST(PhotonCrossSections, ComptonPerElectronOfHydrogenAt100keVIsKleinNishina) {
    const double kn = kleinNishinaBarn(0.1 / 0.5109989);
    // The reference formula is checked against a known value first, before it is used to judge the
    // engine.
    EXPECT_NEAR(kn, 0.4927, 0.0001);
    // Hydrogen has one electron, so its cross section per atom can be compared directly with the
    // one per electron.
    EXPECT_NEAR(Compton_CSPA_standard(0.1f, 1) / kMm2PerBarnD, kn, 0.01 * kn);
}

TEST(PhotonCrossSections, AgreeWithXraylibWithinTheModelsSpread) {
    struct Case {
        const char* process;
        int Z;
        double energyKeV;
        double tolerance; // relative
    };
    const Case cases[] = {
        {"photoelectric", 82, 100.0, 0.10}, {"photoelectric", 82, 30.0, 0.10}, {"photoelectric", 26, 60.0, 0.10},
        {"photoelectric", 8, 30.0, 0.10},   {"compton", 6, 10.0, 0.03},        {"compton", 8, 12.0, 0.03},
        {"compton", 82, 100.0, 0.03},       {"rayleigh", 8, 50.0, 0.02},       {"rayleigh", 44, 50.0, 0.02},
        {"rayleigh", 82, 30.0, 0.02},
        // The Compton fit from 30 keV on, where scatter imaging lives: within 3 % of xraylib's CS_Compt for
        // light and heavy elements (below 20 keV it strays further: hydrogen -10 % at 20 keV, -24 % at 10 keV;
        // aluminium to copper +4 to +12 % at 10 keV).
        {"compton", 1, 40.0, 0.03},         {"compton", 13, 30.0, 0.03},       {"compton", 29, 40.0, 0.03},
        {"compton", 74, 60.0, 0.03},        {"compton", 82, 30.0, 0.03},
    };
    const std::vector<float> rayleighData = load_Rayleigh_CS_data(QUILLON_RESOURCES_DIR);
    for (const Case& c : cases) {
        // The engine works in MeV and xraylib in keV, so both energies are kept: 100 keV becomes
        // 0.1 here.
        const float E = static_cast<float>(c.energyKeV * 1e-3);
        const auto Z = static_cast<unsigned short>(c.Z);
        double ours = 0.0;
        double reference = 0.0;
        // The process name selects the pair of functions to compare; a name other than the first
        // two falls through to Rayleigh.
        if (std::string(c.process) == "photoelectric") {
            ours = Photoelec_CSPA_standard(E, Z);
            reference = xraylibBarn(CSb_Photo, c.Z, c.energyKeV);
        } else if (std::string(c.process) == "compton") {
            ours = Compton_CSPA_standard(E, Z);
            reference = xraylibBarn(CSb_Compt, c.Z, c.energyKeV);
        } else {
            ours = Rayleigh_CSPA_Livermore(rayleighData.data(), E, Z);
            reference = xraylibBarn(CSb_Rayl, c.Z, c.energyKeV);
        }
        // The tolerance is a fraction of the reference, so the same 0.03 suits hydrogen and lead
        // although their cross sections differ by orders of magnitude.
        EXPECT_NEAR(ours / kMm2PerBarnD, reference, c.tolerance * reference)
            << c.process << " Z = " << c.Z << " at " << c.energyKeV << " keV";
    }
}

TEST(PhotonCrossSections, VanishWhereTheModelsEnd) {
    const std::vector<float> rayleighData = load_Rayleigh_CS_data(QUILLON_RESOURCES_DIR);
    EXPECT_EQ(Photoelec_CSPA_standard(13.0e-6f, 8), 0.0f) << "below oxygen's ionisation potential, 13.62 eV";
    EXPECT_EQ(Photoelec_CSPA_standard(9.0e-6f, 3), 0.0f) << "below 10 eV";
    // 14 eV lies just above oxygen's potential, which shows that the zero at 13 eV comes from the
    // threshold and not from a wider cut.
    EXPECT_GT(Photoelec_CSPA_standard(14.0e-6f, 8), 0.0f);
    EXPECT_EQ(Compton_CSPA_standard(0.05f, 0), 0.0f);
    EXPECT_EQ(Compton_CSPA_standard(0.9e-4f, 8), 0.0f);
    // 200 eV is inside the file, whose energies start at 100 eV, so this zero is a limit of the
    // lookup and not the end of the data.
    EXPECT_EQ(Rayleigh_CSPA_Livermore(rayleighData.data(), 2.0e-4f, 8), 0.0f);
}

TEST(PhotonCrossSections, InterpolationHelpers) {
    struct Case {
        float x, linear, loglog;
    };
    // Between (1, 10) and (100, 1000): linear in y, and y = 10 x in log-log.
    const Case cases[] = {{0.5f, 10.0f, 10.0f},    {1.0f, 10.0f, 10.0f},       {10.0f, 100.0f, 100.0f},
                          {50.5f, 505.0f, 505.0f}, {100.0f, 1000.0f, 1000.0f}, {200.0f, 1000.0f, 1000.0f}};
    for (const Case& c : cases) {
        // The argument orders differ: the linear helper takes x last, the log-log helper takes it
        // first. Outside the two points both hold the nearer end value, so 0.5 gives 10 and 200
        // gives 1000.
        EXPECT_FLOAT_EQ(linear_interpolation(1.0f, 10.0f, 100.0f, 1000.0f, c.x), c.linear) << c.x;
        EXPECT_NEAR(loglog_interpolation(c.x, 1.0f, 10.0f, 100.0f, 1000.0f), c.loglog, 1e-4f * c.loglog) << c.x;
    }
    // A power law is exact in log-log: y = x^-3 between 2 and 8.
    EXPECT_NEAR(loglog_interpolation(4.0f, 2.0f, 0.125f, 8.0f, 1.0f / 512.0f), 1.0f / 64.0f, 1e-7f);
}

TEST(PhotonCrossSections, FormFactorLookupAtMomentumTransfer) {
    const std::vector<float> sf = load_Rayleigh_SF_data(QUILLON_RESOURCES_DIR);
    struct Case {
        int Z;
        double inverseAngstrom;
    };
    const Case cases[] = {{6, 0.1}, {6, 0.5}, {8, 1.0}, {82, 0.3}, {82, 2.0}};
    // At zero momentum transfer the form factor is Z exactly, hence the equality without
    // tolerance.
    EXPECT_EQ(Rayleigh_SF_Livermore(sf.data(), 0.0f, 82), 82.0f);
    for (const Case& c : cases) {
        // 1 Å is 1e-8 cm, so 0.5/Å becomes 5e7/cm for the engine, while xraylib takes the value
        // per Å.
        const float x = static_cast<float>(c.inverseAngstrom * 1e8); // 1/cm
        const double reference = FF_Rayl(c.Z, c.inverseAngstrom, nullptr);
        EXPECT_NEAR(Rayleigh_SF_Livermore(sf.data(), x, c.Z), reference, 0.01 * reference)
            << "Z = " << c.Z << " at " << c.inverseAngstrom << "/Å";
    }
}

// The bisection of the Rayleigh files finds, for every element, the interval that stepping pair by pair
// finds: at each abscissa, between abscissae and beyond both ends. Its precondition, ascending abscissae, is
// checked on the shipped files.
TEST(PhotonCrossSections, RayleighLookupsFindTheStepwiseInterval) {
    const std::vector<float> cs = load_Rayleigh_CS_data(QUILLON_RESOURCES_DIR);
    const std::vector<float> sf = load_Rayleigh_SF_data(QUILLON_RESOURCES_DIR);
    struct File {
        const char* name;
        const std::vector<float>& data;
        int (*firstOf)(unsigned);
        int (*countOf)(unsigned);
    };
    // The lambdas capture nothing, so they convert to the plain function pointers of File; they
    // also bring the layout functions to one common return type.
    const File files[] = {
        {"cross sections", cs, [](unsigned Z) { return int(Rayleigh_LV_CS_CumulIntervals(Z)); },
         [](unsigned Z) { return int(Rayleigh_LV_CS_NbIntervals(Z)); }},
        {"form factors", sf, [](unsigned Z) { return int(Rayleigh_LV_SF_CumulIntervals(Z)); },
         [](unsigned Z) { return int(Rayleigh_LV_SF_NbIntervals(Z)); }},
    };
    for (const File& f : files) {
        for (unsigned Z = 1; Z < atomicdata::kElementSlots; ++Z) {
            const int first = f.firstOf(Z);
            const int count = f.countOf(Z);
            // Without pairs, last would lie before first and the lookup would have no valid range.
            if (count == 0) {
                continue;
            }
            // Index of the last abscissa, not of the last float: three pairs from 0 have abscissae
            // at 0, 2 and 4.
            const int last = first + 2 * count - 2;
            // These two lie below every abscissa and close to the largest float, so both ends of
            // the range are probed.
            std::vector<float> probes = {-1.0f, 3.4e38f};
            for (int k = first; k <= last; k += 2) {
                // The first test keeps k - 2 from reaching into the previous element. Equal
                // neighbours are allowed; only a descent breaks the bisection.
                ASSERT_TRUE(k == first || f.data[k - 2] <= f.data[k]) << f.name << ", Z = " << Z << " at " << k;
                probes.push_back(f.data[k]);
                if (k > first) {
                    probes.push_back(0.5f * (f.data[k - 2] + f.data[k]));
                }
            }
            for (const float probe : probes) {
                const auto below = [&](int j) { return f.data[j] < probe; };
                int stepwise = first;
                // Stops at the first abscissa not below the probe, or at last when all before it
                // are below. The comparison is strict, so a probe equal to an abscissa stops
                // there, and at the earlier of two equal ones.
                while (stepwise < last && below(stepwise)) {
                    stepwise += 2;
                }
                ASSERT_EQ(firstPairNotBelow(first, last, below), stepwise)
                    << f.name << ", Z = " << Z << " at " << probe;
            }
        }
    }
}
