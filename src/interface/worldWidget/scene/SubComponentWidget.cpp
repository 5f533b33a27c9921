/*
 * Edits one sub-component of the World in the shared object form. The sub-component is addressed
 * by two indices and looked up anew on each access, so no pointer into the World's vectors, which
 * may move or shrink, is kept between calls; object(), objectType() and onLinkToParentClicked() go
 * through subComponent() and cope with null. The constructor passes the name to the base class,
 * then wires the link, centre and mesh buttons if the sub-component exists.
 */
#include "interface/worldWidget/scene/SubComponentWidget.h"

#include "world/World.h"

#include "ui_ComponentForm.h"

namespace {

SampleSubComponent* findSubComponent(World* world, size_t component, size_t sub) {
    if (component >= world->sampleComponents.size()) {
        return nullptr;
    }
    std::vector<SampleSubComponent>& subs = world->sampleComponents[component].sampleSubComponents;
    return sub < subs.size() ? &subs[sub] : nullptr;
}

// Runs while the base class is still being built, hence a free function taking the World instead
// of a method using members.
std::string subComponentName(World* world, size_t component, size_t sub) {
    const SampleSubComponent* s = findSubComponent(world, component, sub);
    return s ? s->name : std::string();
}

} // namespace

SubComponentWidget::SubComponentWidget(World* w, size_t component, size_t sub, QWidget* parent)
    : SampleObjectWidget(w, subComponentName(w, component, sub), parent), componentIndex(component),
      subComponentIndex(sub) {
    ui->addSubcomponentWidget->hide();
    // An index past the end leaves the form disabled and its buttons unwired.
    if (!subComponent()) {
        setEnabled(false);
        return;
    }
    setUpEditor(3);
    const bool bound = subComponent()->bin2parent;
    ui->linkTransfo2Parent->setIcon(ui->lockScaleButton->icon());
    ui->linkTransfo2Parent->setChecked(bound);
    // The text names what the next click does, so a linked sub-component reads Unlink.
    ui->linkTransfo2Parent->setText(bound ? tr("Unlink to parent") : tr("Link to parent"));
    connect(ui->linkTransfo2Parent, &QPushButton::clicked, this, &SubComponentWidget::onLinkToParentClicked);
    connect(ui->centerButton, &QPushButton::clicked, this, &SubComponentWidget::centerSubComponent);
    connect(ui->addMeshButton, &QPushButton::clicked, this, [this] {
        emit onAddMeshesToSubComponent(componentIndex, subComponentIndex);
        updateMeshList();
    });
}

SampleSubComponent* SubComponentWidget::subComponent() const {
    return findSubComponent(world, componentIndex, subComponentIndex);
}

ObjectSample* SubComponentWidget::object() const {
    SampleSubComponent* s = subComponent();
    return s ? &s->objectSample : nullptr;
}

int SubComponentWidget::objectType() const {
    SampleSubComponent* s = subComponent();
    return s ? s->sampleSubComponentType : -1;
}

void SubComponentWidget::onLinkToParentClicked(bool checked) {
    if (SampleSubComponent* s = subComponent()) {
        s->bin2parent = checked;
        ui->linkTransfo2Parent->setText(checked ? tr("Unlink to parent") : tr("Link to parent"));
    }
}

void SubComponentWidget::writeTransformation(int row, int column, double value) {
    ObjectSample* o = object();
    if (!o) {
        return;
    }
    if (row == 0) {
        o->translation[column] = value;
    } else if (row == 1) {
        o->rotation[column] = value;
    } else if (column == 0 && ui->lockScaleButton->isChecked()) {
        // With the lock on, the first column sets the three axes: 2 gives (2, 2, 2).
        o->scale = glm::dvec3(value, value, value);
    } else {
        o->scale[column] = value;
    }
}

void SubComponentWidget::checkMaterial(bool& compositionValid, bool& densityConsistent) const {
    const auto problems = world->check();
    // Problems are keyed by field and object name, so two objects sharing a name share the
    // verdict.
    compositionValid = problems.count("objectSample.materialName" + name) == 0;
    densityConsistent = problems.count("objectSample.density" + name) == 0;
}

QString SubComponentWidget::colorDialogTitle() const {
    return tr("Select subcomponent color");
}
