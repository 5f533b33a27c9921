#include "mesh/Mesh.h"

#include "mesh/Enclosure.h"

#include "core/HashCombine.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkPoints.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t binaryHeaderSize = 84; // 80 free bytes, then the uint32 triangle count
constexpr std::size_t binaryFacetSize = 50;  // normal, three corners (12 float32), uint16 attribute
constexpr std::size_t facetsPerChunk = 65536;
// Below this many elements a thread team costs more than the copy it would share (and busy machines make
// waking one slow).
constexpr vtkIdType parallelFillThreshold = 20000;
// What one triangle of a file takes once loaded: its indices and three corners, and their copy as VTK
// polygon data (three points of three floats, three connectivity ids and an offset).
constexpr std::uint64_t loadedTriangleBytes =
    sizeof(MeshTriangle) + 3 * sizeof(glm::vec4) + 3 * 3 * sizeof(float) + 4 * sizeof(vtkIdType);

std::string gigabytesText(std::uint64_t bytes) {
    std::ostringstream text;
    text.precision(3);
    text << static_cast<double>(bytes) / 1e9 << " GB";
    return text.str();
}

bool hasStlExtension(const std::string& path) {
    // The text after the last "." of the whole path (the whole path when it holds none), case-sensitive.
    const auto dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? path : path.substr(dot + 1);
    return extension == "stl" || extension == "STL";
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits line at white space into at most tokens.size() leading tokens; returns how many were found.
template <std::size_t N> std::size_t leadingTokens(std::string_view line, std::array<std::string_view, N>& tokens) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (count < N) {
        while (pos < line.size() && isBlank(line[pos])) {
            ++pos;
        }
        if (pos == line.size()) {
            break;
        }
        const std::size_t start = pos;
        while (pos < line.size() && !isBlank(line[pos])) {
            ++pos;
        }
        tokens[count++] = line.substr(start, pos - start);
    }
    return count;
}

// Longest first line, and longest run of blanks before the second line's token, that the ASCII test reads:
// far more than any "solid <name>" line. A binary file of zeros or blanks without line breaks (a sparse file
// of gigabytes) is then classified after this many bytes instead of being scanned to its end.
constexpr std::streamsize longestHeaderLine = 65536;

// The first token of the next line (empty when the line has none); the rest of the line is skipped
// without being kept, so a binary file without line breaks is not copied into memory to classify it.
// Nothing when the line holds more than longestHeaderLine bytes: no ASCII file starts so.
std::optional<std::string> firstTokenOfNextLine(std::istream& in) {
    constexpr std::size_t longestKeyword = 5; // "solid", "facet"
    std::string token;
    std::streamsize budget = longestHeaderLine;
    int c = in.get();
    while (c != std::char_traits<char>::eof() && c != '\n' && isBlank(static_cast<char>(c))) {
        if (--budget == 0) {
            return std::nullopt;
        }
        c = in.get();
    }
    while (c != std::char_traits<char>::eof() && !isBlank(static_cast<char>(c))) {
        if (token.size() <= longestKeyword) { // one character more than a keyword is enough to refuse it
            token.push_back(static_cast<char>(c));
        }
        if (--budget == 0) {
            return std::nullopt;
        }
        c = in.get();
    }
    if (c != std::char_traits<char>::eof() && c != '\n') {
        in.ignore(budget, '\n');
        if (in.gcount() == budget && in.peek() != std::char_traits<char>::eof()) {
            return std::nullopt;
        }
    }
    return token;
}

// The decimal number at the start of token, as the C library's strtof reads it but independent of the
// process locale; a token that does not start with a number gives 0, and what follows the number is ignored.
float leadingFloat(std::string_view token) {
    if (!token.empty() && token.front() == '+') {
        token.remove_prefix(1);
        if (!token.empty() && token.front() == '-') {
            return 0.0f;
        }
    }
    const char* const first = token.data();
    const char* const last = first + token.size();
    float value = 0.0f;
    const auto parsed = std::from_chars(first, last, value);
    if (parsed.ec == std::errc()) {
        return value;
    }
    if (parsed.ec != std::errc::result_out_of_range) {
        return 0.0f;
    }
    // Out of float range: tiny values go to zero (or a denormal), large ones to infinity, as strtof does.
    double wide = 0.0;
    if (std::from_chars(first, last, wide).ec == std::errc() && std::fabs(wide) <= std::numeric_limits<float>::max()) {
        return static_cast<float>(wide);
    }
    return token.front() == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

std::uint32_t littleEndianUint32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

float littleEndianFloat(const unsigned char* bytes) {
    const std::uint32_t bits = littleEndianUint32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The binary header's triangle count and the file's size; nothing when the file cannot be read or is shorter
// than a header.
struct BinaryHeader {
    std::uint32_t count = 0;
    std::uint64_t fileSize = 0;
};

std::optional<BinaryHeader> readBinaryHeader(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, binaryHeaderSize> header;
    if (!in.read(reinterpret_cast<char*>(header.data()), binaryHeaderSize) || !in.seekg(0, std::ios::end)) {
        return std::nullopt;
    }
    return BinaryHeader{littleEndianUint32(header.data() + 80), static_cast<std::uint64_t>(in.tellg())};
}

// Whether the file is exactly as long as the binary header's triangle count says.
bool binarySizeMatchesCount(const std::string& path) {
    const std::optional<BinaryHeader> header = readBinaryHeader(path);
    return header && header->fileSize == binaryHeaderSize + binaryFacetSize * static_cast<std::uint64_t>(header->count);
}

// Whether the file is read as ASCII: not exactly as long as a binary header announces, and its first line
// starts with the token "solid" and its second with "facet" (binary headers often start with "solid" too).
// Reads the first two lines of text, where the ASCII reader goes on.
bool readAsAscii(const std::string& path, std::istream& text) {
    return !binarySizeMatchesCount(path) && firstTokenOfNextLine(text) == std::optional<std::string>("solid") &&
           firstTokenOfNextLine(text) == std::optional<std::string>("facet");
}

std::uint64_t mixBits(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A 64-bit digest of a corner's coordinates, -0 taken as 0 so that equal coordinates give equal digests.
std::uint64_t cornerDigest(const glm::vec4& corner) {
    std::array<std::uint32_t, 3> bits;
    for (int axis = 0; axis < 3; ++axis) {
        const float value = corner[axis] + 0.0f;
        std::memcpy(&bits[static_cast<std::size_t>(axis)], &value, sizeof value);
    }
    return mixBits(mixBits(bits[0] | static_cast<std::uint64_t>(bits[1]) << 32) ^ bits[2]);
}

// A coordinate in nanometre-like fixed point (value × 1e9 truncated toward zero), as 64 bits. Values the
// conversion cannot represent (NaN, beyond the 64-bit range) get fixed codes instead of undefined behaviour.
std::uint64_t fixedPointBits(float component) {
    const double scaled = static_cast<double>(component) * 1e9;
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(scaled)) {
        return 0;
    }
    if (scaled >= 2.0 * twoTo63) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    if (scaled >= twoTo63) {
        return static_cast<std::uint64_t>(scaled);
    }
    if (scaled < -twoTo63) {
        return static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
    }
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled));
}

// How many distinct non-zero digests occur an odd number of times. The digests are uniform, so their top
// bits spread them evenly over groups small enough for a table that stays in the cache, where each group's
// digests are paired by an open-addressing table of parities: linear in the count, unlike a sort of the
// whole list. Empties `digests`.
std::size_t unpairedDigests(std::vector<std::uint64_t>& digests) {
    constexpr std::size_t groupSize = 4096;
    int bits = 0;
    while (bits < 20 && (digests.size() >> bits) > groupSize) {
        ++bits;
    }
    const std::size_t groups = std::size_t(1) << bits;
    const auto groupOf = [bits](std::uint64_t digest) {
        return bits == 0 ? std::size_t(0) : static_cast<std::size_t>(digest >> (64 - bits));
    };
    std::vector<std::size_t> start(groups + 1, 0);
    for (const std::uint64_t digest : digests) {
        start[groupOf(digest) + 1] += digest != 0 ? 1 : 0;
    }
    std::size_t largest = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        largest = std::max(largest, start[g + 1]);
        start[g + 1] += start[g];
    }
    std::vector<std::uint64_t> grouped(start[groups]);
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (const std::uint64_t digest : digests) {
        if (digest != 0) {
            grouped[next[groupOf(digest)]++] = digest;
        }
    }
    std::vector<std::uint64_t>().swap(digests);

    // At most half full, so that a probe ends soon; keyed by the low bits, which the grouping left mixed.
    std::size_t tableSize = 1;
    while (tableSize < 2 * largest) {
        tableSize <<= 1;
    }
    const std::size_t mask = tableSize - 1;
    std::vector<std::uint64_t> keys(tableSize, 0); // 0: a free slot (no digest is 0)
    std::vector<unsigned char> odd(tableSize, 0);
    std::vector<std::size_t> used;
    used.reserve(largest);
    std::size_t unpaired = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t k = start[g]; k < start[g + 1]; ++k) {
            const std::uint64_t digest = grouped[k];
            std::size_t slot = static_cast<std::size_t>(digest) & mask;
            while (keys[slot] != 0 && keys[slot] != digest) {
                slot = (slot + 1) & mask;
            }
            if (keys[slot] == 0) {
                keys[slot] = digest;
                used.push_back(slot);
            }
            odd[slot] ^= 1;
        }
        for (const std::size_t slot : used) {
            unpaired += odd[slot];
            keys[slot] = 0;
            odd[slot] = 0;
        }
        used.clear();
    }
    return unpaired;
}

} // namespace

std::string Mesh::load(const std::string& path) {
    loaded = false;
    openEdges = 0;
    triangles.clear();
    vertices.clear();
    const std::string said = escapedControlCharacters(path); // the file is named as it is written in the project
    // A FIFO or a device (a link to /dev/zero, say) would block or never end the reader.
    if (!isRegularFile(path) || !std::ifstream(path)) {
        return "Can't open mesh file " + said;
    }
    // Each failure says why after the path: the user must know whether to fix the file, convert it or find
    // a larger machine.
    const std::string failedRead = "Failed to read data from mesh file : " + said;
    if (!hasStlExtension(path)) {
        return failedRead + " (only STL files are read: the name must end in .stl or .STL)";
    }
    try {
        const std::string problem = readStl(path);
        if (!problem.empty()) {
            triangles = {};
            vertices = {};
            return failedRead + " (" + problem + ")";
        }
    } catch (const std::bad_alloc&) {
        triangles = {};
        vertices = {};
        return "Exception thrown while reading data from mesh file : " + said + " (the machine ran out of memory)";
    } catch (const std::exception& e) {
        triangles = {};
        vertices = {};
        return "Exception thrown while reading data from mesh file : " + said + " (" + e.what() + ")";
    } catch (...) {
        triangles = {};
        vertices = {};
        return "Exception thrown while reading data from mesh file : " + said;
    }
    // A vertex at infinity or NaN has no place in the scene: every triangle it touches would vanish from
    // the images, or poison the sums it enters.
    const std::size_t badVertex = firstNonFiniteVertex();
    if (badVertex < vertices.size()) {
        triangles = {};
        vertices = {};
        // Corners are never shared: vertex 3k + c is corner c of triangle k (counted from 1 in the message).
        return failedRead + " (triangle " + std::to_string(badVertex / 3 + 1) +
               " has a corner whose coordinates are not all finite numbers)";
    }
    // Before the VTK copy: the sides' digests (at most 48 bytes a triangle) are freed before it is made, so
    // that the load never holds more than the reader weighed before reserving anything.
    try {
        countOpenEdges();
    } catch (const std::bad_alloc&) {
        openEdges = 0; // the count only informs: a mesh the machine can just hold is still used
    }
    buildPolyData();
    loaded = true;
    return "";
}

void Mesh::countOpenEdges() {
    // Each side of each triangle as a digest that does not depend on the order of its corners: the XOR of
    // theirs, 0 for a side flat on a point (no edge). Two different edges share a digest with a chance of
    // 2^-64. One thread: a team costs more than it saves on a busy machine for work this light.
    std::vector<std::uint64_t> sides;
    sides.reserve(3 * triangles.size());
    for (const MeshTriangle& t : triangles) {
        const std::uint64_t corners[3] = {cornerDigest(vertices[t[0]]), cornerDigest(vertices[t[1]]),
                                          cornerDigest(vertices[t[2]])};
        for (std::size_t k = 0; k < 3; ++k) {
            sides.push_back(corners[k] ^ corners[(k + 1) % 3]);
        }
    }
    openEdges = unpairedDigests(sides);
}

std::string Mesh::notClosedText(std::size_t openEdges) {
    return "is not closed: it has " + std::to_string(openEdges) + (openEdges == 1 ? " open edge" : " open edges") +
           " (the side of one triangle, or of an odd number of triangles), the rim of a hole in its surface; "
           "where rays pass through a hole the images show the matter behind it as empty space, or the reverse";
}

std::size_t Mesh::firstNonFiniteVertex() const {
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const glm::vec4& v = vertices[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
            return i;
        }
    }
    return vertices.size();
}

std::string Mesh::readStl(const std::string& path) {
    triangles.clear();
    vertices.clear();
    std::ifstream text(path);
    if (!text) {
        // The file vanished or became unreadable since load looked at it: a failed read, not an empty mesh.
        return "the file could no longer be opened";
    }
    if (readAsAscii(path, text)) {
        return readAsciiStl(text, availableMemoryBytes());
    }
    text.close();
    return readBinaryStl(path);
}

std::uint64_t Mesh::loadedBytesOfFile(const std::string& path) {
    if (!isRegularFile(path) || !hasStlExtension(path)) {
        return 0;
    }
    std::ifstream text(path);
    if (!text || readAsAscii(path, text)) {
        return 0;
    }
    const std::optional<BinaryHeader> header = readBinaryHeader(path);
    if (!header || !binaryCountProblem(header->count, header->fileSize, 0).empty()) {
        return 0;
    }
    return loadedTriangleBytes * static_cast<std::uint64_t>(header->count);
}

namespace {

// The memory a mesh being read holds: its vectors' storage.
template <class T> std::uint64_t storageBytes(const std::vector<T>& items) {
    return static_cast<std::uint64_t>(items.capacity()) * sizeof(T);
}

// The storage a vector holds for `more` items beyond its own: doubled when it is full, at least 1024 items.
template <class T> std::size_t grownCapacity(const std::vector<T>& items, std::size_t more) {
    if (items.size() + more <= items.capacity()) {
        return items.capacity();
    }
    return std::max<std::size_t>(2 * items.capacity(), std::max<std::size_t>(more, 1024));
}

} // namespace

std::string Mesh::readAsciiStl(std::istream& text, std::uint64_t availableBytes) {
    // Only "vertex" lines count; facet, loop and end lines, and further solids, are read past. The solid and
    // first facet lines are read already. An ASCII file announces no count: it is read no further once what
    // it holds would not fit in the memory available, as a binary file is refused before it is read.
    std::string line;
    std::array<std::string_view, 4> tokens;
    MeshTriangle pending{};
    std::size_t corner = 0;
    std::uint64_t lineNumber = 2;
    const auto tooLarge = [&](std::uint64_t needed) {
        return "its first " + std::to_string(triangles.size()) + " triangles, up to line " +
               std::to_string(lineNumber) + ", already need " + gigabytesText(needed) +
               " of memory once read, more than the " + gigabytesText(availableBytes) +
               " available now: it was read no further";
    };
    while (std::getline(text, line)) {
        ++lineNumber;
        const std::size_t count = leadingTokens(line, tokens);
        if (count == 0 || tokens[0] != "vertex") {
            continue;
        }
        if (count < 4) {
            return "line " + std::to_string(lineNumber) + " holds a vertex without its three coordinates";
        }
        if (vertices.size() >= std::numeric_limits<std::uint32_t>::max()) {
            return "it holds more than " + std::to_string(std::numeric_limits<std::uint32_t>::max()) +
                   " corners, more than a mesh can index";
        }
        if (corner == 0) {
            // Room for the next triangle, within the memory available: what the mesh will take once read (its
            // copy for the 3-D view included), and what its storage takes while a full vector moves into a
            // larger one.
            const std::size_t vertexRoom = grownCapacity(vertices, 3);
            const std::size_t triangleRoom = grownCapacity(triangles, 1);
            const std::uint64_t loaded = loadedTriangleBytes * (static_cast<std::uint64_t>(triangles.size()) + 1);
            const std::uint64_t moving =
                storageBytes(vertices) + storageBytes(triangles) +
                (vertexRoom > vertices.capacity() ? vertexRoom * sizeof(glm::vec4) : 0) +
                (triangleRoom > triangles.capacity() ? triangleRoom * sizeof(MeshTriangle) : 0);
            const std::uint64_t needed = std::max(loaded, moving);
            if (availableBytes != 0 && needed > availableBytes) {
                return tooLarge(needed);
            }
            vertices.reserve(vertexRoom);
            triangles.reserve(triangleRoom);
        }
        pending[corner] = static_cast<std::uint32_t>(vertices.size());
        vertices.emplace_back(leadingFloat(tokens[1]), leadingFloat(tokens[2]), leadingFloat(tokens[3]), 1.0f);
        if (++corner == 3) {
            triangles.push_back(pending);
            corner = 0;
        }
    }
    return {};
}

std::string Mesh::binaryCountProblem(std::uint32_t count, std::uint64_t fileSize, std::uint64_t availableBytes) {
    if (count > maxBinaryTriangles) {
        return "its header announces " + std::to_string(count) + " triangles, more than the " +
               std::to_string(maxBinaryTriangles) + " a binary STL may hold";
    }
    // The file must hold the counted facets before anything is reserved: a damaged count must neither
    // reserve gigabytes nor produce triangles from bytes past the end of the data.
    const std::uint64_t announcedSize = binaryHeaderSize + binaryFacetSize * static_cast<std::uint64_t>(count);
    if (fileSize < announcedSize) {
        return "the file holds " + std::to_string(fileSize) + " bytes, fewer than the " +
               std::to_string(announcedSize) + " that its header's count of " + std::to_string(count) +
               " triangles needs (84 + 50 per triangle): it is truncated, or not an STL file";
    }
    // More bytes than the count needs by one triangle or more: the count is wrong (a writer that counted
    // one solid of several, a damaged header), and reading to the count would drop triangles in silence.
    const std::uint64_t surplus = fileSize - announcedSize;
    if (surplus >= binaryFacetSize) {
        return "the file holds " + std::to_string(fileSize) + " bytes, room for " +
               std::to_string(surplus / binaryFacetSize) +
               (surplus / binaryFacetSize == 1 ? " more triangle" : " more triangles") +
               " than its header's count of " + std::to_string(count) + " (" + std::to_string(announcedSize) +
               " bytes, 84 + 50 per triangle): the count is wrong or the file is damaged, and triangles would be "
               "lost";
    }
    // A count the file does hold may still be more than the machine can keep: reserving it would swap for
    // minutes, or be killed, before anything could be said.
    const std::uint64_t needed = loadedTriangleBytes * static_cast<std::uint64_t>(count);
    if (availableBytes != 0 && needed > availableBytes) {
        return "its " + std::to_string(count) + " triangles need " + gigabytesText(needed) +
               " of memory once read, more than the " + gigabytesText(availableBytes) + " available now";
    }
    return {};
}

std::string Mesh::readBinaryStl(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(0, std::ios::end)) {
        return "its size cannot be read";
    }
    const std::streamoff fileSize = in.tellg();
    in.seekg(0, std::ios::beg);
    std::array<unsigned char, binaryHeaderSize> header;
    if (fileSize == 0) {
        return "the file is empty";
    }
    if (fileSize < static_cast<std::streamoff>(binaryHeaderSize) ||
        !in.read(reinterpret_cast<char*>(header.data()), binaryHeaderSize)) {
        return "the file holds " + std::to_string(fileSize) +
               " bytes: it is neither an ASCII STL (a \"solid\" line, then \"facet\" lines) nor a binary one, whose "
               "header alone takes 84 bytes";
    }
    const std::uint32_t count = littleEndianUint32(header.data() + 80);
    const std::string problem = binaryCountProblem(count, static_cast<std::uint64_t>(fileSize), availableMemoryBytes());
    if (!problem.empty()) {
        return problem;
    }
    triangles.reserve(count);
    vertices.reserve(3 * static_cast<std::size_t>(count));
    std::vector<unsigned char> chunk(binaryFacetSize * std::min<std::size_t>(count, facetsPerChunk));
    for (std::uint32_t done = 0; done < count;) {
        const std::size_t facets = std::min<std::size_t>(count - done, facetsPerChunk);
        const auto bytes = static_cast<std::streamsize>(facets * binaryFacetSize);
        if (!in.read(reinterpret_cast<char*>(chunk.data()), bytes) || in.gcount() != bytes) {
            return "the file shrank while it was read";
        }
        for (std::size_t f = 0; f < facets; ++f) {
            const unsigned char* corners = chunk.data() + f * binaryFacetSize + 12; // past the normal
            const auto first = static_cast<std::uint32_t>(vertices.size());
            for (int k = 0; k < 3; ++k) {
                const unsigned char* xyz = corners + 12 * k;
                vertices.emplace_back(littleEndianFloat(xyz), littleEndianFloat(xyz + 4), littleEndianFloat(xyz + 8),
                                      1.0f);
            }
            triangles.push_back({first, first + 1, first + 2});
        }
        done += static_cast<std::uint32_t>(facets);
    }
    return {};
}

void Mesh::buildPolyData() {
    const auto pointCount = static_cast<vtkIdType>(vertices.size());
    const auto cellCount = static_cast<vtkIdType>(triangles.size());

    // VTK's default point precision is float, the precision of the vertices, so nothing is rounded.
    auto coordinates = vtkSmartPointer<vtkFloatArray>::New();
    coordinates->SetNumberOfComponents(3);
    coordinates->SetNumberOfTuples(pointCount);
    float* xyz = coordinates->GetPointer(0);
#pragma omp parallel for schedule(static) if (pointCount >= parallelFillThreshold) num_threads(defaultTeamSize())
    for (vtkIdType i = 0; i < pointCount; ++i) {
        const glm::vec4& v = vertices[static_cast<std::size_t>(i)];
        xyz[3 * i] = v.x;
        xyz[3 * i + 1] = v.y;
        xyz[3 * i + 2] = v.z;
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coordinates);

    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    offsets->SetNumberOfValues(cellCount + 1);
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
    connectivity->SetNumberOfValues(3 * cellCount);
    vtkIdType* offset = offsets->GetPointer(0);
    vtkIdType* corner = connectivity->GetPointer(0);
#pragma omp parallel for schedule(static) if (cellCount >= parallelFillThreshold) num_threads(defaultTeamSize())
    for (vtkIdType i = 0; i < cellCount; ++i) {
        const MeshTriangle& t = triangles[static_cast<std::size_t>(i)];
        offset[i] = 3 * i;
        corner[3 * i] = t[0];
        corner[3 * i + 1] = t[1];
        corner[3 * i + 2] = t[2];
    }
    offset[cellCount] = 3 * cellCount;
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);

    // A new object each time: whoever still holds the former one keeps it unchanged.
    auto result = vtkSmartPointer<vtkPolyData>::New();
    result->SetPoints(points);
    result->SetPolys(cells);
    polyData = result;
}

glm::vec4 Mesh::getCentroid() const {
    if (vertices.empty()) {
        return glm::vec4(0.0f);
    }
    glm::vec4 sum(0.0f);
    for (const glm::vec4& v : vertices) {
        sum += v;
    }
    return sum / static_cast<float>(vertices.size());
}

std::vector<float> Mesh::getBoundingBox(const glm::mat4& transform) const {
    if (vertices.empty()) {
        return std::vector<float>(6, 0.0f);
    }
    glm::vec4 low = transform * vertices.front();
    glm::vec4 high = low;
    for (std::size_t i = 1; i < vertices.size(); ++i) {
        const glm::vec4 p = transform * vertices[i];
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = p[axis] < low[axis] ? p[axis] : low[axis];
            high[axis] = p[axis] > high[axis] ? p[axis] : high[axis];
        }
    }
    return {low.x, high.x, low.y, high.y, low.z, high.z};
}

bool Mesh::hasArea() const {
    // In double: the cross product of a small but real triangle's edges must not underflow to zero.
    const auto corner = [this](std::uint32_t index) { return glm::dvec3(vertices[index]); };
    return std::any_of(triangles.begin(), triangles.end(), [&](const MeshTriangle& t) {
        const glm::dvec3 a = corner(t[0]);
        const glm::dvec3 normal = glm::cross(corner(t[1]) - a, corner(t[2]) - a);
        return normal != glm::dvec3(0.0);
    });
}

bool Mesh::encloses(const glm::dvec3& point) const {
    return surfaceEncloses(point, triangles.size(), [this](std::size_t k, glm::dvec3& a, glm::dvec3& b, glm::dvec3& c) {
        const MeshTriangle& t = triangles[k];
        a = glm::dvec3(vertices[t[0]]);
        b = glm::dvec3(vertices[t[1]]);
        c = glm::dvec3(vertices[t[2]]);
    });
}

std::size_t Mesh::hash() const {
    std::size_t seed = 0;
    for (const MeshTriangle& t : triangles) {
        for (const std::uint32_t index : t) {
            hashCombineValue(seed, index);
        }
    }
    for (const glm::vec4& v : vertices) {
        for (int c = 0; c < 4; ++c) {
            hashCombineValue(seed, fixedPointBits(v[c]));
        }
    }
    return seed;
}
