#pragma once

// Where a file that a project names by a relative path is looked for: in folders the caller lists in order,
// never in the process's working directory, so that the same project gives the same images wherever the
// command is typed.

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// The files name may stand for: an absolute name is its own file; a relative one is joined to each folder
// that is not empty, in the order given. Nothing is made absolute or normalised.
std::vector<boost::filesystem::path> lookupPlaces(const boost::filesystem::path& name,
                                                  const std::vector<boost::filesystem::path>& folders);

// The first of places where an entry exists (of any kind: a folder or a FIFO is found too, for the reader
// to refuse it by name); empty when none does.
boost::filesystem::path firstExistingPlace(const std::vector<boost::filesystem::path>& places);

// The places joined with ", ", for a message saying where a file was looked for; their control characters
// escaped (escapedControlCharacters), so that a name holding a line end keeps the message on its line.
std::string placesText(const std::vector<boost::filesystem::path>& places);

// A path as a message names it: in Boost.Filesystem's quoted form ("path", a '"' or a '&' inside preceded by a
// '&'), its control characters escaped.
std::string quotedPathText(const boost::filesystem::path& path);
