#pragma once

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ui {
class SceneForm;
}
class Mesh;
class ObjectSample;
class SceneElementPropertiesWidget;
class SceneTreeWidget;
class World;

// The scene editor: the scene tree above the properties panel. It holds no data: it edits the one World in
// place and turns the requests of the tree and of the panel (select, delete, rename, show or hide, centre,
// add components and meshes) into changes of that World, keeping the tree, the panel and, through its
// signals, the 3-D view in step.
//
// Mesh files are read on a thread per operation. The reading worker gets the shared meshes to read, never the
// object; when it ends, the record is found again by its object's id, so an undo or a deletion meanwhile only
// makes the result land nowhere.
class SceneWidget : public QWidget {
    Q_OBJECT

public:
    explicit SceneWidget(QWidget* parent = nullptr);
    ~SceneWidget() override;

    // Accepted once; throws std::runtime_error when a World is set already.
    void setWorld(World* world);
    void setPropertiesEnabled(bool enabled);
    void updateTree();
    void updateProperties();
    void updateTransformation();
    void setSelectedObjects(const std::vector<uint64_t>& ids);

    SceneTreeWidget* getTree() const;
    SceneElementPropertiesWidget* getProperties() const;
    // Mesh readings started and not yet ended.
    int readingsRunning() const { return readings; }

    // Working operations of the adding requests (file lists in UTF-8).
    void addComponent(const std::vector<std::string>& meshFiles, int type);
    void addSubComponent(size_t componentId, const std::vector<std::string>& meshFiles, int type);
    void addMeshesToComponent(size_t componentId, const std::vector<std::string>& meshFiles);
    void addMeshesToSubComponent(size_t componentId, size_t subComponentId, const std::vector<std::string>& meshFiles);

    void updateSelection();
    void deleteObjects(std::vector<std::pair<size_t, int>> selection);
    void renameObject(size_t componentId, int sampleSubComponentId, const QString& newName);
    void toggleVisibility(size_t componentId, int sampleSubComponentId);
    void hideAllButThis(size_t componentId, int sampleSubComponentId);
    void centerComponent(size_t componentId);
    void centerSubComponent(size_t componentId, size_t subComponentId);

    void addSphereComponent();
    void addCylinderComponent();
    void addCubeComponent();
    void addCrackComponent();
    void addMeshComponent();
    void addSphereSubComponent(size_t componentId);
    void addCylinderSubComponent(size_t componentId);
    void addCubeSubComponent(size_t componentId);
    void addCrackSubComponent(size_t componentId);
    void addMeshSubComponent(size_t componentId);
    void selectMeshesForComponent(size_t componentId);
    void selectMeshesForSubComponent(size_t componentId, size_t subComponentId);

signals:
    void transformationChange();
    void colorChange();
    void displayModeChange();
    void objectSelectionChanged(std::vector<uint64_t> selection);
    void objectsChange();
    void objectRenamed();

protected:
    void changeEvent(QEvent* event) override;

private:
    // What an ended reading needs to find its record and to undo a failed import.
    struct Reading;

    bool guard() const;
    // The chosen files, in the dialog's order; empty when cancelled.
    std::vector<std::string> chooseMeshFiles(const QString& title);
    // The mesh name of one file under the copy rule and the current copy setting.
    std::string meshNameFor(const std::string& file) const;
    void addMeshes(ObjectSample& object, const std::vector<std::string>& meshFiles, bool newRecord);
    void startReading(ObjectSample& object, bool newRecord);
    void endReading(const std::shared_ptr<Reading>& reading);
    // Every mesh of the object is read (none is being read now).
    bool meshesReady(const ObjectSample& object) const;
    // The position of the object with that id: (component, -1) or (component, sub-component); false when gone.
    bool findObject(uint64_t id, size_t& componentId, int& subComponentId) const;
    void addPrimitiveComponent(int type);
    void addPrimitiveSubComponent(size_t componentId, int type);

    std::unique_ptr<Ui::SceneForm> ui;
    World* world = nullptr;
    int readings = 0;
    uint64_t readingsStarted = 0;
    // Meshes a running worker is reading: never handed to a second worker at the same time.
    std::set<const Mesh*> meshesBeingRead;
};
