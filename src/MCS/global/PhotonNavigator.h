#pragma once

// Photon transport through the scene, step by step: each step samples the free path to the next interaction
// in the material of the object the photon is in, looks for the nearest boundary ahead (the exit of that
// object, the entry into one of its children, or the entry into a detector), and either moves the photon just short of
// the boundary into the next object or moves it to the interaction point and applies the interaction.
//
// One step is one QUILLON_HD function; the OpenMP navigator (with track drawing) and the kernels both run it
// through navigatePhoton, with the same draws in the same order, so the photons do not depend on the path,
// the number of threads or the launch configuration.

#include "MCS/geometry/BaseObject.h"
#include "MCS/geometry/ObjectIntersection.h"
#include "MCS/geometry/RayTests.h"
#include "MCS/global/GlobalSimulationParameters.h"
#include "MCS/processes/MaterialsTable.h"
#include "MCS/processes/Particle.h"
#include "MCS/processes/PhotonCrossSectionTable.h"
#include "MCS/processes/PhotonInteractions.h"
#include "core/GpuSupport.h"
#include "core/KissState.h"

#include <glm/vec3.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <math.h>

// What the navigator reads during a pass: the scene and its tables, host or device forms.
struct NavigatorScene {
    BaseObject* const* objects = nullptr;  // index 0 is the world box
    const int* object_materials = nullptr; // material of each object, -1 for none
    MaterialsTable materials;
    PhotonCrossSectionTable cs;
    GlobalSimulationParameters params;
};

enum class StepOutcome : std::uint8_t {
    None,          // the photon was at or below the energy cut: stopped without moving
    Boundary,      // it crossed into another object, or out of the world
    Photoelectric, // absorbed (also the nominal process in an object without material)
    Compton,
    Rayleigh,
};

// One step as the track display sees it.
struct NavigatorStep {
    StepOutcome outcome;
    glm::vec3 from;
    glm::vec3 to;
    float energy_before; // MeV
};

// Distance back from a boundary where a crossing photon stops, metres: it lies inside the object it enters
// for the next step's tests.
constexpr float kBoundaryPushBack = 1e-7f;

// How far past the interaction distance (as a factor) the boundary tests look: far more than the few
// rounding steps between a mesh's local and world distances.
constexpr float kBoundSearchMargin = 1.0f + 1.0f / 1024.0f;

// The distance to an interaction of cross section sigma (1/mm) for the draw u, in metres. A zero cross
// section (process switched off, or none at this energy) never interacts: the largest float, also for a draw
// of exactly 1, where -ln(1) / 0 would be 0 / 0.
QUILLON_HD inline float freePath(float sigma, float u) {
    if (!(sigma > 0.0f)) {
        return raytests::largestFloat;
    }
    return raytests::minNumber(-logf(u) / sigma / 1000.0f, raytests::largestFloat);
}

QUILLON_HD inline const int* objectChildren(const BaseObject& object) {
#if defined(__CUDA_ARCH__)
    return object.d_children;
#else
    return object.children;
#endif
}

// The nearest boundary ahead found so far in a step, and where crossing it leads.
struct BoundaryCandidate {
    float bound;    // its distance; the interaction distance bound until a boundary is found
    bool crossing;  // a boundary was found
    int nextObject; // the object the photon is in after crossing
    int lastObject; // the object whose surface it crosses (-1 for a sphere's entry)
    int surface;    // that surface, not to be found again at distance zero
};

// The entry into object c, which the photon is outside of, when it is not farther than the best so far (a
// later box at the same distance replaces an earlier one).
QUILLON_HD inline void considerEntry(BoundaryCandidate& best, const Particle& photon, const NavigatorScene& scene,
                                     int c) {
    const BaseObject& child = *scene.objects[c];
    int face = photon.last_volume_id == c ? photon.last_surface_id : -1;
    float t = best.bound;
    if (enterObject(child, photon.pos, photon.dir, t, face) && t <= best.bound) {
        best.bound = t;
        best.nextObject = c;
        if (child.type == ObjectType::Sphere) {
            best.lastObject = -1;
        } else {
            best.lastObject = c;
            best.surface = face;
        }
        best.crossing = true;
    }
}

// One step of a photon in flight; returns what it did.
QUILLON_HD inline NavigatorStep navigatorStep(Particle& photon, KissState& state, const NavigatorScene& scene) {
    NavigatorStep result{StepOutcome::None, photon.pos, photon.pos, photon.energy};
    if (photon.energy <= scene.params.cs_E_min) {
        photon.status = PARTICLE_DEAD;
        return result;
    }

    const int cur = photon.volume_id;
    const int m = scene.object_materials[cur];
    const PhotonCrossSectionTable& cs = scene.cs;
    const unsigned bin = get_CS_bin(cs, photon.energy);

    // Free paths: photoelectric, Compton, Rayleigh, one draw each; photoelectric wins a tie with Compton and
    // Rayleigh must be strictly nearer to win.
    StepOutcome process = StepOutcome::Photoelectric;
    float interaction = raytests::largestFloat;
    float bound = raytests::largestFloat;
    if (m >= 0) {
        const unsigned material = static_cast<unsigned>(m);
        const float E = photon.energy;
        const float dPE = freePath(get_CS_from_table(cs.E_bins, cs.Photoelectric_CS, E, bin, material, cs.nb_bins),
                                   kiss_uniform(state));
        const float dC =
            freePath(get_CS_from_table(cs.E_bins, cs.Compton_CS, E, bin, material, cs.nb_bins), kiss_uniform(state));
        interaction = dPE;
        if (dC < dPE) {
            process = StepOutcome::Compton;
            interaction = dC;
        }
        const float dR =
            freePath(get_CS_from_table(cs.E_bins, cs.Rayleigh_CS, E, bin, material, cs.nb_bins), kiss_uniform(state));
        if (dR < interaction) {
            process = StepOutcome::Rayleigh;
            interaction = dR;
        }
        // Boundaries beyond the interaction lose to it, so the ray tests need not look further than the
        // interaction; the margin keeps every boundary that rounding in a mesh's local frame could put just
        // before it, so the step is the one an unbounded search gives.
        bound = raytests::minNumber(dR, interaction * kBoundSearchMargin);
    }

    // The exit of the current object.
    const BaseObject& object = *scene.objects[cur];
    BoundaryCandidate best{bound, false, object.parent, photon.last_volume_id, photon.last_surface_id};
    {
        int face = photon.last_volume_id == cur ? photon.last_surface_id : -1;
        float t = bound;
        if (exitObject(object, photon.pos, photon.dir, t, face)) {
            best.bound = t;
            best.surface = face;
            best.lastObject = cur;
            best.crossing = true;
        }
    }

    // The entry into a child, the nearest one.
    const int* children = objectChildren(object);
    for (int k = 0; k < object.nb_children; ++k) {
        considerEntry(best, photon, scene, children[k]);
    }
    // The detectors (children of the world box) are sensitive from within any object: a sample object that
    // reaches across the detector plane does not carry its photons past the detector, where they would
    // interact with the part of the sample that lies beyond it and never be detected.
    if (cur != 0) {
        const BaseObject& world = *scene.objects[0];
        const int* top = objectChildren(world);
        for (int k = 0; k < world.nb_children; ++k) {
            if (scene.objects[top[k]]->is_detector) {
                considerEntry(best, photon, scene, top[k]);
            }
        }
    }
    bound = best.bound;
    const bool crossing = best.crossing;
    const int nextObject = best.nextObject;
    const int lastObject = best.lastObject;
    const int surface = best.surface;

    // A tie between a boundary and the interaction goes to the interaction.
    float step;
    if (crossing && interaction > bound) {
        // A boundary nearer than the push-back (a photon leaving from within the gap) is crossed in place
        // rather than by a step backwards.
        step = bound > kBoundaryPushBack ? bound - kBoundaryPushBack : 0.0f;
        process = StepOutcome::Boundary;
        photon.last_volume_id = static_cast<std::int16_t>(lastObject);
        photon.last_surface_id = surface;
        photon.volume_id = static_cast<std::int16_t>(nextObject);
    } else {
        step = interaction;
        photon.last_volume_id = -1;
        photon.last_surface_id = -1;
    }
    photon.pos += step * photon.dir;
    result.to = photon.pos;
    result.outcome = process;

    if (process == StepOutcome::Boundary) {
        if (photon.volume_id < 0) {
            photon.status = PARTICLE_DEAD; // out of the world
        } else if (scene.objects[photon.volume_id]->is_detector) {
            photon.status = PARTICLE_DETECTED;
        }
    } else if (process == StepOutcome::Compton || process == StepOutcome::Rayleigh) {
        ++photon.nb_scattering;
    }
    if (scene.params.max_scattering > 0 && photon.nb_scattering > scene.params.max_scattering) {
        photon.status = PARTICLE_DEAD;
    }
    // The interaction routines run even when the scatter limit has just stopped the photon, so the draws of
    // a photon do not depend on the limit.
    switch (process) {
    case StepOutcome::Compton:
        ComptonUpdateParticle(photon, state, scene.params, scene.materials, cs, bin, static_cast<unsigned short>(m));
        break;
    case StepOutcome::Photoelectric:
        photon.status = PARTICLE_DEAD;
        break;
    case StepOutcome::Rayleigh:
        RayleighUpdateParticle_Livermore(photon, state, scene.materials, cs, bin, static_cast<unsigned short>(m));
        break;
    default:
        break;
    }
    return result;
}

// Runs the steps of one photon until it stops or max_steps steps are done; observer(step) sees each step.
// Returns true when the photon is still in flight after the last allowed step (it is then neither detected
// nor stopped, and the detector ignores it).
template <class Observer>
QUILLON_HD inline bool navigatePhoton(Particle& photon, KissState& state, const NavigatorScene& scene,
                                      Observer& observer) {
    if (photon.status != PARTICLE_ALIVE) {
        return false;
    }
    for (int steps = 0; steps < scene.params.max_steps && photon.status == PARTICLE_ALIVE; ++steps) {
        observer(navigatorStep(photon, state, scene));
    }
    return photon.status == PARTICLE_ALIVE;
}

struct IgnoreSteps {
    QUILLON_HD void operator()(const NavigatorStep&) const {}
};

QUILLON_HD inline void countPhoton(unsigned* counter) {
#if defined(__CUDA_ARCH__)
    atomicAdd(counter, 1u);
#else
#pragma omp atomic
    ++*counter;
#endif
}

// The body of the navigator kernels for photon `id`: works on private copies of the photon and its state and
// writes both back; counts the photon in *in_flight when the step limit leaves it in flight.
QUILLON_HD inline void photonNavigatorThread(unsigned id, Particle* photons, KissState* states, unsigned count,
                                             const NavigatorScene& scene, unsigned* in_flight) {
    if (id >= count) {
        return;
    }
    Particle photon = photons[id];
    KissState state = states[id];
    IgnoreSteps none;
    const bool stillInFlight = navigatePhoton(photon, state, scene, none);
    photons[id] = photon;
    states[id] = state;
    if (stillInFlight) {
        countPhoton(in_flight);
    }
}

// Where the OpenMP navigator draws the tracks: a VRML file (or null) and the builder's callbacks.
struct TrackSinks {
    FILE** track_file = nullptr;
    bool draw_points = false;
    std::function<void(glm::vec3, glm::vec3)> draw_point;
    bool draw_segments = false;
    std::function<void(glm::vec3, glm::vec3, glm::vec3)> draw_segment;

    bool any() const { return (track_file != nullptr && *track_file != nullptr) || draw_points || draw_segments; }
};

// What can stop a pass while it runs and what hears of its advance. The OpenMP navigator reads the flag and
// counts its photons once per navigatorCheckInterval photons of each thread, the kernel navigator once per
// launch slice of gpuNavigatorSlice photons: cheap, and a pass ends soon after the flag is set.
struct PassControl {
    const std::atomic<bool>* cancel = nullptr; // set from any thread: the pass stops early
    // Photons navigated so far out of the pass's total, called from the navigator's threads one call at a
    // time, each call at least a hundredth of the pass past the one before; a pass that navigates all its
    // photons ends with the call of its total, whatever the timing of its threads.
    std::function<void(std::uint64_t done, std::uint64_t total)> progress;

    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
};

constexpr unsigned navigatorCheckInterval = 1024;
constexpr unsigned gpuNavigatorSlice = 1u << 18;

// Counts the photons of a pass as the navigator finishes blocks of them and hands the count to the control's
// progress sink whenever it has passed another hundredth of the pass, the total included. add may be called
// from any thread and never waits for another: a block whose photons pass a hundredth asks for a report, and
// the thread that is reporting at that moment, if any, makes it before it goes back to its own photons. So a
// report asked for is never lost (the last block's above all), the sink hears one call at a time with a
// count that only grows, and the blocks that pass no hundredth touch nothing but the count.
class PassProgress {
public:
    PassProgress(const PassControl& control, std::uint64_t total) : control_(control), total_(total) {}
    PassProgress(const PassProgress&) = delete;
    PassProgress& operator=(const PassProgress&) = delete;

    void add(std::uint64_t photons);

private:
    std::uint64_t hundredths(std::uint64_t done) const { return done * 100 / total_; }

    const PassControl& control_;
    const std::uint64_t total_;
    std::atomic<std::uint64_t> done_{0};
    // Reports asked for and not yet made: the thread that raises it from 0 reports until it is 0 again.
    std::atomic<std::uint64_t> asked_{0};
    std::uint64_t reportedHundredths_ = 0; // the reporting thread's
};

struct NavigatorResult {
    unsigned in_flight = 0; // photons still in flight at the step limit
    bool cancelled = false; // the control's flag stopped the pass before every photon was navigated
};

// The OpenMP navigator on host photons: an OpenMP region of nbThreads threads, the photons in blocks of
// navigatorCheckInterval handed out to the threads as they become free. Draws the tracks into the sinks. Counts the photons still in flight at the step
// limit and logs one warning with that number when there are any. An exception of a drawing sink ends the
// pass and is raised after the region.
NavigatorResult cpuPhotonNavigator(Particle* photons, KissState* states, unsigned count, const NavigatorScene& scene,
                                   int nbThreads, const TrackSinks& sinks, const PassControl& control = {});

// The kernel navigator on device photons (kernel_photon_navigator, block threads per block, launched slice
// after slice); the same count and warning. Raises std::runtime_error in a build without GPU support or when
// a CUDA call fails.
NavigatorResult gpuPhotonNavigator(Particle* d_photons, KissState* d_states, unsigned count, BaseObject** d_objects,
                                   int* d_object_materials, const MaterialsTable& materials,
                                   const PhotonCrossSectionTable& cs, const GlobalSimulationParameters& params,
                                   unsigned block, const PassControl& control = {});

// The warning of a pass that left `count` photons in flight at the step limit; nothing when none.
void warnPhotonsAtStepLimit(unsigned count, int maxSteps);
