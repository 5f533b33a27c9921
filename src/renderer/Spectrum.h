#pragma once

// The spectral model of one acquisition set-up: on one energy grid, the photons that the source sends to the
// detector, the transmission of the beam filters, the absorption of the scintillator, the spectrum the
// detector turns into light and the sensitivity of the detector chain; then a few energy components, each
// with one representative wavelength and the photon, electron and count budget of one pixel of an
// unattenuated beam. The renderer draws one monochromatic image per component; the noise model takes its
// statistics from them.
//
// Units: energies in eV, lengths in metres, densities in kg/m³; curves and exports show keV.
//
// A plain value: default-constructed empty, filled step by step (source, filters, scintillator, components,
// curves, sensitivity), copied freely. "No spectrum set" means `energies` is empty.

#include "renderer/SpectrumComponent.h"
#include "renderer/TubeTable.h"

#include <QMetaType>

#include <map>
#include <string>
#include <utility>
#include <vector>

struct Detector;
struct FilterSettings;
struct SourceSettings;
class World;

class Spectrum {
public:
    using Curve = std::vector<std::pair<float, float>>; // (energy in keV, value) points

    std::vector<SpectrumComponent> components; // in increasing energy
    std::map<std::string, Curve> curves;
    double minVoltage = 0, maxVoltage = 0;               // V, range of the tube table in use
    double minAnodeAngle = 0, maxAnodeAngle = 0;         // degrees, reflexion tube table
    double minAnodeThickness = 0, maxAnodeThickness = 0; // micrometres, transmission tube table
    float totalFlux = 0;                                 // sum of sourceSpectrum, photons per m² per s
    std::vector<float> energies;                         // eV, increasing
    std::vector<float> sourceSpectrum;                   // photons per m² per s per bin, at the detector
    std::vector<float> filterTransmission;               // all filters together
    std::vector<float> scintillatorAbsorption;           // probability that the scintillator absorbs a photon
    std::vector<float> emissionTable{1.0f};              // relative emission by direction, row-major
    int emissionTableWidth = 1;                          // columns: polar angle
    int emissionTableHeight = 1;                         // rows: azimuth
    float scintillatorGain = 1.0f;                       // optical photons per keV absorbed
    std::vector<float> detectorSensitivity;              // counts per keV of photon energy

    // The straight line through (x0, y0) and (x1, y1) at the integer abscissa x, in single precision.
    static float interpolate(int x, float x0, float x1, float y0, float y1) {
        return (static_cast<float>(x) - x0) * ((y1 - y0) / (x1 - x0)) + y0;
    }

    // The steps below for one acquisition set-up, in this order: the source (after the scintillator gain),
    // the filters, the scintillator, the components with the World's effective pixel area, exposure time and
    // accumulation, the curves, the detector sensitivity. Failures reach the caller with the object partly
    // updated. Changes nothing of the World.
    void compute(const World& world);
    // The most components the World's spectrum can hold: its `components`, and no more than the energy bins of its
    // source (a tube's table, a monochromatic line's grid; a tabulated source's file is not read for it). At least 0.
    static int mostComponents(const World& world);
    // The steps of compute, each with what it reads of the World; initSource sets scintillatorGain first.
    void initSource(const World& world);
    void computeFilterTransmission(const World& world);
    void computeScintillatorAbsorption(const World& world);
    void computeComponents(const World& world);
    void computeCurves(const World& world);

    // The source spectrum of `source` by its type: 0 spectrum file, 1 and 2 reflexion tube, 3 transmission tube,
    // 4 monochromatic line; any other type leaves the spectrum as it is. The resources directory holds the
    // spectrum files and tube tables; sourceDetectorDistance is d0 + d1 (m).
    void initSource(const SourceSettings& source, const std::string& resourcesDir, double sourceDetectorDistance);

    // Source spectra by kind. Each sets the grid, the source spectrum and totalFlux; the filter and scintillator
    // vectors are resized to the new grid (their values are stale until recomputed).
    //
    // A spectrum file of resourcesDir + "/spectrums/" (cached process-wide) at the column of `gap`: the largest
    // gap not above it, else the smallest gap; fluxes scaled by `multiplier` (the ring current), not by distance.
    void initSpectrumFileSource(const std::string& resourcesDir, const std::string& name, double gap,
                                double multiplier);
    // A tube of `voltage` (V) with the anode `anodeCompound` at `second` (anode angle in degrees for a reflexion
    // tube, anode thickness in micrometres for a transmission tube), emitting `multiplier` µA, seen from
    // `sourceDetectorDistance` (m). Grid: 0.5 keV steps from 500 eV up to the first step above the voltage.
    // Publishes the table's ranges first, then raises std::invalid_argument for a value outside them.
    void initTubeSource(TubeKind kind, const std::string& resourcesDir, const std::string& anodeCompound,
                        double voltage, double second, double multiplier, double sourceDetectorDistance);
    // A Gaussian line of mean `energy` and standard deviation `sigmaEnergy` (eV), `multiplier` × 1e9 photons
    // per s per steradian: 1000 bins from 0 to energy + 10 σ. A line narrower than such a bin is sampled on
    // 1000 bins from energy − 10 σ to energy + 10 σ, so that it lies at its own energy on either side of an
    // absorption edge. A line without width (σ ≤ 0, or too narrow for single-precision bins) puts the whole
    // flux in one bin at `energy`. Raises std::invalid_argument for an energy that is not positive.
    void initMonochromaticSource(double energy, double sigmaEnergy, double multiplier, double sourceDetectorDistance);

    // Transmission of the filters one after the other; all ones without filters. Needs the periodic table.
    void computeFilterTransmission(const std::vector<FilterSettings>& filters);
    // Beer–Lambert absorption in the detector's scintillator of its thickness. Needs the periodic table.
    void computeScintillatorAbsorption(const Detector& detector);
    // Cuts the detected spectrum into at most `count` components: with `strategy` "Linear", of equal numbers of
    // grid bins between the 0.1 % and 99.9 % points of the detected signal; otherwise of equal shares of the
    // detected signal. pixelExposure = effective pixel area × exposure time × accumulation (m²·s).
    void computeComponents(int count, const std::string& strategy, const Detector& detector, double pixelExposure);
    // The five named plot curves: "Source\nspectrum", "Filter", "Scintillator\nsensitivity", "Total",
    // "Discretized total". The first four are normalised by their largest value, the sticks of the
    // components by the largest electron flux; a curve without a positive value stays at zero.
    void computeCurves(bool hasFilters, double scintillatorGain);
    // Counts per keV of photon energy entering the detector, per grid energy; index 0 is 0.
    void computeDetectorSensitivity(const Detector& detector);

    // Copies and derived spectra; those with an empty check throw std::runtime_error "<name>. No spectrum set.".
    std::vector<float> getSourceSpectrum() const;
    // Index 0 is 0 (the first grid point carries no signal), then source × filter transmission.
    std::vector<float> getFilteredSourceSpectrum() const;
    // Optical photons per m² per s: filtered × absorbed × gain × energy in keV; index 0 is 0.
    std::vector<float> getDetectedSpectrum() const;
    std::vector<float> getDetetorSensitivity() const;
    float getMinEnergy() const;
    float getMaxEnergy() const;
    // Spectrum-weighted mean energies (eV); the source one is not a number on an empty grid.
    float getMeanSourceEnergy() const;
    float getMeanFilteredEnergy() const;
    float getMeanDetectedEnergy() const;
    float getTotalCounts() const;
    // Per-pixel source intensity factors of a width × height detector, index x + y·width: the pixel's solid
    // angle factor 4π·px·py/D² times its obliquity D/r (1 on the axis) times the emission table.
    std::vector<float> getIntensityMap(int width, int height, float pixelSizeX, float pixelSizeY,
                                       float sourceDetectorDistance) const;

    // The intensity map of the World's detector: its size, effective pixel sizes and d0 + d1.
    std::vector<float> getIntensityMap(const World& world) const;

    // Tab-separated text exports, written atomically; raise std::runtime_error when the file cannot be written.
    void saveFullSpectrum(const std::string& path) const;
    void saveComponents(const std::string& path) const;
    // Smallest and largest gap of a spectrum file (std::runtime_error when it has none).
    static float getMinGap(const std::string& name, const std::string& resourcesDir);
    static float getMaxGap(const std::string& name, const std::string& resourcesDir);
    // The gaps of a spectrum file in increasing order, each once: the columns a gap setting selects among
    // (std::runtime_error when it has none).
    static std::vector<float> gapColumns(const std::string& name, const std::string& resourcesDir);
    // The gap of the column a spectrum of `gap` is computed with (std::runtime_error when the file has none).
    static float gapInUse(const std::string& name, const std::string& resourcesDir, double gap);
    // The same for the World's source name and resources folder, whatever the source type.
    float getMinGap(const World& world) const;
    float getMaxGap(const World& world) const;

private:
    void resizeToGrid();
};

// The pixel area at the scintillator times the exposure of one image with its accumulated frames (m²·s): what the
// fluxes per m² per s of a spectrum are multiplied by to give a pixel's budget.
double pixelExposure(const World& world);

// Wavelength (m) of a photon of `energy` eV.
double photonWavelength(double energy);
// Fraction of the scintillator's light that reaches the sensor: the lens transmission, times, without direct
// coupling, the part of an isotropic emitter's light inside the aperture.
float lightCollectionFactor(const Detector& detector);
// Quantum efficiency × effective pixel surface of the sensor.
float sensorFactor(const Detector& detector);

Q_DECLARE_METATYPE(Spectrum)
