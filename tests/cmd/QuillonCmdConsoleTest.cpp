// What QuillonCmd's console shows: words only, each record on a line of its own. A name from the project file is
// said whole, its control characters escaped (a NUL ended the whole output there); a failure is said without
// its stack trace; libtiff says nothing on standard error; no record is glued onto the progress line.

#include "TinyProject.h"

#include "core/Utilities.h"

#include <QJsonArray>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;

namespace {

// The project's first component with another name and mesh list, and the project's d0.
void editProject(const fs::path& project, const QString& name, const QJsonArray& filenames, double d0) {
    QJsonObject json = readJson(project);
    json.remove("hash");
    QJsonArray components = json.value("sampleComponents").toArray();
    QJsonObject component = components.at(0).toObject();
    QJsonObject object = component.value("objectSample").toObject();
    object.insert("filenames", filenames);
    component.insert("objectSample", object);
    component.insert("name", name);
    components.replace(0, component);
    json.insert("sampleComponents", components);
    json.insert("d0", d0);
    writeJson(project, json);
}

// The lines of the output, split at line ends only (a progress line holds its "\r" overwrites).
std::vector<std::string> linesOf(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream text(output);
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A stack trace record, or the frame lines of one (" 0# main in ...").
bool showsAStackTrace(const std::string& output) {
    return output.find("Associated stack") != std::string::npos || output.find(" 0# ") != std::string::npos ||
           output.find(" 1# ") != std::string::npos;
}

} // namespace

// A NUL in a mesh file's name cut the whole error output at it ("Object Cube: its mesh file "ab"), and the other
// problem and the count were never said. No file name holds a NUL: the entry names no mesh file, said with the
// others; the object's name from the file is said whole too, its control characters escaped.
TEST_F(ProgramTest, AMeshNameWithANulIsSaidWholeWithTheOtherProblems) {
    editProject(project, QString::fromUtf8("Cu\0be\x1b[31m", 10), QJsonArray{QString::fromUtf8("ab\0c.stl", 8)}, -1);
    const ProgramResult result = run({project.string()});
    EXPECT_EQ(result.status, 255) << result.output;
    for (const char* said :
         {"sampleComponents[0].objectSample.filenames: Object Cu\\u0000be\\u001b[31m: its setting filenames[0] = "
          "\"ab\\u0000c.stl\" names no mesh file: it must be the name of an STL file, such as \"cylinder_1mm.stl\"",
          "Setting d0 = -1: it must be greater than 0 and at most 3.40282e+38.",
          "The project cannot be simulated (2 problems), nothing was computed"}) {
        EXPECT_EQ(occurrences(result.output, said), 1u) << said << "\n" << result.output;
    }
    EXPECT_EQ(result.output.find('\0'), std::string::npos) << "no NUL reaches the console";
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "nor a terminal's escape sequence";
    EXPECT_EQ(occurrences(result.output, "[error]"), 3u) << result.output;
    EXPECT_FALSE(fs::exists(folder / "projections"));
}

// A failure is said in words: the console showed "Associated stack :" and a dozen frames of the program's
// functions after it, and libtiff's own words about a failed write on standard error ("TIFFAppendToStrip: Write
// error at scanline 35.", "IO error writing tag data.").
TEST_F(ProgramTest, FailuresAreSaidInWordsWithoutAStackTrace) {
    World world = tinyWorld(folder);
    world.width = 256; // images of 256 kB: far beyond the file-size limit below
    world.height = 256;
    saveProject(world, project);
    writeFile(dir / "short.txt", "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0\n");
    const std::string out = (dir / "out").string();
    const struct {
        const char* what;
        std::vector<std::string> arguments; // after the program
        bool fileSizeLimit;                 // run under a file-size limit of 16 KiB
        std::string said;
    } cases[] = {
        {"a missing matrix file",
         {project.string(), "--projectionMatrices", (dir / "missing.txt").string()},
         false,
         "Cannot open matrix file " + (dir / "missing.txt").string()},
        {"a matrix of 15 numbers",
         {project.string(), "--transformationMatrices", (dir / "short.txt").string()},
         false,
         "Matrix file " + (dir / "short.txt").string() + ", line 1: expected 16 numbers, found 15"},
        // One thread, so that the first image written is the one that fails.
        {"a file-size limit of 16 KiB: a full disk",
         {project.string(), "--projectionDirectory", out, "--Nthreads", "1"},
         true,
         "Error while saving projection: Failed to write image data to tiff image file " +
             (dir / "out" / "proj_0000.tif").string() + " (File too large)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramResult result;
        if (c.fileSizeLimit) {
            // The limit is the program's alone: its output and its errors reach the runner's files through pipes.
            const char* const script =
                R"(set -o pipefail; { (ulimit -f 16; exec "$@") 2>&1 1>&3 3>&- | cat >&2; } 3>&1 | cat)";
            std::vector<std::string> arguments{"-c", script, "limited", QUILLON_CMD_PATH};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            fs::create_directories(dir / "scratch");
            result = runProgram("/bin/bash", arguments, dir.path(), dir / "scratch");
        } else {
            result = run(c.arguments);
        }
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_EQ(occurrences(result.output, c.said), 1u) << result.output;
        EXPECT_THAT(result.output, HasSubstr("The run stopped on the error above"));
        EXPECT_FALSE(showsAStackTrace(result.output)) << result.output;
        EXPECT_EQ(result.errors, "");
        EXPECT_FALSE(fs::exists(out));
    }
}

// A record written while the progress line is open starts on a line of its own: it was glued onto the progress
// line ("... Progress:  88 %  0.229125[2026-...] [error]   Failed to move ..."). Here the run fails midway
// through its projections, on a folder that stands where one of its images goes, after its progress line has
// shown: one thread renders the 512 x 512 images, more than half a second before the failing one.
TEST_F(ProgramTest, ARecordDuringTheRunStartsOnALineOfItsOwn) {
    World world = tinyWorld(folder);
    world.width = 512;
    world.height = 512;
    world.n = 24;
    saveProject(world, project);
    const fs::path out = dir / "out";
    fs::create_directories(out / "proj_0020.tif");
    const ProgramResult result = run({project.string(), "--projectionDirectory", out.string(), "--Nthreads", "1"});
    EXPECT_EQ(result.status, 255) << result.output;
    const std::string failure =
        "Failed to move the written tiff image file into place: " + (out / "proj_0020.tif").string() +
        " (Is a directory)";
    ASSERT_THAT(result.output, HasSubstr(failure));
    ASSERT_THAT(result.output, HasSubstr("\rComputing projections - Progress: ")) << "the progress line showed";
    for (const std::string& line : linesOf(result.output)) {
        if (line.find("] [0x") != std::string::npos) { // a record: "[time] [thread] [severity] ..."
            EXPECT_EQ(line.front(), '[') << line;
            EXPECT_EQ(line.find("Progress: "), std::string::npos) << line;
        }
    }
    EXPECT_FALSE(showsAStackTrace(result.output)) << result.output;
}

// A name from the project file or the command line said raw split its record over lines: a line end started a
// line that read as the program's own ("Setting screenName = "a" / "b": no camera ..."), a carriage return or an
// escape sequence rewrote or recoloured the terminal's line, a right-to-left override turned the rest of the
// line round; the echo of the command line printed the arguments raw. Each name is said escaped on every path,
// each record and each echoed argument on a line of its own.
TEST_F(ProgramTest, EveryNameIsSaidOnOneLineWithItsControlCharactersEscaped) {
    const std::string name = "n\nforged\r\x1b[31m\x01\u202Ez";
    const std::string escaped = "n\\nforged\\r\\u001b[31m\\u0001\\u202ez";
    const fs::path named = dir / name;
    const std::string namedSaid = dir.path().string() + "/" + escaped;
    const auto edit = [this](const std::function<void(QJsonObject&)>& change) {
        QJsonObject json = readJson(project);
        json.remove("hash");
        change(json);
        writeJson(project, json);
    };
    const auto presetNamed = [&](const char* part, const char* nameKey) {
        return [=](QJsonObject& json) {
            json.remove(part);
            json.insert(nameKey, QString::fromStdString(name));
        };
    };
    const auto meshNamed = [&](QJsonObject& json) {
        QJsonArray components = json.value("sampleComponents").toArray();
        QJsonObject component = components.at(0).toObject();
        QJsonObject object = component.value("objectSample").toObject();
        object.insert("filenames", QJsonArray{QString::fromStdString(name + ".stl")});
        component.insert("objectSample", object);
        components.replace(0, component);
        json.insert("sampleComponents", components);
    };
    const auto filterNamed = [&](QJsonObject& json) {
        json.insert("filters", QJsonArray{QJsonObject{
                                   {"name", QString::fromStdString(name)}, {"length", 0.001}, {"density", 2700.0}}});
    };
    const struct {
        const char* what;
        std::function<void(QJsonObject&)> change; // of the project file; none: as it is
        std::vector<std::string> arguments;       // after the program
        int status;
        std::vector<std::string> said; // parts of records, each on the line of its record
    } cases[] = {
        {"a camera named but not in the file",
         presetNamed("screen", "screenName"),
         {project.string()},
         255,
         {"Setting screenName = \"" + escaped + "\": no camera of that name in the project's data folder (" +
          (folder / "data").string() + "/" + escaped + ".json) or the presets"}},
        {"a lens named but not in the file",
         presetNamed("lens", "lensName"),
         {project.string()},
         255,
         {"Setting lensName = \"" + escaped + "\": no lens of that name"}},
        {"a scintillator named but not in the file",
         presetNamed("scintillator", "scintillatorName"),
         {project.string()},
         255,
         {"Setting scintillatorName = \"" + escaped + "\": no scintillator of that name"}},
        {"a detector's name", presetNamed("detector", "detectorName"), {project.string()}, 0, {}},
        {"a mesh file's name",
         meshNamed,
         {project.string()},
         255,
         {"its mesh file \"" + escaped + ".stl\" was not found (looked for " + (folder / "data").string() + "/" +
          escaped + ".stl"}},
        {"a filter's formula", filterNamed, {project.string()}, 255, {"can't parse element formula: " + escaped}},
        {"a project file's name",
         {},
         {(named.string() + ".quil")},
         255,
         {"Cannot open project file :  " + namedSaid + ".quil"}},
        {"the projections folder",
         {},
         {project.string(), "--projectionDirectory", named.string()},
         0,
         {"projectionsDirectory=" + namedSaid, "Removing image files in " + namedSaid}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        saveProject(tinyWorld(folder), project);
        if (c.change) {
            edit(c.change);
        }
        const ProgramResult result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        for (const std::string& part : c.said) {
            EXPECT_THAT(result.output, HasSubstr(part));
        }
        // Every argument echoed, escaped, on a line of its own.
        std::string echo = "\n";
        for (const std::string& argument : c.arguments) {
            echo += escapedControlCharacters(argument) + "\n";
        }
        EXPECT_THAT(result.output, HasSubstr(echo));
        // Nothing of the name raw: no line begins with what follows its line end, no escape sequence, no control
        // of the text's direction. (The progress line's own "\r" overwrites are the program's.)
        for (const std::string& line : linesOf(result.output)) {
            EXPECT_NE(line.rfind("forged", 0), 0u) << result.output;
        }
        for (const std::string raw : {"\x1b", "\x01", "\u202E", "forged\r"}) {
            EXPECT_EQ(result.output.find(raw), std::string::npos) << result.output;
        }
        EXPECT_EQ(result.errors, "");
    }
}
