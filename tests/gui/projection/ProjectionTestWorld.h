// The World of the projection tab's tests: a project folder of its own, a 16 x 16 detector, a scan of four
// projections with one reference and one dark image, and one aluminium cube of 0.4 mm, which fills the middle
// of the field, so that a radiograph is not one flat value. It passes the World's check.
#pragma once

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/CubeMesh.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

class ProjectionTestWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        const boost::filesystem::path project = dir.path() / "project";
        boost::filesystem::create_directories(project);
        world.setDirectories(QUILLON_RESOURCES_DIR, project.string());
        world.projectionsDirectory = (project / "projections").string();
        world.reconstructionDirectory = (project / "reconstructions").string();
        setSmallScan(world, 16, 16, 4);
        world.setNcpu(1, false);
        world.GPUids.clear();
        world.sampleComponents.push_back(aluminiumCube("cube.stl", 0.2f));
        world.initialized = true;
    }

    // A float image of the detector's size holding `value` everywhere, at folder / name.
    void writeImage(const std::string& path, float value) const {
        MemoryImagePtr image = createMemoryImage(FLOAT32, world.width, world.height, 1);
        auto* pixels = static_cast<float*>(image->getRawDataPtr(0, 0));
        std::fill(pixels, pixels + world.width * world.height, value);
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
        writeToTiffFile(path, *image);
    }

    // The whole scan on disk, as a finished run leaves it.
    void writeScan() const {
        for (int i = 0; i < world.n; ++i) {
            writeImage(world.projectionsDirectory + "/" + imageSeriesFileName("proj_", i, ".tif"), 100.0f + i);
        }
        writeImage(world.projectionsDirectory + "/ref_0000.tif", 200.0f);
        writeImage(world.projectionsDirectory + "/dark_0000.tif", 10.0f);
    }

    TempDir dir;
    World world;
};
