#include "renderer/RunChecks.h"

#include "core/NumbersApart.h"
#include "core/Utilities.h"
#include "mesh/Mesh.h"
#include "renderer/OpenBeam.h"
#include "renderer/PhaseSimulation.h"
#include "renderer/Renderer.h"
#include "renderer/TubeTable.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/throw_exception.hpp>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

namespace fs = boost::filesystem;

namespace {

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
                               escapedControlCharacters(tabulated.parent_path().lexically_normal().string()) +
                               " (source.type = 0 reads the spectrum file named by source.name)"};
}

// Whether the validity check said the source-table problem's setting already, or the source's type or
// record, which decide which table is read: the same setting is counted once.
bool saidByTheCheck(const std::map<std::string, std::string>& problems, const std::string& key) {
    return problems.count(key) != 0 || problems.count("source.type") != 0 || problems.count("source") != 0;
}

// Whether the exception was raised by the system's raise sequence (THROW_WITH_STACKTRACE), which logged its
// message already.
bool loggedWhenRaised(const std::exception& e) {
    const auto* traced = dynamic_cast<const boost::exception*>(&e);
    return traced != nullptr && boost::get_error_info<boost::throw_function>(*traced) != nullptr;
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
// of the views: with the spot on the axis, some object would be in view. Its own projections only: matrices
// given to the run do not move with the spot.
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

// What the run needs beyond the resident set it starts from, its meshes included unless that set holds them.
double bytesToAllocate(const RunMemoryEstimate& estimate, bool meshesHeld) {
    return static_cast<double>(estimate.bytes) - static_cast<double>(estimate.startBytes) -
           (meshesHeld ? static_cast<double>(estimate.meshBytes) : 0.0);
}

const std::string meshesRead = "already read";

// The setting a user lowers for fewer threads, and chooses another output folder with.
std::string threadsSetting(RunProgram program) {
    return program == RunProgram::CommandLine ? "--Nthreads" : "the Number of threads of the Advanced settings";
}

// The settings whose lowering makes the run need less memory: n when there is more than one view, the thread
// count when the run has more than one thread (a preview has one view on one thread: neither helps there).
std::string memoryAdvice(const World& world, const RunMemoryEstimate& estimate, RunProgram program) {
    std::vector<std::string> settings{"the width", "the height"};
    if (world.n > 1) {
        settings.emplace_back("n");
    }
    if (estimate.threads > 1) {
        settings.push_back(threadsSetting(program));
    }
    std::string text = "lower " + settings.front();
    for (std::size_t i = 1; i < settings.size(); ++i) {
        text += (i + 1 == settings.size() ? " or " : ", ") + settings[i];
    }
    return text;
}

std::string otherFolderAdvice(RunProgram program) {
    return program == RunProgram::CommandLine ? "choose another --projectionDirectory"
                                              : "choose another projections folder";
}

} // namespace

double RunRoom::usable() const {
    return usableMemoryShare * total();
}

bool runMemoryFits(const RunMemoryEstimate& estimate, const RunRoom& room, bool meshesHeld) {
    return !room.known() || bytesToAllocate(estimate, meshesHeld) <= room.usable();
}

std::string runMemoryRefusal(const World& world, const RunMemoryEstimate& estimate, const RunRoom& room,
                             const std::string& meshes, RunProgram program, bool meshesHeld) {
    std::ostringstream text;
    text << "The run needs " << (estimate.hitsCounted ? "up to " : "at least ") << gigabytes(estimate.bytes)
         << " of memory" << (estimate.hitsCounted ? "" : " before its hit lists") << ", "
         << gigabytes(static_cast<std::uint64_t>(bytesToAllocate(estimate, meshesHeld)));
    if (meshesHeld) {
        // The program holds the project with its meshes already: what the run takes is on top of it.
        text << " on top of the " << gigabytes(estimate.startBytes) << " the program holds now ("
             << gigabytes(estimate.meshBytes) << " of it meshes), more than the "
             << gigabytes(static_cast<std::uint64_t>(room.usable())) << " it can use of the "
             << gigabytes(room.availableNow) << " available now" << room.limit;
    } else {
        text << " beyond the program itself (" << gigabytes(estimate.meshBytes) << " of meshes " << meshes
             << "), more than the " << gigabytes(static_cast<std::uint64_t>(room.usable())) << " it can use of the "
             << gigabytes(static_cast<std::uint64_t>(room.total())) << " it has (" << gigabytes(room.availableNow)
             << " available now" << room.limit << (room.meshBytes > 0 ? ", and the meshes it holds" : "") << ")";
    }
    text << ": width " << world.width << " x height " << world.height << " pixels on " << estimate.threads
         << (estimate.threads == 1 ? " thread (" : " threads (") << gigabytes(estimate.perSlotBytes)
         << (estimate.threads == 1 ? ")" : " each)") << " with " << estimate.objects
         << (estimate.objects == 1 ? " sample object, " : " sample objects, ") << gigabytes(estimate.sharedBytes)
         << " of detector tables and spectrum components, " << gigabytes(estimate.matrixBytes)
         << " of matrices for n = " << world.n << (world.n == 1 ? " projection: " : " projections: ")
         << memoryAdvice(world, estimate, program);
    return text.str();
}

bool monteCarloMemoryFits(const MonteCarloMemoryEstimate& estimate, const RunRoom& room) {
    return !room.known() ||
           static_cast<double>(estimate.bytes) - static_cast<double>(estimate.startBytes) <= room.usable();
}

std::string monteCarloMemoryRefusal(const MonteCarloMemoryEstimate& estimate, const RunRoom& room, RunScope scope) {
    std::ostringstream text;
    const char* run = scope == RunScope::PhotonDrawing       ? "The drawing of photon paths"
                      : scope == RunScope::MonteCarloPreview ? "The Monte Carlo preview"
                                                             : "The Monte Carlo stage of the run";
    const std::uint64_t taken = estimate.bytes > estimate.startBytes ? estimate.bytes - estimate.startBytes : 0;
    // The program holds the project with its meshes already: what the run takes is on top of it.
    text << run << " needs up to " << gigabytes(estimate.bytes) << " of memory, " << gigabytes(taken)
         << " on top of the " << gigabytes(estimate.startBytes) << " the program holds now ("
         << gigabytes(estimate.meshBytes) << " of it meshes), more than the "
         << gigabytes(static_cast<std::uint64_t>(room.usable())) << " it can use of the "
         << gigabytes(room.availableNow) << " available now" << room.limit << ": ";
    if (!estimate.drawPhotons) {
        text << "a detector of " << estimate.detectorWidth << " x " << estimate.detectorHeight
             << " pixels with the scatter blur's margins (" << gigabytes(estimate.imageBytes) << " of images), ";
    }
    text << estimate.photonsPerPass << " photons a pass (" << gigabytes(estimate.photonBytes) << "), "
         << gigabytes(estimate.sceneBytes) << " of the sample's triangles and their octrees, "
         << gigabytes(estimate.tableBytes) << " of tables and threads: lower "
         << (estimate.drawPhotons ? "the Nbr. of drawn photons of the scatter panel"
                                  : "the width, the height, the Nbr. of photons of the scatter panel")
         << " or the triangles of the sample's meshes";
    return text.str();
}

RunChecks::RunChecks(const World& world, RunScope scope, RunProgram program, const std::atomic<bool>* stop)
    : world(world), scope(scope), program(program), footprint(std::make_shared<RunFootprint>()), stop_(stop) {}

bool RunChecks::refuse(const std::string& text) {
    found.push_back({RunCheckRecord::Kind::Refusal, text});
    return false;
}

void RunChecks::warn(const std::string& text) {
    found.push_back({RunCheckRecord::Kind::Warning, text});
}

void RunChecks::note(const std::string& text) {
    found.push_back({RunCheckRecord::Kind::Note, text});
}

bool RunChecks::checkProject() {
    const World::CheckScope checkScope =
        scope == RunScope::SpectrumReport ? World::CheckScope::SpectrumReport : World::CheckScope::Simulation;
    const std::map<std::string, std::string> problems = world.check(checkScope);
    for (const auto& [key, message] : problems) {
        const std::string fileKey = fileKeyOf(world, key);
        refuse(message.find(fileKey) != std::string::npos ? message : fileKey + ": " + message);
    }
    // The source's tables are judged with the other problems, so that a count says them all.
    projectRefusals = problems.size();
    for (const SourceTableProblem& source : {tubeTableProblem(world), tabulatedSourceProblem(world)}) {
        if (!source.key.empty() && !saidByTheCheck(problems, source.key)) {
            refuse(source.message);
            ++projectRefusals;
        }
    }
    if (projectRefusals > 0) {
        return false;
    }
    for (const std::string& message : world.runWarnings(checkScope)) {
        warn(message);
    }
    return true;
}

bool RunChecks::checkSpectrum() {
    try {
        computed = Spectrum();
        computed.compute(world);
        return true;
    } catch (const std::exception& e) {
        // QuillonCmd's log holds the raise sequence's record just above; a box holds nothing above.
        const bool said = program == RunProgram::CommandLine && loggedWhenRaised(e);
        return refuse("The source settings give no spectrum (" + sourceSettingsText(world.source) + ")" +
                      (said ? ": see the error above" : ": " + std::string(e.what())));
    }
}

bool RunChecks::checkOpenBeam() {
    if (scope == RunScope::PreviewImage && world.imageType != PROJECTION_IMAGE && world.imageType != FLAT_IMAGE) {
        return true; // an image of the sample alone (attenuation, phase, lengths), or of the dark: no open beam
    }
    const OpenBeamSignal signal = openBeamSignal(world, computed);
    const std::string settings = ". The settings that make it: " + openBeamSettingsText(world);
    std::ostringstream text;
    if (signal.absorbedBeforeTheDetector()) {
        // The figures after the filters underflow: whatever the chain's ratios of them make (0, infinities, NaN),
        // nothing reaches the detector.
        text << "The filters absorb the open beam to nothing: of the " << signal.sourcePhotons
             << " photons the source gives a pixel, " << signal.filteredPhotons
             << " pass them, below the smallest numbers of single precision: the images would hold no signal"
             << settings;
        return refuse(text.str());
    }
    if (!signal.finite && signal.overflow) {
        text << "The open beam of a pixel gives figures beyond single precision (" << signal.meanCounts
             << " counts): the images would hold infinities or NaN" << settings;
        return refuse(text.str());
    }
    if (signal.imageSumOverflows()) {
        text << "The open beam of a pixel gives " << signal.largestFigure
             << " photons, electrons or counts, whose sum over the " << world.width << " x " << world.height
             << " image, as the blur's transform forms it, is beyond single precision: the images would hold "
                "infinities or NaN"
             << settings;
        return refuse(text.str());
    }
    if (!signal.finite) {
        // Tiny factors give fluxes that underflow to 0, and the chain's ratios of them are not numbers.
        text << "The open beam of a pixel gives figures below the smallest numbers of single precision ("
             << signal.meanCounts << " counts): they underflow to 0, the images would hold no signal or NaN"
             << settings;
        return refuse(text.str());
    }
    if (!signal.usable()) {
        return refuse("The open beam gives a pixel no counts: the images would hold no signal" + settings);
    }
    if (monteCarlo()) {
        // Its images are neither offset nor clipped, and hold no noise: the rest is the radiographs' concern.
        return true;
    }
    if (signal.constantReferences()) {
        text << "Every pixel of the reference images would hold the same value: the open beam gives a pixel "
             << openBeamFigures(signal)
             << (signal.saturates() ? ", saturated everywhere" : ", lost in the rounding of the offset")
             << ": the images would hold no signal" << settings;
        return refuse(text.str());
    }
    if (signal.belowDarkNoise()) {
        std::ostringstream warning;
        warning << "The open beam gives a pixel " << signal.meanCounts << " counts, below the dark noise of "
                << signal.darkNoise << " counts: the sample will hardly be seen in the images" << settings;
        warn(warning.str());
    }
    if (signal.belowOneCount()) {
        warn("The open beam gives a pixel less than one count: " + openBeamFigures(signal) +
             ": the sample will hardly be seen in the images" + settings);
    }
    if (signal.saturates()) {
        warn("The open beam saturates the camera: " + openBeamFigures(signal) +
             ": the references and the sample's brighter parts are clipped at screen.maxCount" + settings);
    }
    if (signal.passesUnclippedSaturation()) {
        warn("Without noise (disableNoise = true) the images are not clipped at the camera's saturation: the open "
             "beam gives a pixel " +
             openBeamFigures(signal) + ", past screen.maxCount = " + messageNumber(signal.maxCount) +
             ": the references and the sample's brighter parts hold counts above the camera's saturation, which "
             "the camera could not record; with the noise they would be clipped at it" +
             settings);
    }
    return true;
}

void RunChecks::warnUnseenMatter() {
    // Objects and filters whose matter cannot change a pixel would be missing from the images without a word:
    // each is warned about, judged at every energy the detector sees.
    const std::vector<float> detected = computed.getDetectedSpectrum();
    std::vector<double> wavelengths;
    for (std::size_t i = 0; i < detected.size() && i < computed.energies.size(); ++i) {
        if (detected[i] > 0.0f) {
            wavelengths.push_back(photonWavelength(computed.energies[i]));
        }
    }
    for (const std::string& message : world.invisibleMatter(wavelengths)) {
        warn(message);
    }
    if (const std::string fringes = unresolvedFringesWarning(world, computed.components); !fringes.empty()) {
        warn(fringes);
    }
}

void RunChecks::warnObjectsWithoutArea() {
    // Objects whose triangles all lie flat on a line or a point cast no shadow: the images show nothing of them.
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
    warn("The triangles of the objects " + objectNames(world, [&flat](std::size_t i) { return flat[i]; }) +
         " have no area (the corners of each lie on one line or at one point): " +
         (count == flat.size() ? "the sample casts no shadow and the images would show no sample"
                               : "they cast no shadow and are in none of the images") +
         ". Look at their mesh files");
}

bool RunChecks::checkMemory(const ProcessMemory& memory) {
    // A run too large for the machine would swap for hours, be killed half-way or end in an allocation failure
    // instead of failing at once. The images and tables alone are weighed first: a run they already rule out is
    // refused without counting the hits of its views.
    const AvailableMemory now = memory.availableBytes ? AvailableMemory{*memory.availableBytes} : availableMemory();
    const std::uint64_t available = now.bytes;
    const bool held = memory.meshesHeld;
    const RunMemoryEstimate lower = estimateRunMemory(world, memory.residentBytes, HitCounting::Skip);
    const RunRoom room{available, held ? 0 : lower.meshBytes, memoryBoundText(now)};
    if (!runMemoryFits(lower, room, held)) {
        return refuse(runMemoryRefusal(world, lower, room, meshesRead, program, held));
    }
    const RunMemoryEstimate estimate =
        estimateRunMemory(world, memory.residentBytes, HitCounting::Count, footprint.get(), stop_);
    if (stopped()) {
        return false;
    }
    std::ostringstream text;
    text << "The run needs up to " << gigabytes(estimate.bytes) << " of memory (" << estimate.threads
         << (estimate.threads == 1 ? " thread of " : " threads of ") << gigabytes(estimate.perSlotBytes)
         << ", of which " << gigabytes(estimate.hitListBytes) << " of hit lists counted in " << estimate.countedViews
         << " of " << estimate.views << " views; " << gigabytes(estimate.sharedBytes) << " shared, "
         << gigabytes(estimate.matrixBytes) << " of matrices, " << gigabytes(estimate.meshBytes)
         << " of meshes already loaded, " << gigabytes(estimate.startBytes)
         << (held ? " of the program as it is now, its meshes included); " : " of the program as it started); ")
         << gigabytes(available) << " are available now" << room.limit << (held ? "" : ", besides the meshes");
    note(text.str());
    if (runMemoryFits(estimate, room, held)) {
        return true;
    }
    return refuse(runMemoryRefusal(world, estimate, room, meshesRead, program, held));
}

bool RunChecks::checkMonteCarloMemory(const ProcessMemory& memory, const MonteCarloMemoryEstimate& estimate) {
    // A Monte Carlo run too large for the machine would end in an allocation failure after its first files.
    const AvailableMemory now = memory.availableBytes ? AvailableMemory{*memory.availableBytes} : availableMemory();
    const RunRoom room{now.bytes, 0, memoryBoundText(now)};
    if (!monteCarloMemoryFits(estimate, room)) {
        return refuse(monteCarloMemoryRefusal(estimate, room, scope));
    }
    note("The Monte Carlo run needs up to " + gigabytes(estimate.bytes) + " of memory (" +
         gigabytes(estimate.imageBytes) + " of images, " + gigabytes(estimate.photonBytes) + " of photons, " +
         gigabytes(estimate.sceneBytes) + " of triangles and octrees, " + gigabytes(estimate.tableBytes) +
         " of tables and threads, " + gigabytes(estimate.startBytes) + " of the program as it is now); " +
         gigabytes(room.availableNow) + " are available now" + room.limit);
    return true;
}

bool RunChecks::checkSampleInView() {
    // No triangle of the sample with an image on the detector, or within the reach of the blurs and fringes past
    // its borders, between the source and the detector, in any view: the run would write images of the open beam
    // alone. Objects in no view, and objects partly beyond the detector plane or behind the source plane, whose
    // part between the two planes alone is in the images, are warned about once each.
    Spectrum spectrum;
    const DetectorField field = reachingField(world, spectrum, footprint.get(), stop_);
    const std::vector<ObjectInViews> where = objectsInView(world, field, stop_);
    if (stopped()) {
        return false;
    }
    const auto seen = static_cast<std::size_t>(
        std::count_if(where.begin(), where.end(), [](const ObjectInViews& w) { return w.inView; }));
    const auto outOfView = [&where](std::size_t i) { return !where[i].inView; };
    const std::string why = " (what lies beyond the detector or behind the source is in no image, and a "
                            "sub-component shows only inside its parent)";
    const std::string advice =
        program == RunProgram::CommandLine
            ? ". Look at the objects' scale and translation, at d0 and d1, and at the matrix files"
            : ". Look at the objects' scale and translation, and at d0 and d1";
    if (seen == 0) {
        // Judged before the record: the look at the centred source logs records of its own.
        const std::string cause = sourcePositionHidesTheSample(world) ? sourcePositionAdvice(world.source) : advice;
        return refuse("No triangle of the sample (" + objectNames(world, outOfView) + ") " + placesInTheImages(field) +
                      " in any view of the run" + why + ": the images would show no sample" + cause);
    }
    if (seen < where.size()) {
        warn("No triangle of the objects " + objectNames(world, outOfView) + " " + placesInTheImages(field) +
             " in any view of the run" + why + ": they are in none of the images" + advice);
    }
    const std::string partly =
        objectNames(world, [&where](std::size_t i) { return where[i].inView && where[i].leavesBeam; });
    if (!partly.empty()) {
        warn("The objects " + partly +
             " lie partly beyond the detector plane or behind the source plane in some view of the run: that part "
             "is in none of the images, only their part between the two planes is" +
             advice);
    }
    return true;
}

bool RunChecks::checkOutputSpace(const OutputRoom& room) {
    const std::string refusal =
        outputSpaceRefusal(world, seriesOutput(world, computed.components.size()), room, program);
    return refusal.empty() || refuse(refusal);
}

std::string outputSpaceRefusal(const World& world, const SeriesOutput& output, const OutputRoom& room,
                               RunProgram program) {
    // A run that fills the disk stops with a write failure hours later. What goes before it writes counts as room.
    const std::uint64_t needed = seriesOutputBytes(output, world.width, world.height);
    const std::optional<std::uint64_t> free = room.freeBytes ? room.freeBytes : freeDiskBytes(room.folder);
    if (!free) {
        return {};
    }
    const std::uint64_t replaced = room.reclaimedBytes;
    const std::uint64_t space = *free + std::min(replaced, std::numeric_limits<std::uint64_t>::max() - *free);
    if (needed <= space) {
        return {};
    }
    std::ostringstream text;
    text << "The images of the run need up to " << gigabytes(needed) << " (n = " << world.n
         << " projections, Nrefs = " << world.Nrefs << " references and Ndarks = " << world.Ndarks << " dark images of "
         << world.width << " x " << world.height << " pixels as uncompressed floats"
         << (output.componentsPerImage > 0 ? ", each projection and reference also per component" : "")
         << "), more than the " << gigabytes(space) << " free in " << escapedControlCharacters(room.folder)
         << ": free some space, " << otherFolderAdvice(program) << " or lower n, Nrefs or Ndarks";
    return text.str();
}

RunVerdict judgeRun(const World& world, const RunCheckContext& context) {
    RunChecks checks(world, context.scope, context.program, context.stop);
    const RunScope scope = context.scope;
    const bool series = scope == RunScope::Series;
    // Each stage in turn while none refuses, and no stop was asked for.
    [&] {
        const auto goOn = [&checks](bool passed) { return passed && !checks.stopped(); };
        if (checks.stopped() || !goOn(checks.checkProject()) || !goOn(checks.checkSpectrum()) ||
            !goOn(checks.checkOpenBeam())) {
            return;
        }
        if (series || scope == RunScope::SpectrumReport) {
            checks.warnUnseenMatter();
        }
        if (series && !checks.stopped()) {
            checks.warnObjectsWithoutArea();
        }
        if (checks.stopped()) {
            return;
        }
        if ((series || scope == RunScope::PreviewImage) && context.memory && !checks.checkMemory(*context.memory)) {
            return;
        }
        if ((series || scope == RunScope::MonteCarloPreview || scope == RunScope::PhotonDrawing) && context.memory &&
            context.monteCarloMemory && !checks.checkMonteCarloMemory(*context.memory, *context.monteCarloMemory)) {
            return;
        }
        if ((series || scope == RunScope::MonteCarloPreview) && !checks.checkSampleInView()) {
            return;
        }
        if (series && context.output) {
            checks.checkOutputSpace(*context.output);
        }
    }();
    RunVerdict verdict;
    if (checks.stopped()) {
        verdict.stopped = true; // what was found part-way says nothing of the run
        return verdict;
    }
    verdict.series = seriesOutput(world, checks.spectrum().components.size());
    verdict.footprint = checks.runFootprint();
    for (const RunCheckRecord& record : checks.records()) {
        switch (record.kind) {
        case RunCheckRecord::Kind::Refusal:
            verdict.refusals.push_back(record.text);
            break;
        case RunCheckRecord::Kind::Warning:
            verdict.warnings.push_back(record.text);
            break;
        case RunCheckRecord::Kind::Note:
            verdict.notes.push_back(record.text);
            break;
        }
    }
    return verdict;
}
