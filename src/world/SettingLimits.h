#pragma once

#include <limits>

// The largest values the editors accept for the World's settings, in the World's units, and the smallest
// where a product the renderer forms in single precision would underflow. The validity check (World::check)
// asks only for numbers the renderer can hold in single precision; these are physical bounds well inside
// that, at which the renderer still computes finite images (its tests render at each of them), so that a
// value it could not compute (a pitch of 1e30 m or 1e-20 m, a current of 1e300 A) is refused where it is
// typed rather than ending every preview in an error.
namespace settinglimits {

// Lengths, m. Along the beam and in the sample: a beamline of a kilometre.
constexpr double distance = 1e3;
// A pixel pitch, a scintillator layer, a focal spot, a voxel, a scatter blur.
constexpr double detailLength = 1.0;
// A filter in the beam (ten metres of air).
constexpr double filterThickness = 10.0;
// The smallest distance from the source to the sample and from the sample to the detector. The renderer keeps
// the source's flux per square metre at the detector, which grows as the inverse square of the
// source-to-detector distance, in single precision, weighted by the energy in eV: at 2 pm the open beam's
// detected signal of an ordinary tube is already beyond the largest float (the read-outs "inf counts"), and
// below some 1e-19 m the square itself is 0. At twice this bound the brightest source the editors take, with
// the largest energy, stays a few decades below the largest float.
constexpr double smallestDistance = 1e-4;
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
// Source: tube power (W), tube or storage-ring current (A), monochromatic flux (1e9 photons/s/sr).
constexpr double tubePower = 1e6;
constexpr double current = 10.0;
constexpr double monochromaticFlux = 1e15;
// Scan: exposure (s) and the frame rate (Hz) that may be typed in its place; each entry's bound is the
// other's inverse, so that neither shows the other's value out of its range.
constexpr double exposure = 1e4;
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

static_assert((2 * smallestDistance) * (2 * smallestDistance) > 1e7 * double(std::numeric_limits<float>::min()),
              "the smallest source-to-detector distance's square must stay a normal float");
static_assert((smallestPixelPitch / magnification) * (smallestPixelPitch / magnification) >
                  1e7 * double(std::numeric_limits<float>::min()),
              "the smallest pixel's area must stay a normal float with room for its products");

} // namespace settinglimits
