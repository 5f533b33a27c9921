// The machine's thread count and GPU choice, read by every new World from the settings store and written
// back on request. The test runner gives each case a fresh HOME and XDG folders; the fixture also points
// Qt's user settings into a temporary folder, so a run by hand never touches the user's settings.

#include "support/TempDir.h"
#include "world/World.h"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>
#include <omp.h>

#include <optional>
#include <vector>

namespace {

class WorldSettings : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path().string()));
        store().clear();
        store().sync();
    }

    static QSettings store() { return QSettings("Tarvesk", "Quillon"); }

    TempDir dir;
};

struct StoredSettings {
    const char* what;
    std::optional<QVariant> ncpu;
    std::optional<QVariant> gpuIds;
    int expectedNcpu; // -2 stands for the OpenMP maximum
    int expectedGetNcpu;
    std::vector<int> expectedGpuIds;
};

constexpr int ompMax = -2;

int resolve(int expected) {
    return expected == ompMax ? omp_get_max_threads() : expected;
}

} // namespace

TEST_F(WorldSettings, NewWorldsReadTheThreadCountAndGpuIndices) {
    const StoredSettings cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, ompMax, ompMax, {}},
        {"six threads, two GPUs", QVariant(6), QVariant("0 1 "), 6, 6, {0, 1}},
        {"-1 means all threads", QVariant(-1), QVariant(""), -1, ompMax, {}},
        {"zero threads would stall the loops", QVariant(0), std::nullopt, ompMax, ompMax, {}},
        {"negative other than -1", QVariant(-5), std::nullopt, ompMax, ompMax, {}},
        {"text that is not a number", QVariant("many"), std::nullopt, ompMax, ompMax, {}},
        {"doubled and trailing spaces", std::nullopt, QVariant("0  2 "), ompMax, ompMax, {0, 2}},
        {"a letter reads as device 0", std::nullopt, QVariant("a 1"), ompMax, ompMax, {0, 1}},
        {"a single index without space", std::nullopt, QVariant("3"), ompMax, ompMax, {3}},
        {"more threads than the thread library can start: the loops take the bound", QVariant(100000),
         std::nullopt, 100000, World::maxThreads, {}},
    };
    for (const StoredSettings& c : cases) {
        QSettings settings = store();
        settings.clear();
        if (c.ncpu) {
            settings.setValue("Ncpu", *c.ncpu);
        }
        if (c.gpuIds) {
            settings.setValue("GPUids", *c.gpuIds);
        }
        settings.sync();

        const World world;
        EXPECT_EQ(world.Ncpu, resolve(c.expectedNcpu)) << c.what;
        EXPECT_EQ(world.getNcpu(), resolve(c.expectedGetNcpu)) << c.what;
        EXPECT_GE(world.getNcpu(), 1) << c.what;
        EXPECT_EQ(world.getGPUids(), c.expectedGpuIds) << c.what;
    }
}

TEST_F(WorldSettings, PersistedChoicesReachTheNextWorld) {
    World first;
    first.setGPUids({3, 1}, true);
    first.setNcpu(-1, true);
    EXPECT_EQ(store().value("GPUids").toString(), QString("3 1 "));
    EXPECT_EQ(store().value("Ncpu").toInt(), -1);

    const World second;
    EXPECT_EQ(second.getGPUids(), (std::vector<int>{3, 1}));
    EXPECT_EQ(second.Ncpu, -1);
    EXPECT_EQ(second.getNcpu(), omp_get_max_threads());

    first.setGPUids({}, true);
    first.setNcpu(3, true);
    EXPECT_EQ(store().value("GPUids").toString(), QString(""));
    const World third;
    EXPECT_TRUE(third.getGPUids().empty());
    EXPECT_EQ(third.getNcpu(), 3);
}

TEST_F(WorldSettings, UnpersistedChoicesStayWithTheirWorld) {
    World world;
    world.setNcpu(2, false);
    world.setGPUids({5}, false);
    EXPECT_EQ(world.getNcpu(), 2);
    EXPECT_EQ(world.getGPUids(), std::vector<int>{5});
    EXPECT_FALSE(store().contains("Ncpu"));
    EXPECT_FALSE(store().contains("GPUids"));
    world.setNcpu(0, false);
    EXPECT_EQ(world.getNcpu(), omp_get_max_threads());
}

TEST_F(WorldSettings, DirectoriesAreTakenAsGiven) {
    World world;
    world.setDirectories("../resources", "/no/such/project/");
    EXPECT_EQ(world.resourcesDir, "../resources");
    EXPECT_EQ(world.projectDir, "/no/such/project/");
}
