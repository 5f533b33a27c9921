// The World's validity check: what must be fixed before a simulation can run.

#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QString>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using Problems = std::map<std::string, std::string>;

// The renderer computes in single precision: a larger magnitude becomes an infinity there, and then NaN
// pixels.
bool isSinglePrecisionNumber(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

std::size_t triangleCount(const ObjectSample& object) {
    std::size_t count = 0;
    for (const auto& named : object.meshes) {
        count += named.second ? named.second->triangles.size() : 0;
    }
    return count;
}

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
    if (object.getDensity() < 0 || !isSinglePrecisionNumber(object.getDensity())) {
        problems["objectSample.density" + name] = objectMessage(name, tr(" invalid density."));
    }
    if (object.meshes.empty()) {
        problems["objectSample.meshList" + name] = objectMessage(name, tr("no mesh specified"));
    } else if (object.allMeshesLoaded() && triangleCount(object) == 0) {
        // Meshes still loading (in the editors) are not judged yet.
        problems["objectSample.meshList" + name] = objectMessage(name, tr("its meshes hold no triangle"));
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

// An object the images can show: some matter (the project reader turns a negative density into 0) and a
// shape. Meshes still loading (in the editors) count as a shape until they are judged.
bool isVisible(const ObjectSample& object) {
    return object.getDensity() > 0 && !object.meshes.empty() &&
           (!object.allMeshesLoaded() || triangleCount(object) > 0);
}

bool hasVisibleObject(const World& world) {
    for (const SampleComponent& component : world.sampleComponents) {
        if (isVisible(component.objectSample)) {
            return true;
        }
        for (const SampleSubComponent& subComponent : component.sampleSubComponents) {
            if (isVisible(subComponent.objectSample)) {
                return true;
            }
        }
    }
    return false;
}

// What a number setting must be for the detector model to mean something.
enum class Range {
    Any,         // any number the renderer can hold
    NotNegative, // a thickness, a density
    Positive,    // a time, a size, a saturation level
    Fraction,    // above 0, at most 1
};

bool inRange(double value, Range range) {
    if (!isSinglePrecisionNumber(value)) {
        return false;
    }
    switch (range) {
    case Range::NotNegative:
        return value >= 0;
    case Range::Positive:
        return value > 0;
    case Range::Fraction:
        return value > 0 && value <= 1;
    case Range::Any:
        break;
    }
    return true;
}

QString rangeText(Range range) {
    switch (range) {
    case Range::NotNegative:
        return tr("it must be at least 0 and at most %1.").arg(std::numeric_limits<float>::max());
    case Range::Positive:
        return tr("it must be greater than 0 and at most %1.").arg(std::numeric_limits<float>::max());
    case Range::Fraction:
        return tr("it must be greater than 0 and at most 1.");
    case Range::Any:
        break;
    }
    return tr("it must be a finite number of magnitude at most %1.").arg(std::numeric_limits<float>::max());
}

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// Key: the setting as the project file names it; message: "Setting <key> = <value>: <requirement>".
void checkNumber(const std::string& key, double value, Range range, Problems& problems) {
    if (!inRange(value, range)) {
        problems[key] =
            (tr("Setting ") + fromUtf8(key + " = " + numberText(value)) + QStringLiteral(": ") + rangeText(range))
                .toStdString();
    }
}

void checkAtLeastOne(const std::string& key, long value, Problems& problems) {
    if (value < 1) {
        problems[key] =
            (tr("Setting ") + fromUtf8(key + " = " + std::to_string(value)) + tr(": it must be at least 1."))
                .toStdString();
    }
}

// The numbers of the scan, the source, the filters and the detector chain: values that cannot give a
// meaningful image (no exposure, no pixel, an efficiency above 1, numbers the renderer cannot hold).
void checkSettings(const World& world, Problems& problems) {
    checkAtLeastOne("width", world.width, problems);
    checkAtLeastOne("height", world.height, problems);
    checkAtLeastOne("accumulation", world.accumulation, problems);
    checkNumber("exposureTime", world.exposureTime, Range::Positive, problems);
    for (const auto& [key, value] : {std::pair{"d0", world.d0},
                                     {"d1", world.d1},
                                     {"startingAngle", world.startingAngle},
                                     {"angleRange", world.angleRange}}) {
        checkNumber(key, value, Range::Any, problems);
    }

    const SourceSettings& source = world.source;
    for (const auto& [key, value] : {std::pair{"source.dim_x", source.dim_x},
                                     {"source.dim_y", source.dim_y},
                                     {"source.pos_x", source.pos_x},
                                     {"source.pos_y", source.pos_y},
                                     {"source.multiplier", source.multiplier},
                                     {"source.power", source.power},
                                     {"source.gap", source.gap},
                                     {"source.voltage", source.voltage},
                                     {"source.relativeVoltageRipple", source.relativeVoltageRipple},
                                     {"source.anodeAngle", source.anodeAngle},
                                     {"source.anodeThickness", source.anodeThickness},
                                     {"source.energy", source.energy},
                                     {"source.sigmaEnergy", source.sigmaEnergy}}) {
        checkNumber(key, value, Range::Any, problems);
    }
    for (std::size_t i = 0; i < world.filters.size(); ++i) {
        const std::string filter = "filters[" + std::to_string(i) + "].";
        checkNumber(filter + "length", world.filters[i].length, Range::NotNegative, problems);
        checkNumber(filter + "density", world.filters[i].density, Range::NotNegative, problems);
    }

    const Detector& detector = world.detector;
    checkNumber("thickness", detector.thickness, Range::NotNegative, problems);
    checkNumber("scintillator.density", detector.scintillator.density, Range::NotNegative, problems);
    checkNumber("scintillator.gain", detector.scintillator.gain, Range::Any, problems);
    checkNumber("scintillator.refractiveIndex", detector.scintillator.refractiveIndex, Range::Any, problems);
    const Screen& screen = detector.screen;
    checkNumber("screen.pixelSize_X", screen.pixelSize_X, Range::Positive, problems);
    checkNumber("screen.pixelSize_Y", screen.pixelSize_Y, Range::Positive, problems);
    checkNumber("screen.maxCount", screen.maxCount, Range::Positive, problems);
    checkNumber("screen.quantumEfficiency", screen.quantumEfficiency, Range::Fraction, problems);
    for (const auto& [key, value] : {std::pair{"screen.darkCountOffset", screen.darkCountOffset},
                                     {"screen.darkElectronPerSeconds", screen.darkElectronPerSeconds},
                                     {"screen.readoutDeviation", screen.readoutDeviation},
                                     {"screen.countsPerElectron", screen.countsPerElectron},
                                     {"screen.effectivePixelSurface", screen.effectivePixelSurface}}) {
        checkNumber(key, value, Range::Any, problems);
    }
    const Lens& lens = detector.lens;
    // The effective pixel is the sensor's pixel divided by the magnification, unless the lens couples directly.
    checkNumber("lens.magnification", lens.magnification, lens.directCoupling ? Range::Any : Range::Positive, problems);
    for (const auto& [key, value] : {std::pair{"lens.numericalAperture", lens.numericalAperture},
                                     {"lens.Fnumber", lens.Fnumber},
                                     {"lens.transmission", lens.transmission}}) {
        checkNumber(key, value, Range::Any, problems);
    }
    for (std::size_t i = 0; i < detector.mtf.param.size(); ++i) {
        checkNumber("mtf.param[" + std::to_string(i) + "]", detector.mtf.param[i], Range::Any, problems);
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
    // Said of the whole sample only when no object's own entry already explains it.
    if (sampleComponents.empty()) {
        problems["sampleComponents"] =
            tr("The sample has no component: the images would show no sample.").toStdString();
    } else if (problems.empty() && !hasVisibleObject(*this)) {
        problems["sampleComponents"] = tr("No object of the sample has a positive density and a mesh with "
                                          "triangles: the images would show no sample.")
                                           .toStdString();
    }
    checkScintillator(detector.scintillator, problems);
    checkSettings(*this, problems);
    return problems;
}
