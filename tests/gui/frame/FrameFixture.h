#pragma once

#include "SceneFixture.h"
#include "widgets/GuiMetaTypes.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidgetItem.h"
#include "mesh/MeshManager.h"

#include <boost/filesystem/operations.hpp>

#include <QDeadlineTimer>
#include <QTest>

// The scene editor on the scene fixture's World ("Body" with "Body#1" and "Hole", and "Plate"), the mesh
// manager pointed at the project's data folder and the resources' meshes.
class FrameFixture : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        registerGuiMetaTypes();
        dataDir = dir.path() / "project" / "data";
        boost::filesystem::create_directories(dataDir);
        MeshManager::getInstance().reset(dataDir.string(),
                                         (boost::filesystem::path(QUILLON_RESOURCES_DIR) / "meshes").string());
        scene.setWorld(&world);
        scene.updateTree();
        scene.resize(520, 900);
    }
    void TearDown() override { EXPECT_TRUE(waitForReadings()); }

    // Runs the event loop until every mesh reading has ended; false after 20 s.
    bool waitForReadings() {
        QDeadlineTimer deadline(20000);
        while (scene.readingsRunning() > 0 && !deadline.hasExpired()) {
            QTest::qWait(5);
        }
        QTest::qWait(5);
        return scene.readingsRunning() == 0;
    }

    SceneTreeWidget& tree() { return *scene.getTree(); }
    SceneElementPropertiesWidget& panel() { return *scene.getProperties(); }

    // The tree item of the object at (c, s), s -1 for the component.
    QTreeWidgetItem* item(size_t c, int s) {
        return s < 0 ? static_cast<QTreeWidgetItem*>(tree().findComponentItem(c))
                     : static_cast<QTreeWidgetItem*>(tree().findSubComponentItem(c, static_cast<size_t>(s)));
    }
    QTreeWidgetItem* topItem(const QString& text) {
        const auto found = tree().findItems(text, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.front();
    }

    boost::filesystem::path dataDir;
    SceneWidget scene;
};
