/*
 * Assembles a Monte Carlo photon pass and runs it on the host or the GPU. Objects, their materials
 * and their drawing attributes lie in parallel lists under one index, and that index also links
 * parents to children and names the volume a photon is in. The calls have an order: add processes,
 * materials and objects, then initSimulation for the tables, then uploadObjects for the scene,
 * then run, which refuses to start when tables or scene are absent. A pass generates primaries,
 * stops those above the cross section table, navigates the rest, and hands the photons to the
 * detector and the phase space file unless it was cancelled.
 */
#include "MCS/global/SimulationBuilder.h"

#include "MCS/geometry/Meshed.h"
#include "MCS/geometry/Vrml.h"
#include "MCS/global/global.h"
#include "MCS/processes/PhotonEnergyRange.h"
#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"

#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>
#include <omp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>

#if defined(QUILLON_WITH_CUDA)
#include <cuda_runtime_api.h>
#endif

namespace {

void logInfo(const char* text) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << text;
}

} // namespace

// The callbacks start as functions that do nothing, because calling an empty std::function throws.
// The three process flags start off and are switched on one by one by addProcess.
SimulationBuilder::SimulationBuilder()
    : draw_point_callback([](glm::vec3, glm::vec3) {}), draw_segment_callback([](glm::vec3, glm::vec3, glm::vec3) {}) {
    h_parameters.processes = new bool[3]{false, false, false};
    d_parameters.max_scattering = -1;
    d_parameters.cs_nb_bins = 1000;
    d_parameters.cs_E_min = 0.001f;
    d_parameters.cs_E_max = 1.0f;
    d_parameters.max_steps = 100;
}

// Both pointers may already be null here, since freeGlobalParameters and freeGpuObjects clear what
// they delete, and delete[] on null does nothing. Device memory is released by the free methods,
// not here.
SimulationBuilder::~SimulationBuilder() {
    delete[] h_parameters.processes;
    delete[] h_objects;
}

// The table, scene, run and free methods all branch on this flag, so settle it before
// initSimulation and keep it until everything is freed.
void SimulationBuilder::setUseGPU(bool gpu) {
    use_gpu = gpu;
}

void SimulationBuilder::setBlockSize(int size) {
    block_size = size;
}

void SimulationBuilder::setParticleBuilder(std::shared_ptr<ParticleBuilder> builder) {
    particle_builder = std::move(builder);
}

// Raises the flag along with the callback: the track sinks report drawing by the flags, not by
// whether a callback is set.
void SimulationBuilder::setDrawPointCallback(std::function<void(glm::vec3, glm::vec3)> callback) {
    draw_point_callback = std::move(callback);
    draw_points = true;
}

void SimulationBuilder::setDrawSegmentCallback(std::function<void(glm::vec3, glm::vec3, glm::vec3)> callback) {
    draw_segment_callback = std::move(callback);
    draw_segments = true;
}

void SimulationBuilder::setSwitchA() {
    switch_a = true;
}

void SimulationBuilder::setSwitchB() {
    switch_b = true;
}

// The number is used directly as an index into the three flags, so anything above RAYLEIGH is
// logged and dropped before it can write past them.
void SimulationBuilder::addProcess(std::uint8_t process) {
    if (process > RAYLEIGH) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << "Unknown process!!\n";
        return;
    }
    h_parameters.processes[process] = true;
}

int SimulationBuilder::addMaterial(std::shared_ptr<CompositeMaterial> material, float density) {
    return materials_builder.add_material(material, density);
}

// Adds an object under an existing parent and returns its index. The checks come before any list
// changes, so a refused object leaves the scene as it was. A parent always has a smaller index
// than its child: with two objects added, the next gets index 2 and may name 0 or 1 as its parent,
// not 2.
int SimulationBuilder::addObject(std::shared_ptr<BaseObject> object, int parent, int material, glm::vec3 colour,
                                 float transparency) {
    const int index = static_cast<int>(objects.size());
    if (objects.empty()) {
        if (object->type != ObjectType::Aabb) {
            throw std::runtime_error("SimulationBuilder::addObject: First added object should a Aabb, because this is "
                                     "the world bounding box.");
        }
        // The parent argument is ignored for the world box. The -1 becomes the photon's next
        // volume when it leaves the world, and the navigator takes a negative volume as the end of
        // the flight.
        object->parent = -1;
    } else {
        if (parent < 0 || parent >= index) {
            throw std::runtime_error(
                "SimulationBuilder::addObject: Parent index isn't the index of an existing added object.");
        }
        object->parent = parent;
        objects[static_cast<std::size_t>(parent)]->addChild(index);
    }
    objects.push_back(std::move(object));
    object_materials.push_back(material);
    object_colours.push_back(colour);
    object_transparencies.push_back(transparency);
    return index;
}

// The cross sections are built from the finished materials table and the host parameters, so
// materials and processes must be in place before this call. The device copies come last because
// they are taken from the host tables.
void SimulationBuilder::initSimulation() {
    materials_builder.buildMaterialsTable();
    cs_builder.build(resources_dir, materials_builder.h_materials, h_parameters);
    if (use_gpu) {
        cs_builder.copy_cs_table_cpu2gpu();
        materials_builder.copy_materials_table_cpu2gpu();
    }
}

void SimulationBuilder::exportGeometry(FILE** vrml_file) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        VRML::drawObject(vrml_file, objects[i], false, object_colours[i], object_transparencies[i]);
    }
}

// Releases the previous scene first, so it can be called again after the object list changes. On
// the host the array holds plain pointers; the shared pointers in the object list remain the
// owners.
void SimulationBuilder::uploadObjects() {
    freeGpuObjects();
    if (use_gpu) {
        uploadObjectsToGpu();
        return;
    }
    h_objects = new BaseObject*[objects.size()];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        h_objects[i] = objects[i].get();
    }
}

// The scene borrows the object array and the material list, so neither may be reallocated while a
// pass uses it.
NavigatorScene SimulationBuilder::hostScene() const {
    return NavigatorScene{h_objects, object_materials.data(), materials_builder.h_materials, cs_builder.h_cs_table,
                          h_parameters};
}

namespace {

// Whether the point lies inside the posed object (on its boundary counts as inside for boxes and spheres).
bool objectHolds(const BaseObject& object, glm::vec3 point) {
    // The bounds are relative to the object's position. With bounds from -1 to 1 and a position of
    // 5 along x, a point at x = 6 has the local coordinate 1 and still counts as inside.
    const auto withinBounds = [&object](glm::vec3 local) {
        return glm::all(glm::greaterThanEqual(local, object.bounds_min)) &&
               glm::all(glm::lessThanEqual(local, object.bounds_max));
    };
    switch (object.type) {
    case ObjectType::Aabb:
        return withinBounds(point - object.position);
    case ObjectType::Obb:
        // The inverse rotation brings the offset into the box's own axes, where the bounds apply.
        return withinBounds(object.inverse_rotation * (point - object.position));
    case ObjectType::Sphere:
        return glm::length(point - object.position) <= static_cast<const Sphere&>(object).radius;
    case ObjectType::Meshed:
        return static_cast<const Meshed&>(object).encloses(point);
    default:
        return false;
    }
}

} // namespace

// Finds the innermost object holding the point by going down from the world box, one child per
// level. The first child that holds the point wins, so the order of adding decides between
// overlapping siblings. Detectors are passed over: a point inside one belongs to the object around
// it. The result is 0 when no child holds the point, also for a point outside the world, which is
// not tested.
int SimulationBuilder::objectAt(glm::vec3 point) const {
    int current = 0;
    for (bool deeper = !objects.empty(); deeper;) {
        deeper = false;
        const BaseObject& object = *objects[static_cast<std::size_t>(current)];
        for (int k = 0; k < object.nb_children && !deeper; ++k) {
            const BaseObject& child = *objects[static_cast<std::size_t>(object.children[k])];
            if (!child.is_detector && objectHolds(child, point)) {
                current = object.children[k];
                deeper = true;
            }
        }
    }
    return current;
}

void SimulationBuilder::run(FILE** track_file) {
    if (!particle_builder || !source) {
        THROW_WITH_STACKTRACE(std::runtime_error, "A Monte Carlo pass needs a photon stack and a source");
    }
    if (cs_builder.h_cs_table.nb_bins == 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "A Monte Carlo pass needs the tables: call initSimulation first");
    }
    // Only the scene form of the chosen mode counts: a host scene does not satisfy a GPU pass, nor
    // the reverse.
    if (use_gpu ? d_objects == nullptr : h_objects == nullptr) {
        THROW_WITH_STACKTRACE(std::runtime_error, "A Monte Carlo pass needs the scene: call uploadObjects first");
    }
    if (nb_threads == -1) {
        nb_threads = defaultTeamSize();
    }
    // Looked up a push-back ahead of the source along the cone's axis, on the side the photons fly to.
    const glm::vec3 axis = source->get_rotation_matrix()[0];
    // The small shift settles a source lying exactly on a face. For a box from x = 0 to 1 and a
    // source at x = 0, an axis along +x looks up x = 1e-7 and finds the box, while an axis along
    // -x looks up a point outside it.
    source->volume = static_cast<unsigned>(objectAt(source->position + kBoundaryPushBack * axis));
    const NavigatorResult navigation = use_gpu ? runOnGpu() : runOnCpu(track_file);
    photons_at_step_limit = navigation.in_flight;
    pass_cancelled = navigation.cancelled;
    if (pass_cancelled) {
        // Part of the photons were not navigated: binning them would bias the images.
        logInfo("Navigator stopped: the pass is cancelled, nothing of it is binned or written");
        return;
    }
    if (detector) {
        logInfo("Adding particles to detector");
        const ParticleBuilder& stack = *particle_builder;
        // The photons are handed over where the navigator left them, in device memory after a GPU
        // pass.
        detector->addParticles(use_gpu ? stack.d_particles : stack.particles, stack.nb_particles);
    }
    if (detector && save_detector_images) {
        detector->saveImages();
    }
    if (save_phase_space) {
        logInfo("Saving detector phase space");
        savePhaseSpace();
    }
}

NavigatorResult SimulationBuilder::runOnCpu(FILE** track_file) {
    ParticleBuilder& stack = *particle_builder;
    logInfo("Primaries generator");
    source->cpu_generate_primaries(particle_builder);
    // Must stand between generation and navigation: a navigator step checks the photon's energy
    // only against the lower end of the table before it looks up the bin.
    stopPhotonsAboveCrossSectionTable(stack.particles, stack.nb_particles, cs_builder.h_cs_table);

    logInfo("Navigator");
    TrackSinks sinks;
    sinks.track_file = track_file;
    sinks.draw_points = draw_points;
    sinks.draw_point = draw_point_callback;
    sinks.draw_segments = draw_segments;
    sinks.draw_segment = draw_segment_callback;
    return cpuPhotonNavigator(stack.particles, stack.states, stack.nb_particles, hostScene(), nb_threads, sinks,
                              pass_control);
}

NavigatorResult SimulationBuilder::runOnGpu() {
    ParticleBuilder& stack = *particle_builder;
    // A negative block size would turn into a huge unsigned number, so it is passed on as 0.
    const unsigned block = static_cast<unsigned>(block_size > 0 ? block_size : 0);
    logInfo("Primaries generator");
    source->gpu_generate_primaries(particle_builder, block);
    stopPhotonsAboveCrossSectionTableGpu(stack.d_particles, stack.nb_particles, cs_builder.d_cs_table, block);

    logInfo("Navigator\n");
    return gpuPhotonNavigator(stack.d_particles, stack.d_states, stack.nb_particles, d_objects, d_object_materials,
                              materials_builder.d_materials, cs_builder.d_cs_table, d_parameters, block, pass_control);
}

// Appends one line of seven values (position, direction, energy) for each detected photon. After a
// GPU pass the host copy is stale, so the photons are fetched first.
void SimulationBuilder::savePhaseSpace() {
    if (use_gpu) {
        particle_builder->copy_particles_gpu2cpu();
    }
    // Appended to pass after pass in the project folder, where a symbolic link put at its name would have the
    // photons appended to any file the user may write: a link is refused, as the folders' locks refuse one.
    const int fd = ::open(phase_space_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        THROW_WITH_STACKTRACE(std::runtime_error,
                              "Cannot open the phase space file " + phase_space_path + ": " + std::strerror(errno));
    }
    std::ostringstream line; // the global locale's numbers, as a file stream writes them
    bool written = true;
    const Particle* photons = particle_builder->particles;
    for (std::uint32_t i = 0; i < particle_builder->nb_particles && written; ++i) {
        const Particle& p = photons[i];
        if (p.status != PARTICLE_DETECTED) {
            continue;
        }
        // Each line written at once, as a flushed stream writes it: a pass killed midway leaves whole lines.
        line.str(std::string());
        line << p.pos.x << ',' << p.pos.y << ',' << p.pos.z << ',' << p.dir.x << ',' << p.dir.y << ',' << p.dir.z << ','
             << p.energy << '\n';
        const std::string text = line.str();
        written = writeAllBytes(fd, text.data(), text.size());
    }
    // Kept before close, which can overwrite errno. The close stands first in the condition so
    // that it runs after a failed write too; its own error is reported only when all writes
    // succeeded.
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Cannot write the phase space file " + phase_space_path + ": " +
                                                      std::strerror(written ? errno : writeError));
    }
}

void SimulationBuilder::freeMaterialsTables() {
    if (use_gpu) {
        logInfo("Deleting GPU materials tables");
        materials_builder.free_materials_table_gpu();
        cs_builder.free_cs_table_gpu();
    }
    logInfo("Deleting CPU materials tables");
    materials_builder.free_materials_table_cpu();
}

#if defined(QUILLON_WITH_CUDA)

void SimulationBuilder::copyParametersToGpu() {
    if (!use_gpu) {
        return;
    }
    if (d_parameters.processes == nullptr) {
        HandleError(cudaMalloc(reinterpret_cast<void**>(&d_parameters.processes), 3 * sizeof(bool)), __FILE__,
                    __LINE__);
    }
    HandleError(cudaMemcpy(d_parameters.processes, h_parameters.processes, 3 * sizeof(bool), cudaMemcpyHostToDevice),
                __FILE__, __LINE__);
    // The struct assignment also copies the host's flag pointer, which a kernel cannot use. The
    // device pointer is set aside and put back, so the device parameters keep their own flag
    // array, allocated once and refilled on later calls.
    bool* const flags = d_parameters.processes;
    d_parameters = h_parameters;
    d_parameters.processes = flags;
}

void SimulationBuilder::uploadObjectsToGpu() {
    const std::size_t count = objects.size();
    // The parentheses set every entry to null, so if the upload stops midway freeGpuObjects can
    // tell the copied objects from the rest.
    d_object_copies = new BaseObject*[count]();
    for (std::size_t i = 0; i < count; ++i) {
        // The size is asked per object because the list holds different shapes behind BaseObject
        // pointers. The record is copied byte by byte, so device pointers inside it, such as
        // d_children, must be set beforehand.
        const std::size_t bytes = recordSize(*objects[i]);
        HandleError(cudaMalloc(reinterpret_cast<void**>(&d_object_copies[i]), bytes), __FILE__, __LINE__);
        HandleError(cudaMemcpy(d_object_copies[i], objects[i].get(), bytes, cudaMemcpyHostToDevice), __FILE__,
                    __LINE__);
    }
    HandleError(cudaMalloc(reinterpret_cast<void**>(&d_objects), count * sizeof(BaseObject*)), __FILE__, __LINE__);
    // The kernels need the address table itself in device memory; d_object_copies stays on the
    // host as the list of what to free.
    HandleError(cudaMemcpy(d_objects, d_object_copies, count * sizeof(BaseObject*), cudaMemcpyHostToDevice), __FILE__,
                __LINE__);
    HandleError(cudaMalloc(reinterpret_cast<void**>(&d_object_materials), count * sizeof(int)), __FILE__, __LINE__);
    HandleError(cudaMemcpy(d_object_materials, object_materials.data(), count * sizeof(int), cudaMemcpyHostToDevice),
                __FILE__, __LINE__);
}

// Releases both scene forms whatever the mode, after which run refuses to start until
// uploadObjects is called again. The loop uses the current object count, which must match the
// count at upload.
void SimulationBuilder::freeGpuObjects() {
    if (d_object_copies != nullptr) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            if (d_object_copies[i] != nullptr) {
                HandleError(cudaFree(d_object_copies[i]), __FILE__, __LINE__);
                d_object_copies[i] = nullptr;
            }
        }
        delete[] d_object_copies;
        d_object_copies = nullptr;
    }
    if (d_objects != nullptr) {
        // The member is cleared before the call, so an error raised by HandleError cannot lead a
        // later call to free the same address twice.
        BaseObject** const released = d_objects;
        d_objects = nullptr;
        HandleError(cudaFree(released), __FILE__, __LINE__);
    }
    if (d_object_materials != nullptr) {
        int* const released = d_object_materials;
        d_object_materials = nullptr;
        HandleError(cudaFree(released), __FILE__, __LINE__);
    }
    delete[] h_objects;
    h_objects = nullptr;
}

// Ends the use of the process flags: addProcess and copyParametersToGpu both go through the host
// array deleted here.
void SimulationBuilder::freeGlobalParameters() {
    if (use_gpu && d_parameters.processes != nullptr) {
        bool* const released = d_parameters.processes;
        d_parameters.processes = nullptr;
        HandleError(cudaFree(released), __FILE__, __LINE__);
    }
    delete[] h_parameters.processes;
    h_parameters.processes = nullptr;
}

#else

// Without CUDA a host run passes through unchanged, so callers need not check the mode first; only
// a GPU run is refused, with the reason.
void SimulationBuilder::copyParametersToGpu() {
    if (use_gpu) {
        THROW_WITH_STACKTRACE(std::runtime_error, "No GPU run parameters: " + gpuUnavailableReason());
    }
}

void SimulationBuilder::uploadObjectsToGpu() {
    THROW_WITH_STACKTRACE(std::runtime_error, "No GPU scene: " + gpuUnavailableReason());
}

// Without CUDA only the host pointer array can exist. uploadObjects calls this before each new
// scene, and the cleared pointer makes a repeated call harmless.
void SimulationBuilder::freeGpuObjects() {
    delete[] h_objects;
    h_objects = nullptr;
}

void SimulationBuilder::freeGlobalParameters() {
    delete[] h_parameters.processes;
    h_parameters.processes = nullptr;
}

#endif
