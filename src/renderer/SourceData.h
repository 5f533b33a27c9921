#pragma once

// The parsed content of one spectrum file of the resources folder ("spectrums/<name>"): a list of gap values
// and, for every energy, one flux per gap. Line 1 is the word "energy" then the gaps; every further line is an
// energy in eV then one flux (photons per m² per s in the bin, for a multiplier of 1) per gap.
//
// Records are parsed once per process and kept in a cache keyed by the file name alone: the resources folder
// of the first successful request for a name is the one that is read.

#include <map>
#include <string>
#include <vector>

class SourceData {
public:
    std::vector<float> gaps;
    std::vector<float> energies;            // eV, in file order
    std::vector<std::vector<float>> fluxes; // one row per energy, one value per gap

    // The cached record of `name`, loaded on first use. The record stays valid and unchanged for the rest of
    // the process and is read without locking. A file that fails to load is not cached: the failure is
    // raised again, and the file read again, on the next request.
    static const SourceData* get(const std::string& name, const std::string& resourcesDir);

    // The index of the gap column a spectrum of `gap` is computed with: the first of the largest gaps not above
    // it, else the first of the smallest gaps; -1 for a file without gaps. Gaps are not interpolated.
    int gapColumn(double gap) const;

    // Fills an empty record from resourcesDir + "/spectrums/" + name. Raises std::invalid_argument with
    // "Can't open: <name>" or "Invalid spectrum: <name>..." (the offending word or line after it).
    void load(const std::string& name, const std::string& resourcesDir);

private:
    static std::map<std::string, SourceData> data;
};
