#include "world/MTF.h"

#include "core/ErrorReporting.h"
#include "core/FileLookup.h"
#include "core/HashCombine.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"
#include "world/JsonFields.h"
#include "world/MTFSampling.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonValue>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

constexpr std::size_t tableSize = 500;

// The FWHM of models 1 and 2, or a value that is not positive when there is none to use. A FWHM that
// is not finite would give a step of 0 and a table of NaN, so it counts as none too.
double usableWidth(const std::vector<double>& param) {
    if (param.empty()) {
        std::cerr << "ERROR, MTF parameters not initialised !";
        return 0.0;
    }
    return std::isfinite(param[0]) ? param[0] : 0.0;
}

// The beginning of every message about the file: "Setting mtf.filename = "<name>": ".
std::string settingText(const QString& filename) {
    return "Setting mtf.filename = \"" + filename.toStdString() + "\": ";
}

// "Setting mtf.filename = "<name>": the MTF file <path> <what>", the message of a file that is no table.
std::string invalidFileText(const QString& filename, const std::string& path, const std::string& what) {
    return settingText(filename) + "the MTF file " + path + " " + what;
}

const std::string lineForm = "each line must hold a frequency and an amplitude, two numbers separated by \";\".";

bool isReadableFile(const std::string& path) {
    return !path.empty() && isRegularFile(path) && QFile(QString::fromStdString(path)).open(QIODevice::ReadOnly);
}

// The file's lines: every line feed ends a line, and text after the last line feed is one more line.
QList<QByteArray> fileLines(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!isRegularFile(path) || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray content = file.readAll();
    if (content.isEmpty()) {
        return {};
    }
    QList<QByteArray> lines = content.split('\n');
    if (content.endsWith('\n')) {
        lines.removeLast();
    }
    return lines;
}

// A number in the C locale, surrounding white space ignored; nothing for anything else.
std::optional<float> numberIn(const QString& text) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const float value = c.toFloat(text.trimmed(), &ok);
    return ok ? std::optional<float>(value) : std::nullopt;
}

std::string numberText(double value) {
    return QString::number(value, 'g', 9).toStdString();
}

} // namespace

MTF::MTF() {
    computeLorentzian();
}

void MTF::updateTable() {
    switch (model) {
    case 0:
        data.clear();
        break;
    case 1:
        computeGaussian();
        break;
    case 2:
        computeLorentzian();
        break;
    case 3:
        readMTFFile();
        break;
    default:
        break;
    }
}

void MTF::computeGaussian() {
    const double w = usableWidth(param);
    if (w <= 0.0) {
        data.clear();
        return;
    }
    data.resize(tableSize);
    // Frequency-domain standard deviation of a Gaussian PSF whose standard deviation is w / 2.355 pixels;
    // the table spans five of them.
    const double sigmaF = 1.0 / ((w / 2.355) * 6.283185307179586);
    Fs = 5.0 * sigmaF / static_cast<double>(tableSize);
    for (std::size_t k = 0; k < tableSize; ++k) {
        const double f = static_cast<double>(k) * Fs;
        data[k] = static_cast<float>(std::exp(-(f * f) / (2.0 * sigmaF * sigmaF)));
    }
}

void MTF::computeLorentzian() {
    const double w = usableWidth(param);
    if (w <= 0.0) {
        data.clear();
        return;
    }
    // 1 / a is the frequency at which the amplitude falls to one half (pi / ln 2 per pixel of FWHM).
    const float a = static_cast<float>(w * 3.141592653589793 / 0.6931471805599453);
    data.resize(tableSize);
    Fs = 20.0 / static_cast<double>(static_cast<float>(tableSize) * a);
    const float a2 = a * a;
    for (std::size_t k = 0; k < tableSize; ++k) {
        const double f = static_cast<double>(k) * Fs;
        data[k] = static_cast<float>(1.0 / (f * f * a2 + 1.0));
    }
}

double MTF::largestLorentzianWidth() {
    // A little below the square root of the largest float, so that the rounding of a to single precision
    // cannot carry its square past it.
    const double largestFactor = 0.999 * std::sqrt(static_cast<double>(std::numeric_limits<float>::max()));
    return largestFactor * 0.6931471805599453 / 3.141592653589793;
}

void MTF::setFileFolders(std::vector<std::string> folders) {
    fileFolders = std::move(folders);
}

std::string MTF::resolvedFile() const {
    const std::vector<boost::filesystem::path> folders(fileFolders.begin(), fileFolders.end());
    return firstExistingPlace(lookupPlaces(filename.toStdString(), folders)).string();
}

std::string MTF::filePlacesText() const {
    const std::vector<boost::filesystem::path> folders(fileFolders.begin(), fileFolders.end());
    const std::string places = placesText(lookupPlaces(filename.toStdString(), folders));
    return places.empty() ? "no folder to look in: the name is relative and no project folder is known" : places;
}

void MTF::readMTFFile() {
    if (filename.isEmpty()) {
        return;
    }
    // Said as what it is: "not enough lines" would send the user looking inside a file that is not there.
    const std::string file = resolvedFile();
    const std::string setting = settingText(filename);
    if (file.empty()) {
        throw std::invalid_argument(setting + "no MTF file of that name (looked for " + filePlacesText() + ").");
    }
    if (!isReadableFile(file)) {
        throw std::invalid_argument(setting + "cannot read the MTF file " + file +
                                    ": it is not a regular file or cannot be opened.");
    }
    std::vector<float> frequencies;
    std::vector<float> amplitudes;
    int lineNumber = 0;
    for (const QByteArray& bytes : fileLines(file)) {
        ++lineNumber;
        const QString line = QString::fromUtf8(bytes);
        const std::string where =
            "is invalid at line " + std::to_string(lineNumber) + " (\"" + line.toStdString() + "\"): ";
        const QStringList parts = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (parts.size() != 2) {
            const std::string count = parts.size() == 1 ? "1 value" : std::to_string(parts.size()) + " values";
            throw std::invalid_argument(invalidFileText(filename, file, where + "it holds " + count + "; " + lineForm));
        }
        // A word read as 0 would change the blur in silence.
        std::optional<float> numbers[2];
        for (int k = 0; k < 2; ++k) {
            numbers[k] = numberIn(parts[k]);
            if (!numbers[k]) {
                throw std::invalid_argument(invalidFileText(filename, file,
                                                            where + "\"" + parts[k].trimmed().toStdString() +
                                                                "\" is not a number; " + lineForm));
            }
        }
        frequencies.push_back(*numbers[0]);
        amplitudes.push_back(*numbers[1] >= 0.0f ? *numbers[1] : 0.0f);
    }
    if (amplitudes.size() < 2) {
        const std::string count = amplitudes.empty() ? "no line" : "1 line";
        throw std::invalid_argument(
            invalidFileText(filename, file, "holds " + count + ": it must hold at least 2, and " + lineForm));
    }
    // Only the first two frequencies count: entry k stands for k * step whatever the file says for it.
    const double step = static_cast<double>(frequencies[1] - frequencies[0]);
    const std::string reason = invalidTableReason(amplitudes, step);
    if (!reason.empty()) {
        throw std::invalid_argument(invalidFileText(filename, file, "cannot be used. " + reason));
    }
    Fs = step;
    data = std::move(amplitudes);
}

std::string MTF::invalidTableReason(const std::vector<float>& table, double step) {
    if (table.empty()) {
        return {};
    }
    if (!(step > 0.0) || !std::isfinite(step)) {
        return "Its frequency step (" + numberText(step) +
               ", the difference of the first two frequencies) is not a positive number.";
    }
    if (!(table[0] > 0.0f) || !std::isfinite(table[0])) {
        return "Its amplitude at zero frequency (" + numberText(table[0]) + ") is not a positive number.";
    }
    return {};
}

void MTF::setParams(const std::vector<double>& params) {
    if (&params != &param) {
        param = params;
    }
    updateTable();
}

void MTF::setModel(int newModel, const std::vector<double>& params) {
    model = newModel;
    setParams(std::vector<double>(params));
}

std::vector<float> MTF::getMTFImage(long width, long height, double pixelSizeX, double pixelSizeY) const {
    if (data.empty()) {
        return {};
    }
    if (width <= 0 || height <= 0) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "MTF image size must be positive, got " + std::to_string(width) +
                                                         " x " + std::to_string(height));
    }
    const std::string reason = invalidTableReason(data, Fs);
    if (!reason.empty()) {
        THROW_WITH_STACKTRACE(std::invalid_argument, "MTF table cannot be sampled. " + reason);
    }
    std::vector<float> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f);
    const float* table = data.data();
    const long size = static_cast<long>(data.size());
    const double step = Fs;
    // The table's value at zero frequency is its first entry.
    const float zeroFrequencyValue = data[0];
#pragma omp parallel for schedule(static) num_threads(defaultTeamSize())
    for (long j = 0; j < height; ++j) {
        for (long i = 0; i < width; ++i) {
            image[static_cast<std::size_t>(i + j * width)] =
                mtfImageSample(table, size, step, i, j, width, height, pixelSizeX, pixelSizeY, zeroFrequencyValue);
        }
    }
    return image;
}

void MTF::write(QJsonObject& json) const {
    json["model"] = model;
    QJsonArray params;
    for (double p : param) {
        params.append(p);
    }
    json["param"] = params;
    if (model == 3 || model == 4) {
        QJsonArray table;
        for (float v : data) {
            table.append(static_cast<double>(v));
        }
        json["data"] = table;
        json["Fs"] = Fs;
    }
    json["filename"] = filename;
}

bool MTF::read(const QJsonObject& json) {
    readIfPresent(json, "model", model);
    // A list replaces the parameters, an empty one too: kept, the parameters would be a width the file does
    // not give (the check refuses a blur model without its width). Anything else leaves them as they were.
    const QJsonValue params = json.value("param");
    if (params.isArray()) {
        param.clear();
        for (const QJsonValue& p : params.toArray()) {
            // A value beyond single precision is kept as written, so that the check names it (not "inf").
            const double value = p.toDouble();
            param.push_back(std::fabs(value) <= std::numeric_limits<float>::max()
                                ? static_cast<double>(static_cast<float>(value))
                                : value);
        }
    }
    if (json.contains("data")) {
        data.clear();
        for (const QJsonValue& v : json.value("data").toArray()) {
            data.push_back(static_cast<float>(v.toDouble()));
        }
    }
    readIfPresent(json, "Fs", Fs);
    readIfPresent(json, "filename", filename);

    // A measured model whose file cannot be read blurs with the table the object stores, as any other model
    // does whose table is not computed.
    const bool measuredWithoutFile = model == 3 && (filename.isEmpty() || !isReadableFile(resolvedFile()));
    if (model >= 0 && model <= 3 && !measuredWithoutFile) {
        updateTable();
    } else {
        takeStoredTable(json);
    }
    return true;
}

// The table the JSON stores, or none: never the table the record held before, which the JSON does not name
// (the validity check refuses a blur that needs a table without one). A project or preset carries its measured
// table, so it still opens on a machine without the file; without a stored table the file reader reports the
// missing file.
void MTF::takeStoredTable(const QJsonObject& json) {
    const bool named = model == 3 && !filename.isEmpty();
    if (!json.contains("data") || (named && (data.size() < 2 || !json.contains("Fs")))) {
        if (named) {
            readMTFFile();
            return;
        }
        data.clear();
        return;
    }
    // Another model is refused by the validity check whatever its table.
    if (model == 3 || model == 4) {
        checkStoredTable(json);
    }
    if (named) {
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::warning)
            << "MTF file " << filename.toStdString() << " cannot be read (setting mtf.filename; looked for "
            << filePlacesText() << "), the table stored with the blur model is used";
    }
}

// A stored table is used as it is, so it must be an MTF as a detector has one: at least two amplitudes, a step
// between their frequencies, a positive amplitude at zero frequency (the images are divided by it) and none
// below 0 (it would turn a pattern over). The measured model's table is the file reader's copy, whose
// amplitudes may rise above the first from the measurement's noise; the table given as it is (model 4) may
// not: a blur passes no frequency more than the mean, and above it the images gain contrast, light that no
// detector makes.
void MTF::checkStoredTable(const QJsonObject& json) const {
    const QJsonArray table = json.value("data").toArray();
    const auto setting = [&](const std::string& key, const QJsonValue& value) {
        return "Setting mtf." + key + " = " + shortenedForMessage(jsonText(value)) + ": ";
    };
    const std::string stored = "the table stored with the blur model (mtf.model = " + std::to_string(model) + ")";
    if (data.size() < 2) {
        throw std::invalid_argument(setting("data", json.value("data")) + stored +
                                    " must hold at least 2 amplitudes, at the frequencies 0, mtf.Fs, 2 x mtf.Fs and "
                                    "so on.");
    }
    if (!json.contains("Fs")) {
        throw std::invalid_argument("Setting mtf.Fs is missing: " + stored +
                                    " needs the frequency step of its amplitudes, in cycles per pixel.");
    }
    if (!(Fs > 0.0) || !std::isfinite(Fs)) {
        throw std::invalid_argument(setting("Fs", json.value("Fs")) + "the frequency step of " + stored +
                                    " must be a number greater than 0, in cycles per pixel.");
    }
    if (!(data[0] > 0.0f) || !std::isfinite(data[0])) {
        throw std::invalid_argument(setting("data[0]", table.at(0)) + "the amplitude at zero frequency of " + stored +
                                    " must be a number greater than 0: the images are divided by it.");
    }
    const bool atMostTheFirst = model != 3;
    for (std::size_t k = 1; k < data.size(); ++k) {
        const float amplitude = data[k];
        if (amplitude >= 0.0f && std::isfinite(amplitude) && (!atMostTheFirst || amplitude <= data[0])) {
            continue;
        }
        const std::string bound =
            atMostTheFirst ? " and at most the amplitude at zero frequency (mtf.data[0] = " + numberText(data[0]) +
                                 "): a blur passes no frequency more than the mean"
                           : "";
        throw std::invalid_argument(setting("data[" + std::to_string(k) + "]", table.at(static_cast<int>(k))) +
                                    "an amplitude of " + stored + " must be a number of at least 0" + bound + ".");
    }
}

bool MTF::operator==(const MTF& other) const {
    return model == other.model && data == other.data && Fs == other.Fs && param == other.param &&
           filename == other.filename;
}

std::size_t MTF::hash() const {
    std::size_t seed = static_cast<std::size_t>(static_cast<std::int64_t>(model));
    for (float v : data) {
        hashCombine(seed, v);
    }
    hashCombine(seed, Fs);
    for (double p : param) {
        hashCombine(seed, static_cast<float>(p));
    }
    hashCombine(seed, filename.toStdString());
    return seed;
}
