#include "WorkerRun.h"

#include "interface/shell/LoadingDialog.h"
#include "interface/workers/LoadWorldWorker.h"
#include "interface/workers/ProjectLoading.h"
#include "mesh/MeshManager.h"

#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "world/PeriodicTable.h"
#include "world/ProjectFileHash.h"
#include "world/World.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

namespace fs = boost::filesystem;

namespace {

TEST(LoadingDialog, ShowsTheMessageSpinnerAndCancelWithoutACloseButton) {
    LoadingDialog dialog("Loading project", nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::CustomizeWindowHint);

    auto* spinner = dialog.findChild<QLabel*>("spinner");
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(spinner->movie());
    EXPECT_TRUE(spinner->movie()->isValid());
    EXPECT_EQ(spinner->movie()->state(), QMovie::Running);
    QPushButton* cancel = dialog.findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");

    QTest::qWait(100); // a few frames of the animation
    const QImage shot = saveScreenshot(&dialog, "loading");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, spinner));
    EXPECT_TRUE(childDiffersFromBackground(shot, &dialog, cancel));
}

TEST(LoadingDialog, CancelAndEscapeOnlyAskTheOwnerAndTheDialogStays) {
    LoadingDialog dialog("Loading project", nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy cancel(&dialog, &LoadingDialog::cancel);
    QPushButton* button = dialog.findChild<QPushButton*>();
    ASSERT_TRUE(button);
    button->click();
    button->click();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancel.count(), 3);
    EXPECT_TRUE(dialog.isVisible());
    dialog.accept();
    EXPECT_FALSE(dialog.isVisible());
}

class ProjectLoadingTest : public ::testing::Test {
public: // the damage tables reach the fixture through a reference
    static void SetUpTestSuite() { PeriodicTable::getInstance(false).load(QUILLON_RESOURCES_DIR); }

    void SetUp() override { fs::create_directories(folder); }

    // A project of its own folder, as the application saves it.
    void saveProject(const std::function<void(World&)>& change = {}) {
        World world;
        world.setDirectories(QUILLON_RESOURCES_DIR, folder.string());
        world.width = 16;
        world.height = 12;
        world.n = 7;
        if (change) {
            change(world);
        }
        std::string problem;
        ASSERT_TRUE(saveProjectFile(world, project, problem)) << problem;
    }

    std::optional<World> load() {
        return loadProjectWorld(nullptr, QFileInfo(QString::fromStdString(project.string())), QUILLON_RESOURCES_DIR,
                                QString::fromStdString(folder.string()));
    }

    TempDir dir;
    fs::path folder = dir / "project";
    fs::path project = folder / "scan.quil";
};

TEST_F(ProjectLoadingTest, ValidProjectGivesTheInitializedWorld) {
    saveProject();
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    const std::optional<World> world = load();
    ASSERT_TRUE(world);
    EXPECT_EQ(world->width, 16);
    EXPECT_EQ(world->height, 12);
    EXPECT_EQ(world->n, 7);
    EXPECT_TRUE(world->initialized);
    EXPECT_EQ(world->projectDir, folder.string());
    EXPECT_EQ(world->resourcesDir, QUILLON_RESOURCES_DIR);
    EXPECT_TRUE(responder.seen().empty());
}

// A mesh with holes opens, and is said to be open as a mesh that cannot be read is said: in a message box,
// with its object's name and the number of its open edges.
TEST_F(ProjectLoadingTest, AMeshWithAHoleOpensAndIsSaidToBeOpen) {
    fs::create_directories(folder / "data");
    // A tetrahedron without its last face.
    writeFile(folder / "data" / "open.stl", "solid t\n"
                                            "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 1 0\nvertex 1 0 0\n"
                                            "endloop\nendfacet\n"
                                            "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\n"
                                            "endloop\nendfacet\n"
                                            "facet normal 0 0 0\nouter loop\nvertex 0 0 0\nvertex 0 0 1\nvertex 0 1 0\n"
                                            "endloop\nendfacet\nendsolid t\n");
    MeshManager::getInstance().reset((folder / "data").string(), std::string(QUILLON_RESOURCES_DIR) + "/meshes");
    saveProject([](World& world) {
        SampleComponent component;
        component.name = "Shell";
        component.objectSample.addMesh("open.stl", std::make_shared<Mesh>());
        world.sampleComponents.push_back(component);
    });
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    responder.press(QDialogButtonBox::Ok, "Mesh not closed");
    const std::optional<World> world = load();
    ASSERT_TRUE(world);
    ASSERT_EQ(world->sampleComponents.size(), 1u);
    EXPECT_TRUE(world->sampleComponents[0].objectSample.allMeshesLoaded());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Mesh not closed");
    EXPECT_TRUE(responder.seen()[0].text.startsWith(
        "Object Shell: its mesh file \"open.stl\" is not closed: it has 3 open edges"))
        << responder.seen()[0].text.toStdString();
    MeshManager::getInstance().reset("", "");
}

// The desktop program reads a project as QuillonCmd does: a key written twice takes its last value in the text,
// said in the log, where the JSON library kept the earlier one; a measured blur that names no file and stores
// no table opens without one (its editor says so, the check refuses the run), never with the table the record
// held before.
TEST_F(ProjectLoadingTest, AKeyWrittenTwiceAndABlurWithoutItsFileOpenAsTheCommandLineReadsThem) {
    saveProject();
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    json.insert("mtf", QJsonObject{{"model", 3}, {"param", QJsonArray{1.5}}, {"filename", ""}});
    std::string text = QJsonDocument(json).toJson().toStdString();
    text.insert(text.rfind('}'), ",\n    \"n\": 9\n");
    writeFile(project, text);
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    LogCapture log;
    const std::optional<World> world = load();
    ASSERT_TRUE(world);
    EXPECT_TRUE(responder.seen().empty());
    EXPECT_EQ(world->n, 9);
    const auto warnings = log.messages(boost::log::trivial::warning);
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "The project file holds the key n 2 times in one object: the last value, 9, is used, the "
                         "others are ignored"),
              1);
    EXPECT_EQ(world->detector.mtf.model, 3);
    EXPECT_TRUE(world->detector.mtf.data.empty());
    EXPECT_EQ(world->check(World::CheckScope::Simulation).count("mtf.filename"), 1u);
}

// A tube setting outside its table is the user's to mend in the source editor, which flags it: the project
// opens with the value as it is.
TEST_F(ProjectLoadingTest, TubeSettingsOutsideTheirTableOpenAsTheyAre) {
    struct Case {
        const char* name;
        int type;
        double voltage;
        double second; // anode angle (degrees) or thickness (micrometres)
    } const cases[] = {{"transmission tube at 300 kV", 3, 3e5, 10},
                       {"transmission tube at 1 kV", 3, 1e3, 10},
                       {"transmission anode of 200 micrometres", 3, 1e5, 200},
                       {"reflexion tube at 1.2 MV", 2, 1.2e6, 15},
                       {"reflexion anode at 40 degrees", 2, 1e5, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveProject([&c](World& world) {
            world.source.type = c.type;
            world.source.voltage = c.voltage;
            (c.type == 3 ? world.source.anodeThickness : world.source.anodeAngle) = c.second;
        });
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        const std::optional<World> world = load();
        ASSERT_TRUE(world);
        EXPECT_TRUE(responder.seen().empty());
        EXPECT_EQ(world->source.voltage, c.voltage);
        EXPECT_EQ(c.type == 3 ? world->source.anodeThickness : world->source.anodeAngle, c.second);
    }

    // The rest of the World is checked all the same: a missing anode table still refuses the file.
    saveProject([](World& world) {
        world.source.type = 3;
        world.source.voltage = 3e5;
        world.source.anodeCompound = "Unobtainium";
    });
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok);
    EXPECT_FALSE(load());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Loading error");
    EXPECT_TRUE(responder.seen()[0].text.startsWith("Can't open: ")) << responder.seen()[0].text.toStdString();
}

struct RefusedCase {
    const char* name;
    std::function<void(ProjectLoadingTest&)> write;
    std::string message; // the box's text begins with it
};

TEST_F(ProjectLoadingTest, RefusedFilesAreShownInALoadingErrorBoxAndGiveNoWorld) {
    const RefusedCase cases[] = {
        {"zero bytes", [](ProjectLoadingTest& t) { writeFile(t.project, ""); }, "The file is empty !"},
        {"not JSON", [](ProjectLoadingTest& t) { writeFile(t.project, "width = 16\n"); },
         "The file is not a project file: "},
        {"JSON that is not an object", [](ProjectLoadingTest& t) { writeFile(t.project, "[1, 2]"); },
         "The file is not a project file: "},
        {"missing file", [](ProjectLoadingTest&) {}, "Can't open file "},
        {"folder", [](ProjectLoadingTest& t) { fs::create_directories(t.project); }, "Can't open file "},
        {"spectrum that throws",
         [](ProjectLoadingTest& t) {
             t.saveProject([](World& world) {
                 world.source.type = 4; // a monochromatic beam of no energy
                 world.source.energy = 0.0;
             });
         },
         ""},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.write(*this);
        LogCapture log;
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok);
        EXPECT_FALSE(load());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Loading error");
        const QString text = responder.seen()[0].text;
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(text.startsWith(QString::fromStdString(c.message))) << text.toStdString();
        const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
        EXPECT_NE(std::find(errors.begin(), errors.end(), "Project loading error: " + text.toStdString()),
                  errors.end());
    }
}

// A file whose name holds a line end, an escape sequence or a right-to-left override is named in the box and the
// log with them escaped, on one line and in its order, as QuillonCmd names it.
TEST_F(ProjectLoadingTest, AFileNameIsSaidWithItsControlCharactersEscaped) {
    project = folder / "scan\nforged\x1b[31m\u202E.quil";
    const std::string said = folder.string() + "/scan\\nforged\\u001b[31m\\u202e.quil";
    const RefusedCase cases[] = {
        {"missing file", [](ProjectLoadingTest&) {}, "Can't open file " + said},
        {"not JSON", [](ProjectLoadingTest& t) { writeFile(t.project, "width = 16\n"); },
         "The file is not a project file: " + said + "\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.write(*this);
        LogCapture log;
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog").press(QDialogButtonBox::Ok);
        EXPECT_FALSE(load());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.startsWith(QString::fromStdString(c.message)))
            << responder.seen()[0].text.toStdString();
        for (const std::string& message : log.messages(boost::log::trivial::error)) {
            EXPECT_EQ(message.find("forged\x1b"), std::string::npos) << message;
            EXPECT_EQ(message.find("\nforged"), std::string::npos) << message;
        }
    }
}

// Parsing is not interrupted: a Cancel pressed while a large file is read takes effect once it is parsed,
// and no World comes back.
TEST_F(ProjectLoadingTest, CancelDuringALongParseGivesNoWorld) {
    saveProject();
    // About 40 MB of text under a key the reader does not know.
    std::string text = readFile(project);
    text.insert(text.find('{') + 1, "\n\"padding\": \"" + std::string(40u << 20, 'x') + "\",");
    writeFile(project, text);

    struct ClickCancelWhenShown : QObject {
        int clicks = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* dialog = qobject_cast<LoadingDialog*>(watched);
            if (dialog && event->type() == QEvent::Show) {
                ++clicks;
                dialog->findChild<QPushButton*>()->click();
            }
            return false;
        }
    } clicker;
    qApp->installEventFilter(&clicker);
    ModalResponder responder;
    responder.leaveAlone("LoadingDialog");
    LogCapture log;
    EXPECT_FALSE(load());
    qApp->removeEventFilter(&clicker);
    EXPECT_EQ(clicker.clicks, 1);
    EXPECT_TRUE(responder.seen().empty());
    // The file was read through before the cancel was noticed.
    const std::vector<std::string> infos = log.messages(boost::log::trivial::info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "world.projectDirectory=" + folder.string()), infos.end());
}

TEST_F(ProjectLoadingTest, WorkerReportsACancelAfterParsingWithCanceledOnly) {
    saveProject();
    auto* worker = new LoadWorldWorker(QFileInfo(QString::fromStdString(project.string())), QUILLON_RESOURCES_DIR,
                                       QString::fromStdString(folder.string()));
    worker->cancel();
    WorkerEvents run;
    run.record(worker, &LoadWorldWorker::finished, "finished");
    run.record(worker, &LoadWorldWorker::error, "error");
    run.record(worker, &LoadWorldWorker::canceled, "canceled");
    LogCapture log;
    run.launch(worker, &LoadWorldWorker::finished, &LoadWorldWorker::error, &LoadWorldWorker::canceled);
    ASSERT_TRUE(run.waitForThreadEnd());
    EXPECT_EQ(run.events, QStringList{"canceled()"});
    const std::vector<std::string> infos = log.messages(boost::log::trivial::info);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "world.projectDirectory=" + folder.string()), infos.end());
}

} // namespace
