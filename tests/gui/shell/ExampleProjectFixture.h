#pragma once

// The bundled example opened in a shown main window after a tomography and a reconstruction of it: its
// radiographs with their flat and dark images, a volume and the processed stack in the project's "tmp" folder
// (files that only stand for them). Driven as a user drives it: clicks on the scene tree, F2 and typing.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "ProjectOpening.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ExampleProjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QSettings().setValue("version", "1.4.11"); // no version notes when the window is shown
        boost::filesystem::create_directories(project.parent_path());
        boost::filesystem::copy_file(QUILLON_EXAMPLE_PROJECT, project);
        writeRunImages();
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        openProject(*window, project);
        ASSERT_TRUE(world().initialized);
        letTheStateSettle();
    }

    void TearDown() override { EXPECT_TRUE(window->waitForDeletions(30000)); }

    void writeRunImages() const {
        for (const boost::filesystem::path& file : runImages()) {
            writeFile(file, "image");
        }
    }

    std::vector<boost::filesystem::path> runImages() const {
        const boost::filesystem::path folder = project.parent_path();
        return {folder / "projections" / "proj_0000.tif",
                folder / "projections" / "proj_0089.tif",
                folder / "projections" / "ref_0000.tif",
                folder / "projections" / "dark_0000.tif",
                folder / "reconstructions" / "rec_256x256x256.raw",
                folder / "tmp" / "processedProjs_256x256x90.raw"};
    }

    int imagesLeft() const {
        int left = 0;
        for (const boost::filesystem::path& file : runImages()) {
            left += boost::filesystem::exists(file) ? 1 : 0;
        }
        return left;
    }

    // Until the edits so far are recorded and the deletions they started have ended.
    void letTheStateSettle() {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isRecordingPending(); }, 30000));
        EXPECT_TRUE(window->waitForDeletions(30000));
    }

    // A click on the scene tree's entry of the example's copper wire (the cylinder's second sub-component).
    QTreeWidgetItem* clickCopperWire() {
        SceneTreeWidget* sceneTree = tree();
        sceneTree->expandAll();
        QTreeWidgetItem* wire = sceneTree->topLevelItem(1)->child(0)->child(1);
        EXPECT_EQ(wire->text(0), "Copper wire");
        sceneTree->scrollToItem(wire);
        QTest::mouseClick(sceneTree->viewport(), Qt::LeftButton, {}, sceneTree->visualItemRect(wire).center());
        return wire;
    }

    // The copper wire renamed as the user does it: F2 on its entry, the new name typed, Enter.
    void renameCopperWire(const QString& name) {
        QTreeWidgetItem* wire = clickCopperWire();
        tree()->setCurrentItem(wire, 0);
        QTest::keyClick(tree(), Qt::Key_F2);
        auto* editor = tree()->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << "F2 edits the name";
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QString::fromStdString(copperWireName()) == name; }, 30000));
    }

    std::string copperWireName() { return world().sampleComponents[0].sampleSubComponents[1].name; }
    World& world() { return window->currentWorld(); }
    SceneTreeWidget* tree() { return window->findChild<SceneTreeWidget*>(); }
    QString projections() const { return q(project.parent_path() / "projections"); }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    boost::filesystem::path project = dir / "example" / "cylinder-insert.quil";
    std::unique_ptr<MainWindow> window;
};
