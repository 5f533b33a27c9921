#pragma once

// The field an image is computed on: the detector and a margin around it.
//
// The scintillator and the X-ray field go on past the pixel array that reads them: light spreads in from past a
// border as it spreads out, the source spot blurs what lies beyond the border into it, and Fresnel fringes form
// from edges outside the detector. An image is therefore computed on a field larger than the detector (path
// lengths, object wave, propagation, fall-off, source blur, photon statistics and detector blur: the mesh
// projection rasterises the margin through the same matrices, shifted), and the detector's pixels are read out
// of its middle. Nothing in the margin is extrapolated. The transforms are periodic over the field, so what one
// stage carries across the field's edge comes back at the opposite edge: the margin on each side is the sum of
// the stages' reaches, the distance beyond which a stage carries less than a set share of the beam across a
// border, so that what wraps round stays in the margin.
//
// Every stage's reach follows from its kernel along one axis (a Gaussian's 4 σ, a line spread function, or the
// propagator's impulse response), as the distance beyond which every signed tail sum of the kernel stays below the
// share allowed: what a step in the field at the field's edge would bring to a pixel that far away. The blurs run
// on a field with the blurs' margins, the sum of their reaches. The propagation is seen through the blurs that
// follow it (the spot's and the detector's): they take the high frequencies of its far tail, so what it carries
// across is what its kernel times theirs carries, whose reach is counted from the detector itself. The wave's
// margin on each side is the larger of the blurs' margin and the room that reach asks for.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

class MTF;

// The field and where the detector lies in it (pixel indices, row-major, x fastest).
struct DetectorField {
    int width = 0; // the field's pixels, lengths the transforms run fast on
    int height = 0;
    int offsetX = 0; // the detector's first column and row in the field
    int offsetY = 0;
    int detectorWidth = 0;
    int detectorHeight = 0;

    std::size_t pixelCount() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(height); }
    std::size_t detectorPixelCount() const {
        return static_cast<std::size_t>(detectorWidth) * static_cast<std::size_t>(detectorHeight);
    }
    bool hasMargin() const { return width != detectorWidth || height != detectorHeight; }
    // Field index of detector pixel (x, y).
    std::size_t fieldIndex(std::size_t x, std::size_t y) const {
        return (y + static_cast<std::size_t>(offsetY)) * static_cast<std::size_t>(width) + x +
               static_cast<std::size_t>(offsetX);
    }
    bool operator==(const DetectorField& other) const {
        return width == other.width && height == other.height && offsetX == other.offsetX && offsetY == other.offsetY &&
               detectorWidth == other.detectorWidth && detectorHeight == other.detectorHeight;
    }
    bool operator!=(const DetectorField& other) const { return !(*this == other); }
};

// Pixels of margin on each side of the detector.
struct FieldMargins {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Pixels each side that each stage of an image reaches past a border.
struct FieldReach {
    int spotX = 0; // the source spot's blur
    int spotY = 0;
    // The Fresnel propagation of the components propagated, seen through the blurs that follow it.
    int fresnelX = 0;
    int fresnelY = 0;
    int detector = 0;           // the detector blur, on both axes
    double fresnelEnergy = 0.0; // eV: the component whose fringes reach farthest
    // The room the sample's fringes need past the detector on each side (fringeMargins): at most the
    // propagation's reach.
    FieldMargins fringes;
    // Where a margin is cut to the detector's larger side (largestMargin): what the blurs, and the propagation
    // seen through them, still carry across the cut margin from the sharpest edge past it, in intensity relative
    // to the open beam; 0 where nothing is cut.
    double blursPastCut = 0.0;
    double fringesPastCut = 0.0;

    // The margins of the blurs (the spot's and the detector's), and those of the whole wave.
    FieldMargins blurMargins() const {
        return {spotX + detector, spotX + detector, spotY + detector, spotY + detector};
    }
    FieldMargins waveMargins() const {
        const FieldMargins blurs = blurMargins();
        return {std::max(blurs.left, fringes.left), std::max(blurs.right, fringes.right),
                std::max(blurs.top, fringes.top), std::max(blurs.bottom, fringes.bottom)};
    }
};

// Where the images of the sample's objects lie on the detector's plane over all views: the box of their
// bounding boxes' images, in detector pixels (pixel centres at whole numbers).
struct SampleFootprint {
    bool empty = true;   // no object, or none with an image
    bool bounded = true; // false: some object's image has no bound (it reaches the source plane)
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
};

// The room past the detector that the Fresnel propagation of the sample, seen through the blurs that follow it,
// needs on each side. Where no object lies the wave is the unit wave, whose propagation is itself: only the
// sample's own fringes need room. The field holds every part of the footprint within the propagation's reach of
// the detector (what lies farther adds less than the share allowed), and is long enough that the fringes of what
// it holds, coming back round its edges, stay that reach away from the detector. A sample wholly inside the
// detector needs little room; one across a border needs the whole reach on both sides; one whose image has no
// bound gets the whole reach. A wider margin (the blurs') keeps what it holds that far away too.
FieldMargins fringeMargins(int width, int height, const FieldReach& reach, const SampleFootprint& footprint);

// The detector alone: a field without margin.
DetectorField detectorOnlyField(int width, int height);

// The widest margin a width × height detector gets on a side: its larger side, so that a blur as wide as the image
// gives a field three times its size.
int largestMargin(int width, int height);

// The field of a width × height detector with these margins (each at most largestMargin): on each axis the
// detector and its margins, raised to a length the transforms run fast on, the rise shared between the two sides.
DetectorField detectorFieldFor(int width, int height, const FieldMargins& margins);

// The length of at least `minimum` whose transform runs fastest by the host transform's measured cost, among those
// whose prime factors are 2, 3 and 5 up to a quarter longer: a few more points can cost less time (a 2187-point
// line, 3⁷, takes longer than a 2250-point one, and a 1125-point line less than a 1024-point one).
int fastTransformLength(int minimum);

// Pixels each side beyond which a Gaussian of standard deviation sigmaPixels leaves less than 1e-4 of its
// weight: 4σ, rounded up; 0 for no blur.
int gaussianReach(double sigmaPixels);

// Pixels each side that the detector blur reaches: its line spread function (the MTF's inverse transform along
// one axis, as the blur applies it to the pixels) past which every signed tail sum stays below 3e-4, and at least
// the reach of a Lorentzian blur of the same width (the MTF's half-value frequency), the heaviest-tailed model, so
// that the reach grows with the blur's width. 0 for no blur, or a table the transfer function refuses.
int detectorBlurReach(const MTF& mtf);

// The blurs that follow a propagation, along one axis: their transfer function at a frequency in cycles per pixel,
// 1 at frequency 0. Empty: nothing blurs.
using LineBlur = std::function<double(double cyclesPerPixel)>;

// The source spot's Gaussian of σ pixels on the detector (none for σ ≤ 0) times the detector blur's MTF (none
// without a table, or with one the transfer function refuses), as the blurs apply them; empty when neither blurs.
LineBlur followingBlurs(double spotSigmaPixels, const MTF& mtf);

// What blurs carry across `margin` pixels: their kernel's largest signed tail sum at that distance or farther,
// the share of a full-contrast step at the field's edge that a pixel that far away takes. 0 without a blur.
double blurPastMargin(const LineBlur& blurs, int margin);

// Pixels each side that a Fresnel propagation over `distance` (m, on the detector grid) at `wavelength` (m)
// reaches on an axis of `pixelSize` (m): the finest fringe the pixels sample forms λ·z/(2p) from the edge that
// makes it (the propagator's band limit; λ·z/p² is the square of the first Fresnel zone in pixels), and the
// sampled propagator's tail past that falls off as one over the distance: the reach is where every signed tail sum
// of its impulse response along the axis stays below 5e-4 (an intensity error of 1e-3 at a full-contrast step;
// about thirteen Fresnel zones). 0 for no propagation.
int fresnelReach(double distance, double wavelength, double pixelSize);

// The same for the propagations of several spectrum components at once, each weighted by the share of the
// detected signal its component brings (the shares of the components not propagated are left out), seen through
// `blurs`: a step at the field's edge shifts the image by the weighted sum of the components' tails, so a
// component that brings little of the signal needs little room, and the blurs that follow take the far tail's
// high frequencies (behind a spot of σ 8.5 pixels, the 108 pixels of a 100 kV tube's components at 1 µm fall to 34). The blurs leave the square of
// the wave's error, which is smooth: the reach is at least where the squares of the unblurred tail sums stay
// below 1e-3 as well. Without blurs, the propagator's own reach.
struct WeightedWavelength {
    double wavelength = 0.0; // m
    double weight = 0.0;
};
int fresnelReach(double distance, const std::vector<WeightedWavelength>& wavelengths, double pixelSize,
                 const LineBlur& blurs = {});

// What those propagations, seen through `blurs`, carry across `margin` pixels of the sharpest edge (a phase jump
// of π changes the wave by 2) in intensity (twice the wave's error): the error left at the borders when the
// field's margin is cut to that. 0 without propagation.
double fresnelPastMargin(double distance, const std::vector<WeightedWavelength>& wavelengths, double pixelSize,
                         const LineBlur& blurs, int margin);

// The width × height values from (x0, y0) on of values laid out in rows of rowLength values.
std::vector<float> valuesWindow(const std::vector<float>& values, int rowLength, int x0, int y0, int width, int height);

// The detector's pixels of values laid out on the field (width × height, row-major).
std::vector<float> detectorPixels(const std::vector<float>& fieldValues, const DetectorField& field);
