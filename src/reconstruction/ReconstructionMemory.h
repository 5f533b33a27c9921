#pragma once

// What a reconstruction holds in memory, known once its inputs are set and before anything is read or written,
// so that a volume too large for the machine is refused with what to lower instead of failing with an allocation
// error after its mean images.

#include <cstdint>
#include <string>

class Reconstruction;

struct ReconstructionMemoryEstimate {
    // The most the process holds at once: startBytes, then the largest of the stages below, with the engine's
    // working memory.
    std::uint64_t bytes = 0;
    std::uint64_t startBytes = 0;       // the program as the estimate was given it
    std::uint64_t meanBytes = 0;        // the mean reference and dark images, with an image being read
    std::uint64_t preprocessBytes = 0;  // the processed stack's making: the means and every thread's images, filters
    std::uint64_t perThreadBytes = 0;   // of preprocessBytes, one thread's image, its copy as read and its filters
    std::uint64_t backprojectBytes = 0; // the backprojection: its slab of slices, its window of the stack, matrices
    std::uint64_t slabBytes = 0;        // of backprojectBytes, the slab
    std::uint64_t windowBytes = 0;      // of backprojectBytes, the largest window of the stack read at once
    std::int64_t slabSlices = 0;        // slices of the volume a slab holds
    std::int64_t batchProjections = 0;  // projections a window of the stack holds
    int threads = 1;
};

// The memory of the run the Reconstruction is set for (its inputs, sizes, filters and threads) on the CPU, beside
// the program's resident set `startBytes` (a run on a GPU holds its own host batches, not counted here):
// - the means: both mean images and the image being added, read with its decoding buffers;
// - the preprocessing: the means, per thread the image it filters and the image as read, the ramp filter's padded
//   rows, transforms and weights, and with the Paganin filter the shared gains of its grid and per thread its
//   transformed grid;
// - the backprojection: the slab of slices, the window of the stack's rows of one batch of projections, the
//   matrices, per thread a row of sums.
// Each with the allocator's share; a thread's stack pages. Sizes of absurd magnitude read as more memory than any
// machine has, never wrap around.
ReconstructionMemoryEstimate estimateReconstructionMemory(const Reconstruction& reconstruction,
                                                          std::uint64_t startBytes);

// Whether the estimate's memory beyond the program fits in the share of `availableBytes` a run may plan on
// (usableMemoryShare); always when availableBytes is 0 (the system does not say).
bool reconstructionMemoryFits(const ReconstructionMemoryEstimate& estimate, std::uint64_t availableBytes);

// Why a reconstruction that does not fit is refused: what it needs beside the program and the sizes that make it,
// and what to lower. `limit` names the limit that bounds the memory available, as memoryBoundText says it.
std::string reconstructionMemoryRefusal(const Reconstruction& reconstruction,
                                        const ReconstructionMemoryEstimate& estimate, std::uint64_t availableBytes,
                                        const std::string& limit = {});
