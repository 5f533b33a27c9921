// Projects QuillonCmd cannot render are refused before anything is computed, naming the setting; images that
// come out without meaning fail the run; the output folder is shared by one run at a time.

#include "TinyProject.h"
#include "world/OutputFolderLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <boost/filesystem/operations.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace fs = boost::filesystem;
using testing::HasSubstr;
using testing::Not;

namespace {

// The first component's object record, changed by `change`.
void changeObject(QJsonObject& json, const std::function<void(QJsonObject&)>& change) {
    QJsonArray components = json.value("sampleComponents").toArray();
    QJsonObject component = components.at(0).toObject();
    QJsonObject object = component.value("objectSample").toObject();
    change(object);
    component.insert("objectSample", object);
    components.replace(0, component);
    json.insert("sampleComponents", components);
}

TEST_F(ProgramTest, ProjectsThatCannotGiveAnImageAreRefusedNamingTheSetting) {
    // Mesh files the projects name, in the project's "data" folder.
    fs::create_directories(folder / "data");
    writeFile(folder / "data" / "empty.stl", std::string(80, ' ') + std::string(4, '\0')); // binary, count 0
    ASSERT_EQ(::mkfifo((folder / "data" / "fifo.stl").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "data" / "zero.stl");
    ASSERT_EQ(::mkfifo((dir / "fifo.quil").c_str(), 0600), 0);

    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
        std::string message;
        bool reportToo = true; // also refused by --info; a report needs no sample, and no memory for images
    };
    const std::string positive = ": it must be greater than 0 and at most 3.40282e+38.";
    const std::string fraction = ": it must be greater than 0 and at most 1.";
    const Case cases[] = {
        {"exposure beyond single precision", [](QJsonObject& j) { j.insert("exposureTime", 1e308); },
         "Setting exposureTime = 1e+308" + positive},
        {"pixel beyond single precision", [](QJsonObject& j) { setNested(j, "screen", "pixelSize_X", 1e308); },
         "Setting screen.pixelSize_X = 1e+308" + positive},
        {"focal spot beyond single precision", [](QJsonObject& j) { setNested(j, "source", "dim_x", 1e308); },
         "Setting source.dim_x = 1e+308: it must be at least 0 and at most 3.40282e+38."},
        {"efficiency far above 1", [](QJsonObject& j) { setNested(j, "screen", "quantumEfficiency", 1e308); },
         "Setting screen.quantumEfficiency = 1e+308" + fraction},
        {"negative efficiency", [](QJsonObject& j) { setNested(j, "screen", "quantumEfficiency", -1); },
         "Setting screen.quantumEfficiency = -1" + fraction},
        {"no saturation level", [](QJsonObject& j) { setNested(j, "screen", "maxCount", 0); },
         "Setting screen.maxCount = 0" + positive},
        {"no frame", [](QJsonObject& j) { j.insert("accumulation", 0); },
         "Setting accumulation = 0: it must be at least 1."},
        {"negative frames", [](QJsonObject& j) { j.insert("accumulation", -1); },
         "Setting accumulation = -1: it must be at least 1."},
        {"no component", [](QJsonObject& j) { j.insert("sampleComponents", QJsonArray()); },
         "The sample has no component: the images would show no sample.", false},
        {"no mesh",
         [](QJsonObject& j) { changeObject(j, [](QJsonObject& o) { o.insert("filenames", QJsonArray()); }); },
         "Object Cube: no mesh specified", false},
        {"a mesh of no triangle",
         [](QJsonObject& j) {
             changeObject(j, [](QJsonObject& o) { o.insert("filenames", QJsonArray{"empty.stl"}); });
         },
         "Object Cube: its meshes hold no triangle", false},
        {"unknown material",
         [](QJsonObject& j) { changeObject(j, [](QJsonObject& o) { o.insert("material", "Xx9"); }); },
         "sampleComponents[0].objectSample.material: Object Cube: Xx9 is not a valid composition", false},
        {"negative density", [](QJsonObject& j) { changeObject(j, [](QJsonObject& o) { o.insert("density", -1); }); },
         "Object Cube: its setting density = -1 (kg/m³): it must be greater than 0 and at most 3.40282e+38.", false},
        {"no density", [](QJsonObject& j) { changeObject(j, [](QJsonObject& o) { o.insert("density", 0); }); },
         "sampleComponents[0].objectSample.density: Object Cube: its density is 0 or not given", false},
        {"negative filter length",
         [](QJsonObject& j) {
             j.insert("filters", QJsonArray{QJsonObject{{"name", "Al"}, {"length", -0.001}, {"density", 2700}}});
         },
         "Setting filters[0].length = -0.001: it must be at least 0 and at most 3.40282e+38."},
        {"negative scintillator thickness", [](QJsonObject& j) { j.insert("thickness", -0.0001); },
         "Setting thickness = -0.0001" + positive},
        {"negative width", [](QJsonObject& j) { j.insert("width", -1); }, "Setting width = -1: it must be at least 1."},
        {"a detector larger than any memory",
         [](QJsonObject& j) {
             j.insert("width", 1000000);
             j.insert("height", 1000000);
         },
         "The run needs at least ", false},
        {"a mesh that is a FIFO",
         [](QJsonObject& j) { changeObject(j, [](QJsonObject& o) { o.insert("filenames", QJsonArray{"fifo.stl"}); }); },
         "Can't open mesh file "},
        {"a mesh linked to a device",
         [](QJsonObject& j) { changeObject(j, [](QJsonObject& o) { o.insert("filenames", QJsonArray{"zero.stl"}); }); },
         "Can't open mesh file "},
    };
    const QJsonObject original = readJson(project);
    const fs::path edited = folder / "edited.quil";
    for (const Case& c : cases) {
        QJsonObject json = original;
        c.change(json);
        writeJson(edited, json);
        for (const std::string mode : {"run", "--info"}) {
            if (mode == "--info" && !c.reportToo) {
                continue;
            }
            std::vector<std::string> arguments{edited.string()};
            if (mode == "--info") {
                arguments.push_back(mode);
            }
            const ProgramResult result = run(arguments);
            EXPECT_EQ(result.status, 255) << c.what << ", " << mode << "\n" << result.output;
            EXPECT_THAT(result.output, HasSubstr(c.message)) << c.what << ", " << mode;
            EXPECT_FALSE(fs::exists(folder / "projections")) << c.what << ": nothing rendered";
        }
    }

    const ProgramResult fifoProject = run({(dir / "fifo.quil").string()});
    EXPECT_EQ(fifoProject.status, 255);
    EXPECT_THAT(fifoProject.output, HasSubstr("Cannot open project file :  " + (dir / "fifo.quil").string()));
}

// The open beam's figures within single precision and below the saturation, but their sum over the image, which
// the blur's transform forms, beyond it: the run used to fail at its first image, after making its folder.
// The open beam's check refuses it before the run, naming the exposure among the settings that make it, with
// the editor's bound in a warning; nothing is made.
TEST_F(ProgramTest, ImagesWithoutMeaningAreRefusedBeforeTheRunNamingTheSetting) {
    QJsonObject json = readJson(project);
    json.insert("exposureTime", 1e31);
    setNested(json, "screen", "maxCount", 1e9);
    writeJson(project, json);
    const ProgramResult result = run({project.string()});
    EXPECT_EQ(result.status, 255) << result.output;
    EXPECT_THAT(result.output, HasSubstr("whose sum over the 16 x 12 image, as the blur's transform forms it, is "
                                         "beyond single precision"));
    EXPECT_THAT(result.output, HasSubstr("exposureTime = 1e+31, "));
    EXPECT_THAT(result.output, HasSubstr("Setting exposureTime = 1e+31 is beyond the bound of the desktop program's "
                                         "editor, which takes at most 1e+06"));
    EXPECT_THAT(result.output, Not(HasSubstr("pixels that are not finite numbers")));
    EXPECT_FALSE(fs::exists(folder / "projections"));
}

TEST_F(ProgramTest, OutputFolderLeftoversAreTidiedOrReported) {
    const fs::path output = folder / "projections";
    fs::create_directories(output);
    // An earlier run of 5 projections and 3 references, killed while writing (an image and the record of the
    // unfinished run half written); the filtered scatter of a run of the desktop program, which belongs to the
    // radiographs this run replaces; and files not ours.
    const char* const gone[] = {".proj_0001.tif.0123456789ab.tmp", "..unfinishedRun.json.0123456789ab.tmp",
                                "MCS_scatter_filtered_0000.tif", "MCS_scatter_filtered_0001.tif"};
    const char* const kept[] = {"proj_0004.tif", "proj_0002_component_001.tif",
                                "ref_0002.tif",  ".notes.txt.0123456789ab.tmp",
                                "notes.txt",     "MCS_notes.txt"};
    for (const char* name : gone) {
        writeFile(output / name, "x");
    }
    for (const char* name : kept) {
        writeFile(output / name, "x");
    }
    writeFile(output / "dark_0000.tif", "x");
    const ProgramResult result = run({project.string()});
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("holds 3 proj_, ref_ or dark_ images of an earlier run"));
    EXPECT_THAT(result.output, HasSubstr("Removed 2 temporary files of an interrupted run"));
    EXPECT_THAT(result.output, HasSubstr("Removed the 2 Monte Carlo images (MCS_) of an earlier run from " +
                                         fs::canonical(output).string() +
                                         ": they belong to the radiographs this run replaces, which hold no scatter"));
    for (const char* name : gone) {
        EXPECT_FALSE(fs::exists(output / name)) << name;
    }
    for (const char* name : kept) {
        EXPECT_TRUE(fs::exists(output / name)) << name;
    }
    EXPECT_GT(fs::file_size(output / "dark_0000.tif"), 1u) << "overwritten by the new run";
}

// A hard link at the lock's name is a file of the user's elsewhere, which the run's name written into the lock
// (and emptied at its end) would change: refused as a symbolic link there is, and left as it is.
TEST_F(ProgramTest, ALockFileThatIsAnotherFileTooIsRefusedAndLeftAsItIs) {
    const fs::path output = folder / "projections";
    fs::create_directories(output);
    const fs::path notes = dir / "notes.txt";
    writeFile(notes, "the user's notes\n");
    fs::create_hard_link(notes, output / ".QuillonCmd.lock");
    const ProgramResult refused = run({project.string()});
    EXPECT_EQ(refused.status, 255);
    const fs::path written = fs::canonical(output);
    EXPECT_THAT(refused.output, HasSubstr("Cannot lock the projections folder " + written.string() + ": " +
                                          (written / ".QuillonCmd.lock").string() +
                                          ": the file has 2 names (hard links): it is another file too, and is left "
                                          "as it is; remove this name"));
    EXPECT_EQ(readFile(notes), "the user's notes\n");
    EXPECT_EQ(fileNamesIn(output), std::set<std::string>{".QuillonCmd.lock"});
}

TEST_F(ProgramTest, ASecondRunIntoTheSameFolderIsRefused) {
    const fs::path output = folder / "projections";
    fs::create_directories(output);
    const int fd = ::open((output / ".QuillonCmd.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0); // a run in progress
    const ProgramResult refused = run({project.string()});
    EXPECT_EQ(refused.status, 255);
    EXPECT_THAT(refused.output, HasSubstr("Another run is writing into the projections folder " + output.string()));
    EXPECT_FALSE(fs::exists(output / "proj_0000.tif"));
    ::close(fd); // the run ended
    const ProgramResult second = run({project.string()});
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(fs::exists(output / "proj_0000.tif"));
}

// A folder whose old images the desktop program is deleting, or about whose images it asks a question: the
// refusal says so (with the images that deletion said it had left), not that a simulation writes there. Once it
// has ended, the run goes through.
TEST_F(ProgramTest, AFolderWhoseImagesQuillonDeletesOrAsksAboutIsRefusedNamingWhatHoldsIt) {
    const fs::path output = folder / "projections";
    fs::create_directories(output);
    const struct {
        OutputFolderUser holder;
        long imagesLeft;
        std::string refusal;
    } cases[] = {
        {OutputFolderUser::Deletion, 812345,
         "A deletion of old images by Quillon is under way in the projections folder " + output.string() +
             ": at most 812345 image(s) left; wait for it to end or choose another --projectionDirectory"},
        {OutputFolderUser::Question, -1,
         "A question of Quillon about deleting the images in the projections folder " + output.string() +
             " is waiting for its answer in the Quillon window of process " + std::to_string(::getpid()) +
             "; wait for it to end or choose another --projectionDirectory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusal);
        fs::remove(output / "proj_0000.tif");
        {
            OutputFolderLock held(output.string(), FileLock::Create::IfMissing, c.holder);
            held.setUser(c.holder, c.imagesLeft);
            const ProgramResult refused = run({project.string()});
            EXPECT_EQ(refused.status, 255);
            EXPECT_THAT(refused.output, HasSubstr(c.refusal));
            EXPECT_FALSE(fs::exists(output / "proj_0000.tif"));
        }
        const ProgramResult second = run({project.string()});
        EXPECT_EQ(second.status, 0) << second.output;
        EXPECT_TRUE(fs::exists(output / "proj_0000.tif"));
    }
}

} // namespace
