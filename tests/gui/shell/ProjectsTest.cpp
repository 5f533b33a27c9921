// The main window's projects: open, new, save, save as, autosave, close and the start page.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/reconstruction/ReconstructionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/shell/NewProjectWindow.h"
#include "interface/shell/ProjectSelectionWidget.h"
#include "interface/shell/RecentProjectWidget.h"

#include "ProjectOpening.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "mesh/Mesh.h"
#include "mesh/MeshManager.h"
#include "widgets/viewer/HistogramWidget.h"
#include "widgets/viewer/ImageViewer.h"

#include "support/ChildLockHolder.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/SmallScan.h"
#include "support/TempDir.h"
#include "world/ImageFileNames.h"
#include "world/PeriodicTable.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace fs = boost::filesystem;

namespace {

class ProjectsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QSettings().clear();
        QSettings().setValue("version", "1.4.11"); // no version notes when the window is shown
        fs::create_directories(folder);
        saveProject(project, 16);
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
    }

    void saveProject(const fs::path& file, int width) {
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, file.parent_path().string());
        world.width = width;
        world.height = 12;
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, file, problem)) << problem;
    }

    // The new-project dialog of New and Save as, answered as the user does: the name, Ok, then the folder that
    // the project's folder goes into (the test's folder).
    void nameProject(ModalResponder& responder, const QString& name) const {
        responder.act([name](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText(name);
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(q(dir.path()));
    }

    // Save as the project `name` in the test's folder (an existing project folder there is confirmed).
    void saveAsInTestFolder(const QString& name) {
        ModalResponder responder;
        nameProject(responder, name);
        responder.press(QDialogButtonBox::Yes);
        window->saveAs();
        EXPECT_TRUE(responder.waitForAll());
    }

    ScopedGpuDevices noGpu{{}};
    TempDir dir;
    fs::path folder = dir / "scan";
    fs::path project = folder / "scan.quil";
    std::unique_ptr<MainWindow> window;
};

TEST_F(ProjectsTest, OpenedProjectIsSavedAgainByteForByteAndAChangeChangesTheHash) {
    openProject(*window, project);
    ASSERT_TRUE(window->currentWorld().initialized);
    EXPECT_EQ(window->currentWorld().width, 16);
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(window->windowTitle(), "scan.quil - Quillon 1.4.11");
    EXPECT_EQ(QSettings().value("previousProject").toString(), q(folder));
    EXPECT_TRUE(fs::is_directory(folder / "data"));
    EXPECT_TRUE(window->currentAutosavePath().startsWith(q(folder) + "/.autosave_"));

    window->save();
    const std::string first = readFile(project);
    window->save();
    EXPECT_EQ(readFile(project), first);
    window->currentWorld().width = 17;
    window->save();
    const QJsonObject before = QJsonDocument::fromJson(QByteArray::fromStdString(first)).object();
    const QJsonObject after = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    EXPECT_NE(before["hash"], after["hash"]);
    EXPECT_EQ(after["hash"].toString().size(), 64);
}

TEST_F(ProjectsTest, FailedSaveKeepsTheOldFileAndShowsTheError) {
    openProject(*window, project);
    const std::string old = readFile(project);
    window->markChanged();
    window->currentWorld().width = 99;
    // The project's folder replaced by a plain file: the write fails for every user, root included.
    const fs::path moved = dir / "moved";
    fs::rename(folder, moved);
    writeFile(folder, "not a folder");
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        window->save();
        ASSERT_EQ(responder.seen().size(), 1u);
        // The system's reason, not only the log's.
        EXPECT_EQ(responder.seen()[0].text, "Error: Couldn't save project data in: " + q(project) + "\n" +
                                                QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }
    fs::remove(folder);
    fs::rename(moved, folder);
    EXPECT_EQ(readFile(project), old);
    EXPECT_FALSE(window->isSaved());
}

TEST_F(ProjectsTest, RefusedFilesLeaveNoProjectAndCreateNothing) {
    const struct {
        const char* name;
        fs::path file;
        const char* title;
        QString text;
    } cases[] = {
        {"upper-case extension", folder / "model.QUIL", "File error", "model.QUIL: invalid extension QUIL"},
        {"no extension", folder / "model", "File error", "model: no extension found."},
        {"missing", folder / "missing.quil", "Open error",
         "Couldn't open file: " + q(folder / "missing.quil") + "\n" + QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"a folder", folder / "folder.quil", "Open error",
         "Couldn't open file: " + q(folder / "folder.quil") + "\n" + QString::fromLocal8Bit(std::strerror(EISDIR))},
    };
    writeFile(folder / "model.QUIL", readFile(project));
    writeFile(folder / "model", readFile(project));
    fs::create_directories(folder / "folder.quil");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        window->openProjectFile(q(c.file));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, c.title);
        EXPECT_EQ(responder.seen()[0].text, c.text);
        EXPECT_FALSE(window->currentWorld().initialized);
    }
    EXPECT_FALSE(fs::exists(folder / "missing.quil"));
}

TEST_F(ProjectsTest, ReadOnlyCopyOfTheBundledExampleOpens) {
    const fs::path example = dir / "example" / "cylinder-insert.quil";
    fs::create_directories(example.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
    fs::permissions(example, fs::perms::owner_read);
    openProject(*window, example);
    EXPECT_TRUE(window->currentWorld().initialized);
    EXPECT_EQ(window->currentWorld().width, 256);
}

TEST_F(ProjectsTest, AutosaveWritesOnlyUnsavedWorkAndARestoredAutosaveAsksWhereToSave) {
    openProject(*window, project);
    window->autosave();
    EXPECT_FALSE(QFile::exists(window->currentAutosavePath()));
    window->currentWorld().width = 17;
    window->markChanged();
    window->autosave();
    const QString autosave = window->currentAutosavePath();
    ASSERT_TRUE(QFile::exists(autosave));
    EXPECT_FALSE(window->isSaved());

    // Opening it: the question, then the close question of the changed project.
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Yes).press(QDialogButtonBox::Discard);
    window->openProjectFile(autosave);
    ASSERT_GE(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[0].title, "Opening backup file");
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(folder / "scan.quil"));
    EXPECT_FALSE(window->isSaved());
    // Its first save asks for the project to save into.
    responder.pressButtonText("Cancel");
    window->save();
    EXPECT_EQ(responder.seen().back().className, "NewProjectWindow");
}

// The autosave names a file of its own in the project folder, which others may write into: a symbolic link put
// at its name is replaced by the autosave, and the file it named (another project, the user's notes) stays as
// it was. The project file itself, opened through a link, is saved at the file the link names.
TEST_F(ProjectsTest, AnAutosaveIsNeverWrittenThroughALinkWhereTheProjectFileIs) {
    const fs::path notes = dir / "notes.txt";
    writeFile(notes, "the user's notes");
    const fs::path link = dir / "shortcut.quil";
    fs::create_symlink(project, link);
    openProject(*window, link);
    const fs::path autosave = window->currentAutosavePath().toStdString();
    fs::create_symlink(notes, autosave);
    window->currentWorld().width = 17;
    window->markChanged();
    window->autosave();
    EXPECT_EQ(readFile(notes), "the user's notes");
    ASSERT_EQ(fs::symlink_status(autosave).type(), fs::regular_file);
    EXPECT_NE(readFile(autosave).find("\"width\": 17"), std::string::npos);

    window->save();
    EXPECT_EQ(fs::symlink_status(link).type(), fs::symlink_file) << "the link stays";
    EXPECT_NE(readFile(project).find("\"width\": 17"), std::string::npos);
}

TEST_F(ProjectsTest, SaveAsIntoTheSameFolderKeepsItsMeshesAndAForeignMeshSurvives) {
    openProject(*window, project);
    const fs::path mesh = folder / "data" / "part.stl";
    const fs::path foreign = folder / "data" / "foreign.stl";
    fs::copy_file(fs::path(QUILLON_RESOURCES_DIR) / "meshes" / "cube_1mm.stl", mesh);
    writeFile(foreign, "not ours");
    const std::string meshBytes = readFile(mesh);
    MeshManager::getInstance().addMesh("part.stl");

    saveAsInTestFolder("scan");
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(readFile(mesh), meshBytes);
    window->save();
    EXPECT_EQ(readFile(foreign), "not ours");
}

// Meshes kept where they were imported from: two files named part.stl of different shapes and a third of the
// first one's bytes. Saved under a new name into a folder whose data already holds another part.stl, the new
// project reopens with each shape from its own data folder once the originals are gone.
TEST_F(ProjectsTest, SaveAsTakesEveryMeshAlongWithoutReplacingAnother) {
    const fs::path scans = dir / "scans";
    const fs::path meshes = fs::path(QUILLON_RESOURCES_DIR) / "meshes";
    const struct {
        const char* component;
        const char* folder;
        const char* shape;
        const char* copyName;
    } parts[] = {{"Cube", "a", "cube_1mm.stl", "part_1.stl"},
                 {"Sphere", "b", "sphere_d1mm.stl", "part_2.stl"},
                 {"Cube again", "c", "cube_1mm.stl", "part_1.stl"}};
    {
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        for (const auto& part : parts) {
            const fs::path file = scans / part.folder / "part.stl";
            fs::create_directories(file.parent_path());
            fs::copy_file(meshes / part.shape, file);
            SampleComponent component;
            component.name = part.component;
            component.objectSample.addMesh(file, std::make_shared<Mesh>());
            component.objectSample.setMaterialFromFormula("Al");
            component.objectSample.setDensity(2700.0);
            world.sampleComponents.push_back(component);
        }
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, project, problem)) << problem;
    }
    const fs::path copyFolder = dir / "copy";
    writeFile(copyFolder / "data" / "part.stl", "solid foreign");
    openProject(*window, project);
    ASSERT_EQ(window->currentWorld().sampleComponents.size(), 3u);
    const auto triangles = [this](std::size_t component) {
        const auto& meshes = window->currentWorld().sampleComponents.at(component).objectSample.meshes;
        return meshes.size() == 1 ? meshes.begin()->second->triangles.size() : 0u;
    };
    const std::size_t cube = triangles(0);
    const std::size_t sphere = triangles(1);
    ASSERT_GT(cube, 0u);
    ASSERT_NE(cube, sphere);

    saveAsInTestFolder("copy");
    const fs::path copy = copyFolder / "copy.quil";
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(copy));
    EXPECT_EQ(readFile(copyFolder / "data" / "part.stl"), "solid foreign") << "another project's file stays";
    EXPECT_EQ(fileNamesIn(copyFolder / "data"), (std::set<std::string>{"part.stl", "part_1.stl", "part_2.stl"}));
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(parts[i].component);
        EXPECT_EQ(readFile(copyFolder / "data" / parts[i].copyName), readFile(meshes / parts[i].shape));
        // The open World and its undo history name the copies.
        const MainWindow& shown = *window;
        for (const World* world : {&shown.currentWorld(), &shown.undoHistory().at(0)}) {
            const auto& named = world->sampleComponents[i].objectSample.meshes;
            ASSERT_EQ(named.size(), 1u);
            EXPECT_EQ(named.begin()->first, fs::path(parts[i].copyName));
        }
    }

    fs::remove_all(scans);
    ASSERT_TRUE(window->closeProject());
    openProject(*window, copy);
    ASSERT_TRUE(window->currentWorld().initialized);
    ASSERT_EQ(window->currentWorld().sampleComponents.size(), 3u);
    EXPECT_EQ(triangles(0), cube);
    EXPECT_EQ(triangles(1), sphere);
    EXPECT_EQ(triangles(2), cube);
}

// After a New or an Open that goes no further, the project is still open with its edits: they are saved
// with Ctrl+S, and Quit asks about the next ones.
void expectTheProjectStaysOpenWithItsEdits(MainWindow& window, const fs::path& project) {
    EXPECT_TRUE(window.currentWorld().initialized);
    EXPECT_EQ(window.windowTitle(), "scan.quil* - Quillon 1.4.11");
    EXPECT_TRUE(window.findChild<QTabWidget*>("tabWidget")->isTabEnabled(3));
    typeSeed(window, 4321);
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_NE(readFile(project).find("\"monteCarlo.seed\": 4321"), std::string::npos);
    EXPECT_TRUE(window.isSaved());

    typeSeed(window, 99);
    ModalResponder responder;
    responder.press(QDialogButtonBox::Discard);
    window.findChild<QAction*>("actionQuit")->trigger();
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "The simulation was modified.");
    EXPECT_NE(readFile(project).find("\"monteCarlo.seed\": 4321"), std::string::npos);
}

// The seed the project file holds.
int savedSeed(const fs::path& project) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object()["monteCarlo.seed"].toInt();
}

// A picture of the message box is kept, then the button of that text is clicked, as the user answers.
ModalResponder::Action shootAndClick(const QString& picture, const QString& button) {
    return [picture, button](QWidget* box) {
        EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, picture)));
        for (QAbstractButton* candidate : qobject_cast<QMessageBox*>(box)->buttons()) {
            if (candidate->text().remove('&') == button) {
                candidate->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
        box->close();
    };
}

TEST_F(ProjectsTest, TwoWindowsOfOneProjectAskBeforeASaveReplacesTheOthersChanges) {
    openProject(*window, project);
    MainWindow second(QUILLON_RESOURCES_DIR);
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").act(shootAndClick("project-already-open", "Open anyway"));
        second.openProjectFile(q(project));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Project already open");
        EXPECT_EQ(responder.seen()[0].text, q(project) + " is open in another Quillon window (process " +
                                                QString::number(QCoreApplication::applicationPid()) + ").");
    }
    ASSERT_TRUE(second.currentWorld().initialized) << "Open anyway";

    typeSeed(*window, 111);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(savedSeed(project), 111) << "nothing changed the file since the first window opened it";

    // The second window read the file before the first one saved it.
    typeSeed(second, 222);
    const struct {
        const char* answer;
        int seedOnDisk;
        bool secondSaved;
    } answers[] = {{"Cancel", 111, false}, {"Overwrite", 222, true}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.answer);
        ModalResponder responder;
        responder.act(shootAndClick("project-file-changed", answer.answer));
        QTest::keyClick(&second, Qt::Key_S, Qt::ControlModifier);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Project file changed on disk");
        EXPECT_EQ(responder.seen()[0].text, q(project) + " was changed on disk, by another program or another "
                                                         "Quillon window, since this window opened or saved it.");
        EXPECT_EQ(savedSeed(project), answer.seedOnDisk);
        EXPECT_EQ(second.isSaved(), answer.secondSaved);
    }

    // Now the first window's save would replace the second one's: asked too; "Save as..." keeps both.
    typeSeed(*window, 333);
    ModalResponder responder;
    responder.pressButtonText("Save as...");
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("projectNameEdit")->setText("copy");
        QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
    });
    responder.chooseFile(q(dir.path()));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_EQ(savedSeed(project), 222);
    EXPECT_EQ(savedSeed(dir / "copy" / "copy.quil"), 333);
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(window->windowTitle(), "copy.quil - Quillon 1.4.11");
}

TEST_F(ProjectsTest, AProjectOpenInAnotherProgramIsSaidSoAndAKilledOnesMarkerIsIgnored) {
    const fs::path marker = folder / ".scan.quil.lock";
    ChildLockHolder other(marker.string());
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Cancel);
        window->openProjectFile(q(project));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text,
                  q(project) + " is open in another Quillon window (process " + QString::number(other.pid()) + ").");
    }
    EXPECT_FALSE(window->currentWorld().initialized) << "Cancel opens nothing";

    other.kill(); // the other program crashed: its marker stays, unlocked
    ASSERT_TRUE(fs::exists(marker));
    openProject(*window, project); // asks nothing
    ASSERT_TRUE(window->currentWorld().initialized);
    EXPECT_EQ(readFile(marker), std::to_string(QCoreApplication::applicationPid()) + "\n") << "taken over";
}

// Every window that has a project open is known to the next one, while any of them still has it: a window of
// another process (its marker as a Quillon window leaves it) has the project open, this window opens it as well,
// the first one is killed, and a third window is told about this one, by its process, not about the killed
// one. Once no window has it open any more, the next one opens it without a word and names itself alone.
TEST_F(ProjectsTest, EveryWindowThatHasTheProjectOpenIsKnownToTheNextOne) {
    const fs::path marker = folder / ".scan.quil.lock";
    ChildLockHolder first(marker.string(), ChildLockHolder::Kind::Shared);
    const QString openIn = q(project) + " is open in another Quillon window (process ";
    const QString thisProcess = QString::number(QCoreApplication::applicationPid());
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog")
            .act(shootAndClick("project-open-in-a-killed-window", "Open anyway"), "Project already open");
        window->openProjectFile(q(project));
        ASSERT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, openIn + QString::number(first.pid()) + ").");
    }
    ASSERT_TRUE(window->currentWorld().initialized);
    first.kill();

    MainWindow third(QUILLON_RESOURCES_DIR);
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Cancel, "Project already open");
        third.openProjectFile(q(project));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, openIn + thisProcess + ").");
    }
    EXPECT_FALSE(third.currentWorld().initialized) << "Cancel opens nothing";

    ASSERT_TRUE(window->closeProject());
    ModalResponder noQuestion;
    noQuestion.leaveAlone("LoadingDialog");
    third.openProjectFile(q(project));
    EXPECT_TRUE(third.currentWorld().initialized);
    EXPECT_EQ(readFile(marker), thisProcess.toStdString() + "\n");
}

// The marker lists every window that took it since it was last free, also those gone while another stayed,
// whose process ids the system gives to other programs later: a window is named by the record it holds, never
// by whether a process of its id runs. Here the id of a window gone is now a `sleep`'s, beside a live window.
TEST_F(ProjectsTest, AWindowGoneIsNotNamedWhenItsProcessIdNowRunsAnotherProgram) {
    const fs::path marker = folder / ".scan.quil.lock";
    ChildLockHolder live(marker.string(), ChildLockHolder::Kind::Shared);
    QProcess other;
    other.start("sleep", {"60"});
    ASSERT_TRUE(other.waitForStarted());
    {
        std::ofstream append(marker.string(), std::ios::app);
        append << other.processId() << "\n";
    }
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Cancel, "Project already open");
    window->openProjectFile(q(project));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text.toStdString(),
              (q(project) + " is open in another Quillon window (process " + QString::number(live.pid()) + ").")
                  .toStdString());
    other.kill();
    other.waitForFinished();
}

// What a killed Quillon leaves: an autosave written after the project file's last save, older by its name than
// the autosaves of later sessions. Opening the project offers it. Once the user has chosen, it goes and is not
// offered again: at once when the project file is opened instead, when the project closes (saved or discarded)
// when the autosave was opened; until then it is the window's own autosave, so that a window killed again leaves
// the recovered work with its newer edits. No marker of the autosave is left beside it.
TEST_F(ProjectsTest, ARecoveredAutosaveGoesOnceTheUserHasChosenAndNotBefore) {
    const fs::path crashed = folder / ".autosave_2024_10_1_9_0_0.quil";
    const auto leaveCrashedAutosave = [&] {
        // The project saved an hour ago, the crashed session's autosave half an hour later, the autosaves of
        // later sessions before the save.
        saveProject(project, 16);
        const std::time_t savedAt = std::time(nullptr) - 3600;
        fs::last_write_time(project, savedAt);
        saveProject(crashed, 40);
        fs::last_write_time(crashed, savedAt + 1800);
        for (const char* later :
             {".autosave_2024_10_2_9_0_0.quil", ".autosave_2024_10_3_9_0_0.quil", ".autosave_2024_10_4_9_0_0.quil"}) {
            saveProject(folder / later, 16);
            fs::last_write_time(folder / later, savedAt - 100);
        }
    };
    // An empty answer: no offer expected.
    const auto openAnswering = [this](const QString& answer) {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        if (!answer.isEmpty()) {
            responder.act(shootAndClick("newer-autosave", answer), "Newer autosave found");
        }
        window->openProjectFile(q(project));
        EXPECT_TRUE(responder.waitForAll());
        return responder.seen();
    };
    const auto autosaveMarkers = [this] {
        std::set<std::string> markers;
        for (const std::string& name : fileNamesIn(folder)) {
            if (name.rfind("..autosave_", 0) == 0) {
                markers.insert(name);
            }
        }
        return markers;
    };
    const auto newWindow = [this] {
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    };
    const struct {
        const char* name;
        const char* answer;
        std::function<void()> then;
        bool autosaveStays;
        int widthOnReopen;
    } cases[] = {
        {"the project file", "Open the project file", [] {}, false, 16},
        {"the autosave, then Quit and Discard", "Open the autosave",
         [this] {
             ModalResponder responder;
             responder.press(QDialogButtonBox::Discard);
             window->findChild<QAction*>("actionQuit")->trigger();
             ASSERT_EQ(responder.seen().size(), 1u);
             EXPECT_EQ(responder.seen()[0].text, "The simulation was modified.");
         },
         false, 16},
        {"the autosave, then Ctrl+S and Quit", "Open the autosave",
         [this] {
             QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
             EXPECT_NE(readFile(project).find("\"width\": 40"), std::string::npos);
             window->findChild<QAction*>("actionQuit")->trigger();
         },
         false, 40},
        {"the autosave, then an edit autosaved and a kill", "Open the autosave",
         [this] {
             typeSeed(*window, 777);
             window->autosave(); // what the one-minute timer does, into the recovered file
         },
         true, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        leaveCrashedAutosave();
        newWindow();
        std::vector<ModalResponder::Dialog> seen = openAnswering(c.answer);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(
            seen[0].text.startsWith(q(project) + " has an autosave newer than the project file:\n" + q(crashed)))
            << seen[0].text.toStdString();
        EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
        const bool restored = QString(c.answer) == "Open the autosave";
        EXPECT_EQ(window->currentWorld().width, restored ? 40 : 16);
        EXPECT_EQ(window->isSaved(), !restored) << "the autosave's work is not in the project file yet";
        EXPECT_EQ(fs::exists(crashed), restored) << "kept while it holds work not decided about";
        EXPECT_TRUE(autosaveMarkers().empty());
        c.then();
        window.reset(); // a window that did not close its project: a kill
        EXPECT_EQ(fs::exists(crashed), c.autosaveStays);
        EXPECT_TRUE(autosaveMarkers().empty());

        newWindow();
        seen = openAnswering(c.autosaveStays ? "Open the autosave" : "");
        ASSERT_EQ(seen.size(), c.autosaveStays ? 1u : 0u) << "offered only while undecided";
        EXPECT_EQ(window->currentWorld().width, c.widthOnReopen);
        if (c.autosaveStays) {
            EXPECT_EQ(window->currentWorld().monteCarlo.seed, 777u) << "the edits made after the recovery";
            ModalResponder responder;
            responder.press(QDialogButtonBox::Discard);
            window->closeProject();
        }
        window->closeProject();
        for (const std::string& name : fileNamesIn(folder)) {
            if (name.rfind(".autosave_", 0) == 0) {
                fs::remove(folder / name);
            }
        }
    }
}

// A project file written by hand, with keys Quillon does not know (a misspelt one among them) and one it lacks:
// opening it in the window says so, as a mesh that is not closed is said, naming the keys and the values used,
// and what a save does with them; the save then drops the unknown keys and writes the values used.
TEST_F(ProjectsTest, AHandWrittenProjectSaysItsUnknownAndMissingKeysWhenItOpens) {
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    json.remove("exposureTime");
    json["bogusKey"] = true;
    json["detectorNmae"] = json.take("detectorName");
    writeFile(project, QJsonDocument(json).toJson().toStdString());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog")
            .act(shootAndClick("project-file-settings", "OK"), "Project file settings");
        window->openProjectFile(q(project));
        ASSERT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, "scan.quil is not as Quillon writes a project file.");
        const QString details = responder.seen()[0].informativeText;
        EXPECT_TRUE(details.startsWith("Settings that Quillon does not know, ignored: bogusKey, detectorNmae.\n"
                                       "Saving the project drops them: to keep the value of a misspelt one, correct "
                                       "its name in the file with a text editor and open the project again before you "
                                       "save it here.\n\nSettings missing from the file, used with these values: "
                                       "detectorName = "))
            << details.toStdString();
        EXPECT_TRUE(details.endsWith(", exposureTime = 1.\nSaving the project writes these values."))
            << details.toStdString();
    }
    ASSERT_TRUE(window->currentWorld().initialized);
    EXPECT_EQ(window->currentWorld().exposureTime, 1.0);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    EXPECT_FALSE(saved.contains("bogusKey"));
    EXPECT_FALSE(saved.contains("detectorNmae"));
    EXPECT_EQ(saved["exposureTime"].toDouble(), 1.0);
    // Opened again, the file holds what Quillon writes: nothing to say.
    ModalResponder nothingAsked;
    nothingAsked.leaveAlone("LoadingDialog");
    ASSERT_TRUE(window->closeProject());
    window->openProjectFile(q(project));
    EXPECT_TRUE(nothingAsked.seen().empty());
}

// A mesh name that is no text in a hand-written project (a number where a file name belongs) opens as any other
// value of the wrong type does: the project is there to mend, and the Projections tab says in words why it
// cannot be simulated, that name among the project's other problems, with no stack trace anywhere on screen.
TEST_F(ProjectsTest, AMeshNameThatIsNoTextOpensAndIsSaidInWordsWithTheOtherProblems) {
    {
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.width = 16;
        world.height = 12;
        world.autoPreview = true;
        SampleComponent cube;
        cube.name = "Cube";
        cube.objectSample.addMesh("cube_1mm.stl", std::make_shared<Mesh>());
        cube.objectSample.setMaterial(PeriodicTable::getInstance().getCompositeMaterial("Al", "", false, 2700.0));
        cube.objectSample.setDensity(2700.0);
        world.sampleComponents.push_back(cube);
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, project, problem)) << problem;
    }
    // Edited by hand: a number for the cube's mesh, a source behind the rotation axis.
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    json["d0"] = -1;
    QJsonArray components = json["sampleComponents"].toArray();
    QJsonObject component = components[0].toObject();
    QJsonObject object = component["objectSample"].toObject();
    object["filenames"] = QJsonArray{5};
    component["objectSample"] = object;
    components[0] = component;
    json["sampleComponents"] = components;
    writeFile(project, QJsonDocument(json).toJson().toStdString());
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    openProject(*window, project);
    ASSERT_TRUE(window->currentWorld().initialized) << "the project is open, to be mended";

    auto* tab = window->findChild<ProjectionWidget*>("projectionTab");
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
    QLabel* message = tab->viewer()->messageWidget();
    ASSERT_TRUE(QTest::qWaitFor([message] { return message->text().startsWith("No preview"); }, 30000))
        << message->text().toStdString();
    const std::string said = message->text().toStdString();
    for (const char* problem : {"Object Cube: its setting filenames[0] = 5 names no mesh file: it must be the name of "
                                "an STL file, such as \"cylinder_1mm.stl\"",
                                "Setting d0 = -1: it must be greater than 0 and at most 3.40282e+38."}) {
        EXPECT_NE(said.find(problem), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("stack"), std::string::npos) << said;
    EXPECT_TRUE(message->isVisible());
    const QImage shot = saveScreenshot(tab, "mesh-name-no-text");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, message));
}

// Save as and New ask before they write over a project that another window has open, as Open does; Cancel
// writes nothing.
TEST_F(ProjectsTest, SaveAsOrNewOntoAProjectOpenElsewhereAsksFirst) {
    openProject(*window, project);
    const fs::path other = dir / "other" / "other.quil";
    fs::create_directories(other.parent_path());
    saveProject(other, 8);
    MainWindow second(QUILLON_RESOURCES_DIR);
    openProject(second, other);
    const std::string before = readFile(project);
    const struct {
        const char* name;
        const char* action;
        const char* answer;
        bool replaced;
    } cases[] = {{"New, Cancel", "actionNew", "Cancel", false},
                 {"Save as, Cancel", "actionSaveAs", "Cancel", false},
                 {"Save as, Replace anyway", "actionSaveAs", "Replace anyway", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModalResponder responder;
        responder.act([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText("scan");
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(q(dir.path())).press(QDialogButtonBox::Yes);
        responder.act(shootAndClick("replace-project-open-elsewhere", c.answer), "Project already open");
        second.findChild<QAction*>(c.action)->trigger();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 4u);
        EXPECT_EQ(responder.seen()[3].text, q(project) + " is open in another Quillon window (process " +
                                                QString::number(QCoreApplication::applicationPid()) + ").");
        EXPECT_EQ(readFile(project) != before, c.replaced);
        EXPECT_EQ(second.currentProjectFile().absoluteFilePath(), q(c.replaced ? project : other));
    }
}

// A project opened through a symbolic link to its file is marked beside the real file: a window that opens the
// real file is told, and the link's folder gets no marker.
TEST_F(ProjectsTest, AProjectOpenedThroughALinkIsMarkedAtItsTarget) {
    const fs::path link = dir / "shortcut.quil";
    fs::create_symlink(project, link);
    openProject(*window, link);
    ASSERT_TRUE(window->currentWorld().initialized);
    EXPECT_TRUE(fs::exists(folder / ".scan.quil.lock"));
    EXPECT_FALSE(fs::exists(dir / ".shortcut.quil.lock"));
    MainWindow second(QUILLON_RESOURCES_DIR);
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Cancel, "Project already open");
    second.openProjectFile(q(project));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_FALSE(second.currentWorld().initialized);
}

TEST_F(ProjectsTest, ACancelledNewKeepsTheProjectAndItsEdits) {
    openProject(*window, project);
    typeSeed(*window, 1234);
    ASSERT_FALSE(window->isSaved());
    {
        // The new project is named first: cancelling it asks nothing about the open one.
        ModalResponder responder;
        responder.pressButtonText("Cancel");
        window->findChild<QAction*>("actionNew")->trigger();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].className, "NewProjectWindow");
    }
    EXPECT_EQ(window->currentWorld().monteCarlo.seed, 1234u);
    expectTheProjectStaysOpenWithItsEdits(*window, project);
}

TEST_F(ProjectsTest, ANewProjectRefusedAtTheSaveQuestionLeavesNoFolderAndKeepsTheProject) {
    openProject(*window, project);
    typeSeed(*window, 1234);
    {
        // Named and placed, then Cancel in the question about the open project's changes.
        ModalResponder responder;
        responder.act([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText("fresh");
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(q(dir.path())).press(QDialogButtonBox::Cancel);
        window->findChild<QAction*>("actionNew")->trigger();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 3u);
        EXPECT_EQ(responder.seen()[2].text, "The simulation was modified.");
    }
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "the folder made for the new project goes again";
    expectTheProjectStaysOpenWithItsEdits(*window, project);
}

TEST_F(ProjectsTest, AnOpenRefusedByTheFileErrorKeepsTheProjectAndItsEdits) {
    openProject(*window, project);
    typeSeed(*window, 1234);
    writeFile(folder / "model.QUIL", readFile(project));
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        window->openProjectFile(q(folder / "model.QUIL"));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "File error");
    }
    expectTheProjectStaysOpenWithItsEdits(*window, project);
}

TEST_F(ProjectsTest, ARefusedNonJsonProjectChangesNothingOnDiskOrOnScreen) {
    const fs::path other = dir / "other";
    fs::create_directories(other);
    writeFile(other / "notes.quil", "these are notes, not a project");
    const std::set<std::string> before = {"notes.quil"};
    for (const bool projectOpen : {false, true}) {
        SCOPED_TRACE(projectOpen);
        if (projectOpen) {
            openProject(*window, project);
        }
        const QString title = window->windowTitle();
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        window->openProjectFile(q(other / "notes.quil"));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Loading error");
        EXPECT_EQ(fileNamesIn(other), before) << "no data folder beside a refused file";
        EXPECT_EQ(window->windowTitle(), title);
        EXPECT_EQ(window->currentWorld().initialized, projectOpen);
        EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), projectOpen ? q(project) : QString());
    }
}

TEST_F(ProjectsTest, AProjectThatFailsToLoadAfterTheCloseLeavesTheStartPage) {
    // A project whose World cannot be read (its beam has no energy) is refused once the open one is closed.
    const fs::path broken = dir / "broken" / "broken.quil";
    fs::create_directories(broken.parent_path());
    World world;
    world.setDirectories(QUILLON_RESOURCES_DIR, broken.parent_path().string());
    world.source.type = 4;
    world.source.energy = 0.0;
    std::string problem;
    ASSERT_TRUE(saveProjectFile(world, broken, problem)) << problem;
    openProject(*window, project);
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok);
        window->openProjectFile(q(broken));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Loading error");
    }
    EXPECT_FALSE(window->currentWorld().initialized);
    EXPECT_TRUE(window->currentWorld().sampleComponents.empty());
    EXPECT_EQ(window->windowTitle(), "Quillon 1.4.11");
    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    EXPECT_EQ(tabs->currentWidget()->objectName(), "projectSelectionTab");
    for (int i = 1; i < tabs->count(); ++i) {
        EXPECT_FALSE(tabs->isTabEnabled(i)) << i;
    }
    EXPECT_TRUE(window->isSaved());

    // Nothing to save: said, and no file written.
    const std::string old = readFile(project);
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Ok);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    window->saveAs();
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[0].text, "No project is open: there is nothing to save.");
    EXPECT_EQ(readFile(project), old);
}

// A new project is its file as just written: nothing to save and nothing to ask at its close; the window says
// where it was made.
TEST_F(ProjectsTest, NewProjectIsCreatedSavedWithTheDefaultDetectorAndSaysWhere) {
    const fs::path location = dir / "projects";
    fs::create_directories(location);
    ModalResponder responder;
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("projectNameEdit")->setText(" beam ");
        // Queued: Ok opens the folder dialog, which the responder answers from its next poll.
        QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
    });
    responder.chooseFile(q(location));
    window->newProject();
    EXPECT_TRUE(responder.waitForAll());
    const fs::path file = location / "beam" / "beam.quil";
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(file));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(window->currentWorld().initialized);
    EXPECT_EQ(window->currentWorld().detector.name, "Default");
    EXPECT_TRUE(window->isSaved());
    EXPECT_EQ(window->windowTitle(), "beam.quil - Quillon 1.4.11");
    EXPECT_EQ(window->statusBar()->currentMessage(), "New project created in " + q(location / "beam"));
    const std::string written = readFile(file);
    window->autosave();
    EXPECT_FALSE(QFile::exists(window->currentAutosavePath())) << "nothing unsaved to keep";
    ModalResponder nothingAsked;
    EXPECT_TRUE(window->closeProject());
    EXPECT_EQ(readFile(file), written);
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "the place of a project no longer open";
}

// A new project's reconstruction volume follows its detector from the start: File > New, then Ctrl+S before the
// reconstruction editor was ever shown, writes what that editor shows (the "Default" detector's 150 µm pixels
// halved at the rotation axis, 1023 x 1023 x 511 voxels, the axis at the centre), and showing it changes nothing.
TEST_F(ProjectsTest, ANewProjectsFileHoldsTheReconstructionVolumeItsEditorShows) {
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    {
        ModalResponder responder;
        nameProject(responder, "fresh");
        window->findChild<QAction*>("actionNew")->trigger();
        ASSERT_TRUE(responder.waitForAll());
    }
    const fs::path file = dir / "fresh" / "fresh.quil";
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(file));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    const std::string written = readFile(file);
    const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(written)).object();
    EXPECT_TRUE(saved.value("autoGeomConfig").toBool());
    EXPECT_EQ(saved.value("rotationAxis").toDouble(), 0.0);
    for (const char* key : {"volumeSize_x", "volumeSize_y"}) {
        EXPECT_EQ(saved.value(key).toInt(), 1023) << key;
    }
    EXPECT_EQ(saved.value("volumeSize_z").toInt(), 511);
    for (const char* key : {"voxelSize_x", "voxelSize_y", "voxelSize_z"}) {
        EXPECT_FLOAT_EQ(static_cast<float>(saved.value(key).toDouble()), 7.5e-5f) << key;
    }

    auto* tree = window->findChild<SceneTreeWidget*>();
    auto* sizes = clickTreeThenField<QTableWidget>(*window, tree->topLevelItem(2), "sizeTableWidget");
    ASSERT_NE(sizes, nullptr);
    const QStringList shownRows[] = {{"75", "75", "75"}, {"1023", "1023", "511"}, {"0", "0", "0"}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            EXPECT_EQ(sizes->item(row, column)->text(), shownRows[row][column]) << row << ", " << column;
        }
    }
    auto* axis = window->findChild<SceneWidget*>()->getProperties()->findChild<SpinBox*>("axisSpinBox");
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->value(), 0.0);
    EXPECT_TRUE(window->isSaved()) << "the editor shows what the file holds";
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(readFile(file), written);
    const QImage shot = saveScreenshot(window.get(), "new-project-reconstruction-volume");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), sizes));
}

// A folder typed into the folder dialog's "Directory:" field, as a full path or as a name in the folder it looks
// in, is where the project goes, with Enter as with Choose; the window says where the project was made.
TEST_F(ProjectsTest, NewProjectGoesIntoTheFolderTypedInTheFolderDialog) {
    const fs::path looking = dir / "B";
    fs::create_directories(looking / "places");
    const struct {
        const char* name;
        QString typed;
        bool enter;
    } cases[] = {
        {"full path, Enter", q(looking / "places"), true},
        {"full path, Choose", q(looking / "places"), false},
        {"name in the folder looked in, Choose", "places", false},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString("newq%1").arg(++made);
        ModalResponder responder;
        responder.act([name](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText(name);
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.act(
            [&](QWidget* dialog) {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                ASSERT_NE(files, nullptr);
                files->setDirectory(q(looking));
                auto* field = files->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(field, nullptr);
                field->setFocus();
                field->clear();
                QTest::keyClicks(field, c.typed);
                if (c.enter) {
                    QTest::keyClick(field, Qt::Key_Return);
                } else {
                    QTest::mouseClick(files->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                                      Qt::LeftButton);
                }
            },
            "Select project location...");
        window->newProject();
        EXPECT_TRUE(responder.waitForAll());
        const fs::path folder = looking / "places" / name.toStdString();
        EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(folder / (name.toStdString() + ".quil")));
        EXPECT_TRUE(fs::exists(folder / (name.toStdString() + ".quil")));
        EXPECT_FALSE(fs::exists(looking / name.toStdString())) << "not in the folder the dialog looked in";
        EXPECT_EQ(window->statusBar()->currentMessage(), "New project created in " + q(folder));
    }
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QImage shot = saveScreenshot(window.get(), "new-project-place");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), window->statusBar()));
}

// The modified mark ("*" in the title, the question at the close) follows whether the project differs from its
// file: an undo or a redo back to what the file holds clears it, whatever edits came between.
TEST_F(ProjectsTest, TheModifiedMarkFollowsWhetherTheProjectDiffersFromItsFile) {
    openProject(*window, project);
    const auto settle = [this] {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !window->isRecordingPending(); }, 30000));
    };
    const auto key = [this](Qt::Key k) { QTest::keyClick(window.get(), k, Qt::ControlModifier); };
    const struct {
        const char* step;
        std::function<void()> act;
        bool saved;
    } steps[] = {
        {"opened", [] {}, true},
        {"seed typed", [&] { typeSeed(*window, 111); }, false},
        {"undo to the file's state", [&] { key(Qt::Key_Z); }, true},
        {"redo", [&] { key(Qt::Key_Y); }, false},
        {"seed typed back to the file's", [&] { typeSeed(*window, savedSeed(project)); }, true},
        {"seed typed again, then saved",
         [&] {
             typeSeed(*window, 222);
             settle();
             key(Qt::Key_S);
         },
         true},
        {"undo past the save", [&] { key(Qt::Key_Z); }, false},
        {"redo to the saved state", [&] { key(Qt::Key_Y); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        settle();
        EXPECT_EQ(window->isSaved(), step.saved);
        EXPECT_EQ(window->windowTitle(), step.saved ? "scan.quil - Quillon 1.4.11" : "scan.quil* - Quillon 1.4.11");
    }
    ModalResponder nothingAsked;
    EXPECT_TRUE(window->closeProject());
    EXPECT_EQ(savedSeed(project), 222);
}

TEST_F(ProjectsTest, CloseQuestionSaveDiscardCancel) {
    const struct {
        QDialogButtonBox::StandardButton answer;
        bool closed;
        bool written;
    } cases[] = {{QDialogButtonBox::Save, true, true},
                 {QDialogButtonBox::Discard, true, false},
                 {QDialogButtonBox::Cancel, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        saveProject(project, 16);
        openProject(*window, project);
        window->currentWorld().width = 40;
        window->markChanged();
        QSettings().remove("language");
        ModalResponder responder;
        responder.press(c.answer);
        EXPECT_EQ(window->closeProject(), c.closed);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, "The simulation was modified.");
        EXPECT_EQ(readFile(project).find("\"width\": 40") != std::string::npos, c.written);
        EXPECT_EQ(!window->currentWorld().initialized, c.closed);
        // The window settings are stored when the project closes, with "english" for no language.
        EXPECT_EQ(QSettings().value("language").toString(), c.closed ? "english" : "");
        if (!c.closed) {
            responder.press(QDialogButtonBox::Discard);
            window->closeProject();
        }
    }
}

TEST_F(ProjectsTest, WaitBoxEndsByItselfWhenTheRunningWorkStops) {
    openProject(*window, project);
    World run = window->currentWorld(); // shares the image-file guard
    ASSERT_TRUE(run.acquireBusy());
    QTimer::singleShot(400, [&run] { run.setBusy(false); });
    ModalResponder responder;
    QImage shot;
    responder.act([&shot](QWidget* box) { shot = saveScreenshot(box, "close-wait"); });
    EXPECT_TRUE(window->closeProject());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "Closing project, please wait.");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_FALSE(run.isBusy());
}

// Save as waits for the running work to stop: left with "Stop waiting" while it still writes into the
// project's folders, it saves nothing under the new name, says so, and those folders stay the project's.
TEST_F(ProjectsTest, SaveAsLeftWhileWorkStillRunsKeepsTheProjectAndItsFolders) {
    openProject(*window, project);
    const std::string projections = window->currentWorld().projectionsDirectory;
    World run = window->currentWorld(); // shares the image-file guard
    ASSERT_TRUE(run.acquireBusy());
    {
        ModalResponder responder;
        nameProject(responder, "sa");
        responder.pressButtonText("Stop waiting");
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "save-as-not-done")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Save as");
        window->saveAs();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 4u);
        EXPECT_EQ(responder.seen()[0].title, "New project");
        EXPECT_EQ(responder.seen()[2].text,
                  "Saving the project under the new name once the running work has stopped, please wait.");
        EXPECT_EQ(responder.seen()[3].text, "The project was not saved under " + q(dir / "sa" / "sa.quil") +
                                                ": the running work had not ended when the wait was stopped.");
        EXPECT_EQ(responder.seen()[3].informativeText,
                  "The project stays " + q(project) +
                      ", in whose folders that work goes on. Save it under the new name once the work has ended.");
    }
    run.setBusy(false);
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    EXPECT_EQ(window->currentWorld().projectionsDirectory, projections);
    EXPECT_FALSE(fs::exists(dir / "sa")) << "the folder made for it goes again";
}

TEST_F(ProjectsTest, ClosingDuringAReconstructionAsksAndCancelKeepsTheProject) {
    openProject(*window, project);
    auto* reconstruction = window->findChild<ReconstructionWidget*>("reconstructionTab");
    ASSERT_TRUE(reconstruction);
    reconstruction->running = true; // as from its start to its end
    ModalResponder responder;
    responder.act(shootAndClick("stop-reconstruction", "Cancel"), "Work in progress");
    EXPECT_FALSE(window->closeProject());
    reconstruction->running = false;
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text,
              "A reconstruction is running. Stopping it deletes no image; its result is not written.");
    EXPECT_EQ(responder.seen()[0].informativeText, "Stop it and close the project?");
    EXPECT_TRUE(window->currentWorld().initialized);
    EXPECT_TRUE(window->closeProject()) << "nothing runs any more: nothing asked";
}

TEST_F(ProjectsTest, ClosingStopsAPreviewStillRenderingAndWaitsForIt) {
    const fs::path example = dir / "example" / "cylinder-insert.quil"; // a sample, so that a preview renders
    fs::create_directories(example.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
    openProject(*window, example);
    auto* tab = window->findChild<ProjectionWidget*>("projectionTab");
    ASSERT_TRUE(tab);
    tab->makePreview();
    ASSERT_TRUE(tab->_isActive());
    ModalResponder responder;
    responder.leaveAlone("QMessageBox"); // the wait box, shown only if the render outlives the stop request
    EXPECT_TRUE(window->closeProject());
    // Nothing of the closed project is still running when the next one is read.
    EXPECT_FALSE(tab->_isActive());
    EXPECT_FALSE(window->currentWorld().isBusy());
}

TEST_F(ProjectsTest, StartPageListsRecentProjectsWithTheOpenOneDisabled) {
    const fs::path other = dir / "other" / "other.quil";
    fs::create_directories(other.parent_path());
    saveProject(other, 8);
    openProject(*window, other);
    openProject(*window, project);
    auto* page = window->findChild<ProjectSelectionWidget*>();
    ASSERT_TRUE(page);
    auto* list = page->findChild<QListWidget*>("recentProjectListWidget");
    ASSERT_EQ(list->count(), 2);
    auto* first = qobject_cast<RecentProjectWidget*>(list->itemWidget(list->item(0)));
    auto* second = qobject_cast<RecentProjectWidget*>(list->itemWidget(list->item(1)));
    EXPECT_EQ(first->projectPath(), q(project));
    EXPECT_FALSE(first->isEnabled());
    EXPECT_EQ(second->projectPath(), q(other));
    EXPECT_TRUE(second->isEnabled());
    EXPECT_EQ(second->toolTip(), "Open project other");
    EXPECT_FALSE(page->findChild<QPushButton*>("videoTutorialButton")->isEnabled());

    QSignalSpy opened(page, &ProjectSelectionWidget::openProject);
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(page->parentWidget());
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), q(other));
    // other, scan, other again: the stored list holds each once, the latest first.
    QSettings settings;
    QStringList recent;
    const int count = settings.beginReadArray("RecentlyOpened");
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        recent.append(settings.value("FileName").toString());
    }
    settings.endArray();
    EXPECT_EQ(recent, QStringList({q(other), q(project)}));

    const QImage shot = saveScreenshot(page, "start-page");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, page, page->findChild<QLabel*>("banner")));
    EXPECT_TRUE(childDiffersFromBackground(shot, page, first));
    EXPECT_TRUE(childDiffersFromBackground(shot, page, second));
    window->closeProject();
}

// A recent project that moved away says why it cannot be opened, in the system's words. A row's "Created:" is
// when the project was made, which its "data" folder keeps: every save replaces the project file itself.
TEST_F(ProjectsTest, TheStartPageSaysWhyARecentProjectCannotOpenAndWhenEachWasMade) {
    const fs::path old = dir / "old" / "old.quil";
    fs::create_directories(old.parent_path());
    // A "data" folder made long before the project file: the bundled example's folder, only ever read.
    const fs::path madeEarlier = fs::path(QUILLON_EXAMPLE_PROJECT).parent_path();
    fs::create_directory_symlink(madeEarlier, old.parent_path() / "data");
    saveProject(old, 8);
    const fs::path moving = dir / "moving" / "moving.quil";
    fs::create_directories(moving.parent_path());
    saveProject(moving, 8);
    for (const fs::path& file : {old, moving, project}) {
        openProject(*window, file);
    }
    auto* page = window->findChild<ProjectSelectionWidget*>();
    auto* list = page->findChild<QListWidget*>("recentProjectListWidget");
    const auto row = [list](const fs::path& file) -> RecentProjectWidget* {
        for (int i = 0; i < list->count(); ++i) {
            auto* entry = qobject_cast<RecentProjectWidget*>(list->itemWidget(list->item(i)));
            if (entry->projectPath() == q(file)) {
                return entry;
            }
        }
        return nullptr;
    };
    ASSERT_NE(row(old), nullptr);
    const auto shown = [](const QDateTime& time) { return time.toString("dd/MM/yyyy-hh:mm"); };
    EXPECT_EQ(row(old)->findChild<QLabel*>("creationDateLabel")->text(), shown(QFileInfo(q(madeEarlier)).birthTime()));
    EXPECT_EQ(row(old)->findChild<QLabel*>("modificationDateLabel")->text(), shown(QFileInfo(q(old)).lastModified()));
    EXPECT_EQ(row(project)->findChild<QLabel*>("creationDateLabel")->text(),
              shown(QFileInfo(q(folder / "data")).birthTime()));

    fs::rename(moving.parent_path(), dir / "moved");
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(page->parentWidget());
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Open error");
    EXPECT_EQ(responder.seen()[0].text,
              "Couldn't open file: " + q(moving) + "\n" + QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project)) << "the open project stays";
    window->closeProject();
}

// The start page's buttons act on the press, as the File menu's entries do on their choice: "Open project"
// opens the chosen project, "New project" asks for the new one's name.
TEST_F(ProjectsTest, TheStartPageButtonsOpenAndCreateProjectsWhenClicked) {
    auto* page = window->findChild<ProjectSelectionWidget*>();
    ASSERT_TRUE(page);
    window->resize(900, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    {
        ModalResponder responder;
        responder.chooseFile(q(project)).leaveAlone("LoadingDialog");
        QTest::mouseClick(page->findChild<QPushButton*>("openProjectButton"), Qt::LeftButton);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].className, "QFileDialog");
    }
    EXPECT_TRUE(window->currentWorld().initialized);
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    auto* open = page->findChild<QPushButton*>("openProjectButton");
    EXPECT_FALSE(open->isDown()) << "the button is not left pressed behind the dialog";
    {
        ModalResponder responder;
        responder.pressButtonText("Cancel");
        QTest::mouseClick(page->findChild<QPushButton*>("newProjectButton"), Qt::LeftButton);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].className, "NewProjectWindow");
    }
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    window->closeProject();
}

// Every radiograph, flat and dark image of the project's scan in its projections folder, as a finished run (or
// QuillonCmd) leaves them.
void writeScanImages(const fs::path& projectFolder, int width, int height, const World& scan) {
    const fs::path projections = projectFolder / "projections";
    fs::create_directories(projections);
    const MemoryImagePtr image = createMemoryImage(FLOAT32, width, height, 1);
    auto* pixels = static_cast<float*>(image->getRawDataPtr(0, 0));
    std::fill(pixels, pixels + static_cast<std::ptrdiff_t>(width) * height, 1000.0f);
    const std::pair<const char*, int> series[] = {{"proj_", scan.n}, {"ref_", scan.Nrefs}, {"dark_", scan.Ndarks}};
    for (const auto& [prefix, count] : series) {
        for (int i = 0; i < count; ++i) {
            writeToTiffFile(projections / imageSeriesFileName(prefix, i, ".tif"), *image);
        }
    }
}

// The run button's availability is the project's now open, with its meshes read, whichever way it came: a
// project opened in place of one without a sample (New) is not greyed by the old one's problem, and one
// without a sample opened in place of a good one is. The images on disk (the simulated page) change nothing.
TEST_F(ProjectsTest, RunFollowsTheProjectNowOpenWhicheverWayItWasOpened) {
    // A copy of the example with its images on disk, and a project without a sample that holds images too.
    const fs::path example = dir / "example" / "cylinder-insert.quil";
    fs::create_directories(example.parent_path());
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, example);
    World exampleScan;
    exampleScan.n = 90;
    exampleScan.Nrefs = 10;
    exampleScan.Ndarks = 5;
    writeScanImages(example.parent_path(), 256, 256, exampleScan);
    {
        World bare;
        bare.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        setSmallScan(bare, 16, 12, 2);
        bare.projectionsDirectory = (folder / "projections").string();
        std::string problem;
        ASSERT_TRUE(saveProjectFile(bare, project, problem)) << problem;
        writeScanImages(folder, 16, 12, bare);
    }

    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* tabs = window->findChild<QTabWidget*>("tabWidget");
    auto* tab = window->findChild<ProjectionWidget*>("projectionTab");
    auto* run = tab->infoWidget()->findChild<QPushButton*>("runSimulationButton");
    const auto clickRecent = [this](const fs::path& file) { clickRecentProject(*window, file); };
    const QString noSample = "The sample has no component: the images would show no sample.\n";
    const struct {
        const char* name;
        std::function<void(ModalResponder&)> answers;
        std::function<void()> step;
        fs::path opened;
        bool runnable;
        bool simulatedPage;
    } steps[] = {
        {"at start, a project without a sample", [](ModalResponder&) {}, [&] { window->openProjectFile(q(project)); },
         project, false, true},
        {"File > New", [&](ModalResponder& r) { nameProject(r, "fresh"); },
         [&] { window->findChild<QAction*>("actionNew")->trigger(); }, dir / "fresh" / "fresh.quil", false, false},
        {"File > Open the example's copy, nothing to ask about the new project, unchanged",
         [&](ModalResponder& r) { r.chooseFile(q(example)); },
         [&] { window->findChild<QAction*>("actionOpen")->trigger(); }, example, true, true},
        {"Open recent: the project without a sample", [](ModalResponder&) {}, [&] { clickRecent(project); }, project,
         false, true},
        {"Open recent: the example's copy", [](ModalResponder&) {}, [&] { clickRecent(example); }, example, true, true},
        {"Save as: a new folder without images", [&](ModalResponder& r) { nameProject(r, "sa"); },
         [&] { window->findChild<QAction*>("actionSaveAs")->trigger(); }, dir / "sa" / "sa.quil", true, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        tabs->setCurrentWidget(tab); // the projection tab on show, as the user left it
        {
            ModalResponder responder;
            responder.leaveAlone("LoadingDialog");
            s.answers(responder);
            s.step();
            EXPECT_TRUE(responder.waitForAll());
        }
        ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(s.opened));
        for (const SampleComponent& component : window->currentWorld().sampleComponents) {
            EXPECT_TRUE(component.objectSample.allMeshesLoaded());
        }
        EXPECT_EQ(tab->isShowingSimulatedProjections(), s.simulatedPage);
        if (!s.simulatedPage) {
            // No preview yet in the new folder: said, in place of the image the tab showed before.
            EXPECT_TRUE(tab->viewer()->messageWidget()->isVisibleTo(tab));
            EXPECT_EQ(tab->viewer()->messageWidget()->text().toStdString(),
                      "No preview yet: press Refresh preview to compute it.");
            // Nor does the contrast histogram keep the counts of the image that went.
            auto* histogram = tab->findChild<HistogramWidget*>("histogramWidget");
            ASSERT_NE(histogram, nullptr);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !histogram->isEnabled(); }, 5000));
        }
        EXPECT_EQ(run->isEnabled(), s.runnable);
        EXPECT_EQ(run->toolTip().toStdString(),
                  (s.runnable ? QString("Run tomography simulation") : "Run tomography simulation\n" + noSample)
                      .toStdString());
    }
    tabs->setCurrentWidget(tab);
    const QImage shot = saveScreenshot(tab, "run-after-save-as");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, run));
    window->closeProject();
}

// Closing a project, whatever the answer about its changes, removes this window's autosave of it: opening it
// again offers nothing, and the discarded edits do not come back. Only a window that ends without closing its
// project (a crash, a kill) leaves its autosave to offer.
TEST_F(ProjectsTest, ClosingRemovesThisWindowsAutosaveWhateverTheAnswer) {
    const struct {
        const char* name;
        std::optional<QDialogButtonBox::StandardButton> answer; // none: the window ends without closing
        int seedOnReopen;
    } cases[] = {{"Save", QDialogButtonBox::Save, 4321},
                 {"Discard", QDialogButtonBox::Discard, savedSeed(project)},
                 {"ended without closing", std::nullopt, savedSeed(project)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        saveProject(project, 16);
        fs::last_write_time(project, std::time(nullptr) - 3600); // saved an hour ago
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        openProject(*window, project);
        typeSeed(*window, 4321);
        window->autosave(); // what the one-minute timer does
        const QString autosave = window->currentAutosavePath();
        ASSERT_TRUE(QFile::exists(autosave));
        if (c.answer) {
            ModalResponder responder;
            responder.press(*c.answer);
            window->findChild<QAction*>("actionQuit")->trigger();
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].text, "The simulation was modified.");
        }
        window.reset();
        EXPECT_EQ(QFile::exists(autosave), !c.answer);

        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        if (!c.answer) {
            responder.pressButtonText("Open the project file", "Newer autosave found");
        }
        window->openProjectFile(q(project));
        ASSERT_EQ(responder.seen().size(), c.answer ? 0u : 1u) << "the offer only for a window that ended";
        EXPECT_EQ(window->currentWorld().monteCarlo.seed, static_cast<unsigned>(c.seedOnReopen));
        window->closeProject();
        for (const std::string& name : fileNamesIn(folder)) {
            if (name.rfind(".autosave_", 0) == 0) {
                fs::remove(folder / name);
            }
        }
    }
}

TEST(NewProjectWindow, RefusedNamesKeepTheDialogOpenAndAnExistingFolderIsAsked) {
    TempDir dir;
    fs::create_directories(dir / "taken");
    NewProjectWindow dialog(nullptr, "New project");
    QSignalSpy named(&dialog, &NewProjectWindow::newProjectName);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = saveScreenshot(&dialog, "new-project");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    auto* name = dialog.findChild<QLineEdit*>("projectNameEdit");
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, dialog.findChild<QPushButton*>("okButton")));

    ModalResponder responder;
    for (const char* refused : {"", "   ", "test.autosave_1", "a/b", ".."}) {
        SCOPED_TRACE(refused);
        responder.press(QDialogButtonBox::Ok);
        name->setText(refused);
        QTest::keyClick(name, Qt::Key_Return); // Enter acts as Ok
        EXPECT_EQ(responder.seen().back().title, "Project name error");
        EXPECT_TRUE(dialog.isVisible());
    }
    // An existing folder: No keeps the dialog, Yes reuses it.
    name->setText("taken");
    responder.chooseFile(q(dir.path())).press(QDialogButtonBox::No);
    dialog.findChild<QPushButton*>("okButton")->click();
    EXPECT_EQ(responder.seen().back().title, "Project path exists");
    EXPECT_EQ(named.count(), 0);
    responder.chooseFile(q(dir.path())).press(QDialogButtonBox::Yes);
    dialog.findChild<QPushButton*>("okButton")->click();
    ASSERT_EQ(named.count(), 1);
    EXPECT_EQ(named[0][0].toString(), q(dir / "taken"));
    EXPECT_EQ(named[0][1].toString(), q(dir / "taken" / "taken.quil"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
