/*
 * Joins the scene tree to the properties panel and carries out on the World what either of them
 * asks for. A selection in the tree passes through updateSelection() to the panel, while
 * setSelectedObjects() brings a selection given by object ids back to the tree. The slots that
 * delete, centre or add objects ask guard() before they change the World, then refresh the tree or
 * panel and announce the change. Added meshes are read on a worker thread: startReading() marks
 * them in meshesBeingRead, and endReading(), back on the widget's thread, unmarks them, drops what
 * could not be read and refreshes tree and panel. Nearly everything here reads the World, so
 * setWorld() has to be called first.
 */
#include "interface/worldWidget/frame/SceneWidget.h"

#include "ui_SceneForm.h"

#include "core/ErrorReporting.h"
#include "core/WorkerThreads.h"
#include "core/Logger.h"
#include "widgets/GuiMetaTypes.h"
#include "widgets/WorldAccessor.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/scene/SceneItemType.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidgetItem.h"
#include "mesh/MeshFileCopy.h"
#include "mesh/MeshManager.h"
#include "mesh/MeshReadWorker.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QThread>

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

// The numbers are the same ones the records keep as their component type, so they must agree with
// the add functions below. Type 2 marks a record made from the user's own files; it has no
// built-in mesh and gives null, like any other number not listed.
const char* primitiveMesh(int type) {
    switch (type) {
    case 0:
        return "sphere_d1mm.stl";
    case 1:
        return "wedge_1mm.stl";
    case 3:
        return "cylinder_1mm.stl";
    case 4:
        return "cube_1mm.stl";
    default:
        return nullptr;
    }
}

// type must be one for which primitiveMesh() has a file, since its result goes straight into the
// path. Type 0 gives sphere_d1mm.stl inside the manager's meshesDir.
std::vector<std::string> primitiveFiles(int type) {
    return {(fs::path(MeshManager::getInstance().meshesDir) / primitiveMesh(type)).string()};
}

// Judges by the last suffix only and knows two spellings: "part.v2.stl" and "PART.STL" pass,
// "part.Stl" does not.
bool readableFormat(const fs::path& name) {
    const std::string extension = name.extension().string();
    return extension == ".stl" || extension == ".STL";
}

} // namespace

// What one mesh reading has to remember between startReading() and endReading(). The handlers of
// the worker's signals share it through a shared_ptr; they run on the widget's thread, so its
// lists need no lock.
struct SceneWidget::Reading {
    // The record is remembered by id and not by address or position: while the worker reads, the
    // user can add or delete components, which moves the records in their vectors.
    uint64_t objectId = 0;
    // True when the record was created for this reading; endReading() then erases it if no mesh is
    // left in it.
    bool newRecord = false;
    uint64_t sequence = 0;           // readings in the order they were started
    MeshReadWorker::MeshMap meshes;  // handed to the worker
    MeshReadWorker::MeshMap refused; // never handed to it: no reader for their format
    QStringList errors;
    QStringList notClosed; // meshes read whose surface has holes
};

// Brings the tree's and the panel's requests to the same slots, so an action behaves alike
// wherever it was started. Signals of the panel that concern the rest of the program are passed on
// unchanged.
SceneWidget::SceneWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::SceneForm>()) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Scene widget created";
    // Done before the connections, since one of them is queued and a queued call needs argument
    // types known to Qt's meta-type system.
    registerGuiMetaTypes();
    ui->setupUi(this);
    SceneTreeWidget* tree = ui->sceneTreeWidget;
    SceneElementPropertiesWidget* panel = ui->sceneElementPropertiesWidget;

    connect(tree, &QTreeWidget::itemSelectionChanged, this, &SceneWidget::updateSelection);
    // Queued from the tree: a click on an item's delete icon arrives inside that item's own event handling,
    // and the deletion rebuilds the tree.
    connect(tree, &SceneTreeWidget::onDelete, this, &SceneWidget::deleteObjects, Qt::QueuedConnection);
    // Direct, unlike the tree's: the button that sends this belongs to the panel's tool bar, which
    // showNothing() hides but does not destroy.
    connect(panel, &SceneElementPropertiesWidget::onDelete, this, &SceneWidget::deleteObjects);
    connect(tree, &SceneTreeWidget::centerComponent, this, &SceneWidget::centerComponent);
    connect(panel, &SceneElementPropertiesWidget::centerComponent, this, &SceneWidget::centerComponent);
    connect(tree, &SceneTreeWidget::centerSubComponent, this, &SceneWidget::centerSubComponent);
    connect(panel, &SceneElementPropertiesWidget::centerSubComponent, this, &SceneWidget::centerSubComponent);
    connect(tree, &SceneTreeWidget::visibleModeChange, this, &SceneWidget::toggleVisibility);
    connect(tree, &SceneTreeWidget::hideAllButThis, this, &SceneWidget::hideAllButThis);
    connect(tree, &SceneTreeWidget::reNameObject, this, &SceneWidget::renameObject);

    connect(tree, &SceneTreeWidget::onAddMeshComponent, this, &SceneWidget::addMeshComponent);
    connect(tree, &SceneTreeWidget::onAddSphereComponent, this, &SceneWidget::addSphereComponent);
    connect(tree, &SceneTreeWidget::onAddCylinderComponent, this, &SceneWidget::addCylinderComponent);
    connect(tree, &SceneTreeWidget::onAddCubeComponent, this, &SceneWidget::addCubeComponent);
    connect(tree, &SceneTreeWidget::onAddCrackComponent, this, &SceneWidget::addCrackComponent);
    connect(tree, &SceneTreeWidget::onAddMeshSubComponent, this, &SceneWidget::addMeshSubComponent);
    connect(tree, &SceneTreeWidget::onAddSphereSubComponent, this, &SceneWidget::addSphereSubComponent);
    connect(tree, &SceneTreeWidget::onAddCylinderSubComponent, this, &SceneWidget::addCylinderSubComponent);
    connect(tree, &SceneTreeWidget::onAddCubeSubComponent, this, &SceneWidget::addCubeSubComponent);
    connect(tree, &SceneTreeWidget::onAddCrackSubComponent, this, &SceneWidget::addCrackSubComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddMeshComponent, this, &SceneWidget::addMeshComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddSphereComponent, this, &SceneWidget::addSphereComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddCylinderComponent, this, &SceneWidget::addCylinderComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddCubeComponent, this, &SceneWidget::addCubeComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddCrackComponent, this, &SceneWidget::addCrackComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddMeshSubComponent, this, &SceneWidget::addMeshSubComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddSphereSubComponent, this, &SceneWidget::addSphereSubComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddCylinderSubComponent, this,
            &SceneWidget::addCylinderSubComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddCubeSubComponent, this, &SceneWidget::addCubeSubComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddCrackSubComponent, this, &SceneWidget::addCrackSubComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddMeshesToComponent, this, &SceneWidget::selectMeshesForComponent);
    connect(panel, &SceneElementPropertiesWidget::onAddMeshesToSubComponent, this,
            &SceneWidget::selectMeshesForSubComponent);

    connect(panel, &SceneElementPropertiesWidget::transformationChange, this, &SceneWidget::transformationChange);
    connect(panel, &SceneElementPropertiesWidget::colorChange, this, &SceneWidget::colorChange);
    connect(panel, &SceneElementPropertiesWidget::displayModeChange, this, &SceneWidget::displayModeChange);
    connect(panel, &SceneElementPropertiesWidget::objectSelectionChanged, this, &SceneWidget::objectSelectionChanged);
    connect(panel, &SceneElementPropertiesWidget::objectsChange, this, &SceneWidget::objectsChange);

    // The state is the one the destructor saved. Without one the height is split evenly: 480
    // pixels give 240 to each half.
    const QByteArray state = QSettings().value("sceneSplitter").toByteArray();
    if (!state.isEmpty()) {
        ui->splitter->restoreState(state);
    } else {
        ui->splitter->setSizes({height() / 2, height() / 2});
    }
}

SceneWidget::~SceneWidget() {
    QSettings().setValue("sceneSplitter", ui->splitter->saveState());
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Scene widget destroyed";
}

void SceneWidget::setWorld(World* newWorld) {
    if (world) {
        THROW_WITH_STACKTRACE(std::runtime_error, "setWorld should be called only once.");
    }
    // The panel has the same once-only rule, so both get the World here, in one step.
    world = newWorld;
    ui->sceneElementPropertiesWidget->setWorld(newWorld);
}

SceneTreeWidget* SceneWidget::getTree() const {
    return ui->sceneTreeWidget;
}

SceneElementPropertiesWidget* SceneWidget::getProperties() const {
    return ui->sceneElementPropertiesWidget;
}

void SceneWidget::setPropertiesEnabled(bool enabled) {
    ui->sceneElementPropertiesWidget->setEnabled(enabled);
}

void SceneWidget::updateTree() {
    ui->sceneTreeWidget->updateWorld(*world);
}

void SceneWidget::updateProperties() {
    ui->sceneElementPropertiesWidget->updateUI();
}

void SceneWidget::updateTransformation() {
    ui->sceneElementPropertiesWidget->updateTransformation();
}

// retranslateUi() covers only the texts of the form. The tree's items are made by updateTree(), so
// they are rebuilt, provided a World is already set.
void SceneWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        if (world) {
            updateTree();
        }
        return;
    }
    QWidget::changeEvent(event);
}

// Asks before an edit that would make existing projections out of date. Callers must ask before
// they touch the World and leave it as it is when this returns false.
bool SceneWidget::guard() const {
    return WorldAccessor::confirmProjectionsDeletion(*world);
}

// Turns the tree's selection into the matching show call on the panel, then announces the ids of
// the selected components or sub-components. The tree can be older than the World, so each
// position is checked before it is used.
void SceneWidget::updateSelection() {
    SceneElementPropertiesWidget* panel = ui->sceneElementPropertiesWidget;
    std::vector<SceneTreeWidgetItem*> items;
    for (QTreeWidgetItem* item : ui->sceneTreeWidget->selectedItems()) {
        items.push_back(static_cast<SceneTreeWidgetItem*>(item));
    }
    std::vector<uint64_t> ids;
    // Gives the object at a position, with s below 0 for the component's own object, or null when
    // the World has no such position.
    auto objectOf = [this](size_t c, int s) -> const ObjectSample* {
        if (c >= world->sampleComponents.size()) {
            return nullptr;
        }
        const SampleComponent& component = world->sampleComponents[c];
        if (s < 0) {
            return &component.objectSample;
        }
        return static_cast<size_t>(s) < component.sampleSubComponents.size()
                   ? &component.sampleSubComponents[s].objectSample
                   : nullptr;
    };

    if (items.empty()) {
        panel->showNothing();
    } else if (items.size() == 1) {
        SceneTreeWidgetItem* item = items.front();
        switch (item->type) {
        case SceneItemType::AcquisitionSetup:
            panel->showAcquisitionChain();
            break;
        case SceneItemType::Source:
            panel->showSource();
            break;
        case SceneItemType::Detector:
            panel->showDetector();
            break;
        case SceneItemType::Scintillator:
            panel->showScintillator();
            break;
        case SceneItemType::Sensor:
            panel->showCamera();
            break;
        case SceneItemType::Lens:
            panel->showLens();
            break;
        case SceneItemType::PSF:
            panel->showPSF();
            break;
        case SceneItemType::Sample:
            panel->showSample();
            break;
        case SceneItemType::Component:
        case SceneItemType::SubComponent: {
            // Components and sub-components share this branch; -1 stands for the component itself,
            // as in the rest of the selection code.
            const int s = item->type == SceneItemType::Component ? -1 : static_cast<int>(item->subComponentId);
            const ObjectSample* object = objectOf(item->componentId, s);
            if (!object) {
                panel->showNothing();
                break;
            }
            if (s < 0) {
                // The editor is shown but disabled while a mesh of the object is unread or being
                // read. endReading() calls this function again, which enables it once the meshes
                // are there.
                panel->showComponent(item->componentId, meshesReady(*object));
            } else {
                panel->showSubComponent(item->componentId, item->subComponentId, meshesReady(*object));
            }
            ids.push_back(object->getId());
            break;
        }
        case SceneItemType::Reconstruction:
            panel->showReconstruction();
            break;
        case SceneItemType::ScatterSimulation:
            panel->showMonteCarlo();
            break;
        default:
            panel->showNothing();
        }
    } else if (items.front()->type == SceneItemType::Component) {
        // With several items the first one decides the kind, and a single misfit empties the whole
        // list: two components selected together with a sub-component show nothing, not the two
        // components.
        std::vector<size_t> positions;
        for (SceneTreeWidgetItem* item : items) {
            const ObjectSample* object =
                item->type == SceneItemType::Component ? objectOf(item->componentId, -1) : nullptr;
            if (!object) {
                positions.clear();
                ids.clear();
                break;
            }
            positions.push_back(item->componentId);
            ids.push_back(object->getId());
        }
        positions.empty() ? panel->showNothing() : panel->showComponents(positions);
    } else if (items.front()->type == SceneItemType::SubComponent) {
        // The panel's function takes one component position, so all items must be sub-components
        // of the first one's parent. Sub-components 0 and 2 of component 1 are shown together;
        // adding one from component 3 clears the panel.
        const size_t c = items.front()->componentId;
        std::vector<size_t> positions;
        for (SceneTreeWidgetItem* item : items) {
            const ObjectSample* object = item->type == SceneItemType::SubComponent && item->componentId == c
                                             ? objectOf(c, static_cast<int>(item->subComponentId))
                                             : nullptr;
            if (!object) {
                positions.clear();
                ids.clear();
                break;
            }
            positions.push_back(item->subComponentId);
            ids.push_back(object->getId());
        }
        positions.empty() ? panel->showNothing() : panel->showSubComponents(c, positions);
    } else {
        panel->showNothing();
    }
    emit objectSelectionChanged(ids);
}

// The way back from object ids to the tree. Ids are looked up in the World and turned into
// positions: if id 7 belongs to the second sub-component of component 0, the tree is given (0, 1).
// Ids that name no object are skipped.
void SceneWidget::setSelectedObjects(const std::vector<uint64_t>& ids) {
    std::vector<std::pair<size_t, int>> selection;
    auto listed = [&ids](const ObjectSample& object) {
        return std::find(ids.begin(), ids.end(), object.getId()) != ids.end();
    };
    for (size_t c = 0; c < world->sampleComponents.size(); ++c) {
        const SampleComponent& component = world->sampleComponents[c];
        if (listed(component.objectSample)) {
            selection.emplace_back(c, -1);
        }
        for (size_t s = 0; s < component.sampleSubComponents.size(); ++s) {
            if (listed(component.sampleSubComponents[s].objectSample)) {
                selection.emplace_back(c, static_cast<int>(s));
            }
        }
    }
    if (ids.empty()) {
        // No object selected in the view (a click on empty space): the tree and the panel let go of theirs
        // too, so that all three show one selection. A selection without objects (the source, ...) stays;
        // so does any selection when the ids name no object here.
        SceneTreeWidget* tree = ui->sceneTreeWidget;
        const QList<QTreeWidgetItem*> items = tree->selectedItems();
        const bool objectSelected = std::any_of(items.begin(), items.end(), [](QTreeWidgetItem* item) {
            const auto* sceneItem = dynamic_cast<SceneTreeWidgetItem*>(item);
            return sceneItem && (sceneItem->type == SceneItemType::Component ||
                                 sceneItem->type == SceneItemType::SubComponent);
        });
        if (objectSelected) {
            tree->clearSelection();
        }
        return;
    }
    ui->sceneTreeWidget->setSelectedItems(selection);
}

// Asks twice, about the projections and about the deletion itself, and changes nothing until both
// are agreed to. The list is taken by value because it is sorted here. It must not hold a pair
// twice: after (1, -1) is erased, another component has moved into position 1.
void SceneWidget::deleteObjects(std::vector<std::pair<size_t, int>> selection) {
    if (!guard()) {
        return;
    }
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(tr("Seleted items will be delete"));
    box.setInformativeText("Do you want to proceed with deletion ?");
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Ok) {
        return;
    }
    // From the highest position down, so that every position still to come stays valid and a component's
    // listed sub-components go before the component itself.
    std::sort(selection.begin(), selection.end());
    std::reverse(selection.begin(), selection.end());
    std::vector<SampleComponent>& components = world->sampleComponents;
    for (const auto& [c, s] : selection) {
        if (c >= components.size()) {
            continue; // a stale request: the tree was older than the World
        }
        // A negative s takes the whole component, and its remaining sub-components go with it.
        if (s < 0) {
            components.erase(components.begin() + static_cast<std::ptrdiff_t>(c));
        } else if (static_cast<size_t>(s) < components[c].sampleSubComponents.size()) {
            components[c].sampleSubComponents.erase(components[c].sampleSubComponents.begin() + s);
        }
    }
    // The editor shown holds positions that the erasing has shifted, so it is closed before the
    // tree is rebuilt and others react to the change.
    ui->sceneElementPropertiesWidget->showNothing();
    updateTree();
    emit objectsChange();
    WorldAccessor::emitProjectionParamsModified();
}

// Gives a component or sub-component a new name unless it is taken. Component names are compared
// across the World, sub-component names only within their parent, so two components may each have
// a sub-component of the same name. No guard() here: the images do not depend on names.
void SceneWidget::renameObject(size_t componentId, int sampleSubComponentId, const QString& newName) {
    // A rename moves nothing: what was selected is selected again once the tree is rebuilt.
    std::vector<std::pair<size_t, int>> selected;
    for (QTreeWidgetItem* treeItem : ui->sceneTreeWidget->selectedItems()) {
        const auto* item = static_cast<SceneTreeWidgetItem*>(treeItem);
        if (item->type == SceneItemType::Component) {
            selected.emplace_back(item->componentId, -1);
        } else if (item->type == SceneItemType::SubComponent) {
            selected.emplace_back(item->componentId, static_cast<int>(item->subComponentId));
        }
    }
    const std::string name = newName.toStdString();
    if (componentId < world->sampleComponents.size()) {
        SampleComponent& component = world->sampleComponents[componentId];
        if (sampleSubComponentId < 0) {
            if (world->hasComponent(name)) {
                QMessageBox::warning(this, tr("Can't rename sample component"),
                                     tr("Can't rename sample component, another sample component with same "
                                        "name %1 already exists")
                                         .arg(newName));
            } else {
                component.setName(name);
                emit objectRenamed();
            }
        } else if (static_cast<size_t>(sampleSubComponentId) < component.sampleSubComponents.size()) {
            if (component.hasSubComponent(name)) {
                QMessageBox::warning(
                    this, tr("Can't rename subcomponent"),
                    tr("Can't rename subcomponent, another subcomponent with same name %1 already exists")
                        .arg(newName));
            } else {
                component.sampleSubComponents[sampleSubComponentId].name = name;
                emit objectRenamed();
            }
        }
    }
    // Done after a refusal too: the World still holds the old name, and rebuilding from it
    // replaces whatever was typed into the item.
    updateTree();
    ui->sceneTreeWidget->setSelectedItems(selected);
}

// Flips the flag of a single object; a component's own flag does not touch its sub-components.
// Visibility concerns only the view, so there is no guard() and no notice about projection
// parameters.
void SceneWidget::toggleVisibility(size_t componentId, int sampleSubComponentId) {
    if (componentId >= world->sampleComponents.size()) {
        return;
    }
    SampleComponent& component = world->sampleComponents[componentId];
    ObjectSample* object = &component.objectSample;
    if (sampleSubComponentId >= 0) {
        if (static_cast<size_t>(sampleSubComponentId) >= component.sampleSubComponents.size()) {
            return;
        }
        object = &component.sampleSubComponents[sampleSubComponentId].objectSample;
    }
    object->visible = !object->visible;
    // Changing one icon is enough and, unlike a rebuild of the tree, leaves the selection alone.
    ui->sceneTreeWidget->setVisibleIcon(componentId, sampleSubComponentId, object->visible);
    emit displayModeChange();
}

// Leaves one object visible in the whole World. With (1, -1) that is component 1's own object, and
// even its sub-components are hidden; with (1, 0) component 1's object is hidden and its first
// sub-component shown. A position that matches nothing hides everything.
void SceneWidget::hideAllButThis(size_t componentId, int sampleSubComponentId) {
    for (size_t i = 0; i < world->sampleComponents.size(); ++i) {
        SampleComponent& component = world->sampleComponents[i];
        component.objectSample.visible = i == componentId && sampleSubComponentId == -1;
        ui->sceneTreeWidget->setVisibleIcon(i, -1, component.objectSample.visible);
        for (size_t j = 0; j < component.sampleSubComponents.size(); ++j) {
            ObjectSample& object = component.sampleSubComponents[j].objectSample;
            object.visible = i == componentId && static_cast<int>(j) == sampleSubComponentId;
            ui->sceneTreeWidget->setVisibleIcon(i, static_cast<int>(j), object.visible);
        }
    }
    emit displayModeChange();
}

void SceneWidget::centerComponent(size_t componentId) {
    // The position is tested before guard(), so a stale request ends without asking the user
    // anything.
    if (componentId >= world->sampleComponents.size() || !guard()) {
        return;
    }
    world->sampleComponents[componentId].autoCenter();
    emit transformationChange();
    WorldAccessor::emitProjectionParamsModified();
    // Centring changes only the transformation, so just those values are read again and the rest
    // of the editor stays untouched.
    ui->sceneElementPropertiesWidget->updateTransformation();
}

void SceneWidget::centerSubComponent(size_t componentId, size_t subComponentId) {
    // The order of the tests matters: the component's position protects the indexing in the second
    // one, and the question to the user comes last.
    if (componentId >= world->sampleComponents.size() ||
        subComponentId >= world->sampleComponents[componentId].sampleSubComponents.size() || !guard()) {
        return;
    }
    world->sampleComponents[componentId].sampleSubComponents[subComponentId].autoCenter();
    emit transformationChange();
    WorldAccessor::emitProjectionParamsModified();
    ui->sceneElementPropertiesWidget->updateTransformation();
}

// Adding components and meshes.

void SceneWidget::addPrimitiveComponent(int type) {
    // The type is used twice: it picks the built-in mesh file and is stored in the new record.
    if (guard()) {
        addComponent(primitiveFiles(type), type);
    }
}

void SceneWidget::addSphereComponent() {
    addPrimitiveComponent(0);
}

// A crack starts from the wedge mesh, which is type 1.
void SceneWidget::addCrackComponent() {
    addPrimitiveComponent(1);
}

void SceneWidget::addCylinderComponent() {
    addPrimitiveComponent(3);
}

void SceneWidget::addCubeComponent() {
    addPrimitiveComponent(4);
}

// componentId is checked in addSubComponent(), which ignores a position the World does not have.
void SceneWidget::addPrimitiveSubComponent(size_t componentId, int type) {
    if (guard()) {
        addSubComponent(componentId, primitiveFiles(type), type);
    }
}

void SceneWidget::addSphereSubComponent(size_t componentId) {
    addPrimitiveSubComponent(componentId, 0);
}

void SceneWidget::addCrackSubComponent(size_t componentId) {
    addPrimitiveSubComponent(componentId, 1);
}

void SceneWidget::addCylinderSubComponent(size_t componentId) {
    addPrimitiveSubComponent(componentId, 3);
}

void SceneWidget::addCubeSubComponent(size_t componentId) {
    addPrimitiveSubComponent(componentId, 4);
}

// Makes one component from all chosen files or one from each. The question about the projections
// is asked once, before the file dialog, and not again for each component.
void SceneWidget::addMeshComponent() {
    if (!guard()) {
        return;
    }
    const std::vector<std::string> files =
        chooseMeshFiles(tr("Select mesh file(s) associated to created component(s)"));
    if (files.empty()) {
        return;
    }
    // A single file needs no question and takes the same path as a merge.
    bool merge = true;
    if (files.size() > 1) {
        merge = QMessageBox::question(this, tr("Multiple file selected"),
                                      tr("Do you want to merge selected meshes into a single component ?"),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::No;
    }
    if (merge) {
        addComponent(files, 2);
    } else {
        // Each call creates its own record and starts its own reading. Three files give three
        // components and three readings, and endReading() lets only the one started last move the
        // selection.
        for (const std::string& file : files) {
            addComponent({file}, 2);
        }
    }
    updateTree();
    // The chosen list was not empty, so at least one component has been appended and the last
    // position exists. The rebuild comes first because the tree has no item for it before.
    ui->sceneTreeWidget->selectComponent(world->sampleComponents.size() - 1);
}

void SceneWidget::addMeshSubComponent(size_t componentId) {
    if (!guard()) {
        return;
    }
    const std::vector<std::string> files =
        chooseMeshFiles(tr("Select mesh file(s) associated to created subcomponent"));
    if (!files.empty()) {
        addSubComponent(componentId, files, 2);
    }
}

void SceneWidget::selectMeshesForComponent(size_t componentId) {
    if (!guard()) {
        return;
    }
    const std::vector<std::string> files = chooseMeshFiles(tr("Select mesh file(s) associated to existing component"));
    if (!files.empty()) {
        addMeshesToComponent(componentId, files);
    }
}

void SceneWidget::selectMeshesForSubComponent(size_t componentId, size_t subComponentId) {
    if (!guard()) {
        return;
    }
    const std::vector<std::string> files =
        chooseMeshFiles(tr("Select mesh file(s) associated to created subcomponent"));
    if (!files.empty()) {
        addMeshesToSubComponent(componentId, subComponentId, files);
    }
}

// Returns the chosen paths, or an empty list when the dialog was cancelled; callers then leave the
// World as it is.
std::vector<std::string> SceneWidget::chooseMeshFiles(const QString& title) {
    QSettings settings;
    QString start = settings.value("previousMeshDirectory").toString();
    // Before any folder has been remembered, the dialog starts in the meshes folder of the
    // resources: one level above the program's folder if resources exists there, otherwise two
    // levels above.
    if (start.isEmpty()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        start = (QDir(appDir + "/../resources").exists() ? appDir + "/../resources" : appDir + "/../../resources") +
                "/meshes";
    }
    QFileDialog dialog(nullptr, title, start);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter("(*.ctm *.stl)");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    const QStringList chosen = dialog.selectedFiles();
    // Reached only after an accepted choice, so a cancelled dialog does not change the remembered
    // folder.
    settings.setValue("previousMeshDirectory", QFileInfo(chosen.front()).absolutePath());
    std::vector<std::string> files;
    for (const QString& file : chosen) {
        files.push_back(file.toStdString());
    }
    return files;
}

// Appends a component with a default name, starts reading its meshes and shows its editor. It does
// not call guard() or rebuild the tree; asking first is up to the caller.
void SceneWidget::addComponent(const std::vector<std::string>& meshFiles, int type) {
    // The new number is one above the largest among default names; names given by the user are
    // ignored and gaps are not filled. Indices 0 and 3 lead to 4, and with no default name at all,
    // -1 + 1 gives 0.
    long largest = -1;
    for (const SampleComponent& component : world->sampleComponents) {
        if (!SampleComponent::hasCustomName(component.name)) {
            largest = std::max(largest, SampleComponent::indexFromName(component.name));
        }
    }
    SampleComponent component;
    component.name = SampleComponent::defaultName(static_cast<size_t>(largest + 1));
    component.sampleComponentType = type;
    world->sampleComponents.push_back(component);
    // From here on the record inside the World is used, not the local one that was copied in: the
    // meshes must go into the stored object, and startReading() notes that object's id.
    const size_t c = world->sampleComponents.size() - 1;
    addMeshes(world->sampleComponents[c].objectSample, meshFiles, true);
    ui->sceneElementPropertiesWidget->showComponent(c, true);
}

// Adds a sub-component with a default name, material and scale to an existing component, then
// selects it in the tree. A position past the end does nothing.
void SceneWidget::addSubComponent(size_t componentId, const std::vector<std::string>& meshFiles, int type) {
    if (componentId >= world->sampleComponents.size()) {
        return;
    }
    SampleComponent& parent = world->sampleComponents[componentId];
    // Numbered as in addComponent(), but only among this parent's sub-components, whose default
    // names are built from the parent's name.
    long largest = -1;
    for (const SampleSubComponent& sub : parent.sampleSubComponents) {
        if (!sub.hasCustomName(parent)) {
            largest = std::max(largest, sub.indexFromName(parent));
        }
    }
    SampleSubComponent sub;
    sub.name = SampleSubComponent::defaultName(parent.name, static_cast<size_t>(largest + 1));
    sub.sampleSubComponentType = type;
    sub.bin2parent = true;
    PeriodicTable& table = PeriodicTable::getInstance(true);
    // A new sub-component starts as nitrogen, with the density the periodic table holds for that
    // element, until the user chooses another material.
    sub.objectSample.setMaterialFromFormula("N");
    sub.objectSample.setDensity(table.density(table.atomicNumber("N")));
    // Passing through float makes this 0.00100000004749745 and not the double nearest to 0.001, so
    // an exact comparison with the literal 0.001 fails.
    const double scale = static_cast<float>(0.001);
    sub.objectSample.scale = {scale, scale, scale};
    parent.sampleSubComponents.push_back(sub);
    // As with components, the stored copy is the one that receives the meshes. Only the parent's
    // own list has grown, so the reference to the parent still holds.
    const size_t s = parent.sampleSubComponents.size() - 1;
    addMeshes(parent.sampleSubComponents[s].objectSample, meshFiles, true);
    updateTree();
    ui->sceneTreeWidget->selectSubComponent(componentId, s);
}

// Passes false for newRecord: the component existed before, so a failed reading may take away the
// new meshes but never the component itself.
void SceneWidget::addMeshesToComponent(size_t componentId, const std::vector<std::string>& meshFiles) {
    if (componentId < world->sampleComponents.size()) {
        addMeshes(world->sampleComponents[componentId].objectSample, meshFiles, false);
    }
}

void SceneWidget::addMeshesToSubComponent(size_t componentId, size_t subComponentId,
                                          const std::vector<std::string>& meshFiles) {
    if (componentId < world->sampleComponents.size() &&
        subComponentId < world->sampleComponents[componentId].sampleSubComponents.size()) {
        addMeshes(world->sampleComponents[componentId].sampleSubComponents[subComponentId].objectSample, meshFiles,
                  false);
    }
}

// Decides the name under which a mesh is registered. This is the given path when copying is
// switched off, when there is no project folder, or when the copy yields no name; otherwise it is
// the name copyMeshIntoFolder() returns. Copying is on unless the setting says otherwise, and
// built-in primitives pass through here as well.
std::string SceneWidget::meshNameFor(const std::string& file) const {
    if (!QSettings().value("copyMeshesWithProjectData", true).toBool()) {
        return file;
    }
    const std::string& dataDir = MeshManager::getInstance().dataDir;
    if (dataDir.empty()) {
        return file; // no project folder to copy into
    }
    const fs::path name = copyMeshIntoFolder(file, dataDir);
    return name.empty() ? file : name.string();
}

// Registers the files with the manager, attaches them to the object and starts one reading for
// them all. object must be the record stored in the World, since endReading() later searches there
// for its id.
void SceneWidget::addMeshes(ObjectSample& object, const std::vector<std::string>& meshFiles, bool newRecord) {
    MeshManager& manager = MeshManager::getInstance();
    for (const std::string& file : meshFiles) {
        const fs::path name = meshNameFor(file);
        // A name the manager already knows gives its existing mesh, so objects can share one. That
        // mesh may already be loaded, or be in the hands of another reading.
        const MeshPtr mesh = manager.contains(name) ? manager.getMesh(name) : manager.addMesh(name);
        // A mesh the object already has is reported and left out; the other files of the list are
        // still added.
        if (object.hasMesh(name)) {
            QMessageBox::warning(this, tr("Mesh already exists"),
                                 tr("Can't add mesh %1 to component, this mesh has already been added to this "
                                    "component")
                                     .arg(QString::fromStdString(name.string())));
        } else {
            object.addMesh(name, mesh);
        }
    }
    // Called even when every file was a duplicate; the reading then finds what still needs
    // loading, if anything.
    startReading(object, newRecord);
}

// Looks through all meshes of the object, not just those added last, and hands the ones still to
// be read to a worker on a thread of its own. Returns at once; the result is dealt with in
// endReading().
void SceneWidget::startReading(ObjectSample& object, bool newRecord) {
    auto reading = std::make_shared<Reading>();
    reading->objectId = object.getId();
    reading->newRecord = newRecord;
    // Counting up before storing makes the newest reading the one whose number equals
    // readingsStarted, which is the test endReading() makes.
    reading->sequence = ++readingsStarted;
    for (const auto& [name, mesh] : object.meshes) {
        // A mesh has one reader at a time. Without the second test, two workers could write to the
        // same mesh when two objects share it.
        if (mesh->loaded || meshesBeingRead.count(mesh.get())) {
            continue;
        }
        if (!readableFormat(name)) {
            // Kept apart from the worker's meshes and not marked as being read, but remembered so
            // that endReading() can take it off the object again.
            reading->refused.emplace(name, mesh);
            reading->errors << tr("Unsupported mesh format: %1").arg(QString::fromStdString(name.string()));
            continue;
        }
        reading->meshes.emplace(name, mesh);
        meshesBeingRead.insert(mesh.get());
    }
    ++readings;

    // The thread has no parent, so the widget does not own it; it deletes itself after finishing.
    // It is started even when no mesh is left to read, because refused files are reported only in
    // endReading().
    auto* thread = new QThread;
    registerWorkerThread(thread);
    const MeshManager& manager = MeshManager::getInstance();
    auto* worker = new MeshReadWorker(reading->objectId, reading->meshes, manager.dataDir, manager.meshesDir);
    // Makes start() run on the new thread, since queued calls are delivered where the receiver
    // lives.
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &MeshReadWorker::start);
    // With this widget as context, the handler runs on the widget's thread and not the worker's.
    // The captured shared_ptr keeps the reading alive for as long as a handler may need it.
    connect(worker, &MeshReadWorker::error, this, [reading](const QString& message) { reading->errors << message; });
    connect(worker, &MeshReadWorker::notClosed, this,
            [reading](const QString& message) { reading->notClosed << message; });
    connect(worker, &MeshReadWorker::finished, worker, &QObject::deleteLater);
    connect(worker, &MeshReadWorker::finished, thread, &QThread::quit);
    // An error ends the thread just as finished does, so endReading() is reached either way. The
    // worker is deleted on its own thread, at the latest when that thread ends.
    connect(worker, &MeshReadWorker::error, worker, &QObject::deleteLater);
    connect(worker, &MeshReadWorker::error, thread, &QThread::quit);
    // Everything the worker reported arrives before this: its signals were queued earlier from the same thread.
    connect(thread, &QThread::finished, this, [this, reading] { endReading(reading); });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Started last, when all connections stand, so that no signal is missed.
    thread->start(QThread::InheritPriority);
}

// True when every mesh of the object is loaded and none is in a worker's hands; also true for an
// object without meshes.
bool SceneWidget::meshesReady(const ObjectSample& object) const {
    // A mesh a worker is reading is not looked at: its flags are being written on that thread.
    return std::none_of(object.meshes.begin(), object.meshes.end(), [this](const auto& entry) {
        // The order matters: for a mesh being read, the first test already decides, and its loaded
        // flag is not touched.
        return meshesBeingRead.count(entry.second.get()) > 0 || !entry.second->loaded;
    });
}

// Finds where an object is now, with subComponentId -1 for a component's own object. The two
// outputs are written only when it returns true.
bool SceneWidget::findObject(uint64_t id, size_t& componentId, int& subComponentId) const {
    for (size_t c = 0; c < world->sampleComponents.size(); ++c) {
        const SampleComponent& component = world->sampleComponents[c];
        if (component.objectSample.getId() == id) {
            componentId = c;
            subComponentId = -1;
            return true;
        }
        for (size_t s = 0; s < component.sampleSubComponents.size(); ++s) {
            if (component.sampleSubComponents[s].objectSample.getId() == id) {
                componentId = c;
                subComponentId = static_cast<int>(s);
                return true;
            }
        }
    }
    return false;
}

// Finishes a reading after its thread has ended: releases the meshes, removes what failed, reports
// errors and open surfaces, then refreshes tree, selection and panel. Success and failure share
// this path.
void SceneWidget::endReading(const std::shared_ptr<Reading>& reading) {
    --readings;
    for (const auto& entry : reading->meshes) {
        // Comes first, since updateSelection() at the end asks meshesReady(), which would
        // otherwise still count these meshes as busy.
        meshesBeingRead.erase(entry.second.get());
    }
    size_t c = 0;
    int s = -1;
    // The record may have moved or been deleted while the worker was reading. If it is gone,
    // errors are still reported, but no record is touched or selected.
    bool found = findObject(reading->objectId, c, s);

    if (!reading->errors.isEmpty()) {
        const QString message = reading->errors.join("\n");
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Mesh reader was unable to read mesh file(s) : " << message.toStdString();
        if (found) {
            // Only what this reading failed to read goes; the record's older meshes stay.
            SampleComponent& component = world->sampleComponents[c];
            ObjectSample& object = s < 0 ? component.objectSample : component.sampleSubComponents[s].objectSample;
            for (const MeshReadWorker::MeshMap* failed : {&reading->meshes, &reading->refused}) {
                for (const auto& [name, mesh] : *failed) {
                    const auto held = object.meshes.find(name);
                    // Three conditions must hold: the mesh was not loaded, the object still has an
                    // entry of that name, and the entry is this very mesh. The user may have
                    // removed it or put another in its place meanwhile.
                    if (!mesh->loaded && held != object.meshes.end() && held->second == mesh) {
                        object.removeMesh(name);
                    }
                }
            }
            // A new component of a.stl and b.stl of which only b.stl could be read stays, with
            // b.stl. If neither could be read it is erased, while a record that existed before
            // stays even without meshes.
            if (reading->newRecord && object.meshes.empty()) {
                if (s < 0) {
                    world->sampleComponents.erase(world->sampleComponents.begin() + static_cast<std::ptrdiff_t>(c));
                } else {
                    component.sampleSubComponents.erase(component.sampleSubComponents.begin() + s);
                }
                // The position and the references taken above no longer stand for this record
                // after the erasing; this keeps the steps below from using them.
                found = false;
            }
        }
        // Rebuilt before the message box opens, so the tree does not show an erased record while
        // the box waits for an answer.
        updateTree();
        QMessageBox::warning(this, tr("Mesh read error"), tr("Error while reading mesh file:\n") + message);
    }
    // Said where a mesh that cannot be read is: the mesh is used, but the images are wrong through its holes.
    if (found && !reading->notClosed.isEmpty()) {
        const SampleComponent& component = world->sampleComponents[c];
        const std::string& name = s < 0 ? component.name : component.sampleSubComponents[s].name;
        const QString object = tr("Object ") + QString::fromStdString(name) + QStringLiteral(": ");
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << object.toStdString() << reading->notClosed.join("; ").toStdString();
        QMessageBox::warning(this, tr("Mesh not closed"), object + reading->notClosed.join(QStringLiteral("\n")));
    }

    // Only the reading started last moves the selection to its record: an earlier one ending later must not
    // take it from what the user added since; the others keep the selection across the rebuild.
    const std::vector<uint64_t> shown = ui->sceneElementPropertiesWidget->getSelectedObjects();
    // The ids were copied just above because rebuilding the tree can change what is selected.
    updateTree();
    // If readings 1 and 2 were started and 1 ends first, 1 differs from 2 and the selection is
    // kept; when 2 ends, its record is selected.
    if (!found || reading->sequence != readingsStarted) {
        setSelectedObjects(shown);
    } else {
        if (s < 0) {
            ui->sceneTreeWidget->selectComponent(c);
        } else {
            ui->sceneTreeWidget->selectSubComponent(c, static_cast<size_t>(s));
        }
    }
    emit objectsChange();
    // Called directly and not left to the tree's signal: the selection may be the same as before,
    // yet the editor has to be rebuilt to show the new meshes and become enabled.
    updateSelection();
    WorldAccessor::emitProjectionParamsModified();
}
