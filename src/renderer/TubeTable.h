#pragma once

// Spectral coefficient tables of X-ray tubes, one binary file per anode compound in the resources folder:
// "reflexionTube/<anode>" (axes: tube voltage, anode angle) and "transmissionTube/<anode>" (axes: tube
// voltage, anode thickness). A file is a headerless sequence of records, the voltage varying slowest; a record
// holds 2001 little-endian float32 values A then 2001 values B on the energies E_k = 0.5·k keV. The photons of
// bin k of a tube at U kV are built as ((U − E_k) / E_k)·A[k] + B[k].

#include <string>
#include <vector>

enum class TubeKind { Reflexion, Transmission };

constexpr int tubeTableEnergies = 2001;
constexpr float tubeTableStepKeV = 0.5f;

struct TubeTableAxes {
    std::string folder;            // folder of the resources directory
    std::vector<float> voltagesKv; // index 0 first
    std::vector<float> secondAxis; // anode angles (degrees) or anode thicknesses (micrometres)
    std::string secondName, secondUnit;
};

const TubeTableAxes& tubeTableAxes(TubeKind kind);

struct TubeCoefficients {
    std::vector<float> a, b; // tubeTableEnergies values each
};

// The coefficients of a tube of `voltage` (V) and `second` (the anode angle in degrees or the anode thickness
// in micrometres), read from the table of `anodeCompound`: the record itself where both match table values,
// else interpolated linearly at the true values between the neighbouring records, voltage first. Between two
// voltages the lower record's A goes on above its own voltage with its value there, so that the continuum
// falls smoothly to the tube's end-point. Both values are judged against the table's range as the project holds
// them (in double precision), then read in single precision, as the table holds them.
// Raises std::invalid_argument when the voltage or the second value lies outside the table by any amount
// (naming the valid range), when the anode name is not a plain file name, when the file cannot be opened
// ("Can't open: " + path) or when its size is not the table's.
TubeCoefficients readTubeCoefficients(TubeKind kind, const std::string& resourcesDir, const std::string& anodeCompound,
                                      double voltage, double second);

// The anodes whose table of this kind of tube the resources hold (the plain files of its folder), sorted.
std::vector<std::string> tubeTableAnodes(TubeKind kind, const std::string& resourcesDir);

// The first setting of a tube that readTubeCoefficients would refuse for lying outside the tables, checked
// in its order (voltage, second value, anode), and what it must be instead; setting None when the tables
// hold the tube. Nothing is raised or logged.
struct TubeTableMiss {
    enum class Setting { None, Voltage, Second, Anode };
    Setting setting = Setting::None;
    // "it is outside the range of the tube table: 20000 to 1000000 V.", or "no tube table of that anode in
    // <resources>/reflexionTube, which holds Copper, Tungsten."
    std::string requirement;
    // A voltage or second value outside the table as the requirement needs it, with the digits that put it
    // past the end it passes ("1000001", not "1e+06" beside 1000000); empty for the anode.
    std::string value;
};
TubeTableMiss tubeTableMiss(TubeKind kind, const std::string& resourcesDir, const std::string& anodeCompound,
                            double voltage, double second);
