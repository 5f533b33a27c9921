#include "cmd/CommandLine.h"

#include "cmd/Console.h"
#include "cmd/MatrixListFile.h"
#include "cmd/OutputFolder.h"
#include "cmd/ProgressPrinter.h"
#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/NumbersApart.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"
#include "mesh/MeshManager.h"
#include "renderer/FilteredFlux.h"
#include "renderer/Noise.h"
#include "renderer/OpenBeam.h"
#include "renderer/PhaseSimulation.h"
#include "renderer/Renderer.h"
#include "renderer/RunMemory.h"
#include "renderer/Spectrum.h"
#include "renderer/TubeTable.h"
#include "world/ImageType.h"
#include "world/OutputFolderLock.h"
#include "world/PeriodicTable.h"
#include "world/UnfinishedRun.h"
#include "world/World.h"

#include <QCoreApplication>
#include <QString>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/program_options.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
namespace po = boost::program_options;
using boost::log::trivial::error;
using boost::log::trivial::info;
using boost::log::trivial::warning;

namespace {

const char* const organisationName = "Tarvesk";
const char* const applicationName = "Quillon";
const char* const applicationVersion = QUILLON_VERSION;
const char* const commonLibraryVersion = "1.0.0";

// What the command line asked for.
struct Options {
    bool help = false;
    bool info = false;
    std::optional<std::string> quilPath;
    std::optional<std::string> projectionDirectory;
    std::optional<std::string> projectionMatrices;
    std::optional<std::string> transformationMatrices;
    std::optional<std::string> spectrumPrefix;
    std::optional<int> threads;
    std::optional<std::vector<int>> gpuIds;

    // The spectrum and noise report instead of a run.
    bool reportMode() const { return info || spectrumPrefix.has_value(); }
};

std::string threadsHelp() {
    return "Number of threads used to run the simulation (default: every core of the machine; at most " +
           std::to_string(World::maxThreads) + ").";
}

po::options_description optionsDescription() {
    po::options_description description("Allowed command line options");
    // clang-format off
    description.add_options()
        ("help", "Produce help message")
        ("quilPath", po::value<std::string>(),
         "Set input quil simulation configuration file (also accepted as the first argument, without the "
         "option name).")
        ("projectionDirectory", po::value<std::string>(),
         "Set output projection directory (default: the folder \"projections\" beside the quil file; the "
         "folder the quil file names is not used).")
        ("info", "Print useful information about the simulation without running the simulation.")
        ("projectionMatrices", po::value<std::string>(),
         "File containing a list of projection matrices for each radio.")
        ("transformationMatrices", po::value<std::string>(),
         "File containing a list of scene transformation matrices for each radio.")
        ("spectrumPrefix", po::value<std::string>(),
         "Save the spectrums with the given prefix: <prefix>_full.dat and <prefix>_components.dat (also with "
         "--info; a missing folder is made).")
        ("Nthreads", po::value<int>(), threadsHelp().c_str())
        ("GPUids", po::value<std::vector<int>>()->multitoken(), "Index of the GPUs to use.");
    // clang-format on
    return description;
}

template <class T> std::optional<T> optionalValue(const po::variables_map& variables, const char* name) {
    if (variables.count(name) == 0) {
        return std::nullopt;
    }
    return variables[name].as<T>();
}

// The options of the command line; nothing, after logging the parser's message, when it does not parse
// (unknown option, missing or malformed value, a second positional argument, an option given twice).
std::optional<Options> parseCommandLine(int argc, char* argv[], const po::options_description& description) {
    po::positional_options_description positional;
    positional.add("quilPath", 1);
    po::variables_map variables;
    try {
        po::store(po::command_line_parser(argc, argv).options(description).positional(positional).run(), variables);
        po::notify(variables);
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), error) << e.what();
        return std::nullopt;
    }
    Options options;
    options.help = variables.count("help") != 0;
    options.info = variables.count("info") != 0;
    options.quilPath = optionalValue<std::string>(variables, "quilPath");
    options.projectionDirectory = optionalValue<std::string>(variables, "projectionDirectory");
    options.projectionMatrices = optionalValue<std::string>(variables, "projectionMatrices");
    options.transformationMatrices = optionalValue<std::string>(variables, "transformationMatrices");
    options.spectrumPrefix = optionalValue<std::string>(variables, "spectrumPrefix");
    options.threads = optionalValue<int>(variables, "Nthreads");
    options.gpuIds = optionalValue<std::vector<int>>(variables, "GPUids");
    return options;
}

// False, after saying why, when an option's value cannot be used: a thread count of none, or beyond what
// the thread library can start (tens of thousands end in a crash), and a spectrum prefix that names no
// file. A thread count above the machine's cores runs, with a warning. A report uses no thread of the run: a
// count a run would refuse is said in a warning.
bool checkOptionValues(const Options& options) {
    if (options.spectrumPrefix && options.spectrumPrefix->empty()) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "--spectrumPrefix is empty: give the beginning of the spectrum files' names, such as spectra/tube";
        return false;
    }
    if (!options.threads) {
        return true;
    }
    const int threads = *options.threads;
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    std::string refusal;
    if (threads < 1) {
        refusal = "Nthreads must be at least 1, not " + std::to_string(threads);
    } else if (threads > World::maxThreads) {
        refusal = "--Nthreads " + std::to_string(threads) + " is more than the " + std::to_string(World::maxThreads) +
                  " threads a run may use (this machine has " + std::to_string(cores) + " cores): give at most " +
                  std::to_string(World::maxThreads);
    }
    // A report uses no thread of the run: a count a run refuses is said, and the report goes on.
    if (!refusal.empty() && options.reportMode()) {
        BOOST_LOG_SEV(globalLogger(), warning) << refusal << "; a run would refuse it, the report does not use it";
        return true;
    }
    if (!refusal.empty()) {
        BOOST_LOG_SEV(globalLogger(), error) << refusal;
        return false;
    }
    if (threads > cores && !options.reportMode()) {
        BOOST_LOG_SEV(globalLogger(), warning) << "--Nthreads " << threads << " is more than the " << cores
                                               << " cores of this machine: the threads share them";
    }
    return true;
}

// Before any parallel region: the environment's thread count is bounded, and said when it asks for more.
void boundThreadTeams() {
    const std::string excess = boundDefaultTeam();
    if (!excess.empty()) {
        BOOST_LOG_SEV(globalLogger(), warning) << excess;
    }
}

void logStartBanner() {
    BOOST_LOG_SEV(globalLogger(), info) << "Quillon Command line version " << applicationVersion;
    BOOST_LOG_SEV(globalLogger(), info) << "Built with TarveskCommon version " << commonLibraryVersion;
    BOOST_LOG_SEV(globalLogger(), info) << "============================";
}

void echoArguments(int argc, char* argv[]) {
    for (int i = 0; i < argc; ++i) {
        std::cout << argv[i] << '\n';
    }
}

void logDescription(const po::options_description& description) {
    std::ostringstream text;
    text << description;
    BOOST_LOG_SEV(globalLogger(), info) << text.str();
}

// What stands in the way of making `directory`, in plain words: a file where a folder belongs, or the
// system's reason.
std::string folderProblem(const fs::path& directory, const boost::system::error_code& ec) {
    if (directory.empty()) {
        return "no folder name was given";
    }
    for (fs::path level = directory; !level.empty(); level = level.parent_path()) {
        boost::system::error_code statusError;
        const fs::file_status status = fs::status(level, statusError);
        if (fs::exists(status)) {
            if (!fs::is_directory(status)) {
                return level.string() + " is a file, not a folder";
            }
            break;
        }
    }
    return ec.message();
}

// The folder a user names, in any spelling ("." , "./", "sub/..", "../same", a trailing separator, relative to
// the working directory), as the one folder it is: absolute, the part that exists with its links resolved and
// the rest without "." and ".." steps, without a trailing separator. Boost makes no folder whose name ends in "."
// ("Invalid argument"), and the run's lock, its word on leftover images and its look at the free space must
// see the folder its images go to. An empty name stays empty, for its making to refuse.
fs::path namedFolder(const fs::path& given) {
    if (given.empty()) {
        return given;
    }
    const fs::path absolute = fs::absolute(given);
    boost::system::error_code ec;
    fs::path folder = fs::weakly_canonical(absolute, ec);
    if (ec) {
        folder = absolute.lexically_normal();
    }
    if (folder.filename() == ".") {
        folder = folder.parent_path();
    }
    return folder;
}

// The folder and all its missing parents; raises std::runtime_error "Cannot make <what>: <reason>" when it
// cannot be made.
void createDirectoryIfMissing(const fs::path& directory, const std::string& what) {
    boost::system::error_code ec;
    fs::create_directories(namedFolder(directory), ec);
    if (ec) {
        throw std::runtime_error("Cannot make " + what + ": " + folderProblem(directory, ec));
    }
}

// The outermost of the folders that making `directory` would create; empty when it exists already.
fs::path outermostMissingFolder(const fs::path& directory) {
    fs::path missing;
    for (fs::path level = fs::absolute(directory).lexically_normal(); !level.empty(); level = level.parent_path()) {
        boost::system::error_code ec;
        // Only a level that is surely not there counts: one that cannot be looked at is not the run's to remove.
        if (fs::status(level, ec).type() != fs::file_not_found || level == level.parent_path()) {
            break;
        }
        missing = level;
    }
    return missing;
}

// The folders a run made for its images (or a report for its spectrum files), removed with what they hold
// unless the run completes: a run that fails midway leaves no folder it made. A folder that was there before
// stays, with what it held.
class FoldersMadeForTheRun {
public:
    explicit FoldersMadeForTheRun(const fs::path& directory) : outermost(outermostMissingFolder(directory)) {}
    FoldersMadeForTheRun(const FoldersMadeForTheRun&) = delete;
    FoldersMadeForTheRun& operator=(const FoldersMadeForTheRun&) = delete;
    ~FoldersMadeForTheRun() {
        if (completed || outermost.empty()) {
            return;
        }
        boost::system::error_code ec;
        fs::remove_all(outermost, ec);
        if (ec) {
            BOOST_LOG_SEV(globalLogger(), warning)
                << "The folder " << outermost.string() << " that the run made could not be removed: " << ec.message();
        }
    }
    void keep() { completed = true; }

private:
    fs::path outermost;
    bool completed = false;
};

// The folder of the project file, absolute: the project's "data" folder and its relative output folders
// must not depend on how the path was typed ("p.quil" and "./p.quil" are the same project).
fs::path projectFolderOf(const std::string& quilPath) {
    const fs::path folder = fs::absolute(fs::path(quilPath)).parent_path();
    boost::system::error_code ec;
    const fs::path canonical = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : canonical;
}

// False, after logging why, when there is no project to run: the file cannot be opened or is not a project
// (a damaged file would otherwise run as a default World). A project without hash, or whose hash does not
// match, was changed outside the program: warned about, then run.
bool loadProject(World& world, const std::string& quilPath, const MeshReadGate& beforeMeshes) {
    switch (world.load(quilPath, beforeMeshes)) {
    case ReadStatus::CannotOpen:
        BOOST_LOG_SEV(globalLogger(), error) << "Cannot open project file :  " << quilPath;
        return false;
    case ReadStatus::ParseError:
        BOOST_LOG_SEV(globalLogger(), error) << "Project file is not a valid quil file :  " << quilPath;
        return false;
    case ReadStatus::NoHash:
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Project file has no hash, it may have been written by another program: " << quilPath;
        return true;
    case ReadStatus::HashMismatch:
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Project file was modified since it was saved (hash mismatch), running it as it is: " << quilPath;
        return true;
    case ReadStatus::HashValid:
        return true;
    }
    return true;
}

// The project file's key of a problem of the validity check: the check keys an object's problems by the
// field's name followed by the object's name ("objectSample.scaleAluminium cylinder"), as the editors
// colour their fields; the file holds them under the object's place in the sample and its own key
// ("sampleComponents[0].objectSample.scale"). Objects of the same name share the check's key: the first
// object of that name is meant. Other keys are the file's already.
std::string fileKeyOf(const World& world, const std::string& key) {
    static const std::pair<const char*, const char*> fields[] = {
        {"objectSample.materialName", "material"},   {"objectSample.density", "density"},
        {"objectSample.meshList", "filenames"},      {"objectSample.scale", "scale"},
        {"objectSample.translation", "translation"}, {"objectSample.rotation", "rotation"}};
    for (const auto& [field, fileKey] : fields) {
        if (key.rfind(field, 0) != 0) {
            continue;
        }
        const std::string name = key.substr(std::char_traits<char>::length(field));
        for (std::size_t i = 0; i < world.sampleComponents.size(); ++i) {
            const SampleComponent& component = world.sampleComponents[i];
            const std::string place = "sampleComponents[" + std::to_string(i) + "].";
            if (component.name == name) {
                return place + "objectSample." + fileKey;
            }
            for (std::size_t j = 0; j < component.sampleSubComponents.size(); ++j) {
                if (component.sampleSubComponents[j].name == name) {
                    return place + "sampleSubComponents[" + std::to_string(j) + "].objectSample." + fileKey;
                }
            }
        }
    }
    return key;
}

// A problem of the source's tables: the setting's key and the refusal naming it; an empty key when there is
// none.
struct SourceTableProblem {
    std::string key;
    std::string message;
};

// The refusal of a tube whose voltage, anode angle or thickness lies outside the tube tables, or whose anode
// has no table, naming the setting with its value and the tables' range or anodes; none when the tables hold
// it (or the source is no tube).
SourceTableProblem tubeTableProblem(const World& world) {
    const SourceSettings& source = world.source;
    if (source.type < 1 || source.type > 3) {
        return {};
    }
    const bool transmission = source.type == 3;
    const TubeTableMiss miss =
        tubeTableMiss(transmission ? TubeKind::Transmission : TubeKind::Reflexion, world.resourcesDir,
                      source.anodeCompound, source.voltage, transmission ? source.anodeThickness : source.anodeAngle);
    std::string key;
    std::string value = miss.value;
    switch (miss.setting) {
    case TubeTableMiss::Setting::None:
        return {};
    case TubeTableMiss::Setting::Voltage:
        key = "source.voltage";
        break;
    case TubeTableMiss::Setting::Second:
        key = transmission ? "source.anodeThickness" : "source.anodeAngle";
        break;
    case TubeTableMiss::Setting::Anode:
        key = "source.anodeCompound";
        value = "\"" + shortenedForMessage(source.anodeCompound) + "\"";
        break;
    }
    return {key, "Setting " + key + " = " + value + " (source.type = " + std::to_string(source.type) +
                     "): " + miss.requirement};
}

// The refusal of a tabulated source whose spectrum file does not exist; none otherwise.
SourceTableProblem tabulatedSourceProblem(const World& world) {
    const SourceSettings& source = world.source;
    const fs::path tabulated = fs::path(world.resourcesDir) / "spectrums" / source.name;
    boost::system::error_code ec;
    if (source.type != 0 || (!source.name.empty() && fs::is_regular_file(tabulated, ec))) {
        return {};
    }
    return {"source.name", "Setting source.name = \"" + shortenedForMessage(source.name) +
                               "\": no tabulated spectrum of that name in " +
                               tabulated.parent_path().lexically_normal().string() +
                               " (source.type = 0 reads the spectrum file named by source.name)"};
}

// Whether the validity check said the source-table problem's setting already, or the source's type or
// record, which decide which table is read: the same setting is counted once.
bool saidByTheCheck(const std::map<std::string, std::string>& problems, const std::string& key) {
    return problems.count(key) != 0 || problems.count("source.type") != 0 || problems.count("source") != 0;
}

// False, after one error record per problem and their count, when the World cannot give a meaningful image or
// report (the validity check: no sample, no exposure, numbers the renderer cannot hold, ...; a tube outside its
// tables, a tabulated source without its file). Every record names the
// setting as the project file spells it. What the run is warned of (World::runWarnings) is logged as warnings.
bool checkProject(const World& world, World::CheckScope scope) {
    const std::map<std::string, std::string> problems = world.check(scope);
    for (const auto& [key, message] : problems) {
        const std::string fileKey = fileKeyOf(world, key);
        if (message.find(fileKey) != std::string::npos) {
            BOOST_LOG_SEV(globalLogger(), error) << message;
        } else {
            BOOST_LOG_SEV(globalLogger(), error) << fileKey << ": " << message;
        }
    }
    // The source's tables are judged with the other problems, so that the count says them all.
    std::size_t count = problems.size();
    for (const SourceTableProblem& source : {tubeTableProblem(world), tabulatedSourceProblem(world)}) {
        if (!source.key.empty() && !saidByTheCheck(problems, source.key)) {
            BOOST_LOG_SEV(globalLogger(), error) << source.message;
            ++count;
        }
    }
    if (count > 0) {
        BOOST_LOG_SEV(globalLogger(), error) << "The project cannot be simulated (" << count
                                             << (count == 1 ? " problem" : " problems") << "), nothing was computed";
        return false;
    }
    for (const std::string& message : world.runWarnings(scope)) {
        BOOST_LOG_SEV(globalLogger(), warning) << message;
    }
    return true;
}

// Whether the exception was raised by the system's raise sequence (THROW_WITH_STACKTRACE, the only user of
// Boost's throw location in the program's libraries), which logged its message already: the message is
// then not printed a second time.
bool loggedWhenRaised(const std::exception& e) {
    const auto* traced = dynamic_cast<const boost::exception*>(&e);
    return traced != nullptr && boost::get_error_info<boost::throw_function>(*traced) != nullptr;
}

// The project's spectrum; nothing, after saying which settings, when the source gives none (checkProject has
// refused tube tables and tabulated sources that do not exist): the run would otherwise stop at its first
// image, and the report at once, naming no setting.
std::optional<Spectrum> checkedSpectrum(const World& world) {
    try {
        Spectrum spectrum;
        spectrum.compute(world);
        return spectrum;
    } catch (const std::exception& e) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "The source settings give no spectrum (" << sourceSettingsText(world.source) << ")"
            << (loggedWhenRaised(e) ? ": see the error above" : ": " + std::string(e.what()));
        return std::nullopt;
    }
}

// The open beam's figures of one pixel, for the messages: "X counts above a dark offset of Y counts and a
// dark current of D counts (saturation Z, noise W)", the dark current said when there is one.
std::string openBeamFigures(const OpenBeamSignal& signal) {
    std::ostringstream text;
    // The offset and the saturation are the settings' counts: whole, written whole (4294967296, not 4.29497e+09).
    text << signal.meanCounts << " counts above a dark offset of " << messageNumber(signal.darkOffset) << " counts";
    if (signal.darkCurrent > 0.0) {
        text << " and a dark current of " << signal.darkCurrent << " counts";
    }
    text << " (";
    if (signal.saturation) {
        text << "saturation at " << messageNumber(signal.maxCount) << " counts, ";
    } else {
        text << "noise disabled: no saturation, ";
    }
    text << "noise of " << signal.referenceNoise << " counts)";
    return text.str();
}

// False, after naming the settings of the detection chain with their values, when the open beam gives a
// pixel no counts, figures (fluxes, counts) beyond single precision, or references of one value in every
// pixel: every image would be the dark image, saturated, or hold infinities and NaN. Counts below the dark
// noise or below one count, and counts that saturate on the beam's axis, are warned about once each: the
// sample would drown in the noise, in the rounding or in the saturation.
bool checkOpenBeam(const World& world, const Spectrum& spectrum) {
    const OpenBeamSignal signal = openBeamSignal(world, spectrum);
    const std::string settings = ". The settings that make it: " + openBeamSettingsText(world);
    if (!signal.finite && signal.overflow) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "The open beam of a pixel gives figures beyond single precision (" << signal.meanCounts
            << " counts): the images would hold infinities or NaN" << settings;
        return false;
    }
    if (signal.imageSumOverflows()) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "The open beam of a pixel gives " << signal.largestFigure
            << " photons, electrons or counts, whose sum over the " << world.width << " x " << world.height
            << " image, as the blur's transform forms it, is beyond single precision: the images would hold infinities "
               "or NaN"
            << settings;
        return false;
    }
    if (!signal.finite) {
        // Tiny factors give fluxes that underflow to 0, and the chain's ratios of them are not numbers.
        BOOST_LOG_SEV(globalLogger(), error)
            << "The open beam of a pixel gives figures below the smallest numbers of single precision ("
            << signal.meanCounts << " counts): they underflow to 0, the images would hold no signal or NaN" << settings;
        return false;
    }
    if (!signal.usable()) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "The open beam gives a pixel no counts: the images would hold no signal" << settings;
        return false;
    }
    if (signal.constantReferences()) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "Every pixel of the reference images would hold the same value: the open beam gives a pixel "
            << openBeamFigures(signal)
            << (signal.saturates() ? ", saturated everywhere" : ", lost in the rounding of the offset")
            << ": the images would hold no signal" << settings;
        return false;
    }
    if (signal.belowDarkNoise()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The open beam gives a pixel " << signal.meanCounts << " counts, below the dark noise of "
            << signal.darkNoise << " counts: the sample will hardly be seen in the images" << settings;
    }
    if (signal.belowOneCount()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The open beam gives a pixel less than one count: " << openBeamFigures(signal)
            << ": the sample will hardly be seen in the images" << settings;
    }
    if (signal.saturates()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The open beam saturates the camera: " << openBeamFigures(signal)
            << ": the references and the sample's brighter parts are clipped at screen.maxCount" << settings;
    }
    return true;
}

// Objects and filters whose matter cannot change a pixel would be missing from the images without a word:
// each is warned about, judged at every energy the detector sees.
void warnInvisibleMatter(const World& world, const Spectrum& spectrum) {
    const std::vector<float> detected = spectrum.getDetectedSpectrum();
    std::vector<double> wavelengths;
    for (std::size_t i = 0; i < detected.size() && i < spectrum.energies.size(); ++i) {
        if (detected[i] > 0.0f) {
            wavelengths.push_back(photonWavelength(spectrum.energies[i]));
        }
    }
    for (const std::string& message : world.invisibleMatter(wavelengths)) {
        BOOST_LOG_SEV(globalLogger(), warning) << message;
    }
}

// The names of the sample's objects (components, each followed by its sub-components) for which `chosen`
// holds of their place in that order, joined with ", ".
std::string objectNames(const World& world, const std::function<bool(std::size_t)>& chosen) {
    std::string names;
    std::size_t i = 0;
    const auto add = [&](const std::string& name) {
        if (chosen(i++)) {
            names += (names.empty() ? "" : ", ") + name;
        }
    };
    for (const SampleComponent& component : world.sampleComponents) {
        add(component.name);
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            add(sub.name);
        }
    }
    return names;
}

// Whether the focal spot's offset from the beam axis (source.pos_x, pos_y) is what takes the whole sample out
// of the views: with the spot on the axis, some object would be in view. Its own projections only: matrix
// files given to the run do not move with the spot.
bool sourcePositionHidesTheSample(const World& world) {
    if ((world.source.pos_x == 0.0 && world.source.pos_y == 0.0) || !world.projectionMatrices.empty()) {
        return false;
    }
    World centred = world;
    centred.source.pos_x = 0.0;
    centred.source.pos_y = 0.0;
    Spectrum spectrum;
    const std::vector<ObjectInViews> where = objectsInView(centred, reachingField(centred, spectrum));
    return std::any_of(where.begin(), where.end(), [](const ObjectInViews& w) { return w.inView; });
}

std::string sourcePositionAdvice(const SourceSettings& source) {
    std::ostringstream text;
    text << ". The source's position takes the sample out of view: source.pos_x = " << source.pos_x
         << " and source.pos_y = " << source.pos_y << " m from the beam axis; with the source on the axis the "
         << "sample would be in the images";
    return text.str();
}

// Where a triangle must fall to be in the images: on the detector, or past its borders where the blurs and
// the fringes reach its pixels from (`field`, reachingField).
std::string placesInTheImages(const DetectorField& field) {
    if (!field.hasMargin()) {
        return "falls on the detector";
    }
    std::ostringstream text;
    text << "falls on the detector or within the reach of the blurs and fringes past its borders (" << field.offsetX
         << ", " << field.width - field.detectorWidth - field.offsetX << ", " << field.offsetY << " and "
         << field.height - field.detectorHeight - field.offsetY << " pixels left, right, top and bottom)";
    return text.str();
}

// False, after naming the objects, when no triangle of the sample has an image on the detector or within the
// reach of the blurs and fringes past its borders, between the source and the detector, in any view: the run
// would write images of the open beam alone. Objects in no view, and objects partly beyond the detector plane
// or behind the source plane, whose part between the two planes alone is in the images, are warned about once
// each.
bool checkSampleInView(const World& world) {
    Spectrum spectrum;
    const DetectorField field = reachingField(world, spectrum);
    const std::vector<ObjectInViews> where = objectsInView(world, field);
    const auto seen = static_cast<std::size_t>(
        std::count_if(where.begin(), where.end(), [](const ObjectInViews& w) { return w.inView; }));
    const auto outOfView = [&where](std::size_t i) { return !where[i].inView; };
    const std::string why = " (what lies beyond the detector or behind the source is in no image, and a "
                            "sub-component shows only inside its parent)";
    const std::string advice = ". Look at the objects' scale and translation, at d0 and d1, and at the matrix files";
    if (seen == 0) {
        // Judged before the record: the look at the centred source logs records of its own.
        const std::string cause = sourcePositionHidesTheSample(world) ? sourcePositionAdvice(world.source) : advice;
        BOOST_LOG_SEV(globalLogger(), error)
            << "No triangle of the sample (" << objectNames(world, outOfView) << ") " << placesInTheImages(field)
            << " in any view of the run" << why << ": the images would show no sample" << cause;
        return false;
    }
    if (seen < where.size()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "No triangle of the objects " << objectNames(world, outOfView) << " " << placesInTheImages(field)
            << " in any view of the run" << why << ": they are in none of the images" << advice;
    }
    const std::string partly =
        objectNames(world, [&where](std::size_t i) { return where[i].inView && where[i].leavesBeam; });
    if (!partly.empty()) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The objects " << partly
            << " lie partly beyond the detector plane or behind the source plane in some view of the run: that part "
               "is in none of the images, only their part between the two planes is"
            << advice;
    }
    return true;
}

// Objects whose triangles all lie flat on a line or a point cast no shadow: the images show nothing of
// them. Warned about once, naming them; with every object so, the images are those of the open beam.
void warnObjectsWithoutArea(const World& world) {
    std::vector<bool> flat;
    const auto hasNoArea = [](const ObjectSample& object) {
        return !object.meshes.empty() && std::none_of(object.meshes.begin(), object.meshes.end(),
                                                      [](const auto& entry) { return entry.second->hasArea(); });
    };
    for (const SampleComponent& component : world.sampleComponents) {
        flat.push_back(hasNoArea(component.objectSample));
        for (const SampleSubComponent& sub : component.sampleSubComponents) {
            flat.push_back(hasNoArea(sub.objectSample));
        }
    }
    const auto count = static_cast<std::size_t>(std::count(flat.begin(), flat.end(), true));
    if (count == 0) {
        return;
    }
    BOOST_LOG_SEV(globalLogger(), warning)
        << "The triangles of the objects " << objectNames(world, [&flat](std::size_t i) { return flat[i]; })
        << " have no area (the corners of each lie on one line or at one point): "
        << (count == flat.size() ? "the sample casts no shadow and the images would show no sample"
                                 : "they cast no shadow and are in none of the images")
        << ". Look at their mesh files";
}

// What the run writes, by file-name prefix (see Renderer::computeAll), with the per-component images of the
// projections and references when it saves them (one per spectrum component).
SeriesOutput seriesOutput(const World& world, std::size_t spectrumComponents) {
    const SeriesImages written = seriesWritten(world);
    SeriesOutput output;
    output.counts = {{"proj_", written.projections}, {"ref_", written.references}, {"dark_", written.darks}};
    output.componentsPerImage = world.saveImageComponentsSeparately ? static_cast<int>(spectrumComponents) : 0;
    return output;
}

// What the run needs beyond the program as it started, its meshes included.
double bytesToAllocate(const RunMemoryEstimate& estimate) {
    return static_cast<double>(estimate.bytes) - static_cast<double>(estimate.startBytes);
}

// The memory the run has to itself: what is available now and the meshes it read, which the memory available
// now already counts as taken; each mesh counts once, in the need.
struct RunRoom {
    std::uint64_t availableNow = 0; // 0: the system does not say
    std::uint64_t meshBytes = 0;
    double total() const { return static_cast<double>(availableNow) + static_cast<double>(meshBytes); }
    double usable() const { return usableMemoryShare * total(); }
    bool known() const { return availableNow != 0; }
    bool holds(const RunMemoryEstimate& estimate) const { return !known() || bytesToAllocate(estimate) <= usable(); }
};

// Why the run is refused; `meshes` says whether its meshes are read already, or weighed from their files.
std::string refusalText(const World& world, const RunMemoryEstimate& estimate, const RunRoom& room,
                        const std::string& meshes) {
    std::ostringstream text;
    text << "The run needs " << (estimate.hitsCounted ? "up to " : "at least ") << gigabytes(estimate.bytes)
         << " of memory" << (estimate.hitsCounted ? "" : " before its hit lists") << ", "
         << gigabytes(static_cast<std::uint64_t>(bytesToAllocate(estimate))) << " beyond the program itself ("
         << gigabytes(estimate.meshBytes) << " of meshes " << meshes << "), more than the "
         << gigabytes(static_cast<std::uint64_t>(room.usable())) << " it can use of the "
         << gigabytes(static_cast<std::uint64_t>(room.total())) << " it has (" << gigabytes(room.availableNow)
         << " available now" << (room.meshBytes > 0 ? " and the meshes it holds" : "") << "): width " << world.width
         << " x height " << world.height << " pixels on " << estimate.threads << " threads ("
         << gigabytes(estimate.perSlotBytes) << " each) with " << estimate.objects << " sample objects, "
         << gigabytes(estimate.sharedBytes) << " of detector tables and spectrum components, "
         << gigabytes(estimate.matrixBytes) << " of matrices for n = " << world.n
         << " projections: lower the width, the height, n or --Nthreads";
    return text.str();
}

const std::string meshesRead = "already read";

// Refuses, before any mesh is read, a run whose images and tables with its meshes, weighed from their files,
// cannot fit: the meshes would be read for seconds or minutes, the memory they take held, only for the run
// to be refused.
void refuseRunBeforeItsMeshes(const World& world, const MeshFilesWeight& meshes, std::uint64_t startBytes) {
    RunMemoryEstimate lower = estimateRunMemory(world, startBytes, HitCounting::Skip);
    lower.meshBytes += meshes.bytes;
    lower.bytes += meshes.bytes;
    const RunRoom room{availableMemoryBytes(), 0};
    if (!room.holds(lower)) {
        throw std::runtime_error(
            refusalText(world, lower, room, "to read, weighed from the headers of " + meshes.filesText()) +
            "; no mesh was read");
    }
}

// False, after saying why, when the run would need more memory than the machine can give now: it would
// swap for hours, be killed half-way or end in an allocation failure instead of failing at once. The
// images and tables alone are weighed first: a run they already rule out is refused without counting the
// hits of its views.
bool checkRunMemory(const World& world, std::uint64_t startBytes) {
    const std::uint64_t available = availableMemoryBytes();
    const RunMemoryEstimate lower = estimateRunMemory(world, startBytes, HitCounting::Skip);
    const RunRoom room{available, lower.meshBytes};
    if (!room.holds(lower)) {
        BOOST_LOG_SEV(globalLogger(), error) << refusalText(world, lower, room, meshesRead);
        return false;
    }
    const RunMemoryEstimate estimate = estimateRunMemory(world, startBytes, HitCounting::Count);
    BOOST_LOG_SEV(globalLogger(), info) << "The run needs up to " << gigabytes(estimate.bytes) << " of memory ("
                                        << estimate.threads << " threads of " << gigabytes(estimate.perSlotBytes)
                                        << ", of which " << gigabytes(estimate.hitListBytes)
                                        << " of hit lists counted in " << estimate.countedViews << " of "
                                        << estimate.views << " views; " << gigabytes(estimate.sharedBytes)
                                        << " shared, " << gigabytes(estimate.matrixBytes) << " of matrices, "
                                        << gigabytes(estimate.meshBytes) << " of meshes already loaded, "
                                        << gigabytes(estimate.startBytes) << " of the program as it started); "
                                        << gigabytes(available) << " are available now besides the meshes";
    if (room.holds(estimate)) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), error) << refusalText(world, estimate, room, meshesRead);
    return false;
}

// A memory limit from the environment that is no limit, or that leaves the program nothing, refuses the run
// or report: ignored, it would plan on the whole machine's memory, the one thing the variable is set against.
bool checkMemoryLimit(std::uint64_t startBytes) {
    std::string problem;
    const std::optional<std::uint64_t> limit = environmentMemoryLimit(problem);
    if (!problem.empty()) {
        BOOST_LOG_SEV(globalLogger(), error) << memoryLimitVariableProblem();
        return false;
    }
    if (limit && *limit <= startBytes) {
        BOOST_LOG_SEV(globalLogger(), error)
            << "The environment variable " << memoryLimitVariableText() << " leaves the program no memory: it holds "
            << gigabytes(startBytes) << " before it reads the project; give it more bytes, or unset it";
        return false;
    }
    return true;
}

// False, after saying why, when the images cannot fit in the free space of the output folder's file
// system: the run would fill the disk and stop with a write failure hours later. The images the run writes
// again count as free room; those it leaves (an earlier run's) do not.
bool checkOutputSpace(const World& world, const SeriesOutput& output, const std::string& outputDirectory) {
    const std::uint64_t needed = seriesOutputBytes(output, world.width, world.height);
    const std::optional<std::uint64_t> free = freeDiskBytes(outputDirectory);
    if (!free) {
        return true; // a folder that cannot be made is said when it is made
    }
    const std::uint64_t replaced = replacedImageBytes(outputDirectory, output);
    const std::uint64_t room = *free + std::min(replaced, std::numeric_limits<std::uint64_t>::max() - *free);
    if (needed <= room) {
        return true;
    }
    BOOST_LOG_SEV(globalLogger(), error)
        << "The images of the run need up to " << gigabytes(needed) << " (n = " << world.n
        << " projections, Nrefs = " << world.Nrefs << " references and Ndarks = " << world.Ndarks << " dark images of "
        << world.width << " x " << world.height << " pixels as uncompressed floats"
        << (output.componentsPerImage > 0 ? ", each projection and reference also per component" : "")
        << "), more than the " << gigabytes(room) << " free in " << outputDirectory
        << ": free some space, choose another --projectionDirectory or lower n, Nrefs or Ndarks";
    return false;
}

// Leftovers in the output folder: temporaries of a killed run go (the lock says no run writes them now);
// images of an earlier run that this one does not write again stay, but the user must know that the folder
// mixes two runs.
void tidyOutputFolder(const SeriesOutput& output, const std::string& outputDirectory) {
    const int removed = removeStaleImageTemporaries(outputDirectory);
    if (removed > 0) {
        BOOST_LOG_SEV(globalLogger(), info)
            << "Removed " << removed << " temporary files of an interrupted run from " << outputDirectory;
    }
    const int stale = countImagesOfEarlierRuns(outputDirectory, output);
    if (stale > 0) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The folder " << outputDirectory << " holds " << stale
            << " proj_, ref_ or dark_ images of an earlier run (per-component images included) that this run does "
               "not write again; they are left as they are";
    }
}

// The radiographs this run writes hold no scatter: the Monte Carlo images a desktop run left beside the old ones
// go, as that program's own run deletes them with its old images.
void removeScatterOfEarlierRuns(World& world, const std::string& outputDirectory) {
    const std::size_t count = world.monteCarloImagesIn(outputDirectory).size();
    if (count > 0 && world.removeMonteCarloImages(outputDirectory)) {
        BOOST_LOG_SEV(globalLogger(), info)
            << "Removed the " << count << " Monte Carlo images (MCS_) of an earlier run from " << outputDirectory
            << ": they belong to the radiographs this run replaces, which hold no scatter";
    }
}

// The folder the images go to: "projections" beside the project file, unless --projectionDirectory names
// another. A project that names another folder is told so, for a user who would look for the images there.
void logProjectSettings(const World& world, const std::string& outputDirectory) {
    BOOST_LOG_SEV(globalLogger(), info) << "projectDirectory=" << world.projectDir;
    BOOST_LOG_SEV(globalLogger(), info) << "projectionsDirectory=" << outputDirectory;
    const fs::path named = fs::absolute(world.projectionsDirectory).lexically_normal();
    if (!world.projectionsDirectory.empty() && named != fs::absolute(outputDirectory).lexically_normal()) {
        BOOST_LOG_SEV(globalLogger(), info) << "The project names the projections folder " << world.projectionsDirectory
                                            << ", which QuillonCmd does not use: a run writes its images into "
                                            << outputDirectory << " (--projectionDirectory chooses another)";
    }
    BOOST_LOG_SEV(globalLogger(), info) << "ObjectSource = " << world.d0;
    BOOST_LOG_SEV(globalLogger(), info) << "ObjectDetectorDistance = " << world.d1;
}

// Energies in eV as the component stores them; single-precision values widened to double for printing.
void logComponent(std::size_t index, const SpectrumComponent& component) {
    QuillonLogger& log = globalLogger();
    const auto wide = [](float value) { return static_cast<double>(value); };
    BOOST_LOG_SEV(log, info) << "\tComponent index = " << index;
    BOOST_LOG_SEV(log, info) << "\t\t Energy bounds = [" << wide(component.startEnergy) << ","
                             << wide(component.stopEnergy) << "]";
    BOOST_LOG_SEV(log, info) << "\t\t Average energy = " << wide(component.averageEnergy);
    BOOST_LOG_SEV(log, info) << "\t\t Flux = " << wide(component.sourceFlux);
    BOOST_LOG_SEV(log, info) << "\t\t Flux filtered = " << wide(component.filteredFlux);
    BOOST_LOG_SEV(log, info) << "\t\t Flux detected (X rays) = " << wide(component.detectedXFlux);
    BOOST_LOG_SEV(log, info) << "\t\t Flux detected (optical photons) = " << wide(component.electronFlux);
    BOOST_LOG_SEV(log, info) << "\t\t Detection efficiency = " << wide(component.detectionEfficiency);
    BOOST_LOG_SEV(log, info) << "\t\t Counts = " << wide(component.counts);
}

// The spectrum and noise figures of the project, of its computed spectrum; with a prefix, also the
// spectrum's two text files.
int reportSpectrumAndNoise(const World& world, const Spectrum& spectrum, bool useGpu,
                           const std::optional<std::string>& savePrefix) {
    Noise noise;
    noise.init(world, useGpu, spectrum.components);

    const double counts = spectrum.getTotalCounts();
    const double noiseCounts = noise.countNoise;
    BOOST_LOG_SEV(globalLogger(), info) << "DetectedCount (ADU)= " << counts;
    BOOST_LOG_SEV(globalLogger(), info) << "Noise (ADU) = " << noiseCounts;
    BOOST_LOG_SEV(globalLogger(), info) << "Noise (%) = " << noiseCounts * 100.0 / counts;
    BOOST_LOG_SEV(globalLogger(), info) << "PSF noise reduction = " << static_cast<double>(noise.psfNoiseReduction);
    BOOST_LOG_SEV(globalLogger(), info) << "#### Spectrum samples info #### ";
    for (std::size_t i = 0; i < spectrum.components.size(); ++i) {
        logComponent(i, spectrum.components[i]);
    }

    if (savePrefix) {
        // The prefix's folder is made as the projections folder is (relative to the working directory), and
        // removed again when a file cannot be written.
        const fs::path folder = fs::path(*savePrefix).parent_path();
        FoldersMadeForTheRun madeFolders(folder);
        if (!folder.empty()) {
            createDirectoryIfMissing(folder, "the folder " + folder.string() + " of --spectrumPrefix");
        }
        spectrum.saveFullSpectrum(*savePrefix + "_full.dat");
        spectrum.saveComponents(*savePrefix + "_components.dat");
        madeFolders.keep();
    }
    return exitSuccess;
}

// The program renders the radiographs alone: the Monte Carlo scatter is the desktop program's (its runs add
// it to their radiographs). A project that asks for it is told so rather than written without it in silence.
void warnScatterNotSimulated(const World& world) {
    if (world.scatterSimulationEnabled) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Setting scatterSimulationEnabled = true: QuillonCmd simulates no Monte Carlo scatter, the images are "
               "written without it; the desktop program's run adds it";
    }
}

// The series is whole: the record of an unfinished run goes, unless the project asks for the scatter this
// program does not add. The record then says so, for the desktop program to say it over these images.
void noteWholeSeries(const World& world, const std::string& outputDirectory) {
    if (!world.scatterSimulationEnabled) {
        clearUnfinishedRun(outputDirectory);
        return;
    }
    UnfinishedRun run = UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, world);
    run.stage = RunStage::WithoutScatter;
    markUnfinishedRun(outputDirectory, run);
}

// The projection, reference and dark images of the project, written into outputDirectory.
// startBytes: the program's peak resident set before it read the project, which the memory estimate counts.
int computeProjections(World& world, const Options& options, const std::string& outputDirectory,
                       const Spectrum& spectrum, std::uint64_t startBytes) {
    // One matrix per projection: the renderer indexes both lists by projection.
    if (options.projectionMatrices) {
        world.projectionMatrices = readMatrixListFile(*options.projectionMatrices, world.n);
    }
    if (options.transformationMatrices) {
        world.transformationMatrices = readMatrixListFile(*options.transformationMatrices, world.n);
    }
    const SeriesOutput output = seriesOutput(world, spectrum.components.size());
    warnScatterNotSimulated(world);
    // Said before the checks: a sample without area may be out of every view too.
    warnObjectsWithoutArea(world);
    // The memory first: the views of the search for the sample are the run's, one matrix each.
    if (!checkRunMemory(world, startBytes) || !checkSampleInView(world) ||
        !checkOutputSpace(world, output, outputDirectory)) {
        return exitFailure;
    }
    // Declared before the lock, which must be released before its folder can go.
    FoldersMadeForTheRun madeFolders(outputDirectory);
    createDirectoryIfMissing(outputDirectory, "the projections folder " + outputDirectory);
    std::optional<OutputFolderLock> lock;
    try {
        lock.emplace(outputDirectory, FileLock::Create::IfMissing, OutputFolderUser::CommandLineSimulation);
    } catch (const OutputFolderInUse& busy) {
        // Another run made the folder meanwhile and writes there: it is that run's, never this one's to remove.
        madeFolders.keep();
        throw std::runtime_error(std::string(busy.what()) +
                                 "; wait for it to end or choose another --projectionDirectory");
    }
    tidyOutputFolder(output, outputDirectory);
    // The run rewrites the series: the mean images and processed stack made from the old one go, as the
    // desktop program's run deletes them, so that no reconstruction takes them for the new images.
    world.removeReconstructionInputs(outputDirectory);
    removeScatterOfEarlierRuns(world, outputDirectory);
    // Until the series is whole, the folder says that its images are those of a run that did not finish (the
    // desktop program tells its user so): a kill or a failure leaves the record.
    markUnfinishedRun(outputDirectory, UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, world));

    Renderer renderer(world);
    renderer.setOutputExtension("tif");
    ProgressPrinter printer(standardOutput(), ProgressPrinter::Clock::now());
    renderer.setProgressCallback([&printer](int current, int done, int total, double runTime, int step) {
        printer(current, done, total, runTime, step);
    });
    // The progress line ends before any later record, also when the run stops on an error.
    const struct LineEnd {
        ProgressPrinter& printer;
        ~LineEnd() { printer.finish(); }
    } lineEnd{printer};
    renderer.computeAll(outputDirectory + "/");
    noteWholeSeries(world, outputDirectory);
    madeFolders.keep();
    return exitSuccess;
}

// Everything after the application object: resources, options, project, then the report or the run.
int runWithApplication(int argc, char* argv[]) {
    const std::string resourcesDir = findResourcesDirectory(QCoreApplication::applicationDirPath().toStdString());
    if (resourcesDir.empty()) {
        BOOST_LOG_SEV(globalLogger(), error) << "Simulation resources not found.\nPlease contact Tarvesk!";
        return exitHelp;
    }

    const po::options_description description = optionsDescription();
    const std::optional<Options> parsed = parseCommandLine(argc, argv, description);
    if (!parsed) {
        return exitFailure;
    }
    const Options& options = *parsed;
    if (options.help) {
        logDescription(description);
        return exitHelp;
    }
    if (!options.quilPath) {
        BOOST_LOG_SEV(globalLogger(), error) << "Please setup quilPath argument";
        logDescription(description);
        return exitFailure;
    }
    if (!checkOptionValues(options)) {
        return exitFailure;
    }

    // The program as it started (its code, the libraries', the application object): a run holds it too. Its
    // resident set now, not its peak so far: started by posix_spawn or vfork (a script's subprocess), a
    // program's peak begins as its parent's, which would count against the limit and in every estimate.
    const std::uint64_t startBytes = residentBytes();
    if (!checkMemoryLimit(startBytes)) {
        return exitFailure;
    }
    const std::string& quilPath = *options.quilPath;
    const fs::path projectDirectory = projectFolderOf(quilPath);
    std::string outputDirectory = (projectDirectory / "projections").string();

    PeriodicTable::getInstance(false).load(resourcesDir);
    // The same material names as the desktop program: its builtin catalogue and the user's.
    PeriodicTable::getInstance(true).loadCompositeMaterials(
        fs::path(resourcesDir) / "elements" / "predefined_composite.csv",
        applicationDataPath("Tarvesk", "Quillon") / "elements" / "predefined_composite.csv", false);
    MeshManager::getInstance().reset((projectDirectory / "data").string(), resourcesDir + "/meshes");

    World world;
    world.setDirectories(resourcesDir, projectDirectory.string());
    // The threads and devices of the run before the project is read: its memory is weighed before its meshes.
    if (options.threads && !options.reportMode()) {
        world.setNcpu(*options.threads, false); // within its bounds: checkOptionValues
    }
    if (options.gpuIds) {
        world.setGPUids(*options.gpuIds, false);
    }
    // Every loop of the run keeps to its threads, from the meshes' reading to the last image written: a user who
    // gives one thread, to share the machine, gets one busy core.
    const DefaultTeamBound team(world.getNcpu());
    MeshReadGate beforeMeshes;
    if (!options.reportMode()) {
        beforeMeshes = [startBytes](const World& read, const MeshFilesWeight& meshes) {
            refuseRunBeforeItsMeshes(read, meshes, startBytes);
        };
    }
    if (!loadProject(world, quilPath, beforeMeshes)) {
        return exitFailure;
    }
    world.initialized = true; // a loaded project: the validity check applies
    for (const std::string& message : world.meshesNotClosed()) {
        BOOST_LOG_SEV(globalLogger(), warning) << message;
    }
    // A report needs no sample: a user asking for a tube's spectrum need not invent one.
    if (!checkProject(world,
                      options.reportMode() ? World::CheckScope::SpectrumReport : World::CheckScope::Simulation)) {
        return exitFailure;
    }
    const std::optional<Spectrum> spectrum = checkedSpectrum(world);
    if (!spectrum || !checkOpenBeam(world, *spectrum)) {
        return exitFailure;
    }
    warnInvisibleMatter(world, *spectrum);
    if (const std::string fringes = unresolvedFringesWarning(world, spectrum->components); !fringes.empty()) {
        BOOST_LOG_SEV(globalLogger(), warning) << fringes;
    }
    // Without the option, the images go to "projections" beside the project file whatever folder the
    // project names; the World keeps the project's value. The folder is made only once a run is sure to
    // start: a report, or a refused run, leaves nothing behind.
    if (options.projectionDirectory) {
        outputDirectory = namedFolder(*options.projectionDirectory).string();
        world.projectionsDirectory = outputDirectory;
    }
    logProjectSettings(world, outputDirectory);

    if (options.reportMode()) {
        // With a prefix the spectrum files are written, with "info" too: the user asked for them.
        return reportSpectrumAndNoise(world, *spectrum, options.gpuIds.has_value(), options.spectrumPrefix);
    }
    return computeProjections(world, options, outputDirectory, *spectrum, startBytes);
}

} // namespace

std::string findResourcesDirectory(const std::string& applicationDir) {
    for (const char* relative : {"/../resources", "/../../resources"}) {
        const std::string candidate = applicationDir + relative;
        boost::system::error_code ec;
        if (fs::is_directory(candidate, ec)) {
            return candidate;
        }
    }
    return "";
}

int runQuillonCmd(int argc, char* argv[]) {
    ignoreFileSizeLimitSignal();
    // The console shows the user's words, each record on a line of its own: a failure's stack trace is for
    // a debug log, which this program does not write.
    const ConsoleLogSink consoleSink(standardOutput());
    setStackTraceSeverity(boost::log::trivial::debug);
    try {
        logStartBanner();
        echoArguments(argc, argv);
        boundThreadTeams();
        // A core application: batch runs happen on machines without a display, where a widgets
        // application would abort.
        QCoreApplication application(argc, argv);
        QCoreApplication::setOrganizationName(organisationName);
        QCoreApplication::setApplicationName(applicationName);
        QCoreApplication::setApplicationVersion(applicationVersion);
        installFilteredFluxProvider();
        return runWithApplication(argc, argv);
    } catch (const std::bad_alloc&) {
        // The run's bounds are checked before anything large is allocated; what is left is the machine
        // running short meanwhile.
        BOOST_LOG_SEV(globalLogger(), error)
            << "Out of memory: the machine could not give the run the memory it needed; nothing more was computed";
    } catch (const std::exception& e) {
        if (loggedWhenRaised(e)) {
            BOOST_LOG_SEV(globalLogger(), error) << "The run stopped on the error above";
        } else {
            BOOST_LOG_SEV(globalLogger(), error) << e.what();
        }
    } catch (...) {
        BOOST_LOG_SEV(globalLogger(), error) << "Unknown error, the run stopped";
    }
    return exitFailure;
}
