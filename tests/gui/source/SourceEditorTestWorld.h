// The World both source-editor tests edit: the editors' test World with the generated resources' periodic
// table.
#pragma once

#include "widgets/WorldAccessor.h"
#include "support/EditorTestWorld.h"
#include "world/PeriodicTable.h"

#include <QSignalSpy>

class SourceEditorTestWorld : public EditorTestWorld {
protected:
    void SetUp() override {
        static bool loaded = false;
        if (!loaded) {
            PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR);
            loaded = true;
        }
        EditorTestWorld::SetUp();
        world.resourcesDir = QUILLON_RESOURCES_DIR;
    }

    QSignalSpy geometry{WorldAccessor::instance(), &WorldAccessor::onSceneGeometryParamsModified};
    QSignalSpy projection{WorldAccessor::instance(), &WorldAccessor::onProjectionParamsModified};
};
