#pragma once

// Which of the project's generated images two states of the World disagree on: restoring an undo entry must
// not leave radiographs or reconstructions made for another state on disk, nor delete images that the
// restored state would make again as they are.

#include "world/ImageFileNames.h"

#include <vector>

class World;

enum class ImageStaleness {
    None,            // only names, colours, Monte Carlo (but scatter on or off and its angles), preview or
                     // display settings differ
    Volumes,         // only the volume's geometry differs, and the new one makes the same processed stack: the
                     // reconstructions are stale, not the temporary images
    Reconstructions, // reconstruction settings differ: reconstructions and their temporary images are stale
    Projections,     // anything the radiographs depend on differs: every generated image is stale
};

// Compares the project-file forms of the two Worlds without what makes no image (object and preset names,
// colours, the preview settings, the Monte Carlo settings whose edits delete nothing), and the Monte Carlo
// angular subsampling; both need the same project folder.
ImageStaleness staleImagesBetween(const World& a, const World& b);

// Whether the Monte Carlo preview computed from the state `made` (one projection at the preview angle) shows
// another set-up than `now`: what the radiographs depend on, the preview angle and the Monte Carlo settings of
// its passes. The scan's other angles and counts, the reconstruction settings, the drawn photons' count, the
// phase-space file, and whether and where a tomography adds scatter make no other preview.
bool monteCarloPreviewDiffers(const World& made, const World& now);

// Whether two states of the World are one set-up under other preset names: they differ, and only in the names
// the detector chain and its parts bear (a part saved as a preset under a new name, a preset chosen with the
// very values shown). Everything else the undo history keeps counts: the project-file form, the scatter's
// angular subsampling, each object's visibility and display mode.
bool onlyPresetNamesDiffer(const World& a, const World& b);

// The folders whose images are stale: none, the reconstructions, the reconstructions and the temporary images,
// or all three (the reconstructions and their preprocessing come from the projections).
std::vector<ImageFolder> staleImageFolders(ImageStaleness stale);
