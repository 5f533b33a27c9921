// The World both source-editor tests edit: the generated periodic table, a project folder of its own and one
// small projection, so a radiograph written on disk makes every edit ask first.
#pragma once

#include "core/widgets/WorldAccessor.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QSignalSpy>

#include <gtest/gtest.h>

class SourceEditorTestWorld : public ::testing::Test {
protected:
    void SetUp() override {
        static bool loaded = false;
        if (!loaded) {
            PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
            loaded = true;
        }
        world.setDirectories(QUILLON_RESOURCES_DIR, (dir.path() / "project").string());
        world.projectionsDirectory = (dir.path() / "project" / "projections").string();
        boost::filesystem::create_directories(world.projectionsDirectory);
        world.n = 1;
        world.Nrefs = 0;
        world.Ndarks = 0;
        world.width = 8;
        world.height = 4;
    }

    // A radiograph on disk, so that every edit asks first.
    void writeRadiograph() {
        writeToTiffFile(boost::filesystem::path(world.projectionsDirectory) / "proj_0000.tif",
                        *createMemoryImage(UINT16, 8, 4, 1));
    }

    TempDir dir;
    World world;
    QSignalSpy geometry{WorldAccessor::instance(), &WorldAccessor::onSceneGeometryParamsModified};
    QSignalSpy projection{WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified};
};
