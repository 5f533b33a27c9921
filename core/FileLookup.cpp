#include "core/FileLookup.h"

#include "core/Utilities.h"

#include <boost/filesystem/operations.hpp>

#include <sstream>

namespace fs = boost::filesystem;

std::vector<fs::path> lookupPlaces(const fs::path& name, const std::vector<fs::path>& folders) {
    // Joining an absolute name to a folder would look for a file nested inside that folder.
    if (name.is_absolute()) {
        return {name};
    }
    std::vector<fs::path> places;
    for (const fs::path& folder : folders) {
        if (!folder.empty()) {
            places.push_back(folder / name);
        }
    }
    return places;
}

fs::path firstExistingPlace(const std::vector<fs::path>& places) {
    for (const fs::path& place : places) {
        boost::system::error_code error;
        if (fs::exists(place, error)) {
            return place;
        }
    }
    return {};
}

std::string placesText(const std::vector<fs::path>& places) {
    std::string text;
    for (const fs::path& place : places) {
        text += (text.empty() ? "" : ", ") + escapedControlCharacters(place.string());
    }
    return text;
}

std::string quotedPathText(const fs::path& path) {
    std::ostringstream text;
    text << path;
    return escapedControlCharacters(text.str());
}
