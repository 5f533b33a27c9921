// Tab-separated text exports of the spectra and the components, and the gap range of spectrum files.

#include "renderer/Spectrum.h"

#include "core/ErrorReporting.h"
#include "core/Utilities.h"
#include "image/TempSiblingFile.h"
#include "renderer/NumberText.h"
#include "renderer/SourceData.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Written beside the target and renamed over it, so that a failed write leaves any earlier file whole.
void writeExport(const std::string& path, const std::string& text) {
    TempSiblingFile file{boost::filesystem::path(path)};
    std::ofstream out(file.temporaryPath().string(), std::ios::binary);
    out << text;
    out.close();
    if (!out) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Can't write spectrum file: " + escapedControlCharacters(path) +
                                                      " (" + std::strerror(errno) + ")");
    }
    if (const boost::system::error_code error = file.commit()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Can't write spectrum file: " + escapedControlCharacters(path) +
                                                      " (" + error.message() + ")");
    }
}

const SourceData& recordWithGaps(const std::string& name, const std::string& resourcesDir) {
    const SourceData& record = *SourceData::get(name, resourcesDir);
    if (record.gaps.empty()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "No gap in spectrum file: " + shortenedForMessage(name));
    }
    return record;
}

const std::vector<float>& gapsOf(const std::string& name, const std::string& resourcesDir) {
    return recordWithGaps(name, resourcesDir).gaps;
}

} // namespace

void Spectrum::saveFullSpectrum(const std::string& path) const {
    const std::vector<float> filtered = getFilteredSourceSpectrum();
    const std::vector<float> detected = getDetectedSpectrum();
    std::string text = "#Energy(eV)\tSource(Xphotons.m-2.s-1)\tSource filtered(Xphotons.m-2.s-1)\t"
                       "Detected(optical photons.m-2.s-1)\n";
    for (std::size_t i = 0; i < sourceSpectrum.size(); ++i) {
        text += numberText(energies[i]) + "\t" + numberText(sourceSpectrum[i]) + "\t" + numberText(filtered[i]) + "\t" +
                numberText(detected[i]) + "\t\n";
    }
    writeExport(path, text);
}

void Spectrum::saveComponents(const std::string& path) const {
    std::string text = "#Start energy(keV)\tStop energy(keV)\tAvg detected energy(keV)\tRaw flux\tFiltered flux\t"
                       "Detected flux\tDetected optical flux\tCounts\n";
    for (const SpectrumComponent& c : components) {
        text += numberText(c.startEnergy / 1000.0) + "\t" + numberText(c.stopEnergy / 1000.0) + "\t" +
                numberText(c.averageEnergy / 1000.0) + "\t" + numberText(c.sourceFlux) + "\t" +
                numberText(c.filteredFlux) + "\t" + numberText(c.detectedXFlux) + "\t" + numberText(c.electronFlux) +
                "\t" + numberText(c.counts) + "\n";
    }
    writeExport(path, text);
}

float Spectrum::getMinGap(const std::string& name, const std::string& resourcesDir) {
    const std::vector<float>& gaps = gapsOf(name, resourcesDir);
    return *std::min_element(gaps.begin(), gaps.end());
}

float Spectrum::getMaxGap(const std::string& name, const std::string& resourcesDir) {
    const std::vector<float>& gaps = gapsOf(name, resourcesDir);
    return *std::max_element(gaps.begin(), gaps.end());
}

std::vector<float> Spectrum::gapColumns(const std::string& name, const std::string& resourcesDir) {
    std::vector<float> columns = gapsOf(name, resourcesDir);
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

float Spectrum::gapInUse(const std::string& name, const std::string& resourcesDir, double gap) {
    const SourceData& record = recordWithGaps(name, resourcesDir);
    const int column = record.gapColumn(gap);
    if (column < 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "No gap column of " + name + " for the gap " + numberText(gap));
    }
    return record.gaps[column];
}
