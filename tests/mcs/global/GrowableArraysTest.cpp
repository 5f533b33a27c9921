/*
 * Checks the malloc'ed arrays that grow by appending a value, inserting at a position or appending
 * a block. The calls receive the address of the data pointer along with the size and update both,
 * so a test must read them again from its Grown holder after each call. Calls that are refused
 * must throw and leave the array as it was.
 */
#include "MCS/global/global.h"

#include "support/LogCapture.h"

#include <boost/exception/get_error_info.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Owns the malloc'ed block of one growable array, as its users do.
template <typename T> struct Grown {
    // Null with size 0 is the valid empty state from which the first append allocates.
    T* data = nullptr;
    std::uint32_t size = 0;
    // Frees whichever block is current, as growing may have moved it; free accepts null. One
    // holder owns one block, so it is not to be copied.
    ~Grown() { std::free(data); }
    std::vector<T> values() const { return std::vector<T>(data, data + size); }
};

TEST(GrowableArrays, PushBackAppendsOneAtATime) {
    Grown<float> a;
    for (float v : {1.5f, -2.0f, 3.25f}) {
        array_push_back(&a.data, a.size, v);
    }
    EXPECT_EQ(a.values(), (std::vector<float>{1.5f, -2.0f, 3.25f}));
}

struct InsertCase {
    std::vector<unsigned> before;
    std::uint32_t position;
    std::vector<unsigned> after;
};

class ArrayInsertTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(ArrayInsertTest, InsertsBeforeThePosition) {
    const InsertCase& c = GetParam();
    Grown<unsigned> a;
    for (unsigned v : c.before) {
        array_push_back(&a.data, a.size, v);
    }
    // 99 occurs in none of the starting arrays, so its place in the result is unambiguous.
    array_insert(&a.data, a.size, c.position, 99u);
    EXPECT_EQ(a.values(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Positions, ArrayInsertTest,
                         ::testing::Values(InsertCase{{}, 0, {99}},                 // empty array
                                           InsertCase{{1, 2, 3}, 0, {99, 1, 2, 3}}, // everything moves up
                                           InsertCase{{1, 2, 3}, 2, {1, 2, 99, 3}},
                                           InsertCase{{1, 2, 3}, 3, {1, 2, 3, 99}})); // position = size appends

TEST(GrowableArrays, InsertPastTheEndIsRefusedAndLeavesTheArray) {
    Grown<float> a;
    array_push_back(&a.data, a.size, 7.0f);
    LogCapture capture;
    try {
        // With one element, position 1 would still append; 2 is the first position to be refused.
        array_insert(&a.data, a.size, 2u, 1.0f);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Position out of range from array_insert!!!");
        // The exception names the instantiated template.
        const char* const* function = boost::get_error_info<boost::throw_function>(e);
        ASSERT_NE(function, nullptr);
        EXPECT_NE(std::string(*function).find("array_insert"), std::string::npos);
        EXPECT_NE(std::string(*function).find("float"), std::string::npos);
    }
    EXPECT_EQ(capture.messages(boost::log::trivial::error).size(), 2u);
    EXPECT_EQ(a.values(), std::vector<float>{7.0f});
}

TEST(GrowableArrays, AppendArrayCopiesTheFirstCountElements) {
    float other[] = {4.0f, 5.0f, 6.0f};
    float* otherData = other;

    Grown<float> empty;
    array_append_array(&empty.data, empty.size, &otherData, 0u);
    EXPECT_EQ(empty.size, 0u);
    // Appending nothing to an empty array must not allocate.
    EXPECT_EQ(empty.data, nullptr);

    Grown<float> a;
    array_append_array(&a.data, a.size, &otherData, 3u);
    EXPECT_EQ(a.values(), (std::vector<float>{4.0f, 5.0f, 6.0f}));
    // Takes the first two of the three source elements and keeps the existing ones, giving 3 + 2 =
    // 5.
    array_append_array(&a.data, a.size, &otherData, 2u);
    EXPECT_EQ(a.values(), (std::vector<float>{4.0f, 5.0f, 6.0f, 4.0f, 5.0f}));
    array_append_array(&a.data, a.size, &otherData, 0u);
    EXPECT_EQ(a.size, 5u);
}

TEST(GrowableArrays, ACountBeyondThirtyTwoBitsIsAFailedReallocationNotAnOverflow) {
    Grown<unsigned> a;
    array_push_back(&a.data, a.size, 1u);
    unsigned* const block = a.data;
    // Points at a single element, so the call has to fail before it copies anything.
    unsigned* other = a.data;
    EXPECT_THROW(
        {
            try {
                // In 32 bits, 1 + 4294967295 wraps to 0 and would look like a tiny request.
                array_append_array(&a.data, a.size, &other, UINT32_MAX);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Memory reallocation from array_append_array!!!");
                // Passed on so that EXPECT_THROW sees the exception after its text was checked.
                throw;
            }
        },
        std::runtime_error);
    // A failed reallocation leaves the old block valid, so the pointer must be unchanged and its
    // content readable.
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.values(), std::vector<unsigned>{1u});
}

} // namespace
