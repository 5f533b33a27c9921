// The bundled example with one change each (its "hash" removed, its detector shrunk to 16 × 16 pixels to
// keep the runs short): settings that give images without signal or with impossible values, values the file
// holds as something reading cannot take, meshes that cannot be placed or found, unbounded series and late
// failures are refused before anything is written, each naming the setting or the file once; an open beam
// below the dark noise and counts below 1 run, with a warning.

#include "StlFixtures.h"
#include "TinyProject.h"
#include "core/ThreadTeam.h"
#include "image/ImageFileUtils.h"
#include "support/OpenMpTeams.h"
#include "support/TorusMesh.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;

namespace {

using Change = std::function<void(QJsonObject&)>;

// json[outer][inner] = value, for the records nested in the project.
Change nested(const char* outer, const char* inner, const QJsonValue& value) {
    return [=](QJsonObject& json) {
        QJsonObject record = json.value(outer).toObject();
        record.insert(inner, value);
        json.insert(outer, record);
    };
}

Change top(const char* key, const QJsonValue& value) {
    return [=](QJsonObject& json) { json.insert(key, value); };
}

Change removed(std::vector<const char*> keys) {
    return [=](QJsonObject& json) {
        for (const char* key : keys) {
            json.remove(key);
        }
    };
}

QJsonObject withKey(QJsonObject record, const char* key, const QJsonValue& value) {
    record.insert(key, value);
    return record;
}

// The first component's object gets key = value; with everyObject, every sub-component's object too.
Change objectKey(const char* key, const QJsonValue& value, bool everyObject = false) {
    return [=](QJsonObject& json) {
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        component.insert("objectSample", withKey(component.value("objectSample").toObject(), key, value));
        QJsonArray subComponents = component.value("sampleSubComponents").toArray();
        for (int j = 0; everyObject && j < subComponents.size(); ++j) {
            const QJsonObject sub = subComponents.at(j).toObject();
            const QJsonObject object = withKey(sub.value("objectSample").toObject(), key, value);
            subComponents.replace(j, withKey(sub, "objectSample", object));
        }
        component.insert("sampleSubComponents", subComponents);
        components.replace(0, component);
        json.insert("sampleComponents", components);
    };
}

// The first component's sub-component `index` gets key = value in its object.
Change subObjectKey(int index, const char* key, const QJsonValue& value) {
    return [=](QJsonObject& json) {
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        QJsonArray subComponents = component.value("sampleSubComponents").toArray();
        const QJsonObject sub = subComponents.at(index).toObject();
        subComponents.replace(index,
                              withKey(sub, "objectSample", withKey(sub.value("objectSample").toObject(), key, value)));
        component.insert("sampleSubComponents", subComponents);
        components.replace(0, component);
        json.insert("sampleComponents", components);
    };
}

// The example's filter, one key changed.
Change filterKey(const char* key, const QJsonValue& value) {
    const QJsonObject aluminium{{"name", "Al"}, {"length", 0.001}, {"density", 2700}};
    return top("filters", QJsonArray{withKey(aluminium, key, value)});
}

// One facet whose first corner is x, 0, 0.
std::string asciiTriangle(const std::string& x) {
    return "solid one\nfacet normal 0 0 1\nouter loop\nvertex " + x +
           " 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid one\n";
}

class BundledExample : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        example = dir / "example";
        fs::create_directories(example);
        QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(readFile(QUILLON_EXAMPLE_PROJECT))).object();
        json.remove("hash");
        json.insert("width", 16);
        json.insert("height", 16);
        original = json;
    }

    // The example with the change, saved as example/edited.quil.
    fs::path edited(const Change& change) const {
        QJsonObject json = original;
        change(json);
        const fs::path file = example / "edited.quil";
        writeFile(file, QJsonDocument(json).toJson().toStdString());
        return file;
    }

    // One project variant run through the program: its change, the message the log holds exactly once, and
    // options after the project ("{example}" stands for the example's folder); `never`, when given, is a text
    // the log must not hold.
    struct Case {
        const char* what;
        Change change;
        std::string message;
        std::vector<std::string> options = {};
        std::string never = {};
    };

    ProgramResult runCase(const Case& c) {
        std::vector<std::string> arguments{edited(c.change).string()};
        for (std::string option : c.options) {
            boost::replace_all(option, "{example}", example.string());
            arguments.push_back(option);
        }
        return run(arguments);
    }

    // Each case is refused (exit status 255) with its message once, and nothing is written: no folder is
    // made, the project's "data" folder included.
    void expectRefusedOnce(const std::vector<Case>& cases) {
        const bool dataFolder = fs::exists(example / "data");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const ProgramResult result = runCase(c);
            EXPECT_EQ(result.status, 255) << result.output;
            EXPECT_EQ(occurrences(result.output, c.message), 1u) << result.output;
            if (!c.never.empty()) {
                EXPECT_EQ(occurrences(result.output, c.never), 0u) << result.output;
            }
            EXPECT_FALSE(fs::exists(example / "projections")) << "nothing rendered";
            EXPECT_FALSE(fs::exists(example / "out")) << "no folder made";
            EXPECT_EQ(fs::exists(example / "data"), dataFolder) << "no data folder made";
        }
    }

    fs::path example;
    QJsonObject original;
};

TEST_F(BundledExample, SettingsThatCannotGiveAMeaningfulRunAreRefusedNamingTheSettingOnce) {
    const std::string positive = ": it must be greater than 0 and at most 3.40282e+38.";
    const std::string notNegative = ": it must be at least 0 and at most 3.40282e+38.";
    const std::vector<Case> cases = {
        // No signal: projections, references and darks would all be the dark image.
        {"no spectrum component", top("components", 0), "Setting components = 0: it must be at least 1."},
        {"a negative number of components", top("components", -3), "Setting components = -3: it must be at least 1."},
        {"a source without photons", nested("source", "multiplier", 0), "Setting source.multiplier = 0" + positive},
        {"a lens that lets no light through", nested("lens", "transmission", 0),
         "Setting lens.transmission = 0: it must be greater than 0 and at most 1."},
        {"a sensor without sensitive surface", nested("screen", "effectivePixelSurface", 0),
         "Setting screen.effectivePixelSurface = 0: it must be greater than 0 and at most 1."},
        {"a scintillator without light yield", nested("scintillator", "gain", 0),
         "Setting scintillator.gain = 0" + positive},
        {"a scintillator without thickness", top("thickness", 0), "Setting thickness = 0" + positive},
        {"a scintillator without matter", nested("scintillator", "density", 0),
         "Setting scintillator.density = 0" + positive},
        {"a lens without aperture",
         [](QJsonObject& json) {
             nested("lens", "directCoupling", false)(json);
             nested("lens", "numericalAperture", 0)(json);
         },
         "Setting lens.numericalAperture = 0" + positive},
        {"a sensor without counts: every pixel the dark offset", nested("screen", "countsPerElectron", 0),
         "Setting screen.countsPerElectron = 0" + positive},
        // Impossible values.
        {"a negative light yield", nested("scintillator", "gain", -54), "Setting scintillator.gain = -54" + positive},
        {"a negative dark offset", nested("screen", "darkCountOffset", -1e6),
         "Setting screen.darkCountOffset = -1e+06" + notNegative},
        {"a negative read-out noise", nested("screen", "readoutDeviation", -1500),
         "Setting screen.readoutDeviation = -1500" + notNegative},
        {"a negative blur width", nested("mtf", "param", QJsonArray{-1.5}), "Setting mtf.param[0] = -1.5" + positive},
        {"a Lorentzian blur too wide to compute", nested("mtf", "param", QJsonArray{1e30}),
         "Setting mtf.param[0] = 1e+30: it must be greater than 0 and at most 4.06"},
        {"a source behind the rotation axis", top("d0", -1), "Setting d0 = -1" + positive},
        {"a negative energy spread", nested("source", "sigmaEnergy", -1),
         "Setting source.sigmaEnergy = -1" + notNegative},
        {"a negative density, no longer read as 0",
         [](QJsonObject& json) {
             QJsonArray components = json.value("sampleComponents").toArray();
             QJsonObject component = components.at(0).toObject();
             QJsonObject object = component.value("objectSample").toObject();
             object.insert("density", -1);
             component.insert("objectSample", object);
             components.replace(0, component);
             json.insert("sampleComponents", components);
         },
         "Object Aluminium cylinder: its setting density = -1 (kg/m³): it must be greater than 0 and at most "
         "3.40282e+38."},
        // Unbounded series and sizes.
        {"references until the disk is full", top("Nrefs", 1e9), "Nrefs = 1000000000 references"},
        {"projections beyond any memory", top("n", 1e9), "matrices for n = 1000000000 projections"},
        {"a detector beyond the memory available",
         [](QJsonObject& json) {
             json.insert("width", 1e6);
             json.insert("height", 256);
         },
         "width 1000000 x height 256 pixels"},
        // Values that read as something else, and failures that used to come late and nameless.
        {"a text where a number belongs", top("exposureTime", "0.5"),
         "Setting exposureTime = \"0.5\" (read as 0)" + positive},
        {"source and detector on the rotation axis",
         [](QJsonObject& json) {
             json.insert("d0", 0);
             json.insert("d1", 0);
         },
         "Setting d0 = 0" + positive},
        {"an unknown source type", nested("source", "type", 99), "Setting source.type = 99: it must be 0"},
        {"a tube of an anode without table", nested("source", "anodeCompound", "Unobtainium"),
         "Setting source.anodeCompound = \"Unobtainium\" (source.type = 1): no tube table of that anode in "},
        {"a transmission tube beyond its table, which a project still opens with",
         [](QJsonObject& json) {
             nested("source", "type", 3)(json);
             nested("source", "voltage", 300000)(json);
         },
         "Setting source.voltage = 300000 (source.type = 3): it is outside the range of the tube table: 2000 to "
         "278000 V."},
        {"a filter of no known material",
         top("filters", QJsonArray{QJsonObject{{"name", "Xx9"}, {"length", 0.001}, {"density", 2700}}}),
         "Setting filters[0].name = \"Xx9\": it is not a valid composition: \"Xx\" at position 1 is not an "
         "element symbol."},
        {"a camera named but found nowhere",
         [](QJsonObject& json) {
             json.remove("screen");
             json.insert("screenName", "No such camera");
         },
         "Setting screenName = \"No such camera\": no camera of that name in the project's data folder"},
        {"an output folder that is a file",
         [](QJsonObject&) {},
         "is a file, not a folder",
         {"--projectionDirectory", "{example}/edited.quil/out"}},
    };
    expectRefusedOnce(cases);
}

// Three views over an arc that turns the edge of the field (8 pixels from the axis) by far less than a
// thousandth of a pixel are three copies of one radiograph, as with no arc: refused alike.
TEST_F(BundledExample, ArcsThatLeaveTheViewsIdenticalAreRefusedAsNoArcIs) {
    const auto threeViewsOver = [](double arc) {
        return [arc](QJsonObject& json) {
            json.insert("n", 3);
            json.insert("angleRange", arc);
        };
    };
    const std::string rest = " of a pixel at the edge of the field (its views must turn that edge by 0.001 of a pixel "
                             "at least), 3 copies of one radiograph; give the arc the views cover in degrees (360 for "
                             "a whole turn).";
    expectRefusedOnce({
        {"a millionth of a degree", threeViewsOver(1e-6),
         "Setting angleRange = 1e-06: the scan would take its n = 3 views at one angle (startingAngle = 0) to within "
         "9.3e-08" + rest},
        {"a billionth of a degree", threeViewsOver(1e-9),
         "Setting angleRange = 1e-09: the scan would take its n = 3 views at one angle (startingAngle = 0) to within "
         "9.3e-11" + rest},
        {"the smallest arc of a double", threeViewsOver(1e-308),
         "Setting angleRange = 1e-308: the scan would take its n = 3 views at one angle (startingAngle = 0) to within "
         "9.3e-310" + rest},
    });
}

// Values that used to run to exit 0 with an image that is not what the file says, or with no sample, or to
// hang; and failures that named nothing.
TEST_F(BundledExample, InputsThatWouldRunAsSomethingElseAreRefusedNamingTheSettingOrFileOnce) {
    const fs::path data = example / "data";
    writeFile(data / "nan.stl", asciiTriangle("nan"));
    writeFile(data / "infinite.stl", asciiTriangle("1e39"));
    // A sparse binary file of 8 GiB whose header starts like a text file and announces 0xFFFFFFF0 facets.
    std::string header = "solid sparse";
    header.resize(80, '\0');
    header += std::string("\xF0\xFF\xFF\xFF", 4);
    writeFile(data / "sparse.stl", header);
    fs::resize_file(data / "sparse.stl", std::uintmax_t(8) << 30);
    ASSERT_EQ(::mkfifo((data / "Flat panel 150um.json").c_str(), 0600), 0);
    writeFile(dir / "stray.stl", asciiTriangle("0")); // in the folder the command is typed in
    writeFile(dir / "stray-mtf.txt", "0;1\n0.1;0.5\n");
    std::string zeros, huge;
    for (int i = 0; i < 90; ++i) {
        zeros += "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
        huge += "1e300 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n";
    }
    writeFile(example / "zeros.txt", zeros);
    writeFile(example / "huge.txt", huge);

    const std::string aNumber = ": it must be a number.";
    const std::string anObject = ": it must be a JSON object of its settings.";
    const std::string cylinder = "Object Aluminium cylinder: ";
    const std::string noTriangle =
        "No triangle of the sample (Aluminium cylinder, PMMA insert, Copper wire) falls on the detector or within the "
        "reach of the blurs and fringes past its borders (10, 10, 10 and 10 pixels left, right, top and bottom) in "
        "any view of the run";
    const std::string failedRead = "cannot be used: Failed to read data from mesh file : " + data.string() + "/";
    const std::vector<Case> cases = {
        // Texts, records and lists where the file means a number, a list or a record.
        {"a text for a density: the object would vanish", objectKey("density", "2700"),
         "Setting sampleComponents[0].objectSample.density = \"2700\" (read as 0)" + aNumber},
        {"a text for a distance: every reference would saturate", top("d1", "0.25"),
         "Setting d1 = \"0.25\" (read as 0)" + aNumber},
        {"a text for a filter length", filterKey("length", "0.001"),
         "Setting filters[0].length = \"0.001\" (read as 0)" + aNumber},
        {"a text for the readout noise", nested("screen", "readoutDeviation", "1500"),
         "Setting screen.readoutDeviation = \"1500\" (read as 0)" + aNumber},
        {"a text for the dark offset", nested("screen", "darkCountOffset", "200"),
         "Setting screen.darkCountOffset = \"200\" (read as 0)" + aNumber},
        {"a text for a scale", objectKey("scale", "1"),
         "Setting sampleComponents[0].objectSample.scale = \"1\": it must be a list."},
        {"a scale of two numbers", objectKey("scale", QJsonArray{1, 1}),
         "Setting sampleComponents[0].objectSample.scale = [1,1]: it must be a list of 3 numbers."},
        {"a record for the filter list", top("filters", QJsonObject()), "Setting filters = {}: it must be a list."},
        {"no blur record", top("mtf", QJsonValue::Null), "Setting mtf = null" + anObject},
        // The camera.
        {"a number for the camera", top("screen", 5), "Setting screen = 5" + anObject},
        {"no camera at all", removed({"screen", "screenName"}),
         "Setting screen = nothing: the project file holds neither a camera (\"screen\") nor the name of one "
         "(\"screenName\"); the project would run with a default one."},
        {"a camera file that is a FIFO: refused at once, not waited on",
         [](QJsonObject& json) { json.remove("screen"); },
         "Setting screenName = \"Flat panel 150um\": no camera of that name in the project's data folder"},
        // Placement and vertices.
        {"a scale of 0", objectKey("scale", QJsonArray{0, 0.014, 0.012}),
         cylinder + "scale [0, 0.014, 0.012]: each must be greater than 0 and at most 3.40282e+38."},
        {"a negative scale", objectKey("scale", QJsonArray{-1, -1, -1}),
         cylinder + "scale [-1, -1, -1]: each must be greater than 0 and at most 3.40282e+38."},
        {"a scale beyond single precision", objectKey("scale", QJsonArray{1e39, 1, 1}),
         cylinder + "scale [1e+39, 1, 1]: each must be greater than 0 and at most 3.40282e+38."},
        {"a translation beyond single precision", objectKey("translation", QJsonArray{1e39, 0, 0}),
         cylinder + "translation [1e+39, 0, 0]: each must be a finite number of magnitude at most 3.40282e+38."},
        {"every object too far along the rotation axis to project, at the editors' bound",
         objectKey("translation", QJsonArray{0, 1000, 0}, true), noTriangle},
        {"a translation that takes every object out of view", objectKey("translation", QJsonArray{0, 1, 0}, true),
         noTriangle},
        {"matrices that project nothing",
         [](QJsonObject&) {},
         noTriangle,
         {"--projectionMatrices", "{example}/zeros.txt"}},
        {"matrices beyond single precision",
         [](QJsonObject&) {},
         "huge.txt, line 1: \"1e300\" is not a finite number of single precision",
         {"--transformationMatrices", "{example}/huge.txt"}},
        {"a vertex that is not a number", objectKey("filenames", QJsonArray{"nan.stl"}),
         cylinder + "its mesh file \"nan.stl\" " + failedRead + "nan.stl (triangle 1 has a corner"},
        {"a vertex beyond single precision", objectKey("filenames", QJsonArray{"infinite.stl"}),
         cylinder + "its mesh file \"infinite.stl\" " + failedRead + "infinite.stl (triangle 1 has a corner"},
        {"a sparse file announcing four billion facets, refused at once",
         objectKey("filenames", QJsonArray{"sparse.stl"}), cylinder + "its mesh file \"sparse.stl\" " + failedRead},
        // A mesh is never looked for where the command is typed.
        {"a mesh found only in the working directory", objectKey("filenames", QJsonArray{"stray.stl"}),
         cylinder + "its mesh file \"stray.stl\" was not found (looked for " + (data / "stray.stl").string() + ", "},
        // Failures that named nothing.
        {"a source multiplier whose flux overflows", nested("source", "multiplier", 1e30),
         "source.multiplier = 1e+30, exposureTime"},
        {"a source multiplier whose flux overflows, in a report",
         nested("source", "multiplier", 1e30),
         "source.multiplier = 1e+30, exposureTime",
         {"--spectrumPrefix", "{example}/out/spectrum"}},
        {"a measured blur whose file is missing",
         top("mtf", QJsonObject{{"model", 3}, {"param", QJsonArray{1.5}}, {"filename", "/nonexistent/mtf.txt"}}),
         "Setting mtf.filename = \"/nonexistent/mtf.txt\": no MTF file of that name (looked for "
         "/nonexistent/mtf.txt)."},
        // Nor is a measured blur's file.
        {"a measured blur found only in the working directory",
         top("mtf", QJsonObject{{"model", 3}, {"param", QJsonArray{1.5}}, {"filename", "stray-mtf.txt"}}),
         "Setting mtf.filename = \"stray-mtf.txt\": no MTF file of that name (looked for " +
             (data / "stray-mtf.txt").string() + ", " + (example / "stray-mtf.txt").string() + ", "},
        {"a lens that lets more light through than it gets", nested("lens", "transmission", 5),
         "Setting lens.transmission = 5: it must be greater than 0 and at most 1."},
        // An open beam without counts.
        {"a source far beyond the editors' bound", top("d0", 1e30), "The open beam gives a pixel no counts"},
        // A beam the filters absorb to nothing is said so, whatever the source (it was said to give "no counts").
        {"a filter that stops every photon, at the editors' bound", filterKey("length", 10),
         "The filters absorb the open beam to nothing: of the "},
    };
    expectRefusedOnce(cases);
    EXPECT_FALSE(fs::exists(example / "out")) << "the report wrote no spectrum";
}

// Counts that are no whole number, models the engine does not have, values outside their physical range,
// thread counts no machine can start, and open beams whose references would be one value in every pixel:
// each used to run as something else, crash or write images without signal.
TEST_F(BundledExample, ValuesThatWouldRunAsSomethingElseOrCrashAreRefusedNamingTheSettingOnce) {
    const auto withLens = [](double aperture) {
        return [aperture](QJsonObject& json) {
            nested("lens", "directCoupling", false)(json);
            nested("lens", "numericalAperture", aperture)(json);
        };
    };
    const auto monochromatic = [](double energy) {
        return [energy](QJsonObject& json) {
            nested("source", "type", 4)(json);
            nested("source", "energy", energy)(json);
        };
    };
    const std::string blurModels = ": it must be 0 (no blur), 1 (Gaussian), 2 (Lorentzian), 3 (a measured table";
    const std::string spot = ": the focal spot seen on the detector (source.dim_x x d1 / d0 = ";
    const std::string constant = "Every pixel of the reference images would hold the same value";
    const std::vector<Case> cases = {
        // Counts of the scan that are no whole number.
        {"a text for the number of projections", top("n", "4"),
         "Setting n = \"4\" (read as 100): it must be a number."},
        {"a number of projections that is not whole", top("n", 2.5),
         "Setting n = 2.5 (read as 100): it must be a whole number the setting can hold."},
        {"a text for the number of references", top("Nrefs", "2"),
         "Setting Nrefs = \"2\" (read as 40): it must be a number."},
        // Blur models the engine does not have.
        {"blur model 99", nested("mtf", "model", 99), "Setting mtf.model = 99" + blurModels},
        {"blur model 5", nested("mtf", "model", 5), "Setting mtf.model = 5" + blurModels},
        {"blur model -1", nested("mtf", "model", -1), "Setting mtf.model = -1" + blurModels},
        {"blur model 4 without a stored table", nested("mtf", "model", 4),
         "Setting mtf.model = 4: the model 4 blurs with the table stored in \"mtf.data\", and the project file "
         "holds none"},
        // Values outside their physical range.
        {"a negative focal spot", nested("source", "dim_x", -1),
         "Setting source.dim_x = -1: it must be at least 0 and at most 3.40282e+38."},
        {"a ripple of five times the voltage", nested("source", "relativeVoltageRipple", 5),
         "Setting source.relativeVoltageRipple = 5: it must be at least 0 and at most 1."},
        {"a negative ripple", nested("source", "relativeVoltageRipple", -1),
         "Setting source.relativeVoltageRipple = -1: it must be at least 0 and at most 1."},
        {"a lens aperture above the scintillator's index", withLens(5),
         "Setting lens.numericalAperture = 5: it must be at most the scintillator's refractive index "
         "(scintillator.refractiveIndex = 1.79)."},
        {"a monochromatic energy above the attenuation tables", monochromatic(1e9),
         "Setting source.energy = 1e+09: it is above the attenuation tables, which end at 1e+07 eV."},
        // Values that used to fail after computing, with NaN pixels.
        {"a source almost on the rotation axis", top("d0", 1e-30), "Setting source.dim_x = 5e-06" + spot},
        {"a focal spot of 1e30 m", nested("source", "dim_x", 1e30), "Setting source.dim_x = 1e+30" + spot},
        // Sources that give no spectrum, said once and naming the setting.
        {"no source record", top("source", QJsonValue::Null),
         "Setting source = null: it must be a JSON object of its settings."},
        {"a tabulated source whose spectrum does not exist", nested("source", "type", 0),
         "Setting source.name = \"X-ray tube\": no tabulated spectrum of that name in"},
        // References of one value in every pixel.
        {"counts per electron of 1e-30: every image the dark offset", nested("screen", "countsPerElectron", 1e-30),
         constant},
        {"no light yield to speak of, without noise",
         [](QJsonObject& json) {
             nested("scintillator", "gain", 1e-30)(json);
             json.insert("disableNoise", true);
         },
         constant},
        {"a saturation below the dark offset", nested("screen", "maxCount", 1), constant},
        {"counts per electron at the editor's bound of 1e6: every image saturated",
         nested("screen", "countsPerElectron", 1e6), constant},
        // An exposure whose fluxes underflow is not called an overflow.
        {"an exposure of 1e-300 s", top("exposureTime", 1e-300),
         "The open beam of a pixel gives figures below the smallest numbers of single precision (0 counts): they "
         "underflow to 0"},
        // Options.
        {"a thread count that crashed the thread library",
         [](QJsonObject&) {},
         "--Nthreads 100000 is more than the 1024 threads a run may use",
         {"--Nthreads", "100000"}},
        {"a thread count that the thread library could not start",
         [](QJsonObject&) {},
         "--Nthreads 50000 is more than the 1024 threads a run may use",
         {"--Nthreads", "50000"}},
        {"an empty spectrum prefix", [](QJsonObject&) {}, "--spectrumPrefix is empty", {"--spectrumPrefix", ""}},
        // Records name the key as the file spells it.
        {"an unknown material", objectKey("material", "Xx9"),
         "sampleComponents[0].objectSample.material: Object Aluminium cylinder: Xx9 is not a valid composition"},
        {"a scale of 0", objectKey("scale", QJsonArray{0, 1, 1}),
         "sampleComponents[0].objectSample.scale: Object Aluminium cylinder: scale [0, 1, 1]"},
    };
    expectRefusedOnce(cases);
    const ProgramResult noSource = runCase({"no source record", top("source", QJsonValue::Null), ""});
    EXPECT_THAT(noSource.output, testing::Not(HasSubstr("source.multiplier = 0"))) << "one error, not two";
}

// A blur the file does not fully give, a count that is no whole number and a list longer than its setting takes
// used to run as something else in silence: a measured blur without its file as the default Lorentzian of 2
// pixels, a stored table without its step with the default's, amplitudes far above the zero frequency's or
// below 0 as light no detector makes, components 4.5 as 4, a second blur parameter dropped. Each is refused
// naming the key; blurs the file does give run.
TEST_F(BundledExample, BlursCountsAndListsTheFileDoesNotFullyGiveAreRefusedNamingTheKey) {
    const auto blur = [](QJsonObject mtf) { return top("mtf", mtf); };
    const std::string noFile = "the model 3 blurs with the measured table of the file this setting names, and the "
                               "project file names none and stores no table";
    const std::string table = "the table stored with the blur model (mtf.model = 4)";
    const std::string whole = ": it must be a whole number the setting can hold.";
    const std::string oneWidth = ": it must be a list of 1 number, the blur's width in pixels (mtf.model = ";
    const std::vector<Case> refused = {
        {"a measured blur with an empty file name", blur({{"model", 3}, {"filename", ""}}),
         "Setting mtf.filename = \"\": " + noFile},
        {"a measured blur without a file name", blur({{"model", 3}}),
         "Setting mtf.filename is missing from the project file, so it is \"\": " + noFile},
        {"a measured blur with a width and no file name", blur({{"model", 3}, {"param", QJsonArray{1.5}}}),
         "Setting mtf.filename is missing from the project file, so it is \"\": " + noFile},
        {"a stored table without its step", blur({{"model", 4}, {"data", QJsonArray{1, 0.5, 0.2}}}),
         "Setting mtf.Fs is missing: " + table + " needs the frequency step of its amplitudes"},
        {"an amplitude of 50", blur({{"model", 4}, {"data", QJsonArray{1, 50, 0.2}}, {"Fs", 1}}),
         "Setting mtf.data[1] = 50: an amplitude of " + table +
             " must be a number of at least 0 and at most the amplitude at zero frequency (mtf.data[0] = 1)"},
        {"an amplitude of -5", blur({{"model", 4}, {"data", QJsonArray{1, -5, 0.2}}, {"Fs", 1}}),
         "Setting mtf.data[1] = -5: an amplitude of " + table},
        {"a table of one amplitude", blur({{"model", 4}, {"data", QJsonArray{1}}, {"Fs", 1}}),
         "Setting mtf.data = [1]: " + table + " must hold at least 2 amplitudes"},
        {"4.5 spectrum components", top("components", 4.5), "Setting components = 4.5 (read as 4)" + whole},
        {"2.000001 spectrum components", top("components", 2.000001),
         "Setting components = 2.000001 (read as 2)" + whole},
        {"a Gaussian blur of two parameters", blur({{"model", 1}, {"param", QJsonArray{1.5, 3}}}),
         "Setting mtf.param = [1.5, 3]" + oneWidth + "1 takes no other)."},
        {"a Lorentzian blur of two parameters", blur({{"model", 2}, {"param", QJsonArray{1.5, 3}}}),
         "Setting mtf.param = [1.5, 3]" + oneWidth + "2 takes no other)."},
    };
    expectRefusedOnce(refused);

    // A measured blur keeps its table where the project stores it, and takes its file's as it is now.
    writeFile(example / "mtf.txt", "0;1\n0.1;0.5\n0.2;0.1\n");
    const struct {
        const char* what;
        QJsonObject mtf;
    } given[] = {
        {"a stored table with its step", {{"model", 4}, {"data", QJsonArray{1, 0.5, 0.2}}, {"Fs", 0.05}}},
        {"a measured blur's stored table without a file name",
         {{"model", 3}, {"filename", ""}, {"data", QJsonArray{1, 0.5}}, {"Fs", 0.1}}},
        {"a measured blur whose file changed since the table was stored",
         {{"model", 3}, {"filename", "mtf.txt"}, {"data", QJsonArray{1, 0.5}}, {"Fs", 0.25}}},
    };
    for (const auto& c : given) {
        SCOPED_TRACE(c.what);
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited(blur(c.mtf)).string(), "--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(fs::exists(example / "projections" / "proj_0089.tif"));
    }
}

// A measured blur's file is a table of frequencies from 0 in even steps: one that breaks the rule would be read
// as another curve (only its first step counted), and an amplitude above the one at zero frequency is light no
// blur makes; a stored table of either model follows one rule, and one that ends before the radiographs' lowest
// frequency would blur them to one grey. Each is refused naming the file and line or the key; a file that keeps
// the rule gives the images of the same table stored, bit for bit.
TEST_F(BundledExample, MeasuredBlursThatWouldBeReadAsAnotherCurveAreRefusedNamingTheLineOrKey) {
    const auto blur = [](QJsonObject mtf) {
        return [mtf](QJsonObject& json) {
            json.insert("mtf", mtf);
            json.insert("disableNoise", true);
        };
    };
    const auto measured = [&](const std::string& name, const std::string& content) {
        writeFile(example / name, content);
        return blur({{"model", 3}, {"filename", QString::fromStdString(name)}, {"param", QJsonArray{2}}});
    };
    const auto file = [&](const std::string& name) {
        return "Setting mtf.filename = \"" + name + "\": the MTF file " + (example / name).string() + " ";
    };
    const std::string three = "the table stored with the blur model (mtf.model = 3)";
    const std::string four = "the table stored with the blur model (mtf.model = 4)";
    expectRefusedOnce({
        {"a frequency far from its place", measured("far.csv", "0;1\n0.01;0.995565\n0.5;1.49453e-05\n"),
         file("far.csv") + "is invalid at line 3 (\"0.5;1.49453e-05\"): its frequency (0.5) is not 2 steps of 0.01"},
        {"a falling frequency", measured("falling.csv", "0;1\n0.01;0.9\n0.005;0.5\n"),
         file("falling.csv") + "is invalid at line 3 (\"0.005;0.5\"): its frequency (0.005) is not above the one of "
                               "line 2 (0.01)"},
        {"a repeated frequency", measured("repeated.csv", "0;1\n0.01;0.9\n0.01;0.5\n"),
         file("repeated.csv") + "is invalid at line 3 (\"0.01;0.5\"): its frequency (0.01) is not above"},
        {"an amplitude of 50 in a file", measured("fifty.csv", "0;1\n0.01;50\n0.02;0.5\n"),
         file("fifty.csv") + "is invalid at line 2 (\"0.01;50\"): its amplitude (50) is above the amplitude at zero "
                             "frequency (1, line 1)"},
        {"an amplitude beyond single precision in a file", measured("huge.csv", "0;1\n0.01;1e308\n"),
         file("huge.csv") + "is invalid at line 2 (\"0.01;1e308\"): \"1e308\" is beyond single precision"},
        {"a measured model's stored table of an amplitude 50",
         blur(
             {{"model", 3}, {"filename", ""}, {"param", QJsonArray{2}}, {"data", QJsonArray{1, 50, 0.2}}, {"Fs", 0.2}}),
         "Setting mtf.data[1] = 50: an amplitude of " + three +
             " must be a number of at least 0 and at most the amplitude at zero frequency (mtf.data[0] = 1)"},
        {"a first amplitude beyond single precision",
         blur({{"model", 4}, {"param", QJsonArray{2}}, {"data", QJsonArray{1e308, 0.5, 0.2}}, {"Fs", 0.1}}),
         "Setting mtf.data[0] = 1e+308: an amplitude of " + four + " is beyond single precision"},
        {"a table that ends before the lowest frequency",
         blur({{"model", 4}, {"param", QJsonArray{2}}, {"data", QJsonArray{1, 0.5, 0.2}}, {"Fs", 1e-308}}),
         "Setting mtf.Fs = 1e-308: the blur's table ends at 2e-308 cycles per pixel (3 amplitudes a step of 1e-308 "
         "apart), below the lowest frequency of the 16 x 16 radiographs, 0.0625 cycles per pixel"},
    });

    // The file's table and the same table stored give the same images.
    std::vector<std::string> images[2];
    const Change kept[2] = {measured("kept.csv", "0;1\n0.1;0.5\n0.2;0.1\n"), blur({{"model", 4},
                                                                                   {"param", QJsonArray{2}},
                                                                                   {"data", QJsonArray{1, 0.5, 0.1}},
                                                                                   {"Fs", static_cast<double>(0.1f)}})};
    for (int k = 0; k < 2; ++k) {
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited([&](QJsonObject& json) {
                                              kept[k](json);
                                              json.insert("n", 2);
                                          }).string(),
                                          "--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        for (const char* name : {"proj_0000.tif", "proj_0001.tif"}) {
            images[k].push_back(readFile(example / "projections" / name));
        }
    }
    EXPECT_EQ(images[0], images[1]);
}

// A measured blur in cycles per millimetre read in cycles per pixel blurs almost nothing: it runs, said once with
// the unit that would end the table near the radiographs' frequencies at the detector's pixel. Tables of real
// detectors in cycles per pixel are not said, and the same tables in cycles per millimetre are, but where the pixel is
// a millimetre (both readings agree). An amplitude nearer 0 than single precision reads as 0 in a stored table as in a
// file, and a refused file's line is quoted without its carriage return.
TEST_F(BundledExample, MeasuredBlursInOtherUnitsAreSaidNamingTheLikelyUnit) {
    const auto measured = [&](const std::string& name, const std::string& content) {
        writeFile(example / name, content);
        return top("mtf", QJsonObject{{"model", 3}, {"filename", QString::fromStdString(name)}});
    };
    // exp(-(f / width)^2) at f = 0, step, ... up to `end`, one "frequency;amplitude" line each, the frequencies
    // divided by `unit` (the pixel in millimetres for a table in cycles per millimetre).
    const auto table = [](double width, double step, double end, double unit) {
        std::string lines;
        for (int k = 0; k * step <= end * (1 + 1e-12); ++k) {
            const double f = k * step;
            lines += std::to_string(f / unit) + ";" + std::to_string(std::exp(-(f / width) * (f / width))) + "\n";
        }
        return lines;
    };
    const auto runWith = [&](const Change& change, const std::vector<std::string>& options) {
        std::vector<std::string> arguments{edited(change).string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run(arguments);
    };

    // The example's 150 um pixels, a table in cycles per millimetre to 10: a run, said once.
    const ProgramResult example150 = runWith(measured("m.csv", table(1 / 0.75, 0.1, 10, 1)), {"--Nthreads", "2"});
    ASSERT_EQ(example150.status, 0) << example150.output;
    EXPECT_EQ(occurrences(example150.output,
                          "Setting mtf.filename = \"m.csv\": the blur's table runs to 10 cycles per pixel (101 "
                          "amplitudes a step of 0.1 apart), 14.1 times the highest frequency of the radiographs"),
              1u)
        << example150.output;
    EXPECT_EQ(occurrences(example150.output, "if they are in cycles per millimetre, multiply them by 0.15 (the pixel "
                                             "at the scintillator, 150 µm, in millimetres): the table then runs to 1.5 "
                                             "cycles per pixel."),
              1u)
        << example150.output;

    const auto all = [](std::vector<Change> changes) {
        return [changes](QJsonObject& json) {
            for (const Change& change : changes) {
                change(json);
            }
        };
    };
    const Change lens10x = all({nested("lens", "directCoupling", false), nested("lens", "magnification", 10),
                                nested("lens", "numericalAperture", 0.28)});
    const struct {
        const char* what;
        Change detector;
        double pixelMillimetres; // at the scintillator
        double width;            // of the MTF, cycles per pixel
        double step;
        double end;
        bool saidInMillimetres;
    } detectors[] = {
        {"a synchrotron's sCMOS camera behind a 10x objective, 0.65 um",
         all({lens10x, nested("screen", "pixelSize_X", 6.5e-6)}), 6.5e-4, 0.3, 0.01, 1, true},
        {"a micro-CT flat panel of 75 um, an edge sampled 4 times per pixel", nested("screen", "pixelSize_X", 7.5e-5),
         0.075, 0.24, 0.02, 2, true},
        {"an NDT panel of 200 um", nested("screen", "pixelSize_X", 2e-4), 0.2, 0.36, 0.01, 1, true},
        {"a medical panel of 1 mm to its Nyquist frequency",
         all({nested("screen", "pixelSize_X", 1e-3), nested("screen", "pixelSize_Y", 1e-3), top("exposureTime", 0.001)}),
         1, 0.36, 0.01, 0.5, false},
    };
    for (const auto& d : detectors) {
        SCOPED_TRACE(d.what);
        const ProgramResult perPixel =
            runWith(all({d.detector, measured("px.csv", table(d.width, d.step, d.end, 1))}), {"--info"});
        ASSERT_EQ(perPixel.status, 0) << perPixel.output;
        EXPECT_EQ(occurrences(perPixel.output, "the blur's table runs to"), 0u) << perPixel.output;
        const ProgramResult perMillimetre = runWith(
            all({d.detector, measured("mm.csv", table(d.width, d.step, d.end, d.pixelMillimetres))}), {"--info"});
        ASSERT_EQ(perMillimetre.status, 0) << perMillimetre.output;
        EXPECT_EQ(occurrences(perMillimetre.output, "if they are in cycles per millimetre, multiply them by "),
                  d.saidInMillimetres ? 1u : 0u)
            << perMillimetre.output;
    }

    // 1e-50 is no light, in a stored table as in a file: the two give the same images.
    std::vector<std::string> images[2];
    const Change tiny[2] = {measured("tiny.csv", "0;1\n0.1;0.5\n0.2;1e-50\n0.3;0\n"),
                            top("mtf", QJsonObject{{"model", 4},
                                                   {"data", QJsonArray{1, 0.5, 1e-50, 0}},
                                                   {"Fs", static_cast<double>(0.3f) / 3}})}; // the file's step
    for (int k = 0; k < 2; ++k) {
        fs::remove_all(example / "projections");
        const ProgramResult result =
            runWith(all({tiny[k], top("n", 2), top("disableNoise", true)}), {"--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(occurrences(result.output, "1e-50"), 0u) << result.output;
        for (const char* name : {"proj_0000.tif", "proj_0001.tif"}) {
            images[k].push_back(readFile(example / "projections" / name));
        }
    }
    EXPECT_EQ(images[0], images[1]);

    const ProgramResult crlf = runWith(measured("crlf.csv", "0;1\r\n0.1;0.5;3\r\n"), {"--Nthreads", "2"});
    EXPECT_EQ(crlf.status, 255);
    EXPECT_EQ(occurrences(crlf.output, "is invalid at line 2 (\"0.1;0.5;3\"): it holds 3 values"), 1u) << crlf.output;
    EXPECT_EQ(crlf.output.find('\r'), std::string::npos);
}

// Views a whole turn apart are copies of one radiograph as surely as a scan of no arc: refused in its words,
// naming the setting.
TEST_F(BundledExample, ScansOfOneRepeatedViewAreRefusedAsNoArcIs) {
    const auto scan = [](int n, double start, double range) {
        return [=](QJsonObject& json) {
            json.insert("n", n);
            json.insert("startingAngle", start);
            json.insert("angleRange", range);
        };
    };
    const std::string copies = " copies of one radiograph; give the arc the views cover in degrees (360 for a whole "
                               "turn).";
    expectRefusedOnce({
        {"two views over two turns", scan(2, 0, 720),
         "Setting angleRange = 720: the scan would take its n = 2 views at one angle (startingAngle = 0), a whole "
         "number of turns apart, 2" +
             copies},
        {"three views over three turns", scan(3, 0, 1080),
         "Setting angleRange = 1080: the scan would take its n = 3 views at one angle (startingAngle = 0), a whole "
         "number of turns apart"},
        {"four views over four turns", scan(4, 0, 1440),
         "Setting angleRange = 1440: the scan would take its n = 4 views at one angle (startingAngle = 0), a whole "
         "number of turns apart"},
    });
}

// The views are the angles asked whatever the size of the start: it counts modulo a turn, exactly, so a start of
// -1e17 degrees gives the images of -280 (the same angle), bit for bit, where it once gave views up to 13.5 degrees
// off. Views that repeat others, not all of them, run with a word naming the arc, and repeat bit for bit without
// noise.
TEST_F(BundledExample, ViewsAreTheAnglesAskedAndPartlyRepeatedOnesAreSaid) {
    const auto scan = [](int n, double start, double range) {
        return [=](QJsonObject& json) {
            json.insert("n", n);
            json.insert("startingAngle", start);
            json.insert("angleRange", range);
            json.insert("disableNoise", true);
            json.insert("Nrefs", 1);
            json.insert("Ndarks", 1);
        };
    };
    const auto images = [&](const Change& change, int n, std::string& output) {
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited(change).string(), "--Nthreads", "2"});
        EXPECT_EQ(result.status, 0) << result.output;
        output = result.output;
        std::vector<std::string> read;
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "proj_%04d.tif", i);
            read.push_back(readFile(example / "projections" / name));
        }
        return read;
    };
    const struct {
        double start;
        double withinTurn;
    } starts[] = {{-1e17, -280}, {1e17, 280}, {1e16, 280}, {3.3e20, 240}};
    for (const auto& c : starts) {
        SCOPED_TRACE(c.start);
        std::string output;
        const std::vector<std::string> asked = images(scan(3, c.start, 360), 3, output);
        EXPECT_EQ(occurrences(output, "angles only"), 0u) << output;
        EXPECT_EQ(asked, images(scan(3, c.withinTurn, 360), 3, output));
    }

    const struct {
        int n;
        double range;
        int angles;
    } repeated[] = {{4, 720, 2}, {6, 1080, 2}, {8, 1440, 2}, {6, 1440, 3}};
    for (const auto& c : repeated) {
        SCOPED_TRACE(std::to_string(c.n) + " views over " + std::to_string(c.range));
        std::string output;
        const std::vector<std::string> views = images(scan(c.n, 0, c.range), c.n, output);
        const std::string said = "Setting angleRange = " + std::to_string(static_cast<int>(c.range)) +
                                 ": the scan takes its n = " + std::to_string(c.n) + " views at " +
                                 std::to_string(c.angles) + " angles only";
        EXPECT_EQ(occurrences(output, said), 1u) << output;
        for (int i = c.angles; i < c.n; ++i) {
            EXPECT_EQ(views[static_cast<std::size_t>(i)], views[static_cast<std::size_t>(i - c.angles)])
                << "view " << i;
        }
        EXPECT_NE(views[0], views[1]);
    }
    std::string output;
    images(scan(3, 0, 720), 3, output);
    EXPECT_EQ(occurrences(output, "angles only"), 0u) << "three views over two turns are three angles: " << output;
}

// Values that were read as something else in silence (a word of a blur table as 0, a camera drowned by its
// dark current), and failures whose message named no setting, named nothing or printed an empty stack: each
// refused naming the setting or the file and saying what is wrong.
TEST_F(BundledExample, MessagesNameTheSettingOrFileAndSayWhatIsWrong) {
    writeFile(example / "word-mtf.txt", "0;1\n0.25;abc\n");
    writeFile(example / "single-mtf.txt", "0.25\n0.5;0.3\n");
    const auto measuredBlur = [](const char* file) {
        return top("mtf", QJsonObject{{"model", 3}, {"param", QJsonArray{1.5}}, {"filename", file}});
    };
    const std::string form = "; each line must hold a frequency and an amplitude, two numbers separated by \";\".";
    const std::string tables = (fs::path(QUILLON_RESOURCES_DIR) / "reflexionTube").lexically_normal().string();
    const std::string outside = ": it is outside the range of the tube table: ";
    const std::string stack = "Associated stack";
    const std::vector<Case> cases = {
        {"a word in a measured blur's table, no longer read as 0", measuredBlur("word-mtf.txt"),
         "Setting mtf.filename = \"word-mtf.txt\": the MTF file " + (example / "word-mtf.txt").string() +
             " is invalid at line 2 (\"0.25;abc\"): \"abc\" is not a number" + form},
        {"a line of one value in a measured blur's table", measuredBlur("single-mtf.txt"),
         "Setting mtf.filename = \"single-mtf.txt\": the MTF file " + (example / "single-mtf.txt").string() +
             " is invalid at line 1 (\"0.25\"): it holds 1 value" + form},
        {"an empty record as the only component", top("sampleComponents", QJsonArray{QJsonObject()}),
         "sampleComponents[0].objectSample.material: An object without a name: no composition specified (its "
         "material is empty)"},
        {"a number as a mesh file's name", objectKey("filenames", QJsonArray{5}),
         "Object Aluminium cylinder: its setting filenames[0] = 5 names no mesh file: it must be the name of an STL "
         "file, such as \"cylinder_1mm.stl\"",
         {},
         stack},
        {"an empty mesh file name", objectKey("filenames", QJsonArray{""}),
         "Object Aluminium cylinder: its setting filenames[0] = \"\" names no mesh file", {}, stack},
        {"a mesh file found nowhere, said without the reader's stack", objectKey("filenames", QJsonArray{"none.stl"}),
         "Object Aluminium cylinder: its mesh file \"none.stl\" was not found (looked for ",
         {},
         stack},
        {"an anode named by its symbol",
         nested("source", "anodeCompound", "W"),
         "Setting source.anodeCompound = \"W\" (source.type = 1): no tube table of that anode in " + tables +
             ", which holds Copper, Molybdenum, Rhodium, Tungsten.",
         {},
         stack},
        {"a tube voltage above the table",
         nested("source", "voltage", 2e6),
         "Setting source.voltage = 2e+06 (source.type = 1)" + outside + "20000 to 1000000 V.",
         {},
         stack},
        {"an anode angle above the table",
         nested("source", "anodeAngle", 60),
         "Setting source.anodeAngle = 60 (source.type = 1)" + outside + "5 to 30 degrees.",
         {},
         stack},
        {"a transmission anode thicker than the table",
         [](QJsonObject& json) {
             nested("source", "type", 3)(json);
             nested("source", "anodeThickness", 150)(json);
         },
         "Setting source.anodeThickness = 150 (source.type = 3)" + outside + "1 to 100 micrometres.",
         {},
         stack},
        {"an anode angle above the table, in a report",
         nested("source", "anodeAngle", 60),
         "Setting source.anodeAngle = 60 (source.type = 1)" + outside + "5 to 30 degrees.",
         {"--info"},
         stack},
        {"one problem, said in the singular", top("exposureTime", -1),
         "The project cannot be simulated (1 problem), nothing was computed"},
        // The editor's largest dark current: 1e9 electrons/s x 0.5 s x 0.0065 counts per electron, far above the
        // saturation of 65535 counts, in every image, dark ones included.
        {"a dark current that saturates the camera alone", nested("screen", "darkElectronPerSeconds", 1e9),
         "counts above a dark offset of 200 counts and a dark current of 3.25e+06 counts (saturation at 65535 "
         "counts, "},
        {"a dark current that saturates the camera alone, in a report",
         nested("screen", "darkElectronPerSeconds", 1e9),
         "Every pixel of the reference images would hold the same value",
         {"--info"}},
    };
    expectRefusedOnce(cases);
}

// A mesh name that is no text is one problem of the project among the others: each is said once, in words, with
// their count, and no stack trace reaches the user; a report, which needs no sample, runs.
TEST_F(BundledExample, AMeshNameThatIsNoTextIsSaidWithTheOtherProblems) {
    const auto problems = [](QJsonObject& json) {
        subObjectKey(0, "filenames", QJsonArray{5})(json);
        top("d0", -1)(json);
        nested("source", "relativeVoltageRipple", "abc")(json);
    };
    const ProgramResult result = runCase({"three problems", problems, ""});
    EXPECT_EQ(result.status, 255) << result.output;
    for (const char* said :
         {"sampleComponents[0].sampleSubComponents[0].objectSample.filenames: Object PMMA insert: its setting "
          "filenames[0] = 5 names no mesh file: it must be the name of an STL file, such as \"cylinder_1mm.stl\"",
          "Setting d0 = -1: it must be greater than 0 and at most 3.40282e+38.",
          "Setting source.relativeVoltageRipple = \"abc\" (read as 0): it must be a number.",
          "The project cannot be simulated (3 problems), nothing was computed"}) {
        EXPECT_EQ(occurrences(result.output, said), 1u) << said << "\n" << result.output;
    }
    EXPECT_EQ(occurrences(result.output, "Associated stack"), 0u) << result.output;
    EXPECT_EQ(occurrences(result.output, "[error]"), 4u) << result.output;
    EXPECT_FALSE(fs::exists(example / "projections"));

    // Two entries of one list, in one problem.
    const ProgramResult two = runCase({"two entries", subObjectKey(1, "filenames", QJsonArray{QJsonValue(), "cylinder_1mm.stl", ""}), ""});
    EXPECT_EQ(two.status, 255) << two.output;
    EXPECT_EQ(occurrences(two.output, "Object Copper wire: its settings filenames[0] = null, filenames[2] = \"\" "
                                      "name no mesh file: each must be the name of an STL file"),
              1u)
        << two.output;
    EXPECT_EQ(occurrences(two.output, "The project cannot be simulated (1 problem)"), 1u) << two.output;

    const ProgramResult report = runCase({"a report", problems, "", {"--info"}});
    EXPECT_EQ(report.status, 255) << report.output;
    EXPECT_EQ(occurrences(report.output, "it must be the name of an STL file"), 0u) << "a report needs no sample";
    EXPECT_EQ(occurrences(report.output, "The project cannot be simulated (2 problems)"), 1u) << report.output;
}

// A value past its bound is written with the digits that show it past: never with the bound's own digits, so
// that it would look inside, nor as what reading made of it. A value a fraction of a degree past the tube
// table's last anode angle is refused as one a whole degree past it is.
TEST_F(BundledExample, AValuePastItsBoundIsWrittenWithTheDigitsThatShowIt) {
    const std::string outside = " (source.type = 1): it is outside the range of the tube table: ";
    const std::string editor = " is beyond the bound of the desktop program's editor, which takes at most ";
    const Change huge = nested("screen", "darkCountOffset", 4294967296.0);
    const std::vector<Case> cases = {
        {"an anode angle a fraction of a degree past the table", nested("source", "anodeAngle", 30.9),
         "Setting source.anodeAngle = 30.9" + outside + "5 to 30 degrees."},
        {"an anode angle a tenth of a degree short of the table", nested("source", "anodeAngle", 4.9),
         "Setting source.anodeAngle = 4.9" + outside + "5 to 30 degrees."},
        {"a voltage a volt past the table", nested("source", "voltage", 1000001),
         "Setting source.voltage = 1000001" + outside + "20000 to 1000000 V.", {}, "= 1e+06"},
        {"a dark offset a count past the editor's bound", huge,
         "Setting screen.darkCountOffset = 4294967296" + editor + "4294967295; it is used as it is.", {},
         "4.29497e+09"},
        {"a rotation a hair past ten turns",
         [&](QJsonObject& json) {
             objectKey("rotation", QJsonArray{62.8319, 0, 0})(json);
             huge(json); // refused by what it does to the open beam, after the warnings
         },
         "Setting sampleComponents[0].objectSample.rotation[0] = 62.8319" + editor + "62.83185; it is used as it is.",
         {}, "which takes at most 62.8319;"},
        {"frames past what a count holds", top("accumulation", 2147483648.0),
         "Setting accumulation = 2147483648: it must be a whole number the setting can hold, from 1 to 2147483647.",
         {}, "(read as"},
        {"projections past what a count holds", top("n", 2147483648.0),
         "Setting n = 2147483648: it must be a whole number the setting can hold, from 1 to 2147483647.", {},
         "(read as"},
        {"a density past single precision", nested("scintillator", "density", 3.4028235e38),
         "Setting scintillator.density = 3.4028235e+38: it must be greater than 0 and at most 3.40282347e+38."},
        {"a sub-component's negative density", subObjectKey(1, "density", -1),
         "Object Copper wire: its setting density = -1 (kg/m³): it must be greater than 0 and at most 3.40282e+38.",
         {}, "invalid density"},
    };
    expectRefusedOnce(cases);
}

// Values far beyond the bounds of the desktop program's editors are warned about naming the bound, and
// refused only by what they break, naming it once: an open beam whose figures overflow single precision, that
// saturates every pixel or gives none a count, a detector so small that no object falls on it. Nothing is
// made.
TEST_F(BundledExample, ValuesBeyondTheEditorsBoundsAreRefusedOnlyByWhatTheyBreak) {
    const std::string overflow = "The open beam of a pixel gives figures beyond single precision";
    const struct {
        Case refused;
        std::string warning;
    } cases[] = {
        {{"a pixel pitch of 1e-30 m, which failed midway with NaN images", nested("screen", "pixelSize_X", 1e-30),
          "Setting screen.pixelSize_X = 1e-30: with the phase simulation (disablePhaseSim = false) the pixel at the "
          "scintillator (1e-30 m) must be at least 2.71051e-20 m"},
         ""},
        {{"a pixel pitch of 1e30 m", nested("screen", "pixelSize_Y", 1e30), overflow},
         "Setting screen.pixelSize_Y = 1e+30 is beyond the bound of the desktop program's editor, which takes at "
         "most 1;"},
        {{"an exposure whose counts overflow", top("exposureTime", 1e31), overflow},
         "Setting exposureTime = 1e+31 is beyond the bound of the desktop program's editor, which takes at most "
         "1e+06"},
        {{"a dark current of 1e30 e-/s", nested("screen", "darkElectronPerSeconds", 1e30),
          "Every pixel of the reference images would hold the same value"},
         "Setting screen.darkElectronPerSeconds = 1e+30 is beyond the bound of the desktop program's editor"},
        {{"a tube current of 1e24 A", nested("source", "multiplier", 1e30), overflow},
         "Setting source.multiplier = 1e+30 is beyond the bound of the desktop program's editor, which takes at "
         "most 1e+07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused.what);
        expectRefusedOnce({c.refused});
        if (!c.warning.empty()) {
            EXPECT_EQ(occurrences(runCase(c.refused).output, c.warning), 1u);
        }
    }
}

// Set-ups of real instruments run and write their images (a run fails on any pixel that is not a finite
// number), without a word about a bound: values the editors' earlier bounds refused (a multilayer
// monochromator's beam of 1e14 photons/s/mm² at 145 m, an exposure of three hours on a cooled camera, a
// sample 50 µm from a transmission target, beamlines of a kilometre and of ten, a sample a micrometre from
// the source), and a synchrotron, a micro-CT, a medical and a high-voltage NDT set-up.
TEST_F(BundledExample, SetUpsOfRealInstrumentsRun) {
    const auto all = [](std::vector<Change> changes) {
        return [changes](QJsonObject& json) {
            for (const Change& change : changes) {
                change(json);
            }
        };
    };
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"a multilayer monochromator's beam at 145 m",
         all({nested("source", "type", 4), nested("source", "energy", 25000), nested("source", "sigmaEnergy", 0),
              nested("source", "multiplier", 2.1e15), top("d0", 145), top("d1", 0.1),
              nested("lens", "directCoupling", false), nested("lens", "magnification", 10),
              nested("lens", "numericalAperture", 0.4), nested("screen", "pixelSize_X", 6.5e-6),
              nested("screen", "pixelSize_Y", 6.5e-6), top("exposureTime", 0.001)})},
        {"one exposure of three hours", all({top("exposureTime", 10800), nested("source", "multiplier", 0.01),
                                             top("d1", 2), nested("screen", "darkElectronPerSeconds", 1)})},
        {"a sample 50 µm from a transmission target",
         all({nested("source", "type", 3), top("d0", 5e-5), top("d1", 0.2), nested("source", "multiplier", 1)})},
        {"a beamline just over a kilometre",
         all({top("d0", 1000.5), top("d1", 0.5), nested("source", "multiplier", 1e6), top("exposureTime", 5)})},
        {"a sample a micrometre from the source",
         all({top("d0", 1e-6), top("d1", 0.1), nested("source", "multiplier", 1)})},
        {"a beamline of ten kilometres",
         all({top("d0", 1e4), top("d1", 1), nested("source", "multiplier", 1e7), top("exposureTime", 100)})},
        // Instruments whose beam is bright or whose camera counts little: the open beam varies from pixel to
        // pixel, and the check of references of one value must let them run.
        {"a wiggler at 50 m through 20 µm of LuAG, a 10x objective and an sCMOS camera",
         all({nested("source", "type", 0), nested("source", "name", "Wiggler_6GeV_50m"), nested("source", "gap", 20),
              nested("source", "multiplier", 200), top("d0", 50), top("d1", 0.1), top("thickness", 2e-5),
              top("scintillator", QJsonObject{{"name", "LuAG:Ce"},
                                              {"formula", "Lu3Al5O12"},
                                              {"density", 6730},
                                              {"gain", 22},
                                              {"refractiveIndex", 1.84}}),
              top("lens", QJsonObject{{"name", "Objective 10x"},
                                      {"numericalAperture", 0.28},
                                      {"Fnumber", 0},
                                      {"magnification", 10},
                                      {"transmission", 0.8},
                                      {"directCoupling", false}}),
              top("screen", QJsonObject{{"name", "sCMOS 6.5um"},
                                        {"pixelSize", 6.5e-6},
                                        {"pixelSize_X", 6.5e-6},
                                        {"pixelSize_Y", 6.5e-6},
                                        {"darkCountOffset", 100},
                                        {"darkElectronPerSeconds", 0.6},
                                        {"readoutDeviation", 1.6},
                                        {"countsPerElectron", 2.17},
                                        {"quantumEfficiency", 0.72},
                                        {"maxCount", 65535},
                                        {"encodingBits", 16},
                                        {"effectivePixelSurface", 1}}),
              top("filters", QJsonArray{QJsonObject{{"name", "Al"}, {"length", 0.001}, {"density", 2700}},
                                        QJsonObject{{"name", "Cu"}, {"length", 0.0005}, {"density", 8960}}}),
              top("exposureTime", 2.5e-4)})},
        {"a micro-CT tube of 80 kV, 8 W, 5 µm spot, magnification 15 onto 75 µm pixels",
         all({nested("source", "type", 2), nested("source", "voltage", 80000), nested("source", "multiplier", 100),
              nested("source", "dim_x", 5e-6), nested("source", "dim_y", 5e-6), top("d0", 0.02), top("d1", 0.28),
              top("thickness", 1.5e-4), nested("screen", "pixelSize_X", 7.5e-5),
              nested("screen", "pixelSize_Y", 7.5e-5), top("exposureTime", 1)})},
        {"a medical tube of 120 kV, 200 mA, for 1 ms through 6 mm of Al and 0.1 mm of Cu onto 1 mm Gd2O2S pixels",
         all({nested("source", "type", 2), nested("source", "voltage", 120000), nested("source", "multiplier", 2e5),
              nested("source", "anodeAngle", 12), nested("source", "dim_x", 6e-4), nested("source", "dim_y", 6e-4),
              top("filters", QJsonArray{QJsonObject{{"name", "Al"}, {"length", 0.006}, {"density", 2700}},
                                        QJsonObject{{"name", "Cu"}, {"length", 0.0001}, {"density", 8960}}}),
              top("d0", 0.6), top("d1", 0.45), top("thickness", 4e-4),
              top("scintillator", QJsonObject{{"name", "Gd2O2S:Tb"},
                                              {"formula", "Gd2O2S"},
                                              {"density", 7440},
                                              {"gain", 60},
                                              {"refractiveIndex", 2.2}}),
              nested("screen", "pixelSize_X", 1e-3), nested("screen", "pixelSize_Y", 1e-3),
              nested("screen", "countsPerElectron", 1e-4), top("exposureTime", 0.001)})},
        {"an NDT tube of 450 kV, 3 mA, through 2 mm of Cu onto 0.5 mm of CdWO4 and 200 µm pixels",
         all({nested("source", "type", 2), nested("source", "voltage", 450000), nested("source", "multiplier", 3000),
              nested("source", "anodeAngle", 20), nested("source", "dim_x", 1e-3), nested("source", "dim_y", 1e-3),
              top("filters", QJsonArray{QJsonObject{{"name", "Cu"}, {"length", 0.002}, {"density", 8960}}}),
              top("d0", 0.8), top("d1", 0.4), top("thickness", 5e-4),
              top("scintillator", QJsonObject{{"name", "CdWO4"},
                                              {"formula", "CdWO4"},
                                              {"density", 7900},
                                              {"gain", 14},
                                              {"refractiveIndex", 2.3}}),
              nested("screen", "pixelSize_X", 2e-4), nested("screen", "pixelSize_Y", 2e-4),
              top("exposureTime", 0.05)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited(c.change).string(), "--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(occurrences(result.output, "beyond the bound"), 0u) << result.output;
        EXPECT_EQ(occurrences(result.output, "[error]"), 0u) << result.output;
        EXPECT_TRUE(fs::exists(example / "projections" / "proj_0089.tif"));
    }
}

// Messages that were not true or not said: an aperture a lens could not have runs with direct coupling and is
// said unused; problems of the source's tables are counted with the others; a thread count a run refuses is
// said by a report, which does not use it; a blur width beyond single precision is named as written, not "inf"; a run
// of one image says the references and darks it does not write; an OMP_NUM_THREADS the thread library ignores is named
// with the count used.
TEST_F(BundledExample, MessagesSayWhatHappens) {
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    const struct {
        const char* what;
        Change change;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        int status;
        std::string message; // once in the log
    } cases[] = {
        {"an aperture above the index with direct coupling",
         nested("lens", "numericalAperture", 5),
         {"--info"},
         {},
         0,
         "Setting lens.numericalAperture = 5 is above the scintillator's refractive index "
         "(scintillator.refractiveIndex = 1.79), which a lens could not have; with direct coupling "
         "(lens.directCoupling = true) the aperture and the magnification are not used."},
        {"a voltage beyond the tube table and no saturation",
         [](QJsonObject& json) {
             nested("source", "voltage", 1e7)(json);
             nested("screen", "maxCount", 0)(json);
         },
         {"--info"},
         {},
         255,
         "The project cannot be simulated (2 problems), nothing was computed"},
        {"a voltage beyond the tube table alone",
         nested("source", "voltage", 1e7),
         {"--info"},
         {},
         255,
         "The project cannot be simulated (1 problem), nothing was computed"},
        {"a report with more threads than a run may use",
         [](QJsonObject&) {},
         {"--info", "--Nthreads", "1025"},
         {},
         0,
         "--Nthreads 1025 is more than the 1024 threads a run may use (this machine has " + std::to_string(cores) +
             " cores): give at most 1024; a run would refuse it, the report does not use it"},
        {"a blur width beyond single precision",
         top("mtf", QJsonObject{{"model", 1}, {"param", QJsonArray{1e308}}}),
         {"--info"},
         {},
         255,
         "Setting mtf.param[0] = 1e+308: it must be greater than 0"},
        {"a run of one image",
         top("n", 1),
         {"--Nthreads", "2"},
         {},
         0,
         "Setting n = 1: the run writes one image and no reference or dark image (Nrefs = 10 and Ndarks = 5 are not "
         "used)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(example / "projections");
        std::vector<std::string> arguments{edited(c.change).string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = run(arguments, {}, c.environment);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_EQ(occurrences(result.output, c.message), 1u) << result.output;
    }
    const fs::path project = edited([](QJsonObject&) {});
    // The thread library's default team: a thread for each core the process may run on (its affinity, which the
    // program inherits from the test), not for each core of the machine.
    const int usableCores = std::clamp(omp_get_num_procs(), 1, maxTeamThreads);
    for (const std::string value : {"0", "abc", "-5"}) {
        SCOPED_TRACE("OMP_NUM_THREADS=" + value);
        const ProgramResult result = run({project.string(), "--info"}, {}, {"OMP_NUM_THREADS=" + value});
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(occurrences(result.output, "The environment variable OMP_NUM_THREADS=" + value +
                                                 " is not a thread count (a whole number of at least 1): parallel "
                                                 "loops use " +
                                                 std::to_string(usableCores) + " threads"),
                  1u)
            << result.output;
    }
}

// A saturation below the dark offset clips every pixel at the saturation: said naming both, then refused as
// references of one value, nothing made.
TEST_F(BundledExample, ASaturationBelowTheDarkOffsetIsSaidNamingBoth) {
    const Case refused = {"a saturation of 1 under an offset of 200", nested("screen", "maxCount", 1),
                          "Every pixel of the reference images would hold the same value"};
    expectRefusedOnce({refused});
    EXPECT_EQ(occurrences(runCase(refused).output, "Setting screen.maxCount = 1 is below screen.darkCountOffset = "
                                                   "200: the dark offset alone is above the saturation, so every "
                                                   "pixel of every image holds 1 counts, or less where the readout "
                                                   "noise takes it below."),
              1u);
}

// Without noise the images are not clipped at the camera's saturation: a run whose open beam passes it goes on,
// saying so, and its references hold what the warning says, counts above the saturation; with the noise the same
// project is refused, every reference pixel saturated. A beam that the filters absorb to nothing (a 1 keV line
// behind the example's millimetre of aluminium) is refused as such at every current, never as figures beyond
// single precision, the opposite of what happens.
TEST_F(BundledExample, ABeamPastTheSaturationWithoutNoiseOrAbsorbedToNothingIsSaidAsItIs) {
    const auto pastSaturation = [](bool noise) {
        return [noise](QJsonObject& json) {
            json.insert("disableNoise", !noise);
            nested("screen", "maxCount", 20000)(json);
            json.insert("n", 2);
            json.insert("Nrefs", 1);
            json.insert("Ndarks", 1);
        };
    };
    const ProgramResult result = run({edited(pastSaturation(false)).string(), "--Nthreads", "2"});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(occurrences(result.output,
                          "Without noise (disableNoise = true) the images are not clipped at the camera's saturation: "
                          "the open beam gives a pixel 32408.2 counts above a dark offset of 200 counts (noise "
                          "disabled: no saturation, noise of 0 counts), past screen.maxCount = 20000: the references "
                          "and the sample's brighter parts hold counts above the camera's saturation, which the "
                          "camera could not record; with the noise they would be clipped at it. The settings that "
                          "make it: "),
              1u)
        << result.output;
    const MemoryImagePtr reference = readFromTiffFile((example / "projections" / "ref_0000.tif").string(), -1, -1);
    const auto* pixels = static_cast<const float*>(reference->getRawDataPtr(0, 0));
    const auto [least, most] = std::minmax_element(pixels, pixels + reference->xSize * reference->ySize);
    EXPECT_GT(*least, 20000.0f) << "every reference pixel above the saturation";
    EXPECT_NEAR(*most, 200.0f + 32408.2f, 1.0f) << "the offset and the open beam on the axis";

    std::vector<Case> refused = {{"the same with the noise",
                                  pastSaturation(true),
                                  "Every pixel of the reference images would hold the same value: the open beam "
                                  "gives a pixel 32408.2 counts above a dark offset of 200 counts and a dark current "
                                  "of 32.5 counts (saturation at 20000 counts, ",
                                  {},
                                  "Without noise"}};
    // Lines of no width, or narrower than the filters' absorption changes over, were said to give "no counts".
    const struct {
        double energy;
        double sigma;
    } lines[] = {{1000, 100}, {1000, 0}, {3000, 10}};
    for (const auto& line : lines) {
        for (const double current : {100.0, 1000.0, 1e5}) {
            refused.push_back({"a line behind 1 mm of aluminium",
                               [line, current](QJsonObject& json) {
                                   nested("source", "type", 4)(json);
                                   nested("source", "energy", line.energy)(json);
                                   nested("source", "sigmaEnergy", line.sigma)(json);
                                   nested("source", "multiplier", current)(json);
                               },
                               "The filters absorb the open beam to nothing: of the ",
                               {},
                               "no counts"});
        }
    }
    fs::remove_all(example / "projections");
    expectRefusedOnce(refused);
}

// The open beam a run says a pixel gets is the brightest pixel its references hold: it was the pixel on the beam's
// axis before any blur, which no pixel is when the axis runs between two of them, far from it with pixels as
// large as the distances (1.15e9 counts said, 2.43e8 held with a pixel of 1.0008 m). Without noise and with a
// saturation just above the dark offset, every set-up is warned of, the figure its references' largest pixel.
TEST_F(BundledExample, TheOpenBeamSaidIsTheBrightestPixelOfTheReferences) {
    const auto scan = [](int width, int height, double pixelX, double pixelY, std::vector<Change> more = {}) {
        more.push_back([=](QJsonObject& json) {
            json.insert("width", width);
            json.insert("height", height);
            json.insert("n", 2);
            json.insert("Nrefs", 1);
            json.insert("Ndarks", 1);
            json.insert("disableNoise", true);
            nested("screen", "maxCount", 201)(json);
            nested("screen", "pixelSize_X", pixelX)(json);
            nested("screen", "pixelSize_Y", pixelY)(json);
            nested("screen", "pixelSize", pixelX)(json);
        });
        return more;
    };
    const struct {
        const char* what;
        std::vector<Change> changes;
        // The figure is said to 6 digits; past 1024 pixels a side the blurs are reproduced on a window of the field
        // of 1024 pixels a side, which the detector blur's far tails reach round differently.
        double tolerance = 1e-5;
    } cases[] = {
        {"the example's pixels", scan(16, 16, 150e-6, 150e-6)},
        {"an odd count of pixels: one on the axis", scan(15, 15, 150e-6, 150e-6)},
        {"8 x 8 pixels of 4.8 mm", scan(8, 8, 4.8e-3, 4.8e-3)},
        {"pixels of 1.0008 m across", scan(48, 48, 1.0008, 150e-6)},
        {"pixels of 1.0008 m", scan(48, 48, 1.0008, 1.0008)},
        {"pixels of 10 cm, an odd count", scan(15, 9, 0.1, 0.1)},
        {"pixels of 1 cm and a wide focal spot",
         scan(32, 32, 0.01, 0.01, {nested("source", "dim_x", 0.05), nested("source", "dim_y", 0.02)})},
        {"pixels of 5 cm and a wide detector blur",
         scan(24, 24, 0.05, 0.05, {nested("mtf", "param", QJsonArray{4.0})})},
        {"pixels of 1 cm, the source beside the axis", scan(20, 20, 0.01, 0.01, {nested("source", "pos_x", 0.037)})},
        {"600 x 520 pixels of 2 mm and a wide detector blur",
         scan(600, 520, 0.002, 0.002, {nested("mtf", "param", QJsonArray{3.0})})},
        {"1100 x 1040 pixels of 1 mm and a wide detector blur",
         scan(1100, 1040, 0.001, 0.001, {nested("mtf", "param", QJsonArray{3.0})}), 5e-5},
    };
    const std::string said = "the open beam gives a pixel ";
    const std::string offset = " counts above a dark offset of ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited([&](QJsonObject& json) {
                                              for (const Change& change : c.changes) {
                                                  change(json);
                                              }
                                          }).string(),
                                          "--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        const std::size_t at = result.output.find("Without noise (disableNoise = true) the images are not clipped");
        ASSERT_NE(at, std::string::npos) << result.output;
        const std::size_t figure = result.output.find(said, at) + said.size();
        const std::size_t dark = result.output.find(offset, figure);
        ASSERT_NE(dark, std::string::npos) << result.output;
        const double counts = std::stod(result.output.substr(figure, dark - figure));
        const double darkOffset = std::stod(result.output.substr(dark + offset.size()));
        const MemoryImagePtr reference = readFromTiffFile((example / "projections" / "ref_0000.tif").string(), -1, -1);
        const auto* pixels = static_cast<const float*>(reference->getRawDataPtr(0, 0));
        const float most = *std::max_element(pixels, pixels + reference->xSize * reference->ySize);
        // The image holds the offset and the counts in single precision.
        EXPECT_NEAR(most - darkOffset, counts, c.tolerance * counts + 2e-7 * (darkOffset + counts)) << result.output;
    }
    fs::remove_all(example / "projections");
}

// The example shrunk until every reference pixel saturates at any exposure from a few seconds: a 32 x 32
// detector of 1 cm pixels 4 mm from the source, the cylinder scaled to 1 mm without its sub-components.
Change saturatedEverywhere(double exposure) {
    return [exposure](QJsonObject& json) {
        json.insert("width", 32);
        json.insert("height", 32);
        json.insert("n", 2);
        json.insert("Nrefs", 1);
        json.insert("Ndarks", 1);
        nested("screen", "pixelSize_X", 0.01)(json);
        nested("screen", "pixelSize_Y", 0.01)(json);
        nested("screen", "pixelSize", 0.01)(json);
        json.insert("d0", 0.002);
        json.insert("d1", 0.002);
        objectKey("scale", QJsonArray{0.001, 0.001, 0.001})(json);
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        component.insert("sampleSubComponents", QJsonArray());
        components.replace(0, component);
        json.insert("sampleComponents", components);
        json.insert("exposureTime", exposure);
    };
}

// Settings that were taken in silence as something else: an empty list as the record's own value, matter too
// thin to show, references saturated in every pixel, values that select nothing, a key written twice, a scan
// of no arc; and messages that were not true. Each is refused, or runs with a word saying what is used, its
// message once.
TEST_F(BundledExample, SettingsTakenInSilenceAreRefusedOrSaidOnce) {
    const std::string longText(100000, 'x');
    const std::string noPixel = ", which changes no pixel of a single-precision image: ";
    const struct {
        const char* what;
        Change change;
        int status;
        std::string message; // once in the log
        std::string never = {};
        // The file's text once written, changed again (for what a JSON object cannot hold).
        std::function<std::string(std::string)> text = {};
    } cases[] = {
        // Empty lists, which kept the record's own value.
        {"an empty scale", objectKey("scale", QJsonArray()), 255,
         "Setting sampleComponents[0].objectSample.scale = []: it must be a list of 3 numbers."},
        {"an empty translation of the insert", subObjectKey(0, "translation", QJsonArray()), 255,
         "Setting sampleComponents[0].sampleSubComponents[0].objectSample.translation = []: it must be a list of 3 "
         "numbers."},
        {"no blur parameter", nested("mtf", "param", QJsonArray()), 255,
         "Setting mtf.param = []: the blur model needs its width in pixels."},
        // Matter that vanishes.
        {"an object of density 1e-40", objectKey("density", 1e-40), 0,
         "Object Aluminium cylinder: its attenuation with density = 1e-40 kg/m3 is at most "},
        {"an object of density 1e-308", objectKey("density", 1e-308), 0, "the object is missing from the images"},
        {"a filter without matter", filterKey("density", 0), 255,
         "Setting filters[0].density = 0: it must be greater than 0 and at most 3.40282e+38."},
        {"a filter of density 1e-40", filterKey("density", 1e-40), 0,
         "Filter filters[0], 0.001 m of Al at 1e-40 kg/m3: it attenuates the beam by at most "},
        // References saturated in every pixel, at both exposures.
        {"every reference pixel saturated at 7 s", saturatedEverywhere(7), 255,
         "Every pixel of the reference images would hold the same value"},
        {"every reference pixel saturated at 700 s", saturatedEverywhere(700), 255,
         "Every pixel of the reference images would hold the same value"},
        // Values that selected nothing or gave way to another.
        {"an unknown sampling strategy", top("componentsStrategy", "Foo"), 255,
         "Setting componentsStrategy = \"Foo\": it must be \"Linear\" (the source editor's regular sampling) or "
         "\"Optimized\" (its optimized sampling)."},
        {"render algorithm -1", top("renderAlgorithm", -1), 0,
         "Setting renderAlgorithm = -1 selects no algorithm: this version renders every image with its one "
         "algorithm; the value is kept as it is"},
        {"render algorithm 7", top("renderAlgorithm", 7), 0, "Setting renderAlgorithm = 7 selects no algorithm"},
        {"a component type -3",
         [](QJsonObject& json) {
             QJsonArray components = json.value("sampleComponents").toArray();
             components.replace(0, withKey(components.at(0).toObject(), "sampleComponentType", -3));
             json.insert("sampleComponents", components);
         },
         0,
         "Setting sampleComponents[0].sampleComponentType = -3 names none of the shapes an object is made as (0 "
         "sphere, 1 wedge, 2 mesh file, 3 cylinder, 4 cube): it changes no image and is kept as it is"},
        {"a sub-component type 99",
         [](QJsonObject& json) {
             QJsonArray components = json.value("sampleComponents").toArray();
             QJsonObject component = components.at(0).toObject();
             QJsonArray subComponents = component.value("sampleSubComponents").toArray();
             subComponents.replace(1, withKey(subComponents.at(1).toObject(), "sampleSubComponentType", 99));
             component.insert("sampleSubComponents", subComponents);
             components.replace(0, component);
             json.insert("sampleComponents", components);
         },
         0, "Setting sampleComponents[0].sampleSubComponents[1].sampleSubComponentType = 99 names none of the shapes"},
        {"a key written twice",
         [](QJsonObject&) {},
         0,
         "The project file holds the key exposureTime 2 times in one object: the last value, 0.5, is used, the "
         "others are ignored",
         {},
         [](std::string text) {
             return boost::replace_first_copy(text, "\"exposureTime\": 0.5,",
                                              "\"exposureTime\": 5,\n    \"exposureTime\": 0.5,");
         }},
        {"a key written twice, the second first in the object",
         [](QJsonObject&) {},
         0,
         "The project file holds the key exposureTime 2 times in one object: the last value, 0.5, is used, the "
         "others are ignored",
         {},
         [](std::string text) { return boost::replace_first_copy(text, "{", "{\n    \"exposureTime\": 0.001,"); }},
        {"a key written twice, the second at the end of the object",
         [](QJsonObject&) {},
         0,
         "The project file holds the key exposureTime 2 times in one object: the last value, 0.001, is used, the "
         "others are ignored",
         {},
         [](std::string text) { return text.insert(text.rfind('}'), ",\n    \"exposureTime\": 0.001\n"); }},
        {"an older pixel size that disagrees", nested("screen", "pixelSize", 0.0003), 0,
         "Setting screen.pixelSize = 0.0003, the older single pixel size, disagrees with screen.pixelSize_X: "
         "screen.pixelSize_X = 0.00015 and screen.pixelSize_Y = 0.00015 are used"},
        // A scan of no arc.
        {"a scan of 0 degrees", top("angleRange", 0), 255,
         "Setting angleRange = 0: the scan would take its n = 90 views at one angle (startingAngle = 0), 90 copies "
         "of one radiograph; give the arc the views cover in degrees (360 for a whole turn).",
         "360 is used instead"},
        // Words that were not true.
        {"a source moved aside", nested("source", "pos_x", 0.05), 255,
         "[error]   No triangle of the sample (Aluminium cylinder, PMMA insert, Copper wire) falls on the detector "
         "or within the reach of the blurs and fringes past its borders (10, 10, 10 and 10 pixels left, right, top "
         "and bottom) in any view of the run (what lies beyond the detector or behind the source is in no image, and "
         "a sub-component shows only inside its parent): the images would show no sample. The source's position "
         "takes the sample out of view: source.pos_x = 0.05 and source.pos_y = 0 m from the beam axis; with the "
         "source on the axis the sample would be in the images",
         "Look at the objects' scale and translation"},
        {"a text for the tube voltage, one problem", nested("source", "voltage", "abc"), 255,
         "The project cannot be simulated (1 problem), nothing was computed", "outside the range of the tube table"},
        {"a value of 100000 characters", top("exposureTime", QString::fromStdString(longText)), 255,
         "Setting exposureTime = \"" + longText.substr(0, 63) +
             "... (100002 characters) (read as 0): it must be "
             "greater than 0 and at most 3.40282e+38.",
         longText},
        {"an element beyond the tables", objectKey("material", "Np"), 255,
         "Np is not a valid composition: Np is beyond the element tables, which stop at U (Z = 92)",
         "wrong atomicNumber"},
        {"an oxide of an element beyond the tables", objectKey("material", "PuO2"), 255,
         "Pu is beyond the element tables", "wrong atomicNumber"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(example / "projections");
        const fs::path project = edited(c.change);
        if (c.text) {
            writeFile(project, c.text(readFile(project)));
        }
        const ProgramResult result = run({project.string(), "--Nthreads", "2"});
        EXPECT_EQ(result.status, c.status) << result.output.substr(0, 20000);
        EXPECT_EQ(occurrences(result.output, c.message), 1u) << result.output.substr(0, 20000);
        if (!c.never.empty()) {
            EXPECT_EQ(occurrences(result.output, c.never), 0u) << result.output.substr(0, 20000);
        }
        EXPECT_EQ(fs::exists(example / "projections" / "proj_0000.tif"), c.status == 0);
    }
}

// Values within a single-precision step past a tube table's end ran in silence as the end: each is judged as
// the file holds it, as the settings held in double precision are, and refused with the digits that show its
// side.
TEST_F(BundledExample, ValuesAHairPastATubeTableAreRefusedAsWritten) {
    const std::string outside = "): it is outside the range of the tube table: ";
    const auto transmission = [](const char* key, double value) -> Change {
        return [=](QJsonObject& json) {
            nested("source", "type", 3)(json);
            nested("source", key, value)(json);
        };
    };
    const std::vector<Case> cases = {
        {"a micro-volt past 1000 kV", nested("source", "voltage", 1000000.000001),
         "Setting source.voltage = 1000000.000001 (source.type = 1" + outside + "20000 to 1000000 V."},
        {"30 millivolts past 1000 kV", nested("source", "voltage", 1000000.03),
         "Setting source.voltage = 1000000.03 (source.type = 1" + outside + "20000 to 1000000 V."},
        {"a hair short of 20 kV", nested("source", "voltage", 19999.99999998),
         "Setting source.voltage = 19999.99999998 (source.type = 1" + outside + "20000 to 1000000 V."},
        {"a hair past the transmission table's 278 kV", transmission("voltage", 278000.000000278),
         "Setting source.voltage = 278000.0000003 (source.type = 3" + outside + "2000 to 278000 V."},
        {"an anode angle a hair past 30 degrees", nested("source", "anodeAngle", 30.00000000003),
         "Setting source.anodeAngle = 30.00000000003 (source.type = 1" + outside + "5 to 30 degrees."},
        {"an anode angle a hair short of 5 degrees", nested("source", "anodeAngle", 4.999999999995),
         "Setting source.anodeAngle = 4.999999999995 (source.type = 1" + outside + "5 to 30 degrees."},
        {"an anode a hair thicker than 100 micrometres", transmission("anodeThickness", 100.0000000001),
         "Setting source.anodeThickness = 100.0000000001 (source.type = 3" + outside + "1 to 100 micrometres."},
    };
    expectRefusedOnce(cases);

    // The tables' ends themselves are taken (the example's camera may refuse what a 1000 kV tube gives it).
    for (const Change& change : {nested("source", "voltage", 1e6), nested("source", "anodeAngle", 5.0),
                                 transmission("anodeThickness", 100.0)}) {
        const ProgramResult result = runCase({"an end of a table", change, "", {"--info"}});
        EXPECT_EQ(occurrences(result.output, "outside the range of the tube table"), 0u) << result.output;
        EXPECT_EQ(occurrences(result.output, "The project cannot be simulated"), 0u) << result.output;
    }
}

// A run or report that cannot write under a file-size limit says why on one line, in words alone (no stack
// trace, nothing of libtiff's on standard error), and removes the folders it made, a spectrum prefix's
// included.
TEST_F(BundledExample, AFailedWriteSaysWhyOnOneLineAndLeavesNoFolder) {
    const fs::path project = edited([](QJsonObject& json) { json.insert("width", 64); });
    const struct {
        const char* what;
        std::vector<std::string> options;
        std::string message; // once in the log
        fs::path made;       // a folder the run made, gone afterwards
    } cases[] = {
        {"a run",
         {"--projectionDirectory", (dir / "out" / "run").string()},
         "Error while saving projection: Failed to write image data to tiff image file " +
             (dir / "out" / "run" / "proj_0000.tif").string() + " (File too large)",
         dir / "out"},
        {"a report",
         {"--spectrumPrefix", (dir / "spec" / "a" / "s").string()},
         "Can't write spectrum file: " + (dir / "spec" / "a" / "s_full.dat").string() + " (File too large)",
         dir / "spec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is the program's alone: its records reach the log file through a pipe.
        std::vector<std::string> arguments{"-c",
                                           "(ulimit -f 1; exec \"$@\") | cat; exit ${PIPESTATUS[0]}",
                                           "limited",
                                           QUILLON_CMD_PATH,
                                           project.string(),
                                           "--Nthreads",
                                           "2"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        fs::create_directories(dir / "scratch");
        const ProgramResult result = runProgram("/bin/bash", arguments, dir.path(), dir / "scratch");
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_EQ(occurrences(result.output, c.message), 1u) << result.output;
        EXPECT_EQ(occurrences(result.output, "Associated stack"), 0u) << result.output;
        EXPECT_EQ(occurrences(result.output, " 0# "), 0u) << result.output;
        EXPECT_EQ(result.errors, "") << "libtiff's words on standard error";
        EXPECT_FALSE(fs::exists(c.made));
    }
}

// A tube driven by power draws power / voltage, as the desktop program's source editor stores it, whatever
// multiplier the file holds: 10 W at 160 kV are 62.5 µA. A file edited by hand whose multiplier disagrees
// runs with the power, and the warning says so once; one the editor saved says nothing.
TEST_F(BundledExample, APowerDrivesTheTubeWhateverTheMultiplier) {
    const auto tube = [](double power, double multiplier) {
        return [=](QJsonObject& json) {
            nested("source", "voltage", 160000)(json);
            nested("source", "power", power)(json);
            nested("source", "multiplier", multiplier)(json);
            top("exposureTime", 0.1)(json); // below the camera's saturation
        };
    };
    const auto detectedCount = [](const std::string& output) {
        const std::string label = "DetectedCount (ADU)= ";
        const std::size_t at = output.find(label);
        return at == std::string::npos ? -1.0 : std::stod(output.substr(at + label.size()));
    };
    const std::string disagrees = "Setting source.multiplier = 1 disagrees with source.power = 10 W at source.voltage "
                                  "= 160000 V: the tube is driven by its power";
    const ProgramResult byCurrent = run({edited(tube(0, 62.5)).string(), "--info"});
    ASSERT_EQ(byCurrent.status, 0) << byCurrent.output;
    const struct {
        const char* what;
        double multiplier;
        std::size_t warnings;
    } cases[] = {{"a stale multiplier", 1, 1}, {"the multiplier the editor stores", 62.5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = run({edited(tube(10, c.multiplier)).string(), "--info"});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(detectedCount(result.output), detectedCount(byCurrent.output));
        EXPECT_GT(detectedCount(result.output), 0.0);
        EXPECT_EQ(occurrences(result.output, disagrees), c.warnings) << result.output;
    }
}

// The meshes and the measured blur a project names are found from its own folders, wherever the command is
// typed: a file of the same name there that cannot be read would refuse the run if it were looked at.
TEST_F(BundledExample, FileLookUpsDependOnlyOnTheProjectFolder) {
    const fs::path elsewhere = dir / "elsewhere";
    struct Case {
        const char* what;
        const char* name; // the project's name for the file: beside the project file, not in its data folder
        std::string content;
        Change change;
    };
    const Case cases[] = {
        {"meshes", "shapes/cylinder.stl",
         readFile(fs::path(QUILLON_RESOURCES_DIR) / "meshes" / "cylinder_1mm.stl"),
         objectKey("filenames", QJsonArray{"shapes/cylinder.stl"}, true)},
        {"a measured blur", "mtf.txt", "0;1\n0.05;0.8\n0.1;0.4\n0.15;0.1\n",
         top("mtf", QJsonObject{{"model", 3}, {"param", QJsonArray{1.5}}, {"filename", "mtf.txt"}})},
    };
    for (const Case& c : cases) {
        writeFile(example / c.name, c.content);
        writeFile(elsewhere / c.name, "not a mesh, not a table\n");
        const fs::path project = edited(c.change);
        for (const fs::path& workingDirectory : {dir.path(), elsewhere}) {
            SCOPED_TRACE(std::string(c.what) + " from " + workingDirectory.string());
            fs::remove_all(example / "projections");
            const ProgramResult result = run({project.string()}, workingDirectory);
            ASSERT_EQ(result.status, 0) << result.output;
            EXPECT_TRUE(fs::exists(example / "projections" / "proj_0089.tif"));
        }
    }
}

TEST_F(BundledExample, AReportMakesNoFolder) {
    const fs::path folder = example / "report" / "images";
    const ProgramResult result = run({edited([](QJsonObject&) {}).string(), "--info", "--projectionDirectory",
                                      folder.string()});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("DetectedCount (ADU)= "));
    EXPECT_FALSE(fs::exists(example / "report"));
    EXPECT_FALSE(fs::exists(example / "data")) << "reading the project makes no data folder";
}

// A spectrum prefix writes the two files, with --info too, into a folder made when missing (relative to the
// working directory, as --projectionDirectory is).
TEST_F(BundledExample, AReportWritesTheSpectrumFilesOfItsPrefix) {
    const fs::path project = edited([](QJsonObject&) {});
    for (const std::vector<std::string>& mode : {std::vector<std::string>{"--info"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(mode.empty() ? "prefix alone" : "with --info");
        fs::remove_all(dir / "spectra");
        std::vector<std::string> arguments{project.string(), "--spectrumPrefix", "spectra/tube"};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        const ProgramResult result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_THAT(readFile(dir / "spectra" / "tube_full.dat"), HasSubstr("#Energy(eV)"));
        EXPECT_THAT(readFile(dir / "spectra" / "tube_components.dat"), HasSubstr("#Start energy(keV)"));
    }
    EXPECT_FALSE(fs::exists(example / "data"));
}

// A factor near zero somewhere in the chain leaves the open beam below the noise of a dark pixel or below
// one count, a saturation level just above the open beam clips it, an object lies outside every view, a
// value takes the reader's fallback or lies beyond the desktop editors' bounds, more threads than cores are
// asked for: the run goes on, with one warning naming the settings with their values, the object or the
// bound.
TEST_F(BundledExample, RunsThatShowLittleGoOnWithOneWarning) {
    struct Case {
        Change change;
        std::string warning; // once in the log
        std::string detail;  // on the warning's line
        std::vector<std::string> options = {"--Nthreads", "2"};
    };
    const std::string belowNoise = "counts, below the dark noise of ";
    const std::string beyondEditor = " is beyond the bound of the desktop program's editor, which takes ";
    const int cores = static_cast<int>(std::max(std::thread::hardware_concurrency(), 1u));
    const Case cases[] = {
        {top("exposureTime", 1e-30), belowNoise, "exposureTime = 1e-30"},
        {nested("source", "multiplier", 1e-30), belowNoise, "source.multiplier = 1e-30"},
        {nested("scintillator", "gain", 1e-30), belowNoise, "scintillator.gain = 1e-30"},
        {nested("screen", "quantumEfficiency", 1e-30), belowNoise, "screen.quantumEfficiency = 1e-30"},
        {nested("lens", "transmission", 1e-30), belowNoise, "lens.transmission = 1e-30"},
        {subObjectKey(1, "translation", QJsonArray{0, 1, 0}),
         "No triangle of the objects Copper wire falls on the detector or within the reach of the blurs and fringes "
         "past its borders (10, 10, 10 and 10 pixels left, right, top and bottom) in any view of the run",
         "they are in none of the images"},
        {objectKey("filenames", QJsonArray{"flat.stl"}), "The triangles of the objects Aluminium cylinder have no area",
         "they cast no shadow and are in none of the images"},
        {top("exposureTime", 1e-30), "The open beam gives a pixel less than one count: ", "exposureTime = 1e-30"},
        // A monochromatic beam of 40 keV gives 13246 counts above the offset of 200, 55 counts of noise: its
        // axis saturates, its corners do not.
        {[](QJsonObject& json) {
             nested("source", "type", 4)(json);
             nested("source", "energy", 40000)(json);
             nested("screen", "maxCount", 13300)(json);
         },
         "The open beam saturates the camera: ", "screen.maxCount = 13300"},
        // The example's 32408 counts above the offset of 200, over a dark current of 1.02e7 electrons/s x 0.5 s
        // x 0.0065 counts per electron = 33150 counts: 65758 on the axis, above the saturation of 65535, which
        // the noise of 89 counts leaves the corners just below.
        {nested("screen", "darkElectronPerSeconds", 1.02e7),
         "The open beam saturates the camera: ", "and a dark current of 33150 counts"},
        // Scatter is the desktop program's: the images are written without it, said rather than in silence.
        {top("scatterSimulationEnabled", true),
         "Setting scatterSimulationEnabled = true: QuillonCmd simulates no Monte Carlo scatter",
         "the images are written without it"},
        {top("angleRange", -90), "angleRange = -90 in the project file is below 0", "360 is used instead"},
        {top("angleRange", 1e30), "Setting angleRange = 1e+30" + beyondEditor, "at most 3600"},
        {nested("scintillator", "refractiveIndex", 20), "Setting scintillator.refractiveIndex = 20" + beyondEditor,
         "at most 10"},
        {[](QJsonObject&) {},
         "--Nthreads " + std::to_string(cores + 1) + " is more than the " + std::to_string(cores) + " cores",
         "the threads share them",
         {"--Nthreads", std::to_string(cores + 1)}},
    };
    // Two triangles whose corners lie on one line, and at one point.
    writeFile(example / "data" / "flat.stl", "solid flat\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 "
                                             "0\nvertex 2 0 0\nendloop\nendfacet\nfacet normal 0 0 1\nouter loop\n"
                                             "vertex 1 1 1\nvertex 1 1 1\nvertex 1 1 1\nendloop\nendfacet\n"
                                             "endsolid flat\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        fs::remove_all(example / "projections");
        std::vector<std::string> arguments{edited(c.change).string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.output;
        ASSERT_EQ(occurrences(result.output, c.warning), 1u) << result.output;
        const std::size_t at = result.output.find(c.warning);
        EXPECT_THAT(result.output.substr(at, result.output.find('\n', at) - at), HasSubstr(c.detail));
        EXPECT_TRUE(fs::exists(example / "projections" / "proj_0089.tif"));
    }
}

// OpenMP's default team comes from OMP_NUM_THREADS, which knows no bound: tens of thousands of threads
// crashed the program at its first parallel loop, or stopped it with "Thread creation failed", whatever
// --Nthreads said. Every loop is bounded; the variable is named in one warning.
TEST_F(BundledExample, AThreadCountFromTheEnvironmentBeyondTheBoundRunsBoundedWithOneWarning) {
    const fs::path project = edited([](QJsonObject& json) {
        json.insert("n", 2);
        json.insert("Nrefs", 2);
        json.insert("Ndarks", 2);
    });
    const struct {
        const char* variable;
        std::vector<std::string> options;
    } cases[] = {
        {"100000", {}},
        {"100000", {"--info"}},
        {"100000", {"--Nthreads", "2"}},
        {"50000", {"--Nthreads", "2"}},
        {"2,100000", {"--info"}}, // a team of 2, whose nested teams would ask for 100000
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{project.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        SCOPED_TRACE(std::string(c.variable) + (c.options.empty() ? "" : " " + c.options.front()));
        fs::remove_all(example / "projections");
        const ProgramResult result = run(arguments, {}, {"OMP_NUM_THREADS=" + std::string(c.variable)});
        ASSERT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_EQ(occurrences(result.output, "The environment variable OMP_NUM_THREADS=" + std::string(c.variable) +
                                                 " asks for more than the 1024 threads a parallel loop may use: each "
                                                 "uses at most 1024"),
                  1u)
            << result.output;
        EXPECT_EQ(fs::exists(example / "projections" / "proj_0001.tif"), c.options.empty() || c.options[0] != "--info");
    }
}

// A user who gives one thread, to share the machine, gets one busy core: with a default team of 4 threads (a
// machine of 4 cores), a run given --Nthreads 1 opens no team of more than one thread, from the reading of its
// meshes (a torus of 40 000 triangles, whose copy for the 3-D view is filled in parallel) to the last image
// written (its strips compressed in parallel); given 2, the series' team of two shows, and none larger. OpenMP
// itself shows the teams (support/OpenMpTeams.h).
TEST_F(BundledExample, EveryTeamOfARunKeepsToItsThreadCount) {
    std::vector<Facet> facets;
    const std::shared_ptr<Mesh> torus = torusMesh(0.35f, 0.15f, 200, 100);
    for (const MeshTriangle& triangle : torus->triangles) {
        Facet facet;
        for (int k = 0; k < 3; ++k) {
            facet[static_cast<std::size_t>(k)] = glm::vec3(torus->vertices[triangle[static_cast<std::size_t>(k)]]);
        }
        facets.push_back(facet);
    }
    writeFile(example / "data" / "torus.stl", binaryStl(facets, "torus"));
    const fs::path project = edited([](QJsonObject& json) {
        json.insert("n", 2);
        json.insert("Nrefs", 1);
        json.insert("Ndarks", 1);
        objectKey("filenames", QJsonArray{"torus.stl"})(json);
    });
    for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::to_string(threads) + " thread(s)");
        fs::remove_all(example / "projections");
        const ProgramResult result = run(
            {project.string(), "--Nthreads", std::to_string(threads)}, {},
            {"OMP_NUM_THREADS=4", "OMP_DISPLAY_AFFINITY=TRUE", "OMP_AFFINITY_FORMAT=" + std::string(openMpTeamFormat)});
        ASSERT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_EQ(largestOpenMpTeam(result.errors), threads) << result.errors;
        EXPECT_TRUE(fs::exists(example / "projections" / "dark_0000.tif"));
    }
}

// The cylinder alone (its sub-components removed) at a translation, seen along one direction only: an arc of
// 0.01° (the least that tells this 16-pixel detector's views apart is 0.0073°).
Change cylinderAlone(double x, double y, double z) {
    return [=](QJsonObject& json) {
        objectKey("translation", QJsonArray{x, y, z})(json);
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        component.insert("sampleSubComponents", QJsonArray());
        components.replace(0, component);
        json.insert("sampleComponents", components);
        json.insert("angleRange", 0.01);
    };
}

// A 1 cm cube 5 mm behind the source plane's axis point, its front face on that plane, over a whole turn:
// half a turn later that face lies on the detector plane, touching it from beyond.
Change cubeTouchingBothPlanes() {
    return [](QJsonObject& json) {
        cylinderAlone(0, 0, -0.255)(json);
        objectKey("filenames", QJsonArray{"cube_1mm.stl"})(json);
        objectKey("scale", QJsonArray{0.01, 0.01, 0.01})(json);
        json.insert("angleRange", 360);
    };
}

// Only what lies between the source and the detector (d0 = d1 = 0.25 m) is in the images, and a
// sub-component shows only inside its parent: a sample in no image is refused, an object partly out of the
// beam runs with one warning naming it.
TEST_F(BundledExample, ASampleOutsideTheBeamBetweenSourceAndDetectorIsRefusedOrWarnedAbout) {
    // The example's blurs reach 10 pixels past its 16 × 16 pixels.
    const std::string field = "falls on the detector or within the reach of the blurs and fringes past its borders "
                              "(10, 10, 10 and 10 pixels left, right, top and bottom) in any view of the run";
    const std::string noSample = "No triangle of the sample (Aluminium cylinder) " + field;
    const std::vector<Case> refused = {
        {"the cylinder out of every view, its sub-components where the file puts them",
         objectKey("translation", QJsonArray{0, 1.0, 0}),
         "No triangle of the sample (Aluminium cylinder, PMMA insert, Copper wire) " + field},
        {"the cylinder 5 m beyond the detector", cylinderAlone(0, 0, 5), noSample},
        {"the cylinder just beyond the detector", cylinderAlone(0, 0, 0.26), noSample},
        {"the cylinder 5 cm beyond the detector", cylinderAlone(0, 0, 0.3), noSample},
        {"the cylinder 1 m from the rotation axis, beyond the detector", cylinderAlone(0, 0, 1), noSample},
        {"the cylinder behind the source", cylinderAlone(0, 0, -0.3), noSample},
        {"a cube that only touches the source plane, and the detector plane half a turn later",
         cubeTouchingBothPlanes(), noSample},
    };
    expectRefusedOnce(refused);

    const std::string partly = "The objects Aluminium cylinder lie partly beyond the detector plane or behind the "
                               "source plane in some view of the run: that part is in none of the images, only "
                               "their part between the two planes is";
    const Change warned[] = {cylinderAlone(0, 0, 0.25), cylinderAlone(0, 0, -0.25)};
    for (const Change& change : warned) {
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited(change).string(), "--Nthreads", "2"});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(occurrences(result.output, partly), 1u) << result.output;
        EXPECT_TRUE(fs::exists(example / "projections" / "proj_0089.tif"));
    }
}

TEST_F(BundledExample, CountsBelowOneKeepTheStoredBehaviourWithAWarning) {
    struct Case {
        const char* key;
        std::string warning;
        const char* lastFile; // the last image of the series the fallback gives
        const char* beyond;
    };
    const Case cases[] = {
        {"n", "n = 0 in the project file is below 1: 100 is used instead", "proj_0099.tif", "proj_0100.tif"},
        {"Nrefs", "Nrefs = 0 in the project file is below 1: 40 is used instead", "ref_0039.tif", "ref_0040.tif"},
        {"Ndarks", "Ndarks = 0 in the project file is below 1: 40 is used instead", "dark_0039.tif", "dark_0040.tif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        fs::remove_all(example / "projections");
        const ProgramResult result = run({edited(top(c.key, 0)).string()});
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(occurrences(result.output, c.warning), 1u) << result.output;
        EXPECT_TRUE(fs::exists(example / "projections" / c.lastFile));
        EXPECT_FALSE(fs::exists(example / "projections" / c.beyond));
    }
}

} // namespace
