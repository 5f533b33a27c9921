#pragma once

// The images a question about their deletion counted, and the lock of the projections folder that a question
// about its projections holds from that count until its answer has been acted on (OutputFolderUser::Question, the
// lock every run of both programs takes): no run, no other window, writes into the folder while the question is
// up, so that the deletion that answers it removes exactly what it counted, never the images of a run that ended
// meanwhile. A question about the reconstructions and the processed images alone holds nothing: a simulation
// (which writes projections only) may run meanwhile; its answer's deletion takes the lock when it starts, and
// removes what was counted and nothing else.

#include "world/ImageFileNames.h"
#include "world/OutputFolderLock.h"
#include "world/World.h"

#include <memory>
#include <string>
#include <vector>

class ImagesAskedAbout {
public:
    // Takes the lock of the World's projections folder when `folders` holds the projections, then lists the
    // images of `folders` (World::listImagesToRemove). Raises OutputFolderInUse when another run, window or question
    // holds it. A folder that does not exist is not locked (no lock file is made there) and nothing of it is listed, so
    // the deletion removes nothing there, whatever a run writes meanwhile. A lock file that cannot be made leaves the
    // lock untaken: the deletion, which cannot take it either, then deletes nothing.
    ImagesAskedAbout(const World& world, const std::vector<ImageFolder>& folders);
    ImagesAskedAbout(const ImagesAskedAbout&) = delete;
    ImagesAskedAbout& operator=(const ImagesAskedAbout&) = delete;

    const World::ImageListing& listing() const { return listing_; }
    // The projections folder as the World named it when asked.
    const std::string& projectionsFolder() const { return projectionsFolder_; }
    // Whether the question holds the folder's lock (until the deletion or release).
    bool locked() const { return lock_ && lock_->held(); }
    // What the listing holds of `folders` only: a deletion of some of the folders asked about.
    World::ImageListing listingOf(const std::vector<ImageFolder>& folders) const;
    // Deletes the images listed in `folders` and no others, under the lock held since they were counted, which
    // then goes (World::OutputLock::HandedOver); under a lock taken now when the question holds none, or when
    // the World's projections folder is another one than the question's. World::removeImagesUnderLock's report.
    World::RemovalReport remove(World& world, const std::vector<ImageFolder>& folders,
                                World::RemovalProgress* progress = nullptr);
    // The question's hold ends without a deletion: the lock goes.
    void release();

private:
    std::string projectionsFolder_;
    std::unique_ptr<OutputFolderLock> lock_;
    World::ImageListing listing_;
};
