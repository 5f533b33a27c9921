#pragma once

#include <limits>

// The largest and smallest values the editors accept for the World's settings, in the World's units: every
// set-up of a real instrument lies inside them, and the renderer computes finite images at each of them (its
// tests render at each bound). They catch slips where a value is typed (1e30 for 30). Past them most values
// still compute: the command-line program runs such a value with a warning naming the bound, and refuses only
// what cannot be computed (numbers beyond single precision, an open beam whose figures overflow, no counts,
// references that saturate or lose the signal in the rounding of the offset).
namespace settinglimits {

// Lengths, m. Along the beam and in the sample: a beamline of ten kilometres.
constexpr double distance = 1e4;
// A pixel pitch, a scintillator layer, a focal spot, a voxel, a scatter blur.
constexpr double detailLength = 1.0;
// A filter in the beam (ten metres of air).
constexpr double filterThickness = 10.0;
// The smallest distance from the source to the sample and from the sample to the detector: a sample a
// micrometre from a transmission target. The source's flux per square metre at the detector grows as the
// inverse square of the source-to-detector distance and is held in single precision: at this distance a tube
// at the largest current stays some ten decades below the largest float (the chain's energy budgets, which
// multiply it by the light yield and the energy in eV, are formed in double).
constexpr double smallestDistance = 1e-6;
// The smallest pixel pitch at the sensor. The renderer forms the area of the effective pixel (the pitch over a
// magnification of up to `magnification`) and its products with the exposure in single precision: at this
// pitch that area, 1e-30 m², stays a normal float with seven decades to spare for the products, where a
// pitch of 1e-20 m gives an area of 0 and then NaN pixels.
constexpr double smallestPixelPitch = 1e-12;
// Angles, degrees: a scan's range, an object's rotation (ten turns).
constexpr double angle = 3600.0;
// Densities, kg/m³: above every material (osmium, the densest, holds 22 590).
constexpr double density = 1e5;
// Optics: magnification, refractive index (the largest numerical aperture too, NA = n sin θ), f-number.
constexpr double magnification = 1e3;
// The smallest magnification, a thousandfold reduction: the effective pixel (the pitch over the magnification)
// and its area stay finite in single precision at the largest pitch, where a magnification of 1e-300 made
// every pixel NaN.
constexpr double smallestMagnification = 1e-3;
constexpr double refractiveIndex = 10.0;
// No medium slows light below its speed in vacuum.
constexpr double smallestRefractiveIndex = 1.0;
constexpr double fNumber = 1e3;
// Scintillator light yield, optical photons per keV absorbed.
constexpr double scintillatorGain = 1e6;
// Sensor: counts of a 32-bit sensor (dark offset, saturation), dark current in e-/s, readout noise in e-,
// counts per electron.
constexpr double counts = 4294967295.0;
constexpr double darkCurrent = 1e9;
constexpr double readoutNoise = 1e6;
constexpr double countsPerElectron = 1e6;
// Source: tube power (W), tube or storage-ring current (A), monochromatic flux (1e9 photons/s/sr: up to
// 1e29 photons/s/sr, some 1e5 times a multilayer monochromator's beam of 1e14 photons/s/mm² at 145 m). A
// tube driven by power draws power / voltage, within the current's bounds.
constexpr double tubePower = 1e6;
constexpr double current = 10.0;
constexpr double monochromaticFlux = 1e20;
// Scan: exposure (s; some eleven days in one exposure) and the frame rate (Hz) that may be typed in its place;
// each entry's bound is the other's inverse, so that neither shows the other's value out of its range.
constexpr double exposure = 1e6;
constexpr double frameRate = 1e9;
constexpr double smallestExposure = 1.0 / frameRate;
// The smallest positive value, in the World's units, of a factor of the detected signal: a tube's current (A)
// or power (W), a storage ring's current (A), a monochromatic flux (1e9 photons/s/sr), a scintillator's
// thickness (m), density (kg/m³) and light yield, a lens's numerical aperture and transmission, a sensor's
// quantum efficiency and counts per electron. One at its bound leaves the open beam a few decades of a count
// above zero, with a finite mean energy and noise, where a double's smallest number (2e-308) becomes 0 in the
// single-precision tables and the read-outs NaN ("nan keV", "inf %").
constexpr double smallestFactor = 1e-12;
// The smallest voxel of the reconstruction (m): the size of the smallest pixel pitch, far above what the
// single-precision matrices of the backprojection lose.
constexpr double smallestVoxel = smallestPixelPitch;
// The smallest sensitive share of a pixel (0.1 %), a monochromatic energy (eV: the attenuation tables' first
// decade) and a Gaussian or Lorentzian blur's full width (pixels, the tenth its entry shows).
constexpr double smallestPixelSurface = 1e-3;
constexpr double smallestEnergy = 1e3;
constexpr double smallestBlurWidth = 0.1;
constexpr double largestBlurWidth = 200.0;
// The detector's sides in pixels.
constexpr int smallestImageSide = 8;
constexpr int largestImageSide = 8192;
// Phase retrieval's delta / beta.
constexpr double deltaOverBeta = 1e6;
// Monte Carlo: simulated to real counts.
constexpr double scatterScaling = 1e20;
// An object's scale, metres per mesh unit (a millimetre mesh drawn a kilometre wide).
constexpr double scale = 1e3;
constexpr double smallestScale = 1e-20;

// A tube is driven by its power or by its current, which the voltage ties together: power = voltage x current.
// At each voltage the two ranges below describe the same tubes, so that switching the source editor between
// power and current shows either within its range, and a voltage change can keep the pair within both.
struct DriveRange {
    double lowest;
    double highest;
};
using PowerRange = DriveRange;
// The power a tube at `voltage` (V) may be driven with (W): the current it then draws, power / voltage, stays
// within the current's bounds.
inline DriveRange tubePowerRange(double voltage) {
    const double highest = current * voltage;
    return {smallestFactor * voltage, highest < tubePower ? highest : tubePower};
}
// The current a tube at `voltage` (V) may draw (A): the power it then takes, voltage x current, stays within
// the power's bound (10 A up to 100 kV, 6.25 A at 160 kV).
inline DriveRange tubeCurrentRange(double voltage) {
    const double highest = tubePower / voltage;
    return {smallestFactor, highest < current ? highest : current};
}

static_assert((2 * smallestDistance) * (2 * smallestDistance) > 1e7 * double(std::numeric_limits<float>::min()),
              "the smallest source-to-detector distance's square must stay a normal float");
static_assert((smallestPixelPitch / magnification) * (smallestPixelPitch / magnification) >
                  1e7 * double(std::numeric_limits<float>::min()),
              "the smallest pixel's area must stay a normal float with room for its products");

} // namespace settinglimits
