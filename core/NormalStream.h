#pragma once

// Standard normal values of one KISS stream on the host, a block at a time: the words and their order are
// those of RandnKiss::randn (per pair the radius uniform, then the angle uniform; the pair's cosine value
// first, its sine value next), while the logarithms, square roots, sines and cosines of a whole block run
// in vector instructions. The values agree with RandnKiss's to a few units in the last place; the noise of
// the CPU conversions comes from here, the GPU's per-pixel states keep RandnKiss.

#include "core/RandnKiss.h"

#include <array>
#include <cstdint>

class NormalStream {
public:
    // A stream seeded from the operating system's entropy source.
    NormalStream() = default;

    // Seeds the stream as RandnKiss::seedFromIndex does; values already drawn are dropped.
    void seedFromIndex(std::uint32_t seed, std::uint32_t index) {
        stream_.seedFromIndex(seed, index);
        next_ = blockSize;
    }

    // The next standard normal value.
    float randn() {
        if (next_ == blockSize) {
            refill();
        }
        return values_[next_++];
    }

    // The next 32-bit word of the stream, after the block of normal values: no word serves twice. A spent
    // block is refilled first, as randn() and upcoming() do, so the words a sequence of draws takes do not
    // depend on whether its normal values were looked at before the word was drawn.
    std::uint32_t word() {
        if (next_ == blockSize) {
            refill();
        }
        return stream_.word();
    }

    // Hands the next `count` words to use(k, word), k = 0, 1, …, as `count` calls of word() give them, the
    // stream's state kept in registers meanwhile (loops that draw a run of words).
    template <class Use> void forEachWord(int count, Use use) {
        if (next_ == blockSize) {
            refill();
        }
        KissState state = stream_.state;
        for (int k = 0; k < count; ++k) {
            use(k, kissNextWord(state));
        }
        stream_.state = state;
    }

    // The values randn() returns next, at least one, in order: at most `available()` of them may be read
    // before `skip(count)` passes over those used (for loops that draw a run of values at once).
    const float* upcoming() {
        if (next_ == blockSize) {
            refill();
        }
        return values_.data() + next_;
    }
    int available() const { return blockSize - next_; }
    void skip(int count) { next_ += count; }

private:
    static constexpr int blockSize = 256; // values per block: 128 pairs

    void refill();

    RandnKiss stream_;
    std::array<float, blockSize> values_{};
    int next_ = blockSize;
};

// The Box–Muller pairs of `pairs` uniforms: values[2k] = r·cos θ, values[2k + 1] = r·sin θ with
// r = sqrt(−2 ln radius[k]) and θ = 2π·angle[k]. radius must lie in (0, 1].
void boxMullerPairs(const float* radius, const float* angle, int pairs, float* values);
