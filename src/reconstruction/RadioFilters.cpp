/*
 * Brings radiographs in place to filtered line integrals: flat and dark normalisation with or
 * without −ln, Paganin phase retrieval, the row-wise ramp filter and per-column view weights. The
 * phase retrieval expects transmissions and takes the −ln itself, so it goes after
 * flatDarkCorrection, not after flatDarkCorrectionMinusLog. It continues the image onto a padded
 * grid, multiplies by a gain in the frequency domain and reads the image part back. What depends
 * on sizes and optics alone is kept behind mutexes: one geometry per PaganinRetrieval and a
 * process-wide map of negative tails. On request it also bounds how far unseen content past the
 * borders could move the result; these bounds merge over images into a PaganinBorderSpread, which
 * paganinBorderWarning puts into words.
 */
#include "reconstruction/RadioFilters.h"

#include "core/ErrorReporting.h"
#include "image/ImageFFT.h"
#include "reconstruction/RadioFilterMath.h"
#include "reconstruction/Reconstruction.h"

#include <kissfft/kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace {

// Both factors are widened before the product, so 70000 x 70000 gives 4.9e9 and does not overflow
// an int. A negative size would wrap to a huge count, so sizes have to be positive by the time
// they get here.
std::size_t pixelCount(int height, int width) {
    return static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
}

struct KissFree {
    void operator()(void* config) const noexcept { kiss_fft_free(config); }
};
using KissPlan = std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, KissFree>;

// The two null pointers make kiss_fft allocate the plan itself, which is why KissFree has to
// release it. A failed allocation becomes an exception, so callers can use the plan without a null
// check.
KissPlan makePlan(int points, bool inverse) {
    KissPlan plan(kiss_fft_alloc(points, inverse ? 1 : 0, nullptr, nullptr));
    if (!plan) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot make a transform of " + std::to_string(points) + " points.");
    }
    return plan;
}

} // namespace

void flatDarkCorrection(std::vector<float>& image, const std::vector<float>& meanFlat,
                        const std::vector<float>& meanDark, int height, int width) {
    // Must come before pixelCount, and makes an empty image a no-op. Past this point all three
    // vectors have to hold at least height x width values, in the same row order; their sizes are
    // not compared.
    if (height <= 0 || width <= 0) {
        return;
    }
    const std::size_t count = pixelCount(height, width);
    for (std::size_t k = 0; k < count; ++k) {
        image[k] = flatDarkTransmission(image[k], meanFlat[k], meanDark[k]);
    }
}

void flatDarkCorrectionMinusLog(std::vector<float>& image, const std::vector<float>& meanFlat,
                                const std::vector<float>& meanDark, int height, int width) {
    if (height <= 0 || width <= 0) {
        return;
    }
    const std::size_t count = pixelCount(height, width);
    for (std::size_t k = 0; k < count; ++k) {
        // Normalisation and logarithm share one pass, so the plain transmission is never stored
        // and cannot serve the phase retrieval afterwards.
        image[k] = minusLogTransmission(flatDarkTransmission(image[k], meanFlat[k], meanDark[k]));
    }
}

// What the retrieval of every image of one size and pixel size takes alike.
struct PaganinRetrieval::Geometry {
    int width = 0;
    int height = 0;
    float pixelSizeX = 0.0f;
    float pixelSizeY = 0.0f;
    // The padded size and the offset (left, top) at which the image sits in it. The gain and both
    // fade tables are indexed by grid position, negativeAcross by image column.
    PaganinGrid grid;
    NegativeTails tails;
    float decayX = 0.0f; // the kernel's decay length in pixels across and up
    float decayY = 0.0f;
    // Used for the left and right levels, which are taken along a row, hence made from the width
    // and decayX; alongColumns serves the top and bottom levels and is made from the height and
    // decayY.
    BorderBandSampling alongRows;
    BorderBandSampling alongColumns;
    std::vector<float> gain;           // paganinBinGain of every bin of the grid
    std::vector<float> fadesX;         // borderFade of every grid column's distance past the image
    std::vector<float> fadesY;         // and of every grid row's
    std::vector<float> negativeAcross; // per measured column, the across part of negativeWeightPast
};

namespace {

// The continued transmission on the grid (real part) and the margins' |1 − v|, 0 on the image (imaginary
// part): the values of paganinMarginValue, with what a margin row or column holds alike worked out once.
void continueOnGrid(const PaganinRetrieval::Geometry& geometry, const std::vector<float>& image, const float* rowLevels,
                    const float* columnLevels, kiss_fft_cpx* padded) {
    const PaganinGrid& grid = geometry.grid;
    const int width = geometry.width;
    const int height = geometry.height;
    // Packs both signals into one complex number. An open beam is 1, so a margin value of 0.7
    // becomes (0.7, 0.3): 0.3 is how far it could still rise to an open beam.
    const auto margin = [](float value) { return kiss_fft_cpx{value, std::fabs(1.0f - value)}; };
    // Past the top or the bottom, per grid column: the border row's value along it and the level it settles at.
    std::vector<float> along(static_cast<std::size_t>(grid.width));
    std::vector<float> target(static_cast<std::size_t>(grid.width));
    // Fills along and target for one whole margin band, above (sideY 0) or below (sideY 1) the
    // image. Levels come in pairs: rowLevels[2·row + side] with left 0 and right 1,
    // columnLevels[2·column + side] with top 0 and bottom 1.
    const auto bandColumns = [&](int sideY) {
        const int row = sideY == 0 ? 0 : height - 1;
        const float* held = image.data() + static_cast<std::size_t>(row) * width;
        for (int c = 0; c < grid.width; ++c) {
            // The image column that stands for grid column c. It indexes the border row and
            // columnLevels, so it has to lie in 0 to width − 1 for margin columns too.
            const int column = heldIndex(c, grid.left, width) - grid.left;
            const bool pastX = c < grid.left || c >= grid.left + width;
            // Columns on the image get 1 here as well. The corner level read with it below is
            // still in range, and pastX tells marginColumnLevel which of the two cases holds.
            const int sideX = c < grid.left ? 0 : 1;
            const float fadeX = geometry.fadesX[c];
            along[c] = pastX ? marginAlongRow(held[column], rowLevels[2 * row + sideX], fadeX) : held[column];
            // Past the image columns, columnLevels holds two more: index width for the left
            // corners and width + 1 for the right ones.
            const float level = marginColumnLevel(columnLevels[2 * column + sideY],
                                                  columnLevels[2 * (width + sideX) + sideY], pastX, fadeX);
            target[c] = marginTarget(along[c], level);
        }
    };
    for (int r = 0; r < grid.height; ++r) {
        kiss_fft_cpx* row = padded + static_cast<std::size_t>(r) * grid.width;
        if (r < grid.top || r >= grid.top + height) {
            // The band tables are made at the first row of each margin and reused for the rest of
            // it, so the rows have to be visited in ascending order. With top 16 and height 100
            // that is at r = 0 and r = 116.
            if (r == 0 || r == grid.top + height) {
                bandColumns(r == 0 ? 0 : 1);
            }
            const float fadeY = geometry.fadesY[r];
            for (int c = 0; c < grid.width; ++c) {
                row[c] = margin(fadedMarginValue(along[c], target[c], fadeY));
            }
            continue;
        }
        const int measured = r - grid.top;
        const float* values = image.data() + static_cast<std::size_t>(measured) * width;
        const float first = values[0];
        const float last = values[width - 1];
        // Along a measured row only the fade changes from one margin column to the next, so the
        // two targets are worked out once per row.
        const float firstTarget = marginTarget(first, rowLevels[2 * measured]);
        const float lastTarget = marginTarget(last, rowLevels[2 * measured + 1]);
        for (int c = 0; c < grid.left; ++c) {
            row[c] = margin(fadedMarginValue(first, firstTarget, geometry.fadesX[c]));
        }
        for (int x = 0; x < width; ++x) {
            row[grid.left + x] = kiss_fft_cpx{values[x], 0.0f};
        }
        for (int c = grid.left + width; c < grid.width; ++c) {
            row[c] = margin(fadedMarginValue(last, lastTarget, geometry.fadesX[c]));
        }
    }
}

// The bounds of one image (PaganinBorderSpread), row by row as the retrieved rows come, with the values of
// retrievalChangeBound and the summary of borderRowSummary and PaganinBorderSpread::addImage. The exact
// change of a pixel (two logarithms) is worked out only where it can raise a figure: at the borders, where
// its ceiling (exactChangeCeiling) passes the largest change so far, or where it could lie farther from the
// borders than the reach so far; elsewhere it cannot change what the image's bounds say.
class ImageBounds {
public:
    // Keeps a reference to the geometry, which has to outlive this object. The departure and
    // brightness are the largest over the four borders, so one pair of figures covers every pixel.
    ImageBounds(const PaganinRetrieval::Geometry& geometry, float departure, float brightness)
        : geometry_(geometry), departure_(departure), brightness_(brightness) {}

    // Takes one image row: retrieved points at its first image pixel, not at the start of the grid
    // row, and lineIntegrals already holds its −ln. Rows may come in any order, each once, but
    // calls must not overlap, since bounds_ is updated without a lock.
    void addRow(const kiss_fft_cpx* retrieved, const float* lineIntegrals, int row) {
        const int width = geometry_.width;
        const int height = geometry_.height;
        // Distance to the nearer of the top and bottom borders: 0, 1, 2, 1, 0 for five rows. An
        // image of one row is both borders at once.
        const int up = std::min(row, height - 1 - row);
        const bool borderRow = up == 0;
        const float upPart = geometry_.tails.y[negativeTailIndex(up)];
        float rowLargest = 0.0f;
        for (int c = 0; c < width; ++c) {
            const float negative = negativeWeightOf(geometry_.tails, geometry_.negativeAcross[c], upPart);
            const MarginMove move = marginMoveBound(retrieved[c].i, negative, departure_, brightness_);
            const QuickChangeBound quick = quickChangeBound(retrieved[c].r, move, smallestTransmission);
            float change = quick.value;
            // A valid quick bound within the tolerance is taken as it stands: it cannot extend the
            // reach, and it saves the two logarithms.
            if (!quick.valid || quick.value > paganinBorderTolerance) {
                const bool border = borderRow || c == 0 || c == width - 1;
                const bool needed =
                    border || !quick.valid ||
                    exactChangeCeiling(quick.value, lineIntegrals[c]) > std::max(bounds_.largest, rowLargest) ||
                    pixelsFromBorder(c, row, width, height) + 1 > bounds_.reach;
                if (!needed) {
                    // Skipped pixels may leave rowLargest below the row's true maximum. That is
                    // harmless because rowLargest stands for a border by itself only in the first
                    // and last rows, where every pixel counts as border and none is skipped.
                    continue;
                }
                change = exactChangeBound(lineIntegrals[c], retrieved[c].r, move, smallestTransmission);
            }
            rowLargest = change > rowLargest ? change : rowLargest;
            if (change > paganinBorderTolerance) {
                // The + 1 counts border pixels as 1, which leaves a reach of 0 to mean that no
                // pixel passed the tolerance; paganinBorderWarning relies on that.
                bounds_.reach = std::max(bounds_.reach, pixelsFromBorder(c, row, width, height) + 1);
            }
            if (c == 0) {
                bounds_.left = std::max(bounds_.left, change);
            }
            if (c == width - 1) {
                bounds_.right = std::max(bounds_.right, change);
            }
        }
        bounds_.largest = std::max(bounds_.largest, rowLargest);
        // Assigned rather than maximised, since each of the two border rows comes once. With a
        // height of 1 the same row sets both top and bottom.
        if (row == 0) {
            bounds_.top = rowLargest;
        }
        if (row == height - 1) {
            bounds_.bottom = rowLargest;
        }
    }

    // The image's bounds, with its borders' `beyond` values (borderContent's) and the kernel's decay lengths.
    PaganinBorderSpread spread(const float* beyond, std::int64_t index) const {
        // Works on a copy, so the running bounds stay as they are. The order in beyond is left,
        // right, top, bottom, the same as in the summary that addImage reads.
        PaganinBorderSpread image = bounds_;
        image.leftBeyond = beyond[0];
        image.rightBeyond = beyond[1];
        image.topBeyond = beyond[2];
        image.bottomBeyond = beyond[3];
        image.projection = index;
        image.decayX = geometry_.decayX;
        image.decayY = geometry_.decayY;
        return image;
    }

private:
    const PaganinRetrieval::Geometry& geometry_;
    float departure_;
    float brightness_;
    PaganinBorderSpread bounds_;
};

} // namespace

// The values are stored unchecked; operator() refuses an unusable distance or wavelength when an
// image comes.
PaganinRetrieval::PaganinRetrieval(float deltaOverBeta, float distance, float waveLength)
    : deltaOverBeta_(deltaOverBeta), distance_(distance), waveLength_(waveLength) {}

PaganinRetrieval::~PaganinRetrieval() = default;

// Returns the geometry for this size, making it if the last one kept does not match exactly. Only
// one is kept, so alternating between two sizes rebuilds it each time. The shared pointer lets a
// thread finish with its geometry after another thread has replaced it.
std::shared_ptr<const PaganinRetrieval::Geometry> PaganinRetrieval::geometry(int width, int height, float pixelSizeX,
                                                                             float pixelSizeY) const {
    // Held while making it, so that the threads of a run starting together make one, not one each.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (last_ && last_->width == width && last_->height == height && last_->pixelSizeX == pixelSizeX &&
        last_->pixelSizeY == pixelSizeY) {
        return last_;
    }
    auto made = std::make_shared<Geometry>();
    Geometry& g = *made;
    g.width = width;
    g.height = height;
    g.pixelSizeX = pixelSizeX;
    g.pixelSizeY = pixelSizeY;
    // Comes first because the tails, gain and fades below are all sized or indexed by this grid.
    g.grid = paganinGrid(width, height, paganinReach(distance_, deltaOverBeta_, waveLength_, pixelSizeX, pixelSizeY));
    // Takes a second, static mutex while mutex_ is held. The order is always this one, as
    // paganinNegativeTails never calls back into a PaganinRetrieval.
    g.tails = paganinNegativeTails(g.grid, pixelSizeX, pixelSizeY, distance_, deltaOverBeta_, waveLength_);
    const double decay = paganinDecayLength(distance_, deltaOverBeta_, waveLength_);
    g.decayX = static_cast<float>(decay / pixelSizeX);
    g.decayY = static_cast<float>(decay / pixelSizeY);
    g.alongRows = borderBandSampling(width, borderBandDecay(g.decayX));
    g.alongColumns = borderBandSampling(height, borderBandDecay(g.decayY));
    const PaganinGrid& grid = g.grid;
    g.gain.resize(pixelCount(grid.height, grid.width));
    for (int r = 0; r < grid.height; ++r) {
        float* gains = g.gain.data() + static_cast<std::size_t>(r) * grid.width;
        for (int c = 0; c < grid.width; ++c) {
            // Stored row by row like the padded image, so that gain and spectrum share an index;
            // note that the column is passed before the row.
            gains[c] = paganinBinGain(c, r, grid.width, grid.height, pixelSizeX, pixelSizeY, distance_, deltaOverBeta_,
                                      waveLength_);
        }
    }
    g.fadesX.resize(static_cast<std::size_t>(grid.width));
    for (int c = 0; c < grid.width; ++c) {
        g.fadesX[c] = borderFade(pixelsPast(c, grid.left, width));
    }
    g.fadesY.resize(static_cast<std::size_t>(grid.height));
    for (int r = 0; r < grid.height; ++r) {
        g.fadesY[r] = borderFade(pixelsPast(r, grid.top, height));
    }
    g.negativeAcross.resize(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c) {
        // By distance to the nearer side border, so the table is symmetric: a width of 5 uses
        // distances 0, 1, 2, 1, 0.
        g.negativeAcross[c] = g.tails.x[negativeTailIndex(std::min(c, width - 1 - c))];
    }
    // Set only once everything is filled in, so an exception above leaves the previous geometry in
    // use.
    last_ = made;
    return made;
}

// Replaces transmissions by retrieved line integrals. The spread may be null, which skips the work
// on bounds; the index is the projection number recorded with them. The method is const and the
// cached geometry is locked, so threads can share one object as long as each has its own image.
void PaganinRetrieval::operator()(std::vector<float>& image, int height, int width, float pixelSizeX, float pixelSizeY,
                                  PaganinBorderSpread* spread, std::int64_t index) const {
    if (height <= 0 || width <= 0) {
        return;
    }
    // Written as negated comparisons so that NaN is refused along with zero and negative values.
    if (!(pixelSizeX > 0.0f) || !(pixelSizeY > 0.0f) || !(distance_ > 0.0f) || !(waveLength_ > 0.0f)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Paganin filter needs positive pixel sizes, distance and wavelength, not " +
                                  std::to_string(pixelSizeX) + " x " + std::to_string(pixelSizeY) + " m, " +
                                  std::to_string(distance_) + " m and " + std::to_string(waveLength_) + " m.");
    }
    const std::shared_ptr<const Geometry> shared = geometry(width, height, pixelSizeX, pixelSizeY);
    const Geometry& g = *shared;
    // Done before the levels are taken, so that the levels, the continuation and the transform all
    // start from the same bounded values.
    for (float& value : image) {
        value = boundedTransmission(value);
    }
    std::vector<float> rowLevels(2 * static_cast<std::size_t>(height));
    // Two extra columns hold the corner levels: for a width of 100 that makes 204 values, with
    // columns 100 and 101 for the left and right corners.
    std::vector<float> columnLevels(2 * static_cast<std::size_t>(width + 2));
    // The row levels have to be complete before the column levels, which are given them as input.
    for (int r = 0; r < height; ++r) {
        rowBandLevels(image.data(), width, width, r, g.alongRows, rowLevels.data());
    }
    for (int k = 0; k < width + 2; ++k) {
        columnBandLevels(image.data(), width, width, height, rowLevels.data(), k, g.alongColumns, columnLevels.data());
    }
    // Three groups of four, each by border in the order left, right, top, bottom: departures at 0
    // to 3, the beyond values at 4 to 7 and brightnesses at 8 to 11.
    float borders[12];
    float departure = 0.0f;
    float brightness = 0.0f;
    for (int b = 0; b < 4; ++b) {
        borderContent(image.data(), width, width, height, rowLevels.data(), columnLevels.data(), b,
                      paganinBorderTolerance, borders);
        departure = std::max(departure, borders[b]);
        brightness = std::max(brightness, borders[8 + b]);
    }

    // One complex transform filters two real images: the continued transmission (real part) and the margins'
    // |1 − v|, 0 on the image (imaginary part), whose filtered value bounds how far what lies past the
    // borders moves each retrieved pixel while it lies between the margins' values and an open beam. The gain
    // is real and even, so the two parts never mix.
    const PaganinGrid& grid = g.grid;
    tvk::Image filtered =
        tvk::Image::inPlace(static_cast<std::size_t>(grid.width), static_cast<std::size_t>(grid.height));
    continueOnGrid(g, image, rowLevels.data(), columnLevels.data(), filtered.getDataPtr());

    ImageBounds bounds(g, departure, brightness);
    // Each final row while it is in the cache: the retrieved row's −ln, and its bounds.
    const auto finishRows = [&](kiss_fft_cpx* rows, int first, int count) {
        for (int k = 0; k < count; ++k) {
            // Turns a grid row into an image row. With top 262, grid row 262 is image row 0; rows
            // of the margins are passed over.
            const int r = first + k - grid.top;
            if (r < 0 || r >= height) {
                continue;
            }
            const kiss_fft_cpx* retrieved = rows + static_cast<std::size_t>(k) * grid.width + grid.left;
            // The image can be overwritten here because continueOnGrid has already copied its
            // pixels, and the margins made from them, into the padded grid.
            float* values = image.data() + static_cast<std::size_t>(r) * width;
            for (int c = 0; c < width; ++c) {
                values[c] = minusLogTransmission(retrieved[c].r);
            }
            // Comes after the −ln loop, since addRow reads the finished line integrals from the
            // same row.
            if (spread != nullptr) {
                bounds.addRow(retrieved, values, r);
            }
        }
    };
    filtered.convolve(g.gain.data(), finishRows);
    if (spread != nullptr) {
        // Has to wait for convolve, during which finishRows collects the bounds. The merge takes
        // no lock, so threads need a spread each or a lock around the call.
        spread->merge(bounds.spread(borders + 4, index));
    }
}

// Retrieves one image with a temporary PaganinRetrieval, so the gain and the tables are made anew
// on each call and only the negative tails are reused. For a series of images, keep one
// PaganinRetrieval instead.
void paganinMinusLog(std::vector<float>& image, int height, int width, float deltaOverBeta, float distance,
                     float waveLength, float pixelSizeX, float pixelSizeY, PaganinBorderSpread* spread,
                     std::int64_t index) {
    PaganinRetrieval(deltaOverBeta, distance, waveLength)(image, height, width, pixelSizeX, pixelSizeY, spread, index);
}

// Reads a summary of 4·height + 8 floats: left, right, largest and reach for each row, then four
// values not used here, then the four beyond values. For a height of 100 the bottom figure is at
// 398 and the beyond values start at 404. The height has to be at least 1. Decay lengths are not
// part of the summary.
void PaganinBorderSpread::addImage(const float* summary, int height, std::int64_t index) {
    PaganinBorderSpread image;
    for (int r = 0; r < height; ++r) {
        const float* row = summary + 4 * static_cast<std::size_t>(r);
        image.left = std::max(image.left, row[0]);
        image.right = std::max(image.right, row[1]);
        image.largest = std::max(image.largest, row[2]);
        image.reach = std::max(image.reach, static_cast<int>(row[3]));
    }
    // The largest change of the first row is the top border's figure, just as that of the last row
    // is the bottom's.
    image.top = summary[2];
    image.bottom = summary[4 * static_cast<std::size_t>(height - 1) + 2];
    const float* beyond = summary + 4 * static_cast<std::size_t>(height) + 4;
    image.leftBeyond = beyond[0];
    image.rightBeyond = beyond[1];
    image.topBeyond = beyond[2];
    image.bottomBeyond = beyond[3];
    image.projection = index;
    merge(image);
}

void PaganinBorderSpread::merge(const PaganinBorderSpread& other) {
    // Has to be tested before largest is updated below, or no projection would ever replace the
    // first. A negative projection means that none is recorded yet, and on a tie the one already
    // recorded stays.
    if (other.largest > largest || projection < 0) {
        projection = other.projection;
    }
    left = std::max(left, other.left);
    right = std::max(right, other.right);
    top = std::max(top, other.top);
    bottom = std::max(bottom, other.bottom);
    largest = std::max(largest, other.largest);
    reach = std::max(reach, other.reach);
    leftBeyond = std::max(leftBeyond, other.leftBeyond);
    rightBeyond = std::max(rightBeyond, other.rightBeyond);
    topBeyond = std::max(topBeyond, other.topBeyond);
    bottomBeyond = std::max(bottomBeyond, other.bottomBeyond);
    decayX = std::max(decayX, other.decayX);
    decayY = std::max(decayY, other.decayY);
}

bool PaganinBorderSpread::bordersBeyond() const {
    return leftBeyond > 0.0f || rightBeyond > 0.0f || topBeyond > 0.0f || bottomBeyond > 0.0f;
}

namespace {

// Holds everything paganinBinGain depends on besides the bin; a further parameter there has to be
// added here too, or different kernels would share an entry. It uses the grid's size, not the
// image's, so image sizes padded to the same grid share one result. Floats are compared exactly.
struct NegativeWeightKey {
    int width, height;
    float pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength;
    bool operator<(const NegativeWeightKey& o) const {
        return std::tie(width, height, pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength) <
               std::tie(o.width, o.height, o.pixelSizeX, o.pixelSizeY, o.distance, o.deltaOverBeta, o.waveLength);
    }
};

} // namespace

// Sums the magnitudes of the filter kernel's negative taps by distance from its centre. The kernel
// is the inverse transform of the gain. Results stay in the map until the program ends, and
// callers get a copy they can read without the lock.
NegativeTails paganinNegativeTails(const PaganinGrid& grid, float pixelSizeX, float pixelSizeY, float distance,
                                   float deltaOverBeta, float waveLength) {
    static std::mutex mutex;
    static std::map<NegativeWeightKey, NegativeTails> known;
    const NegativeWeightKey key{grid.width, grid.height, pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength};
    // Held while computing, so that the threads of a run starting together make one transform, not one each.
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = known.find(key);
    if (found != known.end()) {
        return found->second;
    }
    std::vector<float> gain(pixelCount(grid.height, grid.width));
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            gain[static_cast<std::size_t>(r) * grid.width + c] = paganinBinGain(
                c, r, grid.width, grid.height, pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength);
        }
    }
    tvk::Image kernel =
        tvk::Image::inPlace(static_cast<std::size_t>(grid.width), static_cast<std::size_t>(grid.height));
    // The gain serves as the spectrum, so the result is the kernel itself, with its centre at
    // index 0 and negative offsets wrapped to the far end of rows and columns.
    kernel.setFFT(gain);
    kernel.ifft();
    const kiss_fft_cpx* taps = kernel.getDataPtr();
    // The negative taps by their distance off the centre across and up (the last bin holds all farther ones).
    std::vector<double> across(negativeTailLength + 1, 0.0);
    std::vector<double> up(negativeTailLength + 1, 0.0);
    double total = 0.0;
    for (int r = 0; r < grid.height; ++r) {
        // Undoes the wrapping: in a grid of 64 rows, row 63 lies at offset −1 and so at distance
        // 1.
        const int dy = std::min(std::abs(signedFrequencyIndex(r, grid.height)), negativeTailLength);
        for (int c = 0; c < grid.width; ++c) {
            const double tap = taps[static_cast<std::size_t>(r) * grid.width + c].r;
            if (tap < 0.0) {
                const int dx = std::min(std::abs(signedFrequencyIndex(c, grid.width)), negativeTailLength);
                // Subtracting a negative tap adds its magnitude, so these sums never fall below 0.
                // They are doubles because a grid can contribute very many tiny taps.
                across[dx] -= tap;
                up[dy] -= tap;
                total -= tap;
            }
        }
    }
    NegativeTails tails;
    tails.total = static_cast<float>(total);
    double sumX = 0.0;
    double sumY = 0.0;
    // Running from the far end makes x[s] and y[s] the weight at distance s or more. Distances
    // holding 0, 0.2 and 0.1 give 0.3, 0.3 and 0.1, so entry 0 is the whole negative weight.
    for (int s = negativeTailLength; s >= 0; --s) {
        sumX += across[s];
        sumY += up[s];
        tails.x[s] = static_cast<float>(sumX);
        tails.y[s] = static_cast<float>(sumY);
    }
    known.emplace(key, tails);
    return tails;
}

namespace {

// Rounds to significant digits, not decimals: 0.01234 with 2 digits gives 0.012. The buffer suits
// the two or three digits asked for here.
std::string significant(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.*g", digits, value);
    return text;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        text += (k == 0 ? "" : (k + 1 == parts.size() ? " and " : ", ")) + parts[k];
    }
    return text;
}

} // namespace

std::string paganinBorderWarning(const PaganinBorderSpread& spread, float pixelSizeX, float pixelSizeY) {
    // An empty string tells the caller that there is nothing to report. Either reason is enough by
    // itself, so the text can also appear with a bound within the tolerance, because of the
    // borders' own pixels alone.
    if (!(spread.largest > paganinBorderTolerance) && !spread.bordersBeyond()) {
        return std::string();
    }
    // The names are used in the text, and their first letters also decide below whether a border
    // is crossed along rows or columns.
    const struct {
        float bound;
        float beyond;
        const char* name;
    } borders[] = {{spread.left, spread.leftBeyond, "left"},
                   {spread.right, spread.rightBeyond, "right"},
                   {spread.top, spread.topBeyond, "top"},
                   {spread.bottom, spread.bottomBeyond, "bottom"}};
    std::vector<std::string> bounds;
    std::vector<std::string> unlike;
    float farthest = 0.0f;
    for (const auto& border : borders) {
        if (border.bound > paganinBorderTolerance) {
            bounds.push_back(significant(border.bound, 2) + " " + border.name);
        }
        if (border.beyond > 0.0f) {
            unlike.push_back(border.name);
            farthest = std::max(farthest, border.beyond);
        }
    }
    // Pixel sizes are in metres: 12 pixels of 5 µm make 6e-5 m and read 60 µm, while 400 of them
    // read 2 mm.
    const auto length = [](int pixels, float pixelSize) {
        const double metres = pixels * static_cast<double>(pixelSize);
        return metres < 1e-3 ? significant(metres * 1e6, 3) + " µm" : significant(metres * 1e3, 3) + " mm";
    };
    const std::string distance = pixelSizeX == pixelSizeY ? length(spread.reach, pixelSizeX)
                                                          : length(spread.reach, pixelSizeX) + " across, " +
                                                                length(spread.reach, pixelSizeY) + " up";
    std::string text =
        "Phase retrieval near the borders: the Paganin filter continues each image past its borders by its border "
        "values, fading within a few pixels into the level the image holds near each border, but what lies past "
        "them was not seen. The filter is linear in the transmission: were what lies past the borders anywhere "
        "between that continuation and an open beam (the sample running on as seen near the borders, or ending "
        "there), the retrieved line integrals μt would move by at most " +
        significant(spread.largest, 2) + ", most in projection " + std::to_string(spread.projection) +
        (bounds.empty() ? std::string() : " (at the borders themselves: " + listed(bounds) + ")");
    // The reach stays 0 when no pixel passed the tolerance, and then there is no distance to
    // state.
    if (spread.reach > 0) {
        text += ", and by more than " + significant(paganinBorderTolerance, 2) + " only within " +
                std::to_string(spread.reach) + " pixels (" + distance + ") of the borders.";
    } else {
        text += ".";
    }
    if (!unlike.empty()) {
        // A departure past a border moves a pixel r pixels from it by its share ½·exp(−(r + ½)/L) of the
        // kernel: more than paganinBorderTolerance within L·ln(500) − ½ pixels.
        int near = 0;
        float nearSize = pixelSizeX;
        for (const auto& border : borders) {
            if (border.beyond > 0.0f) {
                const bool across = border.name[0] == 'l' || border.name[0] == 'r';
                const double decay = across ? spread.decayX : spread.decayY;
                // With L = 10 pixels this is 10·6.215 − 0.5 = 61.6, rounded up to 62. The 500 is
                // half of the kernel divided by a tolerance of 0.001, so it has to change together
                // with paganinBorderTolerance.
                const int pixels = std::max(1, static_cast<int>(std::ceil(decay * std::log(500.0) - 0.5)));
                // Keeps the pixel size together with the pixel count, so that the length printed
                // belongs to the same direction when pixels are not square.
                if (pixels > near) {
                    near = pixels;
                    nearSize = across ? pixelSizeX : pixelSizeY;
                }
            }
        }
        const bool one = unlike.size() == 1;
        text += std::string(" At the ") + listed(unlike) + (one ? " border" : " borders") +
                " the images' own pixels lie outside the range from their level to an open beam, by up to " +
                significant(farthest, 2) +
                " in transmission, as a phase fringe, an edge or a slope at a border makes them: what "
                "lies past " +
                (one ? "that border" : "those borders") +
                " is likely outside that range too, and the retrieval within " + std::to_string(near) + " pixels (" +
                length(near, nearSize) + ") of " + (one ? "it" : "them") + " may be off by more than this bound.";
    }
    return text;
}

// Up to 1024 the length becomes a power of two, above that a multiple of 512, which wastes less:
// 600 gives 1024 and 1100 gives 1536. The value has to fit an int, as both helpers are given one.
std::int64_t paddedLength(std::int64_t x) {
    return x <= 1024 ? nextPowerOfTwo(static_cast<int>(x)) : roundUpTo512(static_cast<int>(x));
}

// The length L, in metres, for which 4π²L² equals π·distance·deltaOverBeta·waveLength. With 0.1 m,
// 100 and 1e-10 m the root is 5.6e-5 and L about 8.9 µm. The product is taken in double because
// its factors differ by many orders of magnitude.
double paganinDecayLength(float distance, float deltaOverBeta, float waveLength) {
    const double pi = 3.141592653589793;
    return std::sqrt(pi * static_cast<double>(distance) * static_cast<double>(deltaOverBeta) *
                     static_cast<double>(waveLength)) /
           (2.0 * pi);
}

// The share of the kernel farther than a given distance to one side; half of it lies on each side,
// hence the 0.5 in front. All arguments are in pixels, and the inner 0.5 goes from the pixel's
// centre to its edge. At a border with decay 10 the share is 0.5·exp(−0.05) = 0.476.
double paganinShareBeyond(double inside, double beyond, double decay) {
    return 0.5 * std::exp(-(inside + 0.5 + beyond) / decay);
}

// The distance at which the share to one side has dropped to 0.5/1000 = 0.0005, given in pixels
// for each direction. For a decay length of 8.9 µm it is about 62 µm, or 13 pixels of 5 µm.
PaganinReach paganinReach(float distance, float deltaOverBeta, float waveLength, float pixelSizeX, float pixelSizeY) {
    const double reach = paganinDecayLength(distance, deltaOverBeta, waveLength) * std::log(1000.0);
    // Capped far beyond any margin (paganinGrid cuts it to paganinMarginLimit), so that the casts stay defined.
    const auto pixels = [reach](float pixelSize) {
        return static_cast<int>(std::min(std::ceil(reach / static_cast<double>(pixelSize)), 1e8));
    };
    return PaganinReach{pixels(pixelSizeX), pixels(pixelSizeY)};
}

int paganinMarginLimit(int width, int height) {
    return std::max({width, height, 1024});
}

// Margins are at least 32 columns and 16 rows and at most the cap; padding can only widen them. A
// 1000 x 500 image with a reach of 13 needs 1064 x 532 and gets 1536 x 1024, with left 268 and top
// 262. An odd remainder goes to the right or the bottom.
PaganinGrid paganinGrid(int width, int height, PaganinReach reach) {
    const int cap = paganinMarginLimit(width, height);
    PaganinGrid grid;
    // Records that the kernel reaches farther than the margins were allowed to, judged before the
    // limits are applied.
    grid.reachCut = reach.columns > cap || reach.rows > cap;
    const std::int64_t columns = std::max(32, std::min(reach.columns, cap));
    const std::int64_t rows = std::max(16, std::min(reach.rows, cap));
    grid.width = static_cast<int>(paddedLength(width + 2 * columns));
    grid.height = static_cast<int>(paddedLength(height + 2 * rows));
    grid.left = (grid.width - width) / 2;
    grid.top = (grid.height - height) / 2;
    return grid;
}

// Gives the cutoff index for this width, always at least 1, or throws. rampFilter calls it with
// the image's width for the check alone; the weights take their own cutoff from the padded length.
int checkedRampCutoff(float apodizationStart, int width) {
    const int cutoff = rampCutoffIndex(boundedApodizationStart(apodizationStart), width);
    if (cutoff < 1) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "The ramp filter's apodization start " +
                                                         std::to_string(apodizationStart) +
                                                         " leaves no frequency of an image " + std::to_string(width) +
                                                         " pixels wide: every filtered value would be 0.");
    }
    return cutoff;
}

// The smallest power of two of at least twice the width, 2048 for 1000. Two pixels of a row are at
// most width − 1 apart, so with this length the circular convolution cannot wrap one end of the
// row onto the other.
int rampPaddedLength(int width) {
    int length = 1;
    while (length < 2 * width) {
        length *= 2;
    }
    return length;
}

// The frequency weights of the ramp filter, from the transform of its sampled kernel. The length
// has to be even, as rampPaddedLength makes it for any positive width.
std::vector<float> rampFilterWeights(int length, float apodizationStart, float scale) {
    const KissPlan forward = makePlan(length, false);
    std::vector<kiss_fft_cpx> kernel(static_cast<std::size_t>(length), kiss_fft_cpx{0.0f, 0.0f});
    for (int n = 0; n < length / 2; ++n) {
        kernel[n].r = rampKernelTap(n);
        if (n > 0) {
            // Mirrors the tap to the negative offset: for length 8, taps 1 to 3 also go to 7 to 5
            // and index 4 stays 0. This symmetry makes the spectrum real, so the imaginary part
            // can be left out below.
            kernel[length - n].r = rampKernelTap(n);
        }
    }
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(length));
    kiss_fft(forward.get(), kernel.data(), spectrum.data());
    const float a = boundedApodizationStart(apodizationStart);
    const int cutoff = rampCutoffIndex(a, length);
    std::vector<float> weights(static_cast<std::size_t>(length));
    for (int t = 0; t < length; ++t) {
        // Dividing by the length here makes up for kiss_fft's unscaled forward and inverse
        // transforms, so rampFilter needs no scaling of its own.
        weights[t] = spectrum[t].r * rampWindow(t, length, cutoff, a) * scale / static_cast<float>(length);
    }
    return weights;
}

void rampFilter(std::vector<float>& image, int height, int width, float apodizationStart, float scale) {
    if (height <= 0 || width <= 0) {
        return;
    }
    // Comes before any row is changed, so an image that is refused is left as it was.
    checkedRampCutoff(apodizationStart, width);
    const int length = rampPaddedLength(width);
    const KissPlan forward = makePlan(length, false);
    const KissPlan inverse = makePlan(length, true);
    const std::vector<float> weights = rampFilterWeights(length, apodizationStart, scale);

    std::vector<kiss_fft_cpx> row(static_cast<std::size_t>(length));
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(length));
    for (int r = 0; r < height; ++r) {
        float* values = image.data() + static_cast<std::size_t>(r) * width;
        // Needed for every row: the inverse transform fills the whole buffer, and leftovers in the
        // padding would leak into the next row.
        std::fill(row.begin(), row.end(), kiss_fft_cpx{0.0f, 0.0f});
        for (int c = 0; c < width; ++c) {
            row[c].r = values[c];
        }
        kiss_fft(forward.get(), row.data(), spectrum.data());
        for (int c = 0; c < length; ++c) {
            spectrum[c].r *= weights[c];
            spectrum[c].i *= weights[c];
        }
        kiss_fft(inverse.get(), spectrum.data(), row.data());
        // Only the first width values belong to the image; the rest is the filter's tail in the
        // padding and is dropped.
        for (int c = 0; c < width; ++c) {
            values[c] = row[c].r;
        }
    }
}

// Multiplies each column by its weight for this view. A weight depends on the view and the column
// but not on the row, so it is computed width times and reused down the image. An unweighted
// geometry leaves the image untouched.
void viewWeighting(std::vector<float>& image, int height, int width, const ViewWeightGeometry& geometry, int view) {
    if (height <= 0 || width <= 0 || !geometry.weighted) {
        return;
    }
    std::vector<float> weights(static_cast<std::size_t>(width));
    for (int c = 0; c < width; ++c) {
        weights[c] = viewWeight(geometry, view, c);
    }
    for (int r = 0; r < height; ++r) {
        float* values = image.data() + static_cast<std::size_t>(r) * width;
        for (int c = 0; c < width; ++c) {
            values[c] *= weights[c];
        }
    }
}
