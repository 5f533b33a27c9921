// The World's generated image files: presence tests and guarded deletion.

#include "core/FileLookup.h"
#include "core/Logger.h"
#include "core/Utilities.h"
#include "image/ImageFileUtils.h"
#include "world/OutputFolderLock.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Clears the busy flag when the deletion ends, by return or by exception.
class BusyRelease {
public:
    explicit BusyRelease(World& world) : world_(world) {}
    ~BusyRelease() { world_.setBusy(false); }
    BusyRelease(const BusyRelease&) = delete;
    BusyRelease& operator=(const BusyRelease&) = delete;

private:
    World& world_;
};

// The first of ".tif" and ".edf" that exists for this series image; empty when neither does.
fs::path findSeriesImage(const fs::path& directory, const std::string& prefix, long index) {
    for (const char* extension : {".tif", ".edf"}) {
        const fs::path file = directory / imageSeriesFileName(prefix, index, extension);
        if (fs::exists(file)) {
            return file;
        }
    }
    return {};
}

bool hasImageSize(const fs::path& file, int width, int height) {
    int fileWidth = 0;
    int fileHeight = 0;
    try {
        getImageSize(file, fileWidth, fileHeight);
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
            << "Failed to get the image size for the file " << escapedControlCharacters(file.string())
            << ". Exception: " << escapedControlCharacters(e.what());
        return false;
    }
    return fileWidth == width && fileHeight == height;
}

// Regular files only: a symbolic link is neither counted nor deleted, whatever it points at.
bool isGeneratedImageFile(const fs::directory_entry& entry, ImageFolder folder) {
    return entry.symlink_status().type() == fs::regular_file &&
           isGeneratedImageName(folder, entry.path().filename().string());
}

// A generated image or the sidecar that names its inputs: deleted together, so that no sidecar outlives
// its file.
bool isGeneratedFile(const fs::directory_entry& entry, ImageFolder folder) {
    return isGeneratedImageFile(entry, folder) ||
           (entry.symlink_status().type() == fs::regular_file &&
            isGeneratedSidecarName(folder, entry.path().filename().string()));
}

bool holdsGeneratedImage(const std::string& directory, ImageFolder folder, const char* extension1,
                         const char* extension2) {
    if (directory.empty() || !fs::exists(directory)) {
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string extension = entry.path().extension().string();
        if ((extension == extension1 || extension == extension2) && isGeneratedImageFile(entry, folder)) {
            return true;
        }
    }
    return false;
}

// The folder in a form two spellings of it share ("out", "./out/", a link to it): absolute, its existing
// part canonical.
fs::path comparableFolder(const fs::path& folder) {
    boost::system::error_code ec;
    const fs::path absolute = fs::absolute(folder);
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// The file named by one line of a sidecar ("<path> <size> <mtime> <inode>" or "<path> missing"); empty for
// the other lines (headings, settings).
fs::path sidecarInput(const std::string& line) {
    static const std::string missing = " missing";
    if (line.size() > missing.size() && line.compare(line.size() - missing.size(), missing.size(), missing) == 0) {
        return line.substr(0, line.size() - missing.size());
    }
    std::size_t end = line.size();
    for (int field = 0; field < 3; ++field) {
        const std::size_t space = end == 0 ? std::string::npos : line.rfind(' ', end - 1);
        if (space == std::string::npos || space + 1 == end || line.find_first_not_of("0123456789", space + 1) < end) {
            return {};
        }
        end = space;
    }
    return line.substr(0, end);
}

// Whether the sidecar of a derived file (the file given, or the file whose sidecar is given) names an image
// of the series in `series` (a comparableFolder): proj_, ref_ and dark_ images there, not its mean images. A
// file without sidecar names nothing (and no reconstruction reuses it).
bool derivedFromSeriesIn(const std::string& file, const fs::path& series) {
    const std::string suffix = sidecarFileName("");
    const bool isSidecar =
        file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
    std::ifstream sidecar(isSidecar ? file : file + suffix);
    std::string line;
    while (std::getline(sidecar, line)) {
        const fs::path input = sidecarInput(line);
        const std::string name = input.filename().string();
        if (!input.empty() && isGeneratedImageName(ImageFolder::Projections, name) && !isMeanImageName(name) &&
            comparableFolder(input.parent_path()) == series) {
            return true;
        }
    }
    return false;
}

} // namespace

bool World::hasProjectionFiles() const {
    const fs::path directory(projectionsDirectory);
    if (projectionsDirectory.empty() || !fs::exists(directory)) {
        return false;
    }
    const std::pair<const char*, int> series[] = {{"proj_", n}, {"ref_", Nrefs}, {"dark_", Ndarks}};
    for (const auto& [prefix, count] : series) {
        for (long index = 0; index < count; ++index) {
            const fs::path file = findSeriesImage(directory, prefix, index);
            if (file.empty() || !hasImageSize(file, width, height)) {
                return false;
            }
        }
    }
    return true;
}

bool World::hasReconstructionFiles() const {
    return holdsGeneratedImage(reconstructionDirectory, ImageFolder::Reconstructions, ".tif", ".raw");
}

bool World::hasProjectionImages() const {
    return holdsGeneratedImage(projectionsDirectory, ImageFolder::Projections, ".tif", ".edf");
}

bool World::hasTemporaryImages() const {
    return holdsGeneratedImage(temporaryDirectory(), ImageFolder::Temporary, ".tif", ".raw");
}

std::string World::imageFolder(ImageFolder folder) const {
    switch (folder) {
    case ImageFolder::Projections:
        return projectionsDirectory;
    case ImageFolder::Reconstructions:
        return reconstructionDirectory;
    case ImageFolder::Temporary:
        break;
    }
    return temporaryDirectory();
}

bool World::ownsImageFolder(ImageFolder folder) const {
    return isSameOrInside(projectDir, imageFolder(folder));
}

std::vector<std::string> World::imagesToRemove(ImageFolder folder) const {
    return generatedFiles(imageFolder(folder), folder, {});
}

bool World::removeImages(ImageFolder folder, std::chrono::milliseconds maxWait) {
    return removeGeneratedFiles(imageFolder(folder), folder, maxWait, {});
}

bool World::removeProjectionImages(std::chrono::milliseconds maxWait) {
    return removeImages(ImageFolder::Projections, maxWait);
}

bool World::removeReconstructionImages(std::chrono::milliseconds maxWait) {
    return removeImages(ImageFolder::Reconstructions, maxWait);
}

bool World::removeTemporaryImages(std::chrono::milliseconds maxWait) {
    return removeImages(ImageFolder::Temporary, maxWait);
}

// Without a project folder there is no temporary folder: "" + "/tmp" would be the system's, and so would a
// project at the root of the file system's "/" + "tmp".
std::string World::temporaryDirectory() const {
    const fs::path folder(projectDir);
    const fs::path below = folder.lexically_normal().relative_path();
    const bool root = folder.has_root_directory() &&
                      std::all_of(below.begin(), below.end(), [](const fs::path& element) { return element == "."; });
    if (projectDir.empty() || root) {
        return std::string();
    }
    return (folder / "tmp").string();
}

bool World::removeReconstructionInputs(const std::string& projectionsFolder, std::chrono::milliseconds maxWait) {
    const fs::path series = comparableFolder(projectionsFolder);
    const auto madeFromTheSeries = [&series](const std::string& file) { return derivedFromSeriesIn(file, series); };
    return removeGeneratedFiles(projectionsFolder, ImageFolder::Projections, maxWait,
                                [&](const std::string& file) {
                                    return isMeanImageName(fs::path(file).filename().string()) &&
                                           madeFromTheSeries(file);
                                }) &&
           removeGeneratedFiles(temporaryDirectory(), ImageFolder::Temporary, maxWait, madeFromTheSeries);
}

namespace {

bool isMonteCarloImage(const std::string& file) {
    return fs::path(file).filename().string().rfind("MCS_", 0) == 0;
}

} // namespace

std::vector<std::string> World::monteCarloImagesIn(const std::string& projectionsFolder) const {
    return generatedFiles(projectionsFolder, ImageFolder::Projections, isMonteCarloImage);
}

bool World::removeMonteCarloImages(const std::string& projectionsFolder, std::chrono::milliseconds maxWait) {
    return removeGeneratedFiles(projectionsFolder, ImageFolder::Projections, maxWait, isMonteCarloImage);
}

std::vector<std::string> World::generatedFiles(const std::string& directory, ImageFolder folder, const FileFilter& only,
                                               const RemovalProgress* progress) const {
    std::vector<std::string> files;
    if (directory.empty() || !fs::exists(directory)) {
        return files;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        // A folder of a million names takes seconds to list: a stop need not wait for its end.
        if (progress && progress->stopRequested()) {
            break;
        }
        if (isGeneratedFile(entry, folder) && (!only || only(entry.path().string()))) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

bool World::removeGeneratedFiles(const std::string& directory, ImageFolder folder, std::chrono::milliseconds maxWait,
                                 const FileFilter& only) {
    if (!acquireBusy(maxWait)) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Image files in " << escapedControlCharacters(directory) << " not removed: the images are still in use";
        return false;
    }
    const BusyRelease release(*this);
    deleteGeneratedFiles(directory, folder, only);
    return true;
}

long World::RemovalProgress::imagesLeft(ImageFolder folder) const {
    const auto index = static_cast<std::size_t>(folder);
    const long images = listed[index].load();
    return images < 0 ? -1 : std::max(images - removed[index].load(), 0L);
}

void World::RemovalProgress::setListed(ImageFolder folder, long images) {
    listed[static_cast<std::size_t>(folder)].store(images);
}

void World::RemovalProgress::noteRemoved(ImageFolder folder) {
    ++removed[static_cast<std::size_t>(folder)];
}

namespace {

// How often a deletion says in its lock file how many images it has left.
constexpr std::chrono::milliseconds lockFileCountInterval(250);
// The slices of the wait for the busy flag, between which a stop is heard.
constexpr std::chrono::milliseconds busyWaitSlice(100);

// An image, not the sidecar of one.
bool isImagePath(const std::string& file) {
    return generatedFileKind(fs::path(file).filename().string()) != GeneratedFileKind::Sidecar;
}

// A deletion names itself in the caller's lock file while it deletes; at its end the file names the holder
// again.
class HolderNamedAgain {
public:
    explicit HolderNamedAgain(OutputFolderLock* lock) : lock_(lock) {
        if (lock_) {
            previous_ = lock_->user();
        }
    }
    ~HolderNamedAgain() {
        if (lock_) {
            lock_->setUser(previous_);
        }
    }
    HolderNamedAgain(const HolderNamedAgain&) = delete;
    HolderNamedAgain& operator=(const HolderNamedAgain&) = delete;

private:
    OutputFolderLock* lock_;
    OutputFolderUser previous_ = OutputFolderUser::Unknown;
};

// A caller's lock handed over to a deletion goes when the deletion is done with it.
class LockHandedOver {
public:
    explicit LockHandedOver(OutputFolderLock* lock) : lock_(lock) {}
    ~LockHandedOver() {
        if (lock_) {
            lock_->release();
        }
    }
    LockHandedOver(const LockHandedOver&) = delete;
    LockHandedOver& operator=(const LockHandedOver&) = delete;

private:
    OutputFolderLock* lock_;
};

} // namespace

void World::ImageListing::add(ImageFolder folder, std::vector<std::string> files) {
    Folder listed{folder, std::move(files), {}};
    for (const std::string& file : listed.files) {
        ++listed.kinds[generatedFileKind(fs::path(file).filename().string())];
    }
    folders.push_back(std::move(listed));
}

const std::vector<std::string>& World::ImageListing::filesOf(ImageFolder folder) const {
    static const std::vector<std::string> none;
    for (const Folder& listed : folders) {
        if (listed.folder == folder) {
            return listed.files;
        }
    }
    return none;
}

long World::ImageListing::imagesOf(ImageFolder folder) const {
    long images = 0;
    for (const Folder& listed : folders) {
        if (listed.folder == folder) {
            for (const auto& [kind, count] : listed.kinds) {
                images += kind == GeneratedFileKind::Sidecar ? 0 : count;
            }
        }
    }
    return images;
}

World::ImageListing World::listImagesToRemove(const std::vector<ImageFolder>& folders,
                                              RemovalProgress* progress) const {
    ImageListing listing;
    for (const ImageFolder folder : folders) {
        try {
            listing.add(folder, generatedFiles(imageFolder(folder), folder, {}, progress));
        } catch (const std::exception& e) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Cannot list the images of " << escapedControlCharacters(imageFolder(folder)) << ": "
                << escapedControlCharacters(e.what());
            listing.errors[folder] = e.what();
            continue;
        }
        if (progress && progress->stopRequested()) {
            listing.stopped = true;
            return listing;
        }
        if (progress) {
            progress->setListed(folder, listing.imagesOf(folder));
        }
    }
    return listing;
}

namespace {

// Waits for the busy flag in slices, so that a stop (the program ending) is heard meanwhile; false when it was
// not had: stopped, or still set after maxWait.
bool acquireBusyUnlessStopped(World& world, std::chrono::milliseconds maxWait, const World::RemovalProgress& progress) {
    const auto waitUntil = std::chrono::steady_clock::now() + maxWait;
    while (!progress.stopRequested()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(waitUntil - std::chrono::steady_clock::now());
        if (world.acquireBusy(std::max(std::chrono::milliseconds(0), std::min(left, busyWaitSlice)))) {
            return true;
        }
        if (left <= busyWaitSlice) {
            return false;
        }
    }
    return false;
}

// Says in the projections folder that a deletion of `listed` is under way, for others and for a program that
// ends meanwhile: the lock file names it with its images left, and from before its first removal the folder's
// record says that its series is cut short by a deletion, not by a run.
void sayDeletionUnderWay(const std::string& projectionsFolder, const World::ImageListing& listed,
                         OutputFolderLock* announce) {
    const SeriesImages series = seriesImagesAmong(listed.filesOf(ImageFolder::Projections));
    if (series.total() > 0) {
        markUnfinishedRun(projectionsFolder, UnfinishedRun::deletionOf(series));
    }
    if (announce) {
        announce->setUser(OutputFolderUser::Deletion, listed.imagesOf(ImageFolder::Projections));
    }
}

} // namespace

World::RemovalReport World::removeImagesUnderLock(const std::vector<ImageFolder>& folders, OutputLock lock,
                                                  std::chrono::milliseconds maxWait, RemovalProgress* progress,
                                                  const ImageListing* listed, OutputFolderLock* heldLock) {
    RemovalReport report;
    RemovalProgress ownProgress;
    RemovalProgress& follow = progress ? *progress : ownProgress;
    const bool inProjections = std::find(folders.begin(), folders.end(), ImageFolder::Projections) != folders.end();
    const bool callersLock = lock != OutputLock::Take;
    // A lock handed over goes when the deletion ends, also when it ends before it began.
    const LockHandedOver handedOver(lock == OutputLock::HandedOver ? heldLock : nullptr);
    // The caller's lock names the deletion from the start: a run that deletes the previous images it asked about
    // writes nothing, also while it waits for this window's other deletions.
    const HolderNamedAgain namedAgain(lock == OutputLock::HeldByCaller ? heldLock : nullptr);
    const bool saidEarly = callersLock && listed && inProjections;
    if (saidEarly) {
        sayDeletionUnderWay(projectionsDirectory, *listed, heldLock);
    } else if (callersLock && heldLock) {
        heldLock->setUser(OutputFolderUser::Deletion);
    }
    if (!acquireBusyUnlessStopped(*this, maxWait, follow)) {
        const bool stopped = follow.stopRequested();
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "Image files not removed: " << (stopped ? "the deletion was stopped" : "the images are still in use");
        report.outcome = stopped ? Removal::Stopped : Removal::InUse;
        return report;
    }
    const BusyRelease release(*this);
    // The caller's lock handed over is released before the flag, as a lock taken here is.
    const LockHandedOver releasedBeforeTheFlag(lock == OutputLock::HandedOver ? heldLock : nullptr);
    // Taken after the busy flag and released before it: deletions of this process wait on the flag, not on
    // the lock, which would then look like another writer's. A deletion that leaves the projections alone
    // makes no lock file in a folder that has none (no run writes there now).
    std::optional<OutputFolderLock> folderLock;
    boost::system::error_code error;
    if (lock == OutputLock::Take && !projectionsDirectory.empty() && fs::is_directory(projectionsDirectory, error)) {
        try {
            folderLock.emplace(projectionsDirectory,
                               inProjections ? FileLock::Create::IfMissing : FileLock::Create::Never,
                               OutputFolderUser::Deletion);
        } catch (const OutputFolderInUse& e) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning) << e.what() << ": no image file removed";
            report.outcome = Removal::OtherWriter;
            report.holder = e.holder();
            return report;
        } catch (const std::runtime_error& e) {
            // Without the lock another run may be writing there: its images are not ours to take.
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error) << e.what() << ": no image file removed";
            report.outcome = Removal::Incomplete;
            report.problem = e.what();
            const ImageListing listing = listed ? *listed : listImagesToRemove(folders);
            for (const ImageListing::Folder& listedFolder : listing.folders) {
                report.left.insert(report.left.end(), listedFolder.files.begin(), listedFolder.files.end());
            }
            return report;
        }
    }
    const bool folderHeld = (folderLock && folderLock->held()) || callersLock;
    OutputFolderLock* announce = callersLock ? heldLock : folderLock ? &*folderLock : nullptr;
    // Listed after the lock (unless a question listed them under it already): nothing changes meanwhile.
    std::optional<ImageListing> ownListing;
    if (!listed) {
        ownListing = listImagesToRemove(folders, &follow);
        listed = &*ownListing;
    }
    if (listed->stopped || follow.stopRequested()) {
        report.outcome = Removal::Stopped;
        return report;
    }
    for (const ImageListing::Folder& listedFolder : listed->folders) {
        follow.setListed(listedFolder.folder, listed->imagesOf(listedFolder.folder));
    }
    if (inProjections && folderHeld && !saidEarly) {
        sayDeletionUnderWay(projectionsDirectory, *listed, announce);
    }
    for (const auto& [folder, problem] : listed->errors) {
        report.problem = problem;
    }
    removeListedFolders(*listed, follow, inProjections ? announce : nullptr, report);
    if (report.outcome == Removal::Stopped) {
        return report;
    }
    // Nothing of a series left: no record of an unfinished run or deletion has anything to say any more.
    if (inProjections && folderHeld && !holdsSeriesImage(projectionsDirectory)) {
        clearUnfinishedRun(projectionsDirectory);
    }
    if (!report.left.empty() || !report.problem.empty()) {
        report.outcome = Removal::Incomplete;
    }
    return report;
}

// A folder that cannot be listed keeps its images; the others' go all the same. No run writes now: the hidden
// temporaries of a killed writer's images go with the images.
void World::removeListedFolders(const ImageListing& listed, RemovalProgress& progress, OutputFolderLock* announce,
                                RemovalReport& report) const {
    for (const auto& [folder, files, kinds] : listed.folders) {
        if (boost::system::error_code error; !imageFolder(folder).empty() && fs::exists(imageFolder(folder), error)) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Removing image files in " << escapedControlCharacters(imageFolder(folder));
        }
        for (const auto& [file, reason] :
             removeListedFiles(files, folder, progress, folder == ImageFolder::Projections ? announce : nullptr)) {
            report.left.push_back(file);
            report.reasons[fs::path(file).parent_path().string()].insert(reason);
        }
        if (progress.stopRequested()) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "The deletion was stopped: " << progress.imagesLeft(folder) << " images stay in "
                << escapedControlCharacters(imageFolder(folder));
            report.outcome = Removal::Stopped;
            return;
        }
        if (const int removed = removeStaleImageTemporaries(imageFolder(folder), folder); removed > 0) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
                << "Removed " << removed << " temporary files of an interrupted run from "
                << escapedControlCharacters(imageFolder(folder));
        }
    }
}

std::vector<std::pair<std::string, std::string>> World::removeListedFiles(const std::vector<std::string>& files,
                                                                          ImageFolder folder, RemovalProgress& progress,
                                                                          OutputFolderLock* announce) const {
    std::vector<std::pair<std::string, std::string>> left;
    auto said = std::chrono::steady_clock::now();
    for (const std::string& file : files) {
        if (progress.stopRequested()) {
            break;
        }
        boost::system::error_code error;
        fs::remove(file, error);
        if (error) {
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::error)
                << "Error while removing image file " << quotedPathText(file) << ": " << error.message();
            left.emplace_back(file, error.message());
            continue;
        }
        if (isImagePath(file)) {
            progress.noteRemoved(folder);
        }
        // The count in the lock file only falls, so what it says is always an upper bound.
        if (announce && std::chrono::steady_clock::now() - said >= lockFileCountInterval) {
            announce->setUser(OutputFolderUser::Deletion, progress.imagesLeft(folder));
            said = std::chrono::steady_clock::now();
        }
    }
    if (announce) {
        announce->setUser(OutputFolderUser::Deletion, progress.imagesLeft(folder));
    }
    return left;
}

std::vector<std::pair<std::string, std::string>> World::deleteGeneratedFiles(const std::string& directory,
                                                                             ImageFolder folder, const FileFilter& only,
                                                                             RemovalProgress* progress) const {
    std::vector<std::pair<std::string, std::string>> left;
    if (directory.empty() || !fs::exists(directory)) {
        if (progress) {
            progress->setListed(folder, 0);
        }
        return left;
    }
    BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
        << "Removing image files in " << escapedControlCharacters(directory);
    // Listed first, deleted after, so that the listing never sees the folder change under it.
    const std::vector<std::string> files = generatedFiles(directory, folder, only);
    RemovalProgress ownProgress;
    RemovalProgress& follow = progress ? *progress : ownProgress;
    follow.setListed(folder, static_cast<long>(std::count_if(files.begin(), files.end(), isImagePath)));
    return removeListedFiles(files, folder, follow, nullptr);
}
