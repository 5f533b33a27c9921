#pragma once

// The whole acquisition set-up of one project: scan geometry, source and filters, the sample, the detector
// chain, acquisition, reconstruction and Monte Carlo settings, the project's folders and the machine's
// thread and GPU choice. The one value that passes between the editors, the engines and the workers: long
// jobs take a copy, the undo history keeps copies, a loading worker hands one back through a queued signal.
//
// Copies duplicate every setting, but share (by pointer) the sample's meshes and materials and the guard of
// the project's image files (`mutex` and `busy`), so that a run's copy and the project's World agree on
// whether the images are in use.

#include "core/ThreadTeam.h"
#include "world/AcquisitionMatrices.h"
#include "world/Detector.h"
#include "world/FilterSettings.h"
#include "world/ImageFileNames.h"
#include "world/ObjectSample.h"
#include "world/OutputFolderUser.h"
#include "world/ReadStatus.h"
#include "world/SampleComponent.h"
#include "world/SourceSettings.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <glm/mat4x4.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct MonteCarloSettings {
    std::int64_t Nparticles = 1000000; // photons simulated per projection
    std::int64_t NdrawnPhotons = 100;  // photons drawn in the 3-D view
    bool savePhaseSpace = false;
    std::uint32_t seed = 34537;
    double scatterBlur = 0.0; // blur of the scatter image, m
    bool autoScatterBlur = true;
    double scaling = 1.0; // simulated to real counts
    bool autoScaling = true;
    int maxScatter = -1; // scatterings followed per photon; -1: no limit
    // A Monte Carlo tomography simulates every this many projections. Not saved; none until the user chooses
    // one: the run then takes a default that suits the scan (world/AngularSubsampling.h).
    std::optional<int> angularSubsampling;
};

// A value of the project file that the reader could not take as written: a value of another JSON type than
// the setting's ("0.5" as a text where a number belongs, null where a record belongs), a list of another
// length than the setting's, or a number the setting's type cannot hold (12.5 for a count).
struct UnreadValue {
    std::string written;          // the JSON text of the value, as in the file (shortenedForMessage)
    QJsonValue readAs;            // what the reader made of it, as writing the World gives it back
    std::vector<QJsonValue> path; // where writing the World puts it: object keys (texts) and list indices
};

// What the mesh files a project names will take in memory once read, weighed before any is read: binary STL
// files from their headers, as the reader weighs each alone (Mesh::loadedBytesOfFile), each file once. Meshes
// read already are not counted, nor ASCII files, which announce no count.
struct MeshFilesWeight {
    std::uint64_t bytes = 0;
    std::size_t files = 0;
    std::uint64_t largestBytes = 0;
    std::string largestFile;

    // "3 STL files"
    std::string filesText() const { return std::to_string(files) + (files == 1 ? " STL file" : " STL files"); }
};

class OutputFolderLock;
class World;
// Weighs what a project asks of the machine before its meshes are read: World::read calls it with the World
// read so far (every setting, and the sample's objects with their meshes named, not loaded) and what the
// meshes will take. It throws to refuse the project, no mesh read.
using MeshReadGate = std::function<void(const World& world, const MeshFilesWeight& meshes)>;

class World {
public:
    // The defaults below, then "Ncpu" and "GPUids" from the settings store (organisation "Tarvesk",
    // application "Quillon"). Never fails.
    World();

    // Longest a deletion of image files waits for the images to be free before giving up.
    static constexpr std::chrono::milliseconds busyWaitLimit = std::chrono::minutes(10);

    bool initialized = false; // set once a project was created or loaded; check() reports nothing before
    double d0 = 0.3;          // source to rotation axis, m
    double d1 = 0.3;          // rotation axis to detector, m
    bool lockSourceToScint = false;
    double startingAngle = 0.0; // degrees
    double angleRange = 360.0;  // degrees
    int width = 1023;           // detector, pixels
    int height = 511;
    int renderAlgorithm = 0;
    int imageType = 0; // an ImageType: the kind of previews and single-image runs; not saved
    SourceSettings source;
    std::vector<FilterSettings> filters; // beam order
    std::vector<SampleComponent> sampleComponents;
    Detector detector;
    int components = 4;                        // spectrum components
    std::string componentsStrategy = "Linear"; // or "Optimized"
    int n = 300;                               // projections
    int Nrefs = 30;                            // reference (flat) images
    int Ndarks = 30;                           // dark images
    double exposureTime = 1.0;                 // s per frame
    int accumulation = 1;                      // frames per image
    bool averageAccumulation = false;          // frames averaged instead of summed
    bool disableNoise = false;
    bool autoPreview = true;
    float previewAngle = 0.0f; // degrees
    bool disablePhaseSim = false;
    bool saveImageComponentsSeparately = false;
    double filteredFluxPerPixel = -1.0; // Monte Carlo scaling; negative: computed from the geometry; not saved
    bool scatterSimulationEnabled = false;
    MonteCarloSettings monteCarlo;
    std::string resourcesDir; // not saved
    std::string projectDir;   // not saved
    std::string projectionsDirectory;
    std::string reconstructionDirectory;
    bool autoGeomConfig = true; // the reconstruction volume follows the detector
    float minTransmission = 0.001f;
    bool doRampFilter = true;
    float apodizationStart = 0.5f;
    bool doPaganin = false;
    float deltaOverBeta = 10.0f;
    int volumeSize_x = 1; // voxels
    int volumeSize_y = 1;
    int volumeSize_z = 1;
    float voxelSize_x = 1.0f; // m
    float voxelSize_y = 1.0f;
    float voxelSize_z = 1.0f;
    float volumePos_x = 0.0f;
    float volumePos_y = 0.0f;
    float volumePos_z = 0.0f;
    float rotationAxis = 0.5f; // pixels from the projections' centre
    // Guard of the project's image files: *busy is read and written only with *mutex held, and is true while
    // a deletion or a run's render stage uses the output folders. Both are shared by every copy (a flag per
    // copy would let a deletion run while a worker's copy writes). Not saved. Use the busy functions below.
    std::shared_ptr<std::mutex> mutex;
    std::shared_ptr<bool> busy;
    std::vector<glm::dmat4> projectionMatrices;     // explicit projection matrices; not saved
    std::vector<glm::dmat4> transformationMatrices; // explicit scene transformations; not saved
    int Ncpu = -1;           // CPU threads of parallel loops; below 1: the OpenMP maximum; not saved
    std::vector<int> GPUids; // CUDA devices to use; not saved
    // What read() could not take from the project file, for the check to report as written; not saved. By the
    // check's key of the setting ("exposureTime", "screen.readoutDeviation", "filters[0].length", "mtf").
    std::map<std::string, UnreadValue> unreadValues;
    // The settings whose keys the project file lacks, with the value they took (`written` empty), by the
    // check's key; for the check to say that a refused value was missing, not written. Not saved.
    std::map<std::string, UnreadValue> missingValues;
    // The entries of the sample's mesh lists that name no file (a number, null, an empty text), which reading
    // left out, by the project file's key ("sampleComponents[0].sampleSubComponents[1].objectSample.filenames[0]"
    // or, in older files, "objects[2].filenames[0]"): each with its object's list of names as reading made it
    // (readAs) and where writing the World puts that list (path), for the check to say while the list stands
    // as read. Not saved.
    std::map<std::string, UnreadValue> meshNamesNotRead;
    // The keys of the project file that nothing reads (an unknown or misspelt setting: "bogusKey",
    // "screen.pixelSizeXX"), in key order; ignored, so a save does not write them. Not saved.
    std::vector<std::string> unknownKeys;
    // Detector parts ("scintillator", "lens", "screen") the file names but neither embeds nor finds in the
    // project's data folder or the presets, by the name the file gives: the part took its defaults. The
    // camera is also noted, under an empty name, when the file neither embeds nor names one.
    std::map<std::string, std::string> unloadedDetectorParts;

    // The most threads a parallel loop is given: far above any workstation's cores, far below the count at
    // which the thread library fails to create them (and crashes or stops the run).
    static constexpr int maxThreads = maxTeamThreads;
    // Ncpu, or the bounded default team (defaultTeamSize) when Ncpu is below 1 (-1 means "all"; 0 or a broken
    // setting must not give zero threads); never more than maxThreads, whatever the settings store or the
    // environment say.
    int getNcpu() const;
    std::vector<int> getGPUids() const { return GPUids; }
    // With persist, also store the value under "Ncpu" (unchanged, -1 included) or "GPUids" (each index in
    // decimal followed by one space: [0, 1] is "0 1 ").
    void setNcpu(int count, bool persist);
    void setGPUids(const std::vector<int>& ids, bool persist);
    // Neither is validated nor created.
    void setDirectories(const std::string& resourcesDirectory, const std::string& projectDirectory);

    // The image-file guard, under the shared mutex.
    bool isBusy() const;
    void setBusy(bool value);
    // Waits, polling every 10 ms with the mutex released, until the flag is clear, then sets it in the same
    // hold of the mutex and returns true. Returns false, leaving the flag alone, once maxWait has passed.
    bool acquireBusy(std::chrono::milliseconds maxWait = busyWaitLimit);

    // Component look-ups; indices must be valid.
    bool hasComponent(const std::string& name) const;
    ObjectSample& getComponentObject(std::size_t i);
    const ObjectSample& getComponentObject(std::size_t i) const;
    ObjectSample& getSubComponentObject(std::size_t i, std::size_t j);
    const ObjectSample& getSubComponentObject(std::size_t i, std::size_t j) const;
    // Components plus all their sub-components.
    std::size_t getNumberOfObjects() const;
    // Positions in the flat list of the sample's meshes: component 0's own meshes, then those of its
    // sub-components in order, then component 1, and so on. -1 for an index out of range.
    long getComponentMeshIndex(std::size_t i) const;
    long getSubComponentMeshIndex(std::size_t i, std::size_t j) const;

    // Generated image files (names in world/ImageFileNames.h). The folders are projectionsDirectory,
    // reconstructionDirectory and the temporary folder projectDir + "/tmp" (none without a project folder).
    // A folder that does not exist holds nothing; one that cannot be listed raises boost's filesystem_error.
    // A project at the root of the file system has no temporary folder: it would be the system's /tmp.

    // The complete series of the scan settings is on disk with the detector's size: for every index below n,
    // Nrefs and Ndarks, "proj_", "ref_" and "dark_" + index + ".tif", else ".edf", of width x height pixels.
    // An image whose size cannot be read is logged and gives false.
    bool hasProjectionFiles() const;
    // Whether the folder holds one of the project's images with one of the extensions: ".tif" or ".raw" for
    // the reconstructions and the temporary folder, ".tif" or ".edf" for the projections folder.
    bool hasReconstructionFiles() const;
    bool hasProjectionImages() const;
    bool hasTemporaryImages() const;
    // The folder of each kind of image: projectionsDirectory, reconstructionDirectory, or the temporary folder
    // projectDir + "/tmp" (empty without a project folder).
    std::string imageFolder(ImageFolder folder) const;
    // Whether that folder is the project folder or lies inside it (lexically): the project owns the images
    // there. A folder outside is allowed (users point the output at scratch disks), but the GUI deletes
    // images there only after a question.
    bool ownsImageFolder(ImageFolder folder) const;
    // What a deletion of that folder's images removes, in listing order: its regular files (not sub-folders,
    // not symbolic links) whose names are generated image names of that folder, with the extension ".tif",
    // ".edf" or ".raw", and their sidecars. The questions before a deletion count this list and the deletion
    // removes it, so that no file goes that was not asked about. Empty when the folder is not set or does not
    // exist.
    std::vector<std::string> imagesToRemove(ImageFolder folder) const;
    // Deletes imagesToRemove(folder), listed once the busy flag is held and holding it meanwhile. A file that
    // cannot be deleted is logged and left. Returns false, deleting nothing, when the flag stayed set for
    // maxWait.
    bool removeImages(ImageFolder folder, std::chrono::milliseconds maxWait = busyWaitLimit);
    bool removeProjectionImages(std::chrono::milliseconds maxWait = busyWaitLimit);
    bool removeReconstructionImages(std::chrono::milliseconds maxWait = busyWaitLimit);
    bool removeTemporaryImages(std::chrono::milliseconds maxWait = busyWaitLimit);
    // Whether a deletion takes the output-folder lock, runs under the caller's (a run clearing the folder it has
    // locked), or runs under the caller's and lets it go before the busy flag (a question's lock, held since it
    // counted the images and handed to the deletion that answers it: a deletion of this program waiting for the
    // flag then finds the folder free, not held as if by another run).
    enum class OutputLock { Take, HeldByCaller, HandedOver };
    // How a deletion under the output-folder lock ended.
    enum class Removal {
        Done,        // the images are gone
        InUse,       // the busy flag stayed set for maxWait: nothing deleted
        OtherWriter, // another run (QuillonCmd, another window or instance) holds the lock: nothing deleted
        Incomplete,  // some images could not be deleted, or none at all (no lock): `left` names them
        Stopped,     // asked to stop (RemovalProgress::requestStop): the images not deleted yet stay
    };
    struct RemovalReport {
        Removal outcome = Removal::Done;
        // OtherWriter: who holds the lock, as its file says.
        OutputFolderUser holder = OutputFolderUser::Unknown;
        // Incomplete: the images that stay on disk although they were to go.
        std::vector<std::string> left;
        // Incomplete: for each folder of `left` (its files' parent path) in which a deletion failed, the
        // system's reasons ("Operation not permitted"), each once.
        std::map<std::string, std::set<std::string>> reasons;
        // Incomplete: why, when it is not each file's own failure (the lock file cannot be made, a folder
        // cannot be listed); the system's message.
        std::string problem;
    };
    // How far a deletion under way has come in each folder, for the questions asked meanwhile (read from another
    // thread than the deleting one): counting a folder of a million images while they go would take seconds and
    // give a figure already past. Images only: a sidecar goes with its file and is not counted.
    class RemovalProgress {
    public:
        // The images of the folder still on disk: those listed for deletion that are not removed yet (the
        // output-folder lock keeps every run out meanwhile). -1 while they are not listed yet.
        long imagesLeft(ImageFolder folder) const;
        // The deletion has listed `images` images of the folder (set beforehand by a caller that counted them
        // under the same lock, for the moment before the deleter has listed them itself).
        void setListed(ImageFolder folder, long images);
        // The deletion removed one more image of the folder.
        void noteRemoved(ImageFolder folder);
        // Asks the listing or the deletion to stop (from any thread): it ends after the file at hand, as Stopped
        // (also while it waits for the busy flag), and what is not deleted yet stays.
        void requestStop() { stop.store(true); }
        bool stopRequested() const { return stop.load(); }

    private:
        static constexpr int folderCount = 3;
        std::atomic<long> listed[folderCount] = {{-1}, {-1}, {-1}};
        std::atomic<long> removed[folderCount] = {{0}, {0}, {0}};
        std::atomic<bool> stop{false};
    };
    // What a deletion of some folders removes, listed once (imagesToRemove of each, in the order asked): a
    // question counts it, and the deletion that follows removes these files and no other.
    struct ImageListing {
        struct Folder {
            ImageFolder folder;
            std::vector<std::string> files;
            std::map<GeneratedFileKind, long> kinds; // how many files of each kind, counted as they were listed
        };
        std::vector<Folder> folders;
        // The folders that could not be listed, with the system's message: none of their files is listed.
        std::map<ImageFolder, std::string> errors;
        bool stopped = false; // the listing was asked to stop: it is not whole
        // Adds the files of a folder, counting their kinds.
        void add(ImageFolder folder, std::vector<std::string> files);
        // The files listed in that folder; none when it was not listed.
        const std::vector<std::string>& filesOf(ImageFolder folder) const;
        // Its images, without the sidecars that go with them.
        long imagesOf(ImageFolder folder) const;
    };
    // Lists imagesToRemove of every folder, the images of each counted into `progress` when given, which may ask
    // it to stop. Never throws: a folder that cannot be listed is named in `errors`.
    ImageListing listImagesToRemove(const std::vector<ImageFolder>& folders, RemovalProgress* progress = nullptr) const;
    // The desktop program's deletion of generated images: imagesToRemove of every folder, under one hold of the
    // busy flag and of the output-folder lock of projectionsDirectory (world/OutputFolderLock.h, the lock every
    // run takes), so that nothing goes under a run of another process or window, and nothing at all when
    // either cannot be had. Without a projections folder on disk no run writes there and no lock is taken; a
    // lock file that cannot be made (a folder the user may not write) deletes nothing either, since a run
    // elsewhere could not be excluded: every image is then left. A deletion that leaves the projections alone
    // makes no lock file where there is none. A file that cannot be deleted is logged and left.
    // `progress`, when given, follows the deletion and may stop it. `listed`, when given, is what the folders
    // held when a question counted them under the same lock (listImagesToRemove): exactly those files go.
    // While it deletes, the lock file names a deletion with the images it has left in the projections folder:
    // its own lock's, or `heldLock`, the caller's (OutputLock::HeldByCaller, which then names its holder again at
    // the end; OutputLock::HandedOver, released at the end). Before it removes a radiograph, reference or dark image,
    // the projections folder's record of an unfinished run says that a deletion is under way (world/UnfinishedRun.h,
    // stage Deletion), for a program that ends meanwhile; the record goes once no image of a series is left there.
    RemovalReport removeImagesUnderLock(const std::vector<ImageFolder>& folders, OutputLock lock,
                                        std::chrono::milliseconds maxWait = busyWaitLimit,
                                        RemovalProgress* progress = nullptr, const ImageListing* listed = nullptr,
                                        OutputFolderLock* heldLock = nullptr);
    // Deletes what a reconstruction derived from the series in `projectionsFolder`: the mean flat and dark
    // images there and the temporary folder's images (the processed stacks), with their sidecars, each only
    // when its sidecar names images of that series (proj_, ref_ or dark_ images in that folder, however the
    // folder is spelled): a stack made from a series elsewhere, or one without sidecar (which no
    // reconstruction reuses), stays. A run that rewrites the series calls it, as the desktop program's run
    // deletes them with the old images, so that no later reconstruction takes them for the new series.
    // False as the deletions above.
    bool removeReconstructionInputs(const std::string& projectionsFolder,
                                    std::chrono::milliseconds maxWait = busyWaitLimit);
    // The Monte Carlo images in `projectionsFolder` ("MCS_" + a kind's name, indexed or not: the desktop program's
    // run writes its filtered scatter there, "MCS_scatter_filtered_0000.tif" and on), and their deletion. A run
    // that rewrites the radiographs without scatter deletes them, as the desktop program's run deletes them with
    // the old images: they belong to radiographs that are gone. False as the deletions above.
    std::vector<std::string> monteCarloImagesIn(const std::string& projectionsFolder) const;
    bool removeMonteCarloImages(const std::string& projectionsFolder,
                                std::chrono::milliseconds maxWait = busyWaitLimit);

    // What a validity check looks at: everything a simulation uses, or only what the spectrum and noise
    // report uses (source, filters, detector chain and acquisition; not the sample).
    enum class CheckScope { Simulation, SpectrumReport };
    // What blocks a simulation, as field key -> message for the user (UTF-8): per component and then per
    // sub-component named N, "objectSample.materialName" + N (no or an invalid material),
    // "objectSample.density" + N (negative density, or beyond single precision), "objectSample.meshList" + N
    // (no mesh, loaded meshes without a triangle, or entries of its list that name no file while the list stands
    // as read: meshNamesNotRead), "objectSample.scale" + N (a scale that is not positive
    // or beyond single precision on some axis), "objectSample.translation" + N and "objectSample.rotation" + N
    // (beyond single precision); "scintillator.formula" (an invalid scintillator formula); "sampleComponents"
    // (no component); "scintillatorName", "lensName", "screenName" (a part the project names that could not
    // be loaded, while it holds the defaults it took) and "screen" (no camera at all, likewise); every value
    // the project file held as something reading could not take (unreadValues) that a run or report uses,
    // under its key, while the setting still holds what reading made of it; and, under the project
    // file's name of the setting ("exposureTime", "screen.quantumEfficiency", "filters[1].length", ...), every
    // number that cannot give a meaningful image: not finite or beyond single precision (the renderer's
    // arithmetic), no exposure, frame, pixel, spectrum component, photon, light or saturation level, an
    // efficiency or pixel surface outside (0, 1], a source not before the rotation axis, negative
    // thicknesses, offsets or noise, a blur width that is not positive, an unknown source type or spectrum
    // sampling strategy, a filter without matter (density not above 0), a scan of several views over an arc of
    // 0 (Simulation scope). Each message
    // gives the value as the file wrote it when reading could not take it (unreadValues), and says that the
    // file lacks the setting while it holds the value it took then (missingValues). Objects of the
    // same name share keys, the later one's message wins. Always empty while initialized is false. Needs
    // the loaded periodic table.
    std::map<std::string, std::string> check(CheckScope scope = CheckScope::Simulation) const;
    // For every object of the sample (components, each followed by its sub-components) and every loaded mesh
    // of it whose surface is not closed (Mesh::openEdges): "Object <name>: its mesh file "<file>" " followed by
    // Mesh::notClosedText. Such a mesh runs, but the images are wrong where rays pass through its holes.
    std::vector<std::string> meshesNotClosed() const;
    // Each setting of missingValues as "<key> = <value it took>", the value as JSON text (a list longer than 8
    // by its length), in key order: what a save writes for the keys the project file lacked.
    std::vector<std::string> missingSettingsTexts() const;
    // Whether the setting at `path` (where writing the World puts it, as UnreadValue::path) is held in single
    // precision, where a number nearer 0 than its least magnitude (1.4e-45) reads as 0: the reconstruction's
    // sizes and positions, the preview angle, the blur's table and parameters, an object's colour.
    static bool heldInSinglePrecision(const std::vector<QJsonValue>& path);
    // Values that check() takes but the desktop program's editors would not (world/SettingLimits.h and the
    // editors' own ranges), past which the renderer still computes (where a value cannot give an image, the
    // range checks of check() or the open beam's check refuse it), each a likely slip worth a warning: key as
    // the project file spells it ("width", "exposureTime", "sampleComponents[0].objectSample.rotation[1]") ->
    // "Setting <key> = <value> is beyond the bound of the desktop program's editor, which takes at most
    // <bound>; it is used as it is." The sample is looked at in the Simulation scope only. Values beyond
    // single precision are left to check().
    std::map<std::string, std::string> valuesBeyondEditorBounds(CheckScope scope = CheckScope::Simulation) const;
    // Settings each valid alone that together leave the images without meaning, each worth a warning naming
    // both, by the key of the first: "screen.maxCount" (a saturation below the dark offset),
    // "lens.numericalAperture" (an aperture above the scintillator's index, unused with direct coupling).
    std::map<std::string, std::string> settingConflicts() const;
    // What a run of a World the check takes is warned of before it starts, in the words both programs say it
    // (QuillonCmd's log, the desktop program's run): valuesBeyondEditorBounds, settingConflicts, then in the
    // Simulation scope views that partly repeat ("Setting angleRange = 720: " + repeatedViewsProblem's reason) and
    // a run of one image that writes no reference or dark image, then a multiplier that disagrees with the power.
    std::vector<std::string> runWarnings(CheckScope scope = CheckScope::Simulation) const;
    // The objects of the sample and the filters with too little matter for any pixel to show them, each a
    // message naming it for a warning: over the wavelengths given (m, those of the spectrum), the largest
    // attenuation (with the phase simulation, also the phase shift) along the longest path a ray can take
    // through an object (the diagonal of its bounding box), or through a filter's thickness, leaves the
    // transmission 1 in single precision. A sub-component is judged by how much it differs from its parent,
    // whose place it takes. Objects and filters that check() refuses are left out. Needs the periodic table.
    std::vector<std::string> invisibleMatter(const std::vector<double>& wavelengths) const;

    // Acquisition geometry, computed on demand from the members above (WorldGeometry.cpp). Only
    // updateAutoGeometry changes the World. Scene frame: the rotation axis is the y axis through the origin,
    // the source lies at z = -d0 on the beam axis, the detector at z = d1.

    // Pixel size at the scintillator (m): the screen's pixel size, divided by the lens magnification unless
    // the lens couples directly.
    double getEffectivePixelSizeX() const;
    double getEffectivePixelSizeY() const;
    // Effective pixel size X projected to the rotation axis: x d0 / (d0 + d1).
    double getPixelSizeAtRotationAxis() const;
    // With autoGeomConfig: voxels of the pixel size at the rotation axis (x, y from the X pixel size, z from
    // the Y one), width x width x height voxels, volume centred, rotation axis at the projections' centre.
    // Without it: nothing.
    void updateAutoGeometry();
    // Standard deviation (m, not a full width) of the Gaussian blur applied to the scatter image: with
    // monteCarlo.autoScatterBlur, the width that averages the Monte Carlo's counting noise of
    // monteCarlo.Nparticles photons down to 1 % of the open beam (narrower as the photons grow), at most half
    // the sigma of a Gaussian of full width 1.533 x d1; else monteCarlo.scatterBlur.
    double getScatterBlur() const;
    // The matrices of every projection angle: projectionMatrices when given, else n copies of the
    // orthographic or perspective projection of the detector, whose rays start at the focal spot (moved by
    // source.pos_x, pos_y in its plane; the detector stays); transformationMatrices when given, else n
    // rotations about +y by startingAngle + i x angleRange / n degrees (viewAngle). Logs "Ortho projection" or
    // "Perspective projection" when it builds the projection. Lists of different lengths would let an
    // engine index past the shorter one: they are logged at fatal severity and refused with
    // std::invalid_argument.
    AcquisitionMatrices getProjectionMatrices() const;
    // When the World builds its projection (no projectionMatrices given) and takes its rays as parallel, the
    // detector being seen under less than parallelRaysLimit of the source-to-detector distance on both axes:
    // the perspective projection the source's cone of rays gives instead (the renderer may take it). None
    // otherwise. Logs nothing.
    std::optional<glm::dmat4> getConeProjection() const;
    static constexpr float parallelRaysLimit = 0.001f;
    // The starting angle as the views take it: its remainder by a turn (exact), between -360 and 360 degrees.
    static double startWithinTurn(double startingAngle);
    // The angle of view i of a scan of n views in degrees, as the scene rotations take it: startingAngle + i x
    // angleRange / n reduced by whole turns, the start's and the arc's terms each before they are added, so that
    // the views are the angles asked whatever the size of either (between -720 and 720 degrees). For a start
    // within a turn and an arc of at most a turn, the double of (i x angleRange) / n + startingAngle.
    static double viewDegrees(double startingAngle, double angleRange, int n, int i);
    // viewDegrees in radians.
    static double viewAngle(double startingAngle, double angleRange, int n, int i);
    // A setting that leaves the images without meaning: the project file's key and why, as the validity check
    // says it after "Setting <key> = <value>: "; an empty key when there is none.
    struct SettingProblem {
        std::string key;
        std::string reason;
    };
    // Why the scan's n views would all be one radiograph: none of them turns a point at the edge of the field
    // (half the detector's width from the axis) by a thousandth of a pixel from the first view, modulo whole
    // turns, with the angles as the rotations compute them (viewAngle): no arc, or a step of whole turns (720 in
    // 2 views), both under "angleRange". The validity check refuses it (Simulation scope), and the editors
    // refuse a value typed that would make it.
    SettingProblem sameViewsProblem() const;
    // Why some of the scan's views repeat others, the views not all being one (sameViewsProblem): view i + d is
    // a whole number of turns past view i for some d below n, that is d x angleRange / (360 n) is a whole number
    // (720 in 4 views: proj_0002 is proj_0000 again, but for its noise). Said under "angleRange" with the number
    // of different views; an empty key when every view is another angle, when sameViewsProblem speaks, or when
    // transformationMatrices give the views.
    SettingProblem repeatedViewsProblem() const;
    // Factor from simulated Monte Carlo counts of nParticles photons (negative: monteCarlo.Nparticles) to
    // real counts. Without monteCarlo.autoScaling: monteCarlo.scaling. Otherwise the filtered flux per pixel
    // (filteredFluxPerPixel when not negative, else the installed provider's, see FilteredFluxProvider.h)
    // over the primaries that reach one pixel when the photons fill the cone over the detector. Refuses
    // (std::invalid_argument) a photon count or an effective pixel size that is not positive and a flux that
    // is not finite, which would make the factor infinite or meaningless.
    double getMonteCarloScaling(long nParticles = -1) const;
    // Half-angle (radians) of the cone about the beam's direction (+z) from the focal spot, moved by
    // source.pos_x, pos_y, that reaches every corner of the detector: the Monte Carlo source emits into it.
    double getMonteCarloConeHalfAngle() const;

    // The project file (".quil"): the World as one JSON object of top-level keys, plus "hash" (see
    // world/ProjectFileHash.h), which a saver adds. projectDir must be set first (setDirectories): the output
    // folders are stored relative to it when inside it, and its "data" folder holds the sample's meshes and
    // detector-part files "<name>.json".
    //
    // Inserts every saved member, replacing keys of the same name; never adds "hash". Creates the project's
    // "data" folder when missing (none without a project folder); a failure there is logged, writing goes on.
    void write(QJsonObject& json) const;
    // Fills the World from a project object: some keys always (absent ones read as 0, false or ""), the others
    // only when present; fallbacks (angleRange < 0 is 360, n < 1 is 100, Nrefs and Ndarks < 1 are 40) and the
    // legacy keys "objects" and "disablePhaseContrast". Warns once about the keys it does not know (a misspelt
    // one is ignored) and once about the keys the file lacks, each with the value its setting took
    // (missingValues); older names of keys, and keys that stand for one another, are neither. A scintillator,
    // lens or camera that is not embedded is looked up by its name in the project's data folder, then in its
    // preset store, else reset to defaults.
    // Then compares "hash" with the digest of what write() gives for the World read (which may create the data
    // folder): HashValid, NoHash or HashMismatch (logged as a warning). A sample component or legacy object
    // that cannot be read raises std::runtime_error with its message, the World left partly read; the other
    // nested readers' exceptions pass through. Before any mesh is read, the sample's binary STL files are
    // weighed together from their headers: meshes that would take more than the memory available now raise
    // std::runtime_error with their total and that memory, no mesh read; then, once every other setting is
    // read, beforeMeshes (when given) weighs the whole project, and the meshes are read.
    ReadStatus read(const QJsonObject& json, const MeshReadGate& beforeMeshes = {});
    // Reads the file at path (UTF-8 name). CannotOpen when it cannot be opened or read, ParseError when it
    // does not hold a JSON object (the parser's message and offset are logged); both leave the World as it
    // was. Otherwise read()'s status and exceptions.
    ReadStatus load(const std::string& path, const MeshReadGate& beforeMeshes = {});

private:
    // write() without making the data folder.
    void writeKeys(QJsonObject& json) const;
    void readMachineSettings();
    std::string temporaryDirectory() const;
    // Chooses among a folder's generated files by their path; an empty filter takes them all.
    using FileFilter = std::function<bool(const std::string& file)>;
    // The generated files of a folder (its images and their sidecars) that the filter takes. What
    // removeGeneratedFiles deletes, once it holds the busy flag.
    std::vector<std::string> generatedFiles(const std::string& directory, ImageFolder folder, const FileFilter& only,
                                            const RemovalProgress* progress = nullptr) const;
    bool removeGeneratedFiles(const std::string& directory, ImageFolder folder, std::chrono::milliseconds maxWait,
                              const FileFilter& only);
    // What removeGeneratedFiles deletes, for a caller that holds the busy flag; the files it could not delete,
    // each with the system's reason. `progress`, when given, follows it.
    std::vector<std::pair<std::string, std::string>> deleteGeneratedFiles(const std::string& directory,
                                                                          ImageFolder folder, const FileFilter& only,
                                                                          RemovalProgress* progress = nullptr) const;
    // Removes the files listed in every folder of the listing, in its order, into the report (the files left,
    // Stopped); the projections folder's images left are told to `announce`, when given.
    void removeListedFolders(const ImageListing& listed, RemovalProgress& progress, OutputFolderLock* announce,
                             RemovalReport& report) const;
    // Removes the files listed in the folder, following `progress` (and stopping when it asks); the files it
    // could not delete, each with the system's reason. `announce`, when given, is told the images left there.
    std::vector<std::pair<std::string, std::string>> removeListedFiles(const std::vector<std::string>& files,
                                                                       ImageFolder folder, RemovalProgress& progress,
                                                                       OutputFolderLock* announce) const;
};

Q_DECLARE_METATYPE(World)

// Registers World as the Qt meta-type "World", for queued signals that carry one; the type id. Idempotent.
int registerWorldMetaType();

struct RepeatedKey;
// Warns once for each key that an object of a project file holds more than once (parseJsonObject), with the
// last value, which the object read holds and the World takes.
void logRepeatedProjectKeys(const std::vector<RepeatedKey>& repeated, const QJsonObject& object);
