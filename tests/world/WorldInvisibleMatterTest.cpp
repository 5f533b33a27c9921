// Objects and filters with too little matter for any pixel to show them: named, each with its figures; a
// sub-component judged by how much it differs from the object whose place it takes.

#include "world/PeriodicTable.h"
#include "world/World.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class InvisibleMatter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const fs::path resources(QUILLON_RESOURCES_DIR);
        ASSERT_TRUE(fs::exists(resources / "elements" / "abbr")) << "no generated element data in " << resources;
        PeriodicTable::getInstance(false).load(resources.string());
    }

    // A loaded mesh of one triangle spanning 1 x 1 x 1 in file units: under the default scale of 0.001 its
    // bounding box's diagonal is sqrt(3) mm.
    static ObjectSample object(const std::string& formula, double density) {
        ObjectSample o;
        EXPECT_TRUE(o.setMaterialFromFormula(formula));
        o.setDensity(density);
        auto mesh = std::make_shared<Mesh>();
        mesh->vertices = {glm::vec4(0, 0, 0, 1), glm::vec4(1, 0, 1, 1), glm::vec4(0, 1, 1, 1)};
        mesh->triangles = {{0, 1, 2}};
        mesh->loaded = true;
        o.meshes["part.stl"] = mesh;
        return o;
    }

    // A cylinder of aluminium holding an insert, and one filter, seen at 20 to 80 keV.
    static World world(double cylinder, double insert, double filter) {
        World w;
        SampleComponent component;
        component.name = "Cylinder";
        component.objectSample = object("Al", cylinder);
        SampleSubComponent sub;
        sub.name = "Insert";
        sub.objectSample = object("Al", insert);
        component.sampleSubComponents.push_back(sub);
        w.sampleComponents.push_back(component);
        w.filters.push_back(FilterSettings{"Cu", 0.001, filter});
        return w;
    }

    static std::vector<double> wavelengths() {
        std::vector<double> found;
        for (double keV = 20; keV <= 80; keV += 20) {
            found.push_back(1.9864456832693028e-25 / (keV * 1000 * 1.60217657e-19));
        }
        return found;
    }

    // The beginnings of the messages, the figures left out.
    static std::vector<std::string> named(const World& w) {
        std::vector<std::string> beginnings;
        for (const std::string& message : w.invisibleMatter(wavelengths())) {
            beginnings.push_back(message.substr(0, message.find(':')));
        }
        return beginnings;
    }
};

TEST_F(InvisibleMatter, NamesWhatNoPixelCanShow) {
    const struct {
        const char* what;
        World world;
        std::vector<std::string> named;
    } cases[] = {
        {"real densities", world(2700, 1180, 8960), {}},
        {"a cylinder of 1e-40 kg/m3: its insert of real aluminium stands out",
         world(1e-40, 2700, 8960),
         {"Object Cylinder"}},
        {"an insert a hair lighter than the cylinder", world(2700, 2700 * (1 - 1e-12), 8960), {"Object Insert"}},
        {"an insert with almost no matter is a hole in the cylinder", world(2700, 1e-40, 8960), {}},
        {"a cylinder of 1e-308 kg/m3 and an insert like it",
         world(1e-308, 1e-308, 8960),
         {"Object Cylinder", "Object Insert"}},
        {"a filter of 1e-40 kg/m3", world(2700, 1180, 1e-40), {"Filter filters[0], 0.001 m of Cu at 1e-40 kg/m3"}},
        {"a filter of 1e-3 kg/m3 still takes a share off the beam", world(2700, 1180, 1e-3), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(named(c.world), c.named) << c.what;
    }
}

TEST_F(InvisibleMatter, SaysTheFiguresAndWhatTheImagesShow) {
    World w = world(1e-40, 1e-40, 1e-40);
    w.disablePhaseSim = true;
    const std::vector<std::string> messages = w.invisibleMatter(wavelengths());
    ASSERT_EQ(messages.size(), 3u);
    const std::string noPixel = ", which changes no pixel of a single-precision image: ";
    EXPECT_EQ(messages[0].find("Object Cylinder: its attenuation with density = 1e-40 kg/m3 is at most "), 0u)
        << messages[0];
    EXPECT_NE(messages[0].find(" (over 0.00173205 m, the diagonal of its bounding box)" + noPixel +
                               "the object is missing from the images"),
              std::string::npos)
        << messages[0];
    EXPECT_EQ(messages[1].find("Object Insert: its attenuation with density = 1e-40 kg/m3 differs from that of "
                               "Cylinder, whose place it takes, by at most "),
              0u)
        << messages[1];
    EXPECT_NE(messages[1].find("the images show Cylinder there"), std::string::npos) << messages[1];
    EXPECT_NE(messages[2].find(": it attenuates the beam by at most "), std::string::npos) << messages[2];
    EXPECT_NE(messages[2].find(noPixel + "the filter is missing from the images"), std::string::npos) << messages[2];
    w.disablePhaseSim = false;
    EXPECT_NE(w.invisibleMatter(wavelengths())[0].find(" rad (over "), std::string::npos) << "the phase shift too";
}

} // namespace
