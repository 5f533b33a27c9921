#pragma once

// What a run may do, judged before it starts: one set of checks for both programs, so that a project the
// command-line program refuses is refused by the desktop program in the same words, and a run of either is
// warned of the same things. A refusal means that the run would write images without meaning (no signal,
// every pixel the same, infinities, no sample), fail half-way (memory, disk space) or not start at all (a
// setting it cannot take); a warning, that the images are made but show little (counts below the noise,
// objects out of view, matter too thin to show).
//
// The checks come in stages, in the order a run makes them; each stage adds its records and says whether it
// refuses, after which the later stages are not made (they would judge what cannot run). QuillonCmd makes the
// stages one by one and logs each stage's records as it goes, between its own lines; the desktop program takes
// them all at once from judgeRun, off its window's thread where they may take time (the sample's place in many
// views, the hits of a large sample).

#include "renderer/OutputFolder.h"
#include "renderer/RunMemory.h"
#include "renderer/Spectrum.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RunFootprint;
class World;

// What is about to run, which decides the checks that apply to it.
enum class RunScope {
    Series,            // the whole scan: projections, references and darks written into a folder
    PreviewImage,      // one image of the World's kind (the World as the preview renders it: n = 1, no series)
    MonteCarloPreview, // the Monte Carlo images of one view (the World as that run takes it: n = 1)
    PhotonDrawing,     // photon paths drawn in the 3-D view, no image
    SpectrumReport,    // QuillonCmd's report of the spectrum and the noise, no image
};

// The program that runs: the checks name its own settings in their advice (QuillonCmd's options, the desktop
// program's folders and settings).
enum class RunProgram { CommandLine, Desktop };

// One finding of the checks, in the words both programs say it.
struct RunCheckRecord {
    enum class Kind {
        Refusal, // the run does not start
        Warning, // the run goes on, its images show little of what is meant
        Note,    // what the run will take (its memory), for the log
    };
    Kind kind = Kind::Note;
    std::string text;
};

// The memory of the process when the run is judged, which the run's own comes on top of.
struct ProcessMemory {
    // The resident set the estimate starts from: QuillonCmd's as it started, before it read the project; the
    // desktop program's now, with the project open.
    std::uint64_t residentBytes = 0;
    // Whether residentBytes holds the sample's meshes already (the desktop program read them when it opened the
    // project); otherwise they were read since, and the memory available now has them taken already.
    bool meshesHeld = false;
    // The memory available now (availableMemory when not given, with the limit that bounds it; 0: the system does
    // not say, nothing refused).
    std::optional<std::uint64_t> availableBytes;
};

// The folder a series is written into.
struct OutputRoom {
    std::string folder;
    // Bytes of files there that go before the run writes: the images it replaces, or (the desktop program) the
    // earlier images it deletes after its question. They count as free room.
    std::uint64_t reclaimedBytes = 0;
    // The free bytes of the folder's file system (freeDiskBytes when not given; nothing: not known, not judged).
    std::optional<std::uint64_t> freeBytes;
};

// The memory a run has to itself: what is available now, and the meshes it read since the resident set it
// starts from was measured, which the memory available now already counts as taken.
struct RunRoom {
    std::uint64_t availableNow = 0; // 0: the system does not say
    std::uint64_t meshBytes = 0;
    // The limit that bounds availableNow, as memoryBoundText says it after the figure; empty: the machine's memory.
    std::string limit;
    double total() const { return static_cast<double>(availableNow) + static_cast<double>(meshBytes); }
    double usable() const;
    bool known() const { return availableNow != 0; }
};

// Why a run whose estimate does not fit `room` is refused: the memory it needs and the sizes that make it, with
// the advice of `program`. `meshes` says whether its meshes are read already ("already read"), or weighed from
// their files; `meshesHeld` as ProcessMemory's.
std::string runMemoryRefusal(const World& world, const RunMemoryEstimate& estimate, const RunRoom& room,
                             const std::string& meshes, RunProgram program, bool meshesHeld = false);
// Whether the estimate fits the room (always, when the room is not known).
bool runMemoryFits(const RunMemoryEstimate& estimate, const RunRoom& room, bool meshesHeld = false);

// Why a Monte Carlo run whose estimate does not fit `room` is refused: the memory it needs on top of the program as
// it is now (which holds the project and its meshes), the sizes that make it, and what to lower. `scope` names the
// run (the preview, the drawing of photon paths, a tomography's scatter stage).
std::string monteCarloMemoryRefusal(const MonteCarloMemoryEstimate& estimate, const RunRoom& room, RunScope scope);
// Whether the Monte Carlo run's estimate fits the room (always, when the room is not known).
bool monteCarloMemoryFits(const MonteCarloMemoryEstimate& estimate, const RunRoom& room);

// Why the images of `output` do not fit in the room of the folder, with the advice of `program`; empty when they
// fit, or when the free space is not known (a folder that cannot be made is said when it is made).
std::string outputSpaceRefusal(const World& world, const SeriesOutput& output, const OutputRoom& room,
                               RunProgram program);

class RunChecks {
public:
    // The World is read at each stage as it is then (QuillonCmd sets its matrices between two stages); it must
    // outlive the checks. Needs the loaded periodic table and the World's resources folder.
    // `stop`, when given, is polled within the long stages (the memory's hit count, the sample's place in every
    // view) and between them: once set, the checks end at once, their findings meaningless (stopped()).
    RunChecks(const World& world, RunScope scope, RunProgram program, const std::atomic<bool>* stop = nullptr);

    // The project: the validity check (World::check), the tube's tables and a tabulated source's file; then
    // what the run is warned of (World::runWarnings). A refusal names each problem by the project file's key.
    bool checkProject();
    // The spectrum of the source: refused, naming the source's settings, when it gives none.
    bool checkSpectrum();
    // The open beam of a pixel (renderer/OpenBeam.h): refused when it gives no counts, figures beyond single
    // precision or below its smallest numbers (a beam the filters absorb to nothing), references of one value
    // in every pixel; warned when its counts lie below the dark noise or one count, saturate the camera, or,
    // without noise, pass the saturation the images then do not clip at. A Monte Carlo run is refused only by
    // what makes its images meaningless (no counts, figures that are no numbers), warned of nothing here; a
    // preview of an image without counts of the open beam (attenuation, phase, lengths, dark) by none of it.
    bool checkOpenBeam();
    // Objects and filters too thin for any pixel to show them, and phase fringes the pixels cannot resolve.
    void warnUnseenMatter();
    // Objects whose triangles have no area: they cast no shadow.
    void warnObjectsWithoutArea();
    // The memory of the run beside the process's, against what the machine has: the images and tables alone
    // first, then with the hits of the sample's views counted; a note of what it needs.
    bool checkMemory(const ProcessMemory& memory);
    // The memory of a Monte Carlo run (the engine's estimate, made from the program's resident set now) against
    // the memory available: refused when it does not fit, a note of what it needs otherwise.
    bool checkMonteCarloMemory(const ProcessMemory& memory, const MonteCarloMemoryEstimate& estimate);
    // The sample in the views of the run: refused when no triangle of it is in any view, warned of objects in no
    // view and of objects partly beyond the detector or behind the source.
    bool checkSampleInView();
    // The room for the series' images in the output folder.
    bool checkOutputSpace(const OutputRoom& room);

    // Everything found so far, in the order found.
    const std::vector<RunCheckRecord>& records() const { return found; }
    // Refusals of checkProject: QuillonCmd counts them in its closing line.
    std::size_t projectProblems() const { return projectRefusals; }
    // The spectrum checkSpectrum computed (empty before).
    const Spectrum& spectrum() const { return computed; }
    // The run's sample footprint, made by the first stage that needs it (checkMemory, checkSampleInView) and
    // shared with the later ones; the run hands it to its renderer (Renderer::setSampleFootprint).
    const std::shared_ptr<RunFootprint>& runFootprint() const { return footprint; }
    // The stop was asked for: the checks made since may have ended part-way.
    bool stopped() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

private:
    bool refuse(const std::string& text);
    void warn(const std::string& text);
    void note(const std::string& text);
    bool monteCarlo() const { return scope == RunScope::MonteCarloPreview || scope == RunScope::PhotonDrawing; }

    const World& world;
    RunScope scope;
    RunProgram program;
    std::vector<RunCheckRecord> found;
    std::size_t projectRefusals = 0;
    Spectrum computed;
    std::shared_ptr<RunFootprint> footprint;
    const std::atomic<bool>* stop_ = nullptr;
};

// What a run was judged: its refusals, its warnings and its notes, each in the order found.
struct RunVerdict {
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    // What a series writes into its folder, known once its spectrum is (for the room of a folder chosen later).
    SeriesOutput series;
    // The sample's footprint the checks made, for the renderer of the run they judged (RunChecks::runFootprint).
    std::shared_ptr<RunFootprint> footprint;
    // The checks were stopped before their end (RunCheckContext::stop): the verdict says nothing of the run.
    bool stopped = false;
    bool refused() const { return !refusals.empty(); }
};

// How a run is judged: what runs, by which program, and, when they are to be judged, its memory and its folder.
struct RunCheckContext {
    RunScope scope = RunScope::Series;
    RunProgram program = RunProgram::Desktop;
    std::optional<ProcessMemory> memory;
    std::optional<OutputRoom> output;
    // A Monte Carlo run's memory, as its engine estimates it (judged with `memory`): the preview's, the drawing's,
    // or a series' scatter stage, which runs after its radiographs.
    std::optional<MonteCarloMemoryEstimate> monteCarloMemory;
    // Set by another thread to end the judgement at once (a user's stop); none: the checks run to their end.
    const std::atomic<bool>* stop = nullptr;
};

// Every stage that applies to the scope, in order, up to the first that refuses: the project, its spectrum and
// open beam; for a series the unseen matter, the objects without area, its memory, the sample in its views and
// its folder's room; for a preview image its memory; for a Monte Carlo preview its memory and the sample in its
// view; for a drawing of photon paths its memory. Memory and folder only when the context gives them (a Monte
// Carlo run's memory with its estimate, also a series' scatter stage).
RunVerdict judgeRun(const World& world, const RunCheckContext& context);
