#pragma once

// Which of the project's generated images two states of the World disagree on: restoring an undo entry must
// not leave radiographs or reconstructions made for another state on disk.

class World;

enum class ImageStaleness {
    None,            // only Monte Carlo, preview or display settings differ
    Reconstructions, // reconstruction settings differ: reconstructions and their temporary images are stale
    Projections,     // anything the radiographs depend on differs: every generated image is stale
};

// Compares the project-file forms of the two Worlds (both need the same project folder).
ImageStaleness staleImagesBetween(const World& a, const World& b);
