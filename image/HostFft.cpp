#include "image/HostFft.h"

#include "core/ErrorReporting.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace tvk {

namespace {

// Bytes of a block (two buffers of split complex values): about a core's L2 cache (512 KiB on the
// workstations measured; wider blocks read the image's rows in longer runs, which matters more than a
// block that spills a little).
constexpr std::size_t blockBudgetBytes = std::size_t{512} << 10;

// Lines transformed together: at least 16 floats (two AVX or four SSE registers), and as many more as keep
// the block within the budget, up to 64. Wide blocks also read the image's rows in long runs.
int lanesFor(int lineLength, int lineCount) {
    int lanes = 16;
    const auto blockBytes = [lineLength](int lineCountInBlock) {
        return std::size_t{4} * static_cast<std::size_t>(lineLength) * static_cast<std::size_t>(lineCountInBlock) *
               sizeof(float);
    };
    while (lanes < 64 && blockBytes(2 * lanes) <= blockBudgetBytes) {
        lanes *= 2;
    }
    return std::min(lanes, lineCount);
}

bool isPowerOfTwo(float value) {
    int exponent = 0;
    return value > 0.0f && std::frexp(value, &exponent) == 0.5f;
}

// Each stage has clones for AVX-512, AVX2 with FMA, and the SSE2 baseline; the loader picks the one the
// processor runs.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QUILLON_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define QUILLON_VECTOR_CLONES
#endif

// Stockham stages (decimation in frequency) over a block of lines of n points in split form: point k of
// line b at k·lanes + b. A stage of radix r over the current sub-length L reads r inputs L/r apart and
// writes r consecutive outputs, for every p < count = L/r; `span` = s·lanes, s = n/L being the product of
// the earlier stages' radices, and output q of p is turned by the twiddle w^(q·p·s). For every p the
// inputs and outputs are runs of `span` contiguous floats sharing their twiddles, so the inner loops
// vectorise.

QUILLON_VECTOR_CLONES
void radix2Stage(int count, int span, int twiddleStride, const float* __restrict wr, const float* __restrict wi,
                 const float* __restrict xr, const float* __restrict xi, float* __restrict yr, float* __restrict yi) {
    for (int p = 0; p < count; ++p) {
        const float cr = wr[static_cast<std::size_t>(p) * twiddleStride];
        const float ci = wi[static_cast<std::size_t>(p) * twiddleStride];
        const std::size_t a = static_cast<std::size_t>(p) * span;
        const std::size_t b = static_cast<std::size_t>(p + count) * span;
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
void radix4Stage(int count, int span, int twiddleStride, float jSign, const float* __restrict wr,
                 const float* __restrict wi, const float* __restrict xr, const float* __restrict xi,
                 float* __restrict yr, float* __restrict yi) {
    for (int p = 0; p < count; ++p) {
        const std::size_t t = static_cast<std::size_t>(p) * twiddleStride;
        const float w1r = wr[t], w1i = wi[t];
        const float w2r = wr[2 * t], w2i = wi[2 * t];
        const float w3r = wr[3 * t], w3i = wi[3 * t];
        const std::size_t step = static_cast<std::size_t>(count) * span;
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

// Radix 3. `sign` is the sign of the transform's exponent: −1 forward, +1 inverse.
QUILLON_VECTOR_CLONES
void radix3Stage(int count, int span, int twiddleStride, float sign, const float* __restrict wr,
                 const float* __restrict wi, const float* __restrict xr, const float* __restrict xi,
                 float* __restrict yr, float* __restrict yi) {
    const float s3 = sign * 0.8660254037844386f; // sin(2π/3)
    for (int p = 0; p < count; ++p) {
        const std::size_t t = static_cast<std::size_t>(p) * twiddleStride;
        const float w1r = wr[t], w1i = wi[t];
        const float w2r = wr[2 * t], w2i = wi[2 * t];
        const std::size_t step = static_cast<std::size_t>(count) * span;
        const std::size_t in = static_cast<std::size_t>(p) * span;
        const std::size_t out = static_cast<std::size_t>(3 * p) * span;
        const float* __restrict ar = xr + in;
        const float* __restrict ai = xi + in;
        const float* __restrict br = ar + step;
        const float* __restrict bi = ai + step;
        const float* __restrict cr = br + step;
        const float* __restrict ci = bi + step;
        float* __restrict y0r = yr + out;
        float* __restrict y0i = yi + out;
        float* __restrict y1r = y0r + span;
        float* __restrict y1i = y0i + span;
        float* __restrict y2r = y1r + span;
        float* __restrict y2i = y1i + span;
#pragma GCC ivdep
        for (int j = 0; j < span; ++j) {
            const float sr = br[j] + cr[j], si = bi[j] + ci[j];
            const float dr = s3 * (br[j] - cr[j]), di = s3 * (bi[j] - ci[j]);
            const float mr = ar[j] - 0.5f * sr, mi = ai[j] - 0.5f * si;
            y0r[j] = ar[j] + sr;
            y0i[j] = ai[j] + si;
            const float t1r = mr - di, t1i = mi + dr; // m + i·s3·(b − c)
            const float t2r = mr + di, t2i = mi - dr; // m − i·s3·(b − c)
            y1r[j] = t1r * w1r - t1i * w1i;
            y1i[j] = t1r * w1i + t1i * w1r;
            y2r[j] = t2r * w2r - t2i * w2i;
            y2i[j] = t2r * w2i + t2i * w2r;
        }
    }
}

// Radix 5, from the sums and differences of the inputs opposite each other on the circle.
QUILLON_VECTOR_CLONES
void radix5Stage(int count, int span, int twiddleStride, float sign, const float* __restrict wr,
                 const float* __restrict wi, const float* __restrict xr, const float* __restrict xi,
                 float* __restrict yr, float* __restrict yi) {
    const float c1 = 0.30901699437494745f;       // cos(2π/5)
    const float c2 = -0.8090169943749475f;       // cos(4π/5)
    const float s1 = sign * 0.9510565162951535f; // sin(2π/5)
    const float s2 = sign * 0.5877852522924731f; // sin(4π/5)
    for (int p = 0; p < count; ++p) {
        const std::size_t t = static_cast<std::size_t>(p) * twiddleStride;
        const float w1r = wr[t], w1i = wi[t];
        const float w2r = wr[2 * t], w2i = wi[2 * t];
        const float w3r = wr[3 * t], w3i = wi[3 * t];
        const float w4r = wr[4 * t], w4i = wi[4 * t];
        const std::size_t step = static_cast<std::size_t>(count) * span;
        const std::size_t in = static_cast<std::size_t>(p) * span;
        const std::size_t out = static_cast<std::size_t>(5 * p) * span;
        const float* __restrict x0r = xr + in;
        const float* __restrict x0i = xi + in;
        const float* __restrict x1r = x0r + step;
        const float* __restrict x1i = x0i + step;
        const float* __restrict x2r = x1r + step;
        const float* __restrict x2i = x1i + step;
        const float* __restrict x3r = x2r + step;
        const float* __restrict x3i = x2i + step;
        const float* __restrict x4r = x3r + step;
        const float* __restrict x4i = x3i + step;
        float* __restrict y0r = yr + out;
        float* __restrict y0i = yi + out;
        float* __restrict y1r = y0r + span;
        float* __restrict y1i = y0i + span;
        float* __restrict y2r = y1r + span;
        float* __restrict y2i = y1i + span;
        float* __restrict y3r = y2r + span;
        float* __restrict y3i = y2i + span;
        float* __restrict y4r = y3r + span;
        float* __restrict y4i = y3i + span;
#pragma GCC ivdep
        for (int j = 0; j < span; ++j) {
            const float s14r = x1r[j] + x4r[j], s14i = x1i[j] + x4i[j];
            const float d14r = x1r[j] - x4r[j], d14i = x1i[j] - x4i[j];
            const float s23r = x2r[j] + x3r[j], s23i = x2i[j] + x3i[j];
            const float d23r = x2r[j] - x3r[j], d23i = x2i[j] - x3i[j];
            y0r[j] = x0r[j] + s14r + s23r;
            y0i[j] = x0i[j] + s14i + s23i;
            const float a1r = x0r[j] + c1 * s14r + c2 * s23r, a1i = x0i[j] + c1 * s14i + c2 * s23i;
            const float a2r = x0r[j] + c2 * s14r + c1 * s23r, a2i = x0i[j] + c2 * s14i + c1 * s23i;
            const float b1r = s1 * d14r + s2 * d23r, b1i = s1 * d14i + s2 * d23i;
            const float b2r = s2 * d14r - s1 * d23r, b2i = s2 * d14i - s1 * d23i;
            // Outputs 1 and 4 are a1 ± i·b1, outputs 2 and 3 are a2 ± i·b2.
            const float t1r = a1r - b1i, t1i = a1i + b1r;
            const float t4r = a1r + b1i, t4i = a1i - b1r;
            const float t2r = a2r - b2i, t2i = a2i + b2r;
            const float t3r = a2r + b2i, t3i = a2i - b2r;
            y1r[j] = t1r * w1r - t1i * w1i;
            y1i[j] = t1r * w1i + t1i * w1r;
            y2r[j] = t2r * w2r - t2i * w2i;
            y2i[j] = t2r * w2i + t2i * w2r;
            y3r[j] = t3r * w3r - t3i * w3i;
            y3i[j] = t3r * w3i + t3i * w3r;
            y4r[j] = t4r * w4r - t4i * w4i;
            y4i[j] = t4r * w4i + t4i * w4r;
        }
    }
}

// Any other prime radix r: each output is the plain sum over the r inputs, r² complex products per r
// points. The roots of unity of order r are the line's twiddles w^(k·n/r) (rootStride = n/r).
QUILLON_VECTOR_CLONES
void genericStage(int radix, int count, int span, int twiddleStride, int rootStride, const float* __restrict wr,
                  const float* __restrict wi, const float* __restrict xr, const float* __restrict xi,
                  float* __restrict yr, float* __restrict yi) {
    const std::size_t step = static_cast<std::size_t>(count) * span;
    for (int p = 0; p < count; ++p) {
        const std::size_t in = static_cast<std::size_t>(p) * span;
        for (int q = 0; q < radix; ++q) {
            float* __restrict outR = yr + static_cast<std::size_t>(radix * p + q) * span;
            float* __restrict outI = yi + static_cast<std::size_t>(radix * p + q) * span;
            for (int j = 0; j < span; ++j) {
                outR[j] = xr[in + j];
                outI[j] = xi[in + j];
            }
            for (int m = 1; m < radix; ++m) {
                const std::size_t k = static_cast<std::size_t>((q * m) % radix) * rootStride;
                const float cr = wr[k], ci = wi[k];
                const float* __restrict inR = xr + in + m * step;
                const float* __restrict inI = xi + in + m * step;
                for (int j = 0; j < span; ++j) {
                    outR[j] += inR[j] * cr - inI[j] * ci;
                    outI[j] += inR[j] * ci + inI[j] * cr;
                }
            }
            const std::size_t t = static_cast<std::size_t>(q) * p * twiddleStride;
            const float cr = wr[t], ci = wi[t];
            for (int j = 0; j < span; ++j) {
                const float vr = outR[j], vi = outI[j];
                outR[j] = vr * cr - vi * ci;
                outI[j] = vr * ci + vi * cr;
            }
        }
    }
}

// y = x·w point by point, every line of the block by the same factor w_k at point k (x may be y).
QUILLON_VECTOR_CLONES
void multiplyPoints(int points, int lanes, const float* wr, const float* wi, const float* xr, const float* xi,
                    float* yr, float* yi) {
    for (int k = 0; k < points; ++k) {
        const float cr = wr[k], ci = wi[k];
        const std::size_t at = static_cast<std::size_t>(k) * lanes;
        for (int b = 0; b < lanes; ++b) {
            const float vr = xr[at + b], vi = xi[at + b];
            yr[at + b] = vr * cr - vi * ci;
            yi[at + b] = vr * ci + vi * cr;
        }
    }
}

// An in-place radix-2 transform in double precision (exponent sign `sign`, power-of-two size): the chirp's
// filter is computed once per plan, more precisely than the transforms it serves.
void transformInDouble(std::vector<double>& re, std::vector<double>& im, double sign) {
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = sign * 2.0 * 3.141592653589793 / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const double wr = std::cos(angle * static_cast<double>(k));
                const double wi = std::sin(angle * static_cast<double>(k));
                const std::size_t a = start + k;
                const std::size_t b = a + length / 2;
                const double tr = re[b] * wr - im[b] * wi;
                const double ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

} // namespace

bool HostFft2d::supports(int width, int height) {
    return width > 0 && height > 0;
}

std::vector<int> HostFft2d::radicesOf(int n) {
    std::vector<int> radices;
    while (n % 4 == 0) {
        radices.push_back(4);
        n /= 4;
    }
    if (n % 2 == 0) {
        radices.push_back(2);
        n /= 2;
    }
    for (int p = 3; n > 1; p += 2) {
        if (static_cast<long long>(p) * p > n) {
            p = n; // what is left is prime
        }
        while (n % p == 0) {
            radices.push_back(p);
            n /= p;
        }
    }
    return radices;
}

HostFft2d::LinePlan HostFft2d::planLine(int n, bool inverse) {
    LinePlan line;
    line.n = n;
    line.radices = radicesOf(n);
    if (!line.radices.empty() && line.radices.back() > largestStageRadix) {
        return planChirpLine(n, inverse);
    }
    line.sign = inverse ? 1.0f : -1.0f;
    const double sign = inverse ? 1.0 : -1.0;
    line.re.reserve(static_cast<std::size_t>(n));
    line.im.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double angle = sign * 2.0 * 3.141592653589793 * k / n;
        line.re.push_back(static_cast<float>(std::cos(angle)));
        line.im.push_back(static_cast<float>(std::sin(angle)));
    }
    return line;
}

// X_k = Σ x_j e^{∓2πijk/n} = c_k Σ (x_j c_j) conj(c_{k−j}), since jk = (j² + k² − (k − j)²)/2: the chirped
// line convolved with the conjugate chirp, circularly over m ≥ 2n − 1 points so that no term wraps onto
// another.
HostFft2d::LinePlan HostFft2d::planChirpLine(int n, bool inverse) {
    LinePlan line;
    line.n = n;
    line.radices = radicesOf(n);
    int m = 1;
    while (m < 2 * n - 1) {
        m *= 2;
    }
    const double sign = inverse ? 1.0 : -1.0;
    const double pi = 3.141592653589793;
    std::vector<double> filterRe(static_cast<std::size_t>(m), 0.0);
    std::vector<double> filterIm(static_cast<std::size_t>(m), 0.0);
    line.chirpRe.resize(static_cast<std::size_t>(n));
    line.chirpIm.resize(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // k² modulo 2n keeps the angle exact for long lines.
        const long long square = static_cast<long long>(k) * k % (2LL * n);
        const double angle = sign * pi * static_cast<double>(square) / n;
        line.chirpRe[static_cast<std::size_t>(k)] = static_cast<float>(std::cos(angle));
        line.chirpIm[static_cast<std::size_t>(k)] = static_cast<float>(std::sin(angle));
        filterRe[static_cast<std::size_t>(k)] = std::cos(angle);
        filterIm[static_cast<std::size_t>(k)] = -std::sin(angle);
        if (k > 0) {
            filterRe[static_cast<std::size_t>(m - k)] = std::cos(angle);
            filterIm[static_cast<std::size_t>(m - k)] = -std::sin(angle);
        }
    }
    transformInDouble(filterRe, filterIm, -1.0);
    line.filterRe.resize(static_cast<std::size_t>(m));
    line.filterIm.resize(static_cast<std::size_t>(m));
    for (int k = 0; k < m; ++k) {
        line.filterRe[static_cast<std::size_t>(k)] = static_cast<float>(filterRe[static_cast<std::size_t>(k)] / m);
        line.filterIm[static_cast<std::size_t>(k)] = static_cast<float>(filterIm[static_cast<std::size_t>(k)] / m);
    }
    line.padded.push_back(planLine(m, false));
    line.padded.push_back(planLine(m, true));
    return line;
}

std::size_t HostFft2d::blockFloats(const LinePlan& line, int lanes) {
    const auto buffers = [lanes](int length) {
        return 4 * (static_cast<std::size_t>(length) * static_cast<std::size_t>(lanes) + SplitBlock::skew);
    };
    return buffers(line.n) + (line.padded.empty() ? 0 : buffers(line.padded.front().n));
}

namespace {

template <class Plan> std::size_t lineTableBytes(const Plan& line) {
    std::size_t bytes = line.radices.capacity() * sizeof(int) +
                        (line.re.capacity() + line.im.capacity() + line.chirpRe.capacity() + line.chirpIm.capacity() +
                         line.filterRe.capacity() + line.filterIm.capacity()) *
                            sizeof(float);
    for (const Plan& padded : line.padded) {
        bytes += lineTableBytes(padded);
    }
    return bytes;
}

} // namespace

std::size_t HostFft2d::tableBytes() const {
    return lineTableBytes(rowPlan_) + lineTableBytes(columnPlan_);
}

HostFft2d::HostFft2d(int width, int height, bool inverse) : width_(width), height_(height) {
    if (!supports(width, height)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "HostFft2d: " + std::to_string(width) + " x " +
                                                         std::to_string(height) + " has no values to transform");
    }
    rowPlan_ = planLine(width, inverse);
    columnPlan_ = planLine(height, inverse);
    columnLanes_ = lanesFor(columnPlan_.blockLength(), width);
    // Row blocks are transposed on the way in and out; 16 rows keep that to 16 sequential streams.
    rowLanes_ = std::min(16, height);
    scratchSize_ = std::max(blockFloats(columnPlan_, columnLanes_), blockFloats(rowPlan_, rowLanes_));
}

void HostFft2d::transformBlock(const LinePlan& line, int lanes, SplitBlock& block) const {
    if (line.padded.empty()) {
        runStages(line, lanes, block);
    } else {
        chirpTransform(line, lanes, block);
    }
}

void HostFft2d::chirpTransform(const LinePlan& line, int lanes, SplitBlock& block) {
    const LinePlan& forward = line.padded[0];
    const LinePlan& inverse = line.padded[1];
    const std::size_t used = static_cast<std::size_t>(line.n) * lanes;
    const std::size_t floats = static_cast<std::size_t>(forward.n) * lanes;
    SplitBlock padded(block.spare, floats);
    multiplyPoints(line.n, lanes, line.chirpRe.data(), line.chirpIm.data(), block.re, block.im, padded.re, padded.im);
    std::fill(padded.re + used, padded.re + floats, 0.0f);
    std::fill(padded.im + used, padded.im + floats, 0.0f);
    runStages(forward, lanes, padded);
    multiplyPoints(forward.n, lanes, line.filterRe.data(), line.filterIm.data(), padded.re, padded.im, padded.re,
                   padded.im);
    runStages(inverse, lanes, padded);
    multiplyPoints(line.n, lanes, line.chirpRe.data(), line.chirpIm.data(), padded.re, padded.im, block.re, block.im);
}

void HostFft2d::runStages(const LinePlan& line, int lanes, SplitBlock& block) {
    const float sign = line.sign;
    const float* wr = line.re.data();
    const float* wi = line.im.data();
    int twiddleStride = 1;
    int length = line.n;
    for (const int radix : line.radices) {
        const int count = length / radix;
        const int span = twiddleStride * lanes;
        switch (radix) {
        case 4:
            radix4Stage(count, span, twiddleStride, -sign, wr, wi, block.re, block.im, block.otherRe, block.otherIm);
            break;
        case 2:
            radix2Stage(count, span, twiddleStride, wr, wi, block.re, block.im, block.otherRe, block.otherIm);
            break;
        case 3:
            radix3Stage(count, span, twiddleStride, sign, wr, wi, block.re, block.im, block.otherRe, block.otherIm);
            break;
        case 5:
            radix5Stage(count, span, twiddleStride, sign, wr, wi, block.re, block.im, block.otherRe, block.otherIm);
            break;
        default:
            genericStage(radix, count, span, twiddleStride, line.n / radix, wr, wi, block.re, block.im, block.otherRe,
                         block.otherIm);
            break;
        }
        block.swap();
        twiddleStride *= radix;
        length = count;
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

// Rows first..first + lanes − 1 into split form (point x of row b at x·lanes + b), and back. The rows of a
// power-of-two image lie a multiple of 4 KiB apart and so share their cache sets: a point of every row at
// a time would evict rows before their next points are read. So the rows are copied in tiles of
// `tilePoints` points: one row's run at a time, into a part of the block that stays in the L1 cache. The
// way back multiplies by `factor` or divides by `divisor`.
constexpr int tilePoints = 16;

void gatherRows(const kiss_fft_cpx* image, int width, int first, int lanes, float* re, float* im) {
    const kiss_fft_cpx* rows = image + static_cast<std::size_t>(first) * width;
    for (int x0 = 0; x0 < width; x0 += tilePoints) {
        const int x1 = std::min(width, x0 + tilePoints);
        for (int b = 0; b < lanes; ++b) {
            const kiss_fft_cpx* row = rows + static_cast<std::size_t>(b) * width;
            for (int x = x0; x < x1; ++x) {
                re[static_cast<std::size_t>(x) * lanes + b] = row[x].r;
                im[static_cast<std::size_t>(x) * lanes + b] = row[x].i;
            }
        }
    }
}

template <class Scale>
void scatterRows(const float* re, const float* im, int width, int first, int lanes, Scale scale, kiss_fft_cpx* image) {
    kiss_fft_cpx* rows = image + static_cast<std::size_t>(first) * width;
    for (int x0 = 0; x0 < width; x0 += tilePoints) {
        const int x1 = std::min(width, x0 + tilePoints);
        for (int b = 0; b < lanes; ++b) {
            kiss_fft_cpx* row = rows + static_cast<std::size_t>(b) * width;
            for (int x = x0; x < x1; ++x) {
                row[x] = {scale(re[static_cast<std::size_t>(x) * lanes + b]),
                          scale(im[static_cast<std::size_t>(x) * lanes + b])};
            }
        }
    }
}

} // namespace

void HostFft2d::transformColumns(const kiss_fft_cpx* in, kiss_fft_cpx* out, float* scratch) const {
    SplitBlock block(scratch, static_cast<std::size_t>(height_) * columnLanes_);
    for (int first = 0; first < width_; first += columnLanes_) {
        const int lanes = std::min(columnLanes_, width_ - first);
        gatherColumns(in, width_, height_, first, lanes, block.re, block.im);
        transformBlock(columnPlan_, lanes, block);
        scatterColumns(block.re, block.im, width_, height_, first, lanes, out);
    }
}

void HostFft2d::transformRows(kiss_fft_cpx* data, float divisor, float* scratch, const RowHook* finishRows) const {
    SplitBlock block(scratch, static_cast<std::size_t>(width_) * rowLanes_);
    const bool exactInverse = isPowerOfTwo(divisor);
    const float factor = 1.0f / divisor;
    for (int first = 0; first < height_; first += rowLanes_) {
        const int lanes = std::min(rowLanes_, height_ - first);
        gatherRows(data, width_, first, lanes, block.re, block.im);
        transformBlock(rowPlan_, lanes, block);
        if (exactInverse) {
            scatterRows(
                block.re, block.im, width_, first, lanes, [factor](float v) { return v * factor; }, data);
        } else {
            scatterRows(
                block.re, block.im, width_, first, lanes, [divisor](float v) { return v / divisor; }, data);
        }
        if (finishRows != nullptr) {
            (*finishRows)(data + static_cast<std::size_t>(first) * width_, first, lanes);
        }
    }
}

void HostFft2d::transform(const kiss_fft_cpx* in, kiss_fft_cpx* out, float divisor) {
    transformWith(in, out, divisor, nullptr);
}

void HostFft2d::transform(const kiss_fft_cpx* in, kiss_fft_cpx* out, float divisor, const RowHook& finishRows) {
    transformWith(in, out, divisor, finishRows ? &finishRows : nullptr);
}

// One scratch block per thread, shared by every plan the thread runs: the block stays in the core's cache
// from one transform to the next. Where the allocator put the vector depends on everything the thread
// allocated before (the project's file names, the number of views, the log): a block starting 16, 32 or 48
// bytes into a cache line made the stages' vector accesses straddle two lines and the stages up to twice as
// slow, by chance, run by run. The block starts at the first cache line in the vector.
float* HostFft2d::threadScratch() const {
    thread_local std::vector<float> scratch;
    const std::size_t floats = scratchBytes() / sizeof(float);
    if (scratch.size() < floats) {
        scratch.resize(floats);
    }
    void* start = scratch.data();
    std::size_t room = scratch.size() * sizeof(float);
    return static_cast<float*>(std::align(cacheLineFloats * sizeof(float), scratchSize_ * sizeof(float), start, room));
}

void HostFft2d::transformWith(const kiss_fft_cpx* in, kiss_fft_cpx* out, float divisor, const RowHook* finishRows) {
    float* scratch = threadScratch();
    transformColumns(in, out, scratch);
    transformRows(out, divisor, scratch, finishRows);
}

namespace {

// Line factors in split form, each divided by the line length: the inverse line transform then needs no
// division of its own (the same values exactly when the length is a power of two).
void scaledFactors(const kiss_fft_cpx* factors, int n, std::vector<float>& re, std::vector<float>& im) {
    re.resize(static_cast<std::size_t>(n));
    im.resize(static_cast<std::size_t>(n));
    const auto length = static_cast<float>(n);
    for (int k = 0; k < n; ++k) {
        re[static_cast<std::size_t>(k)] = factors[k].r / length;
        im[static_cast<std::size_t>(k)] = factors[k].i / length;
    }
}

// Point k of line b of a block (at k·lanes + b) times the real weight weights[k·width + b].
QUILLON_VECTOR_CLONES
void weightPoints(int points, int lanes, const float* weights, std::size_t width, float* re, float* im) {
    for (int k = 0; k < points; ++k) {
        // The weights of a block of columns lie a row apart, a stride the hardware prefetchers miss.
        if (k + prefetchRows < points) {
            const float* ahead = weights + static_cast<std::size_t>(k + prefetchRows) * width;
            for (int b = 0; b < lanes; b += 16) {
                __builtin_prefetch(ahead + b);
            }
        }
        const float* rowWeights = weights + static_cast<std::size_t>(k) * width;
        float* __restrict pointRe = re + static_cast<std::size_t>(k) * lanes;
        float* __restrict pointIm = im + static_cast<std::size_t>(k) * lanes;
        for (int b = 0; b < lanes; ++b) {
            pointRe[b] *= rowWeights[b];
            pointIm[b] *= rowWeights[b];
        }
    }
}

// Whether each line of a block holds one value along its whole length (every lane a value of its own).
bool linesAreConstant(int points, int lanes, const float* re, const float* im) {
    for (int k = 1; k < points; ++k) {
        const float* pointRe = re + static_cast<std::size_t>(k) * lanes;
        const float* pointIm = im + static_cast<std::size_t>(k) * lanes;
        for (int b = 0; b < lanes; ++b) {
            if (pointRe[b] != re[b] || pointIm[b] != im[b]) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

namespace {

// A block of `lanes` lines of `points` values, each line holding one value c: it holds frequency 0 only, n·c,
// and the transforms would give every point n·c times the weight there (exactly so for a power-of-two length),
// which is c itself for a weight of 1/n, as the propagator's. The block's first point of each line is scaled
// so; whether any changed.
bool scaleConstantLines(int points, int lanes, const kiss_fft_cpx& weight, float* re, float* im) {
    const auto length = static_cast<float>(points);
    bool changed = false;
    for (int b = 0; b < lanes; ++b) {
        const float vr = re[b] * length;
        const float vi = im[b] * length;
        const float yr = vr * weight.r - vi * weight.i;
        const float yi = vr * weight.i + vi * weight.r;
        changed = changed || yr != re[b] || yi != im[b];
        re[b] = yr;
        im[b] = yi;
    }
    return changed;
}

// Every point of each line takes the value of its first point.
void spreadFirstPoints(int points, int lanes, float* re, float* im) {
    for (int k = 1; k < points; ++k) {
        std::copy(re, re + lanes, re + static_cast<std::size_t>(k) * lanes);
        std::copy(im, im + lanes, im + static_cast<std::size_t>(k) * lanes);
    }
}

} // namespace

template <class Weight>
void HostFft2d::filterColumns(kiss_fft_cpx* data, const HostFft2d& inverse, float* scratch, const Weight& weightBlock,
                              const kiss_fft_cpx* constantLineWeight) const {
    SplitBlock block(scratch, static_cast<std::size_t>(height_) * columnLanes_);
    const auto length = static_cast<float>(height_);
    for (int first = 0; first < width_; first += columnLanes_) {
        const int lanes = std::min(columnLanes_, width_ - first);
        gatherColumns(data, width_, height_, first, lanes, block.re, block.im);
        if (constantLineWeight != nullptr && linesAreConstant(height_, lanes, block.re, block.im)) {
            // Columns the sample never reaches cost no transform.
            if (scaleConstantLines(height_, lanes, *constantLineWeight, block.re, block.im)) {
                spreadFirstPoints(height_, lanes, block.re, block.im);
                scatterColumns(block.re, block.im, width_, height_, first, lanes, data);
            }
            continue;
        }
        transformBlock(columnPlan_, lanes, block);
        weightBlock(first, lanes, block);
        inverse.transformBlock(inverse.columnPlan_, lanes, block);
        scatterColumns(block.re, block.im, width_, height_, first, lanes, data);
    }
}

void HostFft2d::filterSeparable(kiss_fft_cpx* data, const HostFft2d& inverse, const kiss_fft_cpx* columnFactors,
                                const kiss_fft_cpx* rowFactors, const RowHook& finishRows, bool rowsFirst) {
    std::vector<float> columnRe;
    std::vector<float> columnIm;
    std::vector<float> rowRe;
    std::vector<float> rowIm;
    scaledFactors(columnFactors, width_, columnRe, columnIm);
    scaledFactors(rowFactors, height_, rowRe, rowIm);
    float* scratch = threadScratch();
    const auto filterColumnsByRowFactors = [&] {
        const kiss_fft_cpx frequencyZeroWeight{rowRe[0], rowIm[0]};
        filterColumns(
            data, inverse, scratch,
            [&](int, int lanes, SplitBlock& block) {
                multiplyPoints(height_, lanes, rowRe.data(), rowIm.data(), block.re, block.im, block.re, block.im);
            },
            &frequencyZeroWeight);
    };
    if (!rowsFirst) {
        filterColumnsByRowFactors();
    }
    const kiss_fft_cpx rowFrequencyZeroWeight{columnRe[0], columnIm[0]};
    SplitBlock block(scratch, static_cast<std::size_t>(width_) * rowLanes_);
    for (int first = 0; first < height_; first += rowLanes_) {
        const int lanes = std::min(rowLanes_, height_ - first);
        gatherRows(data, width_, first, lanes, block.re, block.im);
        if (rowsFirst && linesAreConstant(width_, lanes, block.re, block.im)) {
            if (scaleConstantLines(width_, lanes, rowFrequencyZeroWeight, block.re, block.im)) {
                spreadFirstPoints(width_, lanes, block.re, block.im);
                scatterRows(
                    block.re, block.im, width_, first, lanes, [](float v) { return v; }, data);
            }
            continue;
        }
        transformBlock(rowPlan_, lanes, block);
        multiplyPoints(width_, lanes, columnRe.data(), columnIm.data(), block.re, block.im, block.re, block.im);
        inverse.transformBlock(inverse.rowPlan_, lanes, block);
        scatterRows(
            block.re, block.im, width_, first, lanes, [](float v) { return v; }, data);
        if (finishRows && !rowsFirst) {
            finishRows(data + static_cast<std::size_t>(first) * width_, first, lanes);
        }
    }
    if (rowsFirst) {
        filterColumnsByRowFactors();
        for (int first = 0; finishRows && first < height_; first += rowLanes_) {
            finishRows(data + static_cast<std::size_t>(first) * width_, first, std::min(rowLanes_, height_ - first));
        }
    }
}

void HostFft2d::convolve(kiss_fft_cpx* data, const HostFft2d& inverse, const float* weights,
                         const RowHook& finishRows) {
    float* scratch = threadScratch();
    transformRows(data, 1.0f, scratch, nullptr);
    const auto width = static_cast<std::size_t>(width_);
    filterColumns(data, inverse, scratch, [&](int first, int lanes, SplitBlock& block) {
        weightPoints(height_, lanes, weights + first, width, block.re, block.im);
    });
    const float divisor = static_cast<float>(width_) * static_cast<float>(height_);
    inverse.transformRows(data, divisor, scratch, finishRows ? &finishRows : nullptr);
}

} // namespace tvk
