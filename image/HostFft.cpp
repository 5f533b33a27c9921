#include "image/HostFft.h"

#include "core/ErrorReporting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace tvk {

namespace {

// Lines transformed together: at least 16 floats (two AVX or four SSE registers), and as many as keep a
// block (two buffers of split complex values) within about 1 MiB, so that it stays in a core's L2 cache
// while every stage passes over it. Wide blocks also read the image's rows in long runs.
int lanesFor(int lineLength, int lineCount) {
    int lanes = 16;
    const auto blockBytes = [lineLength](int lineCountInBlock) {
        return std::size_t{4} * static_cast<std::size_t>(lineLength) * static_cast<std::size_t>(lineCountInBlock) *
               sizeof(float);
    };
    while (lanes < 64 && blockBytes(2 * lanes) <= (std::size_t{1} << 20)) {
        lanes *= 2;
    }
    return std::min(lanes, lineCount);
}

bool isPowerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// The vector-friendly clone is chosen at load time by the processor's features.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QUILLON_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILLON_VECTOR_CLONES
#endif

// Stockham stages (decimation in frequency) over a block of lines of n points in split form: point k of
// line b at k·lanes + b. `span` = s·lanes, s being the product of the earlier stages' radices, and the
// twiddles of a stage are w^(p·s), w^(2p·s), w^(3p·s). For every p the inputs and outputs are runs of `span`
// contiguous floats sharing their twiddles, so the inner loops vectorise.

// Radix 2: the last stage when the line length is an odd power of two.
QUILLON_VECTOR_CLONES
void radix2Stage(int half, int span, int twiddleStride, const float* __restrict wr, const float* __restrict wi,
                 const float* __restrict xr, const float* __restrict xi, float* __restrict yr, float* __restrict yi) {
    for (int p = 0; p < half; ++p) {
        const float cr = wr[static_cast<std::size_t>(p) * twiddleStride];
        const float ci = wi[static_cast<std::size_t>(p) * twiddleStride];
        const std::size_t a = static_cast<std::size_t>(p) * span;
        const std::size_t b = static_cast<std::size_t>(p + half) * span;
        const std::size_t even = static_cast<std::size_t>(2 * p) * span;
        const std::size_t odd = even + span;
        for (int j = 0; j < span; ++j) {
            const float ar = xr[a + j];
            const float ai = xi[a + j];
            const float br = xr[b + j];
            const float bi = xi[b + j];
            yr[even + j] = ar + br;
            yi[even + j] = ai + bi;
            const float dr = ar - br;
            const float di = ai - bi;
            yr[odd + j] = dr * cr - di * ci;
            yi[odd + j] = dr * ci + di * cr;
        }
    }
}

// Radix 4: half the passes over the block of radix 2. jSign is +1 for the forward transform (the rotation
// by −i of the odd quarter is written as a rotation by +i of b − d), −1 for the inverse.
QUILLON_VECTOR_CLONES
void radix4Stage(int quarter, int span, int twiddleStride, float jSign, const float* __restrict wr,
                 const float* __restrict wi, const float* __restrict xr, const float* __restrict xi,
                 float* __restrict yr, float* __restrict yi) {
    for (int p = 0; p < quarter; ++p) {
        const std::size_t t = static_cast<std::size_t>(p) * twiddleStride;
        const float w1r = wr[t], w1i = wi[t];
        const float w2r = wr[2 * t], w2i = wi[2 * t];
        const float w3r = wr[3 * t], w3i = wi[3 * t];
        const std::size_t step = static_cast<std::size_t>(quarter) * span;
        const std::size_t in = static_cast<std::size_t>(p) * span;
        const std::size_t out = static_cast<std::size_t>(4 * p) * span;
        const float* __restrict ar = xr + in;
        const float* __restrict ai = xi + in;
        const float* __restrict br = ar + step;
        const float* __restrict bi = ai + step;
        const float* __restrict cr = br + step;
        const float* __restrict ci = bi + step;
        const float* __restrict dr = cr + step;
        const float* __restrict di = ci + step;
        float* __restrict y0r = yr + out;
        float* __restrict y0i = yi + out;
        float* __restrict y1r = y0r + span;
        float* __restrict y1i = y0i + span;
        float* __restrict y2r = y1r + span;
        float* __restrict y2i = y1i + span;
        float* __restrict y3r = y2r + span;
        float* __restrict y3i = y2i + span;
#pragma GCC ivdep
        for (int j = 0; j < span; ++j) {
            const float apcr = ar[j] + cr[j], apci = ai[j] + ci[j];
            const float amcr = ar[j] - cr[j], amci = ai[j] - ci[j];
            const float bpdr = br[j] + dr[j], bpdi = bi[j] + di[j];
            const float jbmdr = -jSign * (bi[j] - di[j]);
            const float jbmdi = jSign * (br[j] - dr[j]);
            y0r[j] = apcr + bpdr;
            y0i[j] = apci + bpdi;
            const float t1r = amcr - jbmdr, t1i = amci - jbmdi;
            y1r[j] = t1r * w1r - t1i * w1i;
            y1i[j] = t1r * w1i + t1i * w1r;
            const float t2r = apcr - bpdr, t2i = apci - bpdi;
            y2r[j] = t2r * w2r - t2i * w2i;
            y2i[j] = t2r * w2i + t2i * w2r;
            const float t3r = amcr + jbmdr, t3i = amci + jbmdi;
            y3r[j] = t3r * w3r - t3i * w3i;
            y3i[j] = t3r * w3i + t3i * w3r;
        }
    }
}

} // namespace

bool HostFft2d::supports(int width, int height) {
    return isPowerOfTwo(width) && isPowerOfTwo(height);
}

HostFft2d::HostFft2d(int width, int height, bool inverse) : width_(width), height_(height), inverse_(inverse) {
    if (!supports(width, height)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "HostFft2d: " + std::to_string(width) + " x " +
                                                         std::to_string(height) + " is not a power-of-two size");
    }
    const auto twiddlesOf = [inverse](int n) {
        Twiddles t;
        const double sign = inverse ? 1.0 : -1.0;
        for (int k = 0; k < n; ++k) {
            const double angle = sign * 2.0 * 3.141592653589793 * k / n;
            t.re.push_back(static_cast<float>(std::cos(angle)));
            t.im.push_back(static_cast<float>(std::sin(angle)));
        }
        return t;
    };
    rowTwiddles_ = twiddlesOf(width);
    columnTwiddles_ = twiddlesOf(height);
    columnLanes_ = lanesFor(height, width);
    // Row blocks are transposed on the way in and out; 16 rows keep that to 16 sequential streams.
    rowLanes_ = std::min(16, height);
    scratchSize_ =
        std::max(4 * static_cast<std::size_t>(height) * columnLanes_, 4 * static_cast<std::size_t>(width) * rowLanes_);
}

void HostFft2d::transformBlock(int n, int lanes, const Twiddles& twiddles, SplitBlock& block) const {
    const float jSign = inverse_ ? -1.0f : 1.0f;
    int twiddleStride = 1;
    int length = n;
    for (; length >= 4; length /= 4) {
        radix4Stage(length / 4, twiddleStride * lanes, twiddleStride, jSign, twiddles.re.data(), twiddles.im.data(),
                    block.re, block.im, block.otherRe, block.otherIm);
        block.swap();
        twiddleStride *= 4;
    }
    if (length == 2) {
        radix2Stage(1, twiddleStride * lanes, twiddleStride, twiddles.re.data(), twiddles.im.data(), block.re, block.im,
                    block.otherRe, block.otherIm);
        block.swap();
    }
}

namespace {

// Rows ahead whose segment the column copies ask the cache for: consecutive rows lie a whole row apart,
// a stride the hardware prefetchers do not follow, so without this every row segment waits for memory.
constexpr int prefetchRows = 8;

void prefetchSegment(const kiss_fft_cpx* segment, int lanes, bool forWriting) {
    const char* bytes = reinterpret_cast<const char*>(segment);
    const int length = lanes * static_cast<int>(sizeof(kiss_fft_cpx));
    for (int offset = 0; offset < length; offset += 64) {
        if (forWriting) {
            __builtin_prefetch(bytes + offset, 1);
        } else {
            __builtin_prefetch(bytes + offset, 0);
        }
    }
}

// Columns first..first + lanes − 1 of a width × height image into split form (point y of column b at
// y·lanes + b), and back.
void gatherColumns(const kiss_fft_cpx* image, int width, int height, int first, int lanes, float* re, float* im) {
    for (int y = 0; y < height; ++y) {
        if (y + prefetchRows < height) {
            prefetchSegment(image + static_cast<std::size_t>(y + prefetchRows) * width + first, lanes, false);
        }
        const kiss_fft_cpx* row = image + static_cast<std::size_t>(y) * width + first;
        float* rowRe = re + static_cast<std::size_t>(y) * lanes;
        float* rowIm = im + static_cast<std::size_t>(y) * lanes;
        for (int b = 0; b < lanes; ++b) {
            rowRe[b] = row[b].r;
            rowIm[b] = row[b].i;
        }
    }
}

void scatterColumns(const float* re, const float* im, int width, int height, int first, int lanes,
                    kiss_fft_cpx* image) {
    for (int y = 0; y < height; ++y) {
        if (y + prefetchRows < height) {
            prefetchSegment(image + static_cast<std::size_t>(y + prefetchRows) * width + first, lanes, true);
        }
        kiss_fft_cpx* row = image + static_cast<std::size_t>(y) * width + first;
        const float* rowRe = re + static_cast<std::size_t>(y) * lanes;
        const float* rowIm = im + static_cast<std::size_t>(y) * lanes;
        for (int b = 0; b < lanes; ++b) {
            row[b] = {rowRe[b], rowIm[b]};
        }
    }
}

// Rows first..first + lanes − 1 into split form (point x of row b at x·lanes + b), and back scaled: each
// row is read and written in order, one point of every row at a time.
void gatherRows(const kiss_fft_cpx* image, int width, int first, int lanes, float* re, float* im) {
    const kiss_fft_cpx* rows = image + static_cast<std::size_t>(first) * width;
    for (int x = 0; x < width; ++x) {
        float* pointRe = re + static_cast<std::size_t>(x) * lanes;
        float* pointIm = im + static_cast<std::size_t>(x) * lanes;
        for (int b = 0; b < lanes; ++b) {
            const kiss_fft_cpx& value = rows[static_cast<std::size_t>(b) * width + x];
            pointRe[b] = value.r;
            pointIm[b] = value.i;
        }
    }
}

void scatterRows(const float* re, const float* im, int width, int first, int lanes, float scale, kiss_fft_cpx* image) {
    kiss_fft_cpx* rows = image + static_cast<std::size_t>(first) * width;
    for (int x = 0; x < width; ++x) {
        const float* pointRe = re + static_cast<std::size_t>(x) * lanes;
        const float* pointIm = im + static_cast<std::size_t>(x) * lanes;
        for (int b = 0; b < lanes; ++b) {
            rows[static_cast<std::size_t>(b) * width + x] = {pointRe[b] * scale, pointIm[b] * scale};
        }
    }
}

} // namespace

void HostFft2d::transformColumns(const kiss_fft_cpx* in, kiss_fft_cpx* out, float* scratch) {
    SplitBlock block(scratch, static_cast<std::size_t>(height_) * columnLanes_);
    for (int first = 0; first < width_; first += columnLanes_) {
        const int lanes = std::min(columnLanes_, width_ - first);
        gatherColumns(in, width_, height_, first, lanes, block.re, block.im);
        transformBlock(height_, lanes, columnTwiddles_, block);
        scatterColumns(block.re, block.im, width_, height_, first, lanes, out);
    }
}

void HostFft2d::transformRows(kiss_fft_cpx* data, float scale, float* scratch) {
    SplitBlock block(scratch, static_cast<std::size_t>(width_) * rowLanes_);
    for (int first = 0; first < height_; first += rowLanes_) {
        const int lanes = std::min(rowLanes_, height_ - first);
        gatherRows(data, width_, first, lanes, block.re, block.im);
        transformBlock(width_, lanes, rowTwiddles_, block);
        scatterRows(block.re, block.im, width_, first, lanes, scale, data);
    }
}

void HostFft2d::transform(const kiss_fft_cpx* in, kiss_fft_cpx* out, float scale) {
    // One scratch block per thread, shared by every plan the thread runs: the block stays in the core's
    // cache from one transform to the next.
    thread_local std::vector<float> scratch;
    if (scratch.size() < scratchSize_) {
        scratch.resize(scratchSize_);
    }
    transformColumns(in, out, scratch.data());
    transformRows(out, scale, scratch.data());
}

} // namespace tvk
