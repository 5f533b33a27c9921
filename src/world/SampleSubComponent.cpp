#include "world/SampleSubComponent.h"

#include "world/JsonFields.h"
#include "world/SampleComponent.h"

void SampleSubComponent::write(QJsonObject& json) const {
    json["name"] = toJson(name);
    QJsonObject object;
    objectSample.write(object);
    json["objectSample"] = object;
    json["sampleSubComponentType"] = sampleSubComponentType;
    json["bin2parent"] = bin2parent;
}

bool SampleSubComponent::read(const QJsonObject& json, ObjectSample::MeshFiles files) {
    readAlways(json, "name", name);
    objectSample.readNamed(name, json.value("objectSample").toObject(), files);
    // Projects of older versions called sub-components holes; they never followed their parent.
    readAlways(json, json.contains("holeType") ? "holeType" : "sampleSubComponentType", sampleSubComponentType);
    readAlways(json, "bin2parent", bin2parent);
    return true;
}

void SampleSubComponent::translate(double dx, double dy, double dz) {
    objectSample.translation += glm::dvec3(dx, dy, dz);
}

void SampleSubComponent::autoCenter() {
    const std::vector<double> centre = objectSample.getCenter();
    translate(-centre[0], -centre[1], -centre[2]);
}

std::string SampleSubComponent::defaultName(const std::string& parentName, std::size_t index) {
    return parentName + "#" + std::to_string(index);
}

long SampleSubComponent::indexFromName(const SampleComponent& parent) const {
    if (name.compare(0, parent.name.size(), parent.name) != 0) {
        return -1;
    }
    const auto hash = name.find('#', parent.name.size());
    if (hash == std::string::npos) {
        return -1;
    }
    return parseNameIndex(name.substr(hash + 1));
}

bool SampleSubComponent::hasCustomName(const SampleComponent& parent) const {
    return indexFromName(parent) == -1;
}
