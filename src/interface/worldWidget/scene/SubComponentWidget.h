#pragma once

#include "interface/worldWidget/scene/SampleObjectWidget.h"

#include <cstddef>

struct SampleSubComponent;

// The editor of one sub-component: the component editor's fields, with the link to the parent component that
// decides whether the parent's moves carry this sub-component along.
class SubComponentWidget : public SampleObjectWidget {
    Q_OBJECT

public:
    SubComponentWidget(World* world, size_t componentIndex, size_t subComponentIndex, QWidget* parent = nullptr);

signals:
    void onAddMeshesToSubComponent(size_t componentId, size_t subComponentId);
    void viewer3DMoveSelection();
    void viewer3DMoveScene();
    void centerSubComponent();

protected:
    ObjectSample* object() const override;
    int objectType() const override;
    void writeTransformation(int row, int column, double value) override;
    void checkMaterial(bool& compositionValid, bool& densityConsistent) const override;
    QString colorDialogTitle() const override;

private:
    SampleSubComponent* subComponent() const;
    void onLinkToParentClicked(bool checked);

    const size_t componentIndex;
    const size_t subComponentIndex;
};
