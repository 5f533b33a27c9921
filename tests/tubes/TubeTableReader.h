#pragma once

// A reader of the generated tube tables, written from the table layout alone (records of 2001 A floats
// then 2001 B floats, voltage varying slowest), so that the tests check the files and not the generator's
// own code. The spectrum follows the reading rule of the tables: per bin k ≥ 1 of E_k = 0.5·k keV at a
// tube voltage of U kV, y = A·(U − E_k)/E_k + B (0 above U or when negative) holds 1e7 × photons per keV,
// per steradian and per electron.

#include <string>
#include <vector>

constexpr int tableEnergies = 2001;
constexpr double tableStepKev = 0.5;

struct TableRecord {
    std::vector<float> a, b;
};

class TubeTable {
public:
    // Throws std::runtime_error when the file cannot be read whole.
    TubeTable(const std::string& path, std::vector<double> voltagesKv, std::vector<double> secondAxis);

    std::size_t records() const { return data_.size(); }
    const TableRecord& record(std::size_t voltage, std::size_t second) const;
    const std::vector<double>& voltages() const { return voltages_; }
    const std::vector<double>& secondAxis() const { return second_; }

    // A and B at `voltageKv` for the exact second-axis index `second`, interpolated linearly in the
    // voltage (how the tables are read): the lower record's A, which ends at its voltage, goes on above it
    // with its value there.
    TableRecord atVoltage(double voltageKv, std::size_t second) const;

    // A and B at `voltageKv` and the second-axis value `second` (at most the last one), interpolated
    // linearly between the neighbouring table values, voltage first.
    TableRecord at(double voltageKv, double second) const;

    // Photons per steradian and per electron in each 0.5 keV bin (index k ↔ E_k), tube at `voltageKv`.
    std::vector<double> photonsPerBin(double voltageKv, std::size_t second) const;

    struct Spectrum {
        std::vector<double> continuum, lines; // photons per steradian and per electron per bin
    };
    // The A (continuum) and B (lines) parts of the spectrum at `voltageKv` and second-axis value `second`.
    Spectrum spectrum(double voltageKv, double second) const;

private:
    std::vector<double> voltages_, second_;
    std::vector<TableRecord> data_;
};

const std::vector<double>& reflexionVoltages();
const std::vector<double>& reflexionAngles();
const std::vector<double>& transmissionVoltages();
const std::vector<double>& transmissionThicknesses();

// The generated resources folder.
std::string resourcesDir();
