// The bundled example with one change each (its "hash" removed, its detector shrunk to 16 × 16 pixels to
// keep the runs short): settings that give images without signal or with impossible values, unbounded
// series and late failures are refused before anything is written, each naming the setting once; counts
// below 1 keep the behaviour stored projects rely on, with a warning.

#include "TinyProject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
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

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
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

    fs::path example;
    QJsonObject original;
};

TEST_F(BundledExample, SettingsThatCannotGiveAMeaningfulRunAreRefusedNamingTheSettingOnce) {
    const std::string positive = ": it must be greater than 0 and at most 3.40282e+38.";
    const std::string notNegative = ": it must be at least 0 and at most 3.40282e+38.";
    struct Case {
        const char* what;
        Change change;
        std::string message; // once in the log
        std::vector<std::string> options = {};
    };
    const Case cases[] = {
        // No signal: projections, references and darks would all be the dark image.
        {"no spectrum component", top("components", 0), "Setting components = 0: it must be at least 1."},
        {"a negative number of components", top("components", -3), "Setting components = -3: it must be at least 1."},
        {"a source without photons", nested("source", "multiplier", 0), "Setting source.multiplier = 0" + positive},
        {"a lens that lets no light through", nested("lens", "transmission", 0),
         "Setting lens.transmission = 0" + positive},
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
         "Object Aluminium cylinder:  invalid density."},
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
         "The source settings give no spectrum (source.type = 1, source.anodeCompound = \"Unobtainium\", "
         "source.voltage = 80000, source.anodeAngle = 15): see the error above"},
        {"a filter of no known material",
         top("filters", QJsonArray{QJsonObject{{"name", "Xx9"}, {"length", 0.001}, {"density", 2700}}}),
         "Setting filters[0].name = \"Xx9\": it is not a valid composition."},
        {"a camera named but found nowhere",
         [](QJsonObject& json) {
             json.remove("screen");
             json.insert("screenName", "No such camera");
         },
         "Setting screenName = \"No such camera\": no camera of that name in the project's data folder"},
        {"an output folder that is a file", [](QJsonObject&) {},
         "is a file, not a folder", {"--projectionDirectory", "{example}/edited.quil/out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments{edited(c.change).string()};
        for (std::string option : c.options) {
            boost::replace_all(option, "{example}", example.string());
            arguments.push_back(option);
        }
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_EQ(occurrences(result.output, c.message), 1u) << result.output;
        EXPECT_FALSE(fs::exists(example / "projections")) << "nothing rendered";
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
        {"n", "n = 0 in the project file is below 1 or not a whole number: 100 is used instead", "proj_0099.tif",
         "proj_0100.tif"},
        {"Nrefs", "Nrefs = 0 in the project file is below 1 or not a whole number: 40 is used instead",
         "ref_0039.tif", "ref_0040.tif"},
        {"Ndarks", "Ndarks = 0 in the project file is below 1 or not a whole number: 40 is used instead",
         "dark_0039.tif", "dark_0040.tif"},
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
