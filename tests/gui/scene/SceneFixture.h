#pragma once

#include "support/TempDir.h"
#include "world/World.h"

#include <gtest/gtest.h>

// The process's periodic table loaded from the generated resources, with the builtin catalogue and a user
// catalogue file in a temporary folder (emptied for each test).
void loadPeriodicTableOnce();

// A World with two components: "Body" (a sphere with sub-components "Body#1", a cube, and "Hole", a cylinder)
// and "Plate" (a mesh component without meshes).
void addSampleComponents(World& world);

class QString;
class QTreeWidgetItem;
class SceneTreeWidget;

// Commits a rename in the tree's name editor, as a user typing and pressing Enter.
void typeName(SceneTreeWidget& tree, QTreeWidgetItem* item, const QString& name);

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override;
    // Writes a radiograph into the projections folder, so that every guarded edit asks first.
    void writeRadiograph();

    TempDir dir;
    World world;
};
