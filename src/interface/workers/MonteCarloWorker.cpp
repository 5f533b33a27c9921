/*
 * Runs a Monte Carlo scatter simulation on its own World and engine, and reports through signals.
 * start guards run, which checks the settings, computes the spectrum, splits the photons into
 * passes and hands one parameter set to runProjections. Each OpenMP thread there calls
 * simulateProjection, which builds the scene, source and detector once, then poses the samples and
 * runs the passes for each of its projections. cancelFlag stops passes and writes, while
 * commitMutex makes naming a pass's images and setting that flag exclude each other. The progress
 * members belong to one step at a time, so startProgressStep has to precede the advances it
 * counts.
 */
#include "interface/workers/MonteCarloWorker.h"

#include "MCS/geometry/Meshed.h"
#include "MCS/global/global.h"
#include "core/ErrorReporting.h"
#include "core/ThreadExceptionHolder.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "mesh/Mesh.h"
#include "renderer/RunChecks.h"
#include "widgets/WorldAccessor.h"
#include "world/AngularSubsampling.h"

#include <glm/gtc/constants.hpp>
#include <glm/mat3x3.hpp>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace {

void logInfo(const std::string& text) {
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info) << text;
}

std::shared_ptr<BaseObject> box(glm::vec3 centre, glm::vec3 fullSizes, bool detector, bool onGpu) {
    auto object = makeObject<Aabb>(onGpu);
    object->position = centre;
    // The bounds are relative to the position: half of the full size on either side of zero, with
    // the centre held in position alone.
    object->bounds_min = -fullSizes / 2.0f;
    object->bounds_max = fullSizes / 2.0f;
    object->rotation = glm::mat3(1.0f);
    object->inverse_rotation = glm::mat3(1.0f);
    object->is_detector = detector;
    return object;
}

// Every triangle of every mesh of the object, three vertices each, in mesh coordinates.
std::shared_ptr<Meshed> meshedObject(const ObjectSample& sample, bool onGpu) {
    // Shared corners are repeated for each triangle, so a cube of 12 triangles gives 36 vertices.
    // The position is left unset here; simulateProjection sets it with the rotation for each
    // projection.
    std::vector<glm::vec3> vertices;
    for (const auto& [path, mesh] : sample.meshes) {
        for (const MeshTriangle& triangle : mesh->triangles) {
            for (const std::uint32_t v : triangle) {
                vertices.push_back(glm::vec3(mesh->vertices.at(v)));
            }
        }
    }
    auto object = makeObject<Meshed>(onGpu);
    object->setTriangles(vertices);
    object->rotation = glm::mat3(1.0f);
    object->inverse_rotation = glm::mat3(1.0f);
    return object;
}

// The mesh's regular octree, so that a boundary search tests the triangles near the ray rather than all of
// them; the cell counts follow from the mesh's surface and triangle count. The build's size and time are
// logged.
void buildOctree(Meshed& object, const std::string& name) {
    const int triangles = object.nb_vertices / 3;
    // A mesh without triangles has nothing to sort into cells, so it gets no octree and no log
    // line.
    if (triangles == 0) {
        return;
    }
    const glm::uvec3 cells = object.regularOctreeCells();
    const double start = omp_get_wtime();
    object.build_regular_octree(cells.x, cells.y, cells.z);
    const double seconds = omp_get_wtime() - start;
    const double megabytes = static_cast<double>(object.regularOctreeBytes()) / 1e6;
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << "Octree of " << name << ": " << cells.x << " x " << cells.y << " x "
         << cells.z << " cells listing " << object.octree_list_size << " entries for " << triangles << " triangles ("
         << megabytes << " MB), built in " << seconds << " s";
    logInfo(text.str());
}

// The engine's device objects, tables and parameters are released however the driver ends.
struct EngineRelease {
    // Only a reference is held: the engine belongs to the worker and has to outlive this guard.
    SimulationBuilder& engine;
    ~EngineRelease() {
        engine.freeGpuObjects();
        engine.freeMaterialsTables();
        engine.freeGlobalParameters();
    }
};

// Adapts the engine to the interface runMonteCarloPasses drives. It owns neither pointer nor
// reference; a null detector, as in photon drawing, yields empty images, so no image is scaled or
// written.
class BuilderPasses : public MonteCarloPassEngine {
public:
    BuilderPasses(SimulationBuilder& engine, FlatPanelDetector* detector) : engine(engine), detector(detector) {}
    bool runPass() override {
        engine.run(nullptr);
        // The engine's cancel state is read once run has returned, so a pass cut short is reported
        // as false and its partial sums are not used.
        return !engine.passCancelled();
    }
    std::vector<float> directImage() override { return detector ? detector->getDirectImage() : std::vector<float>{}; }
    std::vector<float> scatterImage() override { return detector ? detector->getScatterImage() : std::vector<float>{}; }

private:
    SimulationBuilder& engine;
    FlatPanelDetector* detector;
};

void writeFloatImage(std::vector<float>& values, std::size_t width, std::size_t height, double pixelX, double pixelY,
                     const TempSiblingFile& file) {
    MemoryImagePtr image = createMemoryImageFromBuffer(values.data(), width, height, 1);
    image->pixelSizeX = pixelX;
    image->pixelSizeY = pixelY;
    writeToTiffFile(file, *image);
}

} // namespace

// Predicts threads, photons per pass, detector size and image memory before anything is allocated.
// It uses the same pass split and scatterDetectorFrame as the run itself, so a change to the
// images in simulateProjection has to be matched here.
MonteCarloRunLayout monteCarloRunLayout(const World& world, bool drawPhotons) {
    using Bytes = double;
    MonteCarloRunLayout layout;
    layout.drawPhotons = drawPhotons;
    layout.engineThreads = world.getNcpu() > 0 ? world.getNcpu() : defaultTeamSize();
    const std::int64_t photons = drawPhotons ? world.monteCarlo.NdrawnPhotons : world.monteCarlo.Nparticles;
    // monteCarloPasses would divide by zero for 0 photons, so a count below 1 gives 0 here. run
    // rejects such a count through checkMonteCarloSettings.
    layout.photonsPerPass = photons < 1 ? 0 : monteCarloPasses(photons).photonsPerPass;
    // Photon drawing creates no detector and writes no image, so the detector sizes and image
    // bytes keep their initial values.
    if (drawPhotons) {
        return layout;
    }
    // A negative side would become a huge number when converted to an unsigned type, so it counts
    // as 0.
    const auto width = static_cast<std::size_t>(std::max(world.width, 0));
    const auto height = static_cast<std::size_t>(std::max(world.height, 0));
    const double effPx = world.getEffectivePixelSizeX();
    // A pixel size of zero or below means no blur here instead of a division by zero; the next
    // line also excludes an infinite or undefined width.
    const double fwhmPixels = effPx > 0.0 ? monteCarloBlurFwhm(world) / effPx : 0.0;
    const bool blur = fwhmPixels > 0.0 && std::isfinite(fwhmPixels);
    const ScatterDetectorFrame frame = scatterDetectorFrame(width, height, blur ? fwhmPixels : 0.0);
    layout.detectorWidth = frame.detectorWidth();
    layout.detectorHeight = frame.detectorHeight();
    // The products are taken in double, so large sides cannot overflow an integer on the way to
    // the byte count.
    const Bytes field = Bytes(width) * Bytes(height);
    const Bytes detector = Bytes(layout.detectorWidth) * Bytes(layout.detectorHeight);
    // Without a blur the detector equals the field: for 1000 × 1000 pixels the sum below is 8 MB
    // for the detector images, 20 MB for the field images and about 8.9 MB for the writer.
    constexpr Bytes floatBytes = sizeof(float);
    // A transformed image keeps a spatial and a spectrum buffer of complex values, and its plans and scratch lines
    // take less than a third as much again.
    constexpr Bytes transformedBytes = 2 * sizeof(kiss_fft_cpx) + 8;
    // The detector's images of a pass, scaled; the field's direct, scatter, blurred scatter and total images with
    // the copy the writer takes of one, its compressor and compressed strips.
    Bytes bytes = 2 * floatBytes * detector + 5 * floatBytes * field + (8 << 20) + (512 << 10);
    if (blur) {
        const Bytes framed = Bytes(ScatterBlurFilter::framedLength(layout.detectorWidth, fwhmPixels)) *
                             Bytes(ScatterBlurFilter::framedLength(layout.detectorHeight, fwhmPixels));
        // The Gaussian's spectrum and the share of it on the image, kept; while a pass is blurred, its image
        // framed, transformed and its real part, then the blurred detector image.
        bytes += transformedBytes * framed + floatBytes * detector + (2 * floatBytes + transformedBytes) * framed +
                 2 * floatBytes * detector;
    }
    // Converting a double beyond the 64-bit range is undefined, so the sum is capped just below
    // 2^64, which is about 1.845e19.
    layout.driverImageBytes = static_cast<std::uint64_t>(std::min(bytes, 1.8e19));
    return layout;
}

// The member is a separate World, so run can reduce it to a single preview projection without
// touching the caller's.
MonteCarloWorker::MonteCarloWorker(const World& world, QObject* parent) : QObject(parent), world(world) {
    engine.nb_threads = this->world.getNcpu();
}

void MonteCarloWorker::cancel() {
    logInfo("Canceling simulation.");
    // Waits for the images of a pass that are taking their names: none appears once this returns.
    const std::lock_guard<std::mutex> lock(commitMutex);
    // Set under the lock that commitUnlessCanceled holds: either the whole set of images was
    // handled before the stop, or the next commit sees the flag and names none.
    cancelFlag.store(true);
}

// The check and the commits share one lock. If the flag were tested before taking it, a stop could
// slip in between and images would still appear after cancel had returned.
bool MonteCarloWorker::commitUnlessCanceled(std::vector<std::unique_ptr<TempSiblingFile>>& files) {
    const std::lock_guard<std::mutex> lock(commitMutex);
    if (canceled()) {
        return false; // the temporaries go with their objects
    }
    for (const std::unique_ptr<TempSiblingFile>& file : files) {
        // commit reports failure through an error code; throwing turns it into the end of this
        // projection loop, and the message reaches the user through start's error signal.
        if (const boost::system::error_code error = file->commit()) {
            THROW_WITH_STACKTRACE(std::runtime_error,
                                  "Cannot write " + file->finalPath().string() + ": " + error.message());
        }
    }
    return true;
}

bool MonteCarloWorker::canceled() {
    return cancelFlag.load();
}

// Resets the count and the clock that advanceProgressStep and reportPassProgress read, so a new
// step discards the timing of the one before. A remaining time of -1 stands for no estimate yet.
void MonteCarloWorker::startProgressStep(int total, const std::string& name) {
    progressTotal = total;
    progressStepName = name;
    progressDone = 0;
    progressStartTime = omp_get_wtime();
    emit progress(0.0f, -1.0f, QString::fromStdString(name));
}

void MonteCarloWorker::advanceProgressStep() {
    const int done = ++progressDone;
    const float fraction = static_cast<float>(done) / static_cast<float>(progressTotal);
    const float elapsed = static_cast<float>(omp_get_wtime() - progressStartTime);
    // Assumes the rest goes at the pace so far: 30 s for a quarter of the step gives 30 / 0.25 -
    // 30 = 90 s. The count is raised first, so the fraction is above zero.
    const float remaining = elapsed / fraction - elapsed;
    emit progress(fraction * 100.0f, remaining, QString::fromStdString(progressStepName));
}

void MonteCarloWorker::reportPassProgress(std::uint64_t done, std::uint64_t total) {
    const double now = omp_get_wtime();
    // The engine may call this far more often than a display needs, so calls closer together than
    // passProgressInterval are dropped. A total of 0 would make the division below meaningless.
    if (total == 0 || now - lastPassReportTime < passProgressInterval) {
        return;
    }
    lastPassReportTime = now;
    const double pass = static_cast<double>(done) / static_cast<double>(total);
    // Adds the part of the running pass to the passes already done: 3 of 10 done and the fourth at
    // one half gives 3.5 / 10, or 35 %.
    const float fraction = static_cast<float>((progressDone + pass) / progressTotal);
    const float elapsed = static_cast<float>(now - progressStartTime);
    const float remaining = fraction > 0.0f ? elapsed / fraction - elapsed : -1.0f;
    emit progress(fraction * 100.0f, remaining, QString::fromStdString(progressStepName));
}

// A pass stopped before its end writes nothing: without a pass run to its end, any image on disk is older.
std::string MonteCarloWorker::stopReport() const {
    // The case of no completed pass comes first because it holds for every mode; the later texts
    // can then rely on at least one pass having ended.
    if (passesCompleted.load() == 0) {
        return "Monte Carlo simulation stopped by the user before its first pass ended: nothing new was computed.";
    }
    if (drawPhotons) {
        return "Monte Carlo simulation stopped by the user.";
    }
    // A stopped tomography run ends there: its window removes the run's images, the scatter images included.
    if (fullTomography) {
        return "Monte Carlo simulation stopped by the user: the run ends and its images are removed.";
    }
    return "Monte Carlo simulation stopped by the user: the images hold the passes that ended before the stop.";
}

std::string MonteCarloWorker::simulationTitle(bool useGpu) const {
    return useGpu ? "Monte Carlo Simulation (GPU)" : "Monte Carlo Simulation (CPU)";
}

// No exception of run leaves this method. finished is the last signal run emits, so a failure ends
// with error instead, and a refused run with refused.
void MonteCarloWorker::start() {
    try {
        run();
    } catch (const std::exception& e) {
        emit error(QString::fromUtf8(e.what()));
    } catch (...) {
        emit error(tr("Unknwown error encountered"));
    }
}

void MonteCarloWorker::run() {
    // The engine's loops without a thread count of their own (the source, the mesh set-up, the detector's
    // binning) keep to the run's threads, also inside the projection region.
    const DefaultTeamBound team(world.getNcpu());
    emit progress(-1.0f, -1.0f, "Initializing MCS");
    // A tomography's scatter stage was judged with its run, before the render.
    if (!fullTomography && !passesTheRunChecks()) {
        return;
    }
    // Photon drawing has its own photon count; passes, scaling and progress below all follow from
    // the one chosen here.
    const std::int64_t photons = drawPhotons ? world.monteCarlo.NdrawnPhotons : world.monteCarlo.Nparticles;
    // A preview simulates one projection whatever world.n says, so only a tomography has its
    // number checked. This has to come before monteCarloPasses, which divides by a value taken
    // from the photon count.
    checkMonteCarloSettings(fullTomography ? world.n : 1, angularSubsampling(world), photons);

    MonteCarloRunParameters parameters;
    // Photon drawing runs on the CPU even when GPUs are selected; the callbacks set below are
    // ordinary host functions.
    parameters.useGpu = !world.getGPUids().empty() && !drawPhotons;
    if (drawPhotons) {
        engine.setDrawPointCallback(
            [](glm::vec3 point, glm::vec3 colour) { WorldAccessor::emitDrawPoint(point, colour); });
        engine.setDrawSegmentCallback(
            [](glm::vec3 from, glm::vec3 to, glm::vec3 colour) { WorldAccessor::emitDrawSegment(from, to, colour); });
    }
    // Computed once before the parallel region; simulateProjection only reads the result for its
    // source and detector.
    spectrum.compute(world);
    parameters.filePrefix = fullTomography ? world.projectionsDirectory + "/MCS_" : world.projectDir + "/preview_MCS_";

    const MonteCarloPasses passes = monteCarloPasses(photons);
    parameters.photonsPerIteration = passes.photonsPerPass;
    parameters.iterations = passes.passes;
    logInfo("MCS photons: " + std::to_string(photons) + " asked, " + std::to_string(passes.passes) + " pass(es) of " +
            std::to_string(passes.photonsPerPass) + " per projection, " + std::to_string(passes.transported()) +
            " in all");
    // Has to precede the matrices and the indices below: the preview then gets the matrix of its
    // own angle and the single index 0.
    if (!fullTomography) {
        world.n = 1;
        world.startingAngle = static_cast<double>(world.previewAngle);
    }
    parameters.sceneMatrices = world.getProjectionMatrices().transformations;
    // The scaling counts the photons transported, not those asked: 6,000,000 asked become 2 passes
    // of 5,120,000, and dividing by the smaller number would make the images too bright.
    parameters.scaling = static_cast<float>(monteCarloScaling(world, photons));
    logInfo("MCS scaling used: " + std::to_string(parameters.scaling));
    parameters.projectionIndices = monteCarloProjectionIndices(world.n, angularSubsampling(world));

    // The engine's own CPU loops keep their threads inside the projection region.
    omp_set_max_active_levels(2);
    // One unit is one pass of one projection, so 4 indices with 2 passes each make 8 units.
    startProgressStep(static_cast<int>(parameters.projectionIndices.size() * parameters.iterations),
                      simulationTitle(parameters.useGpu));
    runProjections(parameters);
    // A stop is not an error: it is logged, and finished carries the flag so that the receiver can
    // tell a stopped run from a complete one.
    if (canceled()) {
        logInfo(stopReport());
    }
    emit finished(canceled());
}

bool MonteCarloWorker::passesTheRunChecks() {
    // Judged on a copy reduced as run later reduces the World itself: one projection at the
    // preview angle. The worker's own World stays unchanged while the checks run.
    World taken = world;
    taken.n = 1;
    taken.startingAngle = static_cast<double>(world.previewAngle);
    RunCheckContext context;
    context.scope = drawPhotons ? RunScope::PhotonDrawing : RunScope::MonteCarloPreview;
    context.program = RunProgram::Desktop;
    // The program holds the project, its meshes included; what the run takes comes on top.
    const std::uint64_t resident = residentBytes();
    context.memory = ProcessMemory{resident, true, std::nullopt};
    context.monteCarloMemory = estimateMonteCarloMemory(taken, resident, monteCarloRunLayout(taken, drawPhotons));
    const RunVerdict verdict = judgeRun(taken, context);
    // Notes and warnings are logged and let the run go on; only refusals stop it, and they are
    // both logged and sent together in one signal.
    for (const std::string& note : verdict.notes) {
        logInfo(note);
    }
    for (const std::string& warning : verdict.warnings) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << warning;
    }
    if (!verdict.refused()) {
        return true;
    }
    QStringList problems;
    for (const std::string& problem : verdict.refusals) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << problem;
        problems << QString::fromStdString(problem);
    }
    emit refused(problems);
    return false;
}

void MonteCarloWorker::runProjections(const MonteCarloRunParameters& parameters) {
    // An exception must not leave an OpenMP region, as that ends the program. Each thread hands
    // its exception to this holder, and rethrow raises it again after the threads have joined, on
    // its way to start.
    ThreadExceptionHolder exceptions;
#pragma omp parallel num_threads(parameters.threadCount)
    {
        try {
            // Each thread works on its own copy, because the slot differs between threads and
            // selects both the GPU and the projections to simulate.
            MonteCarloRunParameters own = parameters;
            own.slot = omp_get_thread_num();
            simulateProjection(own);
        } catch (...) {
            exceptions.captureException();
        }
    }
    exceptions.rethrow();
}

// Simulates the projections of one slot. Meshes, octrees, source, detector and blur are built
// once; between projections only the poses change and the detector is reset, which avoids
// repeating the costly set-up.
void MonteCarloWorker::simulateProjection(const MonteCarloRunParameters& parameters) {
    const bool gpu = parameters.useGpu;
    if (gpu) {
        // A slot without a matching GPU makes at throw instead of reading past the list.
        set_gpu_device(world.getGPUids().at(static_cast<std::size_t>(parameters.slot)), 3.0f);
    }
    const double effPx = world.getEffectivePixelSizeX();
    const double effPy = world.getEffectivePixelSizeY();
    const auto width = static_cast<std::size_t>(world.width);
    const auto height = static_cast<std::size_t>(world.height);
    const double d0 = world.d0;
    const double d1 = world.d1;
    // Declared before the first object is added, so that an exception anywhere in the set-up still
    // releases the engine. Locals declared later, such as the blur filter, are destroyed before
    // it.
    const EngineRelease release{engine};

    // The World's blur is a standard deviation; the Gaussian is given by its full width.
    const double fwhm = monteCarloBlurFwhm(world);
    const bool blur = fwhm > 0;
    // The detector reaches past the field by the blur's reach, and the world box with it.
    const ScatterDetectorFrame frame = scatterDetectorFrame(width, height, !drawPhotons && blur ? fwhm / effPx : 0.0);
    // The beam runs along z, with the focal spot at -d0 and the detector at d1, so the depth is
    // their sum.
    const glm::vec3 worldSizes(static_cast<float>(static_cast<double>(frame.detectorWidth()) * effPx),
                               static_cast<float>(static_cast<double>(frame.detectorHeight()) * effPy),
                               static_cast<float>(d0 + d1));
    // The world box holds the detector and the focal spot, wherever the spot is moved in its plane.
    const glm::vec3 boxSizes(std::max(worldSizes.x, static_cast<float>(2.0 * std::fabs(world.source.pos_x))),
                             std::max(worldSizes.y, static_cast<float>(2.0 * std::fabs(world.source.pos_y))),
                             worldSizes.z);
    // Added first, as the components and the detector name it as parent 0. With d0 = 1 and d1 =
    // 0.5 its centre is at -0.25 and its depth 1.5, reaching from -1 to 0.5. The extra 1e-6 keeps
    // the focal spot and the detector plane off its faces.
    engine.addObject(
        box(glm::vec3(0.0f, 0.0f, static_cast<float>((d1 - d0) / 2)), boxSizes + glm::vec3(1e-6f), false, gpu), -1, -1,
        glm::vec3(1.0f), 0.9f);

    // Pairs each sample with its engine object for the posing below. The pointers refer into
    // world.sampleComponents, which must not be resized while they are in use.
    std::vector<std::pair<const ObjectSample*, std::shared_ptr<Meshed>>> posed;
    // Returns the engine's index of the new object, which a component passes on as the parent of
    // its sub-components. A sample without a material is refused before its mesh is converted.
    const auto addSample = [&](const std::string& name, const ObjectSample& sample, int parent) {
        if (!sample.hasMaterial()) {
            THROW_WITH_STACKTRACE(std::invalid_argument, "The sample object " + name + " has no material.");
        }
        auto object = meshedObject(sample, gpu);
        buildOctree(*object, name);
        const int material = engine.addMaterial(sample.getMaterial(), static_cast<float>(sample.getDensity()));
        posed.emplace_back(&sample, object);
        return engine.addObject(object, parent, material, glm::vec3(1.0f, 1.0f, 0.0f), 0.5f);
    };
    // With no components the total is 0, but the loop then never calls advanceProgressStep, so
    // nothing is divided by it.
    startProgressStep(static_cast<int>(world.sampleComponents.size()), "Adding objects to the simulation");
    for (const SampleComponent& component : world.sampleComponents) {
        const int index = addSample(component.name, component.objectSample, 0);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            addSample(sub.name, sub.objectSample, index);
        }
        advanceProgressStep();
    }

    emit progress(-1.0f, -1.0f, "Creating particle manager");
    auto particles = std::make_shared<ParticleBuilder>();
    // Sized for one pass, not for the whole run: the passes reuse the same particles, which bounds
    // the memory however many photons are asked.
    particles->init(static_cast<unsigned>(parameters.photonsPerIteration), world.monteCarlo.seed, gpu);
    engine.setParticleBuilder(particles);

    emit progress(-1.0f, -1.0f, "Creating the source");
    const std::vector<float> sourceSpectrum = spectrum.getFilteredSourceSpectrum();
    const std::vector<float>& energies = spectrum.energies;
    // Both the energy grid and the detector's bin width divide by m - 1, so a single energy would
    // give undefined values.
    if (energies.size() < 2) {
        THROW_WITH_STACKTRACE(std::invalid_argument,
                              "The Monte Carlo source needs a spectrum of at least two energies, it has " +
                                  std::to_string(energies.size()) + ".");
    }
    const std::size_t m = energies.size();
    const std::vector<float> grid = monteCarloEnergyGrid(energies);
    auto source = std::make_shared<ConeBeamSource>();
    // The photons start at the focal spot, moved in its plane as the renderer's rays are.
    source->set_position(static_cast<float>(world.source.pos_x), static_cast<float>(world.source.pos_y),
                         static_cast<float>(-d0));
    source->set_direction(0.0f, -glm::half_pi<float>(), 0.0f);
    source->set_aperture(monteCarloConeAperture(world));
    // The grid replaces the spectrum's own energies but keeps their count, so entry i of the
    // spectrum belongs to grid energy i.
    source->set_energySpectrum(grid, sourceSpectrum);
    source->set_id(0);
    source->set_name("coneBeam");
    engine.source = source;

    emit progress(-1.0f, -1.0f, "Creating the detector");
    // Stays null for photon drawing, which the pass adapter and the reset below both allow for.
    std::shared_ptr<FlatPanelDetector> detector;
    if (!drawPhotons) {
        detector = std::make_shared<FlatPanelDetector>();
        detector->use_gpu = gpu;
        // The detector includes the margins, so its images are larger than the field and have to
        // go through frame.field before they are written.
        detector->nb_pixels_x = static_cast<int>(frame.detectorWidth());
        detector->nb_pixels_y = static_cast<int>(frame.detectorHeight());
        detector->pixel_size_x = static_cast<float>(effPx);
        detector->pixel_size_y = static_cast<float>(effPy);
        detector->output_dir = world.projectDir;
        std::vector<float> curve = spectrum.getDetetorSensitivity();
        for (float& value : curve) {
            value *= 1000.0f;
        }
        // Each grid energy in the middle of its bin: the curve's range from the first to the last grid energy
        // would leave photons at the top energy outside it.
        const float step = (grid.back() - grid.front()) / static_cast<float>(m - 1);
        // Eleven grid energies from 10 to 20 have a step of 1, so the curve spans 9.5 to 20.5 and
        // a photon at 20 still falls inside the last bin.
        detector->setSensitivityCurve(curve, grid.front() - step / 2, grid.back() + step / 2);
        detector->init();
        // Practically a plane at z = d1, with the same width and height as the detector's pixels
        // cover, margins included.
        engine.addObject(box(glm::vec3(0.0f, 0.0f, static_cast<float>(d1)),
                             glm::vec3(worldSizes.x, worldSizes.y, 1e-12f), true, gpu),
                         0, -1, glm::vec3(0.0f, 1.0f, 0.0f), 0.5f);
        engine.detector = detector;
    }

    engine.setUseGPU(gpu);
    if (gpu) {
        engine.setBlockSize(static_cast<int>(parameters.blockSize));
    }
    engine.addProcess(0);
    engine.addProcess(1);
    engine.addProcess(2);
    engine.h_parameters.cs_nb_bins = 1000;
    engine.h_parameters.cs_E_min = 0.01f;
    engine.h_parameters.cs_E_max = 1.0f;
    engine.h_parameters.max_scattering = maxScatteringFromSetting(world.monteCarlo.maxScatter);
    engine.resources_dir = world.resourcesDir;
    engine.phase_space_path = world.projectDir + "/phasespace.csv";
    engine.save_phase_space = world.monteCarlo.savePhaseSpace;

    logInfo("MCS scatter blur used (FWHM in meters): " + std::to_string(fwhm));
    std::unique_ptr<ScatterBlurFilter> blurFilter;
    if (!drawPhotons && blur) {
        logInfo("MCS detector of " + std::to_string(frame.detectorWidth()) + " x " +
                std::to_string(frame.detectorHeight()) + " pixels: the field and " + std::to_string(frame.marginX) +
                " x " + std::to_string(frame.marginY) + " pixels past its borders, which the scatter blur reaches");
        // Built for the whole detector rather than the field, since the scatter in the margins has
        // to contribute to the field's borders. Dividing by the pixel size turns metres into
        // pixels. One filter serves every pass of this slot.
        blurFilter =
            std::make_unique<ScatterBlurFilter>(frame.detectorWidth(), frame.detectorHeight(), fwhm / effPx, gpu);
    } else if (!drawPhotons) {
        logInfo("MCS scatter blur is not positive: no blur applied to the scatter image.");
    }

    emit progress(-1.0f, -1.0f, "Initializing simulation");
    // Comes after the objects, source, detector, processes and parameters are in place; the
    // parameters are then copied for the GPU.
    engine.initSimulation();
    engine.copyParametersToGpu();
    // Adding the objects took over the progress counters, so the count of passes starts afresh
    // here and the set-up time stays out of the remaining-time estimate.
    startProgressStep(static_cast<int>(parameters.projectionIndices.size() * parameters.iterations),
                      simulationTitle(gpu));

    // Stop reaches the navigator within the pass; the pass's advance reaches the progress bar.
    engine.pass_control.cancel = &cancelFlag;
    engine.pass_control.progress = [this](std::uint64_t done, std::uint64_t total) { reportPassProgress(done, total); };
    BuilderPasses passes(engine, detector.get());
    // Deals the projections out in turn: with 3 threads and 8 indices, slot 1 takes positions 1, 4
    // and 7. No two slots share a projection, so they never write the same file.
    for (std::size_t k = static_cast<std::size_t>(parameters.slot); k < parameters.projectionIndices.size();
         k += static_cast<std::size_t>(parameters.threadCount)) {
        // k is a position in the list while p is the projection's number; matrices, log lines and
        // file names all go by p.
        const int p = parameters.projectionIndices[k];
        const glm::dmat4& M = parameters.sceneMatrices.at(static_cast<std::size_t>(p));
        for (auto& [sample, object] : posed) {
            // The 1.0 makes the projection's translation act on the sample's position; the
            // rotation below uses only the 3 × 3 parts, so no shift enters it.
            const glm::dvec4 t = M * glm::dvec4(sample->getTranslation(), 1.0);
            const glm::dmat3 rotation = glm::dmat3(M) * glm::dmat3(sample->getTransformationMatrix());
            object->position = glm::vec3(t);
            object->rotation = glm::mat3(rotation);
            // A full inverse rather than a transpose, so it also holds when the sample's matrix is
            // not a pure rotation.
            object->inverse_rotation = glm::mat3(glm::inverse(rotation));
        }
        // The new poses have to reach the engine before the first pass of this projection.
        engine.uploadObjects();
        if (detector) {
            // The sums must start from zero for each projection: the pass factor divides by the
            // passes of this projection alone, and the previous one's counts would otherwise be
            // added in.
            detector->reset();
        }
        // Only the passes that count are added, once the projection's loop has ended; stopReport
        // relies on this number.
        passesCompleted += runMonteCarloPasses(
            passes, parameters.iterations, parameters.scaling, [this] { return canceled(); },
            [&](std::int64_t it) {
                logInfo("MCS projection id:" + std::to_string(p) + " - Iteration " + std::to_string(it) + "/" +
                        std::to_string(parameters.iterations));
            },
            [&](std::vector<float>& detectorDirect, std::vector<float>& detectorScatter) {
                // Blur first, crop second: cropping first would throw away the margins' scatter
                // that the blur has to bring back into the field. Without a filter the scatter is
                // only cropped.
                std::vector<float> filtered =
                    frame.field(blurFilter ? blurFilter->apply(detectorScatter) : detectorScatter);
                std::vector<float> direct = frame.field(detectorDirect);
                std::vector<float> scatter = frame.field(detectorScatter);
                // Written under temporary names, then named together: a stop meanwhile keeps none of them.
                std::vector<std::unique_ptr<TempSiblingFile>> files;
                // The name depends on the kind and the projection but not on the pass, so each
                // committed pass replaces the images of the pass before with a better estimate.
                // The temporaries stay in files until the commit.
                const auto write = [&](std::vector<float>& values, const std::string& kind) {
                    files.push_back(
                        std::make_unique<TempSiblingFile>(monteCarloImageName(parameters.filePrefix, kind, p)));
                    writeFloatImage(values, width, height, effPx, effPy, *files.back());
                };
                // A tomography keeps only the blurred scatter of each simulated projection; the
                // direct, raw scatter and total images belong to the preview.
                if (fullTomography) {
                    write(filtered, "scatter_filtered_");
                    return commitUnlessCanceled(files);
                }
                std::vector<float> total(filtered.size());
                for (std::size_t i = 0; i < total.size(); ++i) {
                    // The total takes the blurred scatter, not the raw one, so it carries less
                    // noise than the sum of the two raw images.
                    total[i] = filtered[i] + direct[i];
                }
                write(direct, "direct_");
                write(scatter, "scatter_");
                write(filtered, "scatter_filtered_");
                write(total, "total_");
                // A false result tells runMonteCarloPasses to leave the projection without
                // counting this pass or advancing the progress.
                return commitUnlessCanceled(files);
            },
            [this] { advanceProgressStep(); });
    }
}
