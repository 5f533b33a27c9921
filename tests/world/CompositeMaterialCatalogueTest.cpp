// The catalogue and the shared material cache belong to the process-wide periodic table and are never
// cleared, so every case names its materials with its own prefix and looks only at its own entries.

#include "ElementFixture.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = boost::filesystem;
using boost::log::trivial::severity_level;

namespace {

// Gives each case its own temporary folder and a name prefix taken from the running test.
// Catalogue text is written with "@" for that prefix, and userLines and ownNames keep only what
// begins with it, so entries left by earlier cases in the same process don't disturb the
// comparisons.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        loadLightElements(dir / "resources");
        // The trailing space closes the prefix: a test whose name merely begins with this test's
        // name doesn't pass the starts-with checks below.
        prefix = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " ";
    }

    PeriodicTable& table() { return PeriodicTable::getInstance(true); }

    // Writes a catalogue file, prefixing every friendly name (and the header, when it is an entry).
    fs::path writeCatalogue(const std::string& name, const std::vector<std::string>& lines, bool lastNewline = true) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text += named(lines[i]);
            // A line end always stands between lines; lastNewline = false only leaves it off after
            // the last one.
            if (i + 1 < lines.size() || lastNewline) {
                text += '\n';
            }
        }
        const fs::path file = dir / name;
        writeFile(file, text);
        return file;
    }

    // "@" stands for this test's prefix.
    std::string named(const std::string& text) const { return boost::replace_all_copy(text, "@", prefix); }

    // The user file's lines that belong to this test.
    std::vector<std::string> userLines() const {
        std::istringstream text(readFile(userFile));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) {
            // rfind with position 0 can match only at the start, so this is a starts-with test. It
            // also drops the header line. The lines keep the order of the file, so callers check
            // the order of saving too.
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }

    // Names of this test in the order the table lists them, so a comparison with a fixed vector
    // also checks that order.
    std::vector<std::string> ownNames() {
        std::vector<std::string> names;
        for (const std::string& name : table().getCompositeMaterialNames()) {
            if (name.rfind(prefix, 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Loads a builtin catalogue beside the user file, which does not exist yet unless the case
    // wrote it. The first line passed is skipped as the header, so callers start with one.
    void loadCatalogue(const std::vector<std::string>& builtinLines) {
        table().loadCompositeMaterials(writeCatalogue("builtin.csv", builtinLines), userFile);
    }

    // Must stay declared before userFile, whose initializer uses it: members are initialized in
    // the order of their declaration.
    TempDir dir;
    std::string prefix;
    // Nothing in the fixture creates the two folders above this file. Cases that add an entry
    // without writing the file first rely on saving to create them.
    fs::path userFile = dir / "user" / "elements" / "predefined_composite.csv";
};

} // namespace

// Covers the reading rules line by line. Empty fields are dropped, so ";;@Doubled;;C;;2.25;;"
// still counts as three. A density may have a blank before it and a unit after it, and a name
// keeps its trailing blank. Wrong field counts, a density without digits and a negative one reject
// the line.
TEST_F(CatalogueTest, ReadsBuiltinThenUserLines) {
    const fs::path builtin =
        writeCatalogue("builtin.csv", {"@Lost;C;1", // the first line is always skipped
                                       "@Water;H2O;1", "@Steel;Fe;7.85", ";;@Doubled;;C;;2.25;;",
                                       "@Spaced ;H2O; 1.5 g/cm3", "@TwoFields;H2O", "@FourFields;H2O;1;2",
                                       "@NoDigits;H2O;abc", "@Negative;C;-1", "@BadFormula;Xq2;1", "@Water;O2;3", ""});
    // The user's @Water clashes with the builtin one, which is read first and wins. @Mine ends the
    // file without a line end and must still be read.
    writeFile(userFile, named("Friendly Name;Formula;Density\n@Water;H2O2;1.4\n@Mine;C2H6O;0.789")); // no final \n
    LogCapture log;
    table().loadCompositeMaterials(builtin, userFile);

    // The expected order is that of the names, not of the files. Lost is absent although its line
    // is well formed, because it stands where the header belongs.
    EXPECT_EQ(ownNames(), (std::vector<std::string>{prefix + "Doubled", prefix + "Mine", prefix + "Spaced ",
                                                    prefix + "Steel", prefix + "Water"}));
    // Densities here are in kg/m3 while the files hold g/cm3, a factor of 1000: 7.85 in the file
    // becomes 7850. The user flag tells which of the two files an entry came from.
    struct Expected {
        const char* name;
        const char* formula;
        double density;
        bool user;
    };
    for (const Expected& e : {Expected{"Water", "H2O", 1000, false}, Expected{"Steel", "Fe", 7850, false},
                              Expected{"Doubled", "C", 2250, false}, Expected{"Spaced ", "H2O", 1500, false},
                              Expected{"Mine", "C2H6O", 789, true}}) {
        SCOPED_TRACE(e.name);
        const auto material = table().findCompositeMaterial(prefix + e.name);
        ASSERT_NE(material, nullptr);
        // For a catalogue material getName is the formula; the catalogue's name is the friendly
        // name.
        EXPECT_EQ(material->getName(), e.formula);
        EXPECT_EQ(material->getFriendlyName(), prefix + e.name);
        EXPECT_DOUBLE_EQ(material->getDensity(), e.density);
        EXPECT_EQ(material->isUserDefinition(), e.user);
        EXPECT_TRUE(material->isValid());
    }

    const auto warnings = log.messages(severity_level::warning);
    for (const char* line : {"@TwoFields;H2O", "@FourFields;H2O;1;2", "@NoDigits;H2O;abc", "@Negative;C;-1"}) {
        EXPECT_TRUE(contains(warnings, "Don't know how to interpret cached elements csv line " + named(line))) << line;
    }
    // This line has three fields and a usable density, so it passes the line check and fails only
    // when its formula is parsed, with a different message.
    EXPECT_TRUE(contains(warnings, named("Failed to parse chemical composition for material with friendly name "
                                         "[@BadFormula]")));
    // One warning is for the second @Water in the builtin file (O2) and one for the user's (H2O2).
    // That the first entry was kept shows above in the formula H2O and the density 1000.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         named("Material with friendly name [@Water] already set skipping new one")),
              2);
    EXPECT_TRUE(
        contains(log.messages(severity_level::info), "Loading cached elements csv file \"" + builtin.string() + "\""));
}

TEST_F(CatalogueTest, AMissingBuiltinFileIsLoggedAndAMissingUserFileIsNormal) {
    LogCapture log;
    table().loadCompositeMaterials(dir / "none.csv", dir / "absent.csv");
    // The whole list of errors is compared, so an error about the absent user file would fail the
    // case as well.
    EXPECT_EQ(
        log.messages(severity_level::error),
        (std::vector<std::string>{"Failed to open cached elements csv file \"" + (dir / "none.csv").string() + "\""}));
}

// The cache key is the friendly name, or the formula text when that name is empty. A hit returns
// the stored object and leaves the remaining arguments unused.
TEST_F(CatalogueTest, TheCacheSharesOneMaterialPerName) {
    PeriodicTable& t = table();
    const auto first = t.getCompositeMaterial("H2O", "", false, -1);
    const auto again = t.getCompositeMaterial("H2O", "", true, 5000); // other arguments are ignored
    EXPECT_EQ(first, again);
    EXPECT_EQ(again->getDensity(), first->getDensity());
    EXPECT_NE(t.getCompositeMaterial("OH2", "", false, -1), first); // keys are texts, not compositions

    const auto spirit = t.getCompositeMaterial("C2H6O", prefix + "Spirit", true, 789);
    EXPECT_EQ(spirit->getFriendlyName(), prefix + "Spirit");
    EXPECT_EQ(spirit->getDensity(), 789);
    EXPECT_TRUE(spirit->isUserDefinition());
    // The name alone finds the material: "anything" is no formula, yet the result is the valid
    // material stored above.
    EXPECT_EQ(t.getCompositeMaterial("anything", prefix + "Spirit", false, -1), spirit);

    // A formula that does not parse is returned invalid and not kept, so the next lookup tries again.
    const auto bad = t.getCompositeMaterial("H2 O", "", false, -1);
    // The blank inside the formula is what makes it unparsable; the same text without it is valid.
    EXPECT_FALSE(bad->isValid());
    // `bad` is still held here, so the new object can't reuse its address and the comparison of
    // pointers really shows two objects.
    EXPECT_NE(t.getCompositeMaterial("H2 O", "", false, -1), bad);
}

TEST_F(CatalogueTest, AFormulaIsNeverOpenedAsAFile) {
    // A material file at a path given as formula: reading it would let project and catalogue files open
    // files of their choosing.
    const fs::path file = dir / "material.json";
    QJsonObject json;
    // write fills in the fields of a material and the next line replaces the composition with pure
    // oxygen. The file thus describes a usable material, and the checks below would notice if its
    // content were taken over.
    CompositeMaterial(false).write(json);
    json["composition"] = QJsonArray{QJsonObject{{"name", "O"}, {"massFraction", 1.0}}};
    writeFile(file, QJsonDocument(json).toJson().toStdString());

    LogCapture log;
    const auto material = table().getCompositeMaterial(file.string(), "", false, -1);
    EXPECT_FALSE(material->isValid());
    EXPECT_TRUE(material->getComposition().empty());
    EXPECT_NE(table().getCompositeMaterial(file.string(), "", false, -1), material);
    EXPECT_TRUE(contains(log.messages(severity_level::info),
                         "Can't parse formula: " + file.string() + " for material: " + file.string()));
    // Creation takes a formula too, so the path must be refused there as well.
    EXPECT_EQ(table().createCompositeMaterial(prefix + "FromFile", file.string(), false, 1000), nullptr);
}

TEST_F(CatalogueTest, AFormulaLookupFindsTheCatalogueMaterialOfThatFormula) {
    loadCatalogue({"Friendly Name;Formula;Density", "@Glycerol;C3H8O3;1.26"});
    // Neither a name nor a density is given (-1), so the 1260 below can only come from the
    // catalogue entry, 1.26 g/cm3.
    const auto material = table().getCompositeMaterial("C3H8O3", "", false, -1);
    EXPECT_EQ(material, table().findCompositeMaterial(prefix + "Glycerol"));
    EXPECT_DOUBLE_EQ(material->getDensity(), 1260);
}

// Creation returns a material only if one can be found under the friendly name afterwards. An
// unparsable formula leaves none there, and an empty name can't be looked up because the material
// went under its formula.
TEST_F(CatalogueTest, CreationFailsWithoutAMaterialUnderTheFriendlyName) {
    LogCapture log;
    EXPECT_EQ(table().createCompositeMaterial(prefix + "Bad", "Xq", false, 1000), nullptr);
    EXPECT_EQ(table().createCompositeMaterial("", "CaCO3", false, 2710), nullptr); // stored under the formula
    EXPECT_TRUE(contains(log.messages(severity_level::error),
                         "PeriodicTable::createCompositeMaterial: Failed to create the composite material with the "
                         "formula: CaCO3"));
    // The same formula succeeds once it has a name, which shows that the failure above came from
    // the empty name and not from CaCO3.
    EXPECT_NE(table().createCompositeMaterial(prefix + "Good", "CaCO3", false, 2710), nullptr);
}

// Follows one user file through adding, modifying, removing and adding again. After each change
// the catalogue and the shared cache must agree, and after the first additions, the modification
// and the removal the file is compared line by line.
TEST_F(CatalogueTest, AddModifyAndRemoveRewriteTheUserFile) {
    loadCatalogue({"Friendly Name;Formula;Density", "@Water;H2O;1"});
    PeriodicTable& t = table();

    const auto mine = t.addCompositeMaterial(prefix + "b-mine", "C2H6O", 789);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(mine->isUserDefinition());
    // Names are case-sensitive: "B-mine" and "b-mine" are two entries, and adding the second is no
    // duplicate.
    ASSERT_NE(t.addCompositeMaterial(prefix + "B-mine", "Al", 2699), nullptr);
    EXPECT_EQ(readFile(userFile).rfind("Friendly Name;Formula;Density\n", 0), 0u);
    // Only user entries, in byte order of their names (upper case first).
    EXPECT_EQ(userLines(), (std::vector<std::string>{prefix + "B-mine;Al;2.699", prefix + "b-mine;C2H6O;0.789"}));

    // Modifying puts a new material in place of the old one and does not alter the shared object,
    // so code that holds the old pointer keeps consistent data.
    ASSERT_TRUE(t.modifyCompositeMaterial(prefix + "b-mine", "C2H4O2", 1049));
    const auto modified = t.findCompositeMaterial(prefix + "b-mine");
    EXPECT_EQ(modified->getName(), "C2H4O2");
    EXPECT_EQ(modified->getDensity(), 1049);
    // With an empty formula the material can only be found by its name, so this checks that the
    // cache was given the new material together with the catalogue.
    EXPECT_EQ(t.getCompositeMaterial("", prefix + "b-mine", false, -1), modified);
    EXPECT_EQ(mine->getName(), "C2H6O"); // a holder of the old material keeps it unchanged
    EXPECT_EQ(userLines(), (std::vector<std::string>{prefix + "B-mine;Al;2.699", prefix + "b-mine;C2H4O2;1.049"}));

    ASSERT_TRUE(t.removeCompositeMaterial(prefix + "B-mine"));
    EXPECT_FALSE(t.hasCompositeMaterial(prefix + "B-mine"));
    EXPECT_EQ(userLines(), (std::vector<std::string>{prefix + "b-mine;C2H4O2;1.049"}));

    // Adding a removed name again gives the new formula, not the material the cache kept.
    const auto readded = t.addCompositeMaterial(prefix + "B-mine", "Si", 2329);
    ASSERT_NE(readded, nullptr);
    EXPECT_EQ(readded->getName(), "Si");
    // The cache must hand out the new silicon material too; the aluminium one stored under this
    // name before the removal would be a different object.
    EXPECT_EQ(t.getCompositeMaterial("", prefix + "B-mine", false, -1), readded);

    // Saving replaces the file through a temporary file that does not stay behind.
    std::vector<std::string> files;
    // The iterator lists whatever lies in the folder, so a leftover file under any name would make
    // the comparison below fail.
    for (const auto& entry : fs::directory_iterator(userFile.parent_path())) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, (std::vector<std::string>{"predefined_composite.csv"}));
}

// The refused changes run one after another on the same catalogue, with one builtin entry (Water)
// and one user entry (Mine). Each must return failure, log its own warning and leave names,
// formulas and file text as they were.
TEST_F(CatalogueTest, RefusedChangesLeaveTheCatalogueAndTheFileAlone) {
    loadCatalogue({"Friendly Name;Formula;Density", "@Water;H2O;1"});
    PeriodicTable& t = table();
    ASSERT_NE(t.addCompositeMaterial(prefix + "Mine", "C", 2000), nullptr);
    const std::string before = readFile(userFile);
    const double nan = std::numeric_limits<double>::quiet_NaN();

    struct Case {
        const char* what;
        std::function<bool()> change; // true when the change was made
        std::string warning;
    };
    // The lambdas capture by reference and run only in the loop below, while the locals they use
    // still exist.
    const Case cases[] = {
        {"add an existing name", [&] { return t.addCompositeMaterial(prefix + "Water", "C", 1) != nullptr; },
         "Can't add already existing composite material " + prefix + "Water"},
        {"add an invalid formula", [&] { return t.addCompositeMaterial(prefix + "Bad", "Xq", 1) != nullptr; },
         "can't add composite material " + prefix + "Bad with invalid formula Xq"},
        {"add a name holding ';'", [&] { return t.addCompositeMaterial(prefix + "a;b", "C", 1) != nullptr; },
         "can't add composite material [" + prefix + "a;b]: the name is empty or holds ';' or a line end"},
        {"add a name holding a line end", [&] { return t.addCompositeMaterial(prefix + "a\nb", "C", 1) != nullptr; },
         "can't add composite material [" + prefix + "a\nb]: the name is empty or holds ';' or a line end"},
        {"add a name holding a carriage return",
         [&] { return t.addCompositeMaterial(prefix + "a\r", "C", 1) != nullptr; },
         "can't add composite material [" + prefix + "a\r]: the name is empty or holds ';' or a line end"},
        {"add an empty name", [&] { return t.addCompositeMaterial("", "C", 1) != nullptr; },
         "can't add composite material []: the name is empty or holds ';' or a line end"},
        {"add a density that is not a number",
         [&] { return t.addCompositeMaterial(prefix + "Nan", "C", nan) != nullptr; },
         "can't add composite material " + prefix + "Nan with invalid density nan"},
        {"add a negative density", [&] { return t.addCompositeMaterial(prefix + "Neg", "C", -5) != nullptr; },
         "can't add composite material " + prefix + "Neg with invalid density -5"},
        {"modify a builtin entry", [&] { return t.modifyCompositeMaterial(prefix + "Water", "D", 1); },
         "Can't modify builtin composite material " + prefix + "Water"},
        {"modify an unknown entry", [&] { return t.modifyCompositeMaterial(prefix + "None", "C", 1); },
         "Can't modify unexisting composite material " + prefix + "None"},
        {"modify to an invalid formula", [&] { return t.modifyCompositeMaterial(prefix + "Mine", "Xq", 1); },
         "can't modify composite material " + prefix + "Mine with invalid formula Xq"},
        {"remove a builtin entry", [&] { return t.removeCompositeMaterial(prefix + "Water"); },
         "Can't remove builtin composite material " + prefix + "Water"},
        {"remove an unknown entry", [&] { return t.removeCompositeMaterial(prefix + "None"); },
         "Can't remove unexisting composite material " + prefix + "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case, so a warning logged by an earlier one can't satisfy the
        // check.
        LogCapture log;
        EXPECT_FALSE(c.change());
        EXPECT_TRUE(contains(log.messages(severity_level::warning), c.warning));
        EXPECT_EQ(ownNames(), (std::vector<std::string>{prefix + "Mine", prefix + "Water"}));
        EXPECT_EQ(t.findCompositeMaterial(prefix + "Mine")->getName(), "C");
        EXPECT_EQ(t.findCompositeMaterial(prefix + "Water")->getName(), "H2O");
        // Comparing the file covers what the names can't show: an entry with an empty name lacks
        // the prefix, so ownNames would pass over it.
        EXPECT_EQ(readFile(userFile), before);
    }
}

// A change counts only once it is on disk. When the write fails, the call must report failure and
// the catalogue must go back to its former state.
TEST_F(CatalogueTest, AFailedWriteIsReportedAndUndoesTheChange) {
    loadCatalogue({"Friendly Name;Formula;Density", "@Water;H2O;1"});
    PeriodicTable& t = table();
    ASSERT_NE(t.addCompositeMaterial(prefix + "Mine", "C", 2000), nullptr);
    // A plain file in the place of a folder makes every path below it unusable.
    writeFile(dir / "plain", "a file where a folder should be");

    struct Case {
        fs::path unusableUserFile;
        std::string error;
    };
    // Two steps of saving can fail. For plain/user.csv the parent exists, though as a file, and
    // opening is what fails. For plain/sub/user.csv the parent is missing and can't be created, so
    // it fails one step earlier.
    const Case cases[] = {
        {dir / "plain" / "user.csv",
         "Failed to open target user cached elements csv file \"" + (dir / "plain" / "user.csv").string() + "\""},
        {dir / "plain" / "sub" / "user.csv",
         "Failed to create root directory for target user cached elements csv file \"" +
             (dir / "plain" / "sub" / "user.csv").string() + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unusableUserFile.string());
        // Loading again makes the unusable path the target of later saves. Mine stays in the
        // catalogue, since loading only adds entries. The capture starts after this call, so
        // messages from loading don't enter the count below.
        t.loadCompositeMaterials(dir / "builtin.csv", c.unusableUserFile);
        LogCapture log;
        EXPECT_EQ(t.addCompositeMaterial(prefix + "New", "N", 1), nullptr);
        EXPECT_FALSE(t.modifyCompositeMaterial(prefix + "Mine", "O", 1));
        EXPECT_FALSE(t.removeCompositeMaterial(prefix + "Mine"));
        EXPECT_FALSE(t.saveUserCompositeMaterials());
        // One error for each of the four calls above, and no others: each tries to write once.
        EXPECT_EQ(log.messages(severity_level::error), std::vector<std::string>(4, c.error));
        EXPECT_FALSE(t.hasCompositeMaterial(prefix + "New"));
        // Covers two undone changes: the entry is still there after the failed removal, and still
        // carbon after the failed modification to oxygen.
        EXPECT_EQ(t.findCompositeMaterial(prefix + "Mine")->getName(), "C");
    }
}

// Densities are divided by 1000 for the file and multiplied again on reading. The text must carry
// enough digits for the value to return: 1234.5678901234567 would be lost at six digits. Zero is a
// valid density, unlike a negative one.
TEST_F(CatalogueTest, DensitiesSurviveSavingAndReadingBackExactly) {
    loadCatalogue({"Friendly Name;Formula;Density"});
    PeriodicTable& t = table();
    const std::map<std::string, double> densities = {
        {"a", 1000}, {"b", 2699}, {"c", 7874.5}, {"d", 0.01}, {"e", 1234.5678901234567}, {"f", 19320.3}, {"g", 0}};
    for (const auto& [name, density] : densities) {
        ASSERT_NE(t.addCompositeMaterial(prefix + "A " + name, "C", density), nullptr) << name;
    }
    const std::vector<std::string> saved = userLines();
    // The names sort as "A a" to "A g", so the index in saved follows the map: 1000 kg/m3 is
    // written as 1, 2699 as 2.699 and 0.01 as 1e-05.
    EXPECT_EQ(saved.front(), prefix + "A a;C;1");
    EXPECT_EQ(saved[1], prefix + "A b;C;2.699");
    EXPECT_EQ(saved[3], prefix + "A d;C;1e-05");

    // Read the saved lines back under other names, as the next start of the program would.
    std::string copy = "header\n";
    for (const std::string& line : saved) {
        // Skips the prefix and the letter A, then puts B in its place: "A b;C;2.699" becomes "B
        // b;C;2.699". The new names keep the lines from being refused as duplicates of the entries
        // still in the catalogue.
        copy += prefix + "B" + line.substr(prefix.size() + 1) + "\n";
    }
    writeFile(dir / "copy.csv", copy);
    // The flag true makes these user entries, so the save below writes them beside the originals.
    // The target of that save is still userFile, not the copy.
    t.readCompositeMaterialsFile(dir / "copy.csv", true);
    for (const auto& [name, density] : densities) {
        SCOPED_TRACE(name);
        const auto material = t.findCompositeMaterial(prefix + "B " + name);
        ASSERT_NE(material, nullptr);
        EXPECT_DOUBLE_EQ(material->getDensity(), density);
    }
    // Saving again writes the same text: no drift from one start to the next.
    ASSERT_TRUE(t.saveUserCompositeMaterials());
    std::vector<std::string> resaved;
    for (const std::string& line : userLines()) {
        // Takes only the lines that were read back and turns B into A again, so that they can be
        // compared with the first saved text character by character.
        if (line.rfind(prefix + "B", 0) == 0) {
            resaved.push_back(prefix + "A" + line.substr(prefix.size() + 1));
        }
    }
    EXPECT_EQ(resaved, saved);
}

// Eight threads look up the same formulas at once, with and without a name of their own. All must
// get the same object for a key, whichever thread created it. The last two formulas don't parse
// and check that failures stay failures under load.
TEST_F(CatalogueTest, ConcurrentLookupsShareOneMaterialPerFormula) {
    const std::vector<std::string> formulas = {"CH4",   "C2H6",  "C3H8",  "NaCl", "MgO",  "SiO2",
                                               "Al2O3", "CaCO3", "Fe2O3", "TiO2", "H2 O", "Xq"};
    constexpr int threadCount = 8;
    // Sized before the threads start, and each thread writes only to its own element, so the
    // results need no lock. They are read after the joins.
    std::vector<std::map<std::string, std::vector<std::shared_ptr<CompositeMaterial>>>> seen(threadCount);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            // Waits until all threads are running, so that their lookups overlap and early threads
            // don't finish alone.
            while (ready < threadCount) {
            }
            for (int round = 0; round < 50; ++round) {
                for (std::size_t f = 0; f < formulas.size(); ++f) {
                    // Each thread starts at another formula and wraps around: thread 3 begins with
                    // NaCl and ends with C3H8. Every thread still visits all formulas in each
                    // round, so all threads end up with the same keys.
                    const std::string& formula = formulas[(f + i) % formulas.size()];
                    // Names of their own make every round insert new entries while others read.
                    const std::string name = prefix + std::to_string(round) + formula;
                    seen[i][formula].push_back(table().getCompositeMaterial(formula, "", false, -1));
                    seen[i][name].push_back(table().getCompositeMaterial(formula, name, false, -1));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The keys of the first thread stand for all. A plain formula has 50 results per thread and a
    // name made from round and formula has one; at would throw if a thread lacked a key.
    for (const auto& [key, materials] : seen[0]) {
        SCOPED_TRACE(key);
        const bool valid = materials.front()->isValid();
        for (const auto& perThread : seen) {
            for (const auto& material : perThread.at(key)) {
                EXPECT_EQ(material->isValid(), valid);
                // Invalid materials are not kept in the cache, so each lookup may return another
                // object and only their validity is compared.
                if (valid) {
                    EXPECT_EQ(material, materials.front()); // one object per name
                }
            }
        }
    }
}

// The catalogue entry a material is, by its composition and density whatever its names: the figures of the
// catalogue (6 significant digits) tell densities and mass fractions apart no finer than that.
TEST_F(CatalogueTest, AMaterialIsTheEntryThatHoldsItsCompositionAndDensity) {
    // Compositions of elements no other case uses, so that the entries of other cases never match.
    loadCatalogue({"Friendly Name;Formula;Density", "@Scandium;Sc;2.985", "@Vanadium oxide;V2O5;3.357",
                   "@Dry air;C0.00103247N5.39091O1.44863;0.001205", "@Air;C0.00103247N5.39091O1.44863;0.001205",
                   "@Light vanadium oxide;V2O5;1.5"});
    PeriodicTable& t = table();
    // Builds the material without the table, so it is never the catalogue's own object and a match
    // has to come from the composition. Its density is left alone, as catalogueMatch takes the
    // density as an argument.
    const auto material = [](const std::string& formula) {
        auto made = std::make_shared<CompositeMaterial>(false);
        made->setFormula(formula);
        return made;
    };
    // At most one of entry and composition is filled. The density limit lies between 4e-6 and 6e-6
    // of the value: 2985.01194 still is Scandium, while 2985.01791 only shares its composition.
    // Counts follow the same idea: V2.000004 is off by 2e-6 and matches, V2.001 by 5e-4 and does
    // not. Dry air precedes Air in the file, yet Air wins by name unless the material itself is
    // called Dry air.
    const struct {
        const char* name;
        std::string formula;
        double density;     // kg/m3
        std::string friendlyName; // the material's own name, preferred among equal entries
        std::string entry;        // "@" + the entry's name, or empty
        std::string composition;  // the entry of that composition at another density, when there is no entry
    } cases[] = {
        {"the entry's own formula and density", "Sc", 2985, "Sc", "@Scandium", ""},
        {"a density within the catalogue's 6 digits", "Sc", 2985 * (1 + 4e-6), "Sc", "@Scandium", ""},
        {"a density past them", "Sc", 2985 * (1 + 6e-6), "Sc", "", "@Scandium"},
        {"another density", "Sc", 3000, "Sc", "", "@Scandium"},
        {"the formula written otherwise", "O5V2", 3357, "O5V2", "@Vanadium oxide", ""},
        {"counts that print alike", "V2.000004O5", 3357, "x", "@Vanadium oxide", ""},
        {"counts that do not", "V2.001O5", 3357, "x", "", ""},
        {"the second entry of that composition", "V2O5", 1500, "V2O5", "@Light vanadium oxide", ""},
        {"a composition nobody holds", "ScV", 3000, "ScV", "", ""},
        {"two entries alike, the first by name", "C0.00103247N5.39091O1.44863", 1.205, "x", "@Air", ""},
        {"two entries alike, the material's own", "C0.00103247N5.39091O1.44863", 1.205, "@Dry air", "@Dry air", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = material(c.formula);
        ASSERT_TRUE(made->isValid());
        const PeriodicTable::CatalogueMatch match = t.catalogueMatch(made.get(), c.density, named(c.friendlyName));
        // An empty expectation holds no "@", so named leaves it empty and the check demands that
        // no entry was found.
        EXPECT_EQ(match.entry, named(c.entry));
        EXPECT_EQ(match.composition, named(c.composition));
    }
    // No material, or one whose formula does not parse, is no entry.
    EXPECT_EQ(t.catalogueMatch(nullptr, 2985, "").entry, "");
    const auto invalid = material("Qx");
    EXPECT_FALSE(invalid->isValid());
    EXPECT_EQ(t.catalogueMatch(invalid.get(), 2985, "").composition, "");
}
