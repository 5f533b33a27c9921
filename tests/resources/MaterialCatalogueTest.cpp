// The builtin composite-material catalogue: every line is an entry the catalogue reader accepts, every
// formula parses, and the formulas reproduce the compositions they stand for.

#include "ResourceReaders.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string name, formula, density;
};

std::vector<Entry> catalogue() {
    std::istringstream in(readFile(resourcesFolder() / "elements" / "predefined_composite.csv"));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "Friendly Name;Formula;Density");
    std::vector<Entry> entries;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(field);
        }
        EXPECT_EQ(fields.size(), 3u) << line;
        if (fields.size() == 3) {
            entries.push_back({fields[0], fields[1], fields[2]});
        }
    }
    return entries;
}

} // namespace

TEST(MaterialCatalogue, EveryEntryIsReadable) {
    const std::vector<Entry> entries = catalogue();
    EXPECT_GT(entries.size(), 150u); // the NIST compound list and the common materials
    std::set<std::string> names;
    for (const Entry& e : entries) {
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate name " << e.name;
        EXPECT_FALSE(e.name.empty());
        EXPECT_FALSE(massFractions(e.formula).empty()) << e.name << ": " << e.formula;
        std::size_t used = 0;
        EXPECT_GT(std::stod(e.density, &used), 0.0) << e.name;
        EXPECT_EQ(used, e.density.size()) << e.name << ": " << e.density;
    }
}

TEST(MaterialCatalogue, FormulasReproduceTheirCompositions) {
    struct Case {
        const char* name;
        const char* symbol;
        double massFraction; // NIST compositions
        const char* density;
    };
    const Case cases[] = {
        {"Water, Liquid", "H", 0.111894, "1"},
        {"Air", "N", 0.755268, "0.001205"},
        {"Bone, Cortical (ICRP)", "Ca", 0.209930, "1.85"},
        {"Cesium Iodide", "I", 0.488451, "4.51"},
        {"Polymethyl Methacrylate", "C", 0.599848, "1.19"},
    };
    const std::vector<Entry> entries = catalogue();
    for (const Case& c : cases) {
        bool found = false;
        for (const Entry& e : entries) {
            if (e.name == c.name) {
                found = true;
                EXPECT_NEAR(massFractions(e.formula).at(c.symbol), c.massFraction, 2e-4) << c.name;
                EXPECT_EQ(e.density, c.density) << c.name;
            }
        }
        EXPECT_TRUE(found) << c.name;
    }
}
