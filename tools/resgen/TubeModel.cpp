// The X-ray tube spectrum model.
//
// Electrons of kinetic energy T0 (keV, equal to the tube voltage in kV) enter the anode and slow down.
// Everything below is per incident electron; the tables hold photons per steradian in the direction of the
// central ray (side-on to the electron beam for a reflexion anode, along it for a transmission film).
//
// Slowing down and depth (the φ(ρz) law). The mass path an electron runs while slowing down from T0 to T
// follows the Kanaya–Okayama range ρR(T) = 2.76e-6 · A · T^1.67 / Z^0.889 g/cm² (T in keV, A in g/mol;
// K. Kanaya and S. Okayama, J. Phys. D 5 (1972) 43): s(T) = ρR(T0) − ρR(T). Electrons scatter as they go,
// so at each energy T they lie at depths spread exponentially about a mean depth that is a fixed share c
// of the path run, ρz̄(T) = c · s(T) · cos θ, θ the angle of incidence (the anode angle for a reflexion
// anode, 0 for a film). Photons of mass attenuation μ made at that energy leave a thick anode seen at the
// take-off angle α with the mean transmission 1/(1 + μ ρz̄/sin α); in a film of mass thickness ρt the
// depth distribution ends at the back face, which the photons leave through ρt − ρz. Electrons leave a
// film once they have run its mass thickness, at T_exit with s(T_exit) = ρt.
//
// Backscatter. A share η_b of the electrons leaves a thick anode again (η_b = −0.0254 + 0.016 Z
// − 1.86e-4 Z² + 8.3e-7 Z³, H. Reuter, 1972), with energies spread evenly between 0.3·T0 and T0 (a mean
// of 0.65·T0, as for heavy targets). Of the electrons that reach the energy T, the share 1 − η_b·min(1,
// (1 − T/T0)/0.7) is still inside; only these emit and ionise at T.
//
// Continuum (the A array). The bremsstrahlung cross section per photon energy k of an electron of speed
// β is Z²·χ/(β² k), with the scaled cross section χ = χ̄·(1 + b·β²·(1 − k/T)): nearly flat for slow
// electrons in heavy atoms, rising for the soft photons of fast ones (S. M. Seltzer and M. J. Berger,
// At. Data Nucl. Data Tables 35 (1986) 345 tabulate it). Per keV lost, an electron makes
// (N_A/A)·Z²·χ/(β² k S(T)) photons per keV, S the collision stopping power of Bethe's formula (ICRU
// Report 37 (1984), no density effect; radiative losses are below 2 % here). Electrons that still move
// along the beam radiate as a dipole retarded by their speed, sin²ϑ/(1 − β cos ϑ)², strongest side-on;
// they keep their direction over a share d of the range, exp(−s/(d·ρR(T0))), and radiate alike in all
// directions after that; a film is seen along the beam, where the diffused electrons dominate, and is
// taken as isotropic. The spectrum at E is the integral of this emission over T from max(E, T_exit) to
// T0, times the escape above; A is that spectrum over the reading rule's factor (T0 − E)/E.
//
// Calibration. The soft-photon slope b = 3.0 and the directed share d = 0.4 hold for every anode; χ̄, c
// and s_K (below) are fitted per anode element (anodeConstants; 1 mb = 1e-27 cm²):
//
//   anode        χ̄ (mb)   c      s_K
//   copper       4.2      0.45   0.90
//   molybdenum   4.1      0.45   0.90
//   rhodium      4.2      0.45   0.95
//   tungsten     3.8      0.60   1.00
//
// so that filtered spectra match the reference figures of tests/data/tube-reference-spekpy.txt, which
// come from an open tube model validated against measured spectra: tungsten at 40–150 kV, anode angles
// 6–20°, behind aluminium (and copper); molybdenum, rhodium and copper at 25–40 kV behind aluminium and
// behind their mammography filters (molybdenum, rhodium, nickel). Mean energy agrees within 1.5 %,
// half-value layer within 5 %, fluence and air kerma within 10 %, and the tungsten constants are those
// fitted before the lighter anodes were. χ̄ lies within the range of Seltzer and Berger's scaled cross
// sections for these elements. c = 0.6 describes electrons that diffuse within the first half of their
// range, as heavy anodes make them; for the lighter anodes the range law overstates the depth at which
// the electrons slow down, and the fitted c is smaller. s_K corrects Casnati's cross section by at most
// 10 %.
//
// Fast electrons (tungsten above 150 kV). With the constants above alone, tungsten beams above 150 kV
// behind copper came out up to 17 % too many photons and 1.5 % too hard at 300 kV: the scaled cross section
// of these electrons rises too little towards soft photons and too much at medium and hard ones, and
// electrons of these energies run straighter before they diffuse, so they slow down deeper than the share
// c of their path says. The calibration of fast electrons therefore multiplies the bremsstrahlung cross
// section of electrons of energy T by 1 + w(T)·(g0 + g1·κ + g2·κ²), κ = k/T, and moves the depth share
// of a tube at U kV from c to c_fast by w(U), with w(T) = 0 up to 150 keV, rising linearly to 1 at 220 keV,
// and 1 above; nothing changes below 150 keV, so the tables up to 147 kV are those of the calibration
// above, and a tube at 150 kV (read between the 147 and 159 kV records) moves by less than 0.5 %. For
// tungsten, fitted to the reference figures at 160–300 kV, anode angle 12°, behind 1–3 mm of copper and
// 2.5 mm of aluminium:
//
//   g0 = 0.41, g1 = −1.10, g2 = 0.50 (a factor 1.41 for the softest photons, 0.81 at the short-wavelength
//   limit), c_fast = 0.90.
//
// Mean energy agrees there within 1 %, half-value layer within 2 %, fluence within 5 %. The other anodes
// keep g = 0 and c_fast = c: their tables are not checked above 40 kV. Above 300 kV, where no validated
// reference exists, the tables rest on the same model with the calibration of fast electrons held at
// its full value: they continue those below without a step, as an extrapolation whose self-absorption and
// spectral shape are indicative only.
//
// Anode angle of fast electrons (tungsten above 150 kV). With the constants above the 12° figures hold, but
// the beams drifted with the anode angle: at 30° up to 15 % too many photons, and behind aluminium 5 % too
// hard; at 5° up to 8 % too few photons, and behind aluminium 8 % too soft. The reference's output varies
// less with the angle than this model's self-absorption makes it, and its spectral shape varies otherwise;
// the model's geometry (the electron beam at the anode angle from the normal, the photons side-on to it)
// has no term that follows it. The angle dependence of fast tungsten beams therefore rests on an empirical
// calibration, fitted to the reference figures at the six table angles from 5° to 30° and at 160–300 kV
// behind 1, 2 and 3 mm of copper and 2.5 mm of aluminium, with the 12° figures held within 0.5 % and the
// mean energy of the unfiltered beam falling as the angle grows: the photons' way out of the anode takes
// the factor 1 + m, and the continuum the factor 1 + f_a + w(U)·f_b + s·(κ − ½) + q·((κ − ½)² − 1/12),
// κ = E/U. Each term is p1·u + p2·u² in u = ln(sin α / sin 12°), so that it vanishes at 12° and changes
// smoothly with the angle; m, f_a, s and q set in with the tube voltage from 150 to 160 kV (the 147 kV
// record keeps none of them), f_b with the fast-electron share w:
//
//   term   p1       p2
//   m        0.272    0.353
//   f_a      0.061   −0.094
//   f_b     −0.074    0.110
//   s       −0.339   −0.068
//   q        1.324    0.266
//
// From 160 to 300 kV at every table angle, mean energy then agrees within 1.3 %, half-value layer within
// 2.2 % and fluence within 5.1 % (within 1 %, 2 % and 5 % but for a few beams at 5° and 10°: behind
// aluminium at 200–300 kV, behind copper at 160 kV); the 12° figures moved by less than 0.5 %.
// A tube at 150 kV, read between the 147 and 159 kV records, takes a quarter of the calibration of the
// 159 kV record: at 12° it moves by less than 0.5 %, at the other angles by up to 4 %, and beams at
// large angles keep up to 10 % too many photons there.
//
// Characteristic lines (the B array). K, L1, L2 and L3 vacancies of the anode element are made
//   - by the electrons: for the K shell Casnati's cross section (E. Casnati, A. Tartari and C. Baraldi,
//     J. Phys. B 15 (1982) 155) times the anode's s_K, for the L shells Lotz's
//     σ = a·q·ln(T/E_edge)/(T·E_edge), a = 4.5e-14 cm² eV² (W. Lotz, Z. Physik 216 (1968) 241; q electrons
//     in the shell), both with Casnati's
//     relativistic factor, integrated along the slowing-down with the stopping power above: vacancies per
//     keV lost = (N_A/A)·σ(T)/S(T), for the electrons still inside. Each vacancy is made at the depth of
//     the electrons that make it.
//   - by the continuum photons above the edge that the anode absorbs (fluorescence): half of the photons
//     (those emitted into a thick anode) are absorbed near its surface; in a film the absorbed share of an
//     isotropic source at mid-film is 1 − E2(μ·ρt/2). The share that ionises the shell is its partial
//     photoionisation cross section over μ.
// Vacancies become lines with xraylib's fluorescence yields, radiative rates and line energies; L1 and L2
// vacancies first move to higher L subshells with the Coster–Kronig probabilities f12, f13, f23 (an L1
// vacancy ends in L3 with f13 + f12·f23). Vacancies that a K transition leaves in the L shell are not
// followed. Line photons are emitted alike in all directions and attenuated on their way out like the
// continuum (fluorescence made at the surface of a thick anode by a beam going in leaves with the factor
// ln(1 + x)/x, x = μ_line/(μ(E)·sin α); in a film it crosses half the film). Each line goes whole into the
// grid bin nearest its energy, as photons per keV of that 0.5 keV bin.
//
// The depths rest on a range law fitted below 50 keV and on the calibration above, which spans 25 to
// 300 kV; above 300 kV the self-absorption is indicative.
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
constexpr double avogadro = 6.02214076e23;    // 1/mol
constexpr double electronRestKev = 510.99895; // m c²
constexpr double rydbergKev = 13.605693e-3;
constexpr double bohrRadiusCm = 0.529177211e-8;
constexpr double betheConstant = 153.537; // 2π r_e² m c² N_A in keV cm²/mol
constexpr double rangeExponent = 1.67;    // of the Kanaya–Okayama range law
// Calibrated constants of every anode (see above).
constexpr double softPhotonSlope = 3.0;          // b
constexpr double directedPathPerRange = 0.4;     // d
constexpr double lotzConstant = 4.5e-20;         // a in cm² keV² (4.5e-14 cm² eV²)
constexpr double lowestBackscatterShare = 0.3;   // of the voltage, in the energy of backscattered electrons
constexpr double lastScatteringTableKev = 800.0; // end of xraylib's Compton and Rayleigh tables
constexpr double lastPhotoTableKev = 999.0;      // photoabsorption tables end between 999.5 and 1000 keV
constexpr int slowingDownSlices = 64;            // sub-intervals of every depth integral
// Electron energies (keV) over which the calibration of fast electrons sets in: below the first the model
// is that of the calibration up to 150 kV, from the second on the fast-electron constants hold whole.
constexpr double fastCalibrationFromKev = 150.0;
constexpr double fastCalibrationFullKev = 220.0;
// Tube voltages (kV) over which the anode-angle calibration of fast electrons sets in.
constexpr double angleCalibrationFromKv = 150.0;
constexpr double angleCalibrationFullKv = 160.0;

// The anode-angle calibration of fast tungsten electrons (see above): each of its terms is p1·u + p2·u²
// in u = ln(sin α / sin 12°), zero at 12°.
struct AngleTerm {
    double p1, p2;
    double at(double u) const { return (p1 + p2 * u) * u; }
};
struct AngleCalibration {
    AngleTerm way;       // m: on the photons' way out of the anode, a factor 1 + m
    AngleTerm level;     // f_a: on the continuum level, set in with the voltage from 150 to 160 kV
    AngleTerm fastLevel; // f_b: on the continuum level, with the fast-electron share
    AngleTerm slope;     // s: on the continuum, times κ − ½ (κ = E/U)
    AngleTerm curvature; // q: on the continuum, times (κ − ½)² − 1/12
};
constexpr AngleCalibration tungstenAngleCalibration = {{0.272, 0.353}, {0.061, -0.094}, {-0.074, 0.11}, {-0.339, -0.068}, {1.324, 0.266}};

// The constants of each anode element the tables offer: its mean excitation energy (keV, ICRU Report 37)
// and the calibrated χ̄, c and s_K (see above).
constexpr AnodeConstants anodeConstants[] = {{29, 0.322, 4.2e-27, 0.45, 0.90, {0.0, 0.0, 0.0, 0.45}},
                                             {42, 0.424, 4.1e-27, 0.45, 0.90, {0.0, 0.0, 0.0, 0.45}},
                                             {45, 0.449, 4.2e-27, 0.45, 0.95, {0.0, 0.0, 0.0, 0.45}},
                                             {74, 0.727, 3.8e-27, 0.60, 1.00, {0.41, -1.10, 0.50, 0.90}}};

const AnodeConstants& constantsOf(int z) {
    for (const AnodeConstants& anode : anodeConstants)
        if (anode.z == z)
            return anode;
    throw std::runtime_error("no tube model constants for anode element Z = " + std::to_string(z));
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

// ∫ f(T) dT over the electron energies from `lo` to `hi` keV (midpoint rule; the integrands are smooth).
template <class Integrand> double overSlowingDown(double lo, double hi, Integrand f) {
    if (hi <= lo)
        return 0.0;
    const double h = (hi - lo) / slowingDownSlices;
    double sum = 0.0;
    for (int i = 0; i < slowingDownSlices; ++i)
        sum += f(lo + (i + 0.5) * h);
    return sum * h;
}

// Exponential integral E2(x) = ∫_1^∞ exp(−x t)/t² dt: the share of an isotropic hemisphere of photons that
// crosses a slab of optical thickness x.
double exponentialIntegral2(double x) {
    if (x <= 0.0)
        return 1.0;
    const double e1 = -std::expint(-x);
    return std::clamp(std::exp(-x) - x * e1, 0.0, 1.0);
}

// How far the calibration of fast electrons applies at `electronKev`: 0 up to 150 keV, rising linearly to
// 1 at 220 keV and held there.
double fastElectronShare(double electronKev) {
    return std::clamp((electronKev - fastCalibrationFromKev) / (fastCalibrationFullKev - fastCalibrationFromKev), 0.0,
                      1.0);
}

// How far the anode-angle calibration applies to a tube at `voltageKv`: 0 up to 150 kV, 1 from 160 kV.
double angleCalibrationShare(double voltageKv) {
    return std::clamp((voltageKv - angleCalibrationFromKv) / (angleCalibrationFullKv - angleCalibrationFromKv), 0.0,
                      1.0);
}

double gridEnergy(int k) {
    return k * tubeEnergyStepKeV;
}

// Highest grid index whose energy does not exceed the voltage.
int lastIndexAtOrBelow(double voltageKv) {
    return std::min(tubeEnergyCount - 1, static_cast<int>(std::floor(voltageKv / tubeEnergyStepKeV + 1e-9)));
}

// Casnati's relativistic factor of the ionisation cross section (E. Casnati, A. Tartari and C. Baraldi,
// J. Phys. B 15 (1982) 155) at the overvoltage u, with j = m c² / edge energy: 1 for light shells and low
// energies, some 30 % for the K shell of tungsten at 100 kV.
double relativisticFactor(double u, double edgeKev) {
    const double j = electronRestKev / edgeKev;
    const double bracket = (1.0 + u) * (u + 2.0 * j) * (1.0 + j) * (1.0 + j) /
                           (j * j * (1.0 + 2.0 * j) + u * (u + 2.0 * j) * (1.0 + j) * (1.0 + j));
    const double ratio = (u + j) / (1.0 + j);
    return (1.0 + 2.0 * j) / (u + 2.0 * j) * ratio * ratio * std::pow(bracket, 1.5);
}

// Casnati's empirical K-shell cross section without its relativistic factor (cm²) at the overvoltage u.
double casnatiKShell(double u, double edgeKev) {
    const double rydbergOverEdge = rydbergKev / edgeKev;
    const double d = -0.0318 + 0.3160 / u - 0.1135 / (u * u);
    const double psi = std::pow(rydbergOverEdge, -d);
    const double phi = 10.57 * std::exp(-1.736 / u + 0.317 / (u * u));
    return 2.0 * bohrRadiusCm * bohrRadiusCm * rydbergOverEdge * rydbergOverEdge * phi * psi * std::log(u) / u;
}

} // namespace

struct TubeModel::Path {
    bool film = false;
    double pathPerDepth = 1.0;      // reflexion: 1/sin(take-off angle)
    double incidenceCos = 1.0;      // cosine of the electrons' angle of incidence
    double filmMassThickness = 0.0; // transmission: ρt, g/cm²
    double voltageKv = 0.0;
    double depthPerPath = 0.0;  // c of the anode element
    double massRange = 0.0;     // ρR(T0), g/cm²
    double exitEnergyKev = 0.0; // energy of the electrons that leave a film; 0 when they stop
    // The continuum factor of the anode-angle calibration, in κ = E/U: level + slope·(κ − ½) +
    // curvature·((κ − ½)² − 1/12); 1 where it does not apply.
    double continuumLevel = 1.0, continuumSlope = 0.0, continuumCurvature = 0.0;
    double continuumFactor(double kappa) const {
        const double x = kappa - 0.5;
        return continuumLevel + continuumSlope * x + continuumCurvature * (x * x - 1.0 / 12.0);
    }

    // Mean mass depth (g/cm²) of the electrons that have slowed down to `electronKev`: a fixed share of
    // the mass path they have run, ρR(T0) − ρR(T).
    double meanDepth(double electronKev) const {
        return depthPerPath * incidenceCos * massRange * (1.0 - std::pow(electronKev / voltageKv, rangeExponent));
    }
    // Bremsstrahlung seen side-on (reflexion) over its mean over all directions, for electrons at
    // `electronKev`: those that still move along the beam radiate as a dipole retarded by their speed,
    // sin²θ/(1 − β cos θ)², which is strongest across the beam; diffused electrons radiate alike in all
    // directions.
    double sideOnEmission(double electronKev) const {
        if (film)
            return 1.0;
        const double pathRun = 1.0 - std::pow(electronKev / voltageKv, rangeExponent);
        const double directed = std::exp(-pathRun / directedPathPerRange);
        const double gamma = 1.0 + electronKev / electronRestKev;
        const double beta = std::sqrt(1.0 - 1.0 / (gamma * gamma));
        // 2 over ∫ sin²θ/(1 − β cos θ)² d(cos θ), which tends to 3/2 for slow electrons.
        const double acrossBeam =
            beta < 1e-3 ? 1.5 : beta * beta * beta / (std::log((1.0 + beta) / (1.0 - beta)) - 2.0 * beta);
        return directed * acrossBeam + (1.0 - directed);
    }
    // Share of the photons of mass attenuation `mu` (cm²/g), made by the electrons at `electronKev`, that
    // leave the anode towards the detector. The electrons at one energy lie at depths spread
    // exponentially about their mean depth.
    double escape(double mu, double electronKev) const {
        const double depth = meanDepth(electronKev);
        if (!film)
            return 1.0 / (1.0 + mu * pathPerDepth * depth);
        // In a film the distribution ends at the back face, and the photons cross the rest of the film.
        const double t = filmMassThickness;
        if (depth < 1e-12 * t)
            return std::exp(-mu * t);
        const double kept = -std::expm1(-t / depth);
        const double x = mu * depth - 1.0;
        if (std::abs(x) < 1e-9)
            return t / depth * std::exp(-mu * t) / kept;
        return (std::exp(-t / depth) - std::exp(-mu * t)) / (x * kept);
    }
};

TubeModel::TubeModel(int atomicNumber)
    : z_(atomicNumber),
      atomicWeight_(xrlChecked("AtomicWeight", [&](xrl_error** e) { return AtomicWeight(atomicNumber, e); })),
      density_(xrlChecked("ElementDensity", [&](xrl_error** e) { return ElementDensity(atomicNumber, e); })),
      constants_(constantsOf(atomicNumber)), backscatterCoefficient_(reuterBackscatter(atomicNumber)),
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
    return 2.76e-6 * atomicWeight_ * std::pow(energyKev, rangeExponent) / std::pow(static_cast<double>(z_), 0.889);
}

double TubeModel::stillInside(double electronKev, double voltageKv) const {
    const double exitedShare = std::min(1.0, (1.0 - electronKev / voltageKv) / (1.0 - lowestBackscatterShare));
    return 1.0 - backscatterCoefficient_ * exitedShare;
}

TubeModel::Path TubeModel::pathFor(double voltageKv) const {
    Path path;
    path.voltageKv = voltageKv;
    const double fast = fastElectronShare(voltageKv);
    path.depthPerPath = (1.0 - fast) * constants_.meanDepthPerPath + fast * constants_.fast.fastDepthPerPath;
    path.massRange = massRange(voltageKv);
    return path;
}

TubeRecord TubeModel::reflexion(double voltageKv, double takeOffAngleDeg) const {
    Path path = pathFor(voltageKv);
    // The electron beam meets the anode at the anode angle from its normal, which shortens the depths by
    // its cosine; the photons leave at the anode angle to the surface.
    const double angle = takeOffAngleDeg * pi / 180.0;
    path.incidenceCos = std::cos(angle);
    path.pathPerDepth = 1.0 / std::sin(angle);
    // Fast tungsten electrons: the anode-angle calibration (see above).
    if (z_ == 74) {
        const AngleCalibration& c = tungstenAngleCalibration;
        const double u = std::log(std::sin(angle) / std::sin(12.0 * pi / 180.0));
        const double share = angleCalibrationShare(voltageKv);
        path.pathPerDepth *= 1.0 + share * c.way.at(u);
        path.continuumLevel = 1.0 + share * c.level.at(u) + fastElectronShare(voltageKv) * c.fastLevel.at(u);
        path.continuumSlope = share * c.slope.at(u);
        path.continuumCurvature = share * c.curvature.at(u);
    }
    return record(voltageKv, path);
}

TubeRecord TubeModel::transmission(double voltageKv, double thicknessUm) const {
    Path path = pathFor(voltageKv);
    path.film = true;
    path.filmMassThickness = density_ * thicknessUm * 1e-4;
    // The front of the electrons reaches the back face once they have run the film's mass thickness.
    const double remaining = 1.0 - path.filmMassThickness / path.massRange;
    path.exitEnergyKev = remaining > 0.0 ? voltageKv * std::pow(remaining, 1.0 / rangeExponent) : 0.0;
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

double TubeModel::bremsstrahlungPerKevLost(double electronKev, double photonKev) const {
    const double tau = electronKev / electronRestKev;
    const double gamma = tau + 1.0;
    const double beta2 = 1.0 - 1.0 / (gamma * gamma);
    const double kappa = photonKev / electronKev;
    const FastElectronCalibration& c = constants_.fast;
    const double shape = (1.0 + softPhotonSlope * beta2 * (1.0 - kappa)) *
                         (1.0 + fastElectronShare(electronKev) * (c.g0 + kappa * (c.g1 + kappa * c.g2)));
    const double perMassPath =
        avogadro / atomicWeight_ * z_ * z_ * constants_.scaledBremsstrahlungCm2 * shape / (beta2 * photonKev);
    return perMassPath / collisionStoppingPower(electronKev);
}

// Photons per keV at `photonKev` over 4π that one electron makes while it slows down from the voltage to
// the lowest energy at which it still emits there, each weighted by `weight`(electron energy).
template <class Weight>
double TubeModel::alongSlowingDown(double voltageKv, double photonKev, const Path& path, Weight weight) const {
    return overSlowingDown(std::max(photonKev, path.exitEnergyKev), voltageKv, [&](double t) {
        return bremsstrahlungPerKevLost(t, photonKev) * stillInside(t, voltageKv) * weight(t);
    });
}

void TubeModel::addContinuum(double voltageKv, const Path& path, TubeRecord& out) const {
    const int last = lastIndexAtOrBelow(voltageKv);
    for (int k = 1; k <= last; ++k) {
        const double energy = gridEnergy(k);
        const double mu = massAttenuation_[k];
        // A is the spectrum over the reading rule's factor (U − E)/E; at E = U both vanish, and the limit
        // keeps the coefficient smooth.
        const double kramersFactor = std::max(voltageKv - energy, 1e-3) / energy;
        const double lowest = std::min(energy, voltageKv - 1e-3);
        const double perKev = alongSlowingDown(voltageKv, lowest, path,
                                               [&](double t) { return path.escape(mu, t) * path.sideOnEmission(t); });
        out.a[k] = static_cast<float>(path.continuumFactor(energy / voltageKv) * tubeTableScale * perKev / (4.0 * pi) /
                                      kramersFactor);
    }
}

double TubeModel::collisionStoppingPower(double electronKev) const {
    const double tau = electronKev / electronRestKev;
    const double gamma = tau + 1.0;
    const double beta2 = 1.0 - 1.0 / (gamma * gamma);
    const double excitation = constants_.excitationKev / electronRestKev;
    const double f = 1.0 - beta2 + (tau * tau / 8.0 - (2.0 * tau + 1.0) * std::log(2.0)) / (gamma * gamma);
    // The logarithm turns negative only far below the K and L edges of these anodes; the floor keeps the
    // stopping power positive should a low edge come near it.
    const double bracket = std::max(0.1, std::log(tau * tau * (tau + 2.0) / (2.0 * excitation * excitation)) + f);
    return betheConstant * z_ / atomicWeight_ / beta2 * bracket; // keV cm²/g
}

double TubeModel::ionisationsPerKev(const Shell& shell, double electronKev) const {
    if (electronKev <= shell.edgeKev)
        return 0.0;
    const double u = electronKev / shell.edgeKev;
    const double nonRelativistic = shell.id == K_SHELL
                                       ? constants_.kIonisationScale * casnatiKShell(u, shell.edgeKev)
                                       : lotzConstant * shell.electrons * std::log(u) / (electronKev * shell.edgeKev);
    const double sigma = nonRelativistic * relativisticFactor(u, shell.edgeKev);
    return avogadro / atomicWeight_ * sigma / collisionStoppingPower(electronKev);
}

// Vacancies per electron made by the electrons themselves, weighted by the escape of `line`.
double TubeModel::vacanciesByElectrons(const Shell& shell, const Line& line, double voltageKv, const Path& path) const {
    return overSlowingDown(std::max(shell.edgeKev, path.exitEnergyKev), voltageKv, [&](double t) {
        return ionisationsPerKev(shell, t) * stillInside(t, voltageKv) * path.escape(line.massAttenuation, t);
    });
}

// Vacancies per electron made by the continuum photons that the anode absorbs, weighted by the escape of
// `line`.
double TubeModel::vacanciesByContinuum(const Shell& shell, const Line& line, const std::vector<double>& generated,
                                       const Path& path) const {
    double vacancies = 0.0;
    for (std::size_t k = 1; k < generated.size(); ++k) {
        if (gridEnergy(static_cast<int>(k)) <= shell.edgeKev)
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
        vacancies += generated[k] * absorbed * shell.photoFraction[k] * escape;
    }
    return vacancies;
}

void TubeModel::addLines(double voltageKv, const Path& path, std::vector<double>& perKev) const {
    const int last = lastIndexAtOrBelow(voltageKv);
    // Continuum photons over 4π of each bin below the voltage, the source of the fluorescence.
    std::vector<double> generated(last + 1, 0.0);
    for (int k = 1; k <= last && gridEnergy(k) < voltageKv; ++k)
        generated[k] = alongSlowingDown(voltageKv, gridEnergy(k), path, [](double) { return 1.0; }) * tubeEnergyStepKeV;
    for (const Shell& shell : shells_) {
        if (shell.edgeKev >= voltageKv)
            continue;
        for (const Line& line : shell.lines) {
            const double vacancies =
                vacanciesByElectrons(shell, line, voltageKv, path) + vacanciesByContinuum(shell, line, generated, path);
            const double photonsPerSteradian = vacancies * line.photonsPerVacancy / (4.0 * pi);
            const int bin = std::min(last, static_cast<int>(std::lround(line.energyKev / tubeEnergyStepKeV)));
            perKev[bin] += photonsPerSteradian / tubeEnergyStepKeV;
        }
    }
}
