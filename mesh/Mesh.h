#pragma once

// The shape of one sample component: a triangle mesh read from an STL file (ASCII or binary), kept as plain
// triangle and vertex lists (Monte Carlo geometry, geometry queries) and as VTK polygon data (3-D view).
//
// Corners are never merged: triangle k uses vertices 3k, 3k+1 and 3k+2, in file order, so reading stays
// linear in the file size. Meshes are shared by pointer between the mesh manager and the sample objects.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// Three indices into Mesh::vertices; their order is the face orientation written in the file.
using MeshTriangle = std::array<std::uint32_t, 3>;

class Mesh {
public:
    Mesh() = default;

    // Reads the STL file at path and rebuilds the mesh. Returns "" on success, otherwise the failure text
    // ("Can't open mesh file ", "Failed to read data from mesh file : " or "Exception thrown while reading
    // data from mesh file : ", each followed by path; the two reading failures then say why in brackets: a
    // name that is not .stl, an empty or truncated file, a binary count above maxBinaryTriangles or beyond
    // the memory available, an ASCII file whose triangles pass the memory available (read no further), a
    // damaged vertex line, a corner that is not finite, naming the first such
    // triangle). Reading failures never throw. A failed load leaves the mesh unloaded, with polyData still
    // that of the last success.
    std::string load(const std::string& path);

    // Mean of all vertices, component by component; (0, 0, 0, 0) without vertices.
    glm::vec4 getCentroid() const;
    // {minX, maxX, minY, maxY, minZ, maxZ} of the vertices multiplied by transform (no perspective
    // division); six zeros without vertices.
    std::vector<float> getBoundingBox(const glm::mat4& transform) const;
    // Whether some triangle has an area: false without triangles, or when every triangle has its corners on
    // one line or at one point (such a mesh casts no shadow).
    bool hasArea() const;
    // Whether the point (mesh coordinates) lies inside the closed surface of the triangles, by the parity of
    // their crossings along a ray from it (surfaceEncloses); a point on the surface is outside.
    bool encloses(const glm::dvec3& point) const;
    // Content hash of the triangles and vertices (it feeds the project's hash, so it must stay stable).
    std::size_t hash() const;
    // "is not closed: it has <n> open edges ...", what is said of a mesh with n open edges after its name.
    static std::string notClosedText(std::size_t openEdges);

    std::vector<MeshTriangle> triangles;
    std::vector<glm::vec4> vertices;       // file units, w = 1
    vtkSmartPointer<vtkPolyData> polyData; // null until the first successful load
    bool loaded = false;
    // Edges of the surface that do not pair up: two corners (compared by their coordinates) that an odd
    // number of triangles share, as one triangle alone does at the rim of a hole. A closed surface has none.
    // Inside and outside are told by the parity of the crossings along a ray, so rays through a hole take
    // the matter behind it for empty space (or the reverse). Counted by a successful load (0 when the
    // machine had no memory left to count them).
    std::size_t openEdges = 0;

    // Largest triangle count a binary file may declare.
    static constexpr std::uint32_t maxBinaryTriangles = 100000000;
    // Why a binary file of fileSize bytes whose header announces count triangles is not read, before
    // anything is reserved for them: a count above maxBinaryTriangles, a file too short for the count, or
    // triangles that would take more than availableBytes once read (0: not known, not checked). Empty when
    // it is read.
    // Also a file longer than the count by one triangle or more: the count is wrong, and the triangles past it
    // would be lost. Fewer bytes than a triangle after the last one are padding, and ignored.
    static std::string binaryCountProblem(std::uint32_t count, std::uint64_t fileSize, std::uint64_t availableBytes);
    // What the triangles of the STL file at path take in memory once read, from its binary header alone,
    // as the reader weighs them before it reserves anything. 0 for an ASCII file (it announces no count),
    // and for a file whose reading would fail before it reserves anything (its reading says why).
    static std::uint64_t loadedBytesOfFile(const std::string& path);

private:
    // Fill triangles and vertices from the file; return why the read failed, or "" when it did not.
    std::string readStl(const std::string& path);
    void countOpenEdges();
    // Stops, saying so, once the triangles read would take more than availableBytes (0: not known).
    std::string readAsciiStl(std::istream& text, std::uint64_t availableBytes);
    std::string readBinaryStl(const std::string& path);
    // Index of the first vertex with a coordinate that is not finite; vertices.size() when there is none.
    std::size_t firstNonFiniteVertex() const;
    void buildPolyData();
};

using MeshPtr = std::shared_ptr<Mesh>;
