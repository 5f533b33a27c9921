#pragma once

#include "world/Lens.h"
#include "world/Scintillator.h"
#include "world/Screen.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QToolBar;
class QVBoxLayout;
class World;

// What the properties panel shows.
enum class PropertiesEditorType {
    None = 0,
    AcquisitionChain = 1,
    Source = 2,
    Detector = 3,
    Scintillator = 4,
    Camera = 5,
    Lens = 6,
    PSF = 7,
    Sample = 8,
    Component = 9,
    SubComponent = 10,
    Reconstruction = 11,
    MonteCarlo = 12
};

// The lower half of the scene editor: exactly one editor for what the scene tree selects, or a tool bar of
// actions for the sample item and for several selected objects. Every show operation deletes the editor shown
// before and announces the ids of the objects now shown. The three custom detector parts outlive the editors,
// so a custom camera, lens or scintillator survives switching to another editor and back.
//
// An editor that fails while it is built or refreshed (a spectrum that cannot be computed, say) is replaced
// by its error message: the panel never shows a half-built editor.
class SceneElementPropertiesWidget : public QWidget {
    Q_OBJECT

public:
    explicit SceneElementPropertiesWidget(QWidget* parent = nullptr);
    ~SceneElementPropertiesWidget() override;

    // Accepted once; throws std::runtime_error when a World is set already.
    void setWorld(World* world);

    void showNothing();
    void showSource();
    void showAcquisitionChain();
    void showDetector();
    void showScintillator();
    void showCamera();
    void showPSF();
    void showLens();
    void showReconstruction();
    void showMonteCarlo();
    void showSample();
    void showComponent(size_t componentId, bool enabled);
    void showSubComponent(size_t componentId, size_t subComponentId, bool enabled);
    void showComponents(const std::vector<size_t>& componentIds);
    void showSubComponents(size_t componentId, const std::vector<size_t>& subComponentIds);

    // The shown editor re-reads the World (after undo, redo, open); a component or sub-component editor whose
    // record is gone is replaced by nothing.
    void updateUI();
    void updateTransformation();

    PropertiesEditorType getEditorType() const { return editorType; }
    QWidget* getEditor() const { return editor; }
    QToolBar* getToolBar() const { return toolBar; }
    const std::vector<uint64_t>& getSelectedObjects() const { return selectedObjects; }
    // The message of the editor that failed, "" when none failed.
    QString getErrorMessage() const;

    // Kept custom detector parts, handed by reference to the camera, scintillator and lens editors.
    Screen customScreen;
    Scintillator customScintillator;
    Lens customLens;

signals:
    void transformationChange();
    void centerComponent(size_t componentId);
    void centerSubComponent(size_t componentId, size_t subComponentId);
    void colorChange();
    void displayModeChange();
    void objectSelectionChanged(std::vector<uint64_t> selection);
    void onDelete(std::vector<std::pair<size_t, int>> selection);
    void onAddMeshComponent();
    void onAddSphereComponent();
    void onAddCylinderComponent();
    void onAddCubeComponent();
    void onAddCrackComponent();
    void onAddSphereSubComponent(size_t componentId);
    void onAddCylinderSubComponent(size_t componentId);
    void onAddCubeSubComponent(size_t componentId);
    void onAddCrackSubComponent(size_t componentId);
    void onAddMeshSubComponent(size_t componentId);
    void objectsChange();
    void onAddMeshesToComponent(size_t componentId);
    void onAddMeshesToSubComponent(size_t componentId, size_t subComponentId);

private:
    void announce(std::vector<uint64_t> ids);
    void removeEditor();
    // Announces ids, hides the tool bar, builds an editor with make, shows it and sets the kind; a failure
    // shows its message instead. `place` names the editor where its refused texts are said (RefusedTexts).
    void showEditor(std::vector<uint64_t> ids, PropertiesEditorType type, const QString& place,
                    const std::function<QWidget*()>& make);
    // The name of a component (subComponentId -1) or sub-component, as the scene tree shows it.
    QString objectPlace(size_t componentId, int subComponentId) const;
    void showError(const QString& message);
    void showActions(std::vector<uint64_t> ids, const std::vector<std::pair<QString, QString>>& actions,
                     const std::vector<std::function<void()>>& handlers);

    QVBoxLayout* layout;
    QToolBar* toolBar;
    World* world = nullptr;
    std::vector<uint64_t> selectedObjects;
    QWidget* editor = nullptr;
    QLabel* errorLabel = nullptr;
    PropertiesEditorType editorType = PropertiesEditorType::None;
};
