#include "Generators.h"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <iostream>

// Usage: quillon-resgen <resources folder>
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: quillon-resgen <resources folder>\n";
        return 2;
    }
    try {
        const boost::filesystem::path resources(argv[1]);
        boost::filesystem::create_directories(resources);
        writeElementData(resources);
        writeRayleighData(resources);
        writeComptonData(resources);
        writeMaterialCatalogue(resources);
        writePrimitiveMeshes(resources);
        writeDetectorPresets(resources);
        writeTubeSpectra(resources);
        writeSynchrotronSpectra(resources);
    } catch (const std::exception& e) {
        std::cerr << "quillon-resgen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
