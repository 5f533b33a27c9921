#pragma once

// Worlds, samples and file helpers of the renderer-run tests, on the generated resources folder.
//
// The base World is small and exact: a 32 × 32 detector of 10 µm pixels seen through a parallel beam
// (d0 = 0.5 m, d1 = 0.1 m, so every ray crosses a slab along z over its thickness), a point source giving
// one monochromatic component, no detector blur, noise and phase simulation off, one thread.

#include "world/World.h"

#include <boost/filesystem/path.hpp>

#include <set>
#include <string>
#include <vector>

// Loads the periodic table of the generated resources folder (once per process).
void loadResourcesPeriodicTable();

// The base World described above, with a monochromatic beam of `energy` eV.
World exactWorld(double energy = 60000.0);

// The base World as a scan over a full turn for reconstruction: `views` radiographs of side × side pixels of
// 50 µm in a cone beam of magnification 1.1 (d0 = 1 m, d1 = 0.1 m), the volume set from that geometry.
World fullTurnScan(double energy, int side, int views);

// Makes the World's beam a 60 kV tungsten tube cut into `components` components ("Linear").
void useTubeSource(World& world, int components);

// A sample object made of the resources' mesh `meshName` ("cube_1mm.stl", "sphere_d1mm.stl": 1 mm edge or
// diameter in mesh units) of `formula` at `density` kg/m³, scaled per axis by `scale` (metres per mesh unit)
// and centred at `centre` (m).
ObjectSample resourceObject(const std::string& meshName, const std::string& formula, double density,
                            const glm::dvec3& scale, const glm::dvec3& centre = glm::dvec3(0.0));

// Adds one component holding `object` to the World.
void addComponent(World& world, const ObjectSample& object, const std::string& name = "Component_0");

// A 30 kV tungsten tube without filter cut into 6 components, a 0.5 µm focal spot, d0 0.05 m and d1 0.3 m
// (magnification 7), side × side pixels of 2 µm, phase contrast on, and the components "Cube 0", "Cube 1", … :
// PMMA cubes (74 × 57 × 60 µm) centred xs[i] m right of the axis. At x = 77.1 µm a cube lies 12 pixels past the
// right border of 256 × 256 pixels.
World cubesBesideTheDetector(int side, const std::vector<double>& xs);

// A slab `thickness` m thick along the beam and 10 mm high, covering x < 0 (the left half of the detector at
// angle 0, the right half at 180°).
ObjectSample halfSlab(const std::string& formula, double density, double thickness);

// Linear attenuation coefficient (1/m) of `formula` at `density` for photons of `energy` eV, from the
// generated element data.
double linearAttenuation(const std::string& formula, double density, double energy);

// The pixels of a one-slice float TIFF image, x fastest.
std::vector<float> readImage(const boost::filesystem::path& path);

// The flat- and dark-corrected transmission (proj − dark) / (ref − dark) of every pixel of projection `index`
// (below 10) of the series in `folder`, against its first reference and dark image.
std::vector<double> transmission(const boost::filesystem::path& folder, int index);

// The names of the regular files in `folder`.
std::set<std::string> fileNames(const boost::filesystem::path& folder);
