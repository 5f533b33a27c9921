#include "renderer/PoissonTables.h"

#include <cmath>
#include <vector>

namespace {

struct PoissonTableStorage {
    std::vector<std::uint32_t> thresholds;
    std::vector<std::uint8_t> guide;
};

// ⌈F 2^32⌉ − 1 within the 32-bit words: a word w is above it exactly when w / 2^32 ≥ F, to 2^-32.
std::uint32_t thresholdOf(double cumulative) {
    const double words = std::ceil(cumulative * 4294967296.0) - 1.0;
    return words >= 4294967295.0 ? 0xFFFFFFFFu : words <= 0.0 ? 0u : static_cast<std::uint32_t>(words);
}

// The number of the row's thresholds (after the word 0xFFFFFFFF) below `word`.
int countBelow(const std::uint32_t* row, std::uint32_t word) {
    int count = 0;
    while (word > row[count + 1]) {
        ++count;
    }
    return count;
}

// The thresholds of Poisson(mean) after the word 0xFFFFFFFF, summed in double precision (far below 2^-32 of
// error over the 63 terms), and per top byte the count of its first word, marked where its last word's count
// lies more than one past it.
void buildGridMean(double mean, std::uint32_t* row, std::uint8_t* guide) {
    row[0] = 0xFFFFFFFFu;
    double probability = std::exp(-mean);
    double cumulative = 0.0;
    for (int k = 0; k + 1 < poissonTableWords; ++k) {
        cumulative += probability;
        probability *= mean / (k + 1);
        row[k + 1] = thresholdOf(cumulative);
    }
    constexpr int shift = 32 - poissonGuideBits;
    for (int b = 0; b < poissonGuideEntries; ++b) {
        const std::uint32_t first = static_cast<std::uint32_t>(b) << shift;
        const std::uint32_t last = first | ((1u << shift) - 1u);
        const int count = countBelow(row, first);
        const bool search = countBelow(row, last) > count + 1;
        guide[b] = static_cast<std::uint8_t>(count | (search ? poissonGuideSearch : 0));
    }
}

PoissonTableStorage buildTables() {
    PoissonTableStorage tables;
    tables.thresholds.resize(poissonThresholdCount);
    tables.guide.resize(poissonGuideCount);
    for (int j = 0; j < poissonGridMeans; ++j) {
        buildGridMean(static_cast<double>(j) / poissonGridPerCount,
                      tables.thresholds.data() + static_cast<std::size_t>(j) * poissonTableWords,
                      tables.guide.data() + static_cast<std::size_t>(j) * poissonGuideEntries);
    }
    return tables;
}

} // namespace

const PoissonTable& hostPoissonTable() {
    static const PoissonTableStorage storage = buildTables();
    static const PoissonTable table{storage.thresholds.data(), storage.guide.data()};
    return table;
}
