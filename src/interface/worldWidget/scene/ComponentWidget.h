#pragma once

#include "interface/worldWidget/scene/SampleObjectWidget.h"

#include <cstddef>

struct SampleComponent;

// The editor of one sample component: its material, 3-D view look, transformation and meshes, and the
// buttons that ask the scene editor to add sub-components or meshes and to centre the component.
class ComponentWidget : public SampleObjectWidget {
    Q_OBJECT

public:
    ComponentWidget(World* world, size_t componentIndex, QWidget* parent = nullptr);

    size_t getComponentIndex() const { return componentIndex; }

signals:
    void onAddMeshesToComponent(size_t componentId);
    void viewer3DMoveSelection();
    void viewer3DMoveScene();
    void centerComponent();
    void onAddCylinderSubComponent();
    void onAddCubeSubComponent();
    void onAddSphereSubComponent();
    void onAddCrackSubComponent();
    void onAddMeshSubComponent();

protected:
    ObjectSample* object() const override;
    int objectType() const override;
    void writeTransformation(int row, int column, double value) override;
    void checkMaterial(bool& compositionValid, bool& densityConsistent) const override;
    QString colorDialogTitle() const override;

private:
    SampleComponent* component() const;

    const size_t componentIndex;
};
