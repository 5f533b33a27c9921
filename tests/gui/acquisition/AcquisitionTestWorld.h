// The World the acquisition-setup editors edit: a project folder of its own, where a test writes a radiograph
// or a reconstruction to make every edit ask first, and spies on the announcements.
#pragma once

#include "core/widgets/SpinBox.h"
#include "core/widgets/WorldAccessor.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/TempDir.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

class AcquisitionTestWorld : public ::testing::Test {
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

    // The one radiograph of the scan on disk, of the detector's size: every projection edit asks first.
    void writeRadiograph() {
        writeToTiffFile(boost::filesystem::path(world.projectionsDirectory) / "proj_0000.tif",
                        *createMemoryImage(UINT16, world.width, world.height, 1));
    }
    // A reconstructed volume on disk: every reconstruction edit asks first.
    void writeReconstruction() {
        boost::filesystem::create_directories(world.reconstructionDirectory);
        writeFile(boost::filesystem::path(world.reconstructionDirectory) / "rec_2x2x1.raw", std::string(16, '\0'));
    }

    template <typename T> static T* child(QWidget& editor, const char* name) {
        T* widget = editor.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Types a text into an entry and presses Enter, as a user does.
    static void type(SpinBox* entry, const QString& text) {
        entry->findChild<QLineEdit*>()->setText(text);
        QTest::keyClick(entry, Qt::Key_Enter);
    }
    // The program's look, so that screenshots show what a user sees.
    static void applyProgramStyle(QWidget& widget) {
        QFile styleSheet(":/dark.qss");
        ASSERT_TRUE(styleSheet.open(QFile::ReadOnly | QFile::Text));
        widget.setStyleSheet(QTextStream(&styleSheet).readAll());
    }

    TempDir dir;
    World world;
    QSignalSpy geometry{WorldAccessor::instance(), &WorldAccessor::onSceneGeometryParamsModified};
    QSignalSpy projection{WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified};
    QSignalSpy other{WorldAccessor::instance(), &WorldAccessor::onOtherParamsModified};
    QSignalSpy reconstructionParams{WorldAccessor::instance(), &WorldAccessor::onReconstructionParamsModified};
    QSignalSpy reconstructionGeometry{WorldAccessor::instance(), &WorldAccessor::onReconstructionGeometryModified};
};
