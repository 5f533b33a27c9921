// Writes the bundled example project: an aluminium cylinder with a PMMA insert and a copper wire, seen by a
// generic flat panel behind a filtered tungsten tube, 90 projections of 256 × 256 pixels. The project is
// written as the application saves it (World::write plus the hash), so QuillonCmd reads it with a valid
// hash. Run it again whenever the project format changes:
//
//     quillon-example-writer <resources folder> <project file>
//
// The meshes are the resources' primitive shapes (1 mm, scaled here), looked up by name when the project is
// read; the detector is the generated "Flat panel CsI 150um" preset, embedded in the project.

#include "world/PeriodicTable.h"
#include "world/JsonFile.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <QFile>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = boost::filesystem;

namespace {

const char* const detectorPreset = "Flat panel CsI 150um";
const char* const cylinderMesh = "cylinder_1mm.stl"; // diameter and height 1 mm, axis along the rotation axis

Detector readDetectorPreset(const fs::path& resources) {
    const fs::path file = resources / "detectors" / (std::string(detectorPreset) + ".json");
    QFile input(QString::fromStdString(file.string()));
    if (!input.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open " + file.string());
    }
    std::string problem;
    const auto object = parseJsonObject(input.readAll(), problem);
    if (!object) {
        throw std::runtime_error(file.string() + ": " + problem);
    }
    Detector detector;
    detector.read(*object);
    return detector;
}

// A cylinder of the given diameter and height (m) along the rotation axis, at x = offset (m).
ObjectSample cylinder(const std::string& formula, double density, double diameter, double height, double offset,
                      const glm::vec4& colour) {
    ObjectSample object;
    object.addMesh(cylinderMesh, std::make_shared<Mesh>());
    object.setMaterial(PeriodicTable::getInstance().getCompositeMaterial(formula, "", false, density));
    object.setDensity(density);
    object.scale = glm::dvec3(diameter, height, diameter); // the mesh is 1 mm wide and high
    object.translation = glm::dvec3(offset, 0.0, 0.0);
    object.color = colour;
    return object;
}

SampleSubComponent insert(const std::string& name, ObjectSample object) {
    SampleSubComponent sub;
    sub.name = name;
    sub.sampleSubComponentType = 3;
    sub.objectSample = std::move(object);
    sub.bin2parent = true;
    return sub;
}

World exampleWorld(const fs::path& resources, const fs::path& projectFolder) {
    World world;
    world.setDirectories(resources.string(), projectFolder.string());
    world.projectionsDirectory = (projectFolder / "projections").string();
    world.reconstructionDirectory = (projectFolder / "reconstructions").string();

    // Geometry: magnification 2, so the 38.4 mm panel sees 19.2 mm at the rotation axis.
    world.d0 = 0.25;
    world.d1 = 0.25;
    world.width = 256;
    world.height = 256;
    world.n = 90;
    world.Nrefs = 10;
    world.Ndarks = 5;
    world.startingAngle = 0.0;
    world.angleRange = 360.0;
    world.exposureTime = 0.5;

    world.source.type = 1;
    world.source.name = "X-ray tube";
    world.source.anodeCompound = "Tungsten";
    world.source.anodeAngle = 15.0;
    world.source.voltage = 80e3;
    world.source.multiplier = 100.0; // µA: about 60 % of the panel's full scale in the open beam
    world.source.dim_x = 5e-6;
    world.source.dim_y = 5e-6;
    world.filters = {FilterSettings{"Al", 1e-3, 2700.0}};

    world.detector = readDetectorPreset(resources);
    world.components = 4;
    world.componentsStrategy = "Optimized";

    SampleComponent body;
    body.name = "Aluminium cylinder";
    body.sampleComponentType = 3;
    body.objectSample = cylinder("Al", 2700.0, 12e-3, 14e-3, 0.0, {0.75f, 0.75f, 0.8f, 1.0f});
    body.sampleSubComponents.push_back(
        insert("PMMA insert", cylinder("C5H8O2", 1180.0, 4e-3, 14e-3, 3e-3, {0.3f, 0.6f, 0.9f, 1.0f})));
    body.sampleSubComponents.push_back(
        insert("Copper wire", cylinder("Cu", 8960.0, 1e-3, 14e-3, -3e-3, {0.85f, 0.45f, 0.2f, 1.0f})));
    world.sampleComponents.push_back(std::move(body));
    world.updateAutoGeometry(); // the reconstruction volume of the detector, as a new project has
    return world;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <resources folder> <project file>\n";
        return 2;
    }
    try {
        const fs::path resources = fs::absolute(argv[1]);
        const fs::path file = fs::absolute(argv[2]);
        PeriodicTable::getInstance(false).load(resources.string());
        const World world = exampleWorld(resources, file.parent_path());
        std::string problem;
        if (!saveProjectFile(world, file, problem)) {
            throw std::runtime_error("cannot write " + file.string() + ": " + problem);
        }
        std::cout << "Example project written to " << file.string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
