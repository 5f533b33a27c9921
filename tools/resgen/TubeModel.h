#pragma once

// Physical model of the photon spectrum that an X-ray tube anode emits (see TubeModel.cpp for the model
// and the origin of every number). One record holds two coefficient arrays on the energy grid
// E_k = 0.5·k keV, k = 0 … 2000; the photons per keV, per steradian and per incident electron at E_k of a
// tube at U kV are 1e-7 × (A[k]·(U − E_k)/E_k + B[k]).

#include <array>
#include <vector>

constexpr int tubeEnergyCount = 2001;
constexpr double tubeEnergyStepKeV = 0.5;
// The stored values are 1e7 × photons per keV per steradian per electron.
constexpr double tubeTableScale = 1e7;

struct TubeRecord {
    std::vector<float> a; // continuum: weight of the Kramers factor (U − E)/E
    std::vector<float> b; // characteristic lines, added unchanged
};

// The calibration of fast electrons (TubeModel.cpp): between 150 and 220 keV the bremsstrahlung cross
// section takes on the factor 1 + g0 + g1·κ + g2·κ² (κ = photon over electron energy) and, by the tube
// voltage, the depth share c moves to `fastDepthPerPath`; both are held from 220 keV on. Zeros and c leave
// an anode as it is.
struct FastElectronCalibration {
    double g0, g1, g2;
    double fastDepthPerPath;
};

// What the model needs to know of an anode element beyond xraylib's data (TubeModel.cpp gives the values).
struct AnodeConstants {
    int z;
    double excitationKev;           // mean excitation energy
    double scaledBremsstrahlungCm2; // χ̄ of the bremsstrahlung cross section
    double meanDepthPerPath;        // c: mean depth of the electrons over the mass path they have run
    double kIonisationScale;        // s_K: on Casnati's K-shell ionisation cross section
    FastElectronCalibration fast;
};

class TubeModel {
public:
    // Reads the anode element's data from xraylib; throws std::runtime_error when xraylib has none.
    explicit TubeModel(int atomicNumber);

    // Thick anode hit by the electron beam, photons leaving at `takeOffAngleDeg` to the anode surface.
    TubeRecord reflexion(double voltageKv, double takeOffAngleDeg) const;
    // Anode film of `thicknessUm` micrometres, photons leaving through the film along the electron beam.
    TubeRecord transmission(double voltageKv, double thicknessUm) const;

private:
    struct Line {
        double energyKev;
        double photonsPerVacancy; // of the shell first ionised, Coster–Kronig transfers included
        double massAttenuation;   // of the anode at the line energy, cm²/g
    };
    struct Shell {
        int id;
        double edgeKev;
        double electrons;
        std::vector<Line> lines;
        std::vector<double> photoFraction; // share of the anode's attenuation at E_k that ionises this shell
    };
    // Where along the electron slowing-down the emitted photons cross the anode, and how they leave it.
    struct Path;

    TubeRecord record(double voltageKv, const Path& path) const;
    Path pathFor(double voltageKv) const;
    // Kanaya–Okayama range (g/cm²): the mass path along which electrons of `energyKev` stop.
    double massRange(double energyKev) const;
    // Photons per keV at `photonKev`, over 4π, per keV that an electron of `electronKev` loses.
    double bremsstrahlungPerKevLost(double electronKev, double photonKev) const;
    // The bremsstrahlung at `photonKev` of the electrons still inside, weighted by `weight`(electron energy)
    // and integrated over their slowing-down.
    template <class Weight>
    double alongSlowingDown(double voltageKv, double photonKev, const Path& path, Weight weight) const;
    void addContinuum(double voltageKv, const Path& path, TubeRecord& out) const;
    // Adds the line photons per keV, per steradian and per electron of each grid bin to `perKev`.
    void addLines(double voltageKv, const Path& path, std::vector<double>& perKev) const;
    double vacanciesByElectrons(const Shell& shell, const Line& line, double voltageKv, const Path& path) const;
    // `generated`: continuum photons over 4π per grid bin up to the voltage.
    double vacanciesByContinuum(const Shell& shell, const Line& line, const std::vector<double>& generated,
                                const Path& path) const;
    double ionisationsPerKev(const Shell& shell, double electronKev) const;
    double collisionStoppingPower(double electronKev) const;
    // Share of the electrons that are still in the anode when they have slowed down to `electronKev`.
    double stillInside(double electronKev, double voltageKv) const;

    int z_;
    double atomicWeight_;                 // g/mol
    double density_;                      // g/cm³
    AnodeConstants constants_;            // mean excitation energy and calibrated constants
    double backscatterCoefficient_;       // share of the electrons that leave the anode again
    std::vector<double> massAttenuation_; // at E_k, cm²/g
    std::vector<Shell> shells_;
};
