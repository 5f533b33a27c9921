/*
 * Keeps a scene record's child list in step with its device mirror and tags each kind with its
 * type. Adding a child grows the host list first, then replaces the whole device copy. With no
 * virtual functions, the tag is what tells recordSize how many bytes a record takes.
 */
#include "MCS/geometry/BaseObject.h"

#include "MCS/geometry/ArrayCopies.h"
#include "MCS/geometry/Meshed.h"
#include "MCS/global/global.h"
#include "core/Logger.h"

BaseObject::BaseObject(bool on_gpu)
    : type(ObjectType::Base), position(0.0f), bounds_min(0.0f), bounds_max(0.0f), is_detector(false), parent(-1),
      children(nullptr), d_children(nullptr), nb_children(0), on_gpu(on_gpu) {}

void BaseObject::addChild(int index) {
    std::uint32_t size = static_cast<std::uint32_t>(nb_children);
    // The call takes the count by reference and advances it, hence the unsigned local for the
    // signed field.
    array_push_back(&children, size, index);
    nb_children = static_cast<int>(size);
    if (on_gpu) {
        copyChildrenToGPU();
    }
}

void BaseObject::copyChildrenToGPU() {
    if (nb_children == 0) {
        return;
    }
    mirrorOnDevice(d_children, children, static_cast<std::size_t>(nb_children), __FILE__, __LINE__);
}

void BaseObject::release() {
    if (nb_children != 0) {
        releaseHostArray(children);
        releaseDeviceArray(d_children, __FILE__, __LINE__);
        nb_children = 0;
    }
}

Aabb::Aabb(bool on_gpu) : BaseObject(on_gpu) {
    type = ObjectType::Aabb;
}

Obb::Obb(bool on_gpu) : BaseObject(on_gpu) {
    type = ObjectType::Obb;
}

Sphere::Sphere(bool on_gpu) : BaseObject(on_gpu), radius(0.0f) {
    type = ObjectType::Sphere;
}

std::size_t recordSize(const BaseObject& object) {
    switch (object.type) {
    case ObjectType::Sphere:
        return sizeof(Sphere);
    case ObjectType::Meshed:
        return sizeof(Meshed);
    // Aabb and Obb add no fields, so the base size fits them too.
    default:
        return sizeof(BaseObject);
    }
}

void logReleaseFailure(const char* what) noexcept {
    // Owners call this from their destructor, and an exception leaving a noexcept function would
    // end the program, so a failure to log is dropped.
    try {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << "Releasing a scene object failed: " << what;
    } catch (...) {
    }
}
