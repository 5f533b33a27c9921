// A run that cannot write its images fails, and every file an earlier run left in the folder stays as it
// was: per-component images included, which a failed image used to remove. Until its images are whole, a run
// says in the folder that it did not finish, never through a link put there.

#include "TinyProject.h"

#include "world/UnfinishedRun.h"

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace fs = boost::filesystem;
using testing::HasSubstr;

namespace {

const char* const unshare = "/usr/bin/unshare";

// File name → size and hash of the content of every regular file of the folder.
std::map<std::string, std::pair<std::size_t, std::size_t>> filesOf(const fs::path& folder) {
    std::map<std::string, std::pair<std::size_t, std::size_t>> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (fs::is_regular_file(entry.status())) {
            const std::string content = readFile(entry.path());
            files[entry.path().filename().string()] = {content.size(), std::hash<std::string>{}(content)};
        }
    }
    return files;
}

// Runs, in one bash process: `setUp`; a first QuillonCmd run into $OUT; a copy of $OUT to $BEFORE;
// `breakWrites`; a second run (through `wrapSecond`, which ends in exec "$@") with its exit status in
// $STATUS; a copy of $OUT to $AFTER.
const char* const twoRunsScript = R"(set -e
eval "$SETUP"
"$CMD" "$PROJECT" --projectionDirectory "$OUT" > "$FIRST" 2>&1
cp -a "$OUT" "$BEFORE"
eval "$BREAK"
set +e
bash -c "$WRAP" wrap "$CMD" "$PROJECT" --projectionDirectory "$OUT" 2>&1 | cat > "$SECOND"
echo "${PIPESTATUS[0]}" > "$STATUS"
cp -a "$OUT" "$AFTER"
)";

struct WriteFailure {
    const char* what;
    const char* setUp;       // shell code run before the first run
    const char* breakWrites; // shell code that makes the second run's writes fail
    const char* wrapSecond;  // shell code that starts the second run: exec "$@" under some limit
    bool needsNamespace;     // runs in a user and mount namespace of its own (unshare)
    const char* reason;      // the system's reason, which the error names
};

const WriteFailure failures[] = {
    {"a full file system: a small tmpfs whose inodes the test uses up after the first run",
     R"(mount -t tmpfs -o size=16m,nr_inodes=64 quillon-test "$SMALL"; mkdir "$OUT")",
     R"(i=0; while : 2>/dev/null > "$SMALL/filler$i"; do i=$((i+1)); done)", R"(exec "$@")", true,
     "(No space left on device)"},
    {"a file size limit of 0 bytes for the second run", R"(mkdir -p "$OUT")", ":",
     R"(trap '' XFSZ; ulimit -f 0; exec "$@")", false, "(File too large)"},
};

void PrintTo(const WriteFailure& failure, std::ostream* out) {
    *out << failure.what;
}

// Why no user and mount namespace of its own can be had (unshare -Urm); empty when one can.
std::string noNamespace(const fs::path& workingDirectory, const fs::path& scratch) {
    const ProgramResult probe =
        fs::exists(unshare) ? runProgram(unshare, {"-Urm", "true"}, workingDirectory, scratch) : ProgramResult{};
    return probe.status == 0 ? std::string() : "unshare -Urm: " + probe.errors;
}

class FailedWrite : public ProgramTest, public testing::WithParamInterface<WriteFailure> {};

TEST_P(FailedWrite, KeepsEveryFileOfTheEarlierRun) {
    const WriteFailure& failure = GetParam();
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    if (failure.needsNamespace) {
        const std::string reason = noNamespace(dir.path(), scratch);
        if (!reason.empty()) {
            GTEST_SKIP() << "no user and mount namespace to mount a small file system in (" << reason << "); "
                         << failure.what << " is not tried";
        }
    }
    World world = tinyWorld(folder);
    world.saveImageComponentsSeparately = true;
    saveProject(world, project);
    fs::create_directories(dir / "small");

    const std::map<std::string, std::string> variables{
        {"SETUP", failure.setUp},
        {"BREAK", failure.breakWrites},
        {"WRAP", failure.wrapSecond},
        {"CMD", QUILLON_CMD_PATH},
        {"PROJECT", project.string()},
        {"SMALL", (dir / "small").string()},
        {"OUT", (dir / "small" / "out").string()},
        {"BEFORE", (dir / "before").string()},
        {"AFTER", (dir / "after").string()},
        {"FIRST", (scratch / "first.txt").string()},
        {"SECOND", (scratch / "second.txt").string()},
        {"STATUS", (scratch / "status.txt").string()},
    };
    std::string script;
    for (const auto& [name, value] : variables) {
        script += name + "='" + boost::replace_all_copy(value, "'", "'\\''") + "'\n";
    }
    script += twoRunsScript;
    const ProgramResult result = failure.needsNamespace
                                     ? runProgram(unshare, {"-Urm", "bash", "-c", script}, dir.path(), scratch)
                                     : runProgram("/bin/bash", {"-c", script}, dir.path(), scratch);
    ASSERT_EQ(result.status, 0) << failure.what << "\n"
                                << result.output << result.errors << readFile(scratch / "first.txt");

    const std::string second = readFile(scratch / "second.txt");
    EXPECT_EQ(readFile(scratch / "status.txt"), "255\n") << failure.what << "\n" << second;
    EXPECT_THAT(second, HasSubstr("Error while saving projection: ")) << failure.what;
    EXPECT_THAT(second, HasSubstr(failure.reason)) << failure.what;
    const auto before = filesOf(dir / "before");
    EXPECT_EQ(before.count("proj_0000_component_000.tif"), 1u) << "the first run wrote the components";
    EXPECT_EQ(filesOf(dir / "after"), before) << failure.what;
}

// A report writes nothing into the project folder: in one the user may not write (a read-only mount, which
// holds for root too) it succeeds without an error record.
TEST_F(ProgramTest, AReportOfAProjectInAReadOnlyFolderSucceeds) {
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    const std::string reason = noNamespace(dir.path(), scratch);
    if (!reason.empty()) {
        GTEST_SKIP() << "no user and mount namespace to mount the project folder read-only in (" << reason << ")";
    }
    fs::remove_all(folder / "data"); // saving the project made it
    const std::string script = R"(mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && exec "$2" "$3" --info)";
    const ProgramResult result =
        runProgram(unshare, {"-Urm", "bash", "-c", script, "bash", folder.string(), QUILLON_CMD_PATH, project.string()},
                   dir.path(), scratch);
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_THAT(result.output, HasSubstr("DetectedCount (ADU)= "));
    EXPECT_THAT(result.output, testing::Not(HasSubstr("[error]")));
}

// A run that fails after making its output folder (here its first image cannot be written, under a file size
// limit of 0 bytes) removes the folders it made, the missing parents too; a folder that was there stays with
// what it held.
TEST_F(ProgramTest, ARunThatFailsMidwayLeavesNoFolderItMade) {
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    fs::create_directories(dir / "kept");
    writeFile(dir / "kept" / "notes.txt", "the user's notes");
    const struct Case {
        const char* what;
        fs::path output;
        fs::path made; // what the run makes: gone after it
    } cases[] = {
        {"a new folder in a new parent", dir / "made" / "run1", dir / "made"},
        {"a new folder in a folder that was there", dir / "kept" / "run1", dir / "kept" / "run1"},
        {"a folder that was there", dir / "kept", {}},
    };
    // The limit is the program's alone: its records go through a pipe to the file the test reads.
    const std::string script = R"(set -o pipefail; (trap '' XFSZ; ulimit -f 0; exec "$@") 2>&1 | cat)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = runProgram(
            "/bin/bash",
            {"-c", script, "bash", QUILLON_CMD_PATH, project.string(), "--projectionDirectory", c.output.string()},
            dir.path(), scratch);
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_THAT(result.output, HasSubstr("Error while saving projection: ")) << "failed midway";
        if (!c.made.empty()) {
            EXPECT_FALSE(fs::exists(c.made));
        }
        EXPECT_EQ(readFile(dir / "kept" / "notes.txt"), "the user's notes");
    }
    EXPECT_TRUE(fs::exists(dir / "kept"));
}

// The program itself ignores SIGXFSZ: under a file size limit set by a shell that does not (no trap), a write
// beyond it fails with "File too large" instead of killing the run. The run then ends with status 255 and
// removes what it made: the folders it made with their lock file, and every temporary image file in a folder
// that was there (images of 256 x 256 floats are larger than the 150 KiB limit, so the first one fails
// midway through its writing).
TEST_F(ProgramTest, UnderAFileSizeLimitTheRunFailsAndRemovesWhatItMade) {
    const fs::path scratch = dir / "scratch";
    fs::create_directories(scratch);
    fs::create_directories(dir / "kept");
    writeFile(dir / "kept" / "notes.txt", "the user's notes");
    World world = tinyWorld(folder);
    world.width = 256;
    world.height = 256;
    saveProject(world, project);
    const struct Case {
        const char* what;
        const char* limitKiB;
        fs::path output;
        fs::path made; // what the run makes: gone after it
    } cases[] = {
        {"no byte, new nested folders", "0", dir / "new" / "a" / "b", dir / "new"},
        {"150 KiB, new nested folders", "150", dir / "new" / "a" / "b", dir / "new"},
        {"150 KiB, a folder that was there", "150", dir / "kept", {}},
    };
    const std::string script = R"(set -o pipefail; (ulimit -f "$1"; shift; exec "$@") 2>&1 | cat)";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult result = runProgram("/bin/bash",
                                                {"-c", script, "bash", c.limitKiB, QUILLON_CMD_PATH, project.string(),
                                                 "--projectionDirectory", c.output.string()},
                                                dir.path(), scratch);
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_THAT(result.output, HasSubstr("(File too large)")) << result.output;
        if (!c.made.empty()) {
            EXPECT_FALSE(fs::exists(c.made)) << "the folders the run made are removed, with their lock file";
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir / "kept")) {
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
        EXPECT_EQ(readFile(dir / "kept" / "notes.txt"), "the user's notes");
    }
}

// Until its images are whole, a run says in its folder that they are those of a run that did not finish: a run
// that completes replaces the record a killed run of the desktop program left, one that fails midway (its
// first image beyond a file size limit of 150 KiB) leaves its own, naming QuillonCmd and its series.
TEST_F(ProgramTest, ARunSaysInItsFolderThatItDidNotFinishUntilItsImagesAreWhole) {
    const fs::path scratch = dir / "scratch";
    const fs::path out = dir / "out";
    fs::create_directories(scratch);
    fs::create_directories(out);
    World desktop;
    UnfinishedRun killed = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, desktop);
    killed.stage = RunStage::MonteCarlo;
    ASSERT_TRUE(markUnfinishedRun(out.string(), killed));
    writeFile(out / "proj_0000.tif", "a radiograph of the killed run");
    ASSERT_TRUE(unfinishedRunIn(out.string()));

    const ProgramResult done = run({project.string(), "--projectionDirectory", out.string()});
    ASSERT_EQ(done.status, 0) << done.output;
    EXPECT_FALSE(fs::exists(out / ".unfinishedRun.json"));
    EXPECT_FALSE(unfinishedRunIn(out.string()));

    World world = tinyWorld(folder);
    world.width = 256;
    world.height = 256;
    saveProject(world, project);
    const std::string script = R"(set -o pipefail; (trap '' XFSZ; ulimit -f 150; exec "$@") 2>&1 | cat)";
    const ProgramResult failed = runProgram(
        "/bin/bash", {"-c", script, "bash", QUILLON_CMD_PATH, project.string(), "--projectionDirectory", out.string()},
        dir.path(), scratch);
    ASSERT_EQ(failed.status, 255) << failed.output;
    const std::optional<UnfinishedRun> left = unfinishedRunIn(out.string());
    ASSERT_TRUE(left) << "the earlier run's images are there";
    EXPECT_EQ(left->program, OutputFolderUser::CommandLineSimulation);
    EXPECT_EQ(left->stage, RunStage::Render);
    EXPECT_EQ(left->projections, world.n);
    EXPECT_EQ(left->references, world.Nrefs);
    EXPECT_EQ(left->darks, world.Ndarks);
}

// The folder's record is written as the images are: a symbolic link put at its name (to a file of the user's
// outside the folder) is replaced, never written through, and the file it named stays as it was. A run that
// ends removes the record; with scatter asked for, which this program does not add, it leaves the record of
// its whole series instead, for the desktop program to say that its images hold none.
TEST_F(ProgramTest, TheFoldersRecordIsNeverWrittenThroughALinkAndSaysAWholeSeriesLacksTheScatter) {
    const fs::path out = dir / "out";
    const fs::path victim = dir / "notes.txt";
    for (const bool scatter : {false, true}) {
        SCOPED_TRACE(scatter ? "scatter asked for" : "no scatter");
        fs::remove_all(out);
        fs::create_directories(out);
        writeFile(victim, "the user's notes");
        fs::create_symlink(victim, out / ".unfinishedRun.json");
        World world = tinyWorld(folder);
        world.scatterSimulationEnabled = scatter;
        saveProject(world, project);

        const ProgramResult done = run({project.string(), "--projectionDirectory", out.string()});
        ASSERT_EQ(done.status, 0) << done.output;
        EXPECT_EQ(readFile(victim), "the user's notes");
        const fs::file_status record = fs::symlink_status(out / ".unfinishedRun.json");
        EXPECT_EQ(record.type(), scatter ? fs::regular_file : fs::file_not_found);
        const std::optional<UnfinishedRun> left = unfinishedRunIn(out.string());
        ASSERT_EQ(left.has_value(), scatter);
        if (scatter) {
            EXPECT_TRUE(left->ended());
            EXPECT_EQ(left->program, OutputFolderUser::CommandLineSimulation);
            EXPECT_EQ(left->projections, world.n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(WaysToFailAWrite, FailedWrite, testing::ValuesIn(failures),
                         [](const testing::TestParamInfo<WriteFailure>& info) {
                             return info.param.needsNamespace ? "FullFileSystem" : "FileSizeLimit";
                         });

} // namespace
