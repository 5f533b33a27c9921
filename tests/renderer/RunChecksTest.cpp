// The checks both programs make before a run, on variants of the bundled example as a user would save them:
// each refused or warned in the words QuillonCmd prints, and the example itself judged clean. The memory and the
// room on disk are judged against the amounts given, as the machine would report them.

#include "renderer/RunChecks.h"

#include "core/Utilities.h"
#include "mesh/MeshManager.h"
#include "renderer/Renderer.h"
#include "support/TempDir.h"
#include "world/ImageType.h"
#include "world/PeriodicTable.h"
#include "world/World.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

using Change = std::function<void(QJsonObject&)>;

Change top(const char* key, const QJsonValue& value) {
    return [=](QJsonObject& json) { json.insert(key, value); };
}

Change nested(const char* outer, const char* inner, const QJsonValue& value) {
    return [=](QJsonObject& json) {
        QJsonObject record = json.value(outer).toObject();
        record.insert(inner, value);
        json.insert(outer, record);
    };
}

Change all(std::vector<Change> changes) {
    return [=](QJsonObject& json) {
        for (const Change& change : changes) {
            change(json);
        }
    };
}

// A key of the object of the example's first component (the aluminium cylinder), or of its sub-component `sub`.
Change objectKey(const char* key, const QJsonValue& value, int sub = -1) {
    return [=](QJsonObject& json) {
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        const auto withKey = [&](QJsonObject holder) {
            QJsonObject object = holder.value("objectSample").toObject();
            object.insert(key, value);
            holder.insert("objectSample", object);
            return holder;
        };
        if (sub < 0) {
            component = withKey(component);
        } else {
            QJsonArray subs = component.value("sampleSubComponents").toArray();
            subs.replace(sub, withKey(subs.at(sub).toObject()));
            component.insert("sampleSubComponents", subs);
        }
        components.replace(0, component);
        json.insert("sampleComponents", components);
    };
}

// The example at 8 × 8 pixels of 4.8 mm and 4 views: the open beam of its brightest pixels 3.3e7 counts.
const Change eightLargePixels =
    all({top("width", 8), top("height", 8), top("n", 4), nested("screen", "pixelSize", 4.8e-3),
         nested("screen", "pixelSize_X", 4.8e-3), nested("screen", "pixelSize_Y", 4.8e-3)});

// A monochromatic line of `energy` and `sigma` eV (1 keV, 100 eV wide unless told), behind the example's 1 mm of
// aluminium, at a tube current.
Change absorbedLine(double multiplier, double energy = 1000, double sigma = 100) {
    return all({nested("source", "type", 4), nested("source", "energy", energy), nested("source", "sigmaEnergy", sigma),
                nested("source", "multiplier", multiplier)});
}

class RunChecksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override {
        fs::create_directories(folder / "data");
        // Two triangles whose corners lie on one line, and at one point.
        writeFile(folder / "data" / "flat.stl",
                  "solid flat\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 2 0 0\nendloop\n"
                  "endfacet\nfacet normal 0 0 1\nouter loop\nvertex 1 1 1\nvertex 1 1 1\nvertex 1 1 1\nendloop\n"
                  "endfacet\nendsolid flat\n");
    }

    // The example with the change, saved and read back as either program reads a project.
    World example(const Change& change) {
        QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(QUILLON_EXAMPLE_PROJECT))).object();
        json.remove("hash");
        change(json);
        const fs::path file = folder / "example.quil";
        writeFile(file, QJsonDocument(json).toJson().toStdString());
        MeshManager::getInstance().reset((folder / "data").string(), std::string(QUILLON_RESOURCES_DIR) + "/meshes");
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        EXPECT_NE(world.load(file.string()), ReadStatus::CannotOpen);
        world.initialized = true;
        world.setNcpu(2, false);
        world.setGPUids({}, false);
        return world;
    }

    static RunVerdict judged(const World& world, RunScope scope = RunScope::Series,
                             RunProgram program = RunProgram::Desktop) {
        RunCheckContext context;
        context.scope = scope;
        context.program = program;
        return judgeRun(world, context);
    }

    // How many of the texts begin with `words`.
    static std::size_t beginningWith(const std::vector<std::string>& texts, const std::string& words) {
        std::size_t count = 0;
        for (const std::string& text : texts) {
            count += text.rfind(words, 0) == 0 ? 1 : 0;
        }
        return count;
    }

    static std::string listed(const RunVerdict& verdict) {
        std::string text = "refusals:";
        for (const std::string& line : verdict.refusals) {
            text += "\n  " + line;
        }
        text += "\nwarnings:";
        for (const std::string& line : verdict.warnings) {
            text += "\n  " + line;
        }
        return text;
    }

    TempDir dir;
    fs::path folder = dir / "example";
};

TEST_F(RunChecksTest, EachProjectIsRefusedOrWarnedInQuillonCmdsWords) {
    const std::string spectrumSettings = ". The settings that make it: source.type = ";
    const struct Case {
        const char* what;
        Change change;
        std::vector<std::string> refusals; // each the beginning of one refusal, all of them
        std::vector<std::string> warnings; // each the beginning of one warning, all of them
        RunProgram program = RunProgram::Desktop;
    } cases[] = {
        {"the example", [](QJsonObject&) {}, {}, {}},
        {"saturated references",
         eightLargePixels,
         {"Every pixel of the reference images would hold the same value: the open beam gives a pixel 3.31622e+07 "
          "counts above a dark offset of 200 counts and a dark current of 32.5 counts (saturation at 65535 counts, "
          "noise of 2804.13 counts), saturated everywhere: the images would hold no signal" +
          spectrumSettings + "1"},
         {}},
        {"counts below the dark noise and below one count",
         top("exposureTime", 1e-05),
         {},
         {"The open beam gives a pixel 0.648163 counts, below the dark noise of 9.75 counts: the sample will hardly "
          "be seen in the images" +
              spectrumSettings + "1",
          "The open beam gives a pixel less than one count: 0.648163 counts above a dark offset of 200 counts and a "
          "dark current of 0.00065 counts (saturation at 65535 counts, noise of 9.75788 counts): the sample will "
          "hardly be seen in the images" +
              spectrumSettings + "1"}},
        {"a dark current that saturates the beam's axis with the noise",
         nested("screen", "darkElectronPerSeconds", 1.02e7),
         {},
         {"The open beam saturates the camera: 32408.1 counts above a dark offset of 200 counts and a dark current of "
          "33150 counts (saturation at 65535 counts, "}},
        {"counts above the saturation without noise",
         all({top("disableNoise", true), nested("screen", "maxCount", 20000)}),
         {},
         {"Without noise (disableNoise = true) the images are not clipped at the camera's saturation: the open beam "
          "gives a pixel 32408.1 counts above a dark offset of 200 counts (noise disabled: no saturation, noise of 0 "
          "counts), past screen.maxCount = 20000: the references and the sample's brighter parts hold counts above "
          "the camera's saturation, which the camera could not record; with the noise they would be clipped at it" +
          spectrumSettings + "1"}},
        // The same line gave "no counts", figures "below the smallest numbers" or "beyond single precision" by
        // its current: the filter absorbs it to nothing each time.
        {"a 1 keV line behind 1 mm of aluminium",
         absorbedLine(100),
         {"The filters absorb the open beam to nothing: of the "},
         {}},
        {"a 1 keV line behind 1 mm of aluminium, at 1000 times the current",
         absorbedLine(1e3),
         {"The filters absorb the open beam to nothing: of the "},
         {}},
        {"a 1 keV line behind 1 mm of aluminium, at 1000 times that",
         absorbedLine(1e5),
         {"The filters absorb the open beam to nothing: of the "},
         {}},
        {"an exposure whose photons underflow",
         top("exposureTime", 1e-300),
         {"The open beam of a pixel gives figures below the smallest numbers of single precision (0 counts): they "
          "underflow to 0, the images would hold no signal or NaN" +
          spectrumSettings},
         {"Setting exposureTime = 1e-300 is beyond the bound of the desktop program's editor"}},
        {"an exposure whose counts overflow",
         top("exposureTime", 1e31),
         {"The open beam of a pixel gives figures beyond single precision (6.48163e+35 counts): the images would "
          "hold infinities or NaN" +
          spectrumSettings},
         {"Setting exposureTime = 1e+31 is beyond the bound of the desktop program's editor"}},
        {"the sample out of every view",
         objectKey("translation", QJsonArray{1, 0, 0}),
         {"No triangle of the sample (Aluminium cylinder, PMMA insert, Copper wire) falls on the detector or within "
          "the reach of the blurs and fringes past its borders (10, 10, 10 and 10 pixels left, right, top and bottom) "
          "in any view of the run (what lies beyond the detector or behind the source is in no image, and a "
          "sub-component shows only inside its parent): the images would show no sample. Look at the objects' scale "
          "and translation, and at d0 and d1"},
         {}},
        {"the sample out of every view, said by QuillonCmd",
         objectKey("translation", QJsonArray{1, 0, 0}),
         {"No triangle of the sample (Aluminium cylinder, PMMA insert, Copper wire) "},
         {},
         RunProgram::CommandLine},
        {"an object out of every view",
         objectKey("translation", QJsonArray{0, 1, 0}, 1),
         {},
         {"No triangle of the objects Copper wire falls on the detector or within the reach of the blurs and fringes "
          "past its borders (10, 10, 10 and 10 pixels left, right, top and bottom) in any view of the run"}},
        {"an object partly beyond the detector plane",
         objectKey("translation", QJsonArray{0, 0, 0.25}),
         {},
         {"The objects Aluminium cylinder lie partly beyond the detector plane or behind the source plane in some "
          "view of the run: that part is in none of the images, only their part between the two planes is. Look at "
          "the objects' scale and translation, and at d0 and d1"}},
        {"an object without area",
         objectKey("filenames", QJsonArray{"flat.stl"}),
         {},
         {"The triangles of the objects Aluminium cylinder have no area (the corners of each lie on one line or at "
          "one point): they cast no shadow and are in none of the images. Look at their mesh files"}},
        {"matter too thin to show",
         objectKey("density", 1e-9),
         {},
         {"Object Aluminium cylinder: its attenuation with density = 1e-09 kg/m3 is at most "}},
        {"a filter too thin to show",
         top("filters", QJsonArray{QJsonObject{{"name", "Al"}, {"length", 1e-15}, {"density", 2700}}}),
         {},
         {"Filter filters[0], 1e-15 m of Al at 2700 kg/m3: it attenuates the beam by at most "}},
        {"a setting the run cannot take, named by its key",
         objectKey("scale", QJsonArray{0, 1, 1}),
         {"sampleComponents[0].objectSample.scale: Object Aluminium cylinder: scale [0, 1, 1]"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunVerdict verdict = judged(example(c.change), RunScope::Series, c.program);
        EXPECT_EQ(verdict.refusals.size(), c.refusals.size()) << listed(verdict);
        for (const std::string& words : c.refusals) {
            EXPECT_EQ(beginningWith(verdict.refusals, words), 1u) << words << "\n" << listed(verdict);
        }
        // What the stages after a refusal would say is not said.
        EXPECT_EQ(verdict.warnings.size(), c.warnings.size()) << listed(verdict);
        for (const std::string& words : c.warnings) {
            EXPECT_EQ(beginningWith(verdict.warnings, words), 1u) << words << "\n" << listed(verdict);
        }
    }
}

// A line the filters absorb to nothing is said so whatever its width: a line of no width, or narrower than the
// grid the absorption changes over, left no energy component at all and was said to give "no counts", as a beam
// that reaches the detector and makes no light is.
TEST_F(RunChecksTest, ABeamTheFiltersAbsorbIsSaidSoWhateverItsWidth) {
    const std::string absorbed = "The filters absorb the open beam to nothing: of the ";
    const std::string noCounts = "The open beam gives a pixel no counts: the images would hold no signal";
    const struct Case {
        const char* what;
        Change change;
        std::string refusal; // the beginning of the one refusal; empty: it runs
    } cases[] = {
        {"1 keV, 100 eV wide", absorbedLine(100), absorbed},
        {"1 keV, no width", absorbedLine(100, 1000, 0), absorbed},
        {"1 keV, 1 eV wide", absorbedLine(100, 1000, 1), absorbed},
        {"3 keV, 10 eV wide", absorbedLine(100, 3000, 10), absorbed},
        {"3 keV, no width, at 1000 times the current", absorbedLine(1e5, 3000, 0), absorbed},
        {"1 keV, no width, without the filter", all({absorbedLine(100, 1000, 0), top("filters", QJsonArray())}), ""},
        {"3 keV, 10 eV wide, behind 1 um of aluminium",
         all({absorbedLine(100, 3000, 10),
              top("filters", QJsonArray{QJsonObject{{"name", "Al"}, {"length", 1e-6}, {"density", 2700}}})}),
         ""},
        {"a beam that passes a scintillator too tenuous to absorb it", nested("scintillator", "density", 1e-300),
         noCounts},
        {"a source that gives nothing", nested("source", "multiplier", 1e-300), noCounts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const RunScope scope : {RunScope::Series, RunScope::SpectrumReport}) {
            const RunVerdict verdict = judged(example(c.change), scope, RunProgram::CommandLine);
            if (c.refusal.empty()) {
                EXPECT_FALSE(verdict.refused()) << listed(verdict);
            } else {
                ASSERT_EQ(verdict.refusals.size(), 1u) << listed(verdict);
                EXPECT_EQ(verdict.refusals[0].rfind(c.refusal, 0), 0u) << listed(verdict);
            }
        }
    }
}

// The scopes other than a series make the checks that apply to them: a preview image is not refused for a sample
// out of view (it shows the open beam), nor one of the attenuation for its open beam, a Monte Carlo preview not for
// references of one value (its images are neither offset nor clipped) but for a sample it cannot scatter in, a
// drawing of photon paths for a beam it cannot draw from but not for the sample's place.
TEST_F(RunChecksTest, EachKindOfRunMakesTheChecksThatApplyToIt) {
    const std::string constant = "Every pixel of the reference images would hold the same value";
    const std::string noSample = "No triangle of the sample (";
    const std::string absorbed = "The filters absorb the open beam to nothing";
    const struct Case {
        const char* what;
        Change change;
        RunScope scope;
        std::string refusal; // the beginning of the one refusal; empty: none
        int kind = PROJECTION_IMAGE;
    } cases[] = {
        {"a preview of saturated references", eightLargePixels, RunScope::PreviewImage, constant},
        {"a preview of the sample out of view", objectKey("translation", QJsonArray{1, 0, 0}), RunScope::PreviewImage,
         ""},
        {"a preview of the attenuation where the references saturate", eightLargePixels, RunScope::PreviewImage, "",
         ATTENUATION_IMAGE},
        {"a preview of an absorbed beam", absorbedLine(1e3), RunScope::PreviewImage, absorbed},
        {"a Monte Carlo preview of saturated references", eightLargePixels, RunScope::MonteCarloPreview, ""},
        {"a Monte Carlo preview of the sample out of view", objectKey("translation", QJsonArray{1, 0, 0}),
         RunScope::MonteCarloPreview, noSample},
        {"a Monte Carlo preview of an absorbed beam", absorbedLine(1e3), RunScope::MonteCarloPreview, absorbed},
        {"a drawing of photons with the sample out of view", objectKey("translation", QJsonArray{1, 0, 0}),
         RunScope::PhotonDrawing, ""},
        {"a drawing of photons of an absorbed beam", absorbedLine(1e3), RunScope::PhotonDrawing, absorbed},
        {"a drawing of photons of a tube beyond its table", nested("source", "voltage", 1e7), RunScope::PhotonDrawing,
         "Setting source.voltage = 1e+07 (source.type = 1): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world = example(c.change);
        world.n = 1; // as the previews take it
        world.imageType = c.kind;
        const RunVerdict verdict = judged(world, c.scope);
        if (c.refusal.empty()) {
            EXPECT_FALSE(verdict.refused()) << listed(verdict);
        } else {
            ASSERT_EQ(verdict.refusals.size(), 1u) << listed(verdict);
            EXPECT_EQ(verdict.refusals[0].rfind(c.refusal, 0), 0u) << listed(verdict);
        }
    }
}

// The memory the run takes on top of the process's, against what the machine has available: refused naming the
// sizes and the settings that lower it in each program (n and the threads only where lowering them helps), and run
// when it fits. The desktop program holds the project's meshes already: they are no part of what the run takes.
TEST_F(RunChecksTest, ARunBeyondTheMemoryAvailableIsRefusedAndOneWithinItRuns) {
    const World series = example(top("Ndarks", 5));
    const struct Case {
        const char* what;
        RunProgram program;
        bool meshesHeld;
        std::uint64_t available;
        std::string refusal; // empty: it runs
        RunScope scope = RunScope::Series;
        int n = 0;       // 0: the project's
        int threads = 0; // 0: the project's
        std::string sizes = "width 256 x height 256 pixels on 2 threads (";
    } cases[] = {
        {"the desktop program with 1 MB", RunProgram::Desktop, true, 1000000,
         "lower the width, the height, n or the Number of threads of the Advanced settings"},
        {"QuillonCmd with 1 MB", RunProgram::CommandLine, false, 1000000,
         "lower the width, the height, n or --Nthreads"},
        {"the desktop program with 64 GB", RunProgram::Desktop, true, 64000000000, ""},
        {"QuillonCmd with 64 GB", RunProgram::CommandLine, false, 64000000000, ""},
        {"a preview with 1 MB", RunProgram::Desktop, true, 1000000,
         "for n = 1 projection: lower the width or the height", RunScope::PreviewImage, 1, 1,
         "width 256 x height 256 pixels on 1 thread ("},
        {"QuillonCmd on one thread with 1 MB", RunProgram::CommandLine, false, 1000000,
         "projections: lower the width, the height or n", RunScope::Series, 0, 1,
         "width 256 x height 256 pixels on 1 thread ("},
        // One image takes one slot, however many threads write it: fewer threads would not help.
        {"QuillonCmd for one view on two threads with 1 MB", RunProgram::CommandLine, false, 1000000,
         "for n = 1 projection: lower the width or the height", RunScope::Series, 1, 2,
         "width 256 x height 256 pixels on 1 thread ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world = series;
        if (c.n > 0) {
            world.n = c.n;
        }
        if (c.threads > 0) {
            world.setNcpu(c.threads, false);
        }
        RunCheckContext context;
        context.program = c.program;
        context.scope = c.scope;
        context.memory = ProcessMemory{200000000, c.meshesHeld, c.available};
        const RunVerdict verdict = judgeRun(world, context);
        if (c.refusal.empty()) {
            EXPECT_FALSE(verdict.refused()) << listed(verdict);
            ASSERT_EQ(verdict.notes.size(), 1u);
            EXPECT_EQ(verdict.notes[0].rfind("The run needs up to ", 0), 0u) << verdict.notes[0];
            continue;
        }
        ASSERT_EQ(verdict.refusals.size(), 1u) << listed(verdict);
        const std::string& refusal = verdict.refusals[0];
        EXPECT_EQ(refusal.rfind("The run needs at least ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(c.sizes), std::string::npos) << refusal;
        EXPECT_EQ(refusal.size() - refusal.rfind(c.refusal), c.refusal.size()) << refusal;
        EXPECT_NE(refusal.find(c.meshesHeld ? "on top of the 0.200 GB the program holds now ("
                                            : "beyond the program itself ("),
                  std::string::npos)
            << refusal;
    }
    // The same estimate, the meshes held or read since: held, they take no room of the memory available now.
    const RunMemoryEstimate estimate = estimateRunMemory(series, 200000000, HitCounting::Skip);
    const double beyond = static_cast<double>(estimate.bytes - estimate.startBytes);
    const auto justEnough = static_cast<std::uint64_t>((beyond - static_cast<double>(estimate.meshBytes)) / 0.9) + 1;
    EXPECT_TRUE(runMemoryFits(estimate, RunRoom{justEnough, 0}, true));
    EXPECT_FALSE(runMemoryFits(estimate, RunRoom{justEnough - 1000, 0}, true));
    EXPECT_TRUE(runMemoryFits(estimate, RunRoom{0, 0}, true)) << "not known: not refused";
}

// Photon paths are drawn from the spectrum and the scaling of the Monte Carlo preview: a set-up whose open beam
// the preview refuses (no photon passes the filters, figures beyond single precision) is refused to the drawing in
// the same words, before the engine would stop on it.
TEST_F(RunChecksTest, ADrawingOfPhotonsIsRefusedWhereTheMonteCarloPreviewIsInTheSameWords) {
    const struct Case {
        const char* what;
        Change change;
        std::string refusal; // the beginning of the one refusal
    } cases[] = {
        {"a filter of 1 m of lead",
         top("filters", QJsonArray{QJsonObject{{"density", 11350}, {"length", 1.0}, {"name", "Pb"}}}),
         "The filters absorb the open beam to nothing"},
        {"an exposure of 1e36 s", top("exposureTime", 1e36),
         "The open beam of a pixel gives figures beyond single precision"},
        {"an absorbed line", absorbedLine(1e3), "The filters absorb the open beam to nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world = example(c.change);
        world.n = 1;
        const RunVerdict preview = judged(world, RunScope::MonteCarloPreview);
        const RunVerdict drawing = judged(world, RunScope::PhotonDrawing);
        ASSERT_EQ(drawing.refusals.size(), 1u) << listed(drawing);
        EXPECT_EQ(drawing.refusals[0].rfind(c.refusal, 0), 0u) << listed(drawing);
        EXPECT_EQ(drawing.refusals, preview.refusals);
    }
}

// A Monte Carlo run's memory, as its engine estimates it, on top of the program as it is now (the project and its
// meshes held): refused in the words of the other memory refusals, naming the run, its sizes and what lowers them;
// run with a note when it fits.
TEST_F(RunChecksTest, AMonteCarloRunBeyondTheMemoryAvailableIsRefusedNamingWhatLowersIt) {
    World world = example([](QJsonObject&) {});
    MonteCarloMemoryEstimate estimate;
    estimate.startBytes = 200000000;
    estimate.meshBytes = 1000000;
    estimate.imageBytes = 2400000000;
    estimate.photonBytes = 348000000;
    estimate.sceneBytes = 2000000;
    estimate.tableBytes = 50000000;
    estimate.bytes = 3200000000;
    estimate.detectorWidth = 10000;
    estimate.detectorHeight = 10000;
    estimate.photonsPerPass = 5120000;
    const std::string preview =
        "The Monte Carlo preview needs up to 3.200 GB of memory, 3.000 GB on top of the 0.200 GB the program holds "
        "now (0.001 GB of it meshes), more than the 0.900 GB it can use of the 1.000 GB available now: a detector of "
        "10000 x 10000 pixels with the scatter blur's margins (2.400 GB of images), 5120000 photons a pass (0.348 "
        "GB), 0.002 GB of the sample's triangles and their octrees, 0.050 GB of tables and threads: lower the width, "
        "the height, the Nbr. of photons of the scatter panel or the triangles of the sample's meshes";
    const struct Case {
        const char* what;
        RunScope scope;
        bool drawing;
        std::uint64_t available;
        std::string refusal; // empty: it runs
    } cases[] = {
        {"the preview with 1 GB", RunScope::MonteCarloPreview, false, 1000000000, preview},
        {"a drawing with 1 GB", RunScope::PhotonDrawing, true, 1000000000,
         "The drawing of photon paths needs up to 3.200 GB of memory, 3.000 GB on top of the 0.200 GB the program "
         "holds now (0.001 GB of it meshes), more than the 0.900 GB it can use of the 1.000 GB available now: "
         "5120000 photons a pass (0.348 GB), 0.002 GB of the sample's triangles and their octrees, 0.050 GB of tables "
         "and threads: lower the Nbr. of drawn photons of the scatter panel or the triangles of the sample's meshes"},
        {"a scan's scatter stage with 1 GB", RunScope::Series, false, 1000000000,
         "The Monte Carlo stage of the run needs up to 3.200 GB"},
        {"the preview with 3.4 GB", RunScope::MonteCarloPreview, false, 3400000000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.n = c.scope == RunScope::Series ? 90 : 1;
        estimate.drawPhotons = c.drawing;
        RunCheckContext context;
        context.scope = c.scope;
        context.memory = ProcessMemory{200000000, true, c.available};
        context.monteCarloMemory = estimate;
        const RunVerdict verdict = judgeRun(world, context);
        if (c.refusal.empty()) {
            EXPECT_FALSE(verdict.refused()) << listed(verdict);
            ASSERT_EQ(verdict.notes.size(), 1u);
            EXPECT_EQ(verdict.notes[0].rfind("The Monte Carlo run needs up to 3.200 GB of memory", 0), 0u);
            continue;
        }
        ASSERT_EQ(verdict.refusals.size(), 1u) << listed(verdict);
        EXPECT_EQ(verdict.refusals[0].rfind(c.refusal, 0), 0u) << verdict.refusals[0];
    }
    EXPECT_TRUE(monteCarloMemoryFits(estimate, RunRoom{0, 0})) << "not known: not refused";
}

// The address-space limit the process runs under (`ulimit -v`) bounds the memory available as a control group's
// limit does: a run beyond the room under it is refused by both programs, their words naming that limit. The
// limit is set here a little above the address space the test takes (under the address sanitizer too, whose
// reservations are taken already), and lifted again.
TEST_F(RunChecksTest, ARunBeyondTheAddressSpaceLimitIsRefusedNamingIt) {
    const World world = example(all({top("width", 20000), top("height", 20000)}));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &saved), 0);
    const std::uint64_t limit = memoryReadings().addressSpaceBytes + 2000000000;
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < limit) {
        GTEST_SKIP() << "the hard address-space limit leaves no room for the test's limit";
    }
    struct rlimit lowered = saved;
    lowered.rlim_cur = limit;
    std::vector<RunVerdict> verdicts;
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lowered), 0);
    const AvailableMemory available = availableMemory();
    for (const auto& [program, held] : {std::pair{RunProgram::Desktop, true}, {RunProgram::CommandLine, false}}) {
        RunCheckContext context;
        context.program = program;
        context.memory = ProcessMemory{residentBytes(), held, std::nullopt};
        verdicts.push_back(judgeRun(world, context));
    }
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &saved), 0);
    if (available.bound != MemoryBound::AddressSpace) {
        GTEST_SKIP() << "the machine has less memory available than the address-space limit leaves";
    }
    for (const RunVerdict& verdict : verdicts) {
        ASSERT_EQ(verdict.refusals.size(), 1u) << listed(verdict);
        const std::string& refusal = verdict.refusals[0];
        EXPECT_EQ(refusal.rfind("The run needs at least ", 0), 0u) << refusal;
        EXPECT_NE(refusal.find(" available now under the address-space limit the program was started with (ulimit "
                               "-v), " +
                               gigabytes(limit) + ", less the "),
                  std::string::npos)
            << refusal;
    }
}

// A judgement stopped (by a user's Stop from another thread) says nothing of the run: stopped before it began or
// while the views' hits are counted, it refuses and warns of nothing.
TEST_F(RunChecksTest, AStoppedJudgementEndsSayingNothing) {
    const World world = example([](QJsonObject&) {});
    std::atomic<bool> stop{true};
    RunCheckContext context;
    context.memory = ProcessMemory{200000000, true, 1000000}; // a run the memory check would refuse
    context.stop = &stop;
    const RunVerdict verdict = judgeRun(world, context);
    EXPECT_TRUE(verdict.stopped);
    EXPECT_TRUE(verdict.refusals.empty()) << listed(verdict);
    EXPECT_TRUE(verdict.warnings.empty()) << listed(verdict);
    stop = false;
    EXPECT_FALSE(judgeRun(world, context).stopped) << "a stop not asked for stops nothing";
}

// The room for the images in the output folder: the free bytes and what the run deletes or replaces there first.
TEST_F(RunChecksTest, ARunWhoseImagesDoNotFitInItsFolderIsRefusedCountingWhatItDeletesAsRoom) {
    const World world = example([](QJsonObject&) {});
    const SeriesOutput output = seriesOutput(world, 4);
    const std::uint64_t needed = seriesOutputBytes(output, world.width, world.height);
    const std::string folder = (dir / "projections").string();
    const std::string refusal = "The images of the run need up to 0.028 GB (n = 90 projections, Nrefs = 10 "
                                "references and Ndarks = 5 dark images of 256 x 256 pixels as uncompressed floats), "
                                "more than the 0.001 GB free in " +
                                folder + ": free some space, ";
    const struct Case {
        const char* what;
        std::uint64_t free;
        std::uint64_t reclaimed;
        RunProgram program;
        std::string words; // empty: the images fit
    } cases[] = {
        {"the desktop program, 1 MB free", 1000000, 0, RunProgram::Desktop,
         refusal + "choose another projections folder or lower n, Nrefs or Ndarks"},
        {"QuillonCmd, 1 MB free", 1000000, 0, RunProgram::CommandLine,
         refusal + "choose another --projectionDirectory or lower n, Nrefs or Ndarks"},
        {"1 MB free and the old images deleted first", 1000000, needed - 1000000, RunProgram::Desktop, ""},
        {"a byte too few", 1000000, needed - 1000001, RunProgram::Desktop, "The images of the run need up to 0.028 GB"},
        {"the whole disk free", std::numeric_limits<std::uint64_t>::max(), 5, RunProgram::Desktop, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = outputSpaceRefusal(world, output, OutputRoom{folder, c.reclaimed, c.free}, c.program);
        if (c.words.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind(c.words, 0), 0u) << said;
        }
        RunCheckContext context;
        context.program = c.program;
        context.output = OutputRoom{folder, c.reclaimed, c.free};
        const RunVerdict verdict = judgeRun(world, context);
        EXPECT_EQ(verdict.refused(), !c.words.empty()) << listed(verdict);
    }
}

// The sample's footprint (where its images lie in every view) of a large mesh takes seconds: a run makes it once,
// in its checks, and its renderer takes it, in QuillonCmd's stages as in the desktop program's judgement before its
// Run; a renderer whose World changed since makes its own. The images are those of a renderer that made its own. The
// example crosses every border of 48 × 48 pixels, so that the footprint looks at the cylinders' vertices.
TEST_F(RunChecksTest, ARunMakesTheSampleFootprintOnceAndItsRendererTakesIt) {
    const World world = example(all({top("width", 48), top("height", 48), top("n", 6), top("Nrefs", 1),
                                      top("Ndarks", 1), top("disableNoise", true)}));
    const ProcessMemory memory{0, true, std::uint64_t(1) << 40};
    // Every file of a run into `name`, by file name.
    const auto rendered = [this](World& run, const std::shared_ptr<RunFootprint>& footprint, const char* name) {
        Renderer renderer(run);
        if (footprint != nullptr) {
            renderer.setSampleFootprint(footprint);
        }
        const fs::path output = dir / name;
        fs::create_directories(output);
        renderer.computeAll(output.string() + "/");
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
            files[entry.path().filename().string()] = readFile(entry.path());
        }
        return files;
    };
    World own = world;
    std::uint64_t before = sampleFootprintsMade();
    const std::map<std::string, std::string> alone = rendered(own, nullptr, "alone");
    EXPECT_EQ(sampleFootprintsMade() - before, 1u);
    ASSERT_EQ(alone.size(), 8u);

    const struct Case {
        const char* what;
        std::function<std::shared_ptr<RunFootprint>(const World&)> judge;
        double d0; // of the World rendered after the checks
        std::uint64_t made;
    } cases[] = {
        {"QuillonCmd's stages",
         [&memory](const World& judged) {
             RunChecks checks(judged, RunScope::Series, RunProgram::CommandLine);
             EXPECT_TRUE(checks.checkProject() && checks.checkSpectrum() && checks.checkOpenBeam());
             checks.warnUnseenMatter();
             checks.warnObjectsWithoutArea();
             EXPECT_TRUE(checks.checkMemory(memory) && checks.checkSampleInView());
             return checks.runFootprint();
         },
         world.d0, 1},
        {"the desktop program's judgement",
         [&memory](const World& judged) {
             RunCheckContext context;
             context.memory = memory;
             const RunVerdict verdict = judgeRun(judged, context);
             EXPECT_FALSE(verdict.refused()) << listed(verdict);
             return verdict.footprint;
         },
         world.d0, 1},
        {"a World moved after its checks",
         [&memory](const World& judged) {
             RunCheckContext context;
             context.memory = memory;
             return judgeRun(judged, context).footprint;
         },
         world.d0 * 0.9, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        before = sampleFootprintsMade();
        // The desktop program judges a copy of the World and renders another.
        const std::shared_ptr<RunFootprint> footprint = c.judge(World(world));
        World run = world;
        run.d0 = c.d0;
        const std::map<std::string, std::string> images = rendered(run, footprint, c.what);
        EXPECT_EQ(sampleFootprintsMade() - before, c.made);
        if (c.d0 == world.d0) {
            EXPECT_TRUE(images == alone);
        } else {
            World moved = run;
            EXPECT_TRUE(images == rendered(moved, nullptr, "moved alone"));
        }
    }
}

// The footprint is made on the World's threads, each view on its own: the same on one thread as on many, over
// views where the cylinders' images pass the borders and views where a turned box's does.
TEST_F(RunChecksTest, TheSampleFootprintIsTheSameOnAnyNumberOfThreads) {
    World world = example(all({top("width", 96), top("height", 64), top("n", 90),
                               objectKey("rotation", QJsonArray{0.3, 0.2, 0.5})}));
    world.setNcpu(1, false);
    const SampleFootprint one = sampleFootprint(world);
    ASSERT_FALSE(one.empty);
    ASSERT_EQ(one.views.size(), 90u);
    for (const int threads : {3, 8}) {
        world.setNcpu(threads, false);
        const SampleFootprint many = sampleFootprint(world);
        EXPECT_EQ(many.empty, one.empty);
        EXPECT_EQ(many.bounded, one.bounded);
        EXPECT_EQ(std::vector<double>({many.xMin, many.xMax, many.yMin, many.yMax}),
                  std::vector<double>({one.xMin, one.xMax, one.yMin, one.yMax}));
        ASSERT_EQ(many.views.size(), one.views.size());
        for (std::size_t view = 0; view < one.views.size(); ++view) {
            const SampleBox& a = one.views[view];
            const SampleBox& b = many.views[view];
            EXPECT_TRUE(a.xMin == b.xMin && a.xMax == b.xMax && a.yMin == b.yMin && a.yMax == b.yMax) << view;
        }
    }
}

} // namespace
