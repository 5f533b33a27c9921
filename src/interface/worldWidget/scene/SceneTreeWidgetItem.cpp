/*
 * Builds the items of the scene tree and intercepts renames. The create functions fix an item's
 * kind, and for a component or sub-component also its position ids and the editable flag; the item
 * comes back without a parent, for the caller to place. setData() sits between the tree's name
 * editor and the item's text, passing an edit to renameFunction once one is set.
 */
#include "interface/worldWidget/scene/SceneTreeWidgetItem.h"

#include "interface/worldWidget/scene/SceneItemType.h"

// Qt's own type() gives the same value for these items; the kind lives in the field type, which
// hides that method.
SceneTreeWidgetItem::SceneTreeWidgetItem(int kind) : QTreeWidgetItem(QTreeWidgetItem::Type), type(kind) {}

SceneTreeWidgetItem* SceneTreeWidgetItem::createAcquisitionSetup() {
    return new SceneTreeWidgetItem(SceneItemType::AcquisitionSetup);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createSource() {
    return new SceneTreeWidgetItem(SceneItemType::Source);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createDetector() {
    return new SceneTreeWidgetItem(SceneItemType::Detector);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createScintillator() {
    return new SceneTreeWidgetItem(SceneItemType::Scintillator);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createSensor() {
    return new SceneTreeWidgetItem(SceneItemType::Sensor);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createLens() {
    return new SceneTreeWidgetItem(SceneItemType::Lens);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createPSF() {
    return new SceneTreeWidgetItem(SceneItemType::PSF);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createSample() {
    return new SceneTreeWidgetItem(SceneItemType::Sample);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createComponent(size_t componentId) {
    auto* item = new SceneTreeWidgetItem(SceneItemType::Component);
    item->componentId = componentId;
    // Qt leaves a tree item uneditable by default, so without this flag no name editor would open.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createSubComponent(size_t componentId, size_t subComponentId) {
    auto* item = new SceneTreeWidgetItem(SceneItemType::SubComponent);
    item->componentId = componentId;
    item->subComponentId = subComponentId;
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    return item;
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createReconstruction() {
    return new SceneTreeWidgetItem(SceneItemType::Reconstruction);
}

SceneTreeWidgetItem* SceneTreeWidgetItem::createScatterSimulation() {
    return new SceneTreeWidgetItem(SceneItemType::ScatterSimulation);
}

void SceneTreeWidgetItem::setData(int column, int role, const QVariant& value) {
    // Text written before renameFunction is set, or with another role or column, reaches the base
    // class below and is stored as usual.
    if (column == 0 && role == Qt::EditRole && renameFunction) {
        // The text stays: the rebuild after the rename shows the accepted name or brings the old one back.
        renameFunction(data(0, Qt::EditRole).toString(), value.toString());
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}
