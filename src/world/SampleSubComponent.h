#pragma once

// An object attached to a sample component, such as an inclusion or a crack. When bound to its parent
// (bin2parent), it follows the parent's later translation, rotation and scale changes.

#include "world/ObjectSample.h"

#include <QJsonObject>

#include <cstddef>
#include <string>

class SampleComponent;

struct SampleSubComponent {
    std::string name;
    ObjectSample objectSample;
    int sampleSubComponentType = 2; // shape it was made as: 0 sphere, 1 wedge, 2 mesh file, 3 cylinder, 4 cube
    bool bin2parent = true;

    void write(QJsonObject& json) const;
    // Also reads the legacy key "holeType"; "bin2parent" absent reads as false. Throws std::runtime_error
    // "Object <name>: ..." when a mesh cannot be loaded; always true otherwise. With
    // ObjectSample::MeshFiles::Named the meshes are named, not read.
    bool read(const QJsonObject& json, ObjectSample::MeshFiles files = ObjectSample::MeshFiles::Read);

    // Moves this sub-component alone.
    void translate(double dx, double dy, double dz);
    void autoCenter();

    // parentName + "#" + index.
    static std::string defaultName(const std::string& parentName, std::size_t index);
    // The index of a name of the form parent's name, "#", decimal integer; -1 for any other name.
    long indexFromName(const SampleComponent& parent) const;
    bool hasCustomName(const SampleComponent& parent) const;
};
