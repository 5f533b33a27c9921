#include "world/MTF.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonObject>

#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using boost::log::trivial::warning;
using testing::HasSubstr;

namespace {

constexpr double pi = 3.141592653589793;

// Reference curves of the two analytic models, FWHM w in pixels, f in cycles per pixel.
double lorentzianReference(double w, double f) {
    const double a = w * pi / std::log(2.0);
    return 1.0 / (1.0 + a * a * f * f);
}
double gaussianSigmaF(double w) { return 2.355 / (2.0 * pi * w); }
double gaussianReference(double w, double f) {
    const double s = gaussianSigmaF(w);
    return std::exp(-f * f / (2.0 * s * s));
}

MTF measuredTable(std::vector<float> table, double step) {
    MTF mtf;
    mtf.model = 4;
    mtf.data = std::move(table);
    mtf.Fs = step;
    return mtf;
}

MTF measuredFrom(const boost::filesystem::path& file) {
    MTF mtf;
    mtf.model = 3;
    mtf.filename = QString::fromStdString(file.string());
    return mtf;
}

std::string readErrorOf(MTF& mtf) {
    try {
        mtf.readMTFFile();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "(no error)";
}

// A file of `content` in `dir` is refused naming the setting, the file and `error`, and the table stays as it was.
void expectFileRefused(const TempDir& dir, const std::string& content, const std::string& error) {
    const std::string file = (dir / "mtf.txt").string();
    writeFile(file, content);
    MTF mtf = measuredFrom(file);
    const MTF before = mtf;
    const std::string refusal = readErrorOf(mtf);
    EXPECT_EQ(refusal.rfind("Setting mtf.filename = \"" + file + "\": the MTF file " + file + " ", 0), 0u) << refusal;
    EXPECT_THAT(refusal, HasSubstr(error));
    EXPECT_EQ(mtf, before);
}

} // namespace

TEST(MTFTables, DefaultIsALorentzianOfFwhmTwoPixels) {
    const MTF mtf;
    EXPECT_EQ(mtf.model, 2);
    EXPECT_EQ(mtf.param, std::vector<double>{2.0});
    ASSERT_EQ(mtf.data.size(), 500u);
    EXPECT_NEAR(mtf.Fs, 0.0044127123, 1e-10);          // 20 / (500 a), a = 2 pi / ln 2 = 9.0647202
    EXPECT_EQ(mtf.data[0], 1.0f);
    EXPECT_NEAR(mtf.data[25], 0.5, 1e-6);              // half amplitude at f = 1 / a
    EXPECT_NEAR(mtf.data[499], 1.0 / (1.0 + 19.96 * 19.96), 1e-7);
}

TEST(MTFTables, AnalyticModelsFollowTheirReferenceCurves) {
    struct Case {
        int model;
        double fwhm;
        double expectedStep;
    };
    const Case cases[] = {
        {1, 2.0, 0.18740494549070677 / 100}, // the table spans five frequency-domain sigmas
        {1, 4.0, gaussianSigmaF(4.0) / 100},
        {2, 2.0, 20.0 / (500 * 2 * pi / std::log(2.0))},
        {2, 0.5, 20.0 / (500 * 0.5 * pi / std::log(2.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.model) + " fwhm " + std::to_string(c.fwhm));
        MTF mtf;
        mtf.setModel(c.model, {c.fwhm});
        ASSERT_EQ(mtf.data.size(), 500u);
        EXPECT_NEAR(mtf.Fs, c.expectedStep, c.expectedStep * 1e-6);
        for (int k : {0, 25, 100, 250, 499}) {
            const double f = k * mtf.Fs;
            const double reference = c.model == 1 ? gaussianReference(c.fwhm, f) : lorentzianReference(c.fwhm, f);
            EXPECT_NEAR(mtf.data[k], reference, 1e-6) << "entry " << k;
        }
    }
    MTF gaussian;
    gaussian.setModel(1, {2.0});
    EXPECT_NEAR(gaussian.data[100], 0.60653066, 1e-7); // exp(-1/2) at one sigma
}

TEST(MTFTables, AnalyticUpdateResizesAnyTableToFiveHundredEntries) {
    for (std::size_t size : {3u, 700u}) {
        for (int model : {1, 2}) {
            MTF mtf;
            mtf.data.assign(size, 7.0f);
            mtf.model = model;
            mtf.updateTable();
            EXPECT_EQ(mtf.data.size(), 500u);
            EXPECT_EQ(mtf.data[0], 1.0f);
            EXPECT_LT(mtf.data[2], 1.0f);
        }
    }
}

TEST(MTFTables, NoUsableWidthEmptiesTheTableAndKeepsTheStep) {
    for (int model : {1, 2}) {
        for (double fwhm : {0.0, -1.0, double(NAN), double(INFINITY)}) {
            MTF mtf;
            const double step = mtf.Fs;
            mtf.setModel(model, {fwhm});
            EXPECT_TRUE(mtf.data.empty()) << model << " " << fwhm;
            EXPECT_EQ(mtf.Fs, step);
            EXPECT_TRUE(mtf.getMTFImage(8, 8, 1, 1).empty());
        }
    }
    MTF none;
    none.setModel(0, {2.0});
    EXPECT_TRUE(none.data.empty());
}

// The widest Lorentzian single precision holds still gives a table of numbers that can be sampled; a
// wider one squares to infinity. The Gaussian holds any width of single precision.
TEST(MTFTables, WidestBlursStillGiveATableOfNumbers) {
    const auto tableIsFinite = [](const MTF& mtf) {
        return !mtf.data.empty() &&
               std::all_of(mtf.data.begin(), mtf.data.end(), [](float v) { return std::isfinite(v); });
    };
    const double largest = MTF::largestLorentzianWidth();
    EXPECT_GT(largest, 1e18);
    MTF lorentzian;
    lorentzian.setModel(2, {static_cast<double>(static_cast<float>(largest))}); // as the project reader rounds it
    EXPECT_TRUE(tableIsFinite(lorentzian));
    EXPECT_EQ(lorentzian.getMTFImage(8, 8, 1, 1).at(0), 1.0f);
    lorentzian.setModel(2, {1.01 * largest});
    EXPECT_FALSE(tableIsFinite(lorentzian)) << "the bound is no looser than it must be";
    MTF gaussian;
    gaussian.setModel(1, {static_cast<double>(std::numeric_limits<float>::max())});
    EXPECT_TRUE(tableIsFinite(gaussian));
}

TEST(MTFTables, MissingParametersAreReportedOnStandardError) {
    MTF mtf;
    testing::internal::CaptureStderr();
    mtf.setModel(1, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR, MTF parameters not initialised !");
    EXPECT_TRUE(mtf.data.empty());
}

TEST(MTFFile, ReadsFrequencyAmplitudeLines) {
    struct Case {
        const char* content;
        std::vector<float> table;
    };
    const Case cases[] = {
        {"0;1\n0.1;0.5\n0.2;-0.3\n", {1.0f, 0.5f, 0.0f}}, // negative amplitudes raised to 0
        {"0;;1\n0.1;0.5", {1.0f, 0.5f}},                  // empty field, no final line feed
        {"0;1;\n0.1;0.5\n", {1.0f, 0.5f}},                // trailing separator
        {"0;1\r\n0.1;0.5\r\n", {1.0f, 0.5f}},             // CR LF line ends
        {" 0 ; 1 \n0.1;0.5\n0.2;nan\n", {1.0f, 0.5f, 0.0f}}, // blanks ignored, an amplitude not a number read as 0
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(dir / "mtf.txt", c.content);
        MTF mtf = measuredFrom(dir / "mtf.txt");
        mtf.readMTFFile();
        EXPECT_EQ(mtf.data, c.table);
        EXPECT_EQ(mtf.Fs, static_cast<double>(0.1f - 0.0f));
    }
    EXPECT_EQ(static_cast<double>(0.1f - 0.0f), 0.10000000149011612);
}

TEST(MTFFile, RefusesMalformedFilesAndKeepsTheTable) {
    struct Case {
        const char* content;
        std::string error;
    };
    const std::string form = "; each line must hold a frequency and an amplitude, two numbers separated by \";\".";
    const Case cases[] = {
        {"0;1\n0.1\n", "is invalid at line 2 (\"0.1\"): it holds 1 value" + form},
        {"0;1\n0.1;0.5;3\n", "is invalid at line 2 (\"0.1;0.5;3\"): it holds 3 values" + form},
        {"0;1\n\n0.2;0.1\n", "is invalid at line 2 (\"\"): it holds 0 values"},
        {"0;1\n0.1;0.5\n\n", "is invalid at line 3 "},
        {"0;1\n0.1;0.5\n   \n", "is invalid at line 3 "},
        // A word is no longer read as an amplitude or a frequency of 0.
        {"0;1\n0.25;abc\n", "is invalid at line 2 (\"0.25;abc\"): \"abc\" is not a number" + form},
        {"0;1\n0,25;0.5\n", "is invalid at line 2 (\"0,25;0.5\"): \"0,25\" is not a number"},
        {"frequency;amplitude\n0.1;1\n",
         "is invalid at line 1 (\"frequency;amplitude\"): \"frequency\" is not a number"},
        {"0;1\n", "holds 1 line: it must hold at least 2, and each line must hold a frequency"},
        {"", "holds no line: it must hold at least 2"},
        // A step that is not positive would divide by zero or sample backwards.
        {"0.1;1\n0.1;0.5\n", "cannot be used. Its frequency step (0, the difference of the first two frequencies) is "
                             "not a positive"},
        {"0.2;1\n0.1;0.5\n", "frequency step (-0.100000001"},
        // The image is normalised by the amplitude at zero frequency.
        {"0;-1\n0.1;0.5\n", "amplitude at zero frequency (0)"},
        // Quoted lines hold no control character, which would move the terminal's cursor or recolour its text: the
        // carriage return of a CR LF line end is no part of the line, others are written as escapes.
        {"0;1\r\n0.1;0.5;3\r\n", "is invalid at line 2 (\"0.1;0.5;3\"): it holds 3 values"},
        {"0;1\r\n0.1;abc\r\n", "is invalid at line 2 (\"0.1;abc\"): \"abc\" is not a number"},
        {"0;1\n0.1;\x1b[31m0.5\n", "(\"0.1;\\u001b[31m0.5\"): \"\\u001b[31m0.5\" is not a number"},
        {"0;1\n0.1;0.5\t7\n", "(\"0.1;0.5\\t7\"): \"0.5\\t7\" is not a number"},
        {"0;1\n0.1\r0.5\n", "(\"0.1\\r0.5\"): it holds 1 value"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        expectFileRefused(dir, c.content, c.error);
    }
    for (const char* content : {"0;1\r\n0.1;0.5;3\r\n", "0;1\n0.1;\x1b[31m0.5\n", "0;1\n\x7f;0.5\n"}) {
        writeFile(dir / "mtf.txt", content);
        MTF mtf = measuredFrom(dir / "mtf.txt");
        const std::string refusal = readErrorOf(mtf);
        EXPECT_TRUE(std::none_of(refusal.begin(), refusal.end(), [](char c) {
            return (c >= 0 && c < 0x20) || c == 0x7f;
        })) << refusal;
    }
    MTF missing = measuredFrom(dir / "absent.txt");
    EXPECT_EQ(readErrorOf(missing), "Setting mtf.filename = \"" + (dir / "absent.txt").string() +
                                        "\": no MTF file of that name (looked for " + (dir / "absent.txt").string() +
                                        ").");
    // No file name holds a NUL: the system read the name up to it, and the existing mtf.txt in silence.
    writeFile(dir / "mtf.txt", "0;1\n0.1;0.5\n");
    MTF withNul;
    withNul.model = 3;
    withNul.filename = QString::fromStdString((dir / "mtf.txt").string() + std::string("\0.csv", 5));
    EXPECT_EQ(readErrorOf(withNul), "Setting mtf.filename = \"" + (dir / "mtf.txt").string() +
                                        "\\u0000.csv\": no MTF file of that name (looked for " +
                                        (dir / "mtf.txt").string() + "\\u0000.csv).");
    boost::filesystem::create_directories(dir / "folder.txt");
    MTF folder = measuredFrom(dir / "folder.txt");
    EXPECT_EQ(readErrorOf(folder), "Setting mtf.filename = \"" + (dir / "folder.txt").string() +
                                       "\": cannot read the MTF file " + (dir / "folder.txt").string() +
                                       ": it is not a regular file or cannot be opened.");
}

// Entry k of the table stands for k times the column's step: a file that keeps that rule reads as written, and
// one written to a few digits reads at the step its digits round (the first difference would carry the rounding
// into every later line: 0.017 for 1/60 puts line 31 half a step off).
TEST(MTFFile, FilesThatKeepTheTablesRuleReadAsWritten) {
    struct Case {
        const char* what;
        const char* content;
        double step;
        std::vector<float> table;
    };
    const Case cases[] = {
        {"a sampled curve",
         "0;1\n0.01;0.995565\n0.02;0.982391\n0.03;0.960789\n",
         0.01,
         {1.0f, 0.995565f, 0.982391f, 0.960789f}},
        {"a step of 1/30 written to 3 digits",
         "0;1\n0.0333;0.9\n0.0667;0.8\n0.1;0.7\n0.133;0.6\n0.167;0.5\n0.2;0.4\n0.233;0.3\n0.267;0.2\n0.3;0.1\n",
         1.0 / 30.0,
         {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f}},
        {"a step of 1/60 written to 3 decimals",
         "0;1\n0.017;0.9\n0.033;0.8\n0.050;0.7\n0.067;0.6\n0.083;0.5\n0.100;0.4\n0.117;0.3\n0.133;0.2\n"
         "0.150;0.1\n0.167;0.05\n0.183;0.01\n0.200;0\n",
         1.0 / 60.0,
         {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.05f, 0.01f, 0.0f}},
        {"an amplitude as large as the first", "0;0.8\n0.25;0.8\n0.5;0.1\n", 0.25, {0.8f, 0.8f, 0.1f}},
        {"negative amplitudes of a measurement", "0;1\n0.1;0.5\n0.2;-0.01\n0.3;-2\n", 0.1, {1.0f, 0.5f, 0.0f, 0.0f}},
        {"an amplitude below single precision's least", "0;1\n0.1;1e-50\n", 0.1, {1.0f, 0.0f}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "mtf.txt", c.content);
        MTF mtf = measuredFrom(dir / "mtf.txt");
        ASSERT_NO_THROW(mtf.readMTFFile());
        EXPECT_NEAR(mtf.Fs, c.step, 1e-7 * c.step); // single-precision frequencies
        EXPECT_EQ(mtf.data, c.table);
    }
}

// A file that breaks the table's rule would be read as another curve (only the first step counts), and an
// amplitude above the one at zero frequency is light no blur makes: refused naming the line, as a stored table
// is refused naming its key; a number beyond single precision is named as such.
TEST(MTFFile, FilesThatBreakTheTablesRuleAreRefusedNamingTheLine) {
    struct Case {
        const char* what;
        const char* content;
        std::string error;
    };
    const std::string even = "the frequencies must rise from 0 in even steps, in cycles per pixel";
    const Case cases[] = {
        {"a frequency far from its place", "0;1\n0.01;0.995565\n0.5;1.49453e-05\n",
         "is invalid at line 3 (\"0.5;1.49453e-05\"): its frequency (0.5) is not 2 steps of 0.01 (the mean step "
         "of the lines before it), 0.02: the blur reads each line at a whole number of steps from 0, so " +
             even + " (to within a tenth of a step)."},
        {"a late line far from its place", "0;1\n0.01;0.9\n0.02;0.8\n0.03;0.7\n0.1;0.6\n",
         "is invalid at line 5 (\"0.1;0.6\"): its frequency (0.1) is not 4 steps of 0.01 (the mean step of the lines "
         "before it), 0.04"},
        {"a step that drifts", "0;1\n0.017;0.9\n0.033;0.8\n0.05;0.7\n0.069;0.6\n0.089;0.5\n",
         "is invalid at line 6 "},
        {"a frequency a third of a step off", "0;1\n0.1;0.8\n0.2;0.6\n0.33;0.5\n", "is invalid at line 4 "},
        {"a falling frequency", "0;1\n0.01;0.9\n0.005;0.5\n0.03;0.2\n",
         "is invalid at line 3 (\"0.005;0.5\"): its frequency (0.005) is not above the one of line 2 (0.01): " + even +
             "."},
        {"a repeated frequency", "0;1\n0.01;0.9\n0.02;0.5\n0.02;0.4\n",
         "is invalid at line 4 (\"0.02;0.4\"): its frequency (0.02) is not above the one of line 3 (0.02)"},
        {"a frequency that is not a number", "0;1\n0.1;0.9\nnan;0.5\n",
         "is invalid at line 3 (\"nan;0.5\"): its "
         "frequency (nan) is not above"},
        {"a first frequency that is not 0", "0.05;1\n0.15;0.9\n0.25;0.5\n",
         "is invalid at line 1 (\"0.05;1\"): its frequency (0.05) is not 0: the first line is the amplitude at zero "
         "frequency, which the images are divided by; " +
             even + "."},
        {"an amplitude far above the first", "0;1\n0.01;50\n0.02;0.5\n",
         "is invalid at line 2 (\"0.01;50\"): its amplitude (50) is above the amplitude at zero frequency (1, line "
         "1): a blur passes no frequency more than the mean; above it the images would gain contrast."},
        {"a measurement's noise above the first", "0;1\n0.01;1.02\n0.02;0.5\n", "is invalid at line 2 "},
        {"an amplitude beyond single precision", "0;1\n0.01;1e308\n",
         "is invalid at line 2 (\"0.01;1e308\"): \"1e308\" is beyond single precision, in which the table is held: "
         "its magnitude must be at most 3.40282e+38."},
        {"a frequency beyond single precision", "0;1\n-1e39;0.5\n", "\"-1e39\" is beyond single precision"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectFileRefused(dir, c.content, c.error);
    }
}

TEST(MTFImage, SamplesTheTableOnTheFourierGrid) {
    // Table entry k stands for k * 0.2 cycles per pixel; the image is divided by the entry at 0.
    const MTF mtf = measuredTable({2.0f, 1.0f, 0.5f}, 0.2);
    const std::vector<float> image = mtf.getMTFImage(4, 4, 1, 1);
    ASSERT_EQ(image.size(), 16u);
    struct Sample {
        int i, j;
        double expected;
    };
    const Sample samples[] = {
        {0, 0, 1.0},                        // zero frequency
        {1, 0, (1.0 - 0.25 * 0.5) / 2},     // f = 0.25: between entries 1 and 2
        {3, 0, (1.0 - 0.25 * 0.5) / 2},     // f = -0.25
        {2, 0, 0.5 / 2},                    // f = -0.5: past the last entry's start, used as it is
        {0, 1, (1.0 - 0.25 * 0.5) / 2},     // the same along y
        {1, 1, (1.0 - (std::sqrt(0.125) / 0.2 - 1) * 0.5) / 2},
        {2, 1, 0.5 / 2},                    // f = 0.559: still on the last entry
        {2, 2, 0.0},                        // f = 0.707: past the table's end
    };
    for (const Sample& s : samples) {
        EXPECT_NEAR(image[s.i + 4 * s.j], s.expected, 1e-6) << s.i << "," << s.j;
    }
}

TEST(MTFImage, GridFrequenciesFollowTheTransformOrderForAnySize) {
    const MTF lorentzian;
    const std::vector<float> even = lorentzian.getMTFImage(4, 1, 1, 1); // 0, 0.25, -0.5, -0.25
    EXPECT_EQ(even[0], 1.0f);
    EXPECT_EQ(even[1], even[3]);
    EXPECT_NEAR(even[1], lorentzianReference(2, 0.25), 1e-4);
    EXPECT_NEAR(even[2], lorentzianReference(2, 0.5), 1e-4);
    const std::vector<float> odd = lorentzian.getMTFImage(1, 3, 1, 1); // 0, 1/3, -1/3
    EXPECT_EQ(odd[1], odd[2]);
    EXPECT_NEAR(odd[1], lorentzianReference(2, 1.0 / 3), 1e-4);
    // Pixel sizes scale the frequencies: a pitch of 2 halves them.
    const std::vector<float> coarse = lorentzian.getMTFImage(4, 1, 2, 1);
    EXPECT_NEAR(coarse[1], lorentzianReference(2, 0.125), 1e-4);
}

TEST(MTFImage, RefusesTablesThatCannotBeNormalisedOrIndexed) {
    EXPECT_THROW(measuredTable({1.0f, 0.5f}, 0.0).getMTFImage(4, 4, 1, 1), std::invalid_argument);
    EXPECT_THROW(measuredTable({1.0f, 0.5f}, -0.1).getMTFImage(4, 4, 1, 1), std::invalid_argument);
    EXPECT_THROW(measuredTable({0.0f, 0.5f}, 0.1).getMTFImage(4, 4, 1, 1), std::invalid_argument);
    EXPECT_THROW(MTF().getMTFImage(0, 4, 1, 1), std::invalid_argument);
}

TEST(MTFJson, RoundTripsPerModel) {
    MTF gaussian;
    gaussian.setModel(1, {1.3});
    QJsonObject json;
    gaussian.write(json);
    EXPECT_FALSE(json.contains("data")); // analytic tables are recomputed, not stored
    EXPECT_FALSE(json.contains("Fs"));
    MTF read;
    EXPECT_TRUE(read.read(json));
    EXPECT_EQ(read.model, 1);
    EXPECT_EQ(read.param, std::vector<double>{1.2999999523162842}); // parameters are kept in single precision
    EXPECT_EQ(read.data.size(), 500u);

    const MTF given = measuredTable({1.0f, 0.75f, 0.125f}, 0.05);
    QJsonObject givenJson;
    given.write(givenJson);
    MTF givenRead;
    givenRead.read(givenJson);
    EXPECT_EQ(givenRead, given);
}

TEST(MTFJson, ReadRecomputesAnalyticTablesWhateverDataHeld) {
    const QJsonObject json{{"model", 1}, {"param", QJsonArray{2.0}}, {"data", QJsonArray{5, 5}}, {"Fs", 9.0}};
    MTF mtf;
    mtf.read(json);
    ASSERT_EQ(mtf.data.size(), 500u);
    EXPECT_NEAR(mtf.Fs, 0.18740494549070677 / 100, 1e-12);

    // An empty list is taken as written (the validity check refuses a blur that needs a width without one); a
    // value that is no list leaves the parameters as they were.
    MTF emptied;
    emptied.read(QJsonObject{{"model", 0}, {"param", QJsonArray{}}});
    EXPECT_TRUE(emptied.param.empty());
    MTF keepsParams;
    keepsParams.read(QJsonObject{{"model", 2}, {"param", QJsonValue::Null}});
    EXPECT_EQ(keepsParams.param, std::vector<double>{2.0});
    EXPECT_EQ(keepsParams, MTF());
}

// The default Lorentzian table the record holds is not one the JSON names: a model whose table the JSON gives
// holds none without it, a measured model without a file name too (the validity check refuses both).
TEST(MTFJson, AStoredTableModelWithoutItsTableHoldsNone) {
    const QJsonObject cases[] = {
        {{"model", 4}, {"param", QJsonArray{1.5}}},
        {{"model", 99}},
        {{"model", 3}, {"filename", ""}},
        {{"model", 3}, {"param", QJsonArray{1.5}}},
    };
    for (const QJsonObject& json : cases) {
        MTF mtf;
        mtf.read(json);
        EXPECT_TRUE(mtf.data.empty()) << json.value("model").toInt();
    }
    // With the table stored, the measured model without a file blurs with it.
    MTF stored;
    stored.read(QJsonObject{{"model", 3}, {"filename", ""}, {"data", QJsonArray{1, 0.5}}, {"Fs", 0.25}});
    EXPECT_EQ(stored.data, (std::vector<float>{1.0f, 0.5f}));
    EXPECT_EQ(stored.Fs, 0.25);
}

TEST(MTFJson, MeasuredModelReadsItsFileOrKeepsTheStoredTable) {
    TempDir dir;
    writeFile(dir / "mtf.txt", "0;1\n0.25;0.5\n");
    MTF measured = measuredFrom(dir / "mtf.txt");
    measured.readMTFFile();
    QJsonObject json;
    measured.write(json);
    EXPECT_EQ(json.value("data").toArray().size(), 2);

    // The file changed: reading takes the file, not the stored copy.
    writeFile(dir / "mtf.txt", "0;1\n0.5;0.25\n1;0\n");
    MTF fromFile;
    fromFile.read(json);
    EXPECT_EQ(fromFile.data, (std::vector<float>{1.0f, 0.25f, 0.0f}));

    // On a machine without the file the stored table is used, with a warning naming the file.
    boost::filesystem::remove(dir / "mtf.txt");
    LogCapture log;
    MTF elsewhere;
    EXPECT_TRUE(elsewhere.read(json));
    EXPECT_EQ(elsewhere, measured);
    const auto warnings = log.messages(warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0], HasSubstr((dir / "mtf.txt").string()));
}

// A table the JSON stores is used as it is: one that is not a detector's MTF is refused naming the key, by one
// rule whatever its model (the measured model's copy of its file included).
TEST(MTFJson, StoredTablesThatAreNoMTFAreRefusedNamingTheKey) {
    const QString absent = "/nonexistent/mtf.txt";
    const std::string four = "the table stored with the blur model (mtf.model = 4)";
    struct Case {
        QJsonObject json;
        std::string error; // empty: read
    };
    const Case cases[] = {
        {{{"model", 3}, {"filename", absent}},
         "Setting mtf.filename = \"/nonexistent/mtf.txt\": no MTF file of that name (looked for "
         "/nonexistent/mtf.txt)."},
        {{{"model", 3}, {"filename", absent}, {"data", QJsonArray{1, 0.5}}},
         "Setting mtf.filename = \"/nonexistent/mtf.txt\": no MTF file of that name"},
        {{{"model", 3}, {"filename", absent}, {"data", QJsonArray{1, 0.5}}, {"Fs", 0.0}},
         "Setting mtf.Fs = 0: the frequency step of the table stored with the blur model (mtf.model = 3) must be a "
         "number greater than 0, in cycles per pixel."},
        {{{"model", 4}, {"data", QJsonArray{0, 0.5}}, {"Fs", 0.1}},
         "Setting mtf.data[0] = 0: the amplitude at zero frequency of " + four +
             " must be a number greater than 0: the images are divided by it."},
        {{{"model", 4}, {"data", QJsonArray{1, 0.5, 0.2}}},
         "Setting mtf.Fs is missing: " + four + " needs the frequency step of its amplitudes, in cycles per pixel."},
        {{{"model", 4}, {"data", QJsonArray{1}}, {"Fs", 1}},
         "Setting mtf.data = [1]: " + four +
             " must hold at least 2 amplitudes, at the frequencies 0, mtf.Fs, 2 x mtf.Fs and so on."},
        {{{"model", 4}, {"data", QJsonArray{1, 50, 0.2}}, {"Fs", 1}},
         "Setting mtf.data[1] = 50: an amplitude of " + four +
             " must be a number of at least 0 and at most the amplitude at zero frequency (mtf.data[0] = 1): a blur "
             "passes no frequency more than the mean."},
        {{{"model", 4}, {"data", QJsonArray{1, 0.5, -5}}, {"Fs", 1}}, "Setting mtf.data[2] = -5: an amplitude of "},
        {{{"model", 3}, {"data", QJsonArray{1, 0.5, -5}}, {"Fs", 1}},
         "Setting mtf.data[2] = -5: an amplitude of the table stored with the blur model (mtf.model = 3) must be a "
         "number of at least 0 and at most the amplitude at zero frequency"},
        {{{"model", 3}, {"data", QJsonArray{1, 50, 0.2}}, {"Fs", 0.2}},
         "Setting mtf.data[1] = 50: an amplitude of the table stored with the blur model (mtf.model = 3) must be a "
         "number of at least 0 and at most the amplitude at zero frequency (mtf.data[0] = 1): a blur passes no "
         "frequency more than the mean."},
        {{{"model", 3}, {"filename", absent}, {"data", QJsonArray{1, 1.02, 0.5}}, {"Fs", 0.1}},
         "Setting mtf.data[1] = 1.02: an amplitude of the table stored with the blur model (mtf.model = 3) must be"},
        // A number beyond single precision is named as such, not as the infinity it would become.
        {{{"model", 4}, {"data", QJsonArray{1e308, 0.5, 0.2}}, {"Fs", 0.1}},
         "Setting mtf.data[0] = 1e+308: an amplitude of " + four +
             " is beyond single precision, in which the table is held: its magnitude must be at most 3.40282e+38."},
        {{{"model", 3}, {"data", QJsonArray{1, 0.5, -1e300}}, {"Fs", 0.1}},
         "Setting mtf.data[2] = -1e+300: an amplitude of the table stored with the blur model (mtf.model = 3) is "
         "beyond single precision"},
        {{{"model", 3}, {"data", QJsonArray{1, 1, 0.5}}, {"Fs", 0.1}}, ""},
        {{{"model", 4}, {"data", QJsonArray{1, 1, 0}}, {"Fs", 0.1}}, ""},
    };
    for (const Case& c : cases) {
        MTF mtf;
        try {
            mtf.read(c.json);
            EXPECT_EQ(c.error, "") << "no error";
            EXPECT_EQ(mtf.data.size(), 3u);
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
            EXPECT_NE(c.error, "") << e.what();
        }
    }
}

// A relative name is looked for in the folders given, in their order, and never where the process runs; a
// name found nowhere is refused naming the setting and every place looked in.
TEST(MTFJson, RelativeFileNamesAreLookedForInTheGivenFoldersOnly) {
    TempDir dir;
    const boost::filesystem::path data = dir / "project" / "data";
    const boost::filesystem::path project = dir / "project";
    const boost::filesystem::path resources = dir / "resources";
    boost::filesystem::create_directories(data);
    boost::filesystem::create_directories(resources);
    writeFile(resources / "mtf.txt", "0;1\n0.1;0.1\n");
    writeFile(project / "mtf.txt", "0;1\n0.1;0.2\n");
    writeFile(data / "mtf.txt", "0;1\n0.1;0.3\n");
    writeFile(resources / "only.txt", "0;1\n0.1;0.4\n");

    struct Case {
        const char* what;
        std::vector<boost::filesystem::path> remove;
        const char* name;
        float second; // the table's second amplitude
    };
    const Case cases[] = {
        {"the data folder first", {}, "mtf.txt", 0.3f},
        {"then the project folder", {data / "mtf.txt"}, "mtf.txt", 0.2f},
        {"then the resources", {project / "mtf.txt"}, "mtf.txt", 0.1f},
        {"a file of the resources alone", {}, "only.txt", 0.4f},
    };
    const QJsonObject stored{{"model", 3}, {"param", QJsonArray{1.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& file : c.remove) {
            boost::filesystem::remove(file);
        }
        MTF mtf;
        mtf.setFileFolders({data.string(), project.string(), resources.string()});
        QJsonObject json = stored;
        json.insert("filename", c.name);
        ASSERT_TRUE(mtf.read(json));
        ASSERT_EQ(mtf.data.size(), 2u);
        EXPECT_FLOAT_EQ(mtf.data[1], c.second);
        EXPECT_EQ(mtf.filename, QString(c.name)) << "the name is kept as written, for the project to save";
    }

    boost::filesystem::remove(resources / "mtf.txt");
    MTF missing;
    missing.setFileFolders({data.string(), project.string(), resources.string()});
    QJsonObject json = stored;
    json.insert("filename", "mtf.txt");
    try {
        missing.read(json);
        ADD_FAILURE() << "a file found nowhere was read";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Setting mtf.filename = \"mtf.txt\": no MTF file of that name (looked for " +
                                             (data / "mtf.txt").string() + ", " + (project / "mtf.txt").string() +
                                             ", " + (resources / "mtf.txt").string() + ").");
    }
    MTF nowhere;
    nowhere.filename = "mtf.txt";
    EXPECT_THAT(readErrorOf(nowhere), HasSubstr("no folder to look in")) << "never the working directory";
}

TEST(MTFEquality, ComparesEveryFieldExactly) {
    const MTF reference;
    std::vector<MTF> variants(6, reference);
    variants[0].model = 4;
    variants[1].data.back() += 1e-6f;
    variants[2].Fs *= 1.0000001;
    variants[3].param = {2.0, 1.0};
    variants[4].filename = "x";
    variants[5].data.pop_back();
    for (const MTF& v : variants) {
        EXPECT_NE(v, reference);
        EXPECT_NE(v.hash(), reference.hash());
    }
    MTF copy = reference;
    EXPECT_EQ(copy, reference);
    EXPECT_EQ(copy.hash(), reference.hash());
    copy.data[3] = NAN;
    EXPECT_NE(copy, copy);
}
