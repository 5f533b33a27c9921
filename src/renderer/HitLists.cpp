#include "renderer/HitLists.h"

#include "core/ErrorReporting.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

const auto byColumn = [](const HitLists::Hit& a, const HitLists::Hit& b) { return a.column < b.column; };

} // namespace

HitLists::List HitLists::RowReader::at(std::int64_t x) {
    const auto column = static_cast<std::uint32_t>(x);
    while (next_ != last_ && next_->column < column) {
        ++next_;
    }
    const Hit* first = next_;
    while (next_ != last_ && next_->column == column) {
        ++next_;
    }
    return List(first, next_);
}

HitLists::HitLists(std::int64_t width, std::int64_t height) : width_(width), height_(height) {
    if (width < 0 || height < 0 || width > std::int64_t{UINT32_MAX}) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Invalid hit list size " + std::to_string(width) + " x " + std::to_string(height));
    }
    rows_.resize(static_cast<std::size_t>(height));
}

void HitLists::checkIndex(std::size_t pixel) const {
    if (width_ == 0 || pixel >= size()) {
        THROW_WITH_STACKTRACE(std::out_of_range, "Pixel " + std::to_string(pixel) + " lies outside the " +
                                                     std::to_string(width_) + " x " + std::to_string(height_) +
                                                     " hit lists");
    }
}

void HitLists::checkPixel(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throwOutside(x, y);
    }
}

void HitLists::throwOutside(std::int64_t x, std::int64_t y) const {
    THROW_WITH_STACKTRACE(std::out_of_range, "Pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                                 ") lies outside the " + std::to_string(width_) + " x " +
                                                 std::to_string(height_) + " hit lists");
}

const HitLists::Row& HitLists::orderedRow(std::int64_t y) const {
    const Row& row = rows_[static_cast<std::size_t>(y)];
    if (!row.ordered()) {
        THROW_WITH_STACKTRACE(std::logic_error,
                              "Hit lists of row " + std::to_string(y) + " read before their order was restored");
    }
    return row;
}

HitLists::List HitLists::operator[](std::size_t pixel) const {
    checkIndex(pixel);
    const auto y = static_cast<std::int64_t>(pixel / static_cast<std::size_t>(width_));
    const auto column = static_cast<std::uint32_t>(pixel % static_cast<std::size_t>(width_));
    const std::vector<Hit>& hits = orderedRow(y).hits;
    const auto range = std::equal_range(hits.begin(), hits.end(), Hit{column, 0.0f}, byColumn);
    return List(hits.data() + (range.first - hits.begin()), hits.data() + (range.second - hits.begin()));
}

HitLists::RowReader HitLists::row(std::int64_t y) const {
    checkPixel(0, y);
    const std::vector<Hit>& hits = orderedRow(y).hits;
    return RowReader(hits.data(), hits.data() + hits.size());
}

void HitLists::append(std::size_t pixel, float distance) {
    checkIndex(pixel);
    append(static_cast<std::int64_t>(pixel % static_cast<std::size_t>(width_)),
           static_cast<std::int64_t>(pixel / static_cast<std::size_t>(width_)), distance);
}

void HitLists::appendAll(HitLists&& other) {
    if (other.width_ != width_ || other.height_ != height_) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Cannot append hit lists of " + std::to_string(other.width_) +
                                                         " x " + std::to_string(other.height_) + " to hit lists of " +
                                                         std::to_string(width_) + " x " + std::to_string(height_));
    }
    for (std::size_t y = 0; y < rows_.size(); ++y) {
        Row& mine = rows_[y];
        Row& theirs = other.rows_[y];
        if (theirs.hits.empty()) {
            continue;
        }
        if (mine.hits.empty()) {
            std::swap(mine, theirs);
            continue;
        }
        const bool stillOrdered =
            mine.ordered() && theirs.ordered() && mine.hits.back().column <= theirs.hits.front().column;
        mine.hits.insert(mine.hits.end(), theirs.hits.begin(), theirs.hits.end());
        if (stillOrdered) {
            mine.orderedCount = mine.hits.size();
        }
        theirs = Row();
    }
}

void HitLists::restoreRowOrder(Row& row) const {
    if (row.ordered()) {
        return;
    }
    const std::size_t count = row.hits.size();
    const std::size_t unordered = count - row.orderedCount;
    if (unordered <= 32 || count * 8 < static_cast<std::size_t>(width_)) {
        // Stable, so hits of one column keep their append order; the ordered prefix stays ahead of the rest.
        const auto middle = row.hits.begin() + static_cast<std::ptrdiff_t>(row.orderedCount);
        std::stable_sort(middle, row.hits.end(), byColumn);
        std::inplace_merge(row.hits.begin(), middle, row.hits.end(), byColumn);
    } else {
        // A stable counting sort by column, in O(hits + width): the bulk case after a mesh was rasterised.
        thread_local std::vector<std::uint32_t> starts;
        thread_local std::vector<Hit> sorted;
        starts.assign(static_cast<std::size_t>(width_) + 1, 0);
        for (const Hit& hit : row.hits) {
            ++starts[hit.column + 1];
        }
        std::partial_sum(starts.begin(), starts.end(), starts.begin());
        sorted.resize(count);
        for (const Hit& hit : row.hits) {
            sorted[starts[hit.column]++] = hit;
        }
        std::copy(sorted.begin(), sorted.end(), row.hits.begin());
    }
    row.orderedCount = count;
}

void HitLists::restoreOrder() {
    restoreOrder(0, height_);
}

void HitLists::restoreOrder(std::int64_t firstRow, std::int64_t endRow) {
    for (std::int64_t y = std::max<std::int64_t>(firstRow, 0); y < std::min(endRow, height_); ++y) {
        restoreRowOrder(rows_[static_cast<std::size_t>(y)]);
    }
}

void HitLists::sortRow(std::int64_t y) {
    Row& row = rows_[static_cast<std::size_t>(y)];
    restoreRowOrder(row);
    auto first = row.hits.begin();
    while (first != row.hits.end()) {
        const std::uint32_t column = first->column;
        const auto last = std::find_if(first, row.hits.end(), [column](const Hit& h) { return h.column != column; });
        std::sort(first, last, [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
        first = last;
    }
}

void HitLists::sortEach() {
    for (std::int64_t y = 0; y < height_; ++y) {
        sortRow(y);
    }
}

void HitLists::clear() {
    for (Row& row : rows_) {
        row.hits.clear();
        row.orderedCount = 0;
    }
}

void HitLists::shrinkToFit() {
    for (Row& row : rows_) {
        row.hits.shrink_to_fit();
    }
}

void HitLists::reserveRow(std::int64_t y, std::size_t more) {
    checkPixel(0, y);
    std::vector<Hit>& hits = rows_[static_cast<std::size_t>(y)].hits;
    hits.reserve(hits.size() + more);
}

void HitLists::releaseRows(std::int64_t firstRow, std::int64_t endRow) {
    for (std::int64_t y = std::max<std::int64_t>(firstRow, 0); y < std::min(endRow, height_); ++y) {
        rows_[static_cast<std::size_t>(y)] = Row();
    }
}

std::size_t HitLists::hitCount() const {
    std::size_t count = 0;
    for (const Row& row : rows_) {
        count += row.hits.size();
    }
    return count;
}

std::size_t HitLists::memoryBytes() const {
    std::size_t bytes = rows_.capacity() * sizeof(Row);
    for (const Row& row : rows_) {
        bytes += row.hits.capacity() * sizeof(Hit);
    }
    return bytes;
}
