// Tube output on the generated tables as a function of its settings: a continuous setting gives a
// continuous output, at table values and between them, and the spectrum falls to its end-point without a
// notch.

#include "SpectrumFixtures.h"
#include "renderer/Spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <string>

namespace {

enum class Setting { Voltage, Second };

struct TubeSetting {
    TubeKind kind;
    const char* anode;
    double voltageKv;
    double second; // anode angle (degrees) or anode thickness (micrometres)
    std::string label() const {
        std::ostringstream out;
        out << (kind == TubeKind::Reflexion ? "reflexion " : "transmission ") << anode << " " << voltageKv << " kV "
            << second << (kind == TubeKind::Reflexion ? " deg" : " um");
        return out.str();
    }
};

Spectrum tubeSpectrum(const TubeSetting& s) {
    Spectrum spectrum;
    spectrum.initTubeSource(s.kind, generatedResources(), s.anode, s.voltageKv * 1000, s.second, 1, 1);
    return spectrum;
}

double total(TubeSetting s, Setting varied, double value) {
    (varied == Setting::Voltage ? s.voltageKv : s.second) = value;
    return tubeSpectrum(s).totalFlux;
}

} // namespace

// Around whole values, table values or not, the total photon output moves by no more than a small share of
// what it moves between the neighbouring whole values: no step at a whole kilovolt, degree or micrometre.
TEST(TubeContinuity, TotalsFollowVoltageAngleAndThicknessWithoutSteps) {
    const struct {
        TubeSetting tube;
        Setting varied;
        double whole; // the whole value checked, with its neighbours one unit below and above
    } cases[] = {
        {{TubeKind::Transmission, "Tungsten", 0, 10}, Setting::Voltage, 4},
        {{TubeKind::Transmission, "Tungsten", 0, 10}, Setting::Voltage, 6},
        {{TubeKind::Transmission, "Tungsten", 0, 10}, Setting::Voltage, 10},
        {{TubeKind::Transmission, "Tungsten", 0, 10}, Setting::Voltage, 19},
        {{TubeKind::Transmission, "Tungsten", 0, 10}, Setting::Voltage, 20},
        {{TubeKind::Transmission, "Tungsten", 100, 0}, Setting::Second, 4},
        {{TubeKind::Transmission, "Tungsten", 100, 0}, Setting::Second, 5},
        {{TubeKind::Transmission, "Tungsten", 100, 0}, Setting::Second, 12},
        {{TubeKind::Reflexion, "Tungsten", 0, 12}, Setting::Voltage, 25},
        {{TubeKind::Reflexion, "Tungsten", 0, 12}, Setting::Voltage, 100},
        {{TubeKind::Reflexion, "Tungsten", 0, 20}, Setting::Voltage, 225},
        {{TubeKind::Reflexion, "Tungsten", 0, 30}, Setting::Voltage, 300},
        {{TubeKind::Reflexion, "Tungsten", 100, 0}, Setting::Second, 12},
        {{TubeKind::Reflexion, "Tungsten", 225, 0}, Setting::Second, 15},
        {{TubeKind::Reflexion, "Molybdenum", 0, 16}, Setting::Voltage, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tube.label() + (c.varied == Setting::Voltage ? ", voltage " : ", second value ") +
                     std::to_string(c.whole));
        const double below = total(c.tube, c.varied, c.whole - 1);
        const double at = total(c.tube, c.varied, c.whole);
        const double above = total(c.tube, c.varied, c.whole + 1);
        ASSERT_GT(at, 0.0);
        // Over a hundredth of a unit, a continuous output moves by about a hundredth of the change per unit.
        for (const double centre : {c.whole, c.whole + 0.5}) {
            const double unitChange = std::max(std::abs(at - below), std::abs(above - at));
            const double step =
                std::abs(total(c.tube, c.varied, centre + 0.01) - total(c.tube, c.varied, centre - 0.01));
            EXPECT_LE(step, 0.05 * unitChange + 1e-6 * at) << "around " << centre;
        }
    }
}

// Over the last kiloelectronvolt below the end-point, and between voltages from the table voltage below it,
// where the lower record ends, the spectrum only falls, and smoothly: over the factor (U − E)/E by which the
// continuum falls to the end-point U, neighbouring bins differ by little (a notch would halve it).
TEST(TubeContinuity, SpectraFallMonotonicallyToTheEndPoint) {
    const TubeSetting cases[] = {
        {TubeKind::Reflexion, "Tungsten", 100, 12},       {TubeKind::Reflexion, "Tungsten", 101, 12},
        {TubeKind::Reflexion, "Tungsten", 100.7, 17.5},   {TubeKind::Reflexion, "Tungsten", 160, 30},
        {TubeKind::Reflexion, "Tungsten", 225, 5},        {TubeKind::Reflexion, "Tungsten", 299.3, 20},
        {TubeKind::Reflexion, "Molybdenum", 28.4, 16},    {TubeKind::Reflexion, "Copper", 40.5, 12},
        {TubeKind::Transmission, "Tungsten", 19.5, 10},   {TubeKind::Transmission, "Tungsten", 100, 4.5},
        {TubeKind::Transmission, "Tungsten", 131.3, 1.5},
    };
    for (const TubeSetting& c : cases) {
        SCOPED_TRACE(c.label());
        const Spectrum spectrum = tubeSpectrum(c);
        const double endPointEv = c.voltageKv * 1000;
        const std::vector<float>& voltages = tubeTableAxes(c.kind).voltagesKv;
        const float tableVoltageBelow =
            *std::prev(std::upper_bound(voltages.begin(), voltages.end(), static_cast<float>(c.voltageKv)));
        const double fromEv = std::min(endPointEv - 1000, 1000.0 * tableVoltageBelow);
        int checked = 0;
        for (std::size_t i = 0; i + 1 < spectrum.energies.size(); ++i) {
            if (spectrum.energies[i] < fromEv || spectrum.energies[i + 1] > endPointEv)
                continue;
            EXPECT_LE(spectrum.sourceSpectrum[i + 1], spectrum.sourceSpectrum[i])
                << spectrum.energies[i + 1] << " eV after " << spectrum.energies[i] << " eV";
            ++checked;
            if (spectrum.energies[i + 1] >= endPointEv)
                continue;
            const auto overKramers = [&](std::size_t bin) {
                const double e = spectrum.energies[bin];
                return spectrum.sourceSpectrum[bin] / ((endPointEv - e) / e);
            };
            EXPECT_NEAR(overKramers(i + 1) / overKramers(i), 1.0, 0.2)
                << spectrum.energies[i + 1] << " eV after " << spectrum.energies[i] << " eV";
        }
        EXPECT_GE(checked, 1);
        EXPECT_GT(spectrum.sourceSpectrum[static_cast<std::size_t>(endPointEv / 500) - 2], 0.0f);
    }
}
