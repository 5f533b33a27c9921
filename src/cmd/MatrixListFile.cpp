#include "cmd/MatrixListFile.h"

#include "core/ErrorReporting.h"
#include "core/Utilities.h"

#include <boost/filesystem/operations.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

constexpr int numbersPerMatrix = 16;

// The number a whole token spells, read the same whatever the process locale (the Qt application object
// sets the user's locale, under which strtod would want decimal commas); nothing for anything else and
// for infinities, NaN and magnitudes beyond single precision (the renderer projects in single precision,
// where they become infinities), which no geometry can use.
std::optional<double> finiteNumber(std::string_view token) {
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
    }
    double value = 0.0;
    const char* end = token.data() + token.size();
    const auto [stop, status] = std::from_chars(token.data(), end, value);
    if (status != std::errc() || stop != end || !std::isfinite(value) ||
        std::fabs(value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return value;
}

std::string lineLabel(const std::string& path, int lineNumber) {
    return "Matrix file " + escapedControlCharacters(path) + ", line " + std::to_string(lineNumber);
}

// The matrix of one non-blank line: its first 16 numbers; whatever follows them on the line is ignored.
glm::dmat4 parseMatrixLine(const std::string& line, const std::string& path, int lineNumber) {
    std::istringstream tokens(line);
    std::string token;
    glm::dmat4 matrix(0.0);
    int count = 0;
    while (count < numbersPerMatrix && tokens >> token) {
        const std::optional<double> value = finiteNumber(token);
        if (!value) {
            THROW_WITH_STACKTRACE(std::invalid_argument,
                                  lineLabel(path, lineNumber) + ": \"" + token +
                                      "\" is not a finite number of single precision (magnitude at most 3.40282e+38)");
        }
        matrix[count % 4][count / 4] = *value; // row-major text into a column-major matrix
        ++count;
    }
    if (count != numbersPerMatrix) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              lineLabel(path, lineNumber) + ": expected 16 numbers, found " + std::to_string(count));
    }
    return matrix;
}

bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

} // namespace

std::vector<glm::dmat4> readMatrixListFile(const std::string& path) {
    // A FIFO would block the open; a folder or a device is no list of matrices.
    if (boost::filesystem::exists(path) && !isRegularFile(path)) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "Matrix file " + escapedControlCharacters(path) + " is not a regular file");
    }
    std::ifstream file(path);
    if (!file) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Cannot open matrix file " + escapedControlCharacters(path));
    }
    std::vector<glm::dmat4> matrices;
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        if (!isBlank(line)) {
            matrices.push_back(parseMatrixLine(line, path, lineNumber));
        }
    }
    if (file.bad()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Cannot read matrix file " + path);
    }
    return matrices;
}

std::vector<glm::dmat4> readMatrixListFile(const std::string& path, int expectedCount) {
    std::vector<glm::dmat4> matrices = readMatrixListFile(path);
    if (static_cast<long>(matrices.size()) != expectedCount) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "Matrix file " + escapedControlCharacters(path) + " holds " +
                                                         std::to_string(matrices.size()) +
                                                         " matrices, but the project has " +
                                                         std::to_string(expectedCount) + " projections");
    }
    return matrices;
}
