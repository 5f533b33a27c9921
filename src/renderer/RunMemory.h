#pragma once

// What a run of the renderer will hold in memory, known before anything is allocated, so that a run too
// large for the machine is refused with its reasons instead of swapping, being killed or failing half-way.

#include <atomic>
#include <cstdint>

class RunFootprint;
class World;

// Whether the hits of the sample's views are counted (their bounds found by a pass of the mesh projection's
// survey over a few views, run on the World's threads) or left out (a lower estimate, at once: enough to
// refuse a run whose images alone cannot fit).
enum class HitCounting { Count, Skip };

struct RunMemoryEstimate {
    // The most the process holds at once, over the run's series: startBytes, the program's own working
    // memory, meshBytes, matrixBytes, sharedBytes and threads × perSlotBytes; what a user measures as the
    // program's peak resident set. An upper estimate when the hits were counted (see estimateRunMemory).
    std::uint64_t bytes = 0;
    std::uint64_t startBytes = 0;   // the program before it read the project, as given to the estimate
    std::uint64_t perSlotBytes = 0; // one thread slot of the largest series
    std::uint64_t hitListBytes = 0; // of perSlotBytes, the hit lists of the mesh projection
    std::uint64_t sharedBytes = 0;  // detector-side tables, the references' intensity, spectrum components
    std::uint64_t matrixBytes = 0;  // the matrices of the n projections, which every series builds
    std::uint64_t meshBytes = 0;    // the sample's meshes, already in memory when the estimate is made
    int threads = 1;                // thread slots of that series
    std::uint64_t objects = 0;      // sample objects: one projection screen each per slot
    bool hitsCounted = false;
    int countedViews = 0; // views whose hits were counted, of
    int views = 0;        // the views the sample is projected in
};

// Every buffer of the run on the host, for the series the World makes the renderer write (projections,
// references and darks, or the single image of n = 1), and the storage it already holds:
// - startBytes, the resident set of the program before it read the project (its code, its libraries', the
//   application object: about 32 MB), which the caller measures; the program's working memory beside it
//   (tables, libraries' pages reached later), and the sample's meshes with their VTK copy;
// - shared: the intensity fall-off, optical transfer and source blur tables (the last two on the blur grid),
//   the references' noise-free intensity and the transforms that make it, the spectrum components with every
//   slot's noise factors, and the scene, projection and inverse matrices of the n projections;
// - per thread slot: the image of electrons or counts, the wave of one component, the blur grid on which
//   the blurs run (a complex image a little larger than the detector), the values handed to the writer,
//   with per-component images also the component's values, and the writer's compressor and compressed
//   strips; per sample object a projection screen (path lengths and row lists); the hit lists of the mesh
//   projection as it reserves them from the rows' bounds of the views counted (on each projecting thread the
//   largest band of rows of a component with its sub-components, or for the crossed faces every list of a
//   view), a quarter more when not every view was counted, and its survey of the triangles; the transform's
//   plans and scratch lines; the attenuation or phase accumulators of every component for those single
//   images; a thread's stack.
// Width, height and counts below 1 count as 0. The sample's footprint, which the count needs, is the run's
// `footprint` when given (made there at most once, Renderer.h), else made here.
// `stop`, when given and set by another thread, ends the hit count at once: the estimate is then meaningless.
RunMemoryEstimate estimateRunMemory(const World& world, std::uint64_t startBytes,
                                    HitCounting counting = HitCounting::Count, RunFootprint* footprint = nullptr,
                                    const std::atomic<bool>* stop = nullptr);

// The sample's meshes as the program holds them (corners, triangles and their 3-D view copy), each mesh once.
std::uint64_t sampleMeshBytes(const World& world);

// What a Monte Carlo run of the desktop program holds at its peak (the preview of one view, a tomography's scatter
// stage, a drawing of photon paths), made by the Monte Carlo engine (estimateMonteCarloMemory) and judged by the
// run's checks beside the memory available. An upper estimate: each part is counted from the sizes the engine and
// its driver allocate.
struct MonteCarloMemoryEstimate {
    // startBytes and the parts below.
    std::uint64_t bytes = 0;
    std::uint64_t startBytes = 0;    // the program as the estimate was given it, with the project's meshes
    std::uint64_t meshBytes = 0;     // of startBytes, the sample's meshes
    std::uint64_t imageBytes = 0;    // the detector's sums, the images a pass hands out and writes, the blur's grids
    std::uint64_t photonBytes = 0;   // the photons of one pass with their generators' states
    std::uint64_t sceneBytes = 0;    // the sample's triangles as the engine holds them, with their octrees' build
    std::uint64_t tableBytes = 0;    // cross sections, atomic data, the engine's threads and working memory
    std::uint64_t detectorWidth = 0; // the engine's detector: the field and the scatter blur's margins
    std::uint64_t detectorHeight = 0;
    std::int64_t photonsPerPass = 0;
    bool drawPhotons = false; // a drawing of photon paths: no detector, no image
};
