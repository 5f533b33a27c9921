// The X-ray tube spectrum model.
//
// Electrons of kinetic energy T0 (keV, equal to the tube voltage in kV) enter the anode and slow down.
// Everything below is per incident electron and per steradian; emission is taken as isotropic (the
// bremsstrahlung of a thick target is nearly so below a few hundred keV because the electrons diffuse).
//
// Depth of the electrons. Along its path an electron slows down by a Thomson–Whiddington law,
// T² = T0² − C·ρs (ρs the mass path in g/cm²), whose constant is set so that the path ends at the
// Kanaya–Okayama range ρR = 2.76e-6 · A · T0^1.67 / Z^0.889 g/cm² (T0 in keV, A in g/mol; K. Kanaya and
// S. Okayama, J. Phys. D 5 (1972) 43, where R = 0.0276 A E^1.67 / (Z^0.889 ρ) µm). The electrons run
// straight in down to the depth of complete diffusion ρx_d = 40·ρR/(7·Z) and then diffuse about it
// (G. D. Archard, J. Appl. Phys. 32 (1961) 1505), so the mean mass depth at which they have the energy T is
//     ρz(T) = min(ρR · (1 − (T/T0)²), ρx_d).
// In heavy anodes this depth is a small part of the range, as the short diffusion path of their electrons
// implies; taking the whole path as the depth would harden the beam like an extra millimetre of aluminium.
// The front of the diffusing cloud keeps advancing with the path, so a film of mass thickness ρt thinner
// than the range lets the electrons go at T_exit = T0·√(1 − ρt/ρR). The range law is fitted below 50 keV
// and extrapolated above; above a few hundred kV the depths, and so the self-absorption, are indicative.
//
// Continuum (the A array). Kramers' thick-target law, dN/dE = K·Z·(T0 − E)/E photons per keV over 4π,
// says that every keV the electron loses while its energy T is above E adds K·Z/E photons per keV at E.
// Each such slice is emitted at the depth ρz(T) and attenuated on its way out:
//     dN/dE dΩ = K·Z/(4π·E) · ∫_{max(E, T_exit)}^{T0} exp(−μ(E)·s(ρz(T))) dT,
// with μ the anode's mass attenuation coefficient and s the mass path out of the anode: ρz/sin(α) for a
// reflexion anode seen at the take-off angle α, and ρt − ρz for a transmission film of mass thickness ρt
// seen along the beam; in a film the electrons emit nothing below T_exit. So A = K·Z/(4π) · (mean of
// exp(−μ·s) over the slices) and the product A·(U − E)/E gives the spectrum. K·Z = 2.2e-6·Z per keV follows from the
// thick-target efficiency η = 1.1e-9·Z·V (V in volts), the fraction of the electron energy radiated as bremsstrahlung
// (η = ∫E dN / T0 = K·Z·T0/2). The empirical constant belongs to whole thick targets, so the energy that
// backscattered electrons carry away is already accounted for.
//
// Characteristic lines (the B array). K, L1, L2 and L3 vacancies of the anode element are made
//   - by the electrons: Lotz's cross section σ = a·q·ln(T/E_edge)/(T·E_edge), a = 4.5e-14 cm² eV²
//     (W. Lotz, Z. Physik 216 (1968) 241; q electrons in the shell), integrated along the slowing-down
//     with the collision stopping power of the Bethe formula for electrons (ICRU Report 37 (1984), no
//     density effect; mean excitation energies from the same report): vacancies per keV lost =
//     (N_A/A)·σ(T)/S(T). Electrons that backscatter out of a thick target take part of this ionisation
//     with them: the yield is multiplied by 1 − η_b·w, with η_b = −0.0254 + 0.016 Z − 1.86e-4 Z² + 8.3e-7 Z³
//     the backscatter coefficient (H. Reuter, 1972) and w = 0.6 the mean energy fraction that
//     backscattered electrons of heavy targets keep. Each vacancy is emitted at the depth ρz(T).
//   - by the continuum photons above the edge that the anode absorbs (fluorescence): half of the photons
//     (those emitted into a thick anode) are absorbed near its surface; in a film the absorbed share of an
//     isotropic source at mid-film is 1 − E2(μ·ρt/2). The share that ionises the shell is its partial
//     photoionisation cross section over μ.
// Vacancies become lines with xraylib's fluorescence yields, radiative rates and line energies; L1 and L2
// vacancies first move to higher L subshells with the Coster–Kronig probabilities f12, f13, f23 (an L1
// vacancy ends in L3 with f13 + f12·f23). Vacancies that a K transition leaves in the L shell are not
// followed. Line photons are attenuated on their way out like the continuum (fluorescence made at the
// surface of a thick anode by a beam going in leaves with the factor ln(1 + x)/x, x = μ_line/(μ(E)·sin α);
// in a film it crosses half the film). Each line goes whole into the grid bin nearest its energy, as
// photons per keV of that 0.5 keV bin.
//
// Attenuation coefficients come from xraylib (CS_Total). xraylib's scattering tables end at 800 keV:
// above, Compton scattering is scaled from 800 keV with the Klein–Nishina cross section, Rayleigh
// scattering as 1/E², and photoabsorption is xraylib's own, whose tables end just below 1000 keV: the
// last grid energy takes the value at 999 keV (0.1 % lower, a negligible change).

#include "TubeModel.h"

#include "XraylibCall.h"

#include <xraylib/xraylib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double avogadro = 6.02214076e23;       // 1/mol
constexpr double electronRestKev = 510.99895;    // m c²
constexpr double betheConstant = 153.537;        // 2π r_e² m c² N_A in keV cm²/mol
constexpr double kramersPerZ = 2.2e-6;           // K in 1/keV, from η = 1.1e-9 Z V
constexpr double lotzConstant = 4.5e-20;         // a in cm² keV² (4.5e-14 cm² eV²)
constexpr double backscatterEnergyKept = 0.6;    // w above
constexpr double lastScatteringTableKev = 800.0; // end of xraylib's Compton and Rayleigh tables
constexpr double lastPhotoTableKev = 999.0;      // photoabsorption tables end between 999.5 and 1000 keV
constexpr int slowingDownSlices = 64;            // sub-intervals of every depth integral

// Mean excitation energies (keV), ICRU Report 37, for the anode elements the tables offer.
double meanExcitationKev(int z) {
    switch (z) {
    case 29:
        return 0.322;
    case 42:
        return 0.424;
    case 45:
        return 0.449;
    case 74:
        return 0.727;
    default:
        throw std::runtime_error("no mean excitation energy for anode element Z = " + std::to_string(z));
    }
}

double reuterBackscatter(int z) {
    const double zd = z;
    return -0.0254 + 0.016 * zd - 1.86e-4 * zd * zd + 8.3e-7 * zd * zd * zd;
}

double massAttenuation(int z, double energyKev) {
    if (energyKev <= lastScatteringTableKev)
        return xrlChecked("CS_Total", [&](xrl_error** e) { return CS_Total(z, energyKev, e); });
    const double photoKev = std::min(energyKev, lastPhotoTableKev);
    const double photo = xrlChecked("CS_Photo", [&](xrl_error** e) { return CS_Photo(z, photoKev, e); });
    const double compton800 =
        xrlChecked("CS_Compt", [&](xrl_error** e) { return CS_Compt(z, lastScatteringTableKev, e); });
    const double rayleigh800 =
        xrlChecked("CS_Rayl", [&](xrl_error** e) { return CS_Rayl(z, lastScatteringTableKev, e); });
    const double kleinNishina = xrlChecked("CS_KN", [&](xrl_error** e) { return CS_KN(energyKev, e); });
    const double kleinNishina800 = xrlChecked("CS_KN", [&](xrl_error** e) { return CS_KN(lastScatteringTableKev, e); });
    const double ratio = lastScatteringTableKev / energyKev;
    return photo + compton800 * kleinNishina / kleinNishina800 + rayleigh800 * ratio * ratio;
}

// ∫_lo^hi g(T)·exp(φ(T)) dT over `slices` equal sub-intervals. In each, g is taken at the middle and
// exp(φ) is integrated exactly for φ linear between the ends, which stays accurate where the attenuation
// is strong and the integrand falls by orders of magnitude within one slice.
template <class Weight, class Exponent>
double integrateAttenuated(double lo, double hi, int slices, Weight g, Exponent phi) {
    if (hi <= lo)
        return 0.0;
    const double h = (hi - lo) / slices;
    double sum = 0.0;
    double phiLo = phi(lo);
    for (int i = 0; i < slices; ++i) {
        const double a = lo + i * h;
        const double phiHi = phi(a + h);
        const double dphi = phiHi - phiLo;
        const double expIntegral = std::abs(dphi) < 1e-9 ? h * std::exp(0.5 * (phiLo + phiHi))
                                                         : h * (std::exp(phiHi) - std::exp(phiLo)) / dphi;
        sum += g(a + 0.5 * h) * expIntegral;
        phiLo = phiHi;
    }
    return sum;
}

// Exponential integral E2(x) = ∫_1^∞ exp(−x t)/t² dt: the share of an isotropic hemisphere of photons that
// crosses a slab of optical thickness x.
double exponentialIntegral2(double x) {
    if (x <= 0.0)
        return 1.0;
    const double e1 = -std::expint(-x);
    return std::clamp(std::exp(-x) - x * e1, 0.0, 1.0);
}

double gridEnergy(int k) {
    return k * tubeEnergyStepKeV;
}

// Highest grid index whose energy does not exceed the voltage.
int lastIndexAtOrBelow(double voltageKv) {
    return std::min(tubeEnergyCount - 1, static_cast<int>(std::floor(voltageKv / tubeEnergyStepKeV + 1e-9)));
}

} // namespace

struct TubeModel::Path {
    bool film = false;
    double pathPerDepth = 1.0;      // reflexion: 1/sin(take-off angle)
    double filmMassThickness = 0.0; // transmission: ρt, g/cm²
    double massRange = 0.0;         // ρR(T0), g/cm²
    double diffusionDepth = 0.0;    // depth of complete diffusion, g/cm²
    double exitEnergyKev = 0.0;     // energy of the electrons that leave a film; 0 when they stop

    // Mean mass depth of the electrons that have slowed down to `electronKev`.
    double massDepth(double electronKev, double voltageKv) const {
        const double u = electronKev / voltageKv;
        return std::min(massRange * (1.0 - u * u), diffusionDepth);
    }
    // Mass path (g/cm²) from the mass depth ρz to the surface the photons leave by.
    double massPathOut(double depth) const { return film ? filmMassThickness - depth : depth * pathPerDepth; }
};

TubeModel::TubeModel(int atomicNumber)
    : z_(atomicNumber),
      atomicWeight_(xrlChecked("AtomicWeight", [&](xrl_error** e) { return AtomicWeight(atomicNumber, e); })),
      density_(xrlChecked("ElementDensity", [&](xrl_error** e) { return ElementDensity(atomicNumber, e); })),
      excitationKev_(meanExcitationKev(atomicNumber)),
      backscatterKeep_(1.0 - reuterBackscatter(atomicNumber) * backscatterEnergyKept),
      massAttenuation_(tubeEnergyCount, 0.0) {
    for (int k = 1; k < tubeEnergyCount; ++k)
        massAttenuation_[k] = massAttenuation(z_, gridEnergy(k));

    // Photons per primary vacancy of each shell, following the Coster–Kronig transfers down the L shell.
    struct ShellData {
        int id;
        int firstLine, lastLine; // xraylib line macros of the shell, from −1 downwards
        double electrons;
    };
    const ShellData data[] = {{K_SHELL, KL1_LINE, KP5_LINE, 2.0},
                              {L1_SHELL, L1L2_LINE, L1P5_LINE, 2.0},
                              {L2_SHELL, L2L3_LINE, L2Q1_LINE, 2.0},
                              {L3_SHELL, L3M1_LINE, L3Q1_LINE, 4.0}};
    const double f12 = xrlOrZero([&](xrl_error** e) { return CosKronTransProb(z_, FL12_TRANS, e); });
    const double f13 = xrlOrZero([&](xrl_error** e) { return CosKronTransProb(z_, FL13_TRANS, e); });
    const double f23 = xrlOrZero([&](xrl_error** e) { return CosKronTransProb(z_, FL23_TRANS, e); });
    // transfer[i][j]: vacancies that end in shell j per primary vacancy in shell i (K not followed).
    const double transfer[4][4] = {{1, 0, 0, 0}, {0, 1, f12, f13 + f12 * f23}, {0, 0, 1, f23}, {0, 0, 0, 1}};

    for (int primary = 0; primary < 4; ++primary) {
        Shell shell;
        shell.id = data[primary].id;
        shell.electrons = data[primary].electrons;
        shell.edgeKev = xrlOrZero([&](xrl_error** e) { return EdgeEnergy(z_, shell.id, e); });
        if (shell.edgeKev <= 0.0)
            continue;
        for (int final = primary; final < 4; ++final) {
            const double share = transfer[primary][final];
            if (share <= 0.0)
                continue;
            const int finalShell = data[final].id;
            const double yield = xrlOrZero([&](xrl_error** e) { return FluorYield(z_, finalShell, e); });
            for (int line = data[final].firstLine; line >= data[final].lastLine; --line) {
                const double rate = xrlOrZero([&](xrl_error** e) { return RadRate(z_, line, e); });
                const double energy = xrlOrZero([&](xrl_error** e) { return LineEnergy(z_, line, e); });
                // Transitions within the L shell land in bin 0, which carries no photons.
                if (rate <= 0.0 || std::lround(energy / tubeEnergyStepKeV) < 1)
                    continue;
                shell.lines.push_back({energy, share * yield * rate, massAttenuation(z_, energy)});
            }
        }
        shell.photoFraction.assign(tubeEnergyCount, 0.0);
        for (int k = 1; k < tubeEnergyCount; ++k) {
            if (gridEnergy(k) <= shell.edgeKev)
                continue;
            const double photoKev = std::min(gridEnergy(k), lastPhotoTableKev);
            const double partial =
                xrlOrZero([&](xrl_error** e) { return CS_Photo_Partial(z_, shell.id, photoKev, e); });
            shell.photoFraction[k] = partial / massAttenuation_[k];
        }
        shells_.push_back(std::move(shell));
    }
}

double TubeModel::massRange(double energyKev) const {
    return 2.76e-6 * atomicWeight_ * std::pow(energyKev, 1.67) / std::pow(static_cast<double>(z_), 0.889);
}

TubeModel::Path TubeModel::pathFor(double voltageKv) const {
    Path path;
    path.massRange = massRange(voltageKv);
    path.diffusionDepth = 40.0 / (7.0 * z_) * path.massRange;
    return path;
}

TubeRecord TubeModel::reflexion(double voltageKv, double takeOffAngleDeg) const {
    Path path = pathFor(voltageKv);
    path.pathPerDepth = 1.0 / std::sin(takeOffAngleDeg * pi / 180.0);
    return record(voltageKv, path);
}

TubeRecord TubeModel::transmission(double voltageKv, double thicknessUm) const {
    Path path = pathFor(voltageKv);
    path.film = true;
    path.filmMassThickness = density_ * thicknessUm * 1e-4;
    const double remaining = 1.0 - path.filmMassThickness / path.massRange;
    path.exitEnergyKev = remaining > 0.0 ? voltageKv * std::sqrt(remaining) : 0.0;
    return record(voltageKv, path);
}

TubeRecord TubeModel::record(double voltageKv, const Path& path) const {
    TubeRecord out{std::vector<float>(tubeEnergyCount, 0.0f), std::vector<float>(tubeEnergyCount, 0.0f)};
    addContinuum(voltageKv, path, out);
    std::vector<double> lines(tubeEnergyCount, 0.0);
    addLines(voltageKv, path, lines);
    for (int k = 0; k < tubeEnergyCount; ++k)
        out.b[k] = static_cast<float>(tubeTableScale * lines[k]);
    return out;
}

void TubeModel::addContinuum(double voltageKv, const Path& path, TubeRecord& out) const {
    const double perSteradian = kramersPerZ * z_ / (4.0 * pi);
    const int last = lastIndexAtOrBelow(voltageKv);
    for (int k = 1; k <= last; ++k) {
        const double energy = gridEnergy(k);
        const double mu = massAttenuation_[k];
        const auto exponent = [&](double t) { return -mu * path.massPathOut(path.massDepth(t, voltageKv)); };
        double meanTransmission;
        if (voltageKv - energy < 1e-9) {
            // The Kramers factor is 0 here; keep the limit so that the coefficient stays smooth.
            meanTransmission = std::exp(exponent(voltageKv));
        } else {
            const double lowest = std::max(energy, path.exitEnergyKev);
            meanTransmission = integrateAttenuated(
                                   lowest, voltageKv, slowingDownSlices, [](double) { return 1.0; }, exponent) /
                               (voltageKv - energy);
        }
        out.a[k] = static_cast<float>(tubeTableScale * perSteradian * meanTransmission);
    }
}

double TubeModel::collisionStoppingPower(double electronKev) const {
    const double tau = electronKev / electronRestKev;
    const double gamma = tau + 1.0;
    const double beta2 = 1.0 - 1.0 / (gamma * gamma);
    const double excitation = excitationKev_ / electronRestKev;
    const double f = 1.0 - beta2 + (tau * tau / 8.0 - (2.0 * tau + 1.0) * std::log(2.0)) / (gamma * gamma);
    // The logarithm turns negative only far below the K and L edges of these anodes; the floor keeps the
    // stopping power positive should a low edge come near it.
    const double bracket = std::max(0.1, std::log(tau * tau * (tau + 2.0) / (2.0 * excitation * excitation)) + f);
    return betheConstant * z_ / atomicWeight_ / beta2 * bracket; // keV cm²/g
}

double TubeModel::ionisationsPerKev(const Shell& shell, double electronKev) const {
    if (electronKev <= shell.edgeKev)
        return 0.0;
    const double sigma =
        lotzConstant * shell.electrons * std::log(electronKev / shell.edgeKev) / (electronKev * shell.edgeKev);
    return avogadro / atomicWeight_ * sigma / collisionStoppingPower(electronKev);
}

// Vacancies per electron made by the electrons themselves, weighted by the escape of `line`.
double TubeModel::vacanciesByElectrons(const Shell& shell, const Line& line, double voltageKv, const Path& path) const {
    const auto exponent = [&](double t) {
        return -line.massAttenuation * path.massPathOut(path.massDepth(t, voltageKv));
    };
    const double lowest = std::max(shell.edgeKev, path.exitEnergyKev);
    return backscatterKeep_ *
           integrateAttenuated(
               lowest, voltageKv, slowingDownSlices, [&](double t) { return ionisationsPerKev(shell, t); }, exponent);
}

// Vacancies per electron made by the continuum photons that the anode absorbs, weighted by the escape of
// `line`.
double TubeModel::vacanciesByContinuum(const Shell& shell, const Line& line, double voltageKv, const Path& path) const {
    const double continuumPerKev = kramersPerZ * z_; // × (T0 − E)/E photons per keV over 4π
    double vacancies = 0.0;
    for (int k = 1; k <= lastIndexAtOrBelow(voltageKv); ++k) {
        const double energy = gridEnergy(k);
        const double generated =
            continuumPerKev * (voltageKv - std::max(energy, path.exitEnergyKev)) / energy * tubeEnergyStepKeV;
        if (energy <= shell.edgeKev || generated <= 0.0)
            continue;
        const double mu = massAttenuation_[k];
        double absorbed, escape;
        if (path.film) {
            absorbed = 1.0 - exponentialIntegral2(0.5 * mu * path.filmMassThickness);
            escape = std::exp(-0.5 * line.massAttenuation * path.filmMassThickness);
        } else {
            absorbed = 0.5;
            const double x = line.massAttenuation * path.pathPerDepth / mu;
            escape = std::log1p(x) / x;
        }
        vacancies += generated * absorbed * shell.photoFraction[k] * escape;
    }
    return vacancies;
}

void TubeModel::addLines(double voltageKv, const Path& path, std::vector<double>& perKev) const {
    const int last = lastIndexAtOrBelow(voltageKv);
    for (const Shell& shell : shells_) {
        if (shell.edgeKev >= voltageKv)
            continue;
        for (const Line& line : shell.lines) {
            const double vacancies =
                vacanciesByElectrons(shell, line, voltageKv, path) + vacanciesByContinuum(shell, line, voltageKv, path);
            const double photonsPerSteradian = vacancies * line.photonsPerVacancy / (4.0 * pi);
            const int bin = std::min(last, static_cast<int>(std::lround(line.energyKev / tubeEnergyStepKeV)));
            perKev[bin] += photonsPerSteradian / tubeEnergyStepKeV;
        }
    }
}
