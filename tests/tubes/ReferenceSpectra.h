#pragma once

// The reference figures of filtered tube spectra in tests/data/tube-reference-spekpy.txt, written by
// tools/tube-reference/spekpy_reference.py: per case the anode, voltage, anode angle and filters, then
// the mean energy, first half-value layer, air kerma and fluence per mAs at 1 m, the K-line-to-continuum
// ratio in the anode's K-line band and the fluence in 5 keV bands. Bands are whole bins of the tables'
// 0.5 keV grid, so that both sides count the photons of the same energies.

#include "BeamQuality.h"

#include <string>
#include <vector>

struct ReferenceCase {
    std::string target; // chemical symbol of the anode
    double voltageKv = 0.0;
    double angleDeg = 0.0;
    std::vector<Filter> filters;
    double meanKev = 0.0;
    double hvlMm = 0.0;
    double kermaMicroGray = 0.0; // per mAs at 1 m
    double fluencePerCm2 = 0.0;  // per mAs at 1 m
    double kRatio = 0.0;         // 0 below the anode's K edge
    std::vector<double> bands;   // photons per cm² per mAs in the grid bins 5i … 5i + 4.5 keV
    std::string label() const;
};

constexpr double referenceBandKev = 5.0;

// Grid energies (keV) of the first and last bin of the anode's K lines, both included: those of the
// k_ratio column.
struct EnergyBand {
    double loKev, hiKev;
};
EnergyBand kLineBand(const std::string& target);

// Throws std::runtime_error when the file cannot be read or a line is malformed.
std::vector<ReferenceCase> readReferenceCases(const std::string& path);

// The committed reference file.
std::string referenceSpectraPath();
