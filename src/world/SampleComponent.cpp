#include "world/SampleComponent.h"

#include "core/ErrorReporting.h"
#include "world/JsonFields.h"

#include <QJsonArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

const std::string componentPrefix = "Component_";

bool isPositiveFinite(double value) {
    return value > 0.0 && std::isfinite(value);
}

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A zero scale makes the component's matrix singular, and the next move of a bound sub-component inverts it.
void requirePositiveScales(const glm::dvec3& scale, const std::string& what, double requested) {
    if (!isPositiveFinite(scale.x) || !isPositiveFinite(scale.y) || !isPositiveFinite(scale.z)) {
        THROW_WITH_STACKTRACE(std::invalid_argument, what + " " + numberText(requested) +
                                                         " refused: a scale must be a positive finite number");
    }
}

} // namespace

long parseNameIndex(const std::string& text) {
    std::string_view digits(text);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    unsigned long magnitude = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (result.ec != std::errc() || magnitude > static_cast<unsigned long>(std::numeric_limits<long>::max())) {
        return -1;
    }
    return negative ? -static_cast<long>(magnitude) : static_cast<long>(magnitude);
}

void SampleComponent::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    QJsonObject object;
    objectSample.write(object);
    json["objectSample"] = object;
    json["sampleComponentType"] = sampleComponentType;
    QJsonArray subComponents;
    for (const SampleSubComponent& subComponent : sampleSubComponents) {
        QJsonObject entry;
        subComponent.write(entry);
        subComponents.append(entry);
    }
    json["sampleSubComponents"] = subComponents;
}

bool SampleComponent::read(const QJsonObject& json, ObjectSample::MeshFiles files) {
    readAlways(json, "name", name);
    objectSample.readNamed(name, json.value("objectSample").toObject(), files);
    readIfPresent(json, "sampleComponentType", sampleComponentType);
    // Projects of older versions called the sub-components holes.
    const QJsonArray entries = json.value(json.contains("holes") ? "holes" : "sampleSubComponents").toArray();
    sampleSubComponents.clear();
    for (const QJsonValue& entry : entries) {
        SampleSubComponent subComponent;
        subComponent.read(entry.toObject(), files); // its failure names the sub-component; the project reader logs it
        sampleSubComponents.push_back(std::move(subComponent));
    }
    return true;
}

void SampleComponent::setTranslationAxis(int axis, double value) {
    const double old = objectSample.translation[axis];
    objectSample.translation[axis] = value;
    for (SampleSubComponent& subComponent : sampleSubComponents) {
        if (subComponent.bin2parent) {
            double& coordinate = subComponent.objectSample.translation[axis];
            coordinate = (coordinate - old) + value;
        }
    }
}

void SampleComponent::setTranslationX(double x) {
    setTranslationAxis(0, x);
}

void SampleComponent::setTranslationY(double y) {
    setTranslationAxis(1, y);
}

void SampleComponent::setTranslationZ(double z) {
    setTranslationAxis(2, z);
}

void SampleComponent::translate(double dx, double dy, double dz) {
    const glm::dvec3 offset(dx, dy, dz);
    objectSample.translation += offset;
    for (SampleSubComponent& subComponent : sampleSubComponents) {
        if (subComponent.bin2parent) {
            subComponent.objectSample.translation += offset;
        }
    }
}

void SampleComponent::autoCenter() {
    const std::vector<double> centre = objectSample.getCenter();
    translate(-centre[0], -centre[1], -centre[2]);
}

void SampleComponent::changeTransform(const std::function<void(ObjectSample&)>& change) {
    const glm::dmat4 oldMatrix = objectSample.getTransformationMatrix();
    const double determinant = glm::determinant(oldMatrix);
    change(objectSample);
    if (determinant == 0.0 || !std::isfinite(determinant)) {
        return;
    }
    const glm::dmat4 oldInverse = glm::inverse(oldMatrix);
    const glm::mat4 newMatrix(objectSample.getTransformationMatrix());
    // Formed in single precision: the placements (and so the hashes) of saved projects were made this way.
    const glm::mat4 undoOld(oldInverse);
    for (SampleSubComponent& subComponent : sampleSubComponents) {
        if (subComponent.bin2parent) {
            const glm::mat4 subMatrix(subComponent.objectSample.getTransformationMatrix());
            subComponent.objectSample.setTransformationMatrix(glm::dmat4(newMatrix * (undoOld * subMatrix)));
        }
    }
}

void SampleComponent::transform(const glm::dmat4& move) {
    if (isPureTranslation(move)) {
        translate(move[3][0], move[3][1], move[3][2]);
    } else {
        changeTransform([&move](ObjectSample& object) { object.transform(move); });
    }
}

void SampleComponent::setRotationX(double angle) {
    changeTransform([angle](ObjectSample& object) { object.rotation.x = angle; });
}

void SampleComponent::setRotationY(double angle) {
    changeTransform([angle](ObjectSample& object) { object.rotation.y = angle; });
}

void SampleComponent::setRotationZ(double angle) {
    changeTransform([angle](ObjectSample& object) { object.rotation.z = angle; });
}

void SampleComponent::setRotation(const glm::dmat3& rotationMatrix) {
    changeTransform([&rotationMatrix](ObjectSample& object) { object.setRotationMatrix(rotationMatrix); });
}

void SampleComponent::setScaleAxes(const glm::dvec3& newScale, double requested) {
    requirePositiveScales(newScale, "Scale", requested);
    changeTransform([&newScale](ObjectSample& object) { object.scale = newScale; });
}

void SampleComponent::setScale(double value) {
    setScaleAxes(glm::dvec3(value), value);
}

void SampleComponent::setScaleX(double value) {
    setScaleAxes({value, objectSample.scale.y, objectSample.scale.z}, value);
}

void SampleComponent::setScaleY(double value) {
    setScaleAxes({objectSample.scale.x, value, objectSample.scale.z}, value);
}

void SampleComponent::setScaleZ(double value) {
    setScaleAxes({objectSample.scale.x, objectSample.scale.y, value}, value);
}

void SampleComponent::rescale(double t) {
    const glm::dvec3 newScale = t > 0.0 ? objectSample.scale / t : objectSample.scale * -t;
    requirePositiveScales(newScale, "Rescale factor", t);
    changeTransform([&newScale](ObjectSample& object) { object.scale = newScale; });
}

void SampleComponent::setName(const std::string& newName) {
    for (SampleSubComponent& subComponent : sampleSubComponents) {
        const long index = subComponent.indexFromName(*this);
        if (index != -1) {
            // Built from the signed index: a default name may carry a negative one.
            subComponent.name = newName + "#" + std::to_string(index);
        }
    }
    name = newName;
}

bool SampleComponent::hasSubComponent(const std::string& subComponentName) const {
    return std::any_of(sampleSubComponents.begin(), sampleSubComponents.end(),
                       [&](const SampleSubComponent& subComponent) { return subComponent.name == subComponentName; });
}

std::size_t SampleComponent::getNumberOfMeshes() const {
    std::size_t count = objectSample.meshes.size();
    for (const SampleSubComponent& subComponent : sampleSubComponents) {
        count += subComponent.objectSample.meshes.size();
    }
    return count;
}

std::string SampleComponent::defaultName(std::size_t index) {
    return componentPrefix + std::to_string(index);
}

long SampleComponent::indexFromName(const std::string& componentName) {
    if (componentName.compare(0, componentPrefix.size(), componentPrefix) != 0) {
        return -1;
    }
    return parseNameIndex(componentName.substr(componentPrefix.size()));
}

bool SampleComponent::hasCustomName(const std::string& componentName) {
    return indexFromName(componentName) == -1;
}
