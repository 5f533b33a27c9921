#pragma once

// Two-dimensional complex transforms on the host, for images of any size: the renderer spends most of its
// time in them.
//
// A multi-dimensional transform that takes one line at a time reads every column with a stride of a whole
// row. Here the lines are transformed in batches of a few lines at once, copied into a small scratch block
// in split form (real parts, then imaginary parts, line index fastest), where each Stockham stage is a loop
// over contiguous floats that the compiler turns into vector instructions, and the block stays in the core's
// cache through all stages. A line length is cut into factors 4, 2, 3 and 5, each with a stage of its own;
// any other small prime factor p takes a plain DFT stage of p² operations per p points. A length with a
// prime factor above 64 is transformed as a circular convolution with a chirp over a power-of-two length
// m ≥ 2n − 1 (Bluestein): two transforms of m points in place of p operations per point. Columns are
// transformed first, then rows. Results agree with a reference DFT to single-precision rounding.
//
// A plan holds only its sizes and twiddles; the scratch block belongs to the calling thread, so a plan may
// be used from several threads.

#include <kissfft/kiss_fft.h>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace tvk {

class HostFft2d {
public:
    // Both sizes must be at least 1 (supports()); std::invalid_argument otherwise.
    HostFft2d(int width, int height, bool inverse);

    static bool supports(int width, int height);

    // out = the forward (e^{-2πi…}) or inverse (e^{+2πi…}) transform of in, divided by `divisor`; in and out
    // hold width × height values, row-major, and are either the same buffer (an in-place transform) or do not
    // overlap. A power-of-two divisor is applied as a product with its inverse, which is the same exactly.
    void transform(const kiss_fft_cpx* in, kiss_fft_cpx* out, float divisor = 1.0f);

    // Element-wise work folded into a transform: called with rows first..first + count − 1 of `out` (row
    // `first` at `rows`) as soon as their final values are written, while they are still in the cache, every
    // row exactly once and in increasing order. It saves a sweep over the image of its own.
    using RowHook = std::function<void(kiss_fft_cpx* rows, int first, int count)>;
    void transform(const kiss_fft_cpx* in, kiss_fft_cpx* out, float divisor, const RowHook& finishRows);

    // A filter in the Fourier domain applied in fewer passes over the image than a forward transform, a
    // product with the weights and an inverse transform (four passes): data (width × height, in place) becomes
    // the inverse transform of its spectrum times the weights, divided by width × height. `inverse` is the
    // inverse plan of the same size; finishRows sees the final rows as in transform().
    //
    // filterSeparable: the weight at frequency (x, y) is columnFactors[x]·rowFactors[y] (complex). Each block
    // of columns is transformed, weighted by the row factors and transformed back while it is in the cache,
    // then each block of rows with the column factors: two passes. Columns that hold one value each (a wave
    // beside the sample) are only scaled by the weight at frequency 0, to rounding what the transforms give.
    // With `rowsFirst` the rows go first, those that hold one value each scaled so, then the columns, and
    // finishRows sees the rows after the last pass, block by block: the faster order when more rows than
    // columns hold one value (a sample wider than it is high).
    void filterSeparable(kiss_fft_cpx* data, const HostFft2d& inverse, const kiss_fft_cpx* columnFactors,
                         const kiss_fft_cpx* rowFactors, const RowHook& finishRows, bool rowsFirst = false);
    // convolve: a real weight per frequency (width × height, the spectrum's layout). The rows are transformed
    // forward, then each block of columns forward, weighted and back, then the rows back: three passes.
    void convolve(kiss_fft_cpx* data, const HostFft2d& inverse, const float* weights, const RowHook& finishRows);

    // Bytes of the plan's own tables (twiddles, chirps and padded plans), and of the scratch block a thread
    // that runs it keeps (one per thread, as large as the largest plan it ran needs, with the room to start it
    // on a cache line).
    std::size_t tableBytes() const;
    std::size_t scratchBytes() const { return (scratchSize_ + cacheLineFloats - 1) * sizeof(float); }

    // The calling thread's scratch block for this plan: scratchSize floats starting on a cache line, so that
    // the stages' vector loads and stores never straddle two lines (the block's buffers lie whole cache lines
    // apart when the lines of a block are a multiple of 16, as on any image of 16 rows and columns or more).
    float* threadScratch() const;

    // The stage radices of a line of n points, in the order they run (4s, then a 2, then 3s, 5s and the
    // other prime factors in increasing order). Empty for n = 1.
    static std::vector<int> radicesOf(int n);

private:
    // A line length with its stage radices and twiddles w^k = e^{∓2πik/n}, k < n. A chirp line (a prime
    // factor above 64) has instead the chirp c_k = e^{∓iπk²/n}, k < n, the spectrum of its conjugate over
    // the padded length divided by that length (`filter`), and the plans of that length, forward and inverse.
    struct LinePlan {
        int n = 1;
        float sign = -1.0f; // of the exponent
        std::vector<int> radices;
        std::vector<float> re;
        std::vector<float> im;
        std::vector<float> chirpRe;
        std::vector<float> chirpIm;
        std::vector<float> filterRe;
        std::vector<float> filterIm;
        std::vector<LinePlan> padded; // empty, or the forward and inverse plans of the padded length
        int blockLength() const { return padded.empty() ? n : n + padded.front().n; }
    };

    // The largest prime factor that takes a stage of its own.
    static constexpr int largestStageRadix = 64;
    // Floats of a cache line, the widest vector (AVX-512) included.
    static constexpr std::size_t cacheLineFloats = 64 / sizeof(float);

    // The scratch of one batch of lines in split form (point k of line b at k·lanes + b) and a second
    // buffer of the same size that each stage writes to; after a stage the two are swapped.
    struct SplitBlock {
        SplitBlock(float* scratch, std::size_t floats)
            : re(scratch), im(re + floats + skew), otherRe(im + floats + skew), otherIm(otherRe + floats + skew),
              spare(otherIm + floats + skew) {}
        // Floats between two buffers: four buffers of a power-of-two size would start in the same cache
        // sets and evict each other's lines in every stage.
        static constexpr std::size_t skew = 528; // 2 KiB and one cache line
        void swap() {
            std::swap(re, otherRe);
            std::swap(im, otherIm);
        }
        float* re;
        float* im;
        float* otherRe;
        float* otherIm;
        float* spare; // behind the four buffers
    };

    static LinePlan planLine(int n, bool inverse);
    static LinePlan planChirpLine(int n, bool inverse);
    void transformWith(const kiss_fft_cpx* in, kiss_fft_cpx* out, float divisor, const RowHook* finishRows);
    void transformColumns(const kiss_fft_cpx* in, kiss_fft_cpx* out, float* scratch) const;
    void transformRows(kiss_fft_cpx* data, float divisor, float* scratch, const RowHook* finishRows) const;
    // Each block of columns transformed by this plan, weighted by weightBlock(first column, lanes, block)
    // and transformed back by `inverse`, in place. With constantLineWeight (the weight at frequency 0, as
    // weightBlock applies it), a block whose columns each hold one value is scaled by it instead.
    template <class Weight>
    void filterColumns(kiss_fft_cpx* data, const HostFft2d& inverse, float* scratch, const Weight& weightBlock,
                       const kiss_fft_cpx* constantLineWeight = nullptr) const;
    // Floats of the block of `lanes` lines, with the skews and the room behind it that a chirp line's padded
    // block takes.
    static std::size_t blockFloats(const LinePlan& line, int lanes);
    // Transforms the `lanes` lines in block.re and block.im, leaving the result there; a chirp line works in
    // the spare room behind the block.
    void transformBlock(const LinePlan& line, int lanes, SplitBlock& block) const;
    static void runStages(const LinePlan& line, int lanes, SplitBlock& block);
    static void chirpTransform(const LinePlan& line, int lanes, SplitBlock& block);

    int width_;
    int height_;
    int columnLanes_ = 1; // lines per block of the column and row passes
    int rowLanes_ = 1;
    LinePlan rowPlan_;
    LinePlan columnPlan_;
    std::size_t scratchSize_ = 0; // floats of the calling thread's scratch block that a transform uses
};

} // namespace tvk
