#pragma once

#include <QTreeWidgetItem>

#include <cstddef>
#include <functional>

// One item of the scene tree: its kind and the position of the object it stands for. A rename typed in the
// name column is handed to renameFunction instead of changing the item's text; the tree is rebuilt afterwards.
class SceneTreeWidgetItem : public QTreeWidgetItem {
public:
    static constexpr size_t noId = static_cast<size_t>(-1);

    explicit SceneTreeWidgetItem(int type);

    static SceneTreeWidgetItem* createAcquisitionSetup();
    static SceneTreeWidgetItem* createSource();
    static SceneTreeWidgetItem* createDetector();
    static SceneTreeWidgetItem* createScintillator();
    static SceneTreeWidgetItem* createSensor();
    static SceneTreeWidgetItem* createLens();
    static SceneTreeWidgetItem* createPSF();
    static SceneTreeWidgetItem* createSample();
    static SceneTreeWidgetItem* createComponent(size_t componentId);
    static SceneTreeWidgetItem* createSubComponent(size_t componentId, size_t subComponentId);
    static SceneTreeWidgetItem* createReconstruction();
    static SceneTreeWidgetItem* createScatterSimulation();

    void setData(int column, int role, const QVariant& value) override;

    int type;
    size_t componentId = noId;
    size_t subComponentId = noId;
    std::function<void(const QString& oldName, const QString& newName)> renameFunction;
};
