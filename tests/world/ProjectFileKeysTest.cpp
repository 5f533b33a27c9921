// The keys of a project file that reading does not know, and the keys it lacks: each said once, the missing
// ones with the value their setting took; the names of older versions, and keys that stand for one another,
// are neither.

#include "ProjectFileFixture.h"
#include "SampleFixture.h"
#include "support/LogCapture.h"
#include "world/JsonFields.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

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
