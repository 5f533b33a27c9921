#include "StlFixtures.h"
#include "mesh/Mesh.h"
#include "support/Fuzz.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>

namespace {

// The shared damages, plus a rewritten triangle count of a binary file.
std::string mutate(std::string bytes, std::mt19937& random) {
    if (bytes.size() >= 84 && std::uniform_int_distribution<int>(0, 5)(random) == 0) {
        const auto count = static_cast<std::uint32_t>(random());
        for (int i = 0; i < 4; ++i) {
            bytes[80 + i] = static_cast<char>(count >> (8 * i));
        }
        return bytes;
    }
    return mutateBytes(std::move(bytes), random);
}

// What any load must leave: either a consistent loaded mesh or an empty unloaded one, never an exception.
void expectConsistent(const Mesh& mesh, const std::string& message, const std::string& bytes, const std::string& path) {
    if (!message.empty()) {
        const std::string failed = "Failed to read data from mesh file : " + path;
        EXPECT_EQ(message.substr(0, failed.size()), failed); // a corner that is not finite names its triangle
        EXPECT_FALSE(mesh.loaded);
        EXPECT_TRUE(mesh.triangles.empty());
        EXPECT_TRUE(mesh.vertices.empty());
        return;
    }
    ASSERT_TRUE(mesh.loaded);
    ASSERT_LE(3 * mesh.triangles.size(), mesh.vertices.size());
    EXPECT_LE(mesh.vertices.size(), 3 * mesh.triangles.size() + 2);
    for (const MeshTriangle& t : mesh.triangles) {
        for (const std::uint32_t index : t) {
            ASSERT_LT(index, mesh.vertices.size());
        }
    }
    ASSERT_NE(mesh.polyData, nullptr);
    EXPECT_EQ(mesh.polyData->GetNumberOfPoints(), static_cast<vtkIdType>(mesh.vertices.size()));
    EXPECT_EQ(mesh.polyData->GetNumberOfPolys(), static_cast<vtkIdType>(mesh.triangles.size()));
    if (bytes.compare(0, 5, "solid") != 0) { // certainly binary
        EXPECT_GE(bytes.size(), 84 + 50 * mesh.triangles.size());
    }
    for (const glm::vec4& v : mesh.vertices) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << "a loaded corner is finite";
    }
    // The geometry queries must cope with whatever numbers the file held.
    mesh.hash();
    mesh.getCentroid();
    mesh.getBoundingBox(glm::mat4(1.0f));
}

} // namespace

TEST(StlReaderFuzz, DamagedFilesLoadConsistentlyOrFail) {
    const std::string seeds[] = {asciiStl(unitCube()), asciiStl(unitCube(), "\r\n"), binaryStl(unitCube()),
                                 binaryStl(unitCube(), "solid header\nfacet")};
    std::mt19937 random(20240613u);
    TempDir dir;
    const std::string path = (dir / "fuzz.stl").string();
    int loaded = 0;
    int refused = 0;
    const int rounds = fuzzRounds(200);
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& seed : seeds) {
            std::string bytes = mutate(seed, random);
            if (round % 4 == 3) {
                bytes = mutate(bytes, random); // some files take two hits
            }
            writeFile(path, bytes);
            Mesh mesh;
            const std::string message = mesh.load(path);
            SCOPED_TRACE("round " + std::to_string(round));
            expectConsistent(mesh, message, bytes, path);
            (message.empty() ? loaded : refused) += 1;
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    // Both outcomes must be exercised for the run to mean anything.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}
