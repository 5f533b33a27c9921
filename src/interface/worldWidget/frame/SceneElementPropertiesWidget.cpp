/*
 * Fills the panel with a single editor, a tool bar of actions, or an error message. Functions for
 * one item pass a factory to showEditor(), which announces the object ids, removes what was there
 * and runs the factory under a try; the sample item and groups of objects go through showActions()
 * instead. The type recorded after a successful build decides how updateUI() and
 * updateTransformation() later cast the editor pointer, so type and pointer must change together.
 * Apart from showNothing(), the show functions read the World, so setWorld() has to come before
 * them.
 */
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"

#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "interface/worldWidget/acquisition/AcquisitionChainWidget.h"
#include "interface/worldWidget/acquisition/PSFWidget.h"
#include "interface/worldWidget/acquisition/ReconstructionTreeWidget.h"
#include "interface/worldWidget/detector/CameraWidget.h"
#include "interface/worldWidget/detector/DetectorWidget.h"
#include "interface/worldWidget/detector/LensWidget.h"
#include "interface/worldWidget/detector/ScintillatorWidget.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"
#include "interface/worldWidget/scene/ComponentWidget.h"
#include "interface/worldWidget/scene/SubComponentWidget.h"
#include "interface/worldWidget/source/SourceWidget.h"
#include "widgets/RefusedTexts.h"
#include "world/World.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace {

// A refresh that may throw (a spectrum or a PSF table computed from the World).
template <typename Editor> bool refreshWith(QWidget* editor, World& world) {
    // A false return means the editor is of another class, which lets updateUI() chain these calls
    // with || and stop at the first class that fits.
    if (auto* e = qobject_cast<Editor*>(editor)) {
        e->updateUI(world);
        return true;
    }
    return false;
}

} // namespace

// Leaves the panel empty and usable before a World is set: showNothing() touches only the panel's
// own members. The selection signal it emits reaches nobody yet, since no one can connect before
// the constructor returns.
SceneElementPropertiesWidget::SceneElementPropertiesWidget(QWidget* parent)
    : QWidget(parent), layout(new QVBoxLayout(this)), toolBar(new QToolBar(this)) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Scene element properties widget created";
    // In the menu bar slot the tool bar is not one of the layout's items, so it keeps its place at
    // the top while editors are added to and removed from the layout.
    layout->setMenuBar(toolBar);
    showNothing();
    // Set once here and not for each editor, because every LensWidget built later works on this
    // same object.
    customLens.directCoupling = false;
    layout->setContentsMargins(6, 6, 6, 6);
}

SceneElementPropertiesWidget::~SceneElementPropertiesWidget() {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << "Scene element properties widget destroyed";
}

void SceneElementPropertiesWidget::setWorld(World* newWorld) {
    // The test looks at the stored pointer, so a call with null leaves the panel still waiting for
    // its World.
    if (world) {
        THROW_WITH_STACKTRACE(std::runtime_error, "setWorld should be called only once.");
    }
    world = newWorld;
}

// The label exists only while a message is shown; removeEditor() resets the pointer, so the next
// show operation makes this empty again.
QString SceneElementPropertiesWidget::getErrorMessage() const {
    return errorLabel ? errorLabel->text() : QString();
}

// The ids are stored before the signal goes out, so a slot that calls getSelectedObjects() already
// gets the new ones. The signal is emitted even when the ids equal the former ones.
void SceneElementPropertiesWidget::announce(std::vector<uint64_t> ids) {
    selectedObjects = std::move(ids);
    emit objectSelectionChanged(selectedObjects);
}

// Takes away the editor and the error label, whichever exists, and leaves both pointers null. The
// tool bar and editorType are left alone; the callers set them.
void SceneElementPropertiesWidget::removeEditor() {
    // Deleted later: the editor may be the sender of the signal that led here.
    auto remove = [this](QWidget* shown) {
        if (shown) {
            // deleteLater() acts only when control is back in the event loop. Until then the old
            // widget must be out of the layout and hidden, or it would show beside its successor.
            layout->removeWidget(shown);
            shown->hide();
            shown->deleteLater();
        }
    };
    remove(editor);
    remove(errorLabel);
    // Cleared at once, not when the widget really dies, so that no refresh in between reaches a
    // widget that is waiting for its deletion.
    editor = nullptr;
    errorLabel = nullptr;
}

// Used both when a build fails, where editor is already null, and when a refresh fails, where
// removeEditor() drops the editor that threw.
void SceneElementPropertiesWidget::showError(const QString& message) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Editor failed: " << message.toStdString();
    removeEditor();
    errorLabel = new QLabel(message, this);
    errorLabel->setObjectName("editorError");
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(errorLabel, 0, Qt::AlignTop);
    // updateTransformation() casts and uses the editor on the strength of this type alone, and the
    // editor is null from here on.
    editorType = PropertiesEditorType::None;
}

// The old editor goes before the new one is built, so two never exist side by side in the layout.
// Failures are caught here for every editor, and the show functions need no handling of their own.
void SceneElementPropertiesWidget::showEditor(std::vector<uint64_t> ids, PropertiesEditorType type,
                                              const QString& place, const std::function<QWidget*()>& make) {
    announce(std::move(ids));
    toolBar->hide();
    removeEditor();
    // Before the editor is built: its fields bring back the texts refused there when it was last shown.
    RefusedTexts::setPlace(this, place);
    try {
        // When make throws, the assignment does not happen and editor stays null, as
        // removeEditor() left it. Callers that use editor after this function must therefore test
        // it first.
        editor = make();
    } catch (const std::exception& e) {
        showError(tr("This editor cannot be shown:\n") + QString::fromStdString(e.what()));
        return;
    }
    layout->addWidget(editor);
    // Set only once the editor is in place. The type must name the class that make returned,
    // because updateUI() uses static_cast for several of the types.
    editorType = type;
}

// Falls back step by step when a position does not exist. With one component that has two
// sub-components, (0, 1) gives the second sub-component's name, (0, -1) and (0, 5) give the
// component's name, and (4, 0) gives "Sample".
QString SceneElementPropertiesWidget::objectPlace(size_t componentId, int subComponentId) const {
    if (componentId >= world->sampleComponents.size()) {
        return tr("Sample");
    }
    const SampleComponent& component = world->sampleComponents[componentId];
    if (subComponentId < 0) {
        return QString::fromStdString(component.name);
    }
    const auto sub = static_cast<size_t>(subComponentId);
    return sub < component.sampleSubComponents.size() ? QString::fromStdString(component.sampleSubComponents[sub].name)
                                                      : QString::fromStdString(component.name);
}

void SceneElementPropertiesWidget::showNothing() {
    announce({});
    toolBar->hide();
    removeEditor();
    editorType = PropertiesEditorType::None;
}

// The World is dereferenced when the factory runs, so it must be set by then.
void SceneElementPropertiesWidget::showSource() {
    showEditor({}, PropertiesEditorType::Source, tr("Source"), [this] { return new SourceWidget(*world, this); });
}

void SceneElementPropertiesWidget::showAcquisitionChain() {
    showEditor({}, PropertiesEditorType::AcquisitionChain, tr("Acquisition Setup"),
               [this] { return new AcquisitionChainWidget(world, this); });
}

void SceneElementPropertiesWidget::showDetector() {
    showEditor({}, PropertiesEditorType::Detector, tr("Detector"), [this] { return new DetectorWidget(world, this); });
}

void SceneElementPropertiesWidget::showScintillator() {
    showEditor({}, PropertiesEditorType::Scintillator, tr("Scintillator"),
               [this] { return new ScintillatorWidget(world, customScintillator, this); });
}

void SceneElementPropertiesWidget::showCamera() {
    showEditor({}, PropertiesEditorType::Camera, tr("Sensor"),
               [this] { return new CameraWidget(world, customScreen, this); });
}

void SceneElementPropertiesWidget::showPSF() {
    showEditor({}, PropertiesEditorType::PSF, tr("PSF"), [this] { return new PSFWidget(world, this); });
}

void SceneElementPropertiesWidget::showLens() {
    showEditor({}, PropertiesEditorType::Lens, tr("Lens"), [this] { return new LensWidget(world, customLens, this); });
}

void SceneElementPropertiesWidget::showReconstruction() {
    showEditor({}, PropertiesEditorType::Reconstruction, tr("Reconstruction"),
               [this] { return new ReconstructionTreeWidget(world, this); });
}

void SceneElementPropertiesWidget::showMonteCarlo() {
    showEditor({}, PropertiesEditorType::MonteCarlo, tr("Scatter Simulation"),
               [this] { return new MonteCarloWidget(world, this); });
}

// A position past the end announces no object, and the place falls back to "Sample"; the editor is
// still built for that position.
void SceneElementPropertiesWidget::showComponent(size_t componentId, bool enabled) {
    std::vector<uint64_t> ids;
    if (componentId < world->sampleComponents.size()) {
        ids.push_back(world->getComponentObject(componentId).getId());
    }
    showEditor(ids, PropertiesEditorType::Component, objectPlace(componentId, -1), [this, componentId] {
        // Several of the editor's signals carry no position, so the lambdas add the one captured
        // here. It is fixed for the editor's life: once components are erased and positions shift,
        // the editor has to be closed or rebuilt. The connections end with the editor.
        auto* e = new ComponentWidget(world, componentId, this);
        connect(e, &ComponentWidget::transformationChange, this, &SceneElementPropertiesWidget::transformationChange);
        connect(e, &ComponentWidget::centerComponent, this, [this, componentId] { emit centerComponent(componentId); });
        connect(e, &ComponentWidget::colorChange, this, &SceneElementPropertiesWidget::colorChange);
        connect(e, &ComponentWidget::displayModeChange, this, &SceneElementPropertiesWidget::displayModeChange);
        connect(e, &ComponentWidget::onAddSphereSubComponent, this,
                [this, componentId] { emit onAddSphereSubComponent(componentId); });
        connect(e, &ComponentWidget::onAddCylinderSubComponent, this,
                [this, componentId] { emit onAddCylinderSubComponent(componentId); });
        connect(e, &ComponentWidget::onAddCubeSubComponent, this,
                [this, componentId] { emit onAddCubeSubComponent(componentId); });
        connect(e, &ComponentWidget::onAddCrackSubComponent, this,
                [this, componentId] { emit onAddCrackSubComponent(componentId); });
        connect(e, &ComponentWidget::onAddMeshSubComponent, this,
                [this, componentId] { emit onAddMeshSubComponent(componentId); });
        connect(e, &ComponentWidget::objectsChange, this, &SceneElementPropertiesWidget::objectsChange);
        connect(e, &ComponentWidget::onAddMeshesToComponent, this,
                &SceneElementPropertiesWidget::onAddMeshesToComponent);
        return e;
    });
    // Null when the factory threw and the error message is shown instead. SceneWidget passes false
    // while meshes of the object are not ready.
    if (editor) {
        editor->setEnabled(enabled);
    }
}

void SceneElementPropertiesWidget::showSubComponent(size_t componentId, size_t subComponentId, bool enabled) {
    std::vector<uint64_t> ids;
    // The component's position is tested first, since the second test already indexes with it.
    if (componentId < world->sampleComponents.size() &&
        subComponentId < world->sampleComponents[componentId].sampleSubComponents.size()) {
        ids.push_back(world->sampleComponents[componentId].sampleSubComponents[subComponentId].objectSample.getId());
    }
    showEditor(
        ids, PropertiesEditorType::SubComponent, objectPlace(componentId, static_cast<int>(subComponentId)),
        [this, componentId, subComponentId] {
            auto* e = new SubComponentWidget(world, componentId, subComponentId, this);
            connect(e, &SubComponentWidget::transformationChange, this,
                    &SceneElementPropertiesWidget::transformationChange);
            connect(e, &SubComponentWidget::centerSubComponent, this,
                    [this, componentId, subComponentId] { emit centerSubComponent(componentId, subComponentId); });
            connect(e, &SubComponentWidget::colorChange, this, &SceneElementPropertiesWidget::colorChange);
            connect(e, &SubComponentWidget::displayModeChange, this, &SceneElementPropertiesWidget::displayModeChange);
            connect(e, &SubComponentWidget::objectsChange, this, &SceneElementPropertiesWidget::objectsChange);
            connect(e, &SubComponentWidget::onAddMeshesToSubComponent, this,
                    &SceneElementPropertiesWidget::onAddMeshesToSubComponent);
            return e;
        });
    if (editor) {
        editor->setEnabled(enabled);
    }
}

// Puts a row of buttons in place of an editor. actions[i] and handlers[i] belong together and only
// the length of actions bounds the loop, so handlers must be at least as long. The callers set
// editorType afterwards.
void SceneElementPropertiesWidget::showActions(std::vector<uint64_t> ids,
                                               const std::vector<std::pair<QString, QString>>& actions,
                                               const std::vector<std::function<void()>>& handlers) {
    announce(std::move(ids));
    // The sample item and the group selections share this one tool bar; without clearing, the
    // buttons of the previous selection would stay in front of the new ones.
    toolBar->clear();
    for (size_t i = 0; i < actions.size(); ++i) {
        QAction* action = toolBar->addAction(QIcon(actions[i].first), actions[i].second);
        connect(action, &QAction::triggered, this, handlers[i]);
    }
    toolBar->show();
    removeEditor();
}

// Announces the object of every component but none of the sub-components' objects. The two lists
// match by position, so a new button needs its handler at the same index; the wedge button, for
// example, is the fifth and emits onAddCrackComponent().
void SceneElementPropertiesWidget::showSample() {
    std::vector<uint64_t> ids;
    for (const SampleComponent& component : world->sampleComponents) {
        ids.push_back(component.objectSample.getId());
    }
    showActions(std::move(ids),
                {{":/commonDark/mesh.svg", tr("Add new mesh component")},
                 {":/commonDark/sphere.svg", tr("Add new sphere component")},
                 {":/commonDark/cylinder.svg", tr("Add new cylinder component")},
                 {":/commonDark/cube.svg", tr("Add new cube component")},
                 {":/commonDark/wedge.svg", tr("Add new wedge component")}},
                {[this] { emit onAddMeshComponent(); }, [this] { emit onAddSphereComponent(); },
                 [this] { emit onAddCylinderComponent(); }, [this] { emit onAddCubeComponent(); },
                 [this] { emit onAddCrackComponent(); }});
    editorType = PropertiesEditorType::Sample;
}

void SceneElementPropertiesWidget::showComponents(const std::vector<size_t>& componentIds) {
    std::vector<uint64_t> ids;
    // The form onDelete() expects, with -1 for a whole component: positions 0 and 2 become (0, -1)
    // and (2, -1). A position past the end adds no id but stays in the list, and
    // SceneWidget::deleteObjects() checks it again.
    std::vector<std::pair<size_t, int>> pairs;
    for (size_t c : componentIds) {
        if (c < world->sampleComponents.size()) {
            ids.push_back(world->getComponentObject(c).getId());
        }
        pairs.emplace_back(c, -1);
    }
    showActions(std::move(ids), {{":/commonDark/delete.svg", tr("Delete components")}},
                {[this, pairs] { emit onDelete(pairs); }});
    editorType = PropertiesEditorType::None;
}

void SceneElementPropertiesWidget::showSubComponents(size_t componentId, const std::vector<size_t>& subComponentIds) {
    std::vector<uint64_t> ids;
    // Sub-components 0 and 2 of component 1 become (1, 0) and (1, 2).
    std::vector<std::pair<size_t, int>> pairs;
    for (size_t s : subComponentIds) {
        if (componentId < world->sampleComponents.size() &&
            s < world->sampleComponents[componentId].sampleSubComponents.size()) {
            ids.push_back(world->sampleComponents[componentId].sampleSubComponents[s].objectSample.getId());
        }
        pairs.emplace_back(componentId, static_cast<int>(s));
    }
    showActions(std::move(ids), {{":/commonDark/delete.svg", tr("Delete subcomponents")}},
                {[this, pairs] { emit onDelete(pairs); }});
    editorType = PropertiesEditorType::None;
}

void SceneElementPropertiesWidget::updateUI() {
    // Without an editor there is nothing to re-read; a tool bar or an error message stays as it
    // is.
    if (!editor) {
        editorType = PropertiesEditorType::None;
        return;
    }
    try {
        switch (editorType) {
        case PropertiesEditorType::Source:
            static_cast<SourceWidget*>(editor)->updateUI();
            break;
        case PropertiesEditorType::MonteCarlo:
            static_cast<MonteCarloWidget*>(editor)->updateUI();
            break;
        case PropertiesEditorType::Component:
        case PropertiesEditorType::SubComponent: {
            // Component and sub-component editors are both handled through their common base,
            // which knows whether the record still exists.
            auto* e = static_cast<SampleObjectWidget*>(editor);
            if (!e->hasRecord()) {
                // Undo or redo took the record away: an editor of nothing would only mislead.
                showNothing();
                return;
            }
            e->updateUI();
            break;
        }
        // The remaining editors take the World as an argument, and their class is found by trying
        // each in turn. The result of the chain is not needed.
        default:
            refreshWith<AcquisitionChainWidget>(editor, *world) || refreshWith<DetectorWidget>(editor, *world) ||
                refreshWith<ScintillatorWidget>(editor, *world) || refreshWith<CameraWidget>(editor, *world) ||
                refreshWith<LensWidget>(editor, *world) || refreshWith<PSFWidget>(editor, *world) ||
                refreshWith<ReconstructionTreeWidget>(editor, *world);
        }
    } catch (const std::exception& e) {
        showError(tr("This editor cannot be shown:\n") + QString::fromStdString(e.what()));
    }
}

// A narrower refresh than updateUI(), for when only position, rotation or scale can have changed,
// as after centring. Other editors are left alone, and a record that is gone is skipped without
// closing the editor.
void SceneElementPropertiesWidget::updateTransformation() {
    if (editorType == PropertiesEditorType::Component || editorType == PropertiesEditorType::SubComponent) {
        auto* e = static_cast<SampleObjectWidget*>(editor);
        if (e->hasRecord()) {
            e->updateTransformation();
        }
    }
}
