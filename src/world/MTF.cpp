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
    return "Setting mtf.filename = \"" + shortenedForMessage(filename.toStdString()) + "\": ";
}

// "Setting mtf.filename = "<name>": the MTF file <path> <what>", the message of a file that is no table.
std::string invalidFileText(const QString& filename, const std::string& path, const std::string& what) {
    return settingText(filename) + "the MTF file " + escapedControlCharacters(path) + " " + what;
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
std::optional<double> numberIn(const QString& text) {
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(text.trimmed(), &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The table is held in single precision: a larger magnitude would be an infinity there.
bool beyondSinglePrecision(double value) {
    return std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max();
}

std::string singlePrecisionText() {
    return "is beyond single precision, in which the table is held: its magnitude must be at most " +
           QString::number(std::numeric_limits<float>::max()).toStdString();
}

std::string numberText(double value) {
    return QString::number(value, 'g', 9).toStdString();
}

// A number of the file as single precision shows it ("0.02", not "0.0199999996").
std::string fileNumberText(double value) {
    return QString::number(value, 'g', 7).toStdString();
}

// One line of the file: its number and text, its frequency, and its amplitude raised to 0 when it is negative
// or not a number.
struct FilePoint {
    int line = 0;
    std::string text;
    float frequency = 0.0f;
    float amplitude = 0.0f;
};

// A text of the file as a message quotes it: a control character (a tab, an escape that would recolour or move
// the terminal's cursor, a carriage return within the line) written as its escape, "\t", "\r" or "\u001b" (four
// digits, so that a digit after it stays apart), and a long line by its beginning. The carriage return of a CR LF
// line end is the line's end, not part of it.
std::string quotedFileText(const QString& text) {
    QString line = text;
    if (line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    QString quoted;
    for (const QChar c : line) {
        const char16_t code = c.unicode();
        if (code == '\t') {
            quoted += QStringLiteral("\\t");
        } else if (code == '\r') {
            quoted += QStringLiteral("\\r");
        } else if (code < 0x20 || (code >= 0x7f && code < 0xa0)) {
            quoted += QStringLiteral("\\u") + QString::number(code, 16).rightJustified(4, QLatin1Char('0'));
        } else {
            quoted += c;
        }
    }
    return shortenedForMessage(quoted.toStdString());
}

std::string lineText(const FilePoint& point) {
    return "is invalid at line " + std::to_string(point.line) + " (\"" + point.text + "\"): ";
}

// How far a line's frequency may lie from its place in the table, in steps: a file written to a few digits
// ("0.0333" for a step of 1/30, "0.017" for 1/60) keeps each line well within it.
constexpr double spacingTolerance = 0.1;

// The step the column keeps: its span over its steps. A file written to a few digits rounds each frequency by a
// little; the difference of its first two would carry that rounding into every later line's place (0.017 for
// 1/60 puts line 31 half a step off), the span only once.
double meanStep(const std::vector<FilePoint>& points) {
    return (static_cast<double>(points.back().frequency) - static_cast<double>(points.front().frequency)) /
           static_cast<double>(points.size() - 1);
}

// The table's rule, which the blur relies on: entry k stands for k x step, so the frequencies start at 0 and
// rise in even steps (some step keeps every line within a tenth of a step of its place); a blur passes no
// frequency more than the mean, so no amplitude is above the first. Why the first line that breaks it does
// ("is invalid at line ..."), or empty.
std::string brokenTableRule(const std::vector<FilePoint>& points) {
    const std::string even = "the frequencies must rise from 0 in even steps, in cycles per pixel";
    for (std::size_t k = 1; k < points.size(); ++k) {
        const FilePoint& point = points[k];
        const FilePoint& before = points[k - 1];
        if (!(point.frequency > before.frequency)) {
            return lineText(point) + "its frequency (" + fileNumberText(point.frequency) +
                   ") is not above the one of line " + std::to_string(before.line) + " (" +
                   fileNumberText(before.frequency) + "): " + even + ".";
        }
    }
    const FilePoint& zero = points[0];
    if (std::fabs(zero.frequency) > spacingTolerance * (points[1].frequency - zero.frequency)) {
        return lineText(zero) + "its frequency (" + fileNumberText(zero.frequency) +
               ") is not 0: the first line is the amplitude at zero frequency, which the images are divided by; " +
               even + ".";
    }
    // The steps that keep every line so far within the tolerance of its place.
    double lowest = 0.0;
    double highest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < points.size(); ++k) {
        const FilePoint& point = points[k];
        const double frequency = point.frequency;
        const auto places = static_cast<double>(k);
        lowest = std::max(lowest, frequency / (places + spacingTolerance));
        highest = std::min(highest, frequency / (places - spacingTolerance));
        if (lowest > highest) {
            const double step = static_cast<double>(points[k - 1].frequency) / (places - 1.0);
            return lineText(point) + "its frequency (" + fileNumberText(point.frequency) + ") is not " +
                   std::to_string(k) + " steps of " + fileNumberText(step) +
                   " (the mean step of the lines before it), " + fileNumberText(places * step) +
                   ": the blur reads each line at a whole number of steps from 0, so " + even +
                   " (to within a tenth of a step).";
        }
        if (point.amplitude > zero.amplitude) {
            return lineText(point) + "its amplitude (" + fileNumberText(point.amplitude) +
                   ") is above the amplitude at zero frequency (" + fileNumberText(zero.amplitude) + ", line " +
                   std::to_string(zero.line) +
                   "): a blur passes no frequency more than the mean; above it the images would gain contrast.";
        }
    }
    return {};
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
    // No file name holds a NUL: the system would read the name up to it, and find another file.
    if (filename.contains(QChar(0))) {
        return {};
    }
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
        throw std::invalid_argument(setting + "cannot read the MTF file " + escapedControlCharacters(file) +
                                    ": it is not a regular file or cannot be opened.");
    }
    std::vector<FilePoint> points;
    int lineNumber = 0;
    for (const QByteArray& bytes : fileLines(file)) {
        FilePoint point;
        point.line = ++lineNumber;
        const QString line = QString::fromUtf8(bytes);
        point.text = quotedFileText(line);
        const std::string where = lineText(point);
        const QStringList parts = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (parts.size() != 2) {
            const std::string count = parts.size() == 1 ? "1 value" : std::to_string(parts.size()) + " values";
            throw std::invalid_argument(invalidFileText(filename, file, where + "it holds " + count + "; " + lineForm));
        }
        // A word read as 0 would change the blur in silence.
        double numbers[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k) {
            const std::string part = "\"" + quotedFileText(parts[k].trimmed()) + "\"";
            const std::optional<double> number = numberIn(parts[k]);
            if (!number) {
                throw std::invalid_argument(
                    invalidFileText(filename, file, where + part + " is not a number; " + lineForm));
            }
            if (beyondSinglePrecision(*number)) {
                throw std::invalid_argument(
                    invalidFileText(filename, file, where + part + " " + singlePrecisionText() + "."));
            }
            numbers[k] = *number;
        }
        point.frequency = static_cast<float>(numbers[0]);
        const auto amplitude = static_cast<float>(numbers[1]);
        point.amplitude = amplitude >= 0.0f ? amplitude : 0.0f;
        points.push_back(std::move(point));
    }
    if (points.size() < 2) {
        const std::string count = points.empty() ? "no line" : "1 line";
        throw std::invalid_argument(
            invalidFileText(filename, file, "holds " + count + ": it must hold at least 2, and " + lineForm));
    }
    std::vector<float> amplitudes;
    for (const FilePoint& point : points) {
        amplitudes.push_back(point.amplitude);
    }
    const std::string reason =
        invalidTableReason(amplitudes, static_cast<double>(points[1].frequency - points[0].frequency));
    if (!reason.empty()) {
        throw std::invalid_argument(invalidFileText(filename, file, "cannot be used. " + reason));
    }
    if (const std::string broken = brokenTableRule(points); !broken.empty()) {
        throw std::invalid_argument(invalidFileText(filename, file, broken));
    }
    // Entry k of the table stands for k * step.
    Fs = meanStep(points);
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
            << "MTF file " << shortenedForMessage(filename.toStdString())
            << " cannot be read (setting mtf.filename; looked for " << filePlacesText()
            << "), the table stored with the blur model is used";
    }
}

// A stored table is used as it is, so it must be an MTF as a detector has one: at least two amplitudes, a step
// between their frequencies, a positive amplitude at zero frequency (the images are divided by it), none below 0
// (it would turn a pattern over) and none above the first: a blur passes no frequency more than the mean, and
// above it the images gain contrast, light that no detector makes. One rule for a stored table whatever its
// model, the file reader's (model 3) included. Amplitudes are held in single precision: one beyond it is named
// as such, not as the infinity it would become.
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
    for (std::size_t k = 0; k < data.size(); ++k) {
        const QJsonValue value = table.at(static_cast<int>(k));
        if (beyondSinglePrecision(value.toDouble())) {
            const std::string key = "data[" + std::to_string(k) + "]";
            throw std::invalid_argument(setting(key, value) + "an amplitude of " + stored + " " +
                                        singlePrecisionText() + ".");
        }
    }
    if (!(data[0] > 0.0f) || !std::isfinite(data[0])) {
        throw std::invalid_argument(setting("data[0]", table.at(0)) + "the amplitude at zero frequency of " + stored +
                                    " must be a number greater than 0: the images are divided by it.");
    }
    for (std::size_t k = 1; k < data.size(); ++k) {
        const float amplitude = data[k];
        if (amplitude >= 0.0f && std::isfinite(amplitude) && amplitude <= data[0]) {
            continue;
        }
        throw std::invalid_argument(setting("data[" + std::to_string(k) + "]", table.at(static_cast<int>(k))) +
                                    "an amplitude of " + stored +
                                    " must be a number of at least 0 and at most the amplitude at zero frequency "
                                    "(mtf.data[0] = " +
                                    numberText(data[0]) + "): a blur passes no frequency more than the mean.");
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
