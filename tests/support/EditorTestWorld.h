// The World that editor tests edit: a project folder of its own with its projections and reconstruction
// folders, and one small scan (one radiograph of 8 x 4 pixels, no flat or dark image), so that a test makes
// every edit ask first by writing that radiograph, or a reconstruction, on disk.
#pragma once

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <string>

class EditorTestWorld : public ::testing::Test {
protected:
    void SetUp() override {
        world.setDirectories(std::string(), (dir.path() / "project").string());
        world.projectionsDirectory = (dir.path() / "project" / "projections").string();
        world.reconstructionDirectory = (dir.path() / "project" / "reconstruction").string();
        boost::filesystem::create_directories(world.projectionsDirectory);
        world.n = 1;
        world.Nrefs = 0;
        world.Ndarks = 0;
        world.width = 8;
        world.height = 4;
    }

    // The scan's one radiograph, of the detector's size: every projection edit asks first.
    void writeRadiograph() {
        writeToTiffFile(boost::filesystem::path(world.projectionsDirectory) / "proj_0000.tif",
                        *createMemoryImage(UINT16, world.width, world.height, 1));
    }
    // A reconstructed volume: every reconstruction edit asks first.
    void writeReconstruction() {
        boost::filesystem::create_directories(world.reconstructionDirectory);
        writeFile(boost::filesystem::path(world.reconstructionDirectory) / "rec_2x2x1.raw", std::string(16, '\0'));
    }

    TempDir dir;
    World world;
};
