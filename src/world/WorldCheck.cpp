// The World's validity check: what must be fixed before a simulation can run.

#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QString>

namespace {

using Problems = std::map<std::string, std::string>;

QString tr(const char* text) {
    return QCoreApplication::translate("World", text);
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// "Object " + name + ": " + detail, the fixed pieces translated, name and detail as they are.
std::string objectMessage(const std::string& name, const QString& detail) {
    return (tr("Object ") + fromUtf8(name) + QStringLiteral(": ") + detail).toStdString();
}

void checkObject(const std::string& name, const ObjectSample& object, Problems& problems) {
    const std::string formula = object.getMaterialFormula();
    if (formula.empty()) {
        problems["objectSample.materialName" + name] = objectMessage(name, tr(" no composition specified"));
    } else if (!object.getMaterial()->isValid()) {
        problems["objectSample.materialName" + name] =
            objectMessage(name, fromUtf8(formula) + tr(" is not a valid composition"));
    }
    if (object.getDensity() < 0) {
        problems["objectSample.density" + name] = objectMessage(name, tr(" invalid density."));
    }
    if (object.meshes.empty()) {
        problems["objectSample.meshList" + name] = objectMessage(name, tr("no mesh specified"));
    }
}

void checkScintillator(const Scintillator& scintillator, Problems& problems) {
    const auto material = PeriodicTable::getInstance(true).getCompositeMaterial(scintillator.formula, "", false, -1);
    if (!material->isValid()) {
        problems["scintillator.formula"] =
            (tr("Scintillator composition : ") + fromUtf8(scintillator.formula) + tr(" is not a valid value."))
                .toStdString();
    }
}

} // namespace

std::map<std::string, std::string> World::check() const {
    Problems problems;
    if (!initialized) {
        return problems;
    }
    for (const SampleComponent& component : sampleComponents) {
        checkObject(component.name, component.objectSample, problems);
        for (const SampleSubComponent& subComponent : component.sampleSubComponents) {
            checkObject(subComponent.name, subComponent.objectSample, problems);
        }
    }
    checkScintillator(detector.scintillator, problems);
    return problems;
}
