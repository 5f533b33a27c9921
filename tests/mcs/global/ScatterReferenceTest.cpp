// Scatter behind 20 cm of water against an independent Monte Carlo (tests/data/scatter-reference.txt, written
// by tools/scatter-reference/spr_reference.py from xraylib cross sections, Klein-Nishina times S(x, Z) and
// F(x, Z)^2 rejection): the scatter-to-primary ratio over the central 6 cm x 6 cm of a 32 cm field, by photon
// counts and by energy, within 5 %.
//
// The scene is the reference's: source 1 m before the origin, detector 0.5 m behind it, the slab's back face
// 5 cm before the detector, the same source lines. The scatter comes from the engine's transport; the primary
// is its expectation from the engine's own source and attenuation table (the mean of exp(-mu L) over source
// photons aimed at the centre), whose transport the narrow-beam tests check, and which the transported
// primary must match.

#include "McsRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using mcsrun::RunSetup;
using mcsrun::SimulationRun;

namespace {

constexpr float kCentreHalf = 0.03f;  // metres
constexpr float kThickness = 0.20f;   // metres
constexpr float kGap = 0.05f;         // metres, slab to detector
constexpr unsigned kPassPhotons = 2500000;

struct ReferenceCase {
    std::vector<float> energiesKeV;
    std::vector<float> weights;
    std::map<std::string, std::pair<double, double>> values; // name: value, standard deviation
};

std::map<std::string, ReferenceCase> readReference() {
    std::ifstream in(QUILLON_TEST_DATA_DIR "/scatter-reference.txt");
    if (!in) {
        throw std::runtime_error("cannot read " QUILLON_TEST_DATA_DIR "/scatter-reference.txt");
    }
    std::map<std::string, ReferenceCase> cases;
    ReferenceCase* current = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string kind, name;
        fields >> kind;
        if (kind == "case") {
            fields >> name;
            current = &cases[name];
        } else if (kind == "line" && current) {
            float energy = 0, weight = 0;
            fields >> energy >> weight;
            current->energiesKeV.push_back(energy);
            current->weights.push_back(weight);
        } else if (kind == "value" && current) {
            double value = 0, sd = 0;
            fields >> name >> value >> sd;
            current->values[name] = {value, sd};
        }
    }
    return cases;
}

// Tallies over the central square of the detector, per source photon.
struct CentreTally {
    double primary = 0, scatter = 0, scatterEnergy = 0, scatterEnergy2 = 0;
    double photons = 0;

    void add(const ParticleBuilder& stack) {
        for (unsigned i = 0; i < stack.nb_particles; ++i) {
            const Particle& p = stack.particles[i];
            if (p.status != PARTICLE_DETECTED || std::abs(p.pos.x) >= kCentreHalf ||
                std::abs(p.pos.y) >= kCentreHalf) {
                continue;
            }
            if (p.nb_scattering == 0) {
                primary += 1;
            } else {
                scatter += 1;
                scatterEnergy += p.energy;
                scatterEnergy2 += static_cast<double>(p.energy) * p.energy;
            }
        }
        photons += stack.nb_particles;
    }
};

// The expected primary per source photon, counted and weighted by energy (MeV): over fresh primaries of the
// engine's source, exp(-mu(E) L) for those aimed at the central square, L the chord through the slab.
std::pair<double, double> expectedPrimary(SimulationRun& run, unsigned photons) {
    auto stack = std::make_shared<ParticleBuilder>();
    stack->init(photons, 12345u, false);
    run.builder.source->cpu_generate_primaries(stack);
    const PhotonCrossSectionTable& t = run.builder.cs_builder.h_cs_table;
    const double detectorZ = run.setup.objectDetector;
    double counts = 0, energy = 0;
    for (unsigned i = 0; i < photons; ++i) {
        const Particle& p = stack->particles[i];
        const double reach = (detectorZ - p.pos.z) / p.dir.z;
        const double x = p.pos.x + reach * p.dir.x, y = p.pos.y + reach * p.dir.y;
        if (std::abs(x) >= kCentreHalf || std::abs(y) >= kCentreHalf) {
            continue;
        }
        const double mu = mcsrun::totalAttenuationPerMm(t, 0, p.energy);
        const double survival = std::exp(-mu * 1000.0 * kThickness / p.dir.z);
        counts += survival;
        energy += survival * p.energy;
    }
    return {counts / photons, energy / photons};
}

// A water slab across the whole field before the detector, the source lines of the reference case.
struct ReferenceSlabRun : SimulationRun {
    ReferenceSlabRun(const RunSetup& s, const ReferenceCase& reference) : SimulationRun(s) {
        std::vector<float> energiesEv;
        for (const float e : reference.energiesKeV) {
            energiesEv.push_back(e * 1000.0f);
        }
        builder.source->set_energySpectrum(energiesEv, reference.weights);
        const float half = static_cast<float>(s.pixels) * s.pixelSize / 2 - 1e-4f;
        const float back = static_cast<float>(s.objectDetector) - kGap - 1e-5f;
        builder.addObject(mcsrun::box(glm::vec3(0.0f, 0.0f, back - kThickness / 2), glm::vec3(half, half, kThickness / 2)),
                          0, water(), glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
        finish();
    }
};

struct ReferenceRun {
    const char* name;
    unsigned passes; // of kPassPhotons: the tube's scatter is fainter, it takes twice the photons
};

void PrintTo(const ReferenceRun& r, std::ostream* os) {
    *os << r.name;
}

class ScatterReference : public testing::TestWithParam<ReferenceRun> {};

TEST_P(ScatterReference, ScatterToPrimaryRatioBehindTwentyCentimetresOfWater) {
    const char* name = GetParam().name;
    const std::map<std::string, ReferenceCase> cases = readReference();
    ASSERT_EQ(cases.count(name), 1u);
    const ReferenceCase& reference = cases.at(name);

    RunSetup s = mcsrun::largeFieldSetup(60e3, kPassPhotons); // the reference's lines replace the 60 keV
    s.threads = 4;
    ReferenceSlabRun run(s, reference);
    CentreTally tally;
    for (unsigned pass = 0; pass < GetParam().passes; ++pass) {
        run.pass();
        tally.add(*run.builder.particle_builder);
    }
    const auto [primary, primaryEnergy] = expectedPrimary(run, 20000000);

    // The transported primary is the expected one.
    const double transported = tally.primary / tally.photons;
    EXPECT_NEAR(transported, primary, 5.0 * std::sqrt(tally.primary) / tally.photons);
    std::printf("%s per source photon: primary %.5g (transported %.5g), scatter %.5g\n", name, primary,
                transported, tally.scatter / tally.photons);

    struct Ratio {
        const char* name;
        double engine, engineSd;
    };
    const Ratio ratios[] = {
        {"spr_counts", tally.scatter / tally.photons / primary, std::sqrt(tally.scatter) / tally.photons / primary},
        {"spr_energy", tally.scatterEnergy / tally.photons / primaryEnergy,
         std::sqrt(tally.scatterEnergy2) / tally.photons / primaryEnergy},
    };
    for (const Ratio& r : ratios) {
        ASSERT_EQ(reference.values.count(r.name), 1u) << r.name;
        const auto [expected, expectedSd] = reference.values.at(r.name);
        // The 5 % bound holds the two runs' statistics (together about 1 %) and the models' spread: the
        // engine's photoelectric cross section (the Sandia parameterisation) lies 2 to 5 % below xraylib's
        // for oxygen from 20 to 60 keV, which leaves about 2 % more scatter, most of it in the tube's case.
        EXPECT_NEAR(r.engine, expected, 0.05 * expected) << r.name;
        std::printf("%s %s: engine %.4f +- %.4f, reference %.4f +- %.4f (%+.1f %%)\n", name, r.name, r.engine,
                    r.engineSd, expected, expectedSd, 100.0 * (r.engine / expected - 1.0));
        RecordProperty(std::string(name) + "_" + r.name, std::to_string(r.engine));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScatterReference, testing::Values(ReferenceRun{"line60", 4}, ReferenceRun{"tube80", 8}));

} // namespace
