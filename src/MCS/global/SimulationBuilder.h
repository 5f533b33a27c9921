#pragma once

// The Monte Carlo engine of one run. It owns the scene (a tree of geometry objects rooted at the world box),
// the run parameters, the materials and the cross-section tables (host, and device in GPU mode), and shares
// the photon stack, the source and the detector with its driver. One call of run is one pass: the source
// fills the photon stack, the navigator transports every photon to its end, the detector bins the photons
// that arrived, and the detected photons are optionally appended to a phase-space file.
//
// A driver calls, in this order: addObject (world box first) and addMaterial; setParticleBuilder, source,
// detector; setUseGPU, addProcess and the table fields of h_parameters; initSimulation, copyParametersToGpu;
// per projection: move the objects, uploadObjects, detector->reset, run once per pass, read the images; at
// the end freeGpuObjects, freeMaterialsTables, freeGlobalParameters.

#include "MCS/detector/FlatPanelDetector.h"
#include "MCS/geometry/BaseObject.h"
#include "MCS/global/GlobalSimulationParameters.h"
#include "MCS/global/PhotonNavigator.h"
#include "MCS/processes/CrossSectionsBuilder.h"
#include "MCS/processes/MaterialsBuilder.h"
#include "MCS/processes/ParticleBuilder.h"
#include "MCS/sources/ConeBeamSource.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CompositeMaterial;

class SimulationBuilder {
public:
    SimulationBuilder();
    // Releases the host members (the host process flags and object addresses too, when the release
    // operations were not called); device memory is released only by the release operations.
    ~SimulationBuilder();
    SimulationBuilder(const SimulationBuilder&) = delete;
    SimulationBuilder& operator=(const SimulationBuilder&) = delete;

    void setUseGPU(bool gpu);
    void setBlockSize(int size);
    void setParticleBuilder(std::shared_ptr<ParticleBuilder> builder);
    // Track display sinks of the CPU navigator; called from its threads at once.
    void setDrawPointCallback(std::function<void(glm::vec3, glm::vec3)> callback);
    void setDrawSegmentCallback(std::function<void(glm::vec3, glm::vec3, glm::vec3)> callback);
    void setSwitchA();
    void setSwitchB();
    // 0 Compton, 1 photoelectric, 2 Rayleigh; anything else logs the warning "Unknown process!!\n".
    void addProcess(std::uint8_t process);
    // Registers the material with the density (kg/m3) and returns its index; every call appends.
    int addMaterial(std::shared_ptr<CompositeMaterial> material, float density);
    // Adds an object under parent (the first object must be an Aabb, the world box, and gets no parent) and
    // returns its index. Throws std::runtime_error for a first object that is not an Aabb and for a parent
    // that is not an existing object; the scene is then unchanged.
    int addObject(std::shared_ptr<BaseObject> object, int parent, int material, glm::vec3 colour, float transparency);

    // Builds the materials and cross-section tables (and their device copies in GPU mode).
    void initSimulation();
    // GPU mode: the device copy of the process flags and every field of h_parameters into d_parameters.
    void copyParametersToGpu();
    // Makes the current object states visible to the navigator; after every move of the objects.
    void uploadObjects();
    // One pass. track_file: an open VRML file for the tracks of the CPU navigator, or null.
    void run(FILE** track_file);
    // Appends the detected photons of the last pass to phase_space_path, one line each: position, direction,
    // energy. Throws std::runtime_error naming the file when it cannot be opened or written.
    void savePhaseSpace();
    // Every object, solid, with its colour and transparency.
    void exportGeometry(FILE** vrml_file);

    void freeGpuObjects();
    void freeMaterialsTables();
    void freeGlobalParameters();

    // The host scene and tables as the CPU navigator reads them (after initSimulation and uploadObjects).
    NavigatorScene hostScene() const;
    // The innermost object holding the point, as the navigator descends the scene: from the world box into
    // the first child (never a detector) that holds it, and so on; 0 when no sample object holds it. A sample
    // object that holds the source makes its photons start in its material, as they leave the source inside it.
    int objectAt(glm::vec3 point) const;

    // How many photons the last pass left in flight at the step limit (not detected, not in the images).
    unsigned photonsAtStepLimit() const { return photons_at_step_limit; }
    // Whether pass_control's flag stopped the last pass before all its photons were navigated; such a pass
    // bins nothing and writes nothing.
    bool passCancelled() const { return pass_cancelled; }

    bool use_gpu = false;
    // OpenMP team of the CPU navigator; -1: the bounded default team (defaultTeamSize), resolved by the first run.
    int nb_threads = -1;
    std::shared_ptr<ParticleBuilder> particle_builder;
    std::shared_ptr<ConeBeamSource> source;
    GlobalSimulationParameters h_parameters;
    GlobalSimulationParameters d_parameters;
    CrossSectionsBuilder cs_builder;
    bool draw_points = false;
    std::function<void(glm::vec3, glm::vec3)> draw_point_callback;
    bool draw_segments = false;
    std::function<void(glm::vec3, glm::vec3, glm::vec3)> draw_segment_callback;
    std::vector<std::shared_ptr<BaseObject>> objects;
    std::vector<glm::vec3> object_colours;
    std::vector<float> object_transparencies;
    std::vector<int> object_materials;
    BaseObject** h_objects = nullptr;
    BaseObject** d_object_copies = nullptr;
    BaseObject** d_objects = nullptr;
    int* d_object_materials = nullptr;
    MaterialsBuilder materials_builder;
    int block_size = 512;
    bool switch_a = false; // spare switches: nothing consults them
    bool switch_b = false;
    std::string resources_dir;
    std::string phase_space_path = "./phasespace.csv";
    bool save_phase_space = false;
    // Write the detector's three images into its output folder after every pass (both paths); off by
    // default, since a pass is usually one of many and its images are read with getDirectImage.
    bool save_detector_images = false;
    std::shared_ptr<FlatPanelDetector> detector;
    // What can stop a pass in its navigation and what hears of its advance; nothing by default.
    PassControl pass_control;

private:
    void uploadObjectsToGpu();
    NavigatorResult runOnCpu(FILE** track_file);
    NavigatorResult runOnGpu();

    unsigned photons_at_step_limit = 0;
    bool pass_cancelled = false;
};
