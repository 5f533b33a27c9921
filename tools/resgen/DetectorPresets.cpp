// The builtin detector-chain presets: one JSON object per file, "<name>.json", in the folders
// "scintillators", "lenses", "cameras" and "detectors", with the keys the records read. Units: metres,
// kg/m³, photons per keV, electrons, counts. Generic parts under neutral names; the values are typical
// figures of each kind of part, with their source at each table.

#include "Generators.h"
#include "ResourceFile.h"

#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// A JSON object with members in insertion order, enough for these flat records.
class JsonObject {
public:
    JsonObject& number(const std::string& key, double value) { return add(key, numberText(value)); }
    JsonObject& integer(const std::string& key, int value) { return add(key, std::to_string(value)); }
    JsonObject& boolean(const std::string& key, bool value) { return add(key, value ? "true" : "false"); }
    JsonObject& string(const std::string& key, const std::string& value) { return add(key, quoted(value)); }
    JsonObject& numbers(const std::string& key, const std::vector<double>& values) {
        std::string text = "[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            text += (i ? ", " : "") + numberText(values[i]);
        }
        return add(key, text + "]");
    }
    JsonObject& object(const std::string& key, const JsonObject& value) { return add(key, value.text(1)); }

    std::string text(int depth = 0) const {
        const std::string inner(4 * (depth + 1), ' ');
        std::string text = "{\n";
        for (std::size_t i = 0; i < members_.size(); ++i) {
            text += inner + quoted(members_[i].first) + ": " + members_[i].second;
            text += i + 1 < members_.size() ? ",\n" : "\n";
        }
        return text + std::string(4 * depth, ' ') + "}";
    }

private:
    // The shortest text that reads back as the same double.
    static std::string numberText(double value) {
        char text[32];
        const auto result = std::to_chars(text, text + sizeof text, value);
        if (result.ec != std::errc()) {
            throw std::runtime_error("cannot format a number for JSON");
        }
        return std::string(text, result.ptr);
    }
    static std::string quoted(const std::string& value) {
        std::string text = "\"";
        for (const char c : value) {
            if (c == '"' || c == '\\') {
                text += '\\';
            }
            text += c;
        }
        return text + "\"";
    }
    JsonObject& add(const std::string& key, std::string valueText) {
        members_.emplace_back(key, std::move(valueText));
        return *this;
    }
    std::vector<std::pair<std::string, std::string>> members_;
};

struct Scintillator {
    const char* name;
    const char* formula;
    double density;         // kg/m³
    double gain;            // optical photons per keV absorbed
    double refractiveIndex; // at the emission peak
};

// Densities, light yields and refractive indices: the usual handbook figures (G. F. Knoll, Radiation
// Detection and Measurement, 4th ed., table 8.3, for CsI:Tl and CdWO4; M. Nikl, Meas. Sci. Technol. 17
// (2006) R37 and T. Martin, A. Koch, J. Synchrotron Rad. 13 (2006) 180 for Gd2O2S:Tb and the garnets).
const Scintillator kScintillators[] = {
    {"CsI:Tl", "CsI", 4510, 54, 1.79},
    {"Gd2O2S:Tb", "Gd2O2S", 7440, 60, 2.2},
    {"CdWO4", "CdWO4", 7900, 14, 2.3},
    {"LuAG:Ce", "Lu3Al5O12", 6730, 22, 1.84},
    {"GGG:Eu", "Gd3Ga5O12", 7090, 20, 1.97},
};

struct Lens {
    const char* name;
    double numericalAperture;
    double magnification;
    double transmission; // with direct coupling: the scintillator-to-sensor coupling efficiency
    bool directCoupling;
};

// Microscope objectives of the usual long-working-distance kinds (2x NA 0.08, 10x NA 0.28) and the
// contact coupling of a flat panel, whose photodiodes take about half the scintillator light.
const Lens kLenses[] = {
    {"Direct coupling", 0.4, 1, 0.5, true},
    {"Objective 2x", 0.08, 2, 0.8, false},
    {"Objective 10x", 0.28, 10, 0.8, false},
};

struct Camera {
    const char* name;
    double pixelSize;        // m
    double darkCountOffset;  // counts
    double darkElectrons;    // electrons per second
    double readoutNoise;     // electrons rms
    int encodingBits;
    double countsPerElectron;
    double quantumEfficiency;
    double fillFactor;
};

// Typical data-sheet figures: an amorphous-silicon flat panel (150 um pitch, read noise about 1500 e-,
// full well about 10 Me-, fill factor 0.7), a scientific CMOS sensor (6.5 um, 1.6 e- read noise, 0.46 e-
// per count, 30 ke- full well) and a cooled back-illuminated CCD (13 um, 6 e-, 100 ke- full well).
const Camera kCameras[] = {
    {"Flat panel 150um", 150e-6, 200, 10000, 1500, 16, 0.0065, 0.7, 0.7},
    {"sCMOS 6.5um", 6.5e-6, 100, 0.6, 1.6, 16, 2.17, 0.72, 1.0},
    {"CCD 13um", 13e-6, 500, 0.01, 6, 16, 0.65, 0.9, 1.0},
};

struct Detector {
    const char* name;
    const char* scintillator;
    double thickness; // m
    const char* lens;
    const char* camera;
    int mtfModel;     // 1 Gaussian point-spread function, 2 Lorentzian MTF
    double mtfWidth;  // full width at half maximum, pixels
};

// Thicknesses as such detectors are built: a 600 um CsI needle layer and a 200 um Gd2O2S screen on flat
// panels; thin garnet films matched to the depth of field of the objective behind them.
// "Default" is the chain a new project starts from: the common CsI flat panel.
const Detector kDetectors[] = {
    {"Default", "CsI:Tl", 600e-6, "Direct coupling", "Flat panel 150um", 2, 1.5},
    {"Flat panel CsI 150um", "CsI:Tl", 600e-6, "Direct coupling", "Flat panel 150um", 2, 1.5},
    {"Flat panel Gd2O2S 150um", "Gd2O2S:Tb", 200e-6, "Direct coupling", "Flat panel 150um", 2, 2.0},
    {"LuAG 2x sCMOS", "LuAG:Ce", 50e-6, "Objective 2x", "sCMOS 6.5um", 1, 1.5},
    {"GGG 10x sCMOS", "GGG:Eu", 10e-6, "Objective 10x", "sCMOS 6.5um", 1, 2.0},
    {"LuAG 10x CCD", "LuAG:Ce", 20e-6, "Objective 10x", "CCD 13um", 1, 2.0},
};

JsonObject json(const Scintillator& s) {
    JsonObject o;
    o.string("name", s.name).string("formula", s.formula).number("density", s.density);
    o.number("gain", s.gain).number("refractiveIndex", s.refractiveIndex);
    return o;
}

JsonObject json(const Lens& l) {
    JsonObject o;
    o.string("name", l.name).number("numericalAperture", l.numericalAperture).number("Fnumber", 0);
    o.number("magnification", l.magnification).number("transmission", l.transmission);
    o.boolean("directCoupling", l.directCoupling);
    return o;
}

JsonObject json(const Camera& c) {
    const double maxCount = (1 << c.encodingBits) - 1.0;
    JsonObject o;
    o.string("name", c.name).number("pixelSize", c.pixelSize).number("pixelSize_X", c.pixelSize);
    o.number("pixelSize_Y", c.pixelSize).number("darkCountOffset", c.darkCountOffset);
    o.number("darkElectronPerSeconds", c.darkElectrons).number("readoutDeviation", c.readoutNoise);
    o.number("countsPerElectron", c.countsPerElectron).number("quantumEfficiency", c.quantumEfficiency);
    o.number("maxCount", maxCount).integer("encodingBits", c.encodingBits);
    o.number("effectivePixelSurface", c.fillFactor);
    return o;
}

template <typename Part, std::size_t N>
const Part& byName(const Part (&parts)[N], const std::string& name) {
    for (const Part& part : parts) {
        if (name == part.name) {
            return part;
        }
    }
    throw std::runtime_error("detector preset names an unknown part " + name);
}

JsonObject json(const Detector& d) {
    JsonObject mtf;
    mtf.integer("model", d.mtfModel).numbers("param", {d.mtfWidth}).string("filename", "");
    JsonObject o;
    o.string("name", d.name).number("pos_x", 0).number("pos_y", 0);
    o.object("scintillator", json(byName(kScintillators, d.scintillator))).number("thickness", d.thickness);
    o.object("lens", json(byName(kLenses, d.lens))).object("screen", json(byName(kCameras, d.camera)));
    o.object("mtf", mtf);
    return o;
}

template <typename Part, std::size_t N>
void writePresets(const fs::path& folder, const Part (&parts)[N]) {
    for (const Part& part : parts) {
        writeResourceFile(folder / (std::string(part.name) + ".json"), json(part).text() + "\n");
    }
}

} // namespace

void writeDetectorPresets(const fs::path& resources) {
    writePresets(resources / "scintillators", kScintillators);
    writePresets(resources / "lenses", kLenses);
    writePresets(resources / "cameras", kCameras);
    writePresets(resources / "detectors", kDetectors);
}
