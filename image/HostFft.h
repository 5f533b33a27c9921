#pragma once

// Two-dimensional complex transforms on the host for images whose width and height are powers of two: the
// common detector sizes, where the renderer spends most of its time in transforms.
//
// kissfft transforms one line at a time, and its multi-dimensional transform reads every column with a
// stride of a whole row. Here the lines are transformed in batches of a few lines at once, copied into a
// small scratch block in split form (real parts, then imaginary parts, line index fastest), where each
// radix-4 (and a last radix-2) Stockham stage is a loop over contiguous floats that the compiler turns into vector
// instructions, and the block stays in the core's cache through all stages. Columns are transformed first,
// then rows, as kissfft's multi-dimensional transform does. Results agree with kissfft's to single-precision
// rounding, not bit for bit.
//
// A plan holds only its sizes and twiddles; the scratch block belongs to the calling thread, so a plan may
// be used from several threads.

#include <kissfft/kiss_fft.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace tvk {

class HostFft2d {
public:
    // Both sizes must be powers of two (supports()); std::invalid_argument otherwise.
    HostFft2d(int width, int height, bool inverse);

    static bool supports(int width, int height);

    // out = scale × the forward (e^{-2πi…}) or inverse (e^{+2πi…}) transform of in; in and out hold
    // width × height values, row-major, and must not overlap. in is not changed. A scale of 1/(width ×
    // height), a power of two, normalises an inverse transform exactly as a division would.
    void transform(const kiss_fft_cpx* in, kiss_fft_cpx* out, float scale = 1.0f);

private:
    // Twiddles of one line length: w^k = e^{∓2πik/n} for k < n.
    struct Twiddles {
        std::vector<float> re;
        std::vector<float> im;
    };

    // The scratch of one batch of lines in split form (point k of line b at k·lanes + b) and a second
    // buffer of the same size that each stage writes to; after a stage the two are swapped.
    struct SplitBlock {
        SplitBlock(float* scratch, std::size_t floats)
            : re(scratch), im(re + floats), otherRe(im + floats), otherIm(otherRe + floats) {}
        void swap() {
            std::swap(re, otherRe);
            std::swap(im, otherIm);
        }
        float* re;
        float* im;
        float* otherRe;
        float* otherIm;
    };

    void transformColumns(const kiss_fft_cpx* in, kiss_fft_cpx* out, float* scratch);
    void transformRows(kiss_fft_cpx* data, float scale, float* scratch);
    // Transforms the `lanes` lines of length n in block.re and block.im, leaving the result there.
    void transformBlock(int n, int lanes, const Twiddles& twiddles, SplitBlock& block) const;

    int width_;
    int height_;
    bool inverse_;
    int columnLanes_ = 1; // lines per block of the column and row passes
    int rowLanes_ = 1;
    Twiddles rowTwiddles_;
    Twiddles columnTwiddles_;
    std::size_t scratchSize_ = 0; // floats of the calling thread's scratch block that a transform uses
};

} // namespace tvk
