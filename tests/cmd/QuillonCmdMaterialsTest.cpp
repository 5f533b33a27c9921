// Materials as QuillonCmd reads them: objects that would show nothing for want of a density are refused,
// catalogue names serve objects, filters and the scintillator as the desktop program reads them, and a
// material that is neither a catalogue name nor a formula is refused saying why.

#include "TinyProject.h"

#include "image/ImageFileUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Runs the program on edited copies of a small project and judges it by exit status, printed
// messages and image files. Each test changes the project's JSON in memory, writes it back over
// the project file and then starts the program, which sees only what was written. Qt's JSON
// getters return copies, so the helpers put a changed object back into its component, the
// component into the list and the list into the project. Refusals must leave no projections
// folder, while accepted materials are compared through the pixels of the first projection.
QJsonArray components(const QJsonObject& json) {
    return json.value("sampleComponents").toArray();
}

// A copy of the first component under another name, its object changed by `change`.
QJsonObject componentLikeTheFirst(const QJsonObject& json, const std::string& name,
                                  const std::function<void(QJsonObject&)>& change) {
    // The project must have a component already: its geometry and other settings are what the copy
    // keeps.
    QJsonObject component = components(json).at(0).toObject();
    component.insert("name", QString::fromStdString(name));
    QJsonObject object = component.value("objectSample").toObject();
    change(object);
    // `object` is a detached copy, so without this insert the change would be lost.
    component.insert("objectSample", object);
    return component;
}

// Passes the component's present name back in, so that only its object changes and messages still
// call it by that name. The list must not be empty, since replace needs an existing index.
void changeFirstObject(QJsonObject& json, const std::function<void(QJsonObject&)>& change) {
    QJsonArray list = components(json);
    list.replace(0, componentLikeTheFirst(
                        json, components(json).at(0).toObject().value("name").toString().toStdString(), change));
    json.insert("sampleComponents", list);
}

// Takes the image data as 32-bit floats, row after row without padding, and returns a copy of them
// that does not depend on the image. Call it only after a run that succeeded.
std::vector<float> pixels(const fs::path& tiff) {
    const MemoryImagePtr image = readFromTiffFile(tiff, -1, -1);
    const auto* values = reinterpret_cast<const float*>(image->data);
    return std::vector<float>(values, values + image->xSize * image->ySize);
}

// The old density is removed first, or the copied object would keep that of its former material.
// The optional is tested for presence, not value: nullopt leaves no key at all, while 0.0 writes a
// density of 0.
void setMaterial(QJsonObject& object, const char* material, std::optional<double> density) {
    object.insert("material", material);
    object.remove("density");
    if (density) {
        object.insert("density", *density);
    }
}

} // namespace

// The tiny project's aluminium cube beside a copper one that has no density, or a density of 0: alone it
// was refused only because the sample showed nothing, beside the aluminium it vanished in silence.
TEST_F(ProgramTest, AnObjectWithoutDensityIsRefusedAloneOrBesideAnother) {
    // Read once before the loop, because every case overwrites the project file.
    const QJsonObject original = readJson(project);
    const struct {
        const char* what;
        std::optional<double> density;
        bool beside;
    } cases[] = {
        {"no density key, beside aluminium", std::nullopt, true},
        {"density 0, beside aluminium", 0.0, true},
        {"no density key, alone", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject json = original;
        QJsonArray list = components(json);
        const auto copper = [&](QJsonObject& o) { setMaterial(o, "Cu", c.density); };
        if (c.beside) {
            list.append(componentLikeTheFirst(json, "Copper slab", copper));
        } else {
            list.replace(0, componentLikeTheFirst(json, "Copper slab", copper));
        }
        json.insert("sampleComponents", list);
        writeJson(project, json);
        // The tiny project has one component, so an appended slab gets index 1 and a replacing one
        // index 0.
        const std::string key = c.beside ? "sampleComponents[1]" : "sampleComponents[0]";
        const ProgramResult result = run({project.string()});
        EXPECT_EQ(result.status, 255) << result.output;
        // The count must be exactly 1: a missing message and a repeated one both fail.
        EXPECT_EQ(occurrences(result.output, key + ".objectSample.density: Object Copper slab: its density is 0 or not "
                                                   "given: the setting density must be greater than 0 (kg/m³), or the "
                                                   "object would be missing from the images."),
                  1u)
            << result.output;
        EXPECT_FALSE(fs::exists(folder / "projections"));
    }
}

// A catalogue name gives the image of its formula at the catalogue's density when the record gives none, and
// the record's density when it gives one; a density taken from the catalogue is said once. Noise off, so that
// equal settings give equal images.
TEST_F(ProgramTest, CatalogueNamesServeObjectsFiltersAndTheScintillator) {
    QJsonObject original = readJson(project);
    original.insert("disableNoise", true);
    const auto filter = [](const char* name, std::optional<double> density) {
        // Captures by copy, because the returned function runs long after the parameters of
        // `filter` are gone.
        return [=](QJsonObject& j) {
            QJsonObject record{{"name", name}, {"length", 0.0005}};
            if (density) {
                record.insert("density", *density);
            }
            // Replaces the whole list, so the record is filters[0], the name the expected message
            // uses.
            j.insert("filters", QJsonArray{record});
        };
    };
    const auto scintillator = [](const char* formula, std::optional<double> density) {
        return [=](QJsonObject& j) {
            QJsonObject record = j.value("scintillator").toObject();
            // The project's own density must go, or the case without a density would never reach
            // the catalogue's.
            record.remove("density");
            record.insert("formula", formula);
            if (density) {
                record.insert("density", *density);
            }
            j.insert("scintillator", record);
        };
    };
    const auto object = [](const char* material, std::optional<double> density) {
        // The outer function outlives this call and copies its captures; the inner ones may refer
        // to them, as changeFirstObject calls them before it returns.
        return
            [=](QJsonObject& j) { changeFirstObject(j, [&](QJsonObject& o) { setMaterial(o, material, density); }); };
    };
    // Both functions of a case must describe the same matter. The densities given outright are far
    // from the real ones (2000 for copper, which has about 8960), so a run that took the
    // catalogue's value instead would give another image.
    const struct {
        const char* what;
        std::function<void(QJsonObject&)> byName, byFormula;
        std::string said; // empty: nothing said
    } cases[] = {
        {"object, no density", object("Water", std::nullopt), object("H2O", 1000.0),
         "Object Cube: no density given: the catalogue's density of Water, 1000 kg/m³, is used"},
        {"object, its own density", object("Copper", 2000.0), object("Cu", 2000.0), ""},
        {"filter, no density", filter("Polyethylene", std::nullopt), filter("C2H4", 940.0),
         "filters[0]: no density given: the catalogue's density of Polyethylene, 940 kg/m³, is used"},
        {"filter, its own density", filter("Tungsten", 1000.0), filter("W", 1000.0), ""},
        {"scintillator, no density", scintillator("Gadolinium Oxysulfide", std::nullopt),
         scintillator("O0.5283S0.264079Gd0.528286", 7440.0),
         "scintillator: no density given: the catalogue's density of Gadolinium Oxysulfide, 7440 kg/m³, is used"},
        {"scintillator, its own density", scintillator("Cesium Iodide", 3000.0),
         scintillator("I0.38488Cs0.384884", 3000.0), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<float>> images;
        // Goes through pointers so that the address tells below which of the two runs this is;
        // images[0] is by name, images[1] by formula.
        for (const auto* change : {&c.byName, &c.byFormula}) {
            QJsonObject json = original;
            (*change)(json);
            writeJson(project, json);
            // Without this, the picture read below could be one left by the previous run.
            fs::remove_all(folder / "projections");
            const ProgramResult result = run({project.string()});
            // Stops the test here, as a failed run may have left no image to read.
            ASSERT_EQ(result.status, 0) << result.output;
            images.push_back(pixels(folder / "projections" / "proj_0000.tif"));
            if (change == &c.byName && !c.said.empty()) {
                EXPECT_EQ(occurrences(result.output, c.said), 1u) << result.output;
            } else {
                // Also covers a catalogue name with its own density, where `said` is empty and
                // nothing may be announced.
                EXPECT_THAT(result.output, Not(HasSubstr("no density given")));
            }
        }
        // Exact equality of floats, with no tolerance: a formula or density here that differs from
        // the catalogue's can fail it.
        EXPECT_EQ(images[0], images[1]);
    }
}

// Each refusal says what is wrong, once, under the setting's name; an overlong formula is named by its start
// and length.
TEST_F(ProgramTest, AMaterialThatIsNeitherACatalogueNameNorAFormulaIsRefusedSayingWhy) {
    // Every H is a valid symbol, so only the length, two over 1024, can be at fault.
    const std::string tooLong(1026, 'H');
    // A 1 and 400 zeros is 10^400, above the largest double (about 1.8 × 10^308). The text has 402
    // characters, so the length limit does not catch it first.
    const std::string hugeCount = "H1" + std::string(400, '0');
    // Positions count from 1: the blank in "H2 O" is at 3. The suggested formulas multiply the
    // groups out: Ca10(PO4)6(OH)2 has 4 × 6 + 2 = 26 O, and CuSO4(H2O)5 has 4 + 5 = 9 O and 10 H.
    const struct {
        std::string material;
        std::string reason;
    } cases[] = {
        {"Ca10(PO4)6(OH)2", "parentheses are not supported: write Ca10P6O26H2"},
        {"CuSO4(H2O)5", "parentheses are not supported: write CuSO9H10"},
        {"h2o", "\"h\" at position 1 is not an element symbol, did you mean \"H\"?"},
        {"NACL", "\"NA\" at position 1 is not an element symbol, did you mean \"Na\"?"},
        {"H2 O", "a blank at position 3: a formula holds no blanks"},
        {"H2O ", "a blank at position 4: a formula holds no blanks"},
        {"Np", "Np is beyond the element tables, which stop at U (Z = 92)"},
        {"Pu2O3", "Pu is beyond the element tables, which stop at U (Z = 92)"},
        {"H₂O", "\"₂\" at position 2 is not a count: counts are written with the digits 0 to 9, as in H2O"},
        {"Cu-Zn", "\"-\" at position 3 is neither an element symbol nor a count"},
        {"2H", "a formula starts with an element symbol, not with \"2\""},
        {"H0O0", "every count is 0: the formula weighs nothing"},
        {"water", "did you mean the catalogue material \"Water\"? Catalogue names and element symbols are written with "
                  "their capitals"},
        {hugeCount, "the count of H at position 2 (401 characters) is beyond the range of numbers"},
        {tooLong, "the formula has 1026 characters, more than the 1024 a formula may have"},
    };
    QJsonObject json = readJson(project);
    QJsonArray list;
    // All cases go into one project, so a single run must report every bad material instead of
    // stopping at the first. Case i becomes component i, named M followed by i, which ties each
    // message to its case.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string material = cases[i].material;
        list.append(componentLikeTheFirst(json, "M" + std::to_string(i), [&](QJsonObject& o) {
            o.insert("material", QString::fromStdString(material));
        }));
    }
    json.insert("sampleComponents", list);
    json.insert("filters", QJsonArray{QJsonObject{{"name", "NACL"}, {"length", 0.001}, {"density", 2160}}});
    QJsonObject scintillatorRecord = json.value("scintillator").toObject();
    scintillatorRecord.insert("formula", "Ca10(PO4)6(OH)2");
    json.insert("scintillator", scintillatorRecord);
    writeJson(project, json);

    const ProgramResult result = run({project.string()});
    EXPECT_EQ(result.status, 255);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Only the 1026-character formula is cut, to its first 64 characters; the one with the
        // huge count is still shown whole.
        const std::string shown = cases[i].material.size() > 1024
                                      ? cases[i].material.substr(0, 64) + "... (1026 characters)"
                                      : cases[i].material;
        // The closing bracket keeps index 1 from matching 10 to 14, and the newline makes sure
        // that nothing follows the reason.
        EXPECT_EQ(occurrences(result.output, "sampleComponents[" + std::to_string(i) +
                                                 "].objectSample.material: Object M" + std::to_string(i) + ": " +
                                                 shown + " is not a valid composition: " + cases[i].reason + "\n"),
                  1u)
            << cases[i].reason;
    }
    // The shortened form alone would not prove that the full text is absent elsewhere in the
    // output.
    EXPECT_THAT(result.output, Not(HasSubstr(tooLong)));
    EXPECT_EQ(occurrences(result.output, "Setting filters[0].name = \"NACL\": it is not a valid composition: \"NA\" at "
                                         "position 1 is not an element symbol, did you mean \"Na\"?\n"),
              1u);
    EXPECT_EQ(occurrences(result.output, "Scintillator composition : Ca10(PO4)6(OH)2 is not a valid value: parentheses "
                                         "are not supported: write Ca10P6O26H2.\n"),
              1u);
    EXPECT_FALSE(fs::exists(folder / "projections"));
}
