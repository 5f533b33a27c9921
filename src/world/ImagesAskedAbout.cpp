#include "world/ImagesAskedAbout.h"

#include "core/Logger.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <exception>
#include <utility>

ImagesAskedAbout::ImagesAskedAbout(const World& world, const std::vector<ImageFolder>& folders)
    : projectionsFolder_(world.projectionsDirectory) {
    boost::system::error_code error;
    // A question that deletes no projection holds nothing: the runs of either program, which write projections
    // only, go on meanwhile. Its answer's deletion takes the lock when it starts.
    const bool projectionsAsked = std::find(folders.begin(), folders.end(), ImageFolder::Projections) != folders.end();
    if (projectionsAsked && !projectionsFolder_.empty() && boost::filesystem::is_directory(projectionsFolder_, error)) {
        try {
            lock_ = std::make_unique<OutputFolderLock>(projectionsFolder_, FileLock::Create::IfMissing,
                                                       OutputFolderUser::Question);
        } catch (const OutputFolderInUse&) {
            throw;
        } catch (const std::exception& e) {
            // A folder this user may not write: nobody's run can take its lock either, and the deletion says so.
            BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
                << e.what() << ": the question about its images holds no lock";
        }
    }
    listing_ = world.listImagesToRemove(folders);
}

World::ImageListing ImagesAskedAbout::listingOf(const std::vector<ImageFolder>& folders) const {
    World::ImageListing part;
    for (const World::ImageListing::Folder& listed : listing_.folders) {
        if (std::find(folders.begin(), folders.end(), listed.folder) != folders.end()) {
            part.folders.push_back(listed);
        }
    }
    for (const auto& [folder, problem] : listing_.errors) {
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) {
            part.errors[folder] = problem;
        }
    }
    part.stopped = listing_.stopped;
    return part;
}

World::RemovalReport ImagesAskedAbout::remove(World& world, const std::vector<ImageFolder>& folders,
                                              World::RemovalProgress* progress) {
    const World::ImageListing asked = listingOf(folders);
    if (locked() && world.projectionsDirectory == projectionsFolder_) {
        return world.removeImagesUnderLock(folders, World::OutputLock::HandedOver, World::busyWaitLimit, progress,
                                           &asked, lock_.get());
    }
    release();
    return world.removeImagesUnderLock(folders, World::OutputLock::Take, World::busyWaitLimit, progress, &asked);
}

void ImagesAskedAbout::release() {
    lock_.reset();
}
