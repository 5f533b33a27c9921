// QuillonCmd run as a script runs it: exit statuses, messages, report and run modes.

#include "TinyProject.h"

#include "core/GpuSupport.h"
#include "image/ImageFileUtils.h"
#include "world/OutputFolderLock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Each test prepares input files in temporary folders, starts the command-line program with a list
// of arguments, then checks the exit status, the logged text and the files left on disk. The
// ProgramTest fixture supplies the project file, its folder and the run helper; tests that need
// another project change the tiny World and save it over that file before running. Report runs are
// checked for figures and spectrum files and for leaving no images, full runs for the image series
// and where it lands. Small helpers write matrix files and read pixels back, so that two runs can
// be compared byte for byte.
std::string sixteenNumbers() {
    return "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n";
}

// Table of outcomes that end before anything is rendered. Errors end with 255, the help text with
// 1 and a report with 0, so a script can tell them apart.
TEST_F(ProgramTest, ExitStatusAndMessageOfEachOutcome) {
    // The JSON object is never closed, so parsing fails although the file opens. This separates
    // the "not a valid quil file" message from the "cannot open" one.
    writeFile(dir / "corrupt.quil", "{\"d0\": 0.3, ");
    writeFile(dir / "bad_line.txt", sixteenNumbers() + "1 2 3\n");
    writeFile(dir / "one_matrix.txt", sixteenNumbers());
    std::string missingMesh = readFile(project);
    // The edit leaves the stored hash as it was. A hash mismatch is no more than a warning, so the
    // missing mesh is still what ends the run.
    boost::replace_all(missingMesh, "cube_1mm.stl", "no_such_mesh.stl");
    // Written beside the project file; the table reaches it as {dir}/project/missing_mesh.quil, so
    // this row relies on folder being the "project" folder inside dir.
    writeFile(folder / "missing_mesh.quil", missingMesh);

    struct Case {
        const char* what;
        std::vector<std::string> arguments; // "{project}" and "{dir}" are replaced
        int status;
        std::string message; // in the log
    };
    // Each row checks one message, which is why the run without arguments appears twice. Two rows
    // mark where report mode stops being lenient: "--Nthreads x" fails even with --info because
    // the value cannot be parsed, while "--Nthreads 0" parses and is ignored there. The row with
    // {project}/out uses the project file as if it were a folder.
    const Case cases[] = {
        {"no argument", {}, 255, "Please setup quilPath argument"},
        {"no argument shows the options", {}, 255, "Allowed command line options:\n  --help"},
        {"help wins over a valid project", {"{project}", "--help"}, 1, "Allowed command line options"},
        {"unknown option", {"{project}", "--frobnicate"}, 255, "unrecognised option '--frobnicate'"},
        {"second positional argument", {"{project}", "{project}"}, 255, "too many positional options"},
        {"project given twice",
         {"--quilPath", "{project}", "{project}"},
         255,
         "option '--quilPath' cannot be specified more than once"},
        {"option without its value", {"{project}", "--Nthreads"}, 255, "the required argument for option"},
        {"a thread count that is not a number, also in report mode",
         {"{project}", "--info", "--Nthreads", "x"},
         255,
         "the argument ('x') for option '--Nthreads' is invalid"},
        {"missing project file", {"{dir}/missing.quil"}, 255, "Cannot open project file :  {dir}/missing.quil"},
        {"corrupt project file",
         {"{dir}/corrupt.quil"},
         255,
         "Project file is not a valid quil file :  {dir}/corrupt.quil"},
        {"project naming a mesh file that does not exist",
         {"{dir}/project/missing_mesh.quil", "--info"},
         255,
         "Object Cube: its mesh file \"no_such_mesh.stl\" was not found (looked for "},
        {"project folder instead of a file", {"{dir}"}, 255, "Cannot open project file :  {dir}"},
        {"malformed matrix line",
         {"{project}", "--projectionMatrices", "{dir}/bad_line.txt"},
         255,
         "Matrix file {dir}/bad_line.txt, line 2: expected 16 numbers, found 3"},
        {"missing matrix file",
         {"{project}", "--transformationMatrices", "{dir}/none.txt"},
         255,
         "Cannot open matrix file {dir}/none.txt"},
        {"one matrix for two projections",
         {"{project}", "--transformationMatrices", "{dir}/one_matrix.txt"},
         255,
         "Matrix file {dir}/one_matrix.txt holds 1 matrices, but the project has 2 projections"},
        {"no thread", {"{project}", "--Nthreads", "0"}, 255, "Nthreads must be at least 1, not 0"},
        {"negative thread count", {"{project}", "--Nthreads", "-4"}, 255, "Nthreads must be at least 1, not -4"},
        {"output folder blocked by a file",
         {"{project}", "--projectionDirectory", "{project}/out"},
         255,
         "Cannot make the projections folder {project}/out: {project} is a file, not a folder"},
        {"an empty output folder name", {"{project}", "--projectionDirectory", ""}, 255,
         "Cannot make the projections folder : no folder name was given"},
        {"report mode ignores the run's options",
         {"{project}", "--info", "--Nthreads", "0", "--projectionMatrices", "{dir}/none.txt"},
         0,
         "DetectedCount (ADU)= "},
    };
    // Takes the text by value, so the table keeps its placeholders. Arguments and expected
    // messages both pass through it, because the messages quote the real temporary paths; an empty
    // argument stays empty and is still passed on.
    const auto expand = [&](std::string text) {
        boost::replace_all(text, "{project}", project.string());
        boost::replace_all(text, "{dir}", dir.path().string());
        return text;
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments) {
            arguments.push_back(expand(argument));
        }
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.output;
        EXPECT_THAT(result.output, HasSubstr(expand(c.message))) << c.what;
        // The arguments must be echoed in the log for failing runs too, so a log shows what was
        // asked for. The expanded arguments are used, as the program received them.
        EXPECT_THAT(result.output, HasSubstr(echoOf(arguments))) << c.what;
        EXPECT_THAT(result.output, HasSubstr("Quillon Command line version 1.4.11")) << c.what;
        // This is the folder a run uses when no other is given. The fixture is shared by all rows,
        // so a row that rendered here would also make the rows after it fail.
        EXPECT_FALSE(fs::exists(folder / "projections")) << c.what << ": nothing rendered";
    }
}

TEST_F(ProgramTest, MissingResourcesFolderEndsWithStatusOne) {
    fs::create_directories(dir / "bin");
    // The program is copied alone into a new folder, away from its resources, so that its search
    // for them fails.
    fs::copy_file(QUILLON_CMD_PATH, dir / "bin" / "QuillonCmd");
    // Uses runProgram, which takes the path of the program to start, since the copy has to run
    // here. The project passed is valid, so the resources are the one thing lacking.
    const ProgramResult result =
        runProgram((dir / "bin" / "QuillonCmd").string(), {project.string()}, dir.path(), dir.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.output, HasSubstr("Simulation resources not found.\nPlease contact Tarvesk!"));
}

// Report mode is entered by --info, by --spectrumPrefix or by both, and the prefix alone decides
// whether the two spectrum files are written.
TEST_F(ProgramTest, ReportLogsTheFiguresAndSavesTheSpectrumForAPrefix) {
    struct Case {
        std::vector<std::string> options;
        bool saved;
    };
    const std::string prefix = (dir / "spectra" / "tube").string();
    // Made beforehand, so this test does not depend on the program creating the prefix's folder;
    // ReportWritingFailureIsAnError covers that.
    fs::create_directories(dir / "spectra");
    const Case cases[] = {
        {{"--info"}, false},
        {{"--info", "--spectrumPrefix", prefix}, true},
        {{"--spectrumPrefix", prefix}, true},
    };
    for (const Case& c : cases) {
        // Both rows with a prefix write the same two files. Without this removal the third row
        // would pass on the files left by the second. Removing a file that does not exist is not
        // an error.
        fs::remove(prefix + "_full.dat");
        fs::remove(prefix + "_components.dat");
        std::vector<std::string> arguments{project.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, 0) << result.output;
        // The labels are checked but not the figures after them, apart from the two distances of
        // 0.3, which come from the tiny project.
        for (const char* line : {"projectDirectory=", "projectionsDirectory=", "ObjectSource = 0.3",
                                 "ObjectDetectorDistance = 0.3", "DetectedCount (ADU)= ", "Noise (ADU) = ",
                                 "Noise (%) = ", "PSF noise reduction = ", "#### Spectrum samples info #### ",
                                 "\tComponent index = 0", "\t\t Energy bounds = [", "\t\t Counts = "}) {
            EXPECT_THAT(result.output, HasSubstr(line));
        }
        // Comparing with c.saved checks both directions: the files must exist with a prefix and
        // must not exist without one. The argument count printed on failure identifies the row: 2,
        // 4 or 3.
        EXPECT_EQ(fs::exists(prefix + "_full.dat"), c.saved) << arguments.size();
        EXPECT_EQ(fs::exists(prefix + "_components.dat"), c.saved) << arguments.size();
        if (c.saved) {
            EXPECT_THAT(readFile(prefix + "_full.dat"), StartsWith("#Energy(eV)\t"));
            EXPECT_THAT(readFile(prefix + "_components.dat"), StartsWith("#Start energy(keV)\t"));
        }
        EXPECT_FALSE(fs::exists(folder / "projections"));
    }
}

// A spectrum and noise report needs no sample: a user asking for a tube's spectrum need not invent one.
// A run of the same project is still refused.
TEST_F(ProgramTest, TheSpectrumOfAProjectWithoutSampleIsWritten) {
    // Rebuilds the tiny project in memory, empties its sample and saves it over the fixture's
    // project file, so both runs below read the same file.
    World world = tinyWorld(folder);
    world.sampleComponents.clear();
    saveProject(world, project);
    const std::string prefix = (dir / "tube").string();
    const ProgramResult report = run({project.string(), "--spectrumPrefix", prefix});
    EXPECT_EQ(report.status, 0) << report.output;
    EXPECT_THAT(readFile(prefix + "_full.dat"), StartsWith("#Energy(eV)\t"));
    EXPECT_THAT(readFile(prefix + "_components.dat"), StartsWith("#Start energy(keV)\t"));
    // Same file without the report option: the empty sample now matters and the run ends with an
    // error.
    const ProgramResult simulation = run({project.string()});
    EXPECT_EQ(simulation.status, 255);
    EXPECT_THAT(simulation.output, HasSubstr("The sample has no component"));
}

// The prefix's missing folders are made; a folder that cannot be made, or a file that cannot be written, is
// an error naming it.
TEST_F(ProgramTest, ReportWritingFailureIsAnError) {
    const ProgramResult made = run({project.string(), "--spectrumPrefix", (dir / "new" / "folder" / "tube").string()});
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_TRUE(fs::exists(dir / "new" / "folder" / "tube_full.dat"));

    // The project is a regular file, so the prefix asks for a folder where a file already stands
    // and creating it must fail.
    const fs::path underAFile = project / "tube";
    const ProgramResult folder = run({project.string(), "--spectrumPrefix", underAFile.string()});
    EXPECT_EQ(folder.status, 255);
    EXPECT_THAT(folder.output, HasSubstr("Cannot make the folder " + project.string() + " of --spectrumPrefix: " +
                                         project.string() + " is a file, not a folder"));

    // A folder takes the very name of the spectrum file. The parent folder exists, so the failure
    // comes from opening the file and not from making folders.
    fs::create_directories(dir / "taken" / "tube_full.dat");
    const ProgramResult file = run({project.string(), "--spectrumPrefix", (dir / "taken" / "tube").string()});
    EXPECT_EQ(file.status, 255);
    EXPECT_THAT(file.output, HasSubstr((dir / "taken" / "tube_full.dat").string()));
}

// The hash is a check that warns and does not refuse: a project edited by hand still gives its
// report with status 0.
TEST_F(ProgramTest, ProjectsWithoutOrWithAChangedHashRunWithAWarning) {
    struct Case {
        const char* what;
        std::string hashValue; // "" drops the key
        std::string warning;   // "" expects none of the two
    };
    const Case cases[] = {
        {"no hash", "", "Project file has no hash"},
        {"changed", "0123", "hash mismatch"},
    };
    for (const Case& c : cases) {
        std::string text = readFile(project);
        // The search text is 9 characters long, so start + 9 is the first character of the value
        // and the next quote found from there closes it. The assertion guards the arithmetic if
        // the saved layout ever changes.
        const auto start = text.find("\"hash\": \"");
        ASSERT_NE(start, std::string::npos);
        const auto end = text.find('"', start + 9);
        // Replaces from the opening quote of the key through the closing quote of the value. To
        // drop the hash, the key is renamed to "unhashed" and not cut out, which leaves the commas
        // around it valid JSON.
        text.replace(start, end + 1 - start,
                     c.hashValue.empty() ? "\"unhashed\": \"\"" : "\"hash\": \"" + c.hashValue + "\"");
        writeFile(dir / "edited.quil", text);
        const ProgramResult result = run({(dir / "edited.quil").string(), "--info"});
        EXPECT_EQ(result.status, 0) << c.what;
        EXPECT_THAT(result.output, HasSubstr(c.warning)) << c.what;
    }
    // The untouched project must give neither warning; otherwise the checks above would also pass
    // for a program that always warns.
    const ProgramResult valid = run({project.string(), "--info"});
    EXPECT_THAT(valid.output, Not(HasSubstr("Project file has no hash")));
    EXPECT_THAT(valid.output, Not(HasSubstr("hash mismatch")));
}

TEST_F(ProgramTest, BundledExampleReadsWithAValidHashAndFillsThePanelWithoutSaturating) {
    // A copy, since reading a project creates its "data" folder.
    const fs::path example = dir / "example" / "cylinder-insert.quil";
    fs::create_directories(example.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
    const ProgramResult result = run({example.string(), "--info"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("hash contained in the quil file is valid"));
    // Stricter than the hash check: the shipped example must not cause a warning of any kind.
    EXPECT_THAT(result.output, Not(HasSubstr("[warning]")));
    const auto at = result.output.find("DetectedCount (ADU)= ");
    // Must stop the test here: with npos the addition below would wrap round to 20 and parse
    // unrelated text.
    ASSERT_NE(at, std::string::npos);
    // The label is 21 characters long, so the substring starts at the number; stod reads it and
    // ignores the rest of the log.
    const double counts = std::stod(result.output.substr(at + 21));
    // 65535 is the largest 16-bit value, so the mean signal has to lie between about 19,660 and
    // 58,982 counts.
    EXPECT_GT(counts, 0.3 * 65535) << "a visible signal";
    EXPECT_LT(counts, 0.9 * 65535) << "below the panel's full scale";
}

// Declared ahead because the test comparing two spellings of the project path uses it before its
// definition below.
std::vector<unsigned char> pixelsOf(const fs::path& file);

// The run's three series, as the tiny project has them: 2 projections, 1 reference and 1 dark image.
const char* const tinySeries[] = {"proj_0000.tif", "proj_0001.tif", "ref_0000.tif", "dark_0000.tif"};

TEST_F(ProgramTest, RunWritesTheSeriesIntoANewNestedFolder) {
    const fs::path output = dir / "out" / "a" / "b";
    const ProgramResult result = run({project.string(), "--projectionDirectory", output.string(), "--Nthreads", "2"});
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* name : tinySeries) {
        EXPECT_TRUE(fs::is_regular_file(output / name)) << name;
    }
    // Numbering starts at 0, so two projections end at proj_0001 and a third file would mean one
    // view too many.
    EXPECT_FALSE(fs::exists(output / "proj_0002.tif"));
    EXPECT_THAT(result.output, HasSubstr("projectionsDirectory=" + output.string() + "\n"));
    EXPECT_FALSE(fs::exists(folder / "projections"));
    // "elsewhere" is the folder the project file itself names for its projections. It must stay
    // unused whether or not the option is given.
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

// The folder --projectionDirectory names is the folder the run writes into, in any spelling and from any working
// folder: named so in the log, its earlier images counted there, its lock taken there (a run holding it refuses
// this one); and a spectrum prefix in the working folder ("./s") is written there.
TEST_F(ProgramTest, TheFolderTheUserNamesInAnySpellingIsTheFolderUsed) {
    // The log shows resolved paths, so the expected one is resolved too, in case the temporary
    // folder is reached through a symbolic link. canonical needs an existing path, hence "out" is
    // appended afterwards.
    const fs::path output = fs::canonical(dir.path()) / "out";
    fs::create_directories(output / "sub");
    fs::create_directories(dir / "elsewhere");
    // Each pair resolves to the same output folder. For example, "../out/." typed in dir/elsewhere
    // goes up to dir and down into out. The folders "sub" and "elsewhere" are created above so
    // that these paths can be walked.
    const struct {
        const char* spelling;
        fs::path workingDirectory;
    } cases[] = {
        {".", output},       {"./", output},         {"sub/..", output},
        {"../out", output},  {"out/", dir.path()},   {"../out/.", dir / "elsewhere"},
        {"./out//", dir.path()},
    };
    writeFile(output / "proj_0007.tif", "x"); // an image of an earlier run, which this one does not write again
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        for (const char* name : tinySeries) {
            // Clears the series of the previous spelling. Otherwise the existence checks below
            // could pass on old files, and proj_0007.tif would no longer be the single earlier
            // image that the message counts.
            fs::remove(output / name);
        }
        const ProgramResult result =
            run({project.string(), "--projectionDirectory", c.spelling, "--Nthreads", "2"}, c.workingDirectory);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_THAT(result.output, HasSubstr("projectionsDirectory=" + output.string() + "\n"));
        // Exactly one occurrence, so the warning is neither missing nor repeated within a run.
        EXPECT_EQ(occurrences(result.output, "The folder " + output.string() +
                                                 " holds 1 proj_, ref_ or dark_ images of an earlier run"),
                  1u)
            << result.output;
        for (const char* name : tinySeries) {
            EXPECT_TRUE(fs::is_regular_file(output / name)) << name;
        }
    }
    // One of the runs above was started in this folder; a relative path resolved wrongly would
    // have left something here.
    EXPECT_EQ(fileNamesIn(dir / "elsewhere"), std::set<std::string>{});

    {
        // The test holds the lock under the resolved path while the program is given ".", so the
        // refusal shows that both names lead to one lock. The inner block ends the lock's lifetime
        // before the next run.
        const OutputFolderLock held(output.string()); // a run writing there
        const ProgramResult refused = run({project.string(), "--projectionDirectory", "."}, output);
        EXPECT_EQ(refused.status, 255);
        EXPECT_THAT(refused.output, HasSubstr("Another run is writing into the projections folder " + output.string()));
    }

    const ProgramResult report = run({project.string(), "--info", "--spectrumPrefix", "./spectrum"}, output);
    ASSERT_EQ(report.status, 0) << report.output;
    EXPECT_TRUE(fs::is_regular_file(output / "spectrum_full.dat"));
    EXPECT_TRUE(fs::is_regular_file(output / "spectrum_components.dat"));
}

TEST_F(ProgramTest, WithoutTheOptionImagesGoToProjectionsBesideTheProjectFile) {
    // A bare file name in the working folder: the images go to "projections" in that folder.
    const ProgramResult result = run({"scan.quil"}, folder);
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* name : tinySeries) {
        EXPECT_TRUE(fs::is_regular_file(folder / "projections" / name)) << name;
    }
    // The log names the folder written, and the one the project names, where nothing is written.
    const fs::path written = fs::canonical(folder) / "projections";
    // canonical is applied to the project folder, since the expected path must be absolute
    // although a bare file name was typed.
    EXPECT_THAT(result.output, HasSubstr("projectionsDirectory=" + written.string() + "\n"));
    EXPECT_THAT(result.output,
                HasSubstr("The project names the projections folder " + (fs::canonical(folder) / "elsewhere").string() +
                          ", which QuillonCmd does not use: a run writes its images into " + written.string() +
                          " (--projectionDirectory chooses another)\n"));
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
}

// However the path is typed, the project folder is the same absolute folder: its "data" folder (a camera
// the project names is read from there) and its "projections" folder.
TEST_F(ProgramTest, ABareFileNameAndADotPathRunTheSameProject) {
    World world = tinyWorld(folder);
    // Noise would make the pixels of two runs differ, and the comparison at the end needs them
    // identical.
    world.disableNoise = true;
    world.detector.screen.name = "Slow camera";
    world.detector.screen.countsPerElectron = 0.5; // differs from the default camera's gain
    saveProject(world, project);
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    // take returns the camera's object and also removes it from the project, so the full
    // description is left in the data folder's file alone.
    QJsonObject camera = json.take("screen").toObject(); // named only: looked up in the data folder
    // The content has changed, so the old hash no longer fits. A project without one still runs,
    // with a warning.
    json.remove("hash");
    writeFile(project, QJsonDocument(json).toJson().toStdString());
    fs::create_directories(folder / "data");
    // The file name is the camera's name plus ".json", so it must match the name set in the
    // detector above.
    writeFile(folder / "data" / "Slow camera.json", QJsonDocument(camera).toJson().toStdString());

    std::vector<std::vector<unsigned char>> images;
    for (const char* typed : {"scan.quil", "./scan.quil"}) {
        // Makes sure the pixels read below come from this run and not from the previous spelling.
        fs::remove_all(folder / "projections");
        const ProgramResult result = run({typed}, folder);
        ASSERT_EQ(result.status, 0) << typed << "\n" << result.output;
        EXPECT_THAT(result.output, HasSubstr("Screen found in the project directory")) << typed;
        EXPECT_THAT(result.output, HasSubstr("projectDirectory=" + fs::canonical(folder).string() + "\n")) << typed;
        images.push_back(pixelsOf(folder / "projections" / "proj_0001.tif"));
    }
    // Both entries exist here, because a failed run leaves the test at the assertion inside the
    // loop.
    EXPECT_EQ(images[0], images[1]);
}

// The matrices as a matrix list file: 16 numbers a line, row by row, to the last digit.
void writeMatrixList(const fs::path& file, const std::vector<glm::dmat4>& matrices) {
    std::ostringstream text;
    // 17 significant digits are enough for any double to be read back as exactly the same value,
    // which the pixel comparison relies on.
    text << std::setprecision(17);
    for (const glm::dmat4& m : matrices) {
        for (int k = 0; k < 16; ++k) {
            // glm indexes column first, so k % 4 is the column and k / 4 the row. k = 3 writes
            // m[3][0], which puts the x translation fourth on the line; swapping the two indices
            // would write the transposed matrix.
            text << m[k % 4][k / 4] << (k < 15 ? " " : "\n");
        }
    }
    writeFile(file, text.str());
}

// Copies the raw pixel bytes out of the image, so the result stays valid after the image is
// released. Two images compare equal when their bytes do; width and height are not compared
// separately.
std::vector<unsigned char> pixelsOf(const fs::path& file) {
    const MemoryImagePtr image = readFromTiffFile(file, -1, -1);
    // The copy takes one block from the first pixel on, so it relies on the rows lying one after
    // another without padding.
    const auto* first = static_cast<const unsigned char*>(image->getRawDataPtr(0, 0));
    return {first, first + image->xSize * image->ySize * image->getBytesPerPixel()};
}

TEST_F(ProgramTest, MatrixFilesGivingTheProjectsOwnMatricesRenderTheSameImages) {
    // Without noise the images are a function of the matrices: files holding the matrices the project
    // computes itself must give the same pixels, which a transposed or narrowed reading would not.
    World world = tinyWorld(folder);
    world.disableNoise = true;
    world.startingAngle = 30.0; // no view symmetric enough to hide a transposition
    saveProject(world, project);
    // Computed from the same World that was just saved, after the angle was set. Changing the
    // World between the save and this call would make the files disagree with the project.
    const AcquisitionMatrices matrices = world.getProjectionMatrices();
    writeMatrixList(dir / "projection.txt", matrices.projections);
    writeMatrixList(dir / "scene.txt", matrices.transformations);

    const ProgramResult computed = run({project.string(), "--projectionDirectory", (dir / "computed").string()});
    ASSERT_EQ(computed.status, 0) << computed.output;
    // Same project, but both matrix files are given and the output goes to its own folder, so the
    // two sets of images can be compared side by side.
    const ProgramResult given =
        run({project.string(), "--projectionDirectory", (dir / "given").string(), "--projectionMatrices",
             (dir / "projection.txt").string(), "--transformationMatrices", (dir / "scene.txt").string()});
    ASSERT_EQ(given.status, 0) << given.output;
    for (const char* name : {"proj_0000.tif", "proj_0001.tif"}) {
        EXPECT_EQ(pixelsOf(dir / "given" / name), pixelsOf(dir / "computed" / name)) << name;
    }
}

// Asking for devices is an error even in report mode, unlike a thread count of 0, which --info
// ignores.
TEST_F(ProgramTest, GpuIdsWithoutAGpuAreAnErrorNotACrash) {
    // The expected error depends on the machine having no usable device, so the test is skipped
    // where one is present.
    if (gpuAvailable()) {
        GTEST_SKIP() << "a CUDA device is present";
    }
    // "0" and "1" are two values of the one --GPUids option, not further positional arguments.
    const ProgramResult result = run({project.string(), "--info", "--GPUids", "0", "1"});
    EXPECT_EQ(result.status, 255) << result.output;
}

} // namespace
