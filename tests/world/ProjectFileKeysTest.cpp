// The keys of a project file that reading does not know, and the keys it lacks: each said once, the missing
// ones with the value their setting took; the names of older versions, and keys that stand for one another,
// are neither. And the manual's page of the project file names every key the program writes.

#include "ProjectFileFixture.h"
#include "SampleFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/JsonFields.h"
#include "world/PeriodicTable.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string unknownLead = "The project file holds settings that this program does not know, ignored: ";
const std::string missingLead = "Settings missing from the project file, used with these values: ";

// object[outer] changed by `change`, for the records nested in the project.
void changeRecord(QJsonObject& object, const char* outer, const std::function<void(QJsonObject&)>& change) {
    QJsonObject record = object.value(outer).toObject();
    change(record);
    object.insert(outer, record);
}

// The first component's entry changed by `change`.
void changeComponent(QJsonObject& object, const std::function<void(QJsonObject&)>& change) {
    QJsonArray components = object.value("sampleComponents").toArray();
    QJsonObject component = components.at(0).toObject();
    change(component);
    components.replace(0, component);
    object.insert("sampleComponents", components);
}

void renameKey(QJsonObject& object, const char* from, const char* to) {
    object.insert(to, object.value(from));
    object.remove(from);
}

class ProjectFileKeys : public ProjectFolder {
protected:
    // A project as the application saves it: a filter, and a component with a mesh and a sub-component.
    QJsonObject savedProject() {
        writeFile(data / "cube.stl", cubeStl());
        World world = freshWorld();
        FilterSettings filter;
        filter.name = "Al";
        filter.length = 1e-3;
        filter.density = 2700;
        world.filters.push_back(filter);
        const auto aluminium = PeriodicTable::getInstance().getCompositeMaterial("Al", "", false, 2700.0);
        SampleComponent component;
        component.name = "Block";
        component.objectSample.addMesh("cube.stl", std::make_shared<Mesh>());
        component.objectSample.setMaterial(aluminium);
        component.objectSample.setDensity(2700);
        SampleSubComponent pore;
        pore.name = "Pore";
        pore.objectSample.addMesh("cube.stl", std::make_shared<Mesh>());
        pore.objectSample.setMaterial(aluminium);
        component.sampleSubComponents.push_back(pore);
        world.sampleComponents.push_back(component);
        QJsonObject object = savedObject(world);
        object.remove("hash");
        return object;
    }

    // The project read from `object` as an opened one is, ready for its check.
    World opened(const QJsonObject& object) {
        forgetMeshes();
        World world = freshWorld();
        world.read(object);
        world.initialized = true;
        return world;
    }
};

} // namespace

TEST_F(ProjectFileKeys, UnknownAndMissingKeysAreSaidOnceEachWithTheValuesUsed) {
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> edit;
        std::string unknown;                        // the keys the warning names; empty: no warning
        std::map<std::string, std::string> missing; // key -> the value used, as JSON
    };
    const Case cases[] = {
        {"as saved", [](QJsonObject&) {}, "", {}},
        {"exposureTime misspelt",
         [](QJsonObject& o) { renameKey(o, "exposureTime", "exposureTme"); },
         "exposureTme",
         {{"exposureTime", "1"}}},
        {"width and d0 missing",
         [](QJsonObject& o) {
             o.remove("width");
             o.remove("d0");
         },
         "",
         {{"width", "1023"}, {"d0", "0"}}},
        {"a key of a record misspelt",
         [](QJsonObject& o) {
             changeRecord(o, "source", [](QJsonObject& r) { renameKey(r, "multiplier", "multipler"); });
         },
         "source.multipler",
         {{"source.multiplier", "0"}}},
        {"a key of a list entry missing",
         [](QJsonObject& o) {
             QJsonArray filters = o.value("filters").toArray();
             QJsonObject filter = filters.at(0).toObject();
             filter.remove("density");
             filters.replace(0, filter);
             o.insert("filters", filters);
         },
         "",
         {{"filters[0].density", "0"}}},
        {"older names of keys",
         [](QJsonObject& o) {
             renameKey(o, "disablePhaseSim", "disablePhaseContrast");
             changeRecord(o, "screen", [](QJsonObject& r) {
                 renameKey(r, "countsPerElectron", "countPerElectron");
                 r.remove("pixelSize_X");
                 r.remove("pixelSize_Y");
             });
             changeComponent(o, [](QJsonObject& c) {
                 QJsonArray subs = c.value("sampleSubComponents").toArray();
                 QJsonObject sub = subs.at(0).toObject();
                 renameKey(sub, "sampleSubComponentType", "holeType");
                 subs.replace(0, sub);
                 c.insert("holes", subs);
                 c.remove("sampleSubComponents");
                 QJsonObject object = c.value("objectSample").toObject();
                 object.insert("scaling", 1.0);
                 object.remove("scale");
                 c.insert("objectSample", object);
             });
         },
         "",
         {}},
        {"a camera named, not embedded", [](QJsonObject& o) { o.remove("screen"); }, "", {}},
        {"a misspelt key under older names",
         [](QJsonObject& o) {
             changeComponent(o, [](QJsonObject& c) {
                 QJsonArray subs = c.value("sampleSubComponents").toArray();
                 QJsonObject sub = subs.at(0).toObject();
                 QJsonObject object = sub.value("objectSample").toObject();
                 renameKey(object, "density", "densty");
                 sub.insert("objectSample", object);
                 subs.replace(0, sub);
                 c.insert("holes", subs);
                 c.remove("sampleSubComponents");
             });
         },
         "sampleComponents[0].holes[0].objectSample.densty",
         {{"sampleComponents[0].holes[0].objectSample.density", "0"}}},
        {"the older objects in place of the components",
         [](QJsonObject& o) {
             QJsonObject object =
                 o.value("sampleComponents").toArray().at(0).toObject().value("objectSample").toObject();
             renameKey(object, "color", "colour");
             o.insert("objects", QJsonArray{object});
             o.remove("sampleComponents");
         },
         "objects[0].colour",
         {{"objects[0].color", "[0,0,0,0]"}}},
        {"the hash", [](QJsonObject& o) { o.insert("hash", "0"); }, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QJsonObject object = savedProject();
        c.edit(object);
        forgetMeshes();
        World world = freshWorld();
        LogCapture log;
        world.read(object);
        std::vector<std::string> unknown;
        std::vector<std::string> missing;
        for (const std::string& message : log.messages(boost::log::trivial::warning)) {
            if (message.rfind(unknownLead, 0) == 0) {
                unknown.push_back(message.substr(unknownLead.size()));
            } else if (message.rfind(missingLead, 0) == 0) {
                missing.push_back(message);
            }
        }
        EXPECT_EQ(unknown, c.unknown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.unknown});
        std::map<std::string, std::string> used;
        std::string said = missingLead;
        for (const auto& [key, value] : world.missingValues) {
            used[key] = jsonText(value.readAs);
            said += (said == missingLead ? "" : ", ") + key + " = " + jsonText(value.readAs);
        }
        EXPECT_EQ(used, c.missing);
        EXPECT_EQ(missing, c.missing.empty() ? std::vector<std::string>{} : std::vector<std::string>{said});
    }
}

// A missing key whose value is refused is said to be missing, not to hold the value it took; once the user
// sets it, the check no longer says so.
TEST_F(ProjectFileKeys, TheCheckSaysThatARefusedSettingIsMissing) {
    QJsonObject object = savedProject();
    object.remove("d0");
    World world = opened(object);
    const auto problems = world.check();
    ASSERT_EQ(problems.count("d0"), 1u);
    EXPECT_EQ(problems.at("d0"), "Setting d0 is missing from the project file, so it is 0: it must be greater than 0 "
                                 "and at most 3.40282e+38.");
    world.d0 = -1;
    EXPECT_EQ(world.check().at("d0"), "Setting d0 = -1: it must be greater than 0 and at most 3.40282e+38.");
}

// Projects written before the sampling strategy was a setting lack its key: they run with the optimized
// sampling they always had (the missing key is said with the others); a written empty text is refused.
TEST_F(ProjectFileKeys, AProjectWithoutASamplingStrategyRunsAsItAlwaysHas) {
    QJsonObject object = savedProject();
    object.remove("componentsStrategy");
    const World world = opened(object);
    EXPECT_EQ(world.componentsStrategy, "");
    EXPECT_EQ(world.check().count("componentsStrategy"), 0u);

    object.insert("componentsStrategy", "");
    EXPECT_EQ(opened(object).check().count("componentsStrategy"), 1u);
}

namespace {

// The code spans (`name`) of a Markdown text.
std::set<std::string> codeSpans(const std::string& text) {
    static const std::regex span("`([^`\n]+)`");
    std::set<std::string> spans;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator(); ++it) {
        spans.insert((*it)[1].str());
    }
    return spans;
}

// A Markdown page cut at its headings: each section's heading and the code spans of its text.
struct ManualPage {
    struct Section {
        std::set<std::string> headingSpans;
        std::set<std::string> spans;
    };
    std::set<std::string> spans; // of the whole page
    std::vector<Section> sections;

    explicit ManualPage(const std::string& text) : spans(codeSpans(text)) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind('#', 0) == 0) {
                sections.push_back({codeSpans(line), {}});
            } else if (!sections.empty()) {
                const std::set<std::string> inLine = codeSpans(line);
                sections.back().spans.insert(inLine.begin(), inLine.end());
            }
        }
    }

    // A top-level key anywhere; a key of a record in a section whose heading names the record.
    bool names(const std::string& record, const std::string& key) const {
        if (record.empty()) {
            return spans.count(key) != 0;
        }
        for (const Section& section : sections) {
            if (section.headingSpans.count(record) != 0 && section.spans.count(key) != 0) {
                return true;
            }
        }
        return false;
    }
};

// A key of a project file: where it stands ("sampleComponents[0].objectSample.scale") and the record it belongs to,
// the nearest object key above it ("objectSample"; "" at the top, "filters" for an entry of the filter list).
struct KeyInFile {
    std::string path;
    std::string record;
    std::string key;
};

// Every key of `value`, recursively through records and lists of records.
void collectKeys(const QJsonValue& value, const std::string& record, const std::string& path,
                 std::vector<KeyInFile>& keys) {
    if (value.isArray()) {
        const QJsonArray entries = value.toArray();
        for (int i = 0; i < entries.size(); ++i) {
            collectKeys(entries.at(i), record, path + "[" + std::to_string(i) + "]", keys);
        }
        return;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const std::string key = it.key().toStdString();
        const std::string where = path.empty() ? key : path + "." + key;
        keys.push_back({where, record, key});
        collectKeys(*it, key, where, keys);
    }
}

QJsonObject exampleProject() {
    QFile file(QStringLiteral(QUILLON_EXAMPLE_PROJECT));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << QUILLON_EXAMPLE_PROJECT;
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// The manual's page of the project file is its reference: every key the bundled example holds and every key the
// writer writes (a filter, a component with a sub-component, a stored blur table) is named there, a key of a
// record in the section of that record, so that a key added to the program cannot be left out of it.
TEST_F(ProjectFileKeys, TheManualNamesEveryKeyOfTheProjectFile) {
    const ManualPage page(readFile(QUILLON_PROJECT_FILE_MANUAL));
    ASSERT_FALSE(page.sections.empty()) << QUILLON_PROJECT_FILE_MANUAL;

    World withBlurTable = freshWorld();
    withBlurTable.detector.mtf.model = 4;
    withBlurTable.detector.mtf.data = {1.0f, 0.5f, 0.1f};
    withBlurTable.detector.mtf.Fs = 0.25;
    const std::pair<const char*, QJsonObject> projects[] = {
        {"the bundled example", exampleProject()},
        {"a saved project", savedProject()},
        {"a saved project with a stored blur table", savedObject(withBlurTable)},
    };
    std::set<std::string> keysSeen;
    for (const auto& [what, object] : projects) {
        std::vector<KeyInFile> keys;
        collectKeys(object, "", "", keys);
        EXPECT_GT(keys.size(), 60u) << what;
        for (const KeyInFile& key : keys) {
            keysSeen.insert(key.record + "." + key.key);
            EXPECT_TRUE(page.names(key.record, key.key))
                << what << ": the key " << key.path << " is not named in " << QUILLON_PROJECT_FILE_MANUAL
                << (key.record.empty() ? std::string() : ", in a section whose heading names `" + key.record + "`");
        }
    }
    // The writer's keys, those of the lists' entries and of the stored table included.
    for (const char* key : {"sampleSubComponents.bin2parent", "filters.length", "mtf.Fs", "objectSample.scale"}) {
        EXPECT_EQ(keysSeen.count(key), 1u) << key;
    }

    // The check itself: a page without a key, or with it outside its record's section, fails naming it.
    EXPECT_TRUE(ManualPage("## Source (`source`)\n| `voltage` | V |\n").names("source", "voltage"));
    EXPECT_FALSE(ManualPage("## Source (`source`)\n| `voltage` | V |\n").names("source", "energy"));
    EXPECT_FALSE(ManualPage("## Lens (`lens`)\n`name`\n## Camera (`screen`)\n").names("screen", "name"));
    EXPECT_FALSE(ManualPage("`d0` is the distance").names("source", "d0"));
}
