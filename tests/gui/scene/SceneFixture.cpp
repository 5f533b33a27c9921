/*
 * Prepares the state that the scene and material tests start from: a loaded periodic table, a
 * small World with sample components, and project folders below a temporary directory. SetUp loads
 * the table first, then points the World at its folders and fills in the geometry and the
 * components. A test can then add a radiograph or rename a tree item through the editor.
 */
#include "SceneFixture.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "world/PeriodicTable.h"

#include <boost/filesystem/operations.hpp>

#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include <QLineEdit>
#include <QMetaType>
#include <QTest>

namespace fs = boost::filesystem;

void loadPeriodicTableOnce() {
    // Static, so that the folder stays in place between calls while the process-wide table may
    // still refer to the user file.
    static TempDir userFolder;
    static bool loaded = false;
    PeriodicTable& table = PeriodicTable::getInstance(false);
    if (!loaded) {
        table.load(QUILLON_RESOURCES_DIR);
        loaded = true;
    }
    // Removing the file before the reload keeps entries saved by an earlier test out of the
    // catalogue; remove does not fail if there is no file.
    fs::remove(userFolder.path() / "user.csv");
    table.loadCompositeMaterials(fs::path(QUILLON_RESOURCES_DIR) / "elements" / "predefined_composite.csv",
                                 userFolder.path() / "user.csv");
}

void addSampleComponents(World& world) {
    SampleComponent body;
    body.name = "Body";
    body.sampleComponentType = 0;
    SampleSubComponent cube;
    cube.name = "Body#1";
    cube.sampleSubComponentType = 4;
    SampleSubComponent hole;
    hole.name = "Hole";
    hole.sampleSubComponentType = 3;
    hole.objectSample.visible = false;
    body.sampleSubComponents = {cube, hole};
    SampleComponent plate;
    plate.name = "Plate";
    plate.sampleComponentType = 2;
    world.sampleComponents = {body, plate};
}

void SceneFixture::SetUp() {
    qRegisterMetaType<size_t>("size_t"); // the object positions the signals carry
    loadPeriodicTableOnce();
    world.setDirectories(QUILLON_RESOURCES_DIR, (dir.path() / "project").string());
    world.projectionsDirectory = (dir.path() / "project" / "projections").string();
    world.reconstructionDirectory = (dir.path() / "project" / "reconstructions").string();
    fs::create_directories(world.projectionsDirectory);
    world.n = 1;
    world.Nrefs = 0;
    world.Ndarks = 0;
    world.width = 8;
    world.height = 4;
    addSampleComponents(world);
}

void SceneFixture::writeRadiograph() {
    // The 8 by 4 pixels match the width and height set in SetUp, which also creates the folder
    // written to.
    writeToTiffFile(fs::path(world.projectionsDirectory) / "proj_0000.tif", *createMemoryImage(UINT16, 8, 4, 1));
}

void typeName(SceneTreeWidget& tree, QTreeWidgetItem* item, const QString& name) {
    tree.setCurrentItem(item, 0);
    tree.editItem(item, 0);
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_NE(editor, nullptr);
    editor->setText(name);
    QTest::keyClick(editor, Qt::Key_Return);
}
