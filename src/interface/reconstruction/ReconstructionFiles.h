#pragma once

// The file and text rules of the reconstruction tab, kept apart from its widgets: which images of the
// projections folder a run reads and in which order, the names of the results in the reconstructions folder
// and the labels the tab shows for them, and the remaining-time text.

#include <QString>

#include <boost/filesystem/path.hpp>

#include <set>
#include <string>
#include <vector>

enum class SeriesKind { None, Projection, Flat, Dark };

// "proj_", "ref_" or "dark_", one or more decimal digits, ".tif": the images a simulation run writes.
// Anything else (another extension, letters after the digits, another prefix) is None.
SeriesKind projectionSeriesKind(const std::string& fileName);

// Orders paths by the number in their file name (never in their folders' names), then by name.
void sortByFileNumber(std::vector<std::string>& paths);

// The run's images of one folder (not recursive), each list in file-number order, as full paths.
struct ProjectionSeries {
    std::vector<std::string> projections;
    std::vector<std::string> flats;
    std::vector<std::string> darks;
};
ProjectionSeries listProjectionSeries(const boost::filesystem::path& folder);

// A World folder as the tab uses it: a path without a root directory is taken inside the project folder.
boost::filesystem::path resolvedFolder(const std::string& folder, const std::string& projectDir);

// Result stems (file names without ".raw") for the volume sizes X, Y, Z: "rec_XxYxZ" and "slice_n_XxYx1".
std::string volumeStem(int x, int y, int z);
std::string sliceStem(int slice, int x, int y);
// The label of a result stem: "Volume" for the volume stem, "Slice " + n for a single-slice stem of these
// sizes, else empty (a result of other sizes or another file).
std::string resultLabel(const std::string& stem, int x, int y, int z);
// The stem a label names, the reverse of resultLabel.
std::string stemOfLabel(const std::string& label, int x, int y, int z);
// The results present in the folder (".raw" files only: a stem without its raw file cannot be shown) as
// labels, sorted as text, and the label of `selectedStem` (empty when it is not among them).
struct ResultList {
    std::set<std::string> labels;
    std::string selected;
};
ResultList listResults(const boost::filesystem::path& folder, int x, int y, int z, const std::string& selectedStem);

// The progress label's second line for `remaining` seconds: "Time remaining: " then hours (above 3600 s),
// minutes (above 60 s or after hours, two characters wide) and seconds with one decimal (four characters
// wide). Texts translated in the context "ReconstructionWidget".
QString remainingTimeText(double remaining);
