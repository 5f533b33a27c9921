#pragma once

// Fixtures of the spectrum tests: tube tables and spectrum files written by the tests, and the generated
// resources folder for the physics checks.

#include "renderer/TubeTable.h"

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

// The generated resources folder.
std::string generatedResources();

// Loads the periodic table from the generated resources folder (once per process).
void loadGeneratedPeriodicTable();

// Writes a whole tube table for the axes of `kind` under root/<table folder>/<anode>, record by record with
// coefficient(voltage kV, second-axis value, k) giving A (first) and B (second) of bin k.
using CoefficientFunction = std::function<std::pair<float, float>(float voltageKv, float second, int k)>;
void writeTubeTable(const boost::filesystem::path& root, TubeKind kind, const std::string& anode,
                    const CoefficientFunction& coefficient);

// The photons that a tube table of A = a, B = b everywhere gives in the bin of `energyKeV` for a tube at
// `voltageKv`, per second and per m², for `microAmperes` at `distance` m: the table holds 1e7 × photons per keV
// per electron, a bin is 0.5 keV wide and the current brings microAmperes × 1e-6 / 1.602e-19 electrons per s.
double analyticTubeBin(double a, double b, double voltageKv, double energyKeV, double microAmperes, double distance);
