#pragma once

// The per-pixel hit lists of one projection screen: for every pixel, the distances at which its ray meets
// the triangles of one object, in the order they were appended.
//
// One std::vector<float> per pixel would cost 24 bytes per pixel before any hit, and the renderer holds one
// screen per sample object and per rendering thread (2048² pixels × 5 objects × 8 threads is about 4 GB of
// empty lists). Here every row keeps one array of (column, distance) records ordered by column: an empty
// pixel costs nothing, a hit 8 bytes, a row 32 bytes. A pixel's list is the run of its column in its row.
//
// Bulk writers (the rasterisers) append in any column order and then call restoreOrder(), which sorts the
// rows stably by column, so each list keeps its append order. Reading a row that is out of order is a
// programming error and throws std::logic_error.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

class HitLists {
public:
    struct Hit {
        std::uint32_t column;
        float distance;
    };

    // A read-only view of one pixel's list; valid until the lists are next changed.
    class List {
    public:
        // Iterates over the distances of the list.
        class const_iterator {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = float;
            using difference_type = std::ptrdiff_t;
            using pointer = const float*;
            using reference = const float&;

            const_iterator() = default;
            explicit const_iterator(const Hit* hit) : hit_(hit) {}
            reference operator*() const { return hit_->distance; }
            reference operator[](difference_type n) const { return hit_[n].distance; }
            const_iterator& operator++() {
                ++hit_;
                return *this;
            }
            const_iterator operator++(int) {
                const_iterator old = *this;
                ++hit_;
                return old;
            }
            const_iterator& operator--() {
                --hit_;
                return *this;
            }
            const_iterator operator--(int) {
                const_iterator old = *this;
                --hit_;
                return old;
            }
            const_iterator& operator+=(difference_type n) {
                hit_ += n;
                return *this;
            }
            const_iterator& operator-=(difference_type n) {
                hit_ -= n;
                return *this;
            }
            friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
            friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
            friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
            friend difference_type operator-(const_iterator a, const_iterator b) { return a.hit_ - b.hit_; }
            friend bool operator==(const_iterator a, const_iterator b) { return a.hit_ == b.hit_; }
            friend bool operator!=(const_iterator a, const_iterator b) { return a.hit_ != b.hit_; }
            friend bool operator<(const_iterator a, const_iterator b) { return a.hit_ < b.hit_; }
            friend bool operator>(const_iterator a, const_iterator b) { return a.hit_ > b.hit_; }
            friend bool operator<=(const_iterator a, const_iterator b) { return a.hit_ <= b.hit_; }
            friend bool operator>=(const_iterator a, const_iterator b) { return a.hit_ >= b.hit_; }

        private:
            const Hit* hit_ = nullptr;
        };

        List() = default;
        List(const Hit* first, const Hit* last) : first_(first), last_(last) {}

        std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
        bool empty() const { return first_ == last_; }
        float operator[](std::size_t i) const { return first_[i].distance; }
        const_iterator begin() const { return const_iterator(first_); }
        const_iterator end() const { return const_iterator(last_); }
        std::vector<float> toVector() const { return std::vector<float>(begin(), end()); }

    private:
        const Hit* first_ = nullptr;
        const Hit* last_ = nullptr;
    };

    // Reads the lists of one ordered row from left to right in O(1) per pixel.
    class RowReader {
    public:
        RowReader(const Hit* first, const Hit* last) : next_(first), last_(last) {}
        // The list of column x; x must not decrease from one call to the next.
        List at(std::int64_t x);

    private:
        const Hit* next_;
        const Hit* last_;
    };

    HitLists() = default;
    // width × height empty lists; negative sizes throw std::invalid_argument.
    HitLists(std::int64_t width, std::int64_t height);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    // Number of lists: width × height.
    std::size_t size() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }

    // The list of pixel x + y × width; an index outside the screen throws std::out_of_range.
    List operator[](std::size_t pixel) const;
    RowReader row(std::int64_t y) const;

    // Appends at the end of one list. An index outside the screen throws std::out_of_range.
    void append(std::size_t pixel, float distance);
    void append(std::int64_t x, std::int64_t y, float distance) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) {
            throwOutside(x, y);
        }
        Row& row = rows_[static_cast<std::size_t>(y)];
        const auto column = static_cast<std::uint32_t>(x);
        const bool keepsOrder = row.ordered() && (row.hits.empty() || row.hits.back().column <= column);
        row.hits.push_back(Hit{column, distance});
        if (keepsOrder) {
            row.orderedCount = row.hits.size();
        }
    }
    // Appends every list of `other` (same size) at the end of the list of the same pixel; `other` is emptied.
    void appendAll(HitLists&& other);

    // Sorts the rows that were appended out of column order; each list keeps its append order.
    void restoreOrder();
    void restoreOrder(std::int64_t firstRow, std::int64_t endRow);
    // Sorts every list in ascending order of distance (restoring the row order first).
    void sortEach();
    void sortRow(std::int64_t y);
    // Empties every list; the storage is kept for the next image.
    void clear();
    // Gives back the storage that no list uses.
    void shrinkToFit();
    // Makes room in row y for `more` hits beyond those it holds, so that appending them allocates nothing.
    void reserveRow(std::int64_t y, std::size_t more);
    // Empties the rows [firstRow, endRow) and gives back their storage.
    void releaseRows(std::int64_t firstRow, std::int64_t endRow);

    std::size_t hitCount() const;
    // The hits of row y.
    std::size_t rowHitCount(std::int64_t y) const { return rows_[static_cast<std::size_t>(y)].hits.size(); }
    // Bytes held by the lists, spare capacity included.
    std::size_t memoryBytes() const;

private:
    struct Row {
        std::vector<Hit> hits;
        std::size_t orderedCount = 0; // leading hits known to be in column order
        bool ordered() const { return orderedCount == hits.size(); }
    };

    void checkIndex(std::size_t pixel) const;
    void checkPixel(std::int64_t x, std::int64_t y) const;
    const Row& orderedRow(std::int64_t y) const;
    [[noreturn]] void throwOutside(std::int64_t x, std::int64_t y) const;
    void restoreRowOrder(Row& row) const;

    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::vector<Row> rows_;
};
