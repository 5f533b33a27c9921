#pragma once

// The objects of a Monte Carlo scene: a tree rooted at the world box, the sample's meshes below it, a
// detector box. Each object is one plain record (no virtual functions, kinds add fields at the end) that the
// builder copies byte for byte to the device; the record therefore carries, beside its host arrays, the
// device addresses of the same arrays. Lengths are in metres in the world frame unless "local" is said.
//
// Records are trivially copyable views: copying one copies addresses, not arrays. The arrays belong to the
// object made by makeObject<Kind>, whose shared owner releases them.

#include "core/GpuSupport.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>

enum class ObjectType : std::uint8_t {
    Base = 0, // no boundary
    Aabb = 1,
    Obb = 2,
    Sphere = 3,
    Meshed = 4,
};

struct BaseObject {
    ObjectType type;
    glm::mat3 rotation;         // linear part of the object-to-world transform (rotation, maybe with scale)
    glm::mat3 inverse_rotation; // world-to-object
    glm::vec3 position;         // world position of the local origin (the centre of a box or sphere)
    glm::vec3 bounds_min;       // local lower corner of the object's box
    glm::vec3 bounds_max;       // local upper corner
    bool is_detector;           // a photon entering it is detected
    int parent;                 // scene index of the parent, -1 for the world box
    int* children;              // scene indices of the children, in the order they were added
    int* d_children;            // device copy of children, null until mirrored
    int nb_children;
    bool on_gpu; // the arrays are mirrored on the device

    // Appends a child's scene index; on the GPU the device list is replaced by a copy of the new list.
    void addChild(int index);
    // Replaces the device copy of the child list by a copy of the host list (nothing without children).
    void copyChildrenToGPU();
    // Frees the child lists. Called by the owner made by makeObject; a released record has no children.
    void release();

protected:
    // Position and bounds zero, not a detector, no parent, no children; the matrices are left unset.
    explicit BaseObject(bool on_gpu);
};

// An axis-aligned box: its faces are parallel to the world axes, the matrices are not used.
struct Aabb : BaseObject {
protected:
    explicit Aabb(bool on_gpu);
};

// An oriented box in the local frame given by inverse_rotation.
struct Obb : BaseObject {
protected:
    explicit Obb(bool on_gpu);
};

// A sphere of the given radius around position.
struct Sphere : BaseObject {
    float radius;

protected:
    explicit Sphere(bool on_gpu);
};

static_assert(std::is_trivially_copyable<BaseObject>::value && std::is_trivially_copyable<Aabb>::value &&
                  std::is_trivially_copyable<Obb>::value && std::is_trivially_copyable<Sphere>::value,
              "scene records are copied to the device byte for byte");

// Logs a failed release (the message of the exception) at severity error.
void logReleaseFailure(const char* what) noexcept;

// The owner of a scene object: releases the record's host and device arrays when the last shared pointer
// goes. Owners are not copied; the records inside them are plain views.
template <class Kind> class OwnedObject final : public Kind {
public:
    explicit OwnedObject(bool on_gpu) : Kind(on_gpu) {}
    // A destructor must not throw: a failing device release is logged instead.
    ~OwnedObject() {
        try {
            this->release();
        } catch (const std::exception& e) {
            logReleaseFailure(e.what());
        }
    }
    OwnedObject(const OwnedObject&) = delete;
    OwnedObject& operator=(const OwnedObject&) = delete;
};

// A new object of the given kind, on the GPU (its arrays mirrored on the device) or not. The builder holds
// objects as std::shared_ptr<BaseObject>.
template <class Kind> std::shared_ptr<Kind> makeObject(bool on_gpu) {
    return std::make_shared<OwnedObject<Kind>>(on_gpu);
}

// The number of bytes of the record of the object's kind: what a device copy of it takes.
std::size_t recordSize(const BaseObject& object);
