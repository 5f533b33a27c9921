#pragma once

// The sidecars of the files a reconstruction derives from images and reuses in later runs (the mean flat
// and dark images, the processed stack): "<file>.inputs" names what the file was made from, each input file
// by its path, size, modification time and inode. A later run reuses the file only when the text it would
// write now is the sidecar's text, so that images rewritten in place (a new render into the same folder, a
// new current, a moved sample) are never taken for the old ones.

#include <string>
#include <vector>

// "<heading> <count>" then one line per file: "<path> <size> <mtime in ns> <inode>", or "<path> missing".
std::string fileIdentities(const std::string& heading, const std::vector<std::string>& files);

// "<file>.inputs".
std::string sidecarPath(const std::string& file);

// Whether `file` exists and its sidecar holds exactly `inputs`, before its notes.
bool sidecarMatches(const std::string& file, const std::string& inputs);

// Writes the sidecar of `file` under a temporary name, then renames it; false on any failure. `notes`, when
// not empty, follow the inputs under the line sidecarNotesHeading: what a run that made the file told of
// it, for the runs that reuse it to tell again.
bool writeSidecar(const std::string& file, const std::string& inputs, const std::string& notes = "");
// The notes of the sidecar of `file`, empty when it has none.
std::string sidecarNotes(const std::string& file);
constexpr const char* sidecarNotesHeading = "told when made:\n";

// Removes the sidecar of `file`, before the file is replaced: a crash in between leaves a file without
// sidecar, which no run reuses.
void removeSidecar(const std::string& file);
