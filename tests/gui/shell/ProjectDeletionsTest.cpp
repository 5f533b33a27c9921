// Which images a project deletes, and when it asks first: a project whose output folders lie outside its own
// folder ("../measured", which also holds the user's own files) is named when it opens, and nothing there is
// deleted before the user agreed in a question naming the folder and the count; then only generated names go.

#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"

#include "ProjectOpening.h"

#include "widgets/WorldAccessor.h"
#include "support/ModalResponder.h"
#include "support/TempDir.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace fs = boost::filesystem;

namespace {

class ProjectDeletionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QSettings().setValue("version", "1.4.11");
        fs::create_directories(folder);
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.width = 16;
        world.height = 12;
        world.n = 4;
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, project, problem)) << problem;
        // As a user edits the file by hand: both output folders one level up, beside the project's folder.
        setOutputFolders("../measured", "../measured");
        for (const char* name : {"proj_0000.tif", "scan_0001.tif", "rec_10x10x10.raw", "notes.txt"}) {
            writeFile(measured / name, "the user's own file");
        }
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
    }

    void TearDown() override { EXPECT_TRUE(window->waitForDeletions(10000)); }

    // The project file's output folders, written as they are given.
    void setOutputFolders(const char* projections, const char* reconstructions) const {
        QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
        object["projectionsDirectory"] = projections;
        object["reconstructionDirectory"] = reconstructions;
        writeFile(project, QJsonDocument(object).toJson().toStdString());
    }

    // Opens the project; its notice about the folders outside is answered.
    void open() {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok);
        window->openProjectFile(q(project));
        ASSERT_EQ(responder.seen().size(), 1u);
        notice = responder.seen()[0];
        ASSERT_TRUE(window->currentWorld().initialized);
    }

    std::set<std::string> measuredFiles() const { return fileNamesIn(measured); }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path folder = dir / "scan";
    fs::path project = folder / "scan.quil";
    fs::path measured = dir / "measured";
    const std::set<std::string> everything = {"notes.txt", "proj_0000.tif", "rec_10x10x10.raw", "scan_0001.tif"};
    const std::set<std::string> foreignOnly = {"notes.txt", "scan_0001.tif"};
    // A deletion of radiographs takes the lock every run takes in their folder; its hidden file stays, as a
    // run's does.
    const std::set<std::string> foreignAndLock = {".QuillonCmd.lock", "notes.txt", "scan_0001.tif"};
    // A question about deleting them holds that lock while it is up, so that no run writes there meanwhile: after
    // No, every file is there, and the lock's.
    const std::set<std::string> everythingAndLock = {".QuillonCmd.lock", "notes.txt", "proj_0000.tif",
                                                     "rec_10x10x10.raw", "scan_0001.tif"};
    std::unique_ptr<MainWindow> window;
    ModalResponder::Dialog notice;
};

TEST_F(ProjectDeletionsTest, OpeningNamesTheOutputFoldersOutsideTheProject) {
    open();
    EXPECT_EQ(notice.title, "Output folders outside the project");
    EXPECT_TRUE(notice.text.contains("Projections: " + q(measured))) << notice.text.toStdString();
    EXPECT_TRUE(notice.text.contains("Reconstructions: " + q(measured))) << notice.text.toStdString();
    EXPECT_EQ(measuredFiles(), everything);
}

TEST_F(ProjectDeletionsTest, AGuardedEditAsksNamingTheFolderAndOnlyGeneratedNamesGoAfterOk) {
    open();
    auto* enable = showScatterPanel(*window)->findChild<QCheckBox*>("enableScatterSimulationCheckBox");
    ASSERT_NE(enable, nullptr);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        enable->click();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
        const QString where = q(measured) + " (outside the project folder)";
        EXPECT_EQ(responder.seen()[0].informativeText,
                  "Projections: 1 radiograph in " + where + "\nReconstructions: 1 reconstructed volume in " + where);
    }
    ASSERT_TRUE(window->waitForDeletions(10000));
    EXPECT_FALSE(window->currentWorld().scatterSimulationEnabled);
    EXPECT_EQ(measuredFiles(), everythingAndLock) << "No leaves everything";
    {
        ModalResponder responder; // the guard's question named the folder: the deletion asks nothing more
        responder.press(QDialogButtonBox::Ok);
        enable->click();
        ASSERT_EQ(responder.seen().size(), 1u);
    }
    ASSERT_TRUE(window->waitForDeletions(10000));
    EXPECT_TRUE(window->currentWorld().scatterSimulationEnabled);
    EXPECT_EQ(measuredFiles(), foreignAndLock);
}

TEST_F(ProjectDeletionsTest, ADeletionNoGuardAskedAboutAsksBeforeTouchingTheFolder) {
    open();
    // What a stopped or failed run asks for: the projections, then the reconstructions.
    struct Case {
        QDialogButtonBox::StandardButton answer;
        std::set<std::string> left;
    };
    for (const Case& c : {Case{QDialogButtonBox::No, everythingAndLock}, Case{QDialogButtonBox::Yes, foreignAndLock}}) {
        SCOPED_TRACE(c.answer);
        ModalResponder responder;
        responder.press(c.answer).press(c.answer);
        WorldAccessor::emitDeleteProjections();
        WorldAccessor::emitDeleteReconstruction();
        ASSERT_EQ(responder.seen().size(), 2u);
        EXPECT_EQ(responder.seen()[0].title, "Images outside the project");
        EXPECT_EQ(responder.seen()[0].text, "Images of this project outside its folder " + q(folder) +
                                                " will be deleted:\nProjections: 1 radiograph in " + q(measured) +
                                                " (outside the project folder)");
        ASSERT_TRUE(window->waitForDeletions(10000));
        EXPECT_EQ(measuredFiles(), c.left);
    }
}

TEST_F(ProjectDeletionsTest, AnEditNoGuardAskedAboutAndItsUndoAskOnceForEveryFolderOutside) {
    open();
    const QString where = q(measured) + " (outside the project folder)";
    const QString folders =
        "Projections: 1 radiograph in " + where + "\nReconstructions: 1 reconstructed volume in " + where;
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::No);
        window->currentWorld().disableNoise = true; // as an editor without a guard writes it
        WorldAccessor::emitOtherParamsModified();
        ASSERT_EQ(responder.seen().size(), 1u) << "one question names both folders";
        EXPECT_EQ(responder.seen()[0].title, "Images outside the project");
        EXPECT_TRUE(responder.seen()[0].text.endsWith("\n" + folders)) << responder.seen()[0].text.toStdString();
        ASSERT_TRUE(window->waitForDeletions(10000));
        EXPECT_EQ(measuredFiles(), everythingAndLock);
    }
    // The undo asks with the title of a guarded edit of the same setting, naming both folders, and nothing more.
    ModalResponder responder;
    responder.press(QDialogButtonBox::Yes);
    window->undo();
    EXPECT_FALSE(window->currentWorld().disableNoise);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    EXPECT_TRUE(responder.seen()[0].informativeText.startsWith(folders + "\n\n"))
        << responder.seen()[0].informativeText.toStdString();
    ASSERT_TRUE(window->waitForDeletions(10000));
    EXPECT_EQ(measuredFiles(), foreignAndLock);
}

TEST_F(ProjectDeletionsTest, InsideTheProjectTheGuardAsksWheneverAnImageWouldGo) {
    // One radiograph of an earlier run of another size: not a complete series, yet it would be deleted.
    setOutputFolders("projections", "reconstructions");
    writeFile(folder / "projections" / "proj_0007.tif", "an earlier run's image");
    openProject(*window, project);
    auto* enable = showScatterPanel(*window)->findChild<QCheckBox*>("enableScatterSimulationCheckBox");
    ModalResponder responder;
    responder.press(QDialogButtonBox::Cancel);
    enable->click();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].informativeText, "Projections: 1 radiograph in " + q(folder / "projections"));
    EXPECT_TRUE(fs::exists(folder / "projections" / "proj_0007.tif"));
}

} // namespace
