#pragma once

// What a run that writes a series of images into a projections folder leaves there until its images are all
// written: the hidden file ".unfinishedRun.json", naming the program, the stage the run is at and the images
// it writes. A run of either program writes it before it deletes or writes an image and at each of its
// stages, and removes it once its series is whole; a run that is killed (or that fails) at any stage leaves
// it, so that the desktop program can say, when the project is opened again and before a reconstruction,
// that the images on disk are those of a run that did not finish, and what they lack. A run of either
// program into the folder replaces what the other's left. Written as the images are, through a new temporary
// file renamed over it: a kill leaves either the stage before or the new one, and a symbolic link at its name
// is replaced, never written through.
// QuillonCmd adds no scatter: its run of a project that asks for scatter ends with the record at the stage
// WithoutScatter instead of removing it, so that the desktop program can say that its whole series holds none.
// A deletion of the folder's images by the desktop program (a run's previous images, a stopped run's, images an
// edit made stale) says so too, at the stage Deletion, from its first removal until its caller knows the images
// are gone: a program that ends meanwhile (killed, or quit without waiting) leaves a series cut short by the
// deletion, not by a run, and the images it counts are those the deletion was removing.

#include "world/OutputFolderUser.h"

#include <optional>
#include <string>
#include <vector>

class World;

// The images of each series "proj_", "ref_" and "dark_".
struct SeriesImages {
    int projections = 0;
    int references = 0;
    int darks = 0;
    int total() const { return projections + references + darks; }
};

enum class RunStage {
    Render,         // the radiographs, references and dark images are being written
    MonteCarlo,     // the radiographs are written without their scatter, which is being computed
    Merge,          // the scatter is being added to the radiographs, one after the other
    WithoutScatter, // the run ended: its series is whole, without the scatter the project asks for
    Deletion,       // the folder's images are being deleted (no run writes); the counts are those it removes
};

struct UnfinishedRun {
    OutputFolderUser program = OutputFolderUser::DesktopSimulation;
    RunStage stage = RunStage::Render;
    // The images of the run's series ("proj_", "ref_", "dark_"): a run of one projection writes no reference
    // or dark image. At the stage Deletion, the images of each series the deletion removes.
    int projections = 0;
    int references = 0;
    int darks = 0;
    bool scatter = false; // the run adds Monte Carlo scatter to its radiographs
    bool kept = false;    // the user was told, and chose to keep its images
    // Why the record in the folder cannot be read (not JSON, an unknown program or stage, not a regular file);
    // empty for a record read. The fields above then say nothing about the run.
    std::string unreadable;

    // The run wrote its whole series (QuillonCmd's, without the scatter the project asks for): no question about
    // it, only a word over its images.
    bool ended() const { return unreadable.empty() && stage == RunStage::WithoutScatter; }

    // The run of the World's scan by `program`, at its first stage.
    static UnfinishedRun of(OutputFolderUser program, const World& world);
    // The desktop program's deletion of the images `listed` (those of each series it removes).
    static UnfinishedRun deletionOf(const SeriesImages& listed);
};

// The images of the series "proj_", "ref_" and "dark_" (".tif") that a folder holds.
SeriesImages seriesImagesIn(const std::string& folder);
// The same among the files named (paths, or names), counted as seriesImagesIn counts a folder's.
SeriesImages seriesImagesAmong(const std::vector<std::string>& files);
// Whether the folder holds an image of one of those series, looked for until the first one.
bool holdsSeriesImage(const std::string& folder);

// The images of each series a run of the World writes (see Renderer::computeAll): a scan's projections,
// references and dark images; a single image (n = 1) of its kind alone.
SeriesImages seriesWritten(const World& world);

// The record's file name in a projections folder: ".unfinishedRun.json".
const char* unfinishedRunFileName();

// Writes the folder's record of the run; false (logged with the reason) when it cannot be written: the run
// goes on all the same, its images are what it is for.
bool markUnfinishedRun(const std::string& folder, const UnfinishedRun& run);
// Removes the folder's record, if any: the run's series is whole.
void clearUnfinishedRun(const std::string& folder);
// Removes the folder's record once the images it was about are gone (deleted after a stop, or by hand), while
// no run holds the folder's lock (one that does writes its own record).
void clearUnfinishedRunWithoutImages(const std::string& folder);

// The record a run left in the folder, while no run holds the folder's lock (judged by the lock itself) and
// the folder holds at least one image of a series; one that cannot be read comes with `unreadable` set.
// Nothing otherwise (no record, a run under way, or images deleted since).
std::optional<UnfinishedRun> unfinishedRunIn(const std::string& folder);
// The same for a caller that holds the folder's lock itself (an OutputFolderLock of its own, as a question about
// the record's images holds it while it is up): no run writes there meanwhile, and the record is read as it is.
std::optional<UnfinishedRun> unfinishedRunUnderOwnLock(const std::string& folder);

// Takes the record of a run that the user was told about out of the way while no run holds the folder: a record
// read is marked kept (not asked about again), one that cannot be read is removed. False, logged, when a run
// holds the folder or the record cannot be written.
bool keepUnfinishedRun(const std::string& folder, UnfinishedRun run);
// The same for a caller that holds the folder's lock itself (unfinishedRunUnderOwnLock).
bool keepUnfinishedRunUnderOwnLock(const std::string& folder, UnfinishedRun run);
