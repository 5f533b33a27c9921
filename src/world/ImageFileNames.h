#pragma once

// Names of the image files a project generates, and of the folders they live in. The engines write series
// named prefix + index (at least four digits) + extension: "proj_", "ref_" and "dark_" in the projections
// folder, also the single images named by their kind, per-component images, Monte Carlo images, previews
// and the mean flat and dark images; the reconstruction writes "rec_" and "slice_" volumes into the
// reconstructions folder and its preprocessed stack into the project's "tmp" folder.
//
// The folders come from the project file, so they may be anywhere: only names that match these patterns
// count as the project's images, and only those are ever deleted.

#include <string>

// prefix + index in decimal, zero-padded to at least four digits + extension: ("proj_", 12, ".tif") gives
// "proj_0012.tif", index 12345 gives "proj_12345.tif".
std::string imageSeriesFileName(const std::string& prefix, long index, const std::string& extension);

enum class ImageFolder { Projections, Reconstructions, Temporary };

// Whether a file name (no folder) is one the engines write into that folder, with one of the extensions
// ".tif", ".edf" or ".raw" (exact case).
bool isGeneratedImageName(ImageFolder folder, const std::string& fileName);

// The sidecar of a file the reconstruction derives from images (its mean images and processed stack): the
// file's name + ".inputs", naming the inputs the file was made from, so that a later run reuses the file
// only when they are unchanged. It goes with its file.
std::string sidecarFileName(const std::string& fileName);
// Whether a file name (no folder) is the sidecar of a generated image name of that folder.
bool isGeneratedSidecarName(ImageFolder folder, const std::string& fileName);
// Whether a file name (no folder) is a mean flat or dark image "mean(Flat|Dark)_WxH.raw" or its sidecar.
bool isMeanImageName(const std::string& fileName);

// What a generated file is, in the terms the questions before a deletion count it by.
enum class GeneratedFileKind {
    Radiograph,     // the "proj_" series
    Reference,      // the "ref_" series, and single "flat_" images
    Dark,           // the "dark_" series
    ComponentImage, // an image of one sample component ("proj_0000_component_001")
    OtherKind,      // a single image of another kind (attenuation, phase shift, path length, faces crossed)
    MonteCarlo,     // "MCS_" images: a Monte Carlo pass, a run's scatter images
    Preview,        // "preview_" images
    MeanImage,      // the mean flat and dark images a reconstruction derives from the references
    Volume,         // "rec_" volumes
    Slice,          // "slice_" volumes of one slice
    ProcessedStack, // the reconstruction's stack of processed projections
    Sidecar,        // the ".inputs" file of a derived image, which goes with it
};
// The kind of a file name (no folder) that isGeneratedImageName or isGeneratedSidecarName accepts for a folder.
GeneratedFileKind generatedFileKind(const std::string& fileName);

// path relative to base when it lies inside base ("/data/p1", "/data/p1/./out/../recon" give "recon"), with
// "/" between the elements; empty when path equals base, lies outside it or base is empty. Both are taken in
// lexically normal form, no file-system access; trailing separators do not matter.
std::string relativePath(const std::string& base, const std::string& path);
// Whether path is base or lies inside it, in the same lexical terms; false when either is empty.
bool isSameOrInside(const std::string& base, const std::string& path);
