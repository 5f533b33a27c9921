// Spectrum files: parsing, errors, and the process-wide cache. The cache is keyed by file name for the whole
// process, so every case uses a name of its own.

#include "renderer/SourceData.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using boost::log::trivial::error;

namespace {

void writeSpectrumFile(const TempDir& dir, const std::string& name, const std::string& content) {
    writeFile(dir / "spectrums" / name, content);
}

std::string loadError(const std::string& name, const std::string& resourcesDir) {
    try {
        SourceData::get(name, resourcesDir);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST(SourceData, ReadsGapsEnergiesAndOneFluxRowPerEnergy) {
    const struct {
        const char* name;
        const char* content;
        std::vector<float> gaps, energies;
        std::vector<std::vector<float>> fluxes;
    } cases[] = {
        {"basic", "energy 10 20 30\n5000 1.0 2.0 3.0\n", {10, 20, 30}, {5000}, {{1, 2, 3}}},
        {"tabs and exponents",
         "energy\t10\t20\n5e3\t1e-2\t2.5E+1\n6000 3 4",
         {10, 20},
         {5000, 6000},
         {{0.01f, 25}, {3, 4}}},
        {"gaps end at a word", "energy 10 20 abc 30\n5000 1 2\n", {10, 20}, {5000}, {{1, 2}}},
        {"header only", "energy 10 20 30\n", {10, 20, 30}, {}, {}},
        {"no gap", "energy\n5000\n6000\n", {}, {5000, 6000}, {{}, {}}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSpectrumFile(dir, c.name, c.content);
        const SourceData* record = SourceData::get(c.name, dir.path().string());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->gaps, c.gaps);
        EXPECT_EQ(record->energies, c.energies);
        EXPECT_EQ(record->fluxes, c.fluxes);
    }
}

TEST(SourceData, ReportsWhatIsWrongAndWhere) {
    const struct {
        const char* name;
        const char* content;
        std::string message;
    } cases[] = {
        {"empty", "", "Invalid spectrum: empty"},
        {"capital", "Energy 10 20\n5000 1 2\n", "Invalid spectrum: capital\n\tContent:Energy"},
        {"blank first line", "\nenergy 10\n", "Invalid spectrum: blank first line\n\tContent:"},
        {"short row", "energy 10 20 30\n5000 1.0 2.0\n", "Invalid spectrum: short row\n\tLine content:5000 1.0 2.0"},
        {"long row", "energy 10\n5000 1 2\n", "Invalid spectrum: long row\n\tLine content:5000 1 2"},
        {"blank line", "energy 10\n5000 1\n\n6000 2\n", "Invalid spectrum: blank line\n\tLine content:"},
        {"word line", "energy 10\n# comment 1\n", "Invalid spectrum: word line\n\tLine content:# comment 1"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSpectrumFile(dir, c.name, c.content);
        LogCapture log;
        EXPECT_EQ(loadError(c.name, dir.path().string()), c.message);
        const std::vector<std::string> errors = log.messages(error);
        ASSERT_EQ(errors.size(), 2u) << "the message, then the stack trace";
        EXPECT_EQ(errors[0], c.message);
    }
}

TEST(SourceData, CachesByNameTheRecordOfTheFirstFolder) {
    TempDir first, second;
    writeSpectrumFile(first, "shared", "energy 1\n100 1\n");
    writeSpectrumFile(second, "shared", "energy 2\n200 2\n");
    const SourceData* a = SourceData::get("shared", first.path().string());
    const SourceData* b = SourceData::get("shared", second.path().string());
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->gaps, std::vector<float>{1});

    // Changed on disk: not read again.
    writeSpectrumFile(first, "shared", "energy 3\n300 3\n");
    EXPECT_EQ(SourceData::get("shared", first.path().string())->gaps, std::vector<float>{1});
}

TEST(SourceData, DoesNotCacheAFailedLoad) {
    TempDir dir;
    const std::string root = dir.path().string();
    EXPECT_EQ(loadError("later", root), "Can't open: later");
    EXPECT_EQ(loadError("later", root), "Can't open: later") << "a failure is raised again, not an empty record";
    writeSpectrumFile(dir, "later", "energy 10\n5000 1\n");
    EXPECT_EQ(SourceData::get("later", root)->energies, std::vector<float>{5000});

    writeSpectrumFile(dir, "broken", "energy 10 20\n5000 1 2\n6000 1\n");
    const std::string message = "Invalid spectrum: broken\n\tLine content:6000 1";
    EXPECT_EQ(loadError("broken", root), message);
    EXPECT_EQ(loadError("broken", root), message) << "no record with more energies than flux rows";
}

TEST(SourceData, RefusesNamesThatAreNotPlainFileNames) {
    TempDir dir;
    writeFile(dir / "outside", "energy 10\n5000 1\n");
    writeSpectrumFile(dir, "inside", "energy 10\n5000 1\n");
    for (const std::string name : {"../outside", "../spectrums/inside", "..", ".", "", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(loadError(name, dir.path().string()).rfind("Invalid resource file name: \"" + name + "\"", 0), 0u);
    }
}

TEST(SourceData, ConcurrentRequestsShareOneRecord) {
    TempDir dir;
    writeSpectrumFile(dir, "concurrent", "energy 10 20\n5000 1 2\n6000 3 4\n");
    std::vector<const SourceData*> records(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < records.size(); ++i) {
        threads.emplace_back([&, i] { records[i] = SourceData::get("concurrent", dir.path().string()); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::set<const SourceData*>(records.begin(), records.end()).size(), 1u);
    EXPECT_EQ(records[0]->fluxes.size(), 2u);
}
