/*
 * Checks how readMatrixListFile turns lines of sixteen numbers into 4x4 matrices of doubles, and
 * the exact message of the std::invalid_argument it throws on input it refuses. The text files are
 * written into a TempDir and read back by path. Lines of consecutive integers from numbers make a
 * value tell its place in the line, and errorOf turns a refusal into a string that can be compared
 * whole.
 */
#include "cmd/MatrixListFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>

namespace {

// Joins count consecutive integers with single spaces and none at either end: numbers(2, 3) gives
// "2 3 4".
std::string numbers(int first, int count) {
    std::string line;
    for (int k = 0; k < count; ++k) {
        line += (k ? " " : "") + std::to_string(first + k);
    }
    return line;
}

// An empty result means that the file was accepted, so comparing it with a message fails.
// Exceptions of other types pass through and fail the test. A negative expectedCount makes the
// call without a count.
std::string errorOf(const std::string& path, int expectedCount = -1) {
    try {
        if (expectedCount < 0) {
            readMatrixListFile(path);
        } else {
            readMatrixListFile(path, expectedCount);
        }
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "";
}

TEST(MatrixListFile, ReadsRowMajorLinesIntoColumnMajorMatrices) {
    TempDir dir;
    const auto file = dir / "matrices.txt";
    // Blank lines (also with blanks or a carriage return) are skipped; numbers are doubles in any notation.
    writeFile(file,
              "\n" + numbers(1, 16) + "\r\n  \t\n" + "0.123456789012345 -2e-3 +3 4.5E2 0 0 0 0 0 0 0 0 0 0 0 1\n\n");
    const auto matrices = readMatrixListFile(file.string());
    ASSERT_EQ(matrices.size(), 2u);
    for (int k = 0; k < 16; ++k) {
        // glm indexes the column first: for k = 6 the value 7 is at [2][1], column 2 of row 1.
        EXPECT_EQ(matrices[0][k % 4][k / 4], k + 1.0) << "number " << k << " is row " << k / 4 << ", column " << k % 4;
    }
    EXPECT_EQ(matrices[1][0][0], 0.123456789012345); // not narrowed to single precision
    EXPECT_EQ(matrices[1][1][0], -2e-3);             // first row, second column
    EXPECT_EQ(matrices[1][2][0], 3.0);
    EXPECT_EQ(matrices[1][3][0], 450.0);
    EXPECT_EQ(matrices[1][3][3], 1.0);
}

TEST(MatrixListFile, RefusesMalformedLinesWithFileAndLineNumber) {
    struct Case {
        const char* what;
        std::string content;
        std::string message; // after the file name
    };
    // Begins with the quote that closes the refused word; each case supplies the opening quote and
    // the word.
    const std::string notFinite = "\" is not a finite number of single precision (magnitude at most 3.40282e+38)";
    const Case cases[] = {
        {"15 numbers on line 3", numbers(1, 16) + "\n\n" + numbers(1, 15) + "\n" + numbers(1, 16) + "\n",
         ", line 3: expected 16 numbers, found 15"},
        {"a word", numbers(1, 15) + " x\n", ", line 1: \"x" + notFinite},
        {"a decimal comma", "1,5 " + numbers(1, 15) + "\n", ", line 1: \"1,5" + notFinite},
        {"not a number", numbers(1, 15) + " nan\n", ", line 1: \"nan" + notFinite},
        {"an infinity", "inf " + numbers(1, 15) + "\n", ", line 1: \"inf" + notFinite},
        {"an overflow", "1e999 " + numbers(1, 15) + "\n", ", line 1: \"1e999" + notFinite},
        // The renderer projects in single precision, where it would be an infinity.
        {"beyond single precision", numbers(1, 16) + "\n-1e300 " + numbers(1, 15) + "\n",
         ", line 2: \"-1e300" + notFinite},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto file = dir / "matrices.txt";
        writeFile(file, c.content);
        EXPECT_EQ(errorOf(file.string()), "Matrix file " + file.string() + c.message) << c.what;
    }
}

TEST(MatrixListFile, IgnoresWhatFollowsTheSixteenthNumber) {
    TempDir dir;
    const auto file = dir / "matrices.txt";
    // The words after the sixteenth number would be refused if they stood among the first sixteen.
    writeFile(file, numbers(1, 17) + "\n" + numbers(1, 16) + " x nan\n");
    const auto matrices = readMatrixListFile(file.string());
    ASSERT_EQ(matrices.size(), 2u);
    for (const glm::dmat4& matrix : matrices) {
        // The sixteenth number fills the last element; a 17 here would mean that the extra number
        // had moved in.
        EXPECT_EQ(matrix[3][3], 16.0);
        EXPECT_EQ(matrix[0][0], 1.0);
    }
}

TEST(MatrixListFile, RefusesFilesItCannotRead) {
    TempDir dir;
    const auto missing = (dir / "missing.txt").string();
    EXPECT_EQ(errorOf(missing), "Cannot open matrix file " + missing);
    EXPECT_EQ(errorOf(dir.path().string()), "Matrix file " + dir.path().string() + " is not a regular file");
    const auto fifo = (dir / "fifo.txt").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(errorOf(fifo), "Matrix file " + fifo + " is not a regular file"); // and no wait for a writer
    // The device never ends and never yields a line end, so reading a line from it would not
    // finish.
    EXPECT_EQ(errorOf("/dev/zero"), "Matrix file /dev/zero is not a regular file");
}

TEST(MatrixListFile, RequiresOneMatrixPerProjection) {
    TempDir dir;
    const auto file = dir / "matrices.txt";
    writeFile(file, numbers(1, 16) + "\n" + numbers(2, 16) + "\n");
    EXPECT_EQ(readMatrixListFile(file.string(), 2).size(), 2u);
    EXPECT_EQ(errorOf(file.string(), 3),
              "Matrix file " + file.string() + " holds 2 matrices, but the project has 3 projections");
    // A surplus is refused just like a shortage.
    EXPECT_EQ(errorOf(file.string(), 1),
              "Matrix file " + file.string() + " holds 2 matrices, but the project has 1 projections");
    // A file of blank lines is no error without a count; here its 0 matrices fail the comparison
    // with 2.
    writeFile(file, "\n");
    EXPECT_EQ(errorOf(file.string(), 2),
              "Matrix file " + file.string() + " holds 0 matrices, but the project has 2 projections");
}

} // namespace
