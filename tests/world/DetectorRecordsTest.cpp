#include "world/Detector.h"
#include "world/JsonFile.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

using boost::log::trivial::warning;
using testing::HasSubstr;

namespace {

template <class T>
QJsonObject written(const T& record) {
    QJsonObject json;
    record.write(json);
    return json;
}

template <class T>
T readBack(const T& record) {
    T read;
    read.read(written(record));
    return read;
}

Detector sampleDetector() {
    Detector d;
    d.name = "Détecteur µ-CT";
    d.pos_x = 0.01;
    d.pos_y = -0.02;
    d.scintillator = {"GGG 10µm", "Gd3Ga5O12", 7080, 40, 1.97};
    d.thickness = 1e-5;
    d.lens.name = "x10";
    d.lens.setFnumber(2.5);
    d.lens.magnification = 10;
    d.lens.transmission = 0.8;
    d.lens.directCoupling = false;
    d.screen.name = "sCMOS";
    d.screen.pixelSize_X = 6.5e-6;
    d.screen.pixelSize_Y = 6.6e-6;
    d.screen.darkCountOffset = 100;
    d.screen.darkElectronPerSeconds = 0.6;
    d.screen.readoutDeviation = 1.4;
    d.screen.encodingBits = 16;
    d.screen.maxCount = 65535;
    d.screen.countsPerElectron = 0.46;
    d.screen.quantumEfficiency = 0.82;
    d.screen.effectivePixelSurface = 0.95;
    d.mtf.setModel(1, {1.5});
    return d;
}

} // namespace

TEST(DetectorRecordsJson, RoundTripsEveryField) {
    const Detector detector = sampleDetector();
    const Detector read = readBack(detector);
    EXPECT_EQ(read, detector);
    EXPECT_EQ(read.pos_x, detector.pos_x); // kept although equality ignores it
    EXPECT_EQ(read.pos_y, detector.pos_y);
    EXPECT_EQ(read.lens.Fnumber, 2.5);     // likewise
    EXPECT_EQ(read.name, "Détecteur µ-CT");
    EXPECT_EQ(readBack(detector.scintillator), detector.scintillator);
    EXPECT_EQ(readBack(detector.lens), detector.lens);
    EXPECT_EQ(readBack(detector.screen), detector.screen);
}

TEST(DetectorRecordsJson, ScreenWritesAndReadsTheOlderKeys) {
    const QJsonObject json = written(sampleDetector().screen);
    EXPECT_EQ(json.value("pixelSize").toDouble(), 6.5e-6);
    EXPECT_EQ(json.value("pixelSize_X").toDouble(), 6.5e-6);
    EXPECT_FALSE(json.contains("countPerElectron"));
    EXPECT_THAT(QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString(), HasSubstr("\"encodingBits\":16,"));

    struct Case {
        QJsonObject json;
        double x, y, countsPerElectron;
    };
    const Screen defaults;
    const Case cases[] = {
        {{{"pixelSize", 5e-5}}, 5e-5, 5e-5, defaults.countsPerElectron},
        {{{"pixelSize", 5e-5}, {"pixelSize_Y", 7e-5}}, 5e-5, 7e-5, defaults.countsPerElectron},
        {{{"pixelSize_X", 3e-5}, {"pixelSize", 5e-5}}, 3e-5, 5e-5, defaults.countsPerElectron},
        {{{"countPerElectron", 0.002}}, 1e-4, 1e-4, 0.002},
        {{{"countPerElectron", 0.002}, {"countsPerElectron", 0.003}}, 1e-4, 1e-4, 0.003},
    };
    for (const Case& c : cases) {
        Screen screen;
        EXPECT_TRUE(screen.read(c.json));
        EXPECT_EQ(screen.pixelSize_X, c.x);
        EXPECT_EQ(screen.pixelSize_Y, c.y);
        EXPECT_EQ(screen.countsPerElectron, c.countsPerElectron);
    }
}

TEST(DetectorRecordsJson, PartsReadOnlyThePresentKeys) {
    Detector detector = sampleDetector();
    const Detector before = detector;
    EXPECT_TRUE(detector.scintillator.read({}));
    EXPECT_TRUE(detector.lens.read({}));
    EXPECT_TRUE(detector.screen.read({}));
    EXPECT_EQ(detector, before);

    // A value of the wrong JSON type reads as 0, false or the empty string.
    Scintillator s;
    s.read({{"name", 5}, {"density", "dense"}});
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.density, 0.0);
    Lens lens;
    lens.read({{"directCoupling", 1}, {"Fnumber", 4}});
    EXPECT_FALSE(lens.directCoupling);
    EXPECT_EQ(lens.Fnumber, 4.0);
    EXPECT_EQ(lens.numericalAperture, 0.4); // stored values are taken as they are
    Screen screen;
    screen.read({{"encodingBits", 14.5}});
    EXPECT_EQ(screen.encodingBits, 0); // not a whole number
}

TEST(DetectorRecordsJson, DetectorAlwaysReadsNameThicknessAndParts) {
    Detector detector = sampleDetector();
    detector.mtf.data = {1.0f, 0.5f};
    EXPECT_TRUE(detector.read({{"scintillator", QJsonObject{{"gain", 60}}}}));
    EXPECT_EQ(detector.name, "");
    EXPECT_EQ(detector.thickness, 0.0);
    EXPECT_EQ(detector.pos_x, 0.01);
    EXPECT_EQ(detector.scintillator.gain, 60.0);
    EXPECT_EQ(detector.scintillator.formula, "Gd3Ga5O12");
    EXPECT_EQ(detector.lens, sampleDetector().lens);
    EXPECT_EQ(detector.mtf.data.size(), 500u); // the blur model recomputed its table
}

TEST(DetectorRecordsJson, DetectorWithAnInvalidBlurModelTableRaises) {
    QJsonObject json = written(sampleDetector());
    json["mtf"] = QJsonObject{{"model", 3}, {"filename", "/nonexistent/mtf.txt"}};
    Detector detector;
    EXPECT_THROW(detector.read(json), std::invalid_argument);
}

TEST(DetectorRecordsEquality, ComparesTheIdentityFieldsOnly) {
    const Detector base = sampleDetector();

    Lens fnumberOnly = base.lens;
    fnumberOnly.Fnumber = 8;
    EXPECT_EQ(fnumberOnly, base.lens);
    EXPECT_EQ(fnumberOnly.hash(), base.lens.hash());

    Scintillator renamed = base.scintillator;
    renamed.name = "other";
    EXPECT_NE(renamed, base.scintillator);
    EXPECT_EQ(renamed.hash(), base.scintillator.hash());

    Detector moved = base;
    moved.pos_x = 1;
    moved.pos_y = 2;
    EXPECT_EQ(moved, base);

    std::vector<Detector> different(8, base);
    different[0].name = "d";
    different[1].thickness = 2e-5;
    different[2].scintillator.refractiveIndex = 1.8;
    different[3].lens.directCoupling = true;
    different[4].screen.encodingBits = 12;
    different[5].screen.effectivePixelSurface = 1;
    different[6].mtf.param = {1.6};
    different[7].screen.readoutDeviation = NAN;
    for (const Detector& d : different) {
        EXPECT_NE(d, base);
    }
    EXPECT_NE(different[4].screen.hash(), base.screen.hash());
    EXPECT_NE(different[2].scintillator.hash(), base.scintillator.hash());
    EXPECT_NE(different[7], different[7]);
}

TEST(LensAperture, FnumberAndNumericalApertureAreInverse) {
    Lens lens;
    lens.setFnumber(1.25);
    EXPECT_EQ(lens.getNumericalAperture(), 0.4);
    EXPECT_EQ(lens.getEquivalentFnumber(), 1.25);
    lens.setNumericalAperture(0.3);
    EXPECT_EQ(lens.Fnumber, 0.0);
    EXPECT_EQ(lens.numericalAperture, 0.3);
}

TEST(LoadFromJson, ReadsThePresentKeysIntoTheRecord) {
    TempDir dir;
    writeFile(dir / "GGG.json", R"({"name": "GGG", "density": 7080})");
    Scintillator s;
    s.gain = 12;
    EXPECT_TRUE(loadFromJson(dir / "GGG.json", s));
    EXPECT_EQ(s.name, "GGG");
    EXPECT_EQ(s.density, 7080.0);
    EXPECT_EQ(s.gain, 12.0);
}

TEST(LoadFromJson, ReportsEveryFailureAsFalseAndLeavesTheRecord) {
    TempDir dir;
    writeFile(dir / "text.json", "pixel size 6.5 um");
    writeFile(dir / "array.json", "[1, 2]");
    boost::filesystem::create_directories(dir / "folder.json");
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    struct Case {
        std::string file;
        std::string warning;
    };
    const Case cases[] = {
        {"missing.json", "Input json file " + (dir / "missing.json").string() + " does not exist"},
        {"text.json", "Failed to parse json file " + (dir / "text.json").string() + " : not valid JSON"},
        {"array.json", "Failed to parse json file " + (dir / "array.json").string() + " : not a JSON object"},
        {"folder.json", "Input json file " + (dir / "folder.json").string() + " is not a regular file"},
        // And no wait for a writer that never comes.
        {"fifo.json", "Input json file " + (dir / "fifo.json").string() + " is not a regular file"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Screen screen;
        screen.name = "kept";
        EXPECT_FALSE(loadFromJson(dir / c.file, screen)) << c.file;
        EXPECT_EQ(screen.name, "kept");
        const auto warnings = log.messages(warning);
        ASSERT_EQ(warnings.size(), 1u) << c.file;
        EXPECT_THAT(warnings[0], HasSubstr(c.warning));
    }
}
