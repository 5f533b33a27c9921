#pragma once

// A Monte Carlo run set up the way the simulation driver sets it up: a world box from the source to the
// detector, the sample below it, the detector box last; the source spectrum and the detector's sensitivity
// from a World's Spectrum; the three processes on, the table from 10 keV to 1 MeV in 1000 energies.

#include "MCS/global/SimulationBuilder.h"

#include <glm/vec3.hpp>

#include <memory>
#include <vector>

struct Meshed;

namespace mcsrun {

struct RunSetup {
    double sourceObject = 0.5;   // d0, metres: the source sits at z = -d0
    double objectDetector = 0.5; // d1: the detector at z = d1
    int pixels = 64;             // square detector
    float pixelSize = 1e-3f;     // metres
    double energy = 60e3;        // eV, a monochromatic line; 0: the tube spectrum below
    double tubeVoltage = 80e3;   // V, for energy 0: a tungsten tube behind 1 mm of aluminium
    double aperture = 0.05;      // radians, half-angle of the cone around +z
    unsigned photons = 10000;
    unsigned seed = 7;
    int threads = 2;
    std::int8_t maxScattering = -1;
    bool gpu = false;
};

// The scatter scene of the physics tests: source 1 m before the origin, detector 0.5 m behind it, 32 cm
// square (64 pixels of 5 mm), the cone reaching the detector's corners; monochromatic at energy (eV).
RunSetup largeFieldSetup(double energy, unsigned photons);

// The builder with its world box (object 0); the caller adds the sample (parent 0), then finish().
class SimulationRun {
public:
    explicit SimulationRun(const RunSetup& setup);
    ~SimulationRun();

    // Registers water (1000 kg/m3) and returns its material index.
    int water();
    // Registers aluminium (2699 kg/m3) and returns its material index.
    int aluminium();
    // Adds the detector box, builds the tables, uploads the objects and resets the detector.
    void finish();
    // One pass; the photons of the pass are in builder.particle_builder.
    void pass();

    RunSetup setup;
    SimulationBuilder builder;
    std::shared_ptr<FlatPanelDetector> detector;
    int detectorIndex = -1;

    // The World spectrum's grid (eV), the filtered source spectrum and the detector's curve (counts per keV).
    std::vector<float> energies;
    std::vector<float> sourceSpectrum;
    std::vector<float> sensitivity;
};

// A box of the given half-edges centred at centre, with the material.
std::shared_ptr<BaseObject> box(glm::vec3 centre, glm::vec3 halfEdges, bool detector = false);

// The box [-halfEdges, halfEdges] as 12 triangles, two per face, both orientations of the faces mixed.
std::vector<glm::vec3> boxVertices(glm::vec3 halfEdges);

// The same box of the given centre and half-edges as an Aabb, as an Obb (its local frame turned by a
// quarter turn about z, so that a square cross-section maps onto itself) or as a mesh in metres with an
// identity pose and a regular octree of 4³ cells.
std::shared_ptr<BaseObject> boxOfKind(ObjectType kind, glm::vec3 centre, glm::vec3 halfEdges);

// A closed cylinder of the given radius and height around the y axis through centre, its side cut into
// `segments` quads of `rings` rings, both caps as fans: 2 × segments × (rings + 1) triangles.
std::vector<glm::vec3> cylinderVertices(float radius, float height, int segments, int rings);
std::shared_ptr<BaseObject> cylinder(glm::vec3 centre, float radius, float height, int segments, int rings);

// A torus around the y axis through the origin, of the given major (centre to tube axis) and minor (tube)
// radii, its surface cut into around × across quads of two triangles: 2 × around × across triangles.
std::vector<glm::vec3> torusVertices(float major, float minor, int around, int across);
// That torus (radii in metres) as a mesh at centre without an octree, its vertices in millimetres and posed
// with a scale of 1/1000, as the simulation driver poses a sample's mesh.
std::shared_ptr<Meshed> torus(glm::vec3 centre, float major, float minor, int around, int across);

// The total attenuation (Compton, photoelectric, Rayleigh) of a material of the run's table at E (MeV), 1/mm.
double totalAttenuationPerMm(const PhotonCrossSectionTable& table, unsigned material, float E);

// The sum of an image's pixels.
double imageSum(const std::vector<float>& image);
// Sums of an image over a centred square of the given half-width in pixels.
double centreSum(const std::vector<float>& image, int pixels, int halfWidth);

// Detected photons of the last pass, unscattered and scattered, in all and within the central square of the
// given half-width (metres; 0: none counted there).
struct Detected {
    double direct = 0, scattered = 0, centreDirect = 0, centreScattered = 0;
};
Detected countDetected(const ParticleBuilder& stack, float centreHalfWidth = 0.0f);

} // namespace mcsrun
