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

std::size_t pixelCount(int height, int width) {
    return static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
}

struct KissFree {
    void operator()(void* config) const noexcept { kiss_fft_free(config); }
};
using KissPlan = std::unique_ptr<std::remove_pointer_t<kiss_fft_cfg>, KissFree>;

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
        image[k] = minusLogTransmission(flatDarkTransmission(image[k], meanFlat[k], meanDark[k]));
    }
}

void paganinMinusLog(std::vector<float>& image, int height, int width, float deltaOverBeta, float distance,
                     float waveLength, float pixelSizeX, float pixelSizeY, PaganinBorderSpread* spread,
                     std::int64_t index) {
    if (height <= 0 || width <= 0) {
        return;
    }
    if (!(pixelSizeX > 0.0f) || !(pixelSizeY > 0.0f) || !(distance > 0.0f) || !(waveLength > 0.0f)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Paganin filter needs positive pixel sizes, distance and wavelength, not " +
                                  std::to_string(pixelSizeX) + " x " + std::to_string(pixelSizeY) + " m, " +
                                  std::to_string(distance) + " m and " + std::to_string(waveLength) + " m.");
    }
    const PaganinGrid grid =
        paganinGrid(width, height, paganinReach(distance, deltaOverBeta, waveLength, pixelSizeX, pixelSizeY));
    const NegativeTails tails = paganinNegativeTails(grid, pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength);
    const double decay = paganinDecayLength(distance, deltaOverBeta, waveLength);
    const float decayX = borderBandDecay(static_cast<float>(decay / pixelSizeX));
    const float decayY = borderBandDecay(static_cast<float>(decay / pixelSizeY));
    for (float& value : image) {
        value = boundedTransmission(value);
    }
    std::vector<float> rowLevels(2 * static_cast<std::size_t>(height));
    std::vector<float> columnLevels(2 * static_cast<std::size_t>(width + 2));
    for (int r = 0; r < height; ++r) {
        rowBandLevels(image.data(), width, width, r, decayX, rowLevels.data());
    }
    for (int k = 0; k < width + 2; ++k) {
        columnBandLevels(image.data(), width, width, height, rowLevels.data(), k, decayY, columnLevels.data());
    }
    std::vector<float> summaries(static_cast<std::size_t>(paganinSummaryFloats(height)));
    float* borders = summaries.data() + 4 * static_cast<std::size_t>(height);
    float departure = 0.0f;
    float brightness = 0.0f;
    for (int b = 0; b < 4; ++b) {
        borderContent(image.data(), width, width, height, rowLevels.data(), columnLevels.data(), b,
                      paganinBorderTolerance, borders);
        departure = std::max(departure, borders[b]);
        brightness = std::max(brightness, borders[8 + b]);
    }

    const std::size_t gridCount = pixelCount(grid.height, grid.width);
    std::vector<float> gain(gridCount);
    // One complex transform filters two real images: the continued transmission (real part) and the margins'
    // |1 − v|, 0 on the image (imaginary part), whose filtered value bounds how far what lies past the
    // borders moves each retrieved pixel while it lies between the margins' values and an open beam. The gain
    // is real and even, so the two parts never mix.
    tvk::Image filtered =
        tvk::Image::inPlace(static_cast<std::size_t>(grid.width), static_cast<std::size_t>(grid.height));
    kiss_fft_cpx* padded = filtered.getDataPtr();
    std::vector<float> fadesX(static_cast<std::size_t>(grid.width));
    for (int c = 0; c < grid.width; ++c) {
        fadesX[c] = borderFade(pixelsPast(c, grid.left, width));
    }
    for (int r = 0; r < grid.height; ++r) {
        const float fadeY = borderFade(pixelsPast(r, grid.top, height));
        const bool imageRow = r >= grid.top && r < grid.top + height;
        kiss_fft_cpx* row = padded + static_cast<std::size_t>(r) * grid.width;
        float* gains = gain.data() + static_cast<std::size_t>(r) * grid.width;
        for (int c = 0; c < grid.width; ++c) {
            if (imageRow && c >= grid.left && c < grid.left + width) {
                row[c] = kiss_fft_cpx{image[static_cast<std::size_t>(r - grid.top) * width + (c - grid.left)], 0.0f};
            } else {
                const float value = paganinMarginValue(image.data(), width, width, height, grid.left, grid.top, c, r,
                                                       fadesX[c], fadeY, rowLevels.data(), columnLevels.data());
                row[c] = kiss_fft_cpx{value, std::fabs(1.0f - value)};
            }
            gains[c] = paganinBinGain(c, r, grid.width, grid.height, pixelSizeX, pixelSizeY, distance, deltaOverBeta,
                                      waveLength);
        }
    }

    std::vector<float> changes(static_cast<std::size_t>(width));
    // Each final row while it is in the cache: the retrieved row's −ln, and the bounds summed up.
    const auto finishRows = [&](kiss_fft_cpx* rows, int first, int count) {
        for (int k = 0; k < count; ++k) {
            const int r = first + k - grid.top;
            if (r < 0 || r >= height) {
                continue;
            }
            const kiss_fft_cpx* retrieved = rows + static_cast<std::size_t>(k) * grid.width + grid.left;
            float* values = image.data() + static_cast<std::size_t>(r) * width;
            const int up = std::min(r, height - 1 - r);
            for (int c = 0; c < width; ++c) {
                values[c] = minusLogTransmission(retrieved[c].r);
                const float negative = negativeWeightPast(tails, std::min(c, width - 1 - c), up);
                changes[c] = retrievalChangeBound(values[c], retrieved[c].r,
                                                  marginMoveBound(retrieved[c].i, negative, departure, brightness),
                                                  smallestTransmission, paganinBorderTolerance);
            }
            if (spread != nullptr) {
                borderRowSummary(changes.data(), width, r, height, paganinBorderTolerance,
                                 summaries.data() + 4 * static_cast<std::size_t>(r));
            }
        }
    };
    filtered.convolve(gain.data(), finishRows);
    if (spread != nullptr) {
        spread->addImage(summaries.data(), height, index);
        spread->decayX = std::max(spread->decayX, static_cast<float>(decay / pixelSizeX));
        spread->decayY = std::max(spread->decayY, static_cast<float>(decay / pixelSizeY));
    }
}

void PaganinBorderSpread::addImage(const float* summary, int height, std::int64_t index) {
    PaganinBorderSpread image;
    for (int r = 0; r < height; ++r) {
        const float* row = summary + 4 * static_cast<std::size_t>(r);
        image.left = std::max(image.left, row[0]);
        image.right = std::max(image.right, row[1]);
        image.largest = std::max(image.largest, row[2]);
        image.reach = std::max(image.reach, static_cast<int>(row[3]));
    }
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

struct NegativeWeightKey {
    int width, height;
    float pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength;
    bool operator<(const NegativeWeightKey& o) const {
        return std::tie(width, height, pixelSizeX, pixelSizeY, distance, deltaOverBeta, waveLength) <
               std::tie(o.width, o.height, o.pixelSizeX, o.pixelSizeY, o.distance, o.deltaOverBeta, o.waveLength);
    }
};

} // namespace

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
    kernel.setFFT(gain);
    kernel.ifft();
    const kiss_fft_cpx* taps = kernel.getDataPtr();
    // The negative taps by their distance off the centre across and up (the last bin holds all farther ones).
    std::vector<double> across(negativeTailLength + 1, 0.0);
    std::vector<double> up(negativeTailLength + 1, 0.0);
    double total = 0.0;
    for (int r = 0; r < grid.height; ++r) {
        const int dy = std::min(std::abs(signedFrequencyIndex(r, grid.height)), negativeTailLength);
        for (int c = 0; c < grid.width; ++c) {
            const double tap = taps[static_cast<std::size_t>(r) * grid.width + c].r;
            if (tap < 0.0) {
                const int dx = std::min(std::abs(signedFrequencyIndex(c, grid.width)), negativeTailLength);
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
    if (!(spread.largest > paganinBorderTolerance) && !spread.bordersBeyond()) {
        return std::string();
    }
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
                const int pixels = std::max(1, static_cast<int>(std::ceil(decay * std::log(500.0) - 0.5)));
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

std::int64_t paddedLength(std::int64_t x) {
    return x <= 1024 ? nextPowerOfTwo(static_cast<int>(x)) : roundUpTo512(static_cast<int>(x));
}

double paganinDecayLength(float distance, float deltaOverBeta, float waveLength) {
    const double pi = 3.141592653589793;
    return std::sqrt(pi * static_cast<double>(distance) * static_cast<double>(deltaOverBeta) *
                     static_cast<double>(waveLength)) /
           (2.0 * pi);
}

double paganinShareBeyond(double inside, double beyond, double decay) {
    return 0.5 * std::exp(-(inside + 0.5 + beyond) / decay);
}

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

PaganinGrid paganinGrid(int width, int height, PaganinReach reach) {
    const int cap = paganinMarginLimit(width, height);
    PaganinGrid grid;
    grid.reachCut = reach.columns > cap || reach.rows > cap;
    const std::int64_t columns = std::max(32, std::min(reach.columns, cap));
    const std::int64_t rows = std::max(16, std::min(reach.rows, cap));
    grid.width = static_cast<int>(paddedLength(width + 2 * columns));
    grid.height = static_cast<int>(paddedLength(height + 2 * rows));
    grid.left = (grid.width - width) / 2;
    grid.top = (grid.height - height) / 2;
    return grid;
}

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

int rampPaddedLength(int width) {
    int length = 1;
    while (length < 2 * width) {
        length *= 2;
    }
    return length;
}

std::vector<float> rampFilterWeights(int length, float apodizationStart, float scale) {
    const KissPlan forward = makePlan(length, false);
    std::vector<kiss_fft_cpx> kernel(static_cast<std::size_t>(length), kiss_fft_cpx{0.0f, 0.0f});
    for (int n = 0; n < length / 2; ++n) {
        kernel[n].r = rampKernelTap(n);
        if (n > 0) {
            kernel[length - n].r = rampKernelTap(n);
        }
    }
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(length));
    kiss_fft(forward.get(), kernel.data(), spectrum.data());
    const float a = boundedApodizationStart(apodizationStart);
    const int cutoff = rampCutoffIndex(a, length);
    std::vector<float> weights(static_cast<std::size_t>(length));
    for (int t = 0; t < length; ++t) {
        weights[t] = spectrum[t].r * rampWindow(t, length, cutoff, a) * scale / static_cast<float>(length);
    }
    return weights;
}

void rampFilter(std::vector<float>& image, int height, int width, float apodizationStart, float scale) {
    if (height <= 0 || width <= 0) {
        return;
    }
    checkedRampCutoff(apodizationStart, width);
    const int length = rampPaddedLength(width);
    const KissPlan forward = makePlan(length, false);
    const KissPlan inverse = makePlan(length, true);
    const std::vector<float> weights = rampFilterWeights(length, apodizationStart, scale);

    std::vector<kiss_fft_cpx> row(static_cast<std::size_t>(length));
    std::vector<kiss_fft_cpx> spectrum(static_cast<std::size_t>(length));
    for (int r = 0; r < height; ++r) {
        float* values = image.data() + static_cast<std::size_t>(r) * width;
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
        for (int c = 0; c < width; ++c) {
            values[c] = row[c].r;
        }
    }
}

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
