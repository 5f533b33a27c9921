// Damaged project files: loading either gives a status or raises a standard exception, never crashes
// (the sanitizers watch memory and undefined behaviour).

#include "ProjectFileFixture.h"

#include "support/Fuzz.h"

#include <gtest/gtest.h>

#include <exception>
#include <random>
#include <string>

namespace {

using ProjectFileFuzz = ProjectFolder;

TEST_F(ProjectFileFuzz, DamagedFilesLoadOrRaise) {
    World saved = freshWorld();
    saved.filters.push_back(FilterSettings{"Al", 1e-3, 2700});
    SampleComponent component;
    component.name = "Cube";
    saved.sampleComponents.push_back(component);
    const std::string seed = readFile(save(saved));
    std::mt19937 random(20261213u);
    int loaded = 0;
    int refused = 0;
    const int rounds = fuzzRounds(300);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = mutateBytes(seed, random);
        if (round % 3 == 2) {
            bytes = mutateBytes(bytes, random);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const auto file = project / "fuzz.quil";
        writeFile(file, bytes);
        World world = freshWorld();
        try {
            const ReadStatus status = world.load(file.string());
            const bool read =
                status == ReadStatus::HashValid || status == ReadStatus::NoHash || status == ReadStatus::HashMismatch;
            (read ? loaded : refused) += 1;
            if (read) {
                world.initialized = true;
                world.check(); // whatever was read, the check copes with it
            }
        } catch (const std::exception&) {
            ++refused;
        }
    }
    // Both outcomes must be exercised for the run to mean anything.
    EXPECT_GT(loaded, rounds / 10);
    EXPECT_GT(refused, rounds / 10);
}

} // namespace
