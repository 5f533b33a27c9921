#pragma once

// One component of the sample: a named object with the sub-components attached to it. Moving, turning or
// scaling the component carries its bound sub-components along.

#include "world/ObjectSample.h"
#include "world/SampleSubComponent.h"

#include <QJsonObject>
#include <glm/mat3x3.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct SampleComponent {
    std::string name;
    ObjectSample objectSample;
    int sampleComponentType = 2; // shape it was made as: 0 sphere, 1 wedge, 2 mesh file, 3 cylinder, 4 cube
    std::vector<SampleSubComponent> sampleSubComponents; // display order

    void write(QJsonObject& json) const;
    // Reads the sub-components from the legacy "holes" when present. A failure to read the component's or a
    // sub-component's object is raised as std::runtime_error naming that object ("Object <name>: ..."),
    // without a log record (the project reader logs it once); the sub-components read before it stay.
    // Always true otherwise. With ObjectSample::MeshFiles::Named the meshes are named, not read.
    bool read(const QJsonObject& json, ObjectSample::MeshFiles files = ObjectSample::MeshFiles::Read);

    // Translations in metres; bound sub-components move by the same offset.
    void setTranslationX(double x);
    void setTranslationY(double y);
    void setTranslationZ(double z);
    void translate(double dx, double dy, double dz);
    // Moves the component (and its bound sub-components) so that its bounding box is centred on the origin.
    void autoCenter();

    // Angles in radians; bound sub-components keep their placement relative to the component.
    void setRotationX(double angle);
    void setRotationY(double angle);
    void setRotationZ(double angle);
    void setRotation(const glm::dmat3& rotationMatrix);
    // Scales must be positive and finite (std::invalid_argument otherwise, nothing changed).
    void setScale(double value);
    void setScaleX(double value);
    void setScaleY(double value);
    void setScaleZ(double value);
    // Applies move after the component's own transformation; bound sub-components keep their placement
    // relative to it, exactly as with the setters above (a pure translation moves them all by the same offset).
    void transform(const glm::dmat4& move);
    // t > 0 divides the three scales by t; t < 0 multiplies them by -t; 0 is refused (std::invalid_argument).
    void rescale(double t);

    // Renames the sub-components that carry default names along.
    void setName(const std::string& newName);
    bool hasSubComponent(const std::string& subComponentName) const;
    // The component's own meshes and those of all its sub-components.
    std::size_t getNumberOfMeshes() const;

    // "Component_" + index.
    static std::string defaultName(std::size_t index);
    // The index of a name "Component_" + decimal integer; -1 for any other name.
    static long indexFromName(const std::string& componentName);
    static bool hasCustomName(const std::string& componentName);

private:
    // Applies change to the object, then gives every bound sub-component the same change of placement. A
    // placement that cannot be undone (a zero scale read from a project) leaves the sub-components where they
    // are: its inverse would give them infinite or NaN placements.
    void changeTransform(const std::function<void(ObjectSample&)>& change);
    void setTranslationAxis(int axis, double value);
    void setScaleAxes(const glm::dvec3& newScale, double requested);
};

// The value of text as a decimal integer with an optional sign and at least one digit, nothing else; -1
// otherwise (also when it does not fit a long).
long parseNameIndex(const std::string& text);
