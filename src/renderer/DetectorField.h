#pragma once

// The field an image is computed on: the detector and a margin around it.
//
// The scintillator and the X-ray field go on past the pixel array that reads them: light spreads in from past a
// border as it spreads out, the source spot blurs what lies beyond the border into it, and Fresnel fringes form
// from edges outside the detector. An image is therefore computed on a field larger than the detector (path
// lengths, object wave, propagation, fall-off, source blur, photon statistics and detector blur: the mesh
// projection rasterises the margin through the same matrices, shifted), and the detector's pixels are read out
// of its middle. Nothing in the margin is extrapolated. The transforms are periodic over the field, so what one
// stage carries across the field's edge comes back at the opposite edge.
//
// The blurs (the spot's and the detector's) run on a field with the blurs' margins, each the distance beyond
// which the blur's kernel carries less than a set share of the light across a border (a Gaussian's 4 σ, a line
// spread function's tail). The wave's margins come from what the pixels need of the propagation (FringeTails):
// the periodic field puts, past its edge, what lies past its opposite edge, so the propagated wave at a pixel is
// off by what the propagator brings from the edges of that difference (where the sample's image meets the
// field's edge, where it really ends past it, where its edges inside come back round). Each margin is the
// shortest that keeps that error within a set share at every pixel; the larger of it and the blurs' margin is
// the wave's.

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
    // The margins that the Fresnel propagation of the components propagated, seen through the blurs that follow
    // it, needs on each side of a sample across both borders of an axis.
    int fresnelX = 0;
    int fresnelY = 0;
    int detector = 0;           // the detector blur, on both axes
    double fresnelEnergy = 0.0; // eV: the component whose fringes reach farthest
    // The room the sample's fringes need past the detector on each side (fringeMargins).
    FieldMargins fringes;
    // Where a margin is cut to the detector's larger side (largestMargin): what the blurs, and the propagation
    // seen through them, may still bring to a pixel from past the cut, in transmission (a bound, at the worst
    // pixel); 0 where nothing is cut. `fringesUnbounded`: the propagation's error past the cut has no bound the
    // run can give (fringes wider than any field, or an error as large as the beam).
    double blursPastCut = 0.0;
    double fringesPastCut = 0.0;
    bool fringesUnbounded = false;

    // Whether some component's wave is propagated (a Fresnel energy is known).
    bool propagates() const { return fresnelEnergy > 0.0; }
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

// A box on the detector's plane, in detector pixels (pixel centres at whole numbers).
struct SampleBox {
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
};

// Where the images of the sample's objects lie on the detector's plane: the box of their bounding boxes' images
// over all views, and in each view (`views`; empty: only the box over all views is known).
struct SampleFootprint {
    bool empty = true;   // no object, or none with an image
    bool bounded = true; // false: some object's image has no bound (it reaches the source plane)
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
    std::vector<SampleBox> views;
};

// Where the sample's image lies along one axis in one view, in detector pixels. Its edges along this axis reach the
// pixels as straight edges only where the image also lies within the field's range on the other axis (`across`);
// beyond it they are the corners of an image that the field does not hold, whose fringes reach the pixels through
// both axes' tails at once, products of two small shares.
struct SampleSpan {
    bool empty = true;
    bool bounded = true; // false: it has no bound, and reaches past any field's edge
    double low = 0.0;
    double high = 0.0;
    bool across = true;
};

// The sample's spans along x (`columns`) or y in every view, each once, for a field whose range on the other axis
// runs from `otherLow` to `otherHigh` (detector pixels).
std::vector<SampleSpan> sampleSpans(const SampleFootprint& footprint, bool columns, double otherLow = -1e300,
                                    double otherHigh = 1e300);

// The blurs that follow a propagation, along one axis: their transfer function at a frequency in cycles per pixel,
// 1 at frequency 0. Empty: nothing blurs.
using LineBlur = std::function<double(double cyclesPerPixel)>;

// A spectrum component that the run propagates: its wavelength and the share of the detected signal it brings.
struct WeightedWavelength {
    double wavelength = 0.0; // m
    double weight = 0.0;
};

// What the Fresnel propagation of the propagated components, seen through the blurs that follow it, brings to a
// pixel along one axis from full-contrast edges (straight edges across the field, where a phase jump of π changes
// the wave by 2) past the field's edge: the error, in transmission, that the periodic field leaves there.
//
// Of an edge d pixels away the propagator brings ε = 2·S(d) to the wave, S(d) being the largest signed tail sum
// of its impulse response from d outwards (the response to a step: within the band limit λ·z/(2p²) a chirp that
// falls as one over the distance, beyond it a fast-falling remainder). The intensity error 2·Re(u*·ε) + |ε|² then
// passes the blurs that follow:
// - the first part is the propagator seen through the blurs, which take its chirp's high frequencies; the wave u
//   itself, whose modulus the sample's fringes raise to 1.5 at most, carries chirps that beat with ε's;
// - |ε|² is not blurred away: the square of a chirp is smooth; two edges' chirps beat at their distance over
//   λ·z/p² cycles a pixel, which the blurs take only where their transfer has fallen, so edges count together as
//   their distance and the blurs say;
// - the error along the other axis beats with this one's only through the blurs (their product is separable):
//   counted here as the square of the blurred part.
// Each component's error is weighted by its share of the signal.
class FringeTails {
public:
    FringeTails() = default;
    // Propagation over `distance` (m, on the detector grid) on an axis of `pixelSize` (m), its tails known to
    // `farthest` pixels at least (and to two band limits); no propagation gives empty tails, which bring nothing.
    FringeTails(double distance, const std::vector<WeightedWavelength>& wavelengths, double pixelSize,
                const LineBlur& blurs, long farthest = 1024);

    bool empty() const { return components.empty() && !tooWide; }
    // Fringes wider than any field: nothing bounds what the field's edge brings.
    bool unbounded() const { return tooWide; }
    // λ·z/(2p²) of the longest wavelength: the band limit, in pixels.
    double bandLimit() const { return band; }
    // The farthest distance the tails are known to; past it they are taken to fall as one over the distance.
    long farthest() const;

    // The error at pixel x from full-contrast edges at these positions (pixels).
    double errorAt(double x, const std::vector<double>& edges) const;
    // The error at the worst of the n detector pixels of an axis (0 … n − 1) whose field of `length` pixels starts
    // at −offset, from the sample's span in one view.
    double axisError(int n, int offset, int length, const SampleSpan& span) const;

private:
    struct Component {
        double weight = 0.0;
        double zone = 0.0;           // λ·z/p², pixels²
        std::vector<double> blurred; // at k: the largest signed tail sum from k + 1 pixels on, through the blurs
        std::vector<double> plain;   // the same unblurred
    };
    std::vector<Component> components;
    std::vector<double> blurEnvelope; // the blurs' largest transfer from each frequency up; empty: no blur
    double band = 0.0;
    bool tooWide = false;

    static double tailAt(const std::vector<double>& tails, double distance);
    double beat(double separation, double zone) const;
};

// The share of the open beam the propagation may bring to a pixel from past the field along one axis: the
// margins keep every pixel within it on each axis, so within twice it at a corner.
constexpr double fringeErrorPerAxis = 5e-4;

// The room past the detector that the Fresnel propagation of the sample, seen through the blurs that follow it,
// needs on each side: on each axis the shortest margins (each at most `limit` pixels) that keep the error of every
// view's span within fringeErrorPerAxis at every pixel. Where no object lies the wave is the unit wave, whose
// propagation is itself: a sample wholly inside the detector needs room only for its own fringes to come back
// round the field far enough; one across a border needs room on both sides; one whose image has no bound as much
// as one across both borders.
FieldMargins fringeMargins(int width, int height, const FringeTails& x, const FringeTails& y,
                           const SampleFootprint& footprint, int limit);

// The propagation's error, in transmission, at the worst pixel of `field` (the error along x at the worst column
// and along y at the worst row, of the worst view).
double fringeError(const DetectorField& field, const FringeTails& x, const FringeTails& y,
                   const SampleFootprint& footprint);

// The detector alone: a field without margin.
DetectorField detectorOnlyField(int width, int height);

// The widest margin a width × height detector gets on a side: its larger side, so that a blur as wide as the image
// gives a field three times its size.
int largestMargin(int width, int height);

// The field of a width × height detector with these margins (each at most largestMargin): on each axis the
// detector and its margins, raised to a length the transforms run fast on (fastTransformLength, with the image's
// other work per point), the rise shared between the two sides.
DetectorField detectorFieldFor(int width, int height, const FieldMargins& margins, double otherWorkPerPoint = 0.0);

// The length of at least `minimum` on which the transforms, and the other work an image does on each point of the
// field (`otherWorkPerPoint`, in the units of the transforms' cost per point), cost least, among the lengths whose
// prime factors are 2, 3 and 5 up to a quarter longer. The transforms' cost per point is the host transform's
// measured cost per stage of each radix: a few more points can cost less time (a 2187-point line, 3⁷, takes longer
// than a 2250-point one), but not when the rest of the image's work grows with them.
int fastTransformLength(int minimum, double otherWorkPerPoint = 0.0);

// The other work per point of a field that a Fresnel propagation runs on, in the units of fastTransformLength: the
// transforms along the other axis (about 7) and the rest of the work done on every point of the field for every
// component (the object wave, the propagators' and blurs' products, the mesh projection of the margins), which a
// profile of a 1024² phase-contrast image on one thread puts at about as much again. The 1024² phase project's
// 1132 points so take 1152, not 1200, whose transforms run 2 % faster but whose other work grows with its 8.5 %
// more points: its images cost some 5 % less. Fields without a propagation keep the lengths the transforms' cost
// alone chooses, and so their images.
constexpr double propagatedFieldWorkPerPoint = 14.0;

// Pixels each side beyond which a Gaussian of standard deviation sigmaPixels leaves less than 1e-4 of its
// weight: 4σ, rounded up; 0 for no blur.
int gaussianReach(double sigmaPixels);

// Pixels each side that the detector blur reaches: its line spread function (the MTF's inverse transform along
// one axis, as the blur applies it to the pixels) past which every signed tail sum stays below 3e-4, and at least
// the reach of a Lorentzian blur of the same width (the MTF's half-value frequency), the heaviest-tailed model, so
// that the reach grows with the blur's width. 0 for no blur, or a table the transfer function refuses.
int detectorBlurReach(const MTF& mtf);

// The source spot's Gaussian of σ pixels on the detector (none for σ ≤ 0) times the detector blur's MTF (none
// without a table, or with one the transfer function refuses), as the blurs apply them; empty when neither blurs.
LineBlur followingBlurs(double spotSigmaPixels, const MTF& mtf);

// What the blurs of followingBlurs(spotSigmaPixels, mtf) carry across `margin` pixels: their kernel's largest
// signed tail sum at that distance or farther, the share of a full-contrast step at the field's edge that a pixel
// that far away takes. 0 without a blur. Summed on a line of four times the margin up to a margin of 262144
// pixels, bounded past it (from the Gaussian's tail in closed form and the detector blur's own tail sums), so
// that its cost stays that of a line of a million points whatever the detector's size.
double blurPastMargin(double spotSigmaPixels, const MTF& mtf, int margin);

// The width × height values from (x0, y0) on of values laid out in rows of rowLength values.
std::vector<float> valuesWindow(const std::vector<float>& values, int rowLength, int x0, int y0, int width, int height);

// The detector's pixels of values laid out on the field (width × height, row-major).
std::vector<float> detectorPixels(const std::vector<float>& fieldValues, const DetectorField& field);
