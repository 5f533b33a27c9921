// The sample's mesh files as QuillonCmd reads them: a surface with holes runs with a warning naming its object
// and its open edges, a binary file longer than its header's count is refused naming it, and meshes that
// together would not fit in memory are refused before any is read.

#include "StlFixtures.h"
#include "TinyProject.h"

#include "core/Utilities.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The project with its cube's mesh replaced by the files of the project's data folder named `names`.
void useMeshes(const fs::path& project, const std::vector<std::string>& names) {
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    json.remove("hash");
    QJsonArray components = json.value("sampleComponents").toArray();
    QJsonObject component = components.at(0).toObject();
    QJsonObject object = component.value("objectSample").toObject();
    QJsonArray files;
    for (const std::string& name : names) {
        files.append(QString::fromStdString(name));
    }
    object.insert("filenames", files);
    component.insert("objectSample", object);
    components.replace(0, component);
    json.insert("sampleComponents", components);
    writeFile(project, QJsonDocument(json).toJson().toStdString());
}

// The unit cube centred on the origin (the project scales it to 0.5 mm), without the facets `removed`.
std::vector<Facet> centredCubeWithout(std::vector<std::size_t> removed) {
    std::vector<Facet> facets;
    const std::vector<Facet> cube = unitCube();
    for (std::size_t k = 0; k < cube.size(); ++k) {
        if (std::find(removed.begin(), removed.end(), k) == removed.end()) {
            facets.push_back({cube[k][0] - 0.5f, cube[k][1] - 0.5f, cube[k][2] - 0.5f});
        }
    }
    return facets;
}

// The resources' 1 mm sphere without its `removed` facets nearest the source (lowest z, the source lying
// on the -z side).
std::string sphereWithAHole(std::size_t removed) {
    const std::string sphere = readFile(fs::path(QUILLON_RESOURCES_DIR) / "meshes" / "sphere_d1mm.stl");
    const std::size_t count = (sphere.size() - 84) / 50;
    const auto centreZ = [&sphere](std::size_t k) {
        float z = 0;
        for (std::size_t corner = 0; corner < 3; ++corner) {
            float value;
            std::memcpy(&value, sphere.data() + 84 + 50 * k + 12 + 12 * corner + 8, sizeof value);
            z += value;
        }
        return z;
    };
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k) {
        order[k] = k;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return centreZ(a) < centreZ(b); });
    std::vector<bool> keep(count, true);
    for (std::size_t k = 0; k < removed; ++k) {
        keep[order[k]] = false;
    }
    std::string holed = sphere.substr(0, 80);
    const auto kept = static_cast<std::uint32_t>(count - removed);
    holed.append(reinterpret_cast<const char*>(&kept), 4); // little-endian, as the machines that run the tests
    for (std::size_t k = 0; k < count; ++k) {
        if (keep[k]) {
            holed += sphere.substr(84 + 50 * k, 50);
        }
    }
    return holed;
}

TEST_F(ProgramTest, AMeshWithAHoleRunsWithAWarningNamingItsObjectAndItsOpenEdges) {
    fs::create_directories(folder / "data");
    struct Case {
        const char* what;
        std::string bytes;
        std::string warning; // empty: none
    };
    const std::string notClosed = "Object Cube: its mesh file \"part.stl\" is not closed: it has ";
    const Case cases[] = {
        {"a sphere without its 4 triangles nearest the source", sphereWithAHole(4), notClosed + "8 open edges"},
        {"a cube without one face", binaryStl(centredCubeWithout({0, 1})), notClosed + "4 open edges"},
        {"a closed cube", binaryStl(centredCubeWithout({})), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(folder / "data" / "part.stl", c.bytes);
        saveProject(tinyWorld(folder), project);
        useMeshes(project, {"part.stl"});
        for (const char* mode : {"--info", "--Nthreads"}) {
            std::vector<std::string> arguments = {project.string(), mode};
            if (std::string(mode) == "--Nthreads") {
                arguments.push_back("1");
            }
            const ProgramResult result = run(arguments);
            EXPECT_EQ(result.status, 0) << mode << "\n" << result.output;
            if (c.warning.empty()) {
                EXPECT_THAT(result.output, Not(HasSubstr("is not closed"))) << mode;
            } else {
                EXPECT_EQ(occurrences(result.output, c.warning), 1u) << mode << "\n" << result.output;
            }
        }
    }
}

// A binary STL whose header counts 8 triangles but which holds 16 would lose half of them: refused, naming
// the file. One that holds fewer than its count was refused already.
TEST_F(ProgramTest, ABinaryMeshWhoseSizeDisagreesWithItsCountIsRefusedNamingTheFile) {
    fs::create_directories(folder / "data");
    const std::vector<Facet> eight = centredCubeWithout({0, 1, 2, 3});
    std::vector<Facet> facets = eight;
    facets.insert(facets.end(), eight.begin(), eight.end());
    const fs::path file = folder / "data" / "counted.stl";
    const struct Case {
        const char* what;
        std::uint32_t count;
        std::string why;
    } cases[] = {
        {"count of 8, 16 facets", 8,
         "the file holds 884 bytes, room for 8 more triangles than its header's count of 8 (484 bytes"},
        {"count of 17, 16 facets", 17,
         "the file holds 884 bytes, fewer than the 934 that its header's count of 17 triangles needs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(file, binaryStlWithCount(facets, c.count));
        useMeshes(project, {"counted.stl"});
        const ProgramResult result = run({project.string(), "--info"});
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Failed to read data from mesh file : " + file.string() + " (" + c.why))
            << result.output;
    }
}

// Meshes that each fit in the memory available but together do not are refused before any is read, with
// their total and that memory: the program does not grow by them. The files are sparse (no disk space):
// binary STL files whose header counts as many triangles as their size holds.
TEST_F(ProgramTest, MeshesThatTogetherExceedTheMemoryAreRefusedBeforeAnyIsRead) {
    const std::uint64_t available = availableMemoryBytes();
    ASSERT_GT(available, 0u);
    constexpr std::uint64_t loadedTriangleBytes = 128; // what the reader counts per triangle
    const std::uint64_t count = std::min<std::uint64_t>(100000000, available * 6 / 10 / loadedTriangleBytes);
    const std::uint64_t files = 12 * available / 10 / (count * loadedTriangleBytes) + 1;
    fs::create_directories(folder / "data");
    std::vector<std::string> names;
    for (std::uint64_t i = 0; i < files; ++i) {
        names.push_back("large" + std::to_string(i) + ".stl");
        const fs::path file = folder / "data" / names.back();
        const auto count32 = static_cast<std::uint32_t>(count);
        writeFile(file, std::string(80, ' ') + std::string(reinterpret_cast<const char*>(&count32), 4));
        fs::resize_file(file, 84 + 50 * count);
    }
    useMeshes(project, names);
    const ProgramResult result = run({project.string(), "--info"});
    EXPECT_EQ(result.status, 255) << result.output;
    EXPECT_THAT(result.output, HasSubstr("The meshes of the sample would take ")) << result.output;
    EXPECT_THAT(result.output, HasSubstr(" of memory once read (" + std::to_string(files) +
                                         " STL files weighed from their headers, the largest "))
        << result.output;
    EXPECT_THAT(result.output, HasSubstr(" available now: no mesh was read")) << result.output;
    EXPECT_LT(result.peakResidentKiB, 1024 * 1024) << "no mesh was read";
}

// Sparse binary STL files of `counts` triangles each in the project's data folder, each the closed cube
// followed by triangles of zeros (no disk space), its header's count matching its size; the project's cube
// made of them.
void useSparseMeshes(const fs::path& folder, const fs::path& project, const std::vector<std::uint64_t>& counts) {
    fs::create_directories(folder / "data");
    const std::vector<Facet> cube = centredCubeWithout({});
    std::vector<std::string> names;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        names.push_back("sparse" + std::to_string(i) + ".stl");
        const fs::path file = folder / "data" / names.back();
        writeFile(file, binaryStlWithCount(cube, static_cast<std::uint32_t>(counts[i])));
        fs::resize_file(file, 84 + 50 * counts[i]);
    }
    useMeshes(project, names);
}

// The memory available in gigabytes, as a refusal of the meshes states it ("... of the 0.393 GB available now").
double availableGigabytes(const std::string& output) {
    const std::string tail = " GB available now: no mesh was read";
    const std::size_t end = output.find(tail);
    if (end == std::string::npos) {
        return -1;
    }
    const std::size_t start = output.rfind(" of the ", end);
    return std::stod(output.substr(start + 8, end - start - 8));
}

// One rule, weighed before any mesh is read and counting each mesh once, against nine tenths of the memory
// the run has (here under a limit of QUILLON_MEMORY_LIMIT some 400 MB above the program): meshes that fit
// run, where the meshes already read used to be counted in the need and again as taken from the memory
// available; meshes that do not fit are refused before any is read, where they used to be weighed against all
// of the memory available, read, then refused.
TEST_F(ProgramTest, MeshesAreWeighedOnceAgainstWhatTheRunCanUseBeforeAnyIsRead) {
    const ProgramResult baseline = run({project.string(), "--info"});
    ASSERT_EQ(baseline.status, 0) << baseline.output;
    const std::uint64_t limit = 1024 * static_cast<std::uint64_t>(baseline.peakResidentKiB) + 400000000;
    const std::string environment = "QUILLON_MEMORY_LIMIT=" + std::to_string(limit);
    constexpr double loadedTriangleBytes = 128; // what the reader counts per triangle
    const auto triangles = [&](double bytes) { return static_cast<std::uint64_t>(bytes / loadedTriangleBytes); };

    // What the limit leaves the meshes, as a mesh larger than the limit is refused with.
    useSparseMeshes(folder, project, {triangles(1.2 * static_cast<double>(limit))});
    const ProgramResult probe = run({project.string(), "--info"}, {}, {environment});
    const double room = 1e9 * availableGigabytes(probe.output);
    ASSERT_GT(room, 1e8) << probe.output;

    // Half of it in one mesh: it and the run fit in nine tenths of it.
    useSparseMeshes(folder, project, {triangles(room / 2)});
    const ProgramResult fits = run({project.string(), "--Nthreads", "1"}, {}, {environment});
    EXPECT_EQ(fits.status, 0) << fits.output;
    EXPECT_THAT(fits.output, HasSubstr("The run needs up to ")) << fits.output;
    EXPECT_TRUE(fs::exists(folder / "projections" / "proj_0001.tif"));

    // Between nine tenths of it and all of it, in two meshes that each fit.
    useSparseMeshes(folder, project, {triangles(0.95 * room / 2), triangles(0.95 * room / 2)});
    const ProgramResult refused = run({project.string(), "--Nthreads", "1"}, {}, {environment});
    EXPECT_EQ(refused.status, 255) << refused.output;
    EXPECT_EQ(occurrences(refused.output, "The meshes of the sample would take "), 1u) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr(" STL files weighed from their headers")) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr(" a run can use of the ")) << refused.output;
    // Read, the meshes would take the peak a good part of their size above a report's.
    EXPECT_LT(1024 * static_cast<double>(refused.peakResidentKiB),
              1024 * static_cast<double>(baseline.peakResidentKiB) + room / 4)
        << "no mesh was read";
}

// The figure of "..., <x> GB beyond the program itself (" in a refusal of the run, in bytes; -1 without it.
double bytesBeyondTheProgram(const std::string& output) {
    const std::size_t end = output.find(" GB beyond the program itself (");
    if (end == std::string::npos) {
        return -1;
    }
    const std::size_t start = output.rfind(", ", end);
    return 1e9 * std::stod(output.substr(start + 2, end - start - 2));
}

// The whole run is weighed before any mesh is read: its images and tables with its meshes as their headers
// weigh them, against nine tenths of the memory it has (here under a limit of QUILLON_MEMORY_LIMIT some 600 MB
// above the program). A mesh that fits alone but not beside the images used to be read, its memory taken,
// and the run refused only then.
TEST_F(ProgramTest, AMeshThatFitsAloneButNotBesideTheImagesIsRefusedBeforeItIsRead) {
    const ProgramResult baseline = run({project.string(), "--info"});
    ASSERT_EQ(baseline.status, 0) << baseline.output;
    const double limit = 1024 * static_cast<double>(baseline.peakResidentKiB) + 6e8;
    const auto limitOf = [](double bytes) {
        return "QUILLON_MEMORY_LIMIT=" + std::to_string(static_cast<std::uint64_t>(bytes));
    };
    constexpr double loadedTriangleBytes = 128; // what the reader counts per triangle
    const auto triangles = [&](double bytes) { return static_cast<std::uint64_t>(bytes / loadedTriangleBytes); };

    // What the limit leaves a run's meshes, as a mesh larger than the limit is refused with.
    useSparseMeshes(folder, project, {triangles(1.2 * limit)});
    const ProgramResult probe = run({project.string(), "--Nthreads", "1"}, {}, {limitOf(limit)});
    const double room = 1e9 * availableGigabytes(probe.output);
    ASSERT_GT(room, 1e8) << probe.output;

    // What the images and tables of a 2560 x 2560 detector take beyond the program, as a run refused by a limit
    // just above the program states it.
    useMeshes(project, {"cube_1mm.stl"});
    QJsonObject json = readJson(project);
    json.insert("width", 2560);
    json.insert("height", 2560);
    writeJson(project, json);
    const ProgramResult tight = run({project.string(), "--Nthreads", "1"}, {}, {limitOf(limit - room + 1e7)});
    const double images = bytesBeyondTheProgram(tight.output);
    ASSERT_GT(images, 0.0) << tight.output;
    ASSERT_LT(images, 1.6 * room) << tight.output;

    // A mesh that takes what nine tenths of the room leave beside half the images.
    const double mesh = 0.9 * room - images / 2;
    useSparseMeshes(folder, project, {triangles(mesh)});
    const ProgramResult refused = run({project.string(), "--Nthreads", "1"}, {}, {limitOf(limit)});
    EXPECT_EQ(refused.status, 255) << refused.output;
    EXPECT_EQ(occurrences(refused.output, " of meshes to read, weighed from the headers of 1 STL file), more than "
                                          "the "),
              1u)
        << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("width 2560 x height 2560 pixels on 1 thread (")) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("; no mesh was read")) << refused.output;
    // Read, the mesh would take the peak most of its size above that of the probe, refused before its mesh too.
    EXPECT_LT(static_cast<double>(refused.peakResidentKiB), static_cast<double>(probe.peakResidentKiB) + mesh / 4096)
        << "no mesh was read";
    EXPECT_FALSE(fs::exists(folder / "projections"));
}

// An ASCII mesh announces no count, so it cannot be weighed before it is read: it is read no further once its
// triangles pass the memory the run has (here some 30 MB under QUILLON_MEMORY_LIMIT), and the refusal names it
// with the line reached. It used to be read to its end, taking the program past the limit, and the refusal then
// blamed the next mesh read, the bundled cube, with "more than the 1e-09 GB available now".
TEST_F(ProgramTest, AnAsciiMeshBeyondTheMemoryIsReadNoFurtherAndNamed) {
    // Under the address sanitizer: freed memory goes back at once, so that the resident set is what the program
    // holds.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = "ASAN_OPTIONS=" + std::string(options != nullptr ? options : "") + ":quarantine_size_mb=0";
    const auto limitOf = [](double bytes) {
        return "QUILLON_MEMORY_LIMIT=" + std::to_string(static_cast<std::uint64_t>(bytes));
    };
    // The program's peak before it reads the project, which a limit must pass, as a limit of 1 byte is refused
    // with it; its resident set where it reads the meshes, as a mesh larger than a limit is refused with what
    // that limit leaves.
    const ProgramResult tiny = run({project.string(), "--info"}, {}, {limitOf(1), asan});
    const std::string holds = "leaves the program no memory: it holds ";
    const std::size_t at = tiny.output.find(holds);
    ASSERT_NE(at, std::string::npos) << tiny.output;
    const double start = 1e9 * std::stod(tiny.output.substr(at + holds.size()));
    const double probeLimit = start + 3e8;
    useSparseMeshes(folder, project, {static_cast<std::uint64_t>(1.2 * probeLimit / 128)});
    const ProgramResult probe = run({project.string(), "--info"}, {}, {limitOf(probeLimit), asan});
    const double resident = probeLimit - 1e9 * availableGigabytes(probe.output);
    ASSERT_LT(resident, probeLimit - 1e8) << probe.output;
    const double limit = std::max(start + 5e6, resident + 30e6);

    // Two and a half times what the limit leaves, at 128 bytes a triangle once read.
    const auto triangles = static_cast<int>(2.5 * (limit - resident) / 128);
    std::string text = "solid large\nfacet normal 0 0 1\n";
    for (int k = 0; k < triangles; ++k) {
        text += "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n";
    }
    const fs::path large = folder / "data" / "large.stl";
    writeFile(large, text);
    useMeshes(project, {"large.stl", "cube_1mm.stl"});
    for (const char* mode : {"--info", "--Nthreads"}) {
        SCOPED_TRACE(mode);
        std::vector<std::string> arguments = {project.string(), mode};
        if (std::string(mode) == "--Nthreads") {
            arguments.push_back("1");
        }
        const ProgramResult result = run(arguments, {}, {limitOf(limit), asan});
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_EQ(occurrences(result.output, "Failed to read data from mesh file : " + large.string() + " (its first "),
                  1u)
            << result.output;
        EXPECT_THAT(result.output, HasSubstr(" available now: it was read no further)")) << result.output;
        EXPECT_THAT(result.output, Not(HasSubstr("cube_1mm.stl (")));
        // Stopped within what the limit leaves: before the first half of the file's lines.
        const std::size_t line = result.output.find(", up to line ");
        ASSERT_NE(line, std::string::npos) << result.output;
        EXPECT_LT(std::stod(result.output.substr(line + 13)), 3.0 * triangles / 2) << result.output;
        EXPECT_FALSE(fs::exists(folder / "elsewhere"));
        EXPECT_FALSE(fs::exists(folder / "projections"));
    }
}

// QUILLON_MEMORY_LIMIT is read as a user writes it, or refuses the program naming the variable: ignored, it let
// the run plan on the whole machine's memory. The limit read shows in what a mesh larger than it is refused with.
TEST_F(ProgramTest, AMemoryLimitIsReadAsWrittenOrRefusedNamingTheVariable) {
    // Meshes of twice the machine's memory: refused however much the variable gives, never read.
    constexpr std::uint64_t largestCount = 100000000;  // triangles a binary file may announce
    constexpr std::uint64_t loadedTriangleBytes = 128; // what the reader counts per triangle
    const std::uint64_t files = 2 * physicalMemoryBytes() / (largestCount * loadedTriangleBytes) + 1;
    useSparseMeshes(folder, project, std::vector<std::uint64_t>(files, largestCount));
    const struct {
        const char* value;
        double limit;        // bytes; 0: refused
        std::string refusal; // once in the log
    } cases[] = {
        {"3000000000", 3e9, ""},
        {" 3000000000 ", 3e9, ""},
        {"3e9", 3e9, ""},
        {"+3e9", 3e9, ""},
        {"1.5e9", 1.5e9, ""},
        {"abc", 0,
         "QUILLON_MEMORY_LIMIT=abc is not a memory limit: it is not a number; give the bytes the program may "
         "use as a whole number, such as 3000000000 or 3e9, or unset it"},
        {"", 0, "QUILLON_MEMORY_LIMIT= is not a memory limit: it is empty"},
        {"-1", 0, "QUILLON_MEMORY_LIMIT=-1 is not a memory limit: it is below 0"},
        {"nan", 0, "QUILLON_MEMORY_LIMIT=nan is not a memory limit: it is not a number"},
        {"1e30", 0, "QUILLON_MEMORY_LIMIT=1e30 is not a memory limit: it is beyond the 18446744073709551615 bytes"},
        {"18446744073709551616", 0,
         "QUILLON_MEMORY_LIMIT=18446744073709551616 is not a memory limit: it is beyond the 18446744073709551615 "
         "bytes"},
        {"0", 0, "QUILLON_MEMORY_LIMIT=0 leaves the program no memory: it holds "},
        {"-0", 0, "QUILLON_MEMORY_LIMIT=-0 leaves the program no memory: it holds "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        const ProgramResult result =
            run({project.string(), "--info"}, {}, {std::string("QUILLON_MEMORY_LIMIT=") + c.value});
        EXPECT_EQ(result.status, 255) << result.output;
        if (c.limit == 0) {
            EXPECT_EQ(occurrences(result.output, "The environment variable " + c.refusal), 1u) << result.output;
            EXPECT_THAT(result.output, Not(HasSubstr("The meshes of the sample would take"))) << "refused at once";
            continue;
        }
        // What the limit leaves beside the program: a few hundred megabytes below it.
        const double available = 1e9 * availableGigabytes(result.output);
        EXPECT_LE(available, c.limit) << result.output;
        EXPECT_GT(available, c.limit - 1e9) << result.output;
    }
}

} // namespace
