#include "cmd/CommandLine.h"

#include "cmd/Console.h"
#include "cmd/MatrixListFile.h"
#include "cmd/ProgressPrinter.h"
#include "core/ErrorReporting.h"
#include "core/Logger.h"
#include "core/ThreadTeam.h"
#include "core/Utilities.h"
#include "mesh/MeshManager.h"
#include "renderer/FilteredFlux.h"
#include "renderer/Noise.h"
#include "renderer/OutputFolder.h"
#include "renderer/Renderer.h"
#include "renderer/RunChecks.h"
#include "renderer/RunMemory.h"
#include "renderer/Spectrum.h"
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
#include <iostream>
#include <limits>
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
        // The parser's words quote the option as typed.
        BOOST_LOG_SEV(globalLogger(), error) << escapedControlCharacters(e.what());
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

// Each argument on a line of its own, as typed but for its control characters, escaped as the records escape
// them: an argument's line end would start a line of its own, an escape sequence would recolour the terminal.
void echoArguments(int argc, char* argv[]) {
    for (int i = 0; i < argc; ++i) {
        std::cout << escapedControlCharacters(argv[i]) << '\n';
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
                return escapedControlCharacters(level.string()) + " is a file, not a folder";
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
            BOOST_LOG_SEV(globalLogger(), warning) << "The folder " << escapedControlCharacters(outermost.string())
                                                   << " that the run made could not be removed: " << ec.message();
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
    const std::string said = escapedControlCharacters(quilPath);
    switch (world.load(quilPath, beforeMeshes)) {
    case ReadStatus::CannotOpen:
        BOOST_LOG_SEV(globalLogger(), error) << "Cannot open project file :  " << said;
        return false;
    case ReadStatus::ParseError:
        BOOST_LOG_SEV(globalLogger(), error) << "Project file is not a valid quil file :  " << said;
        return false;
    case ReadStatus::NoHash:
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Project file has no hash, it may have been written by another program: " << said;
        return true;
    case ReadStatus::HashMismatch:
        BOOST_LOG_SEV(globalLogger(), warning)
            << "Project file was modified since it was saved (hash mismatch), running it as it is: " << said;
        return true;
    case ReadStatus::HashValid:
        return true;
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

// Logs the records the checks found since `logged` (refusals at error, warnings at warning, notes at info) and
// moves `logged` past them.
void logRecords(const RunChecks& checks, std::size_t& logged) {
    const std::vector<RunCheckRecord>& records = checks.records();
    for (; logged < records.size(); ++logged) {
        const RunCheckRecord& record = records[logged];
        switch (record.kind) {
        case RunCheckRecord::Kind::Refusal:
            BOOST_LOG_SEV(globalLogger(), error) << record.text;
            break;
        case RunCheckRecord::Kind::Warning:
            BOOST_LOG_SEV(globalLogger(), warning) << record.text;
            break;
        case RunCheckRecord::Kind::Note:
            BOOST_LOG_SEV(globalLogger(), info) << record.text;
            break;
        }
    }
}

// The checks of the project before its report or its run, each stage's records logged as it ends: false when
// one refuses. The project's problems are counted in one closing line; what the run is warned of follows.
bool checkProjectAndBeam(RunChecks& checks, std::size_t& logged) {
    const bool valid = checks.checkProject();
    logRecords(checks, logged);
    if (!valid) {
        const std::size_t count = checks.projectProblems();
        BOOST_LOG_SEV(globalLogger(), error) << "The project cannot be simulated (" << count
                                             << (count == 1 ? " problem" : " problems") << "), nothing was computed";
        return false;
    }
    const bool spectrum = checks.checkSpectrum();
    logRecords(checks, logged);
    const bool beam = spectrum && checks.checkOpenBeam();
    if (beam) {
        checks.warnUnseenMatter();
    }
    logRecords(checks, logged);
    return beam;
}

// Whether the project's settings pass its check, each on its own, before any estimate uses them: a setting out
// of its range (a pixel of 0) would make the estimate say memory where the setting is at fault, and the estimate
// of such a value is no figure of anything. The sample's meshes are judged once they are read.
bool settingsPassTheirCheck(const World& world) {
    World settings = world;
    settings.initialized = true;
    return settings.check(World::CheckScope::SpectrumReport).empty();
}

// Refuses, before any mesh is read, a run whose images and tables with its meshes, weighed from their files,
// cannot fit: the meshes would be read for seconds or minutes, the memory they take held, only for the run
// to be refused. A project whose settings fail their check is refused for them after its meshes are read, by the
// project's check, in its words.
void refuseRunBeforeItsMeshes(const World& world, const MeshFilesWeight& meshes, std::uint64_t startBytes) {
    if (!settingsPassTheirCheck(world)) {
        return;
    }
    RunMemoryEstimate lower = estimateRunMemory(world, startBytes, HitCounting::Skip);
    // Added without wrapping round: an estimate beyond any machine stays so.
    const auto plus = [](std::uint64_t a, std::uint64_t b) {
        return a + std::min(b, std::numeric_limits<std::uint64_t>::max() - a);
    };
    lower.meshBytes = plus(lower.meshBytes, meshes.bytes);
    lower.bytes = plus(lower.bytes, meshes.bytes);
    const AvailableMemory available = availableMemory();
    const RunRoom room{available.bytes, 0, memoryBoundText(available)};
    if (!runMemoryFits(lower, room)) {
        throw std::runtime_error(runMemoryRefusal(world, lower, room,
                                                  "to read, weighed from the headers of " + meshes.filesText(),
                                                  RunProgram::CommandLine) +
                                 "; no mesh was read");
    }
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

// Leftovers in the output folder: temporaries of a killed run go (the lock says no run writes them now);
// images of an earlier run that this one does not write again stay, but the user must know that the folder
// mixes two runs.
void tidyOutputFolder(const SeriesOutput& output, const std::string& outputDirectory) {
    const std::string folder = escapedControlCharacters(outputDirectory);
    const int removed = removeStaleImageTemporaries(outputDirectory);
    if (removed > 0) {
        BOOST_LOG_SEV(globalLogger(), info)
            << "Removed " << removed << " temporary files of an interrupted run from " << folder;
    }
    const int stale = countImagesOfEarlierRuns(outputDirectory, output);
    if (stale > 0) {
        BOOST_LOG_SEV(globalLogger(), warning)
            << "The folder " << folder << " holds " << stale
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
            << "Removed the " << count << " Monte Carlo images (MCS_) of an earlier run from "
            << escapedControlCharacters(outputDirectory)
            << ": they belong to the radiographs this run replaces, which hold no scatter";
    }
}

// The folder the images go to: "projections" beside the project file, unless --projectionDirectory names
// another. A project that names another folder is told so, for a user who would look for the images there.
void logProjectSettings(const World& world, const std::string& outputDirectory) {
    const std::string folder = escapedControlCharacters(outputDirectory);
    BOOST_LOG_SEV(globalLogger(), info) << "projectDirectory=" << escapedControlCharacters(world.projectDir);
    BOOST_LOG_SEV(globalLogger(), info) << "projectionsDirectory=" << folder;
    const fs::path named = fs::absolute(world.projectionsDirectory).lexically_normal();
    if (!world.projectionsDirectory.empty() && named != fs::absolute(outputDirectory).lexically_normal()) {
        BOOST_LOG_SEV(globalLogger(), info)
            << "The project names the projections folder " << escapedControlCharacters(world.projectionsDirectory)
            << ", which QuillonCmd does not use: a run writes its images into " << folder
            << " (--projectionDirectory chooses another)";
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
            createDirectoryIfMissing(folder, "the folder " + escapedControlCharacters(folder.string()) +
                                                 " of --spectrumPrefix");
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

// The projection, reference and dark images of the project, written into outputDirectory, once the run's own
// checks (`checks`, whose records are logged up to `logged`) let it. startBytes: the program's resident set
// before it read the project, which the memory estimate counts.
int computeProjections(World& world, const Options& options, const std::string& outputDirectory, RunChecks& checks,
                       std::size_t& logged, std::uint64_t startBytes) {
    // One matrix per projection: the renderer indexes both lists by projection.
    if (options.projectionMatrices) {
        world.projectionMatrices = readMatrixListFile(*options.projectionMatrices, world.n);
    }
    if (options.transformationMatrices) {
        world.transformationMatrices = readMatrixListFile(*options.transformationMatrices, world.n);
    }
    const SeriesOutput output = seriesOutput(world, checks.spectrum().components.size());
    warnScatterNotSimulated(world);
    // Said before the checks: a sample without area may be out of every view too.
    checks.warnObjectsWithoutArea();
    // The memory first: the views of the search for the sample are the run's, one matrix each. The images the run
    // writes again count as free room; those it leaves (an earlier run's) do not.
    // Each stage's records are logged as it ends, before what the next one logs of its own.
    const auto stage = [&checks, &logged](bool passed) {
        logRecords(checks, logged);
        return passed;
    };
    if (!stage(checks.checkMemory(ProcessMemory{startBytes, false, std::nullopt})) ||
        !stage(checks.checkSampleInView()) ||
        !stage(checks.checkOutputSpace(
            OutputRoom{outputDirectory, replacedImageBytes(outputDirectory, output), std::nullopt}))) {
        return exitFailure;
    }
    // Declared before the lock, which must be released before its folder can go.
    FoldersMadeForTheRun madeFolders(outputDirectory);
    createDirectoryIfMissing(outputDirectory, "the projections folder " + escapedControlCharacters(outputDirectory));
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
    // The sample's footprint the checks made: on a large mesh in many views it is not made a second time.
    renderer.setSampleFootprint(checks.runFootprint());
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
    RunChecks checks(world, options.reportMode() ? RunScope::SpectrumReport : RunScope::Series,
                     RunProgram::CommandLine);
    std::size_t logged = 0;
    if (!checkProjectAndBeam(checks, logged)) {
        return exitFailure;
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
        return reportSpectrumAndNoise(world, checks.spectrum(), options.gpuIds.has_value(), options.spectrumPrefix);
    }
    return computeProjections(world, options, outputDirectory, checks, logged, startBytes);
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
