// A project with an absurd size (a detector of millions of pixels a side, billions of views or images, a pixel or a
// focal spot far out of any instrument's range) is refused at once, naming the setting at fault: each setting is
// judged on its own before an estimate uses it, and no estimate's own work grows with a setting's value. Each run
// here is refused within a minute (a refusal takes a few seconds, under the address sanitizer on a busy machine
// too; these projects used to take minutes and gigabytes before their refusal), holding less than its memory
// limit, and leaves nothing behind.

#include "TinyProject.h"

#include <QJsonArray>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// Far above what a refusal takes, far below the minutes the faults took.
constexpr std::chrono::seconds refusalBound{60};
// The limit the runs are made under, and the most their process may hold.
constexpr double memoryLimit = 3e9;

struct AbsurdSize {
    const char* what;
    std::function<void(QJsonObject&)> change;
    std::vector<std::string> said; // the refusal's words, naming the setting
    std::string notSaid;           // words the refusal must not hold; empty: none
};

TEST_F(ProgramTest, AbsurdSizesAreRefusedAtOnceNamingTheSetting) {
    const std::string memory = "The run needs at least ";
    const AbsurdSize cases[] = {
        {"4,800,000 columns of pixels of 0",
         [](QJsonObject& j) {
             j.insert("width", 4800000);
             setNested(j, "screen", "pixelSize_X", 0);
         },
         {"Setting screen.pixelSize_X = 0: it must be greater than 0"},
         memory},
        {"48,000,000 columns of pixels of 0",
         [](QJsonObject& j) {
             j.insert("width", 48000000);
             setNested(j, "screen", "pixelSize_X", 0);
         },
         {"Setting screen.pixelSize_X = 0: it must be greater than 0"},
         memory},
        {"48,000,000 rows of pixels of 0",
         [](QJsonObject& j) {
             j.insert("height", 48000000);
             setNested(j, "screen", "pixelSize_Y", 0);
         },
         {"Setting screen.pixelSize_Y = 0: it must be greater than 0"},
         memory},
        {"48,000,000 columns", [](QJsonObject& j) { j.insert("width", 48000000); }, {memory, "width 48000000 x"}, ""},
        {"48,000,000 rows", [](QJsonObject& j) { j.insert("height", 48000000); }, {memory, "height 48000000 pixels"}, ""},
        {"the most columns and rows a count holds",
         [](QJsonObject& j) {
             j.insert("width", 2147483647);
             j.insert("height", 2147483647);
         },
         {memory, "width 2147483647 x height 2147483647"},
         ""},
        // The spot's blur reaches far past the detector, whose field is cut at its larger side.
        {"48,000,000 columns behind a focal spot of 100 km",
         [](QJsonObject& j) {
             j.insert("width", 48000000);
             setNested(j, "source", "dim_x", 1e5);
             setNested(j, "source", "dim_y", 1e5);
         },
         {memory, "width 48000000 x"},
         ""},
        {"48,000,000 columns behind a wide Gaussian blur",
         [](QJsonObject& j) {
             j.insert("width", 48000000);
             j.insert("mtf", QJsonObject{{"model", 1}, {"param", QJsonArray{200.0}}});
         },
         {memory, "width 48000000 x"},
         ""},
        {"the most views a count holds", [](QJsonObject& j) { j.insert("n", 2147483647); },
         {memory, "n = 2147483647 projections"}, ""},
        {"a pixel of 1e-300 m", [](QJsonObject& j) { setNested(j, "screen", "pixelSize_X", 1e-300); },
         {"screen.pixelSize_X"}, ""},
        {"a focal spot of 1e30 m", [](QJsonObject& j) { setNested(j, "source", "dim_x", 1e30); }, {"source.dim_x"},
         ""},
        {"a source 1e-300 m from the axis", [](QJsonObject& j) { j.insert("d0", 1e-300); }, {"d0"}, ""},
        {"a detector 1e30 m from the axis", [](QJsonObject& j) { j.insert("d1", 1e30); }, {"d1"}, ""},
    };
    const QJsonObject original = readJson(project);
    const fs::path edited = folder / "edited.quil";
    const std::string limit = "QUILLON_MEMORY_LIMIT=" + std::to_string(static_cast<long long>(memoryLimit));
    for (const AbsurdSize& c : cases) {
        QJsonObject json = original;
        c.change(json);
        writeJson(edited, json);
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult result = run({edited.string()}, {}, {limit});
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.status, 255) << c.what << "\n" << result.output;
        for (const std::string& words : c.said) {
            EXPECT_THAT(result.output, HasSubstr(words)) << c.what;
        }
        if (!c.notSaid.empty()) {
            EXPECT_THAT(result.output, Not(HasSubstr(c.notSaid))) << c.what;
        }
        EXPECT_LT(took, refusalBound) << c.what << ": took "
                                      << std::chrono::duration_cast<std::chrono::seconds>(took).count() << " s";
        EXPECT_LT(1024.0 * static_cast<double>(result.peakResidentKiB), memoryLimit) << c.what;
        EXPECT_FALSE(fs::exists(folder / "elsewhere")) << c.what << ": nothing made";
        EXPECT_FALSE(fs::exists(folder / "projections")) << c.what << ": nothing made";
    }
}

} // namespace
