#pragma once

// Matrix list files: plain text, one 4 × 4 matrix per line as 16 numbers separated by white space, in
// row-major order (the first four numbers are the first row). A scripted run uses them to give every
// projection its own projection or scene transformation matrix.

#include <glm/mat4x4.hpp>

#include <string>
#include <vector>

// The matrices of the file at path, in file order, as column-major glm matrices (number k of a line goes
// to column k mod 4, row k div 4). Blank lines are skipped; on a line, what follows the 16th number is
// ignored. Raises std::invalid_argument, naming the file, when it is not a regular file or cannot be opened
// or read, and, naming the file and the line (counted from 1), when a line does not begin with 16 finite
// decimal numbers of single-precision magnitude.
std::vector<glm::dmat4> readMatrixListFile(const std::string& path);

// readMatrixListFile, then std::invalid_argument naming the file unless it holds exactly `expectedCount`
// matrices: a run takes one matrix per projection, and a shorter list would leave projections without one.
std::vector<glm::dmat4> readMatrixListFile(const std::string& path, int expectedCount);
