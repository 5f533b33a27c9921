/*
 * Edits one top-level component of the World through the shared sample-object editor. The widget
 * keeps only the component's position and looks the record up again on each access, so reads and
 * writes go straight to the World. Transformation edits are written here, while requests to add
 * meshes or sub-components, or to centre the view, leave as signals.
 */
#include "interface/worldWidget/scene/ComponentWidget.h"

#include "widgets/SpinBox.h"
#include "world/CompositeMaterial.h"
#include "world/World.h"

#include "ui_ComponentForm.h"

#include <cmath>
#include <stdexcept>

namespace {

// A free function taking its own arguments because it runs while the base class is still being
// built, before componentIndex is set. An index past the end gives an empty name, and the
// constructor then disables the widget.
std::string componentName(const World* world, size_t index) {
    return index < world->sampleComponents.size() ? world->sampleComponents[index].name : std::string();
}

} // namespace

ComponentWidget::ComponentWidget(World* w, size_t index, QWidget* parent)
    : SampleObjectWidget(w, componentName(w, index), parent), componentIndex(index) {
    if (!component()) {
        setEnabled(false);
        return;
    }
    // Reached only with an existing component; otherwise the form stays disabled and none of the
    // buttons below is connected.
    setUpEditor(2);
    ui->linkTransfo2Parent->hide();
    connect(ui->addMeshButton, &QPushButton::clicked, this, [this] {
        // The emit comes first so that directly connected receivers have finished before the mesh
        // list is refreshed.
        emit onAddMeshesToComponent(componentIndex);
        updateMeshList();
    });
    connect(ui->centerButton, &QPushButton::clicked, this, &ComponentWidget::centerComponent);
    connect(ui->addSphereButton, &QPushButton::clicked, this, &ComponentWidget::onAddSphereSubComponent);
    connect(ui->addCylinderButton, &QPushButton::clicked, this, &ComponentWidget::onAddCylinderSubComponent);
    connect(ui->addCubeButton, &QPushButton::clicked, this, &ComponentWidget::onAddCubeSubComponent);
    connect(ui->addCrackButton, &QPushButton::clicked, this, &ComponentWidget::onAddCrackSubComponent);
    connect(ui->addCustomSubComponentButton, &QPushButton::clicked, this, &ComponentWidget::onAddMeshSubComponent);
}

// Null once the index is out of range. The index is a position, not an id: after an earlier
// component is removed it denotes a different one. Don't keep the pointer across changes to the
// list.
SampleComponent* ComponentWidget::component() const {
    return componentIndex < world->sampleComponents.size() ? &world->sampleComponents[componentIndex] : nullptr;
}

ObjectSample* ComponentWidget::object() const {
    SampleComponent* c = component();
    return c ? &c->objectSample : nullptr;
}

int ComponentWidget::objectType() const {
    SampleComponent* c = component();
    return c ? c->sampleComponentType : -1;
}

// Row 0 is translation, row 1 rotation and any other row scale; column must be 0 to 2, as it
// indexes the setter arrays unchecked. For example, (1, 2, 30) calls setRotationZ(30).
void ComponentWidget::writeTransformation(int row, int column, double value) {
    SampleComponent* c = component();
    if (!c) {
        return;
    }
    if (row == 0) {
        const std::function<void(SampleComponent&, double)> set[] = {
            &SampleComponent::setTranslationX, &SampleComponent::setTranslationY, &SampleComponent::setTranslationZ};
        set[column](*c, value);
    } else if (row == 1) {
        const std::function<void(SampleComponent&, double)> set[] = {
            &SampleComponent::setRotationX, &SampleComponent::setRotationY, &SampleComponent::setRotationZ};
        set[column](*c, value);
    } else if (column == 0 && ui->lockScaleButton->isChecked()) {
        // With the lock on, the first column sets the scale through the single setter; columns 1
        // and 2 still write their own axis.
        c->setScale(value);
    } else {
        const std::function<void(SampleComponent&, double)> set[] = {
            &SampleComponent::setScaleX, &SampleComponent::setScaleY, &SampleComponent::setScaleZ};
        set[column](*c, value);
    }
}

void ComponentWidget::checkMaterial(bool& compositionValid, bool& densityConsistent) const {
    const ObjectSample* o = object();
    compositionValid = !o->getMaterialFormula().empty() && o->getMaterial() && o->getMaterial()->isValid();
    // The stored density is 1000 times the displayed one: 2.7 in the box matches 2700. The
    // tolerance absorbs floating-point rounding, and a density of zero or less never counts as
    // consistent.
    densityConsistent = o->getDensity() > 0 && std::abs(o->getDensity() - ui->densitySpinBox->value() * 1000.0) < 1e-9;
}

QString ComponentWidget::colorDialogTitle() const {
    return tr("Select component color");
}
