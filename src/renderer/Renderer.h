#pragma once

// The projection engine of one run, built on a World that the caller owns and keeps unchanged while the
// renderer works. It writes the World's image series: the projections of the sample at every angle
// ("proj_"), the reference images ("ref_") and the dark images ("dark_"), or, when the World renders a
// single view, one image of the kind the World names. It also renders a quick attenuation map of one view
// in memory (drawAttenuation).
//
// Calling order: construct on the World; setOutputExtension, setProgressCallback and setSampleFootprint;
// computeAll with the output prefix (a folder followed by "/"); cancel from any thread at any time; after
// computeAll returns, isCancelled tells a cancelled run from a finished one, and an exception leaving computeAll
// means the run failed. A renderer serves one run.
//
// Every series runs as one OpenMP team; thread slot s renders the images s, s + T, s + 2T, … with its own
// noise model, on GPU ids[s mod ids] when the World lists GPU ids. Projections and references are computed on
// fields a little larger than the detector (DetectorField.h, DetectorTables.h), whose tables and images hold
// the fields' values, index x + y × width; the files hold the detector's pixels.

#include "renderer/DetectorTables.h"
#include "renderer/ImageSeries.h"
#include "renderer/MeshProjection.h"
#include "renderer/Spectrum.h"

#include "image/MemoryImage.h"

#include <glm/mat4x4.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Mesh;
class ProjectionScreen;
class RunFootprint;
class World;
struct BeamGeometry;
struct ProjectedComponent;
struct SeriesContext;

// The World's sample as the mesh projection takes it (MeshProjection.h): every component followed by its
// sub-components, with their meshes, model transformations (to single precision) and densities. The
// objects point into the World, which must outlive the result.
std::vector<ProjectedComponent> projectedSample(const World& world);

// Called once per written image, by the thread that rendered it, right after the file is written:
// current = the image's index in its series, done = images of the series finished so far by all threads,
// total = images of the series, runTime = seconds from the start of the image to the end of its writing
// divided by the series' thread count, step = the series' image kind (0 projections, 1 references, 2 darks,
// or the kind of a single image). Called from the series' threads one call at a time, in the order of `done`,
// so that the last call of a series is always the one of its whole count, whichever image ends last; the
// other threads wait for a call to return before they report their own images, so it should be brief.
using ProgressCallback = std::function<void(int current, int done, int total, double runTime, int step)>;

// Where an object of the sample lies in the views of a run.
struct ObjectInViews {
    // Some triangle of it has an image on the detector, or past it where the blurs and fringes reach its pixels
    // from, between the source and the detector, in some view; for a sub-component, also its parent, since a
    // sub-component shows only inside its parent.
    bool inView = false;
    // Some part of it lies beyond the detector plane or behind the source in some view: that part is in none
    // of the images.
    bool leavesBeam = false;
};

// The part of the run's field (seriesFieldsOf) from which something reaches the detector's pixels in the images
// that show the sample: for projections the detector and, on each side, the margin its blurs and the sample's
// fringes reach (each at most the detector's larger side, as the run cuts it), without the rise of the field to a
// length the transforms run fast on, past which they bring a pixel less than the share the margins are set to;
// for a single image of another kind, the detector alone. The spectrum is computed into `spectrum` when the
// fringes' room needs it (worldFieldReach).
// With `footprint`, the run's sample footprint is taken from it (RunFootprint). `stop`, when given and set by
// another thread, ends the search of the sample's footprint at once.
DetectorField reachingField(const World& world, Spectrum& spectrum, RunFootprint* footprint = nullptr,
                           const std::atomic<bool>* stop = nullptr);

// For each object of the World's sample (the components in order, each followed by its sub-components),
// where it lies in the views of the run (the matrices its projections take, imagingMatrices) on `field` around
// the detector (reachingField), each object placed as the renderer places it. An object in no view is in none of
// the images: placed far away, beyond the detector or behind the source, scaled out of every view, under matrices
// that project nothing, or a sub-component of such an object. Cheap for objects in view wholly between the source and
// the detector: the search ends at the first triangle drawn, and vertices are looked at only in views where a bounding
// box crosses the field or the source plane. `stop`, when given and set by another thread, ends the search at once: the
// places found are then meaningless.
std::vector<ObjectInViews> objectsInView(const World& world, const DetectorField& field,
                                         const std::atomic<bool>* stop = nullptr);

// Where the images of the World's sample lie on the detector's plane in each view of the run (the matrices its
// projections take, imagingMatrices) and over all of them, as the box of its objects' bounding boxes' images
// (DetectorField.h), and in the views where a bounding box's image reaches past the detector, of its mesh's
// vertices' images. `stop`, when given and set by another thread, ends the search at once (a part of the views).
// Made on the World's threads (World::getNcpu), the same on any number of them.
SampleFootprint sampleFootprint(const World& world, const std::atomic<bool>* stop = nullptr);

// How many footprints sampleFootprint and RunFootprint have made in this process, for the tests of a run's steps.
std::uint64_t sampleFootprintsMade();

// The sample's footprint of one run, made once by the first step that needs it (the memory estimate, the look for
// the sample in the views, the renderer's tables) and given to the later ones: on a large mesh whose images pass the
// detector's borders it projects every vertex in every view. The checks of a run (RunChecks) hold one, which the run
// hands its renderer (Renderer::setSampleFootprint). It is made again when the World's views, detector size or
// sample placement are no longer those it was made for. Any thread may ask; one makes it while the others wait.
class RunFootprint {
public:
    RunFootprint();
    ~RunFootprint();
    RunFootprint(const RunFootprint&) = delete;
    RunFootprint& operator=(const RunFootprint&) = delete;

    // A footprint ended by `stop` is of a part of the views: it is returned, not kept.
    SampleFootprint of(const World& world, const std::atomic<bool>* stop = nullptr);

private:
    struct Made;
    std::mutex mutex;
    std::unique_ptr<Made> made;
};

// How far each stage of the World's images reaches past the detector's borders (fieldReachOf), the fringes' room
// from the sample's footprint. The spectrum is computed into `spectrum` only when the phase simulation may
// propagate the sample's wave (it needs the resources).
// With `footprint`, the footprint is the run's (RunFootprint), made at most once. `stop` as sampleFootprint's.
FieldReach worldFieldReach(const World& world, Spectrum& spectrum, RunFootprint* footprint = nullptr,
                           const std::atomic<bool>* stop = nullptr);

// Which rays the projections take where the World takes its rays as parallel (World::getConeProjection). Parallel
// rays place a point of the sample a fraction of a pixel from where the source's cone of rays puts it; a pixel,
// sampled at its centre, then changes by the whole contrast of an edge that crosses its centre, however little the
// edge moves. So the projections take the cone, which costs them nothing more, unless the sample's whole contrast
// keeps every pixel of parallel rays within 1e-3 of the cone's in every view: no blur, no propagated wave that the
// sample changes, and attenuation that small (or a sample that changes nothing).
struct RaysChoice {
    bool worldParallel = false;     // the World takes its rays as parallel; nothing below is set otherwise
    bool sample = false;            // some object of the sample has a triangle to project
    bool cone = false;              // the projections take the source's cone of rays instead
    double bound = 0.0;             // the most the sample can change a pixel by (infinite: not bounded)
    double shift = 0.0;             // pixels: how far the parallel rays place a point of the sample from the cone's, at
                                    // most, over the views (infinite with a point on or behind the source)
    glm::dmat4 coneProjection{1.0}; // the cone's projection matrix (World::getConeProjection)
};

// The choice for the World, whose spectrum has `components` (Spectrum::compute), or computed here. Nothing is
// computed unless the World takes its rays as parallel.
RaysChoice raysChoice(const World& world, const std::vector<SpectrumComponent>& components);
RaysChoice raysChoice(const World& world);

// The matrices of the run's views (World::getProjectionMatrices), with the cone's projection in every view where
// the choice takes the cone.
AcquisitionMatrices imagingMatrices(const World& world, const RaysChoice& choice);
AcquisitionMatrices imagingMatrices(const World& world);

// The run's info line on the choice where the World takes its rays as parallel and there is a sample: the cone and
// how far parallel rays would move the sample's points, or the parallel rays and how far, at most, they leave the
// pixels from the cone's. Empty otherwise.
std::string raysChoiceLine(const RaysChoice& choice);

class Renderer {
public:
    explicit Renderer(World& world);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Extension of every file written, without the dot ("tif" by default). The files are TIFF whatever it is.
    void setOutputExtension(const std::string& extension);
    // Replaces the progress function; an empty one is refused (std::invalid_argument).
    void setProgressCallback(ProgressCallback callback);
    // The run's sample footprint, which its checks made already (RunChecks::sampleFootprint): the tables take it
    // rather than make their own. Without one, or when the World changed since it was made, the renderer makes it.
    void setSampleFootprint(std::shared_ptr<RunFootprint> footprint);

    // The run. With n ≠ 1: the detector-side tables, then the projection, reference and dark series under
    // outputPrefix + "proj_", "ref_" and "dark_" (the World's imageType plays no part). With n = 1: one image
    // of the World's imageType under outputPrefix + its kind's word + "_" (the tables only for kinds 0
    // and 1). A failure of any image ends the run with its exception; the later series are not started.
    void computeAll(const std::string& outputPrefix);
    // One series of `count` images of `kind` (−1: one per projection matrix), files prefix + index (at least
    // four digits) + "." + extension. Returns at once when cancelled; logs its run-time summary when done.
    void renderSeries(int kind, const std::string& prefix, int count);

    // The line integral of the linear attenuation coefficient along every pixel's ray, at the single energy
    // of the World's spectrum cut into one component, for one view given by its scene transformation: a float
    // image of width × height × 1, in memory (no noise, blur or file). An empty pointer when cancelled.
    // Leaves the renderer's spectrum with that one component.
    MemoryImagePtr drawAttenuation(const glm::mat4& scene);

    // The projections' fields and every table on them, from the World (its spectrum computed first): the
    // fall-off on the wave field, the blurs on the blur field. Each of the three calls prepares all of them,
    // replacing the previous ones.
    void prepareIntensityFalloff(); // beam intensity weight of every pixel
    void prepareOpticalTransfer();  // detector blur on the frequency grid; empty when the MTF has no table
    void prepareSourceBlur();       // source spot on the frequency grid; empty for a point source

    const std::vector<float>& getIntensityFalloff() const { return tables->falloff; }
    const std::vector<float>& getOpticalTransfer() const { return tables->transfer; }
    const std::vector<float>& getSourceBlur() const { return tables->sourceBlur; }
    const SeriesFields& getFields() const { return tables->fields; }
    const Spectrum& getSpectrum() const { return spectrum; }

    // From any thread, at any time; once cancelled, a renderer stays cancelled.
    void cancel();
    bool isCancelled();

    // Fills one screen per sample object for one view (scene transformation and projection):
    // the World's components in order, each followed by its sub-components, so screens must hold at least
    // World::getNumberOfObjects() screens. Each screen gets its object, the path length of every pixel's ray
    // inside the object, sub-components claiming their part of their parent, and with HitStorage::Kept the
    // hits of the object's meshes (sorted). Components are skipped once the renderer is cancelled.
    void projectMeshes(const glm::mat4& scene, const glm::dmat4& projection, std::vector<ProjectionScreen>& screens,
                       int threads, HitStorage storage = HitStorage::Kept);
    // Appends the distances of one mesh's triangles, placed by modelView, to the screen's hit lists.
    void rasterizeMesh(const Mesh& mesh, const glm::mat4& modelView, const glm::dmat4& projection,
                       ProjectionScreen& screen, int threads);

private:
    friend class SlotPipeline; // the per-image pipeline reads the tables, the spectrum and the World

    BeamGeometry beamGeometry() const;
    void prepareTables();
    // The tables of a series of `kind`: the projections' as prepared, references' on their own field (with no
    // room for fringes), none for the other kinds or when nothing was prepared.
    std::shared_ptr<const SeriesTables> seriesTables(int kind) const;
    // The work of one thread slot of a series: its images slot, slot + T, … (ImagePipeline.cpp).
    void renderProjection(const SeriesContext& series, int slot);
    void reportProgress(int current, int done, int total, double runTime, int step);

    World& world;
    Spectrum spectrum;
    FieldReach reach;
    std::shared_ptr<RunFootprint> footprint;
    std::shared_ptr<const SeriesTables> tables; // the projections'
    bool tablesPrepared = false;
    bool useGpu = false; // set by the first series or attenuation map that finds GPU ids; never cleared
    std::string outputExtension = "tif";
    ProgressCallback progressCallback;
    std::mutex mutex; // guards cancelled
    bool cancelled = false;
};
