// The compact hit lists of a projection screen: per-pixel append order, merging, sorting, storage cost.

#include "renderer/HitLists.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using Floats = std::vector<float>;

TEST(HitLists, KeepTheAppendOrderOfEveryPixelWhateverTheColumnOrderOfTheAppends) {
    HitLists hits(4, 2);
    // Row 0 receives columns 2, 0, 2, 1, 0: out of column order, as triangles of a mesh arrive.
    hits.append(2, 0, 5.0f);
    hits.append(0, 0, 3.0f);
    hits.append(std::size_t{2}, 1.0f);
    hits.append(1, 0, 7.0f);
    hits.append(std::size_t{0}, 2.0f);
    hits.append(3, 1, 9.0f);
    hits.restoreOrder();

    EXPECT_EQ(hits[0].toVector(), (Floats{3, 2}));
    EXPECT_EQ(hits[1].toVector(), (Floats{7}));
    EXPECT_EQ(hits[2].toVector(), (Floats{5, 1}));
    EXPECT_TRUE(hits[3].empty());
    EXPECT_EQ(hits[7].toVector(), (Floats{9}));
    EXPECT_EQ(hits.hitCount(), 6u);

    HitLists::RowReader row = hits.row(0);
    EXPECT_EQ(row.at(0).toVector(), (Floats{3, 2}));
    EXPECT_TRUE(row.at(3).empty()); // column 1 and 2 skipped
}

TEST(HitLists, ReadingARowAppendedOutOfOrderBeforeRestoringItIsRefused) {
    HitLists hits(3, 1);
    hits.append(2, 0, 1.0f);
    EXPECT_EQ(hits[2].toVector(), (Floats{1})); // appends in column order keep the row readable
    hits.append(0, 0, 2.0f);
    EXPECT_THROW(hits[0], std::logic_error);
    EXPECT_THROW(hits.row(0), std::logic_error);
    hits.restoreOrder();
    EXPECT_EQ(hits[0].toVector(), (Floats{2}));
}

TEST(HitLists, PixelsOutsideTheScreenAreRefused) {
    HitLists hits(3, 2);
    EXPECT_THROW(hits.append(3, 0, 1.0f), std::out_of_range);
    EXPECT_THROW(hits.append(0, 2, 1.0f), std::out_of_range);
    EXPECT_THROW(hits.append(-1, 0, 1.0f), std::out_of_range);
    EXPECT_THROW(hits.append(std::size_t{6}, 1.0f), std::out_of_range);
    EXPECT_THROW(hits[6], std::out_of_range);
    EXPECT_THROW(HitLists(-1, 2), std::invalid_argument);
    EXPECT_EQ(hits.hitCount(), 0u);
}

TEST(HitLists, AppendAllPutsTheOtherListsAfterTheExistingHitsOfEachPixel) {
    HitLists mine(3, 2);
    mine.append(1, 0, 1.0f);
    mine.append(2, 1, 2.0f);
    HitLists theirs(3, 2);
    theirs.append(1, 0, 3.0f);
    theirs.append(0, 0, 4.0f); // out of column order in their row
    theirs.append(0, 1, 5.0f);
    mine.appendAll(std::move(theirs));
    mine.restoreOrder();

    EXPECT_EQ(mine[0].toVector(), (Floats{4}));
    EXPECT_EQ(mine[1].toVector(), (Floats{1, 3}));
    EXPECT_EQ(mine[3].toVector(), (Floats{5}));
    EXPECT_EQ(mine[5].toVector(), (Floats{2}));
    EXPECT_EQ(theirs.hitCount(), 0u);
    EXPECT_THROW(mine.appendAll(HitLists(2, 2)), std::invalid_argument);
}

TEST(HitLists, SortEachSortsEveryListByDistance) {
    HitLists hits(2, 2);
    for (float d : {3.0f, -1.0f, 2.0f}) {
        hits.append(1, 1, d);
    }
    hits.append(0, 1, 8.0f);
    hits.append(0, 0, 4.0f);
    hits.append(0, 0, 0.5f);
    hits.sortEach();
    EXPECT_EQ(hits[0].toVector(), (Floats{0.5f, 4}));
    EXPECT_EQ(hits[2].toVector(), (Floats{8}));
    EXPECT_EQ(hits[3].toVector(), (Floats{-1, 2, 3}));
}

TEST(HitLists, EmptyListsCostNothingPerPixelAndClearKeepsNoHit) {
    HitLists hits(2048, 2048);
    EXPECT_LT(hits.memoryBytes(), 2048u * 2048u / 8u); // a few bytes per row, none per pixel
    hits.append(5, 7, 1.0f);
    hits.append(9, 7, 2.0f);
    hits.clear();
    EXPECT_EQ(hits.hitCount(), 0u);
    EXPECT_TRUE(hits[5 + 7 * 2048].empty());
}
