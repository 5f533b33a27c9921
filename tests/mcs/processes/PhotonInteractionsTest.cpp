// Photon interactions against their physics: Klein-Nishina angles and energies, Rayleigh angles against
// xraylib's differential cross sections, the scattering element, rotateUz and the photoelectron angle.
// Fixed seeds; chi-square bounds five standard deviations above the mean, so they never flake.

#include "McsMaterials.h"

#include "MCS/processes/CrossSectionsBuilder.h"
#include "MCS/processes/PhotonInteractions.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <xraylib/xraylib.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// With 50 bins this gives 20000 events per bin on average, enough for the chi-square approximation
// wherever the density is not tiny.
constexpr int kEvents = 1000000;
constexpr int kBins = 50;

KissState seededState(std::uint32_t r) {
    // The same seeding that ParticleBuilder's states are tested for: a different bit is set in
    // each word, so none is zero for any r.
    return KissState{r | 1u, r | 2u, r | 4u, r | 8u, 0u, 0u, 0u};
}

Particle photonAlongZ(float energy) {
    Particle photon;
    photon.energy = energy;
    // Starting along +z makes dir.z after an event the cosine of the scattering angle, which the
    // histograms below read directly.
    photon.dir = glm::vec3(0.0f, 0.0f, 1.0f);
    photon.pos = glm::vec3(0.0f);
    photon.nb_scattering = 0;
    photon.volume_id = 0;
    photon.status = PARTICLE_ALIVE;
    return photon;
}

// Probability of each of `bins` equal bins of [lo, hi] under the density f (not normalised), by Simpson's
// rule on 64 panels per bin.
std::vector<double> binProbabilities(const std::function<double(double)>& f, double lo, double hi, int bins) {
    std::vector<double> p(bins);
    double total = 0.0;
    const int panels = 64;
    for (int b = 0; b < bins; ++b) {
        const double a = lo + (hi - lo) * b / bins;
        const double h = (hi - lo) / bins / panels;
        // Both ends of each bin are evaluated, so f must be finite at lo and hi themselves.
        double sum = f(a) + f(a + panels * h);
        for (int k = 1; k < panels; ++k) {
            // Simpson's weights run 1, 4, 2, ..., 4, 1, which requires an even number of panels.
            sum += f(a + k * h) * (k % 2 ? 4.0 : 2.0);
        }
        p[b] = sum * h / 3.0;
        total += p[b];
    }
    for (double& value : p) {
        // Dividing by the sum removes any constant factor of f, so densities can be passed in
        // whatever units they have.
        value /= total;
    }
    return p;
}

// Pearson's chi-square of the counts against the probabilities.
double chiSquare(const std::vector<long>& counts, const std::vector<double>& p) {
    long n = 0;
    for (long c : counts) {
        n += c;
    }
    double chi2 = 0.0;
    for (std::size_t b = 0; b < counts.size(); ++b) {
        // A bin of zero probability would divide by zero, so the density has to be positive
        // somewhere in each bin.
        const double expected = n * p[b];
        chi2 += (counts[b] - expected) * (counts[b] - expected) / expected;
    }
    return chi2;
}

// Mean plus five standard deviations of a chi-square of `bins` - 1 degrees of freedom.
double chiSquareBound(int bins) {
    // The probabilities are fixed in advance, so only the total count costs a degree of freedom.
    // For 50 bins: 49 + 5 * sqrt(98), about 98.5.
    const double dof = bins - 1;
    return dof + 5.0 * std::sqrt(2.0 * dof);
}

void addToHistogram(std::vector<long>& counts, double value, double lo, double hi) {
    // A value equal to hi would land one past the end: cosine 1 in [-1, 1] gives 50 of 50 bins and
    // is moved to 49. Values a rounding error below lo go to bin 0 in the same way.
    const int bin =
        std::min(static_cast<int>((value - lo) / (hi - lo) * counts.size()), static_cast<int>(counts.size()) - 1);
    ++counts[std::max(bin, 0)];
}

// Klein-Nishina dsigma/dcos(theta), up to a constant, k = E / (m c^2).
double kleinNishinaPerCosine(double k, double c) {
    // The ratio of scattered to initial energy. For k = 0 it is 1 and the result becomes 1 + c^2,
    // the Thomson shape.
    const double ratio = 1.0 / (1.0 + k * (1.0 - c));
    return ratio * ratio * (ratio + 1.0 / ratio - (1.0 - c * c));
}

} // namespace

namespace {

// The tables of one material from the generated resources folder, with the given processes (Compton,
// photoelectric, Rayleigh).
struct PhysicsScene {
    // Declared before the cross sections, whose build reads the finished materials table.
    MaterialsBuilder materials;
    CrossSectionsBuilder crossSections;
    bool processes[3];
    GlobalSimulationParameters params;

    PhysicsScene(const char* formula, float density, bool compton, bool rayleigh) : processes{compton, false, rayleigh} {
        buildMaterials(materials, {{formula, density}});
        // This refers to the scene's own array rather than to a copy, so the scene must stay in
        // place for as long as params is used.
        params.processes = processes;
        // The grid spans 10 keV to 1 MeV. A test may lower params.cs_E_min afterwards: that moves
        // the cut seen by the Compton call but leaves the table as built.
        params.cs_nb_bins = 1000;
        params.cs_E_min = 0.01f;
        params.cs_E_max = 1.0f;
        crossSections.build(QUILLON_RESOURCES_DIR, materials.h_materials, params);
    }

    unsigned bin(float energy) const { return get_CS_bin(crossSections.h_cs_table, energy); }
    void compton(Particle& photon, KissState& state) {
        // The bin is looked up from the energy before the event, since the call then lowers
        // photon.energy. The final 0 selects the scene's only material.
        ComptonUpdateParticle(photon, state, params, materials.h_materials, crossSections.h_cs_table,
                              bin(photon.energy), 0);
    }
    void rayleigh(Particle& photon, KissState& state) {
        RayleighUpdateParticle_Livermore(photon, state, materials.h_materials, crossSections.h_cs_table,
                                         bin(photon.energy), 0);
    }

    // The Compton angular density per cos(theta) that the engine should sample: each element's xraylib
    // DCS_Compt (Klein-Nishina times S(x, Z)), normalised by its xraylib cross section and weighted by the
    // element's share of the table at this energy (the engine's element choice).
    std::function<double(double)> comptonDensity(float energy) const {
        const MaterialsTable& m = materials.h_materials;
        const PhotonCrossSectionTable& t = crossSections.h_cs_table;
        const unsigned i = bin(energy);
        std::vector<std::pair<int, double>> weights;
        for (unsigned e = m.index[0]; e < m.index[0] + m.nb_elements[0]; ++e) {
            const int Z = m.mixture[e];
            // Bin i is the upper end of the interval, so i must be at least 1. Each element has
            // its own run of nb_bins values starting at Z * nb_bins, and the share is interpolated
            // between the two neighbours.
            const double share =
                m.atom_num_dens[e] * linear_interpolation(t.E_bins[i - 1], t.Compton_CSPA[Z * t.nb_bins + i - 1],
                                                          t.E_bins[i], t.Compton_CSPA[Z * t.nb_bins + i], energy);
            // xraylib's differential cross section integrates to this total, so the division
            // leaves every element with the same area and the share alone sets its weight. The
            // factor 1000 turns MeV into keV.
            weights.emplace_back(Z, share / CS_Compt(Z, energy * 1000.0, nullptr));
        }
        // Captured by value because the returned function outlives the locals of this method.
        return [weights, energy](double c) {
            // Integration nodes can pass 1 or -1 by a rounding error, for which acos would return
            // NaN.
            const double theta = std::acos(std::max(-1.0, std::min(1.0, c)));
            double sum = 0.0;
            for (const auto& [Z, w] : weights) {
                sum += w * DCS_Compt(Z, energy * 1000.0, theta, nullptr);
            }
            return sum;
        };
    }
};

} // namespace

TEST(ComptonScattering, ScatteredEnergyFollowsTheAnglePerEvent) {
    PhysicsScene water("H2O", 1000.0f, true, false);
    // Lowers the cut to 1 keV so that no photon stops here: from 10.1 keV even full backscattering
    // leaves about 9.7 keV, which the original 10 keV cut would have ended.
    water.params.cs_E_min = 0.001f;
    KissState state = seededState(12345u);
    for (int n = 0; n < 10000; ++n) {
        // Energies from 10.1 to 990.1 keV stay inside the grid.
        const float E = 0.0101f + 0.98f * kiss_uniform(state);
        Particle photon = photonAlongZ(E);
        water.compton(photon, state);
        const double k = E / 0.5109989;
        // Energy and angle of one event must obey Compton's relation: at E = 0.511 MeV and 90
        // degrees, half the energy remains. The tolerance is a few float roundings, so both must
        // come from the same draw.
        const double expected = E / (1.0 + k * (1.0 - photon.dir.z));
        ASSERT_NEAR(photon.energy, expected, 2e-6 * expected) << "E = " << E;
        ASSERT_NEAR(glm::length(photon.dir), 1.0f, 1e-5f);
        ASSERT_EQ(photon.status, PARTICLE_ALIVE);
    }
}

// Angles against xraylib's DCS_Compt, Klein-Nishina times the incoherent scattering function: binding
// suppresses forward scattering, most at low energy and in heavy elements. Free-electron Klein-Nishina is far
// off at 30 keV.
TEST(ComptonScattering, AnglesFollowKleinNishinaTimesTheScatteringFunction) {
    struct Case {
        const char* formula;
        float density;
    };
    for (const Case& c : {Case{"H2O", 1000.0f}, Case{"Pb", 11350.0f}}) {
        PhysicsScene scene(c.formula, c.density, true, false);
        scene.params.cs_E_min = 0.001f;
        for (const float energy : {0.03f, 0.1f}) {
            KissState state = seededState(777u);
            std::vector<long> counts(kBins, 0);
            for (int n = 0; n < kEvents; ++n) {
                Particle photon = photonAlongZ(energy);
                scene.compton(photon, state);
                addToHistogram(counts, photon.dir.z, -1.0, 1.0);
            }
            const double chi2 = chiSquare(counts, binProbabilities(scene.comptonDensity(energy), -1.0, 1.0, kBins));
            EXPECT_LT(chi2, chiSquareBound(kBins)) << c.formula << " at " << energy << " MeV";
            const std::string key = std::string(c.formula) + "_" + std::to_string(static_cast<int>(energy * 1000));
            RecordProperty("chi2_" + key + "keV", std::to_string(chi2));
            // At 30 keV binding matters enough to show that the test can tell the models apart:
            // the same counts must fail clearly, by ten times the bound, against free electrons.
            if (energy < 0.05f) {
                const double k = energy / 0.5109989;
                const double free = chiSquare(
                    counts, binProbabilities([k](double x) { return kleinNishinaPerCosine(k, x); }, -1.0, 1.0, kBins));
                EXPECT_GT(free, 10.0 * chiSquareBound(kBins)) << c.formula;
                RecordProperty("chi2_" + key + "keV_free_electrons", std::to_string(free));
            }
        }
    }
}

TEST(ComptonScattering, ScatteredEnergySpectrumFollowsKleinNishinaTimesTheScatteringFunction) {
    PhysicsScene water("H2O", 1000.0f, true, false);
    water.params.cs_E_min = 0.001f;
    const float energy = 0.1f;
    const double k = energy / 0.5109989;
    // The smallest energy ratio, reached at cos(theta) = -1. At 100 keV, k = 0.1957 and eps0 is
    // about 0.719, so the histogram covers just the reachable range.
    const double eps0 = 1.0 / (1.0 + 2.0 * k);
    KissState state = seededState(4242u);
    std::vector<long> counts(kBins, 0);
    for (int n = 0; n < kEvents; ++n) {
        Particle photon = photonAlongZ(energy);
        water.compton(photon, state);
        addToHistogram(counts, photon.energy / energy, eps0, 1.0);
    }
    // dsigma/deps = dsigma/dcos(theta) x dcos(theta)/deps, with cos(theta) = 1 - (1 - eps) / (k eps).
    const std::function<double(double)> perCosine = water.comptonDensity(energy);
    // cos(theta) equals 1 + 1 / k - 1 / (k eps), whose derivative is the factor 1 / (k eps^2). The
    // lambda refers to perCosine, which must therefore outlive it.
    const auto perEps = [k, &perCosine](double eps) { return perCosine(1.0 - (1.0 - eps) / (k * eps)) / (k * eps * eps); };
    const double chi2 = chiSquare(counts, binProbabilities(perEps, eps0, 1.0, kBins));
    EXPECT_LT(chi2, chiSquareBound(kBins));
    RecordProperty("chi2", std::to_string(chi2));
}

TEST(ComptonScattering, PhotonsFallingToTheCutStopWithTheirLoweredEnergy) {
    // Just 1 % above the 10 keV cut, which is left as built here, so a single event can end either
    // above or below it.
    const float energy = 0.0101f;
    PhysicsScene water("H2O", 1000.0f, true, false);
    KissState state = seededState(99u);
    int stopped = 0;
    for (int n = 0; n < 10000; ++n) {
        Particle photon = photonAlongZ(energy);
        water.compton(photon, state);
        ASSERT_LE(photon.energy, energy);
        // A photon exactly at the cut is stopped as well. The energy is compared after the event,
        // so the lowered value must be stored even for a dead photon.
        ASSERT_EQ(photon.status, photon.energy > water.params.cs_E_min ? PARTICLE_ALIVE : PARTICLE_DEAD);
        stopped += photon.status == PARTICLE_DEAD;
    }
    // A 1 % loss needs cos(theta) below about 0.49 at 10.1 keV: a large share, but not all.
    EXPECT_GT(stopped, 1000);
    EXPECT_LT(stopped, 9000);
}

namespace {

std::vector<long> rayleighCosineHistogram(PhysicsScene& scene, float energy, std::uint32_t seed) {
    // Each histogram starts from its own seed, so the result does not depend on which materials
    // ran before.
    KissState state = seededState(seed);
    std::vector<long> counts(kBins, 0);
    for (int n = 0; n < kEvents; ++n) {
        Particle photon = photonAlongZ(energy);
        scene.rayleigh(photon, state);
        addToHistogram(counts, photon.dir.z, -1.0, 1.0);
    }
    return counts;
}

} // namespace

TEST(RayleighScattering, AnglesFollowXraylibsDifferentialCrossSection) {
    struct Case {
        const char* formula;
        int Z;
        float density;
    };
    const float energy = 0.03f;
    for (const Case& c : {Case{"C", 6, 2267.0f}, Case{"Pb", 82, 11350.0f}}) {
        PhysicsScene scene(c.formula, c.density, false, true);
        const std::vector<long> counts = rayleighCosineHistogram(scene, energy, 2024u);
        const auto differential = [&c, energy](double cosTheta) {
            // The cross section is per steradian. With no dependence on azimuth the solid angle is
            // 2 pi dcos(theta), so as a function of the cosine it differs from the wanted density
            // only by a constant.
            return DCS_Rayl(c.Z, energy * 1000.0, std::acos(std::max(-1.0, std::min(1.0, cosTheta))), nullptr);
        };
        const double chi2 = chiSquare(counts, binProbabilities(differential, -1.0, 1.0, kBins));
        EXPECT_LT(chi2, chiSquareBound(kBins)) << c.formula;
        RecordProperty(std::string("chi2_") + c.formula, std::to_string(chi2));
        if (c.Z == 82) {
            // Without the form factor the angles would follow Thomson's (1 + cos^2) / 2: far off for lead.
            const double thomson =
                chiSquare(counts, binProbabilities([](double x) { return 1.0 + x * x; }, -1.0, 1.0, kBins));
            // Confirms that the chi-square reacts to a missing form factor and that the pass above
            // means something.
            EXPECT_GT(thomson, 100.0 * chiSquareBound(kBins));
            RecordProperty("chi2_Pb_thomson", std::to_string(thomson));
        }
    }
}

TEST(RayleighScattering, KeepsTheEnergyAndStopsAtTheBottomOfTheGrid) {
    PhysicsScene scene("H2O", 1000.0f, false, true);
    KissState state = seededState(5u);
    for (const float energy : {0.0123f, 0.06f, 0.9f}) {
        Particle photon = photonAlongZ(energy);
        scene.rayleigh(photon, state);
        // Exact equality: Rayleigh scattering is elastic, so the energy must not even be rounded.
        EXPECT_EQ(photon.energy, energy);
        EXPECT_EQ(photon.status, PARTICLE_ALIVE);
        EXPECT_NEAR(glm::length(photon.dir), 1.0f, 1e-5f);
    }
    // The lowest grid energy itself, where there is no interval below to interpolate in.
    Particle bottom = photonAlongZ(0.01f);
    // Kept to show that the stopped photon used no random number; its direction must be unchanged
    // too.
    const KissState before = state;
    scene.rayleigh(bottom, state);
    EXPECT_EQ(bottom.status, PARTICLE_DEAD);
    EXPECT_EQ(bottom.dir, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(state.x, before.x) << "no draw";
}

// The element of a Compton or Rayleigh event in water: hydrogen by its share of atom density times the
// process's cross section per atom, between two grid energies, where the material's total is interpolated.
TEST(ScatteringElement, ChoiceFollowsAtomDensitiesTimesCrossSections) {
    const std::vector<float> rayleighData = load_Rayleigh_CS_data(QUILLON_RESOURCES_DIR);
    struct Case {
        bool compton;
        unsigned seed;
        double relativeTolerance; // beside 5 sigma: the interpolated total against the exact per-atom sum
    };
    for (const Case& c : {Case{true, 32u, 2e-3}, Case{false, 31u, 1e-3}}) {
        PhysicsScene water("H2O", 1000.0f, c.compton, !c.compton);
        const PhotonCrossSectionTable& t = water.crossSections.h_cs_table;
        const MaterialsTable& m = water.materials.h_materials;
        const unsigned i = 300;
        // Midway between two grid energies, so that the interpolation of the table really enters
        // and the test is not run on a tabulated point.
        const float E = 0.5f * (t.E_bins[i - 1] + t.E_bins[i]);
        // Computed directly at E rather than read from the table, which makes the expected share
        // independent of the interpolation being tested.
        const auto perAtom = [&](unsigned short Z) {
            return static_cast<double>(c.compton ? Compton_CSPA_standard(E, Z)
                                                 : Rayleigh_CSPA_Livermore(rayleighData.data(), E, Z));
        };
        // Relies on the element order of the table: entry 0 is hydrogen and entry 1 oxygen, as in
        // the formula.
        const double hydrogen = m.atom_num_dens[0] * perAtom(1);
        const double expected = hydrogen / (hydrogen + m.atom_num_dens[1] * perAtom(8));
        KissState state = seededState(c.seed);
        long hydrogenChosen = 0;
        for (int n = 0; n < kEvents; ++n) {
            const unsigned short Z =
                c.compton ? comptonElement(m, t, i, 0, E, state) : rayleighElement(m, t, i, 0, E, state);
            hydrogenChosen += Z == 1;
        }
        // Standard deviation of a fraction from kEvents independent choices; at most 0.0005 for a
        // million.
        const double sigma = std::sqrt(expected * (1.0 - expected) / kEvents);
        // The statistical and the interpolation allowance are added, since the second does not
        // shrink with more events.
        EXPECT_NEAR(static_cast<double>(hydrogenChosen) / kEvents, expected,
                    5.0 * sigma + c.relativeTolerance * expected)
            << (c.compton ? "Compton" : "Rayleigh");
    }
}

TEST(RotateUz, ExpressesALocalDirectionInTheGlobalFrame) {
    const glm::vec3 u = glm::normalize(glm::vec3(0.3f, -0.4f, 0.866f));
    struct Case {
        glm::vec3 d;
        glm::vec3 expected; // NaN x: check length and angle only
    };
    const float nan = std::nanf("");
    // The first three cases have known results: +z changes nothing, -z is a half turn about y, and
    // +x is a quarter turn about y that takes z to x. Along z the azimuth of d is undefined, so
    // these values also pin the chosen convention.
    const Case cases[] = {
        {{0.0f, 0.0f, 1.0f}, u},
        {{0.0f, 0.0f, -1.0f}, {-u.x, u.y, -u.z}},
        {{1.0f, 0.0f, 0.0f}, {u.z, u.y, -u.x}},
        {glm::normalize(glm::vec3(0.2f, 0.7f, -0.3f)), {nan, 0.0f, 0.0f}},
        {glm::normalize(glm::vec3(-0.6f, 0.1f, 0.4f)), {nan, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // The local direction comes first and the axis it is relative to second; swapping them
        // still returns a unit vector with the same angle between them.
        const glm::vec3 r = rotateUz(u, c.d);
        EXPECT_NEAR(glm::length(r), 1.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(r, c.d), u.z, 1e-6f) << "angle to d is the local polar angle";
        if (!std::isnan(c.expected.x)) {
            EXPECT_NEAR(glm::distance(r, c.expected), 0.0f, 1e-6f);
        }
    }
}

TEST(PhotoelectronAngle, CosinesFollowSauterGavrila) {
    for (const float T : {0.01f, 0.1f}) {
        // T is the electron's kinetic energy in MeV. For 0.1 this gives gamma 1.196, beta 0.548
        // and b about -0.094.
        const double gamma = 1.0 + T / 0.5109989;
        const double beta = std::sqrt(gamma * gamma - 1.0) / gamma;
        const double b = 0.5 * gamma * (gamma - 1.0) * (gamma - 2.0);
        const auto density = [beta, b](double c) {
            const double term = 1.0 - beta * c;
            return (1.0 - c * c) * (1.0 + b * term) / std::pow(term, 4);
        };
        const std::vector<double> p = binProbabilities(density, -1.0, 1.0, 2000);
        double mean = 0.0, second = 0.0;
        for (int k = 0; k < 2000; ++k) {
            // Centre of bin k, each 0.001 wide: k = 0 gives -0.9995. The 2000 bins are fine enough
            // to take the moments from the centres.
            const double c = -1.0 + (k + 0.5) / 1000.0;
            mean += p[k] * c;
            second += p[k] * c * c;
        }
        KissState state = seededState(8u);
        Particle photon = photonAlongZ(0.05f);
        double sum = 0.0;
        for (int n = 0; n < kEvents; ++n) {
            const float c = Photoelec_ElecCosThetaDistribution(photon, state, T);
            ASSERT_GE(c, -1.0f);
            ASSERT_LE(c, 1.0f);
            sum += c;
        }
        // Standard error of the sample mean, from the variance of the reference density rather
        // than of the sample.
        const double sigma = std::sqrt((second - mean * mean) / kEvents);
        EXPECT_NEAR(sum / kEvents, mean, 5.0 * sigma + 1e-3) << T << " MeV";
    }
    KissState state = seededState(8u);
    Particle photon = photonAlongZ(0.05f);
    // 3 MeV gives gamma of about 6.87, where the electron is taken to go straight forward, so the
    // cosine is exactly 1.
    EXPECT_EQ(Photoelec_ElecCosThetaDistribution(photon, state, 3.0f), 1.0f) << "gamma above 5";
}
