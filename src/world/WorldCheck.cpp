// The World's validity check: what must be fixed before a simulation can run.

#include "core/NumbersApart.h"
#include "core/SiPrefix.h"
#include "core/Utilities.h"
#include "world/CompositeMaterial.h"
#include "world/JsonFields.h"
#include "world/MTF.h"
#include "world/MTFSampling.h"
#include "world/PeriodicTable.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QString>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

namespace {

using Problems = std::map<std::string, std::string>;

// The renderer computes in single precision: a larger magnitude becomes an infinity there, and then NaN
// pixels.
bool isSinglePrecisionNumber(double value) {
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
}

// The largest magnitude the renderer holds, the bound of every number setting.
constexpr double largestSingle = std::numeric_limits<float>::max();

std::string numberText(double value) {
    return messageNumber(value);
}

// "[1.5, 3]"
std::string listText(const std::vector<double>& values) {
    std::string text;
    for (const double value : values) {
        text += (text.empty() ? "" : ", ") + numberText(value);
    }
    return "[" + text + "]";
}

// A vector whose numbers must lie within largestSingle in magnitude, and that bound, each number with the digits
// that tell it from the bound: "[3.4028235e+38, 0, 0]" beside 3.40282347e+38, not 3.40282e+38 beside
// 3.40282e+38.
struct VectorAndBound {
    std::string vector;
    QString bound;
};

VectorAndBound vectorBesideLargest(const glm::dvec3& vector) {
    std::string text;
    double nearest = 0.0; // the magnitude nearest the bound
    for (int axis = 0; axis < 3; ++axis) {
        const double value = vector[axis];
        text += (axis == 0 ? "" : ", ") + numbersApart(value, std::copysign(largestSingle, value)).value;
        nearest = std::isfinite(value) && std::fabs(value) > nearest ? std::fabs(value) : nearest;
    }
    return {"[" + text + "]", QString::fromStdString(numbersApart(nearest, largestSingle).bound)};
}

std::size_t triangleCount(const ObjectSample& object) {
    std::size_t count = 0;
    for (const auto& named : object.meshes) {
        count += named.second ? named.second->triangles.size() : 0;
    }
    return count;
}

QString tr(const char* text) {
    return QCoreApplication::translate("World", text);
}

// What a list of numbers whose length the setting fixes must be: "it must be a list of 3 numbers".
QString listLengthText(int count) {
    return count == 1 ? tr("it must be a list of 1 number") : tr("it must be a list of %1 numbers").arg(count);
}

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// "Object " + name + ": " + detail, the fixed pieces translated, the name as a message shows a name from a file
// (shortenedForMessage), the detail as it is; an object the project file gives no name is said to have none, not
// named by an empty text.
std::string objectMessage(const std::string& name, const QString& detail) {
    const QString object =
        name.empty() ? tr("An object without a name") : tr("Object ") + fromUtf8(shortenedForMessage(name));
    return (object + QStringLiteral(": ") + detail).toStdString();
}

// The placement must be numbers the renderer can hold, and the scale positive on each axis: a scale of 0
// flattens the object out of the images, a negative one turns it inside out.
void checkPlacement(const std::string& name, const ObjectSample& object, Problems& problems) {
    const auto holds = [](const glm::dvec3& vector, bool positive) {
        for (int axis = 0; axis < 3; ++axis) {
            if (!isSinglePrecisionNumber(vector[axis]) || (positive && !(vector[axis] > 0))) {
                return false;
            }
        }
        return true;
    };
    if (!holds(object.scale, true)) {
        const VectorAndBound scale = vectorBesideLargest(object.scale);
        problems["objectSample.scale" + name] = objectMessage(
            name, tr("scale %1: each must be greater than 0 and at most %2.").arg(fromUtf8(scale.vector), scale.bound));
    }
    const std::pair<const char*, const glm::dvec3*> vectors[] = {{"translation", &object.translation},
                                                                 {"rotation", &object.rotation}};
    for (const auto& [key, vector] : vectors) {
        if (!holds(*vector, false)) {
            const VectorAndBound texts = vectorBesideLargest(*vector);
            problems["objectSample." + std::string(key) + name] = objectMessage(
                name, fromUtf8(key) + QStringLiteral(" ") + fromUtf8(texts.vector) +
                          tr(": each must be a finite number of magnitude at most %1.").arg(texts.bound));
        }
    }
}

// ": " and why the material setting gives no material, when that can be told; nothing else.
QString refusalReason(const std::string& nameOrFormula) {
    const std::string reason = PeriodicTable::getInstance(true).compositionRefusal(nameOrFormula);
    return reason.empty() ? QString() : QStringLiteral(": ") + fromUtf8(reason);
}

// A reason ends the message; one that asks a question keeps its question mark.
QString endOfSentence(const QString& reason) {
    return reason.endsWith(QLatin1Char('?')) ? QString() : QStringLiteral(".");
}

void checkObject(const std::string& name, const ObjectSample& object, Problems& problems) {
    checkPlacement(name, object, problems);
    const std::string formula = object.getMaterialFormula();
    if (formula.empty()) {
        problems["objectSample.materialName" + name] =
            objectMessage(name, tr("no composition specified (its material is empty)"));
    } else if (!object.getMaterial()->isValid()) {
        problems["objectSample.materialName" + name] = objectMessage(
            name, fromUtf8(formulaForLog(formula)) + tr(" is not a valid composition") + refusalReason(formula));
    }
    const double density = object.getDensity();
    if (density < 0 || !isSinglePrecisionNumber(density)) {
        const NumbersApart texts = numbersApart(density, density < 0 ? 0.0 : largestSingle);
        problems["objectSample.density" + name] =
            objectMessage(name, tr("its setting density = %1 (kg/m³): it must be greater than 0 and at most %2.")
                                    .arg(fromUtf8(texts.value),
                                         fromUtf8(density < 0 ? messageNumber(largestSingle) : texts.bound)));
    } else if (density == 0) {
        // Without matter the object would be left out of every image without a word, beside the others.
        problems["objectSample.density" + name] =
            objectMessage(name, tr("its density is 0 or not given: the setting density must be greater than 0 "
                                   "(kg/m³), or the object would be missing from the images."));
    }
    if (object.meshes.empty()) {
        problems["objectSample.meshList" + name] = objectMessage(name, tr("no mesh specified"));
    } else if (object.allMeshesLoaded() && triangleCount(object) == 0) {
        // Meshes still loading (in the editors) are not judged yet.
        problems["objectSample.meshList" + name] = objectMessage(name, tr("its meshes hold no triangle"));
    }
}

// The sample's object that a path where writing the World puts an object's setting leads to, with its name
// ([sampleComponents, i, objectSample, ...] or [sampleComponents, i, sampleSubComponents, j, objectSample, ...]);
// none when the sample no longer has it.
const std::string* objectNameAt(const World& world, const std::vector<QJsonValue>& path) {
    if (path.size() < 3 || !path[1].isDouble()) {
        return nullptr;
    }
    const auto i = static_cast<std::size_t>(path[1].toInt());
    if (i >= world.sampleComponents.size()) {
        return nullptr;
    }
    const SampleComponent& component = world.sampleComponents[i];
    if (path[2].toString() == QLatin1String("objectSample")) {
        return &component.name;
    }
    const auto j = static_cast<std::size_t>(path.size() > 3 ? path[3].toInt() : -1);
    return j < component.sampleSubComponents.size() ? &component.sampleSubComponents[j].name : nullptr;
}

// Entries of an object's mesh list that name no file (a number, null, an empty text), which reading left out:
// said in the object's words with the other problems while its list stands as read, in place of "no mesh
// specified" where they were all it named. One problem per object, naming each entry.
void checkMeshNamesNotRead(const World& world, const std::map<std::string, const UnreadValue*>& notRead,
                           Problems& problems) {
    std::map<std::string, std::vector<std::string>> entriesByObject;
    for (const auto& [key, value] : notRead) {
        if (const std::string* name = objectNameAt(world, value->path)) {
            const std::string entry = key.substr(key.rfind(".filenames[") + 1) + " = " + value->written;
            entriesByObject[*name].push_back(entry);
        }
    }
    for (const auto& [name, entries] : entriesByObject) {
        QString listed;
        for (const std::string& entry : entries) {
            listed += (listed.isEmpty() ? QString() : QStringLiteral(", ")) + fromUtf8(entry);
        }
        const QString detail =
            entries.size() == 1
                ? tr("its setting %1 names no mesh file: it must be the name of an STL file, such as "
                     "\"cylinder_1mm.stl\"")
                      .arg(listed)
                : tr("its settings %1 name no mesh file: each must be the name of an STL file, such as "
                     "\"cylinder_1mm.stl\"")
                      .arg(listed);
        problems["objectSample.meshList" + name] = objectMessage(name, detail);
    }
}

void checkScintillator(const Scintillator& scintillator, Problems& problems) {
    const auto material = PeriodicTable::getInstance(true).getCompositeMaterial(scintillator.formula, "", false, -1);
    if (!material->isValid()) {
        const QString reason = refusalReason(scintillator.formula);
        problems["scintillator.formula"] =
            (tr("Scintillator composition : ") + fromUtf8(formulaForLog(scintillator.formula)) +
             tr(" is not a valid value") + reason + endOfSentence(reason))
                .toStdString();
    }
}

// An object the images can show: some matter and a shape. Meshes still loading (in the editors) count as a
// shape until they are judged.
bool isVisible(const ObjectSample& object) {
    return object.getDensity() > 0 && !object.meshes.empty() &&
           (!object.allMeshesLoaded() || triangleCount(object) > 0);
}

bool hasVisibleObject(const World& world) {
    for (const SampleComponent& component : world.sampleComponents) {
        if (isVisible(component.objectSample)) {
            return true;
        }
        for (const SampleSubComponent& subComponent : component.sampleSubComponents) {
            if (isVisible(subComponent.objectSample)) {
                return true;
            }
        }
    }
    return false;
}

void checkSample(const World& world, Problems& problems) {
    for (const SampleComponent& component : world.sampleComponents) {
        checkObject(component.name, component.objectSample, problems);
        for (const SampleSubComponent& subComponent : component.sampleSubComponents) {
            checkObject(subComponent.name, subComponent.objectSample, problems);
        }
    }
    // Said of the whole sample only when no object's own entry already explains it.
    if (world.sampleComponents.empty()) {
        problems["sampleComponents"] =
            tr("The sample has no component: the images would show no sample.").toStdString();
    } else if (problems.empty() && !hasVisibleObject(world)) {
        problems["sampleComponents"] = tr("No object of the sample has a positive density and a mesh with "
                                          "triangles: the images would show no sample.")
                                           .toStdString();
    }
}

// What a number setting must be for the detector model to mean something.
enum class Range {
    Any,         // any number the renderer can hold
    NotNegative, // a thickness, a density
    Positive,    // a time, a size, a saturation level
    Fraction,    // above 0, at most 1
    Share,       // at least 0, at most 1
};

bool inRange(double value, Range range) {
    if (!isSinglePrecisionNumber(value)) {
        return false;
    }
    switch (range) {
    case Range::NotNegative:
        return value >= 0;
    case Range::Positive:
        return value > 0;
    case Range::Fraction:
        return value > 0 && value <= 1;
    case Range::Share:
        return value >= 0 && value <= 1;
    case Range::Any:
        break;
    }
    return true;
}

// The bound of the range that a value outside it passes: the one it lies beyond.
double passedBound(double value, Range range) {
    switch (range) {
    case Range::Fraction:
    case Range::Share:
        return value > 1 ? 1.0 : 0.0;
    case Range::NotNegative:
    case Range::Positive:
        return value > 0 ? largestSingle : 0.0;
    case Range::Any:
        break;
    }
    return std::copysign(largestSingle, value);
}

// A value outside its range and what the range is, the value and the bound it passes with the digits that tell
// them apart.
struct RangeTexts {
    std::string value;
    QString requirement;
};

RangeTexts rangeTexts(double value, Range range) {
    const double bound = passedBound(value, range);
    const NumbersApart texts = numbersApart(value, bound);
    // The largest magnitude as the value needs it, where the value lies beyond it; else as ever.
    const QString largest = fromUtf8(std::fabs(bound) == largestSingle && std::isfinite(value)
                                         ? numbersApart(std::fabs(value), largestSingle).bound
                                         : messageNumber(largestSingle));
    switch (range) {
    case Range::NotNegative:
        return {texts.value, tr("it must be at least 0 and at most %1.").arg(largest)};
    case Range::Positive:
        return {texts.value, tr("it must be greater than 0 and at most %1.").arg(largest)};
    case Range::Fraction:
        return {texts.value, tr("it must be greater than 0 and at most 1.")};
    case Range::Share:
        return {texts.value, tr("it must be at least 0 and at most 1.")};
    case Range::Any:
        break;
    }
    return {texts.value, tr("it must be a finite number of magnitude at most %1.").arg(largest)};
}

// Whether a value's JSON text is a number (and not a text, a list or a record).
bool isNumberText(const std::string& written) {
    return !written.empty() && written.find_first_not_of("-+.0123456789eE") == std::string::npos;
}

// A number of the file that no count can hold is a whole number out of its range (2147483648), not a fraction:
// said without what reading made of it (0), which is no value of the file's.
bool isWholeNumber(const UnreadValue& unread) {
    if (!unread.readAs.isDouble() || !isNumberText(unread.written)) {
        return false;
    }
    bool read = false;
    const double number = QString::fromStdString(unread.written).toDouble(&read);
    return read && std::isfinite(number) && std::trunc(number) == number;
}

// The values the project file held as something reading could not take, whose setting still holds what
// reading made of them (the user has not changed it since), by key.
using StandingValues = std::map<std::string, const UnreadValue*>;

// The checks of the settings' numbers, each problem under the project file's name of the setting with the
// value as the file held it.
class SettingsCheck {
public:
    SettingsCheck(const StandingValues& unread, const StandingValues& missing, Problems& problems)
        : unread(unread), missing(missing), problems(problems) {}

    // Message: "Setting <key> = <value>: <requirement>".
    void number(const std::string& key, double value, Range range) {
        if (!inRange(value, range)) {
            const RangeTexts texts = rangeTexts(value, range);
            report(key, valueText(key, value, texts.value), texts.requirement);
        }
    }

    void atLeastOne(const std::string& key, long value) {
        // A number the count cannot hold (2147483648, 2.5) is said by the check of the values reading could not
        // take, with the whole numbers the count holds: what reading made of it is no value of the file's.
        if (numberNotHeld(key)) {
            return;
        }
        if (value < 1) {
            report(key, valueText(key, static_cast<double>(value)), tr("it must be at least 1."));
        }
    }

    // A setting inside a record that the file did not hold as a record (`"source": null`) is not reported:
    // the record's own entry says it, and the settings' defaults are not what the file holds.
    void report(const std::string& key, const std::string& value, const QString& requirement) {
        if (insideUnreadRecord(key)) {
            return;
        }
        // A value the file does not hold: the user must add the key, not look for a wrong number.
        if (missing.count(key) != 0) {
            problems[key] = (tr("Setting ") + fromUtf8(key) + tr(" is missing from the project file, so it is ") +
                             fromUtf8(value) + QStringLiteral(": ") + requirement)
                                .toStdString();
            return;
        }
        problems[key] =
            (tr("Setting ") + fromUtf8(key + " = " + value) + QStringLiteral(": ") + requirement).toStdString();
    }

    // The value as the project file wrote it while the setting still holds what reading made of it (a text
    // where a number belongs reads as 0, which alone would tell the user nothing); else the number, as
    // `number` writes it when given (with the digits that tell it from a bound).
    std::string valueText(const std::string& key, double value, const std::string& number = {}) const {
        const auto standing = unread.find(key);
        if (standing != unread.end()) {
            return standing->second->written +
                   (isWholeNumber(*standing->second) ? std::string()
                                                     : " (" + tr("read as").toStdString() + " " + numberText(value) + ")");
        }
        return number.empty() ? numberText(value) : number;
    }

    // Whether the file held a number that the setting's type cannot hold (2147483648 or 2.5 for a count),
    // read as another.
    bool numberNotHeld(const std::string& key) const {
        const auto standing = unread.find(key);
        return standing != unread.end() && isNumberText(standing->second->written) &&
               standing->second->readAs.isDouble();
    }

    const StandingValues& unreadValues() const { return unread; }
    bool missingFromFile(const std::string& key) const { return missing.count(key) != 0; }
    bool reported(const std::string& key) const { return problems.count(key) != 0; }

    bool insideUnreadRecord(const std::string& key) const {
        for (const auto& [record, value] : unread) {
            const bool nested = key.size() > record.size() && key.compare(0, record.size(), record) == 0 &&
                                (key[record.size()] == '.' || key[record.size()] == '[');
            if (nested && value->readAs.isObject()) {
                return true;
            }
        }
        return false;
    }

private:
    const StandingValues& unread;
    const StandingValues& missing; // settings whose keys the file lacks, still holding the value they took
    Problems& problems;
};

// The spectrum is cut into components of equal widths ("Linear") or of equal shares of the signal
// ("Optimized"); any other text would be taken as "Optimized" without a word. A value of another type is
// said by the check of unread values. A file without the key (older projects) runs as it always has, the
// optimized sampling, and the missing key is said with the others.
void checkComponentsStrategy(const std::string& strategy, SettingsCheck& check) {
    if (strategy == "Linear" || strategy == "Optimized" || check.unreadValues().count("componentsStrategy") != 0 ||
        (strategy.empty() && check.missingFromFile("componentsStrategy"))) {
        return;
    }
    check.report("componentsStrategy", "\"" + shortenedForMessage(strategy) + "\"",
                 tr("it must be \"Linear\" (the source editor's regular sampling) or \"Optimized\" (its "
                    "optimized sampling)."));
}

// Models of the blur whose table comes from a full width at half maximum in pixels.
bool blurFromWidth(int model) {
    return model == 1 || model == 2;
}

// The blur models the engine has: 0 none, 1 Gaussian, 2 Lorentzian, 3 a measured table read from a file, 4 a
// table the project file stores. Any other number, or 3 and 4 without a table, would run without blur.
void checkBlurModelNumber(const MTF& mtf, SettingsCheck& check) {
    if (mtf.model < 0 || mtf.model > 4 || check.numberNotHeld("mtf.model")) {
        check.report("mtf.model", check.valueText("mtf.model", mtf.model),
                     tr("it must be 0 (no blur), 1 (Gaussian), 2 (Lorentzian), 3 (a measured table read from "
                        "\"mtf.filename\") or 4 (the table stored in \"mtf.data\")."));
    } else if (mtf.model == 4 && mtf.data.empty()) {
        check.report("mtf.model", "4",
                     tr("the model 4 blurs with the table stored in \"mtf.data\", and the project file holds "
                        "none; choose 0 for no blur."));
    } else if (mtf.model == 3 && mtf.data.empty()) {
        // Without a file the record would blur with whatever table it held before, or not at all.
        check.report("mtf.filename", "\"" + shortenedForMessage(mtf.filename.toStdString()) + "\"",
                     tr("the model 3 blurs with the measured table of the file this setting names, and the project "
                        "file names none and stores no table (\"mtf.data\" and \"mtf.Fs\"); name the file of "
                        "\"frequency;amplitude\" lines, or choose 0 for no blur."));
    }
}

void checkBlurModel(const MTF& mtf, SettingsCheck& check) {
    checkBlurModelNumber(mtf, check);
    for (std::size_t i = 0; i < mtf.param.size(); ++i) {
        // The width of a Gaussian or Lorentzian blur: 0 or less would leave no blur and no noise reduction.
        const Range range = i == 0 && blurFromWidth(mtf.model) ? Range::Positive : Range::Any;
        check.number("mtf.param[" + std::to_string(i) + "]", mtf.param[i], range);
    }
    if (blurFromWidth(mtf.model) && mtf.param.empty()) {
        check.report("mtf.param", "[]", tr("the blur model needs its width in pixels."));
    } else if (blurFromWidth(mtf.model) && mtf.param.size() > 1) {
        // The width is the Gaussian's and the Lorentzian's one parameter: the others would change nothing.
        check.report("mtf.param", listText(mtf.param),
                     listLengthText(1) +
                         tr(", the blur's width in pixels (mtf.model = %1 takes no other).").arg(mtf.model));
    }
    // A wider Lorentzian gives a table of NaN, and the run would stop at its first image.
    const double largest = MTF::largestLorentzianWidth();
    if (mtf.model == 2 && !mtf.param.empty() && isSinglePrecisionNumber(mtf.param[0]) && mtf.param[0] > largest) {
        const NumbersApart texts = numbersApart(mtf.param[0], largest);
        check.report("mtf.param[0]", check.valueText("mtf.param[0]", mtf.param[0], texts.value),
                     tr("it must be greater than 0 and at most %1 for the Lorentzian blur.").arg(fromUtf8(texts.bound)));
    }
}

const char* const sourceTypesText = "it must be 0 (tabulated source), 1 or 2 (X-ray tube), 3 (transmission tube) or 4 "
                                    "(monochromatic beam).";

void checkSource(const SourceSettings& source, SettingsCheck& check) {
    if (source.type < 0 || source.type > 4 || check.numberNotHeld("source.type")) {
        check.report("source.type", check.valueText("source.type", source.type), tr(sourceTypesText));
    }
    // Without it, the source gives no photons (0) or a negative flux.
    check.number("source.multiplier", source.multiplier, Range::Positive);
    // A focal spot has a size of 0 (a point) or more.
    check.number("source.dim_x", source.dim_x, Range::NotNegative);
    check.number("source.dim_y", source.dim_y, Range::NotNegative);
    // The ripple is a share of the voltage.
    const bool tube = source.type >= 1 && source.type <= 3;
    check.number("source.relativeVoltageRipple", source.relativeVoltageRipple, tube ? Range::Share : Range::Any);
    for (const auto& [key, value] : {std::pair{"source.pos_x", source.pos_x},
                                     {"source.pos_y", source.pos_y},
                                     {"source.power", source.power},
                                     {"source.gap", source.gap},
                                     {"source.voltage", source.voltage},
                                     {"source.anodeAngle", source.anodeAngle},
                                     {"source.anodeThickness", source.anodeThickness}}) {
        check.number(key, value, Range::Any);
    }
    const bool monochromatic = source.type == 4;
    check.number("source.energy", source.energy, monochromatic ? Range::Positive : Range::Any);
    // Above the attenuation tables every material would take the constants of the tables' last row.
    const double tablesEnd = PeriodicTable::getInstance(true).highestTabulatedEnergy();
    if (monochromatic && !check.reported("source.energy") && tablesEnd > 0 && source.energy > tablesEnd) {
        const NumbersApart texts = numbersApart(source.energy, tablesEnd);
        check.report("source.energy", check.valueText("source.energy", source.energy, texts.value),
                     tr("it is above the attenuation tables, which end at %1 eV.").arg(fromUtf8(texts.bound)));
    }
    check.number("source.sigmaEnergy", source.sigmaEnergy, Range::NotNegative);
}

// The phase simulation propagates the wave over spatial frequencies up to 1 / (2 x effective pixel), whose
// square it forms in single precision: below this pixel that square is an infinity, and every pixel NaN.
double smallestPhasePixel() {
    return 0.5 / std::sqrt(static_cast<double>(std::numeric_limits<float>::max()));
}

void checkPhaseFrequencies(const World& world, SettingsCheck& check) {
    if (world.disablePhaseSim) {
        return;
    }
    const Screen& screen = world.detector.screen;
    const struct {
        const char* key;
        double pitch;
        double pixel; // at the scintillator
    } sides[] = {{"screen.pixelSize_X", screen.pixelSize_X, world.getEffectivePixelSizeX()},
                 {"screen.pixelSize_Y", screen.pixelSize_Y, world.getEffectivePixelSizeY()}};
    for (const auto& [key, pitch, pixel] : sides) {
        if (!check.reported(key) && pixel > 0 && pixel < smallestPhasePixel()) {
            const NumbersApart texts = numbersApart(pixel, smallestPhasePixel());
            check.report(key, check.valueText(key, pitch, proportionalSettingText(pitch, pixel, smallestPhasePixel())),
                         tr("with the phase simulation (disablePhaseSim = false) the pixel at the scintillator (%1 m) "
                            "must be at least %2 m: the square of its highest spatial frequency, 1 / (2 x pixel), "
                            "is beyond single precision below it.")
                             .arg(fromUtf8(texts.value), fromUtf8(texts.bound)));
        }
    }
}

// The focal spot blurs the image by its size seen from the detector through the rotation axis (the size
// times d1 / d0): a blur far wider than any detector leaves no image, and one wider still has no finite
// table (a spot of 1e30 m, or a source 1e-30 m from the axis, gives NaN pixels).
void checkSpotImage(const World& world, SettingsCheck& check) {
    constexpr double largestSpotImage = 1e6; // m
    if (!inRange(world.d0, Range::Positive) || !inRange(world.d1, Range::NotNegative)) {
        return;
    }
    for (const auto& [key, size] :
         {std::pair{"source.dim_x", world.source.dim_x}, {"source.dim_y", world.source.dim_y}}) {
        const double image = size * world.d1 / world.d0;
        if (!check.reported(key) && inRange(size, Range::NotNegative) && !(image <= largestSpotImage)) {
            const NumbersApart texts = numbersApart(image, largestSpotImage);
            check.report(key, check.valueText(key, size, proportionalSettingText(size, image, largestSpotImage)),
                         tr("the focal spot seen on the detector (%1 x d1 / d0 = %2 m, with d0 = %3 and d1 = %4) "
                            "must be at most %5 m.")
                             .arg(fromUtf8(key), fromUtf8(texts.value), fromUtf8(messageNumber(world.d0, texts.digits)),
                                  fromUtf8(messageNumber(world.d1, texts.digits)), fromUtf8(texts.bound)));
        }
    }
}

void checkDetector(const Detector& detector, SettingsCheck& check) {
    // No light without a scintillator layer that absorbs (thickness and density) or a light yield.
    check.number("thickness", detector.thickness, Range::Positive);
    check.number("scintillator.density", detector.scintillator.density, Range::Positive);
    check.number("scintillator.gain", detector.scintillator.gain, Range::Positive);
    // A lens collects the light in the cone of half-angle asin(NA / n): none without an aperture or an index.
    const bool collectsThroughCone = !detector.lens.directCoupling;
    check.number("scintillator.refractiveIndex", detector.scintillator.refractiveIndex,
                 collectsThroughCone ? Range::Positive : Range::Any);
    const Screen& screen = detector.screen;
    check.number("screen.pixelSize_X", screen.pixelSize_X, Range::Positive);
    check.number("screen.pixelSize_Y", screen.pixelSize_Y, Range::Positive);
    check.number("screen.maxCount", screen.maxCount, Range::Positive);
    check.number("screen.quantumEfficiency", screen.quantumEfficiency, Range::Fraction);
    check.number("screen.effectivePixelSurface", screen.effectivePixelSurface, Range::Fraction);
    // 0 counts per electron gives images of the dark offset alone.
    check.number("screen.countsPerElectron", screen.countsPerElectron, Range::Positive);
    // Offsets, dark current and noise below 0 give negative counts or an impossible noise.
    check.number("screen.darkCountOffset", screen.darkCountOffset, Range::NotNegative);
    check.number("screen.darkElectronPerSeconds", screen.darkElectronPerSeconds, Range::NotNegative);
    check.number("screen.readoutDeviation", screen.readoutDeviation, Range::NotNegative);
    const Lens& lens = detector.lens;
    // The effective pixel is the sensor's pixel divided by the magnification, unless the lens couples directly.
    check.number("lens.magnification", lens.magnification, lens.directCoupling ? Range::Any : Range::Positive);
    check.number("lens.numericalAperture", lens.numericalAperture, collectsThroughCone ? Range::Positive : Range::Any);
    // NA = n sin θ in the scintillator, of index n: a larger aperture would collect more than the half-space.
    const double index = detector.scintillator.refractiveIndex;
    if (collectsThroughCone && !check.reported("lens.numericalAperture") && index > 0 &&
        lens.numericalAperture > index) {
        const NumbersApart texts = numbersApart(lens.numericalAperture, index);
        check.report("lens.numericalAperture",
                     check.valueText("lens.numericalAperture", lens.numericalAperture, texts.value),
                     tr("it must be at most the scintillator's refractive index (scintillator.refractiveIndex = "
                        "%1).")
                         .arg(fromUtf8(texts.bound)));
    }
    check.number("lens.Fnumber", lens.Fnumber, Range::Any);
    // The share of the light that passes: more than all of it would create light.
    check.number("lens.transmission", lens.transmission, Range::Fraction);
    checkBlurModel(detector.mtf, check);
}

// Settings that no image and no report depends on: the reconstruction's, the Monte Carlo simulation's, the
// desktop program's display choices, and the names and colours shown to the user.
bool usedByRunsOrReports(const std::vector<QJsonValue>& path, World::CheckScope scope) {
    // clang-format off
    static const std::set<QString> unused = {
        "projectionsDirectory", "reconstructionDirectory", "detectorName", "autoPreview", "previewAngle",
        "lockSourceToScint", "volumeSize_x", "volumeSize_y", "volumeSize_z", "voxelSize_x", "voxelSize_y",
        "voxelSize_z", "volumePos_x", "volumePos_y", "volumePos_z", "autoGeomConfig", "minTransmission",
        "apodizationStart", "deltaOverBeta", "doRampFilter", "doPaganin", "rotationAxis",
        "scatterSimulationEnabled"};
    // clang-format on
    static const std::set<QString> shownOnly = {"name", "color", "sampleComponentType", "sampleSubComponentType",
                                                "bin2parent"};
    if (path.empty()) {
        return false;
    }
    const QString top = path.front().toString();
    if (unused.count(top) != 0 || top.startsWith(QLatin1String("monteCarlo."))) {
        return false;
    }
    if (top == QLatin1String("scintillator") || top == QLatin1String("lens") || top == QLatin1String("screen")) {
        return !(path.size() == 2 && path[1].toString() == QLatin1String("name"));
    }
    if (top != QLatin1String("sampleComponents")) {
        return true;
    }
    if (scope == World::CheckScope::SpectrumReport) {
        return false;
    }
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        if (step->isString()) {
            return shownOnly.count(step->toString()) == 0;
        }
    }
    return true;
}

// The whole numbers a count of the project file holds: the scan's and the image's counts from 1, any other (a
// type, a model) those of an int. The counts of another type (monteCarlo.seed, monteCarlo.Nparticles) are the
// Monte Carlo simulation's, which the check leaves to its editors.
std::pair<double, double> wholeNumbersHeld(const std::string& key) {
    static const std::set<std::string> fromOne = {"n",      "Nrefs",        "Ndarks",    "width",
                                                  "height", "accumulation", "components"};
    const double lowest = fromOne.count(key) != 0 ? 1.0 : static_cast<double>(std::numeric_limits<int>::min());
    return {lowest, static_cast<double>(std::numeric_limits<int>::max())};
}

QString requirementOf(const std::string& key, const UnreadValue& unread) {
    switch (unread.readAs.type()) {
    case QJsonValue::Double:
        if (!isNumberText(unread.written)) {
            return tr("it must be a number.");
        }
        if (isWholeNumber(unread)) {
            const auto [lowest, highest] = wholeNumbersHeld(key);
            return tr("it must be a whole number the setting can hold, from %1 to %2.")
                .arg(fromUtf8(messageNumber(lowest)), fromUtf8(messageNumber(highest)));
        }
        // A number lost to 0: a setting held in single precision loses one nearer 0 than its least magnitude; any
        // other number setting of the file is a count, which holds whole numbers within its range only.
        return World::heldInSinglePrecision(unread.path)
                   ? tr("it is nearer 0 than single precision, in which the setting is held, holds any number but 0; "
                        "it must be 0 or of magnitude at least %1.")
                         .arg(std::numeric_limits<float>::denorm_min())
                   : tr("it must be a whole number the setting can hold.");
    case QJsonValue::Bool:
        return tr("it must be true or false.");
    case QJsonValue::String:
        return tr("it must be a text.");
    case QJsonValue::Array:
        return unread.written.rfind('[', 0) == 0 ? listLengthText(unread.readAs.toArray().size()) + QStringLiteral(".")
                                                 : tr("it must be a list.");
    default:
        return tr("it must be a JSON object of its settings.");
    }
}

// Values the file held as something reading could not take (a text where a number belongs, null where a
// record belongs): the run would use another value than the file says. Settings whose range check
// already refused them are said once, by that check.
void checkUnreadValues(World::CheckScope scope, SettingsCheck& check) {
    for (const auto& [key, unread] : check.unreadValues()) {
        if (check.reported(key) || !usedByRunsOrReports(unread->path, scope)) {
            continue;
        }
        const bool scalar = !unread->readAs.isArray() && !unread->readAs.isObject();
        const std::string readAs =
            scalar && !isWholeNumber(*unread)
                ? " (" + tr("read as").toStdString() + " " + shortenedForMessage(jsonText(unread->readAs)) + ")"
                : std::string();
        check.report(key, unread->written + readAs, requirementOf(key, *unread));
    }
}

// A detector part the project names but that could not be loaded took its defaults: refused while the
// part still holds them (choosing a part in the editors clears it).
template <class Part>
void checkLoadedPart(const World& world, const char* part, const char* nameKey, const Part& record, const QString& what,
                     SettingsCheck& check) {
    const auto unloaded = world.unloadedDetectorParts.find(part);
    if (unloaded == world.unloadedDetectorParts.end() || !(record == Part())) {
        return;
    }
    if (unloaded->second.empty()) {
        check.report(part, tr("nothing").toStdString(),
                     tr("the project file holds neither a %1 (\"%2\") nor the name of one (\"%3\"); the project "
                        "would run with a default one.")
                         .arg(what, fromUtf8(part), fromUtf8(nameKey)));
        return;
    }
    const std::string dataFile =
        (boost::filesystem::path(world.projectDir) / "data" / (unloaded->second + ".json")).string();
    check.report(nameKey, "\"" + shortenedForMessage(unloaded->second) + "\"",
                 tr("no %1 of that name in the project's data folder (%2) or the presets; the project would run "
                    "with a default one.")
                     .arg(what, fromUtf8(escapedControlCharacters(dataFile))));
}

// A scan whose views cannot tell the sample's turn apart: some view must turn a point at the edge of the field (half
// the detector's width from the axis) by a thousandth of a pixel at least from the first view, modulo whole turns.
// Below that every view is the same radiograph to any use of a scan (bit for bit once the turn is below single
// precision); no arc at all, every view at the starting angle, is the plainest case. One view needs no arc.
constexpr double smallestEdgeTurn = 0.001; // pixel

// The widest turn (radians, at most pi) of a view from the first one, modulo whole turns, with the angles as the
// scene rotations compute them; the search ends once it reaches `enough`. A scan of more views than a few
// thousand is judged by its first views, views spread over the rest and its last one, in whose angle the
// differences from a whole turn and the roundings add up most: the check never takes long, whatever n.
double widestTurnFromFirstView(double startingAngle, double angleRange, int n, double enough) {
    constexpr double wholeTurn = 6.283185307179586;
    constexpr int firstViews = 1000;
    constexpr int spreadViews = 1000;
    const double first = World::viewAngle(startingAngle, angleRange, n, 0);
    double widest = 0.0;
    const auto look = [&](int i) {
        const double turn = World::viewAngle(startingAngle, angleRange, n, i) - first;
        widest = std::max(widest, std::fabs(std::remainder(turn, wholeTurn)));
    };
    for (int i = 1; i < n && i <= firstViews && widest < enough; ++i) {
        look(i);
    }
    const long stride = std::max(1L, (static_cast<long>(n) - 1) / spreadViews);
    for (long i = firstViews + stride; i < n - 1 && widest < enough; i += stride) {
        look(static_cast<int>(i));
    }
    if (n - 1 > firstViews && widest < enough) {
        look(n - 1);
    }
    return widest;
}

// The views repeat every d views when d x angleRange / n is a whole number of turns: d x angleRange / (360 n) a
// whole number. The least such d is the denominator of angleRange / (360 n) in lowest terms, computed exactly
// from the double's integer mantissa and power of two (angleRange = m x 2^e, m odd): 360 n shares with it their
// greatest common divisor and, for e > 0, powers of two up to e; for e < 0 the denominator takes 2^-e. A
// denominator of n or more (returned as at least n) means no view repeats another.
std::uint64_t viewPeriod(double angleRange, int n) {
    const auto views = static_cast<std::uint64_t>(n);
    if (angleRange == 0.0) {
        return 1;
    }
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(angleRange), &exponent); // in [0.5, 1)
    constexpr int mantissaBits = std::numeric_limits<double>::digits;
    auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, mantissaBits));
    exponent -= mantissaBits;
    while (mantissa % 2 == 0) {
        mantissa /= 2;
        ++exponent;
    }
    std::uint64_t denominator = 360 * views;
    denominator /= std::gcd(mantissa, denominator);
    for (; exponent > 0 && denominator % 2 == 0; --exponent) {
        denominator /= 2;
    }
    if (exponent >= 0) {
        return denominator;
    }
    // Beyond the count of views any int can hold, and a shift that cannot overflow below it.
    const int halvings = -exponent;
    constexpr std::uint64_t beyondAnyCount = std::uint64_t{1} << 31;
    if (halvings >= 31 || denominator >= beyondAnyCount) {
        return std::max(views, beyondAnyCount);
    }
    return denominator << halvings;
}

QString withinText(double edgeTurn) {
    return tr(" to within %1 of a pixel at the edge of the field (its views must turn that edge by %2 of a pixel at "
              "least)")
        .arg(edgeTurn, 0, 'g', 2)
        .arg(smallestEdgeTurn);
}

} // namespace

World::SettingProblem World::sameViewsProblem() const {
    constexpr double degreesToRadians = 0.017453292519943295;
    if (n <= 1 || width < 1 || !std::isfinite(angleRange) || !std::isfinite(startingAngle)) {
        return {};
    }
    const double edge = 0.5 * width;
    const QString views = tr("the scan would take its n = %1 views at one angle (startingAngle = %2)");
    const QString copies = tr(", %1 copies of one radiograph; ");
    const QString giveTheArc = tr("give the arc the views cover in degrees (360 for a whole turn).");
    const auto reason = [&](const QString& how) {
        return (views.arg(n).arg(startingAngle) + how + copies.arg(n) + giveTheArc).toStdString();
    };
    // No arc, or too small a one.
    const double arc = std::fabs(angleRange) * (n - 1) / n * degreesToRadians;
    if (edge * arc < smallestEdgeTurn) {
        return {"angleRange", reason(angleRange == 0.0 ? QString() : withinText(edge * arc))};
    }
    // The views take the start modulo a turn exactly, so that no size of it loses the steps between them: only the
    // arc can bring every view back to the first.
    const double enough = smallestEdgeTurn / edge;
    const double widest = widestTurnFromFirstView(startingAngle, angleRange, n, enough);
    if (widest >= enough) {
        return {};
    }
    const QString within = widest == 0.0 ? QString() : withinText(edge * widest);
    return {"angleRange", reason(tr(", a whole number of turns apart") + within)};
}

World::SettingProblem World::repeatedViewsProblem() const {
    if (n <= 1 || !transformationMatrices.empty() || !std::isfinite(angleRange) || !sameViewsProblem().key.empty()) {
        return {};
    }
    // A period of 1, every view at one angle, is sameViewsProblem's.
    const std::uint64_t period = viewPeriod(angleRange, n);
    if (period < 2 || period >= static_cast<std::uint64_t>(n)) {
        return {};
    }
    const auto angles = static_cast<int>(period);
    const int fewest = n / angles;
    const int most = fewest + (n % angles == 0 ? 0 : 1);
    const QString times = fewest == most ? tr("%1 times").arg(fewest) : tr("%1 or %2 times").arg(fewest).arg(most);
    return {
        "angleRange",
        tr("the scan takes its n = %1 views at %2 angles only, each view from view %2 on a whole number of "
           "turns past the view %2 before it (view %2 repeats view 0): each radiograph taken %3, alike but for their "
           "noise; if %1 angles are meant, give the arc the views cover in degrees (360 for a whole turn).")
            .arg(n)
            .arg(angles)
            .arg(times)
            .toStdString()};
}

namespace {

// A table the user gives (stored, or read from a file) whose step is so small that the table ends before the
// radiograph's lowest frequency, one cycle across its larger side: the blur would keep each radiograph's mean
// alone, one grey level.
void checkBlurReachesTheRadiograph(const World& world, SettingsCheck& check) {
    const MTF& mtf = world.detector.mtf;
    if ((mtf.model != 3 && mtf.model != 4) || mtf.data.empty() || !(mtf.Fs > 0.0) || !std::isfinite(mtf.Fs) ||
        world.width < 1 || world.height < 1) {
        return;
    }
    const int side = std::max(world.width, world.height);
    const double lowest = 1.0 / side;
    // As the MTF image samples it: a frequency at or past the table's length in steps reads 0.
    if (lowest / mtf.Fs < static_cast<double>(mtf.data.size())) {
        return;
    }
    const bool fromFile = mtf.model == 3 && !mtf.filename.isEmpty() && !mtf.resolvedFile().empty();
    const std::string key = fromFile ? "mtf.filename" : "mtf.Fs";
    if (check.reported(key)) {
        return;
    }
    const std::string value =
        fromFile ? "\"" + shortenedForMessage(mtf.filename.toStdString()) + "\"" : check.valueText(key, mtf.Fs);
    const double end = static_cast<double>(mtf.data.size() - 1) * mtf.Fs;
    const NumbersApart texts = numbersApart(end, lowest);
    check.report(key, value,
                 tr("the blur's table ends at %1 cycles per pixel (%2 amplitudes a step of %3 apart), below the "
                    "lowest frequency of the %4 x %5 radiographs, %6 cycles per pixel (one cycle across %7 pixels): "
                    "the blur would keep their mean alone, each radiograph one grey level; give the step in cycles "
                    "per pixel.")
                     .arg(fromUtf8(texts.value))
                     .arg(mtf.data.size())
                     .arg(mtf.Fs)
                     .arg(world.width)
                     .arg(world.height)
                     .arg(fromUtf8(texts.bound))
                     .arg(side));
}

void checkViewsDiffer(const World& world, SettingsCheck& check) {
    const World::SettingProblem problem = world.sameViewsProblem();
    if (problem.key.empty()) {
        return;
    }
    check.report(problem.key, check.valueText(problem.key, world.angleRange), QString::fromStdString(problem.reason));
}

// The numbers of the scan, the source, the filters and the detector chain: values that cannot give a
// meaningful image (no exposure, no photons, no light, no pixel, an efficiency above 1, negative counts or
// noise, numbers the renderer cannot hold).
void checkSettings(const World& world, World::CheckScope scope, const StandingValues& unread,
                   const StandingValues& missing, Problems& problems) {
    SettingsCheck check(unread, missing, problems);
    check.atLeastOne("width", world.width);
    check.atLeastOne("height", world.height);
    check.atLeastOne("accumulation", world.accumulation);
    check.atLeastOne("components", world.components);
    checkComponentsStrategy(world.componentsStrategy, check);
    check.number("exposureTime", world.exposureTime, Range::Positive);
    // The source must lie before the rotation axis; the detector may stand on it.
    check.number("d0", world.d0, Range::Positive);
    check.number("d1", world.d1, Range::NotNegative);
    check.number("startingAngle", world.startingAngle, Range::Any);
    check.number("angleRange", world.angleRange, Range::Any);
    if (scope == World::CheckScope::Simulation) {
        checkViewsDiffer(world, check);
    }
    checkSource(world.source, check);
    checkSpotImage(world, check);
    checkPhaseFrequencies(world, check);
    for (std::size_t i = 0; i < world.filters.size(); ++i) {
        const std::string filter = "filters[" + std::to_string(i) + "].";
        const std::string& formula = world.filters[i].name;
        if (!PeriodicTable::getInstance(true).getCompositeMaterial(formula, "", false, -1)->isValid()) {
            const QString reason = refusalReason(formula);
            check.report(filter + "name", "\"" + formulaForLog(formula) + "\"",
                         tr("it is not a valid composition") + reason + endOfSentence(reason));
        }
        check.number(filter + "length", world.filters[i].length, Range::NotNegative);
        // Without matter the filter would be left out of the beam without a word, as an object of the sample.
        check.number(filter + "density", world.filters[i].density, Range::Positive);
    }
    checkDetector(world.detector, check);
    if (scope == World::CheckScope::Simulation) {
        checkBlurReachesTheRadiograph(world, check);
    }
    checkLoadedPart(world, "scintillator", "scintillatorName", world.detector.scintillator, tr("scintillator"), check);
    checkLoadedPart(world, "lens", "lensName", world.detector.lens, tr("lens"), check);
    checkLoadedPart(world, "screen", "screenName", world.detector.screen, tr("camera"), check);
    checkUnreadValues(scope, check);
}

// The bounds of the desktop program's editors, for the settings a run or report uses. Past every one of
// them the renderer still computes (its tests render beyond each bound); where a value past one cannot give an
// image, the range checks above (numbers beyond single precision) or the open beam's check (figures that
// overflow, no counts, references of one value) say so. Such a value is most likely a slip (1e30 for 30): it
// runs, with a warning naming the bound.
class EditorBounds {
public:
    explicit EditorBounds(std::map<std::string, std::string>& found) : found(found) {}

    void atMost(const std::string& key, double value, double highest) { within(key, value, -HUGE_VAL, highest); }

    void within(const std::string& key, double value, double lowest, double highest) {
        // A number the renderer cannot hold at all is refused by the range checks.
        if (!isSinglePrecisionNumber(value) || (value >= lowest && value <= highest)) {
            return;
        }
        const NumbersApart texts = numbersApart(value, value > highest ? highest : lowest);
        const QString bound =
            value > highest ? tr("at most %1").arg(fromUtf8(texts.bound)) : tr("at least %1").arg(fromUtf8(texts.bound));
        found[key] = (tr("Setting ") + fromUtf8(key + " = " + texts.value) +
                      tr(" is beyond the bound of the desktop program's editor, which takes %1; it is used as it is.")
                          .arg(bound))
                         .toStdString();
    }

private:
    std::map<std::string, std::string>& found;
};

void boundObject(const std::string& prefix, const ObjectSample& object, EditorBounds& bounds) {
    // The file holds the rotation in radians; the object editor shows and bounds it in degrees.
    constexpr double radiansPerDegree = 3.141592653589793 / 180.0;
    const double largestRotation = settinglimits::angle * radiansPerDegree;
    bounds.atMost(prefix + "density", object.getDensity(), settinglimits::density);
    for (int axis = 0; axis < 3; ++axis) {
        const std::string index = "[" + std::to_string(axis) + "]";
        bounds.within(prefix + "scale" + index, object.scale[axis], settinglimits::smallestScale, settinglimits::scale);
        bounds.within(prefix + "translation" + index, object.translation[axis], -settinglimits::distance,
                      settinglimits::distance);
        bounds.within(prefix + "rotation" + index, object.rotation[axis], -largestRotation, largestRotation);
    }
}

// The source's current, power or flux, as its editor takes it: a tube's current in A (the multiplier is in
// µA) or its power in W (within the current's bounds at its voltage), a storage ring's current in A (the multiplier is
// in mA), a monochromatic beam's flux (the multiplier).
void boundSource(const SourceSettings& source, EditorBounds& bounds) {
    const double smallest = settinglimits::smallestFactor;
    if (source.type == 4) {
        bounds.within("source.multiplier", source.multiplier, smallest, settinglimits::monochromaticFlux);
    } else if (source.type == 0) {
        bounds.within("source.multiplier", source.multiplier, 1e3 * smallest, 1e3 * settinglimits::current);
    } else if (source.drivenByPower()) {
        const settinglimits::PowerRange power = settinglimits::tubePowerRange(source.voltage);
        bounds.within("source.power", source.power, power.lowest, power.highest);
    } else {
        bounds.within("source.multiplier", source.multiplier, 1e6 * smallest, 1e6 * settinglimits::current);
    }
    if (source.type == 4) {
        bounds.within("source.energy", source.energy, settinglimits::smallestEnergy, HUGE_VAL);
    }
    bounds.atMost("source.dim_x", source.dim_x, settinglimits::detailLength);
    bounds.atMost("source.dim_y", source.dim_y, settinglimits::detailLength);
}

void boundDetector(const Detector& detector, EditorBounds& bounds) {
    const double smallest = settinglimits::smallestFactor;
    bounds.within("thickness", detector.thickness, smallest, settinglimits::detailLength);
    const Scintillator& scintillator = detector.scintillator;
    bounds.within("scintillator.density", scintillator.density, smallest, settinglimits::density);
    bounds.within("scintillator.gain", scintillator.gain, smallest, settinglimits::scintillatorGain);
    bounds.within("scintillator.refractiveIndex", scintillator.refractiveIndex, settinglimits::smallestRefractiveIndex,
                  settinglimits::refractiveIndex);
    const Lens& lens = detector.lens;
    if (!lens.directCoupling) {
        bounds.within("lens.magnification", lens.magnification, settinglimits::smallestMagnification,
                      settinglimits::magnification);
        bounds.within("lens.numericalAperture", lens.numericalAperture, smallest, HUGE_VAL);
    }
    bounds.within("lens.transmission", lens.transmission, smallest, 1);
    const Screen& screen = detector.screen;
    bounds.within("screen.pixelSize_X", screen.pixelSize_X, settinglimits::smallestPixelPitch,
                  settinglimits::detailLength);
    bounds.within("screen.pixelSize_Y", screen.pixelSize_Y, settinglimits::smallestPixelPitch,
                  settinglimits::detailLength);
    bounds.within("screen.effectivePixelSurface", screen.effectivePixelSurface, settinglimits::smallestPixelSurface, 1);
    // An image's offset and saturation are those of a frame times the accumulation.
    bounds.atMost("screen.darkCountOffset", screen.darkCountOffset, settinglimits::counts);
    bounds.within("screen.maxCount", screen.maxCount, 1, settinglimits::counts);
    bounds.atMost("screen.darkElectronPerSeconds", screen.darkElectronPerSeconds, settinglimits::darkCurrent);
    bounds.atMost("screen.readoutDeviation", screen.readoutDeviation, settinglimits::readoutNoise);
    bounds.within("screen.countsPerElectron", screen.countsPerElectron, smallest, settinglimits::countsPerElectron);
    bounds.within("screen.quantumEfficiency", screen.quantumEfficiency, smallest, 1);
    const MTF& mtf = detector.mtf;
    if (blurFromWidth(mtf.model) && !mtf.param.empty()) {
        bounds.within("mtf.param[0]", mtf.param[0], settinglimits::smallestBlurWidth, settinglimits::largestBlurWidth);
    }
}

void boundSettings(const World& world, World::CheckScope scope, EditorBounds& bounds) {
    const double smallestSide = settinglimits::smallestImageSide;
    const double largestSide = settinglimits::largestImageSide;
    bounds.within("width", world.width, smallestSide, largestSide);
    bounds.within("height", world.height, smallestSide, largestSide);
    bounds.within("d0", world.d0, settinglimits::smallestDistance, settinglimits::distance);
    bounds.within("d1", world.d1, settinglimits::smallestDistance, settinglimits::distance);
    bounds.within("startingAngle", world.startingAngle, 0, 360);
    bounds.atMost("angleRange", world.angleRange, settinglimits::angle);
    bounds.within("exposureTime", world.exposureTime, settinglimits::smallestExposure, settinglimits::exposure);
    boundSource(world.source, bounds);
    for (std::size_t i = 0; i < world.filters.size(); ++i) {
        const std::string filter = "filters[" + std::to_string(i) + "].";
        bounds.atMost(filter + "length", world.filters[i].length, settinglimits::filterThickness);
        bounds.atMost(filter + "density", world.filters[i].density, settinglimits::density);
    }
    boundDetector(world.detector, bounds);
    if (scope != World::CheckScope::Simulation) {
        return;
    }
    for (std::size_t i = 0; i < world.sampleComponents.size(); ++i) {
        const std::string component = "sampleComponents[" + std::to_string(i) + "].";
        boundObject(component + "objectSample.", world.sampleComponents[i].objectSample, bounds);
        const auto& subComponents = world.sampleComponents[i].sampleSubComponents;
        for (std::size_t j = 0; j < subComponents.size(); ++j) {
            boundObject(component + "sampleSubComponents[" + std::to_string(j) + "].objectSample.",
                        subComponents[j].objectSample, bounds);
        }
    }
}

// The highest spatial frequency of a radiograph: half a cycle per pixel on each axis, at the corner of the band.
const double bandCorner = std::sqrt(0.5);
// How far past the band a table in cycles per pixel is not expected to run: a measured MTF reaches 2 cycles per pixel
// at most (an edge sampled 4 times per pixel), below 4 times the corner, 2.83.
constexpr double farPastTheBand = 4.0;

// "1.5", or "more than 1.79769e+308" for a figure beyond double precision.
QString figureText(double value) {
    return std::isfinite(value) ? QString::number(value, 'g', 6)
                                : tr("more than %1").arg(std::numeric_limits<double>::max());
}

// The frequency (cycles per pixel) at which the table first falls to half its amplitude at zero frequency,
// linearly between its entries as the blur reads it; none when it never does.
std::optional<double> halfAmplitudeFrequency(const MTF& mtf) {
    const double half = 0.5 * mtf.data[0];
    for (std::size_t k = 1; k < mtf.data.size(); ++k) {
        const double amplitude = mtf.data[k];
        if (amplitude <= half) {
            const double before = mtf.data[k - 1];
            const double place = static_cast<double>(k - 1) + (before - half) / (before - amplitude);
            return place * mtf.Fs;
        }
    }
    return std::nullopt;
}

// The least amplitude, as a share of the one at zero frequency, that the table gives any frequency of a radiograph:
// the table is linear between its entries, so the least lies at an entry within the band or at its corner.
double leastShareInTheBand(const MTF& mtf) {
    const auto size = static_cast<long>(mtf.data.size());
    float least = mtfTableValue(mtf.data.data(), size, mtf.Fs, bandCorner);
    for (long k = 0; k < size && static_cast<double>(k) * mtf.Fs <= bandCorner; ++k) {
        least = std::min(least, mtf.data[static_cast<std::size_t>(k)]);
    }
    return static_cast<double>(least) / static_cast<double>(mtf.data[0]);
}

// The unit of length of which the table's frequencies, read per unit instead of per pixel, would end the table
// within ten times either side of the band's corner, as a measured MTF ends: the likely unit of a table that runs far
// past the band. The units lie a thousand times apart, so at most one does.
struct FrequencyUnit {
    const char* length;  // "millimetre"
    const char* lengths; // "millimetres"
    double metres;
};

std::optional<FrequencyUnit> likelyFrequencyUnit(double tableEnd, double pixel) {
    static const FrequencyUnit units[] = {
        {"metre", "metres", 1.0}, {"millimetre", "millimetres", 1e-3}, {"micrometre", "micrometres", 1e-6}};
    for (const FrequencyUnit& unit : units) {
        const double end = tableEnd * pixel / unit.metres;
        if (end >= bandCorner / 10 && end <= bandCorner * 10) {
            return unit;
        }
    }
    return std::nullopt;
}

// A table the user gives whose frequencies run far past every frequency of the radiographs while it keeps more than
// half of their contrast, falling to half only past them: the shape of a table in cycles per millimetre (or per
// metre, per micrometre) read in cycles per pixel, which blurs almost nothing. Such a table can be meant (a detector
// sharper than its pixels), so it is said, not refused: its figures, and the unit whose reading would end it near
// the band, from the pixel at the scintillator. Empty when the table is not such; its key in `key`.
std::string blurTableFarPastTheBand(const World& world, std::string& key) {
    const MTF& mtf = world.detector.mtf;
    if ((mtf.model != 3 && mtf.model != 4) || mtf.data.size() < 2 || !(mtf.Fs > 0.0) || !std::isfinite(mtf.Fs) ||
        !(mtf.data[0] > 0.0f) || !std::isfinite(mtf.data[0])) {
        return {};
    }
    const auto size = static_cast<double>(mtf.data.size());
    const double end = (size - 1.0) * mtf.Fs;
    const std::optional<double> half = halfAmplitudeFrequency(mtf);
    const double least = leastShareInTheBand(mtf);
    if (!(end >= farPastTheBand * bandCorner) || !half || !(least > 0.5)) {
        return {};
    }
    const bool fromFile = mtf.model == 3 && !mtf.filename.isEmpty() && !mtf.resolvedFile().empty();
    key = fromFile ? "mtf.filename" : "mtf.Fs";
    const QString value = fromFile ? QStringLiteral("\"") + mtf.filename + QStringLiteral("\"") : figureText(mtf.Fs);
    QString text =
        tr("Setting %1 = %2: the blur's table runs to %3 cycles per pixel (%4 amplitudes a step of %5 apart)")
            .arg(fromUtf8(key), value, figureText(end))
            .arg(mtf.data.size())
            .arg(figureText(mtf.Fs));
    text += std::isfinite(end) ? tr(", %1 times").arg(end / bandCorner, 0, 'g', 3) : tr(", far past");
    text += tr(" the highest frequency of the radiographs (%1 cycles per pixel, half a cycle per pixel on each axis), "
               "and falls to half its amplitude at zero frequency only at %2 cycles per pixel: over the radiographs' "
               "frequencies it keeps at least %3 % of it")
                .arg(bandCorner, 0, 'g', 3)
                .arg(std::isfinite(*half) ? QString::number(*half, 'g', 3) : figureText(*half))
                .arg(std::floor(least * 1000) / 10); // rounded down: a bound
    const double entriesRead = std::floor(bandCorner / mtf.Fs) + 2.0;
    if (entriesRead < size) {
        text += tr(", and the blur reads its first %1 amplitudes alone").arg(entriesRead);
    }
    text +=
        fromFile ? tr(". Its frequencies are read in cycles per pixel") : tr(". Its step is read in cycles per pixel");
    const double pixel = world.getEffectivePixelSizeX();
    const std::optional<FrequencyUnit> unit = likelyFrequencyUnit(end, pixel);
    if (!unit) {
        return (text + QStringLiteral(".")).toStdString();
    }
    const double perPixel = pixel / unit->metres;
    const QString convert = fromFile ? tr("; if they are in cycles per %1, multiply them by %2")
                                     : tr("; if it is in cycles per %1, multiply it by %2");
    text += convert.arg(tr(unit->length)).arg(perPixel, 0, 'g', 6);
    const QString converted = QString::number(end * perPixel, 'g', 3);
    text +=
        tr(" (the pixel at the scintillator, %1m, in %2): the table then runs to %3.")
            .arg(formatWithSiPrefix(pixel, 3, false), tr(unit->lengths),
                 converted == QLatin1String("1") ? tr("1 cycle per pixel") : tr("%1 cycles per pixel").arg(converted));
    return text.toStdString();
}

// A camera whose saturation lies below its dark offset, and what the run's images then hold. The noise model
// adds the offset of its frames (screen.darkCountOffset each) to the signal, the dark current and the readout
// noise, and clips the sum at the saturation of its frames (screen.maxCount each); averaged frames divide both
// by their count. The signal and the dark current are never negative, so every pixel lies at the offset or
// above it but for the readout noise: clipped, it holds the saturation. With the noise disabled the model adds
// the offset alone and clips nothing: a pixel holds the offset and its signal above it.
std::string saturationBelowOffsetText(const World& world) {
    const Screen& screen = world.detector.screen;
    const double frames = world.averageAccumulation ? 1.0 : static_cast<double>(world.accumulation);
    const NumbersApart settings = numbersApart(screen.maxCount, screen.darkCountOffset);
    QString text = tr("Setting screen.maxCount = %1 is below screen.darkCountOffset = %2: ")
                       .arg(fromUtf8(settings.value), fromUtf8(settings.bound));
    const NumbersApart image = numbersApart(screen.maxCount * frames, screen.darkCountOffset * frames);
    const QString ofFrames =
        frames > 1 ? tr(" (accumulation = %1 frames, summed)").arg(world.accumulation) : QString();
    const QString belowByNoise =
        screen.readoutDeviation > 0 ? tr(", or less where the readout noise takes it below") : QString();
    if (!world.disableNoise) {
        text += tr("the dark offset alone is above the saturation, so every pixel of every image holds %1 counts%2%3.")
                    .arg(fromUtf8(image.value), ofFrames, belowByNoise);
        return text.toStdString();
    }
    text += tr("with the noise disabled (disableNoise = true) no pixel is clipped at the saturation: every pixel "
               "holds the dark offset of %1 counts%2 and its signal above it; with the noise, every pixel of every "
               "image would hold %3 counts%2%4.")
                .arg(fromUtf8(image.bound), ofFrames, fromUtf8(image.value), belowByNoise);
    return text.toStdString();
}

} // namespace

std::map<std::string, std::string> World::settingConflicts() const {
    std::map<std::string, std::string> found;
    std::string blurKey;
    if (std::string farPast = blurTableFarPastTheBand(*this, blurKey); !farPast.empty()) {
        found[blurKey] = std::move(farPast);
    }
    const Screen& screen = detector.screen;
    if (isSinglePrecisionNumber(screen.maxCount) && isSinglePrecisionNumber(screen.darkCountOffset) &&
        screen.maxCount > 0 && screen.maxCount < screen.darkCountOffset) {
        found["screen.maxCount"] = saturationBelowOffsetText(*this);
    }
    // With direct coupling no lens forms the image: an aperture a lens could not have is said, not refused.
    const Lens& lens = detector.lens;
    const double index = detector.scintillator.refractiveIndex;
    if (lens.directCoupling && isSinglePrecisionNumber(lens.numericalAperture) && index > 0 &&
        lens.numericalAperture > index) {
        const NumbersApart texts = numbersApart(lens.numericalAperture, index);
        found["lens.numericalAperture"] =
            tr("Setting lens.numericalAperture = %1 is above the scintillator's refractive index "
               "(scintillator.refractiveIndex = %2), which a lens could not have; with direct coupling "
               "(lens.directCoupling = true) the aperture and the magnification are not used.")
                .arg(fromUtf8(texts.value), fromUtf8(texts.bound))
                .toStdString();
    }
    return found;
}

std::vector<std::string> World::runWarnings(CheckScope scope) const {
    std::vector<std::string> warnings;
    for (const auto& found : {valuesBeyondEditorBounds(scope), settingConflicts()}) {
        for (const auto& [key, message] : found) {
            warnings.push_back(message);
        }
    }
    if (scope == CheckScope::Simulation) {
        if (const SettingProblem repeated = repeatedViewsProblem(); !repeated.key.empty()) {
            std::ostringstream text;
            text << "Setting " << repeated.key << " = " << angleRange << ": " << repeated.reason;
            warnings.push_back(text.str());
        }
        if (n == 1 && (Nrefs > 0 || Ndarks > 0)) {
            std::ostringstream text;
            text << "Setting n = 1: the run writes one image and no reference or dark image (Nrefs = " << Nrefs
                 << " and Ndarks = " << Ndarks << " are not used)";
            warnings.push_back(text.str());
        }
    }
    if (source.multiplierDisagreesWithPower()) {
        std::ostringstream text;
        text << "Setting source.multiplier = " << source.multiplier << " disagrees with source.power = " << source.power
             << " W at source.voltage = " << source.voltage << " V: the tube is driven by its power, as in the desktop "
             << "program's source editor, and draws " << source.emittingMultiplier()
             << " uA; the multiplier is not used";
        warnings.push_back(text.str());
    }
    return warnings;
}

std::map<std::string, std::string> World::valuesBeyondEditorBounds(CheckScope scope) const {
    std::map<std::string, std::string> found;
    EditorBounds bounds(found);
    boundSettings(*this, scope, bounds);
    return found;
}

std::map<std::string, std::string> World::check(CheckScope scope) const {
    Problems problems;
    if (!initialized) {
        return problems;
    }
    if (scope == CheckScope::Simulation) {
        checkSample(*this, problems);
    }
    checkScintillator(detector.scintillator, problems);
    // Values read from the file (or taken for a missing key), and mesh lists as read, that the user has not
    // changed since.
    StandingValues standing;
    StandingValues standingMissing;
    StandingValues standingMeshNames;
    if (!unreadValues.empty() || !missingValues.empty() || !meshNamesNotRead.empty()) {
        QJsonObject now;
        writeKeys(now);
        for (const auto& [values, kept] : {std::pair{&unreadValues, &standing},
                                           {&missingValues, &standingMissing},
                                           {&meshNamesNotRead, &standingMeshNames}}) {
            for (const auto& [key, value] : *values) {
                if (jsonValueAt(now, value.path) == value.readAs) {
                    (*kept)[key] = &value;
                }
            }
        }
    }
    if (scope == CheckScope::Simulation) {
        checkMeshNamesNotRead(*this, standingMeshNames, problems);
    }
    checkSettings(*this, scope, standing, standingMissing, problems);
    return problems;
}
