// The images the desktop program deletes without a run of its own: an undo or a redo deletes only what the
// restored state makes stale, and asks first exactly as the edit it reverses asked; no deletion touches a
// projections folder that another program's run holds locked. Driven on the bundled example as a user drives
// it: clicks on the scene tree, F2 and typing, typed entries with Enter, Ctrl+Z and Ctrl+Y.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/reconstruction/ReconstructionWidget.h"
#include "interface/shell/GpuDevices.h"
#include "interface/shell/MainWindow.h"
#include "interface/workers/RendererWorker.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"
#include "interface/worldWidget/scene/SceneTreeWidget.h"

#include "CommandLineRun.h"
#include "ExampleProjectFixture.h"

#include "core/WorkerThreads.h"
#include "support/ChildLockHolder.h"
#include "support/FrozenFolder.h"
#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/HistogramWidget.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/OutputFolderLock.h"

#include <QAction>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class StaleImagesTest : public ExampleProjectTest {
protected:
    // The density entry of the copper wire's editor, in g/cm3, once the editor is on show.
    SpinBox* wireDensityEntry() {
        clickCopperWire();
        auto* properties = window->findChild<SceneWidget*>()->getProperties();
        SpinBox* shown = nullptr;
        const bool found = QTest::qWaitFor(
            [&] {
                for (SpinBox* entry : properties->findChildren<SpinBox*>("densitySpinBox")) {
                    shown = entry->isVisible() ? entry : shown;
                }
                return shown != nullptr;
            },
            30000);
        EXPECT_TRUE(found) << "no density entry on show";
        return shown;
    }

    // The "Manual geometry setup" box that holds the reconstruction's size table.
    static QGroupBox* manualGeometryBox(QWidget* sizes) {
        for (QWidget* up = sizes->parentWidget(); up; up = up->parentWidget()) {
            if (up->objectName() == "geometryGroupBox") {
                return qobject_cast<QGroupBox*>(up);
            }
        }
        return nullptr;
    }

    void pressControl(int key) { QTest::keyClick(tree(), static_cast<Qt::Key>(key), Qt::ControlModifier); }

    double wireDensity() { return world().sampleComponents[0].sampleSubComponents[1].objectSample.getDensity(); }
};

// The questions before images go count them by what they are: in a projections folder that holds the run's
// radiographs, references and darks beside a reconstruction's two mean images, each with the .inputs file that
// names its inputs, and a temporary folder that holds one processed stack with its own. The .inputs files go with
// their images and are not counted. An edit asks so (and Cancel keeps everything), and so does a run.
TEST_F(StaleImagesTest, TheQuestionsCountWhatGoesByWhatItIs) {
    const fs::path folder = project.parent_path();
    for (const fs::path& file :
         {folder / "projections" / "meanFlat_256x256.raw", folder / "projections" / "meanFlat_256x256.raw.inputs",
          folder / "projections" / "meanDark_256x256.raw", folder / "projections" / "meanDark_256x256.raw.inputs",
          folder / "tmp" / "processedProjs_256x256x90.raw.inputs"}) {
        writeFile(file, "image");
    }
    const QString named = "Projections: 2 radiographs, 1 reference image, 1 dark image and 2 mean flat and dark images "
                          "in " +
                          q(folder / "projections") + "\nReconstructions: 1 reconstructed volume in " +
                          q(folder / "reconstructions") + "\nTemporary images: 1 stack of processed projections in " +
                          q(folder / "tmp");
    {
        ModalResponder responder;
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "question-counts-by-kind")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click();
            },
            "Simulation already generated");
        SpinBox* density = wireDensityEntry();
        ASSERT_NE(density, nullptr);
        typeIntoEntry(density, "5");
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].informativeText, named);
    }
    letTheStateSettle();
    EXPECT_DOUBLE_EQ(wireDensity(), 8960.0) << "Cancel keeps the setting";
    EXPECT_EQ(imagesLeft(), 6);

    auto* tab = window->findChild<ProjectionWidget*>("projectionTab");
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
    ASSERT_TRUE(QTest::qWaitFor([tab] { return !tab->_isActive(); }, 60000));
    ModalResponder responder;
    responder.press(QDialogButtonBox::No, "Warning!");
    QTest::mouseClick(tab->infoWidget()->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].informativeText, "Images to delete:\n" + named);
    EXPECT_EQ(imagesLeft(), 6);
}

TEST_F(StaleImagesTest, ARenameItsUndoAndItsRedoDeleteNothingAndAskNothing) {
    ASSERT_NO_FATAL_FAILURE(renameCopperWire("Wire2"));
    letTheStateSettle();
    ASSERT_EQ(imagesLeft(), 6) << "the rename deletes nothing";

    const struct {
        Qt::Key key;
        const char* name;
    } steps[] = {{Qt::Key_Z, "Copper wire"}, {Qt::Key_Y, "Wire2"}, {Qt::Key_Z, "Copper wire"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ModalResponder responder; // no answer: any question fails the test
        pressControl(step.key);
        EXPECT_EQ(copperWireName(), step.name);
        ASSERT_TRUE(window->waitForDeletions(30000));
        EXPECT_EQ(imagesLeft(), 6);
        EXPECT_TRUE(responder.seen().empty());
    }
}

// Yes deletes the images and restores, No keeps them and restores, Cancel changes nothing: not the World,
// the history's position, the editor, the saved state nor the project file (saved before each step).
TEST_F(StaleImagesTest, AnUndoOrRedoThatMakesImagesStaleAsksFirstAndCancelLeavesTheProjectAsItWas) {
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        SpinBox* density = wireDensityEntry();
        ASSERT_NE(density, nullptr);
        typeIntoEntry(density, "5");
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    }
    letTheStateSettle();
    ASSERT_DOUBLE_EQ(wireDensity(), 5000.0);
    ASSERT_EQ(imagesLeft(), 0) << "the edit deleted the images it made stale";
    writeRunImages(); // a new run with the new density
    ASSERT_EQ(window->undoHistory().size(), 2u);
    const QPointer<SpinBox> density = wireDensityEntry();
    ASSERT_NE(density, nullptr);

    const QString folder = q(project.parent_path());
    const QString named = "Projections: 2 radiographs, 1 reference image and 1 dark image in " + folder +
                          "/projections\nReconstructions: 1 reconstructed volume in " + folder +
                          "/reconstructions\nTemporary images: 1 stack of processed projections in " + folder + "/tmp";
    const struct {
        const char* step;
        Qt::Key key;
        QDialogButtonBox::StandardButton answer;
        double density;
        std::size_t position;
        int imagesLeft;
    } steps[] = {{"undo, Cancel", Qt::Key_Z, QDialogButtonBox::Cancel, 5000.0, 1, 6},
                 {"undo, No", Qt::Key_Z, QDialogButtonBox::No, 8960.0, 0, 6},
                 {"redo, Cancel", Qt::Key_Y, QDialogButtonBox::Cancel, 8960.0, 0, 6},
                 {"redo, No", Qt::Key_Y, QDialogButtonBox::No, 5000.0, 1, 6},
                 {"undo, Escape", Qt::Key_Z, QDialogButtonBox::NoButton, 5000.0, 1, 6},
                 {"undo, Yes", Qt::Key_Z, QDialogButtonBox::Yes, 8960.0, 0, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        window->findChild<ProjectionInfoWidget*>()->showSimulatedProjectionsPage();
        pressControl(Qt::Key_S);
        ASSERT_TRUE(window->isSaved());
        const std::string fileBefore = readFile(project);
        const QString titleBefore = window->titleText();
        const bool cancelled = step.answer == QDialogButtonBox::Cancel || step.answer == QDialogButtonBox::NoButton;

        ModalResponder responder;
        responder.act([&step](QWidget* box) {
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "restore-question")));
            if (step.answer == QDialogButtonBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                qobject_cast<QMessageBox*>(box)->button(static_cast<QMessageBox::StandardButton>(step.answer))->click();
            }
        });
        pressControl(step.key);
        ASSERT_EQ(responder.seen().size(), 1u);
        const ModalResponder::Dialog& question = responder.seen()[0];
        EXPECT_EQ(question.title, "Simulation already generated");
        EXPECT_EQ(question.text, step.key == Qt::Key_Z
                                     ? "Radiographs already generated. Undo the change and delete them?"
                                     : "Radiographs already generated. Redo the change and delete them?");
        EXPECT_TRUE(question.informativeText.startsWith(named + "\n\n")) << question.informativeText.toStdString();
        EXPECT_DOUBLE_EQ(wireDensity(), step.density);
        EXPECT_DOUBLE_EQ(density->value(), step.density / 1000.0) << "the editor shows the World's, in g/cm3";
        EXPECT_EQ(window->undoHistory().position(), step.position);
        EXPECT_EQ(window->undoHistory().size(), 2u);
        ASSERT_TRUE(window->waitForDeletions(30000));
        EXPECT_EQ(imagesLeft(), step.imagesLeft);
        EXPECT_EQ(window->isSaved(), cancelled);
        EXPECT_EQ(window->titleText() == titleBefore, cancelled);
        EXPECT_EQ(readFile(project), fileBefore);
        EXPECT_EQ(window->findChild<ProjectionInfoWidget*>()->isShowingSimulatedProjections(), cancelled)
            << "once restored, the radiographs on disk belong to another state";
    }
}

// After Save as, every state of the undo history is the new project's: an undo, a redo, a run and an edit ask
// about, count and delete images in its folders only; the old project's images all stay.
TEST_F(StaleImagesTest, AfterSaveAsUndoRedoRunAndEditsWorkOnTheNewProjectsFoldersOnly) {
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        SpinBox* density = wireDensityEntry();
        ASSERT_NE(density, nullptr);
        typeIntoEntry(density, "5");
    }
    letTheStateSettle();
    writeRunImages(); // the old project's run with the new density
    {
        ModalResponder responder;
        responder.act([](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText("sf");
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(q(dir.path()));
        responder.leaveAlone("closingWaitBox"); // a preview render still under way stops first
        window->findChild<QAction*>("actionSaveAs")->trigger();
        EXPECT_TRUE(responder.waitForAll());
    }
    const fs::path sf = dir / "sf";
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(sf / "sf.quil"));
    const QString sfProjections = q(sf / "projections");
    const std::vector<fs::path> sfImages = {sf / "projections" / "proj_0000.tif", sf / "projections" / "proj_0089.tif",
                                            sf / "projections" / "ref_0000.tif", sf / "projections" / "dark_0000.tif"};
    const auto writeSfImages = [&] {
        for (const fs::path& file : sfImages) {
            writeFile(file, "image");
        }
    };
    const auto sfImagesLeft = [&] {
        return static_cast<int>(
            std::count_if(sfImages.begin(), sfImages.end(), [](const fs::path& file) { return fs::exists(file); }));
    };
    const auto inNewProject = [&] {
        EXPECT_EQ(world().projectDir, sf.string());
        EXPECT_EQ(QDir::cleanPath(QString::fromStdString(world().projectionsDirectory)), sfProjections);
        EXPECT_EQ(QDir::cleanPath(QString::fromStdString(world().reconstructionDirectory)), q(sf / "reconstructions"));
    };
    const auto pressRun = [this] {
        auto* tab = window->findChild<ProjectionWidget*>("projectionTab");
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
        // The preview the restore started ends first: Run waits for no render.
        EXPECT_TRUE(QTest::qWaitFor([tab] { return !tab->_isActive(); }, 60000));
        QTest::mouseClick(tab->infoWidget()->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    };
    const QString sfNamed = "Projections: 2 radiographs, 1 reference image and 1 dark image in " + sfProjections;

    const struct {
        const char* step;
        std::function<void(ModalResponder&)> answers;
        std::function<void()> act;
        bool sfImagesBefore;
        QString asked; // the start of the question's informative text, or of its text; empty: none asked
        int sfImagesAfter;
    } steps[] = {
        {"undo, nothing in the new project to ask about", [](ModalResponder&) {}, [this] { pressControl(Qt::Key_Z); },
         false, QString(), 0},
        {"redo, its images asked about and deleted", [](ModalResponder& r) { r.press(QDialogButtonBox::Yes); },
         [this] { pressControl(Qt::Key_Y); }, true, sfNamed, 0},
        {"run, its folder asked about, No", [](ModalResponder& r) { r.press(QDialogButtonBox::No); }, pressRun, true,
         "Files detected in " + sfProjections, 4},
        {"an edit, its images asked about and deleted", [](ModalResponder& r) { r.press(QDialogButtonBox::Ok); },
         [this] {
             if (SpinBox* density = wireDensityEntry()) {
                 typeIntoEntry(density, "6");
             }
         },
         true, sfNamed, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        if (step.sfImagesBefore) {
            writeSfImages();
        }
        {
            ModalResponder responder;
            step.answers(responder);
            step.act();
            EXPECT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), step.asked.isEmpty() ? 0u : 1u);
            if (!step.asked.isEmpty()) {
                const ModalResponder::Dialog& question = responder.seen()[0];
                EXPECT_TRUE(question.text.startsWith(step.asked) || question.informativeText.startsWith(step.asked))
                    << question.text.toStdString() << "\n"
                    << question.informativeText.toStdString();
                EXPECT_FALSE((question.text + question.informativeText).contains(q(project.parent_path())))
                    << "the old project's folders are not named";
            }
        }
        letTheStateSettle();
        inNewProject();
        EXPECT_EQ(sfImagesLeft(), step.sfImagesAfter);
        EXPECT_EQ(imagesLeft(), 6) << "the old project's images all stay";
    }
    EXPECT_FALSE(window->findChild<ProjectionWidget*>("projectionTab")->isRunning());
}

// A run saves the project once the user agreed to lose the images on disk: when the file changed on disk since
// this window read it and the user cancels that save, or the save under another name it offers, nothing runs
// and nothing is written or deleted.
TEST_F(StaleImagesTest, ARunWhoseSaveIsCancelledRunsNothing) {
    // Another window saved the project with another height.
    QJsonObject other = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    other["height"] = 250;
    writeFile(project, QJsonDocument(other).toJson().toStdString());
    const std::string onDisk = readFile(project);
    const struct {
        const char* name;
        std::function<void(ModalResponder&)> answers;
    } cases[] = {
        {"Cancel", [](ModalResponder& r) { r.pressButtonText("Cancel", "Project file changed on disk"); }},
        {"Escape", [](ModalResponder& r) { r.pressEscape("Project file changed on disk"); }},
        {"Save as..., then Cancel",
         [](ModalResponder& r) {
             r.pressButtonText("Save as...", "Project file changed on disk").pressButtonText("Cancel", "New project");
         }},
    };
    auto* tab = window->findChild<ProjectionWidget*>("projectionTab");
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // No preview render under way: Run would wait for none, and goes on to its questions unless stopped.
        ASSERT_TRUE(QTest::qWaitFor([tab] { return !tab->_isActive(); }, 60000));
        {
            // The save comes once the user agreed to lose the images on disk; any other question is a failure.
            ModalResponder responder;
            responder.press(QDialogButtonBox::Yes, "Warning!");
            c.answers(responder);
            QTest::mouseClick(tab->infoWidget()->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
            EXPECT_TRUE(responder.waitForAll());
        }
        QTest::qWait(200);
        EXPECT_FALSE(tab->isRunning());
        EXPECT_EQ(tab->runningRenderer(), nullptr);
        EXPECT_EQ(readFile(project), onDisk);
        EXPECT_EQ(imagesLeft(), 6) << "the images on disk stay";
        const std::vector<std::string> info = log.messages(boost::log::trivial::info);
        EXPECT_EQ(std::count(info.begin(), info.end(), "Starting simulation process"), 0);
        EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    }
}

// While another program's run holds the projections folder's lock, no image is deleted. An edit's question
// says so before the answer, naming who holds it when its lock file says so (a run of QuillonCmd, a
// reconstruction of another window, another Quillon deleting the old images there, with the images it said it
// had left), and OK then deletes nothing and says nothing more; the notice after a
// deletion (a run's end, or an edit while an older version that does not say who it is holds the lock) names
// the holder the same way, or keeps the general text.
TEST_F(StaleImagesTest, ADeletionWhileAnotherProgramHoldsTheProjectionsRemovesNothingAndSaysWho) {
    const std::string lockFile = (project.parent_path() / "projections" / ".QuillonCmd.lock").string();
    const auto edit = [this](const char* density) {
        return [this, density] {
            if (SpinBox* entry = wireDensityEntry()) {
                typeIntoEntry(entry, density);
            }
        };
    };
    const auto stoppedRun = [] { WorldAccessor::emitDeleteProjections(); };
    using Hold = std::shared_ptr<void>;
    const auto olderVersion = [&]() -> Hold { return std::make_shared<ChildLockHolder>(lockFile); };
    const auto commandLine = [&]() -> Hold {
        auto other = std::make_shared<ChildLockHolder>(lockFile);
        writeFile(lockFile, "QuillonCmd-simulation " + std::to_string(other->pid()) + "\n");
        return other;
    };
    const auto reconstruction = [&]() -> Hold {
        return std::make_shared<OutputFolderLock>(project.parent_path().string() + "/projections",
                                                  FileLock::Create::IfMissing, OutputFolderUser::Reconstruction);
    };
    const QString unnamedEnd = "No image was deleted: the images on disk may not match the project's settings. Run "
                               "the simulation again once the other one has ended.";
    const QString namedEnd = "No image was deleted: the images on disk may not match the project's settings. Run "
                             "the simulation again once it has ended.";
    const QString inUse = "\nNo image of this project can be deleted while it runs. If you continue, the setting "
                          "changes and the images stay on disk, where they will not match it.";
    // Another Quillon deleting the old images there, as its lock file says: they go as it goes, not this window's.
    const auto otherDeletion = [&]() -> Hold {
        auto other = std::make_shared<ChildLockHolder>(lockFile);
        writeFile(lockFile, "Quillon-deletion " + std::to_string(other->pid()) + " 4\n");
        return other;
    };
    const QString deletionInUse =
        "A deletion of old images by Quillon is under way in " + projections() +
        ": at most 4 image(s) left.\nNo image of this project can be deleted by this window meanwhile. If you "
        "continue, the setting changes, and the images that deletion leaves stay on disk, where they will not match "
        "it.";
    const QString commandLineText = "A simulation of QuillonCmd is writing into " + projections() + ".";
    const QString reconstructionText = "A reconstruction of the projections in " + projections() + " is running.";
    const struct {
        const char* name;
        std::function<void()> deletion;
        std::function<Hold()> hold;
        QStringList titles; // of the boxes shown, each answered OK
        QString lastText;
        QString imagesThere = "Images there now (a simulation adds more while it runs):";
    } cases[] = {
        // The lock says that a run writes there, which its file does not name: the question says so first.
        {"edit, an older version's run",
         edit("5"),
         olderVersion,
         {"Images in use"},
         "Another simulation is writing into " + projections() + "." + inUse},
        {"stopped run, an older version's run",
         stoppedRun,
         olderVersion,
         {"Images not deleted"},
         "Another simulation is writing into " + projections() + ".\n" + unnamedEnd},
        {"edit, a reconstruction of another window",
         edit("6"),
         reconstruction,
         {"Images in use"},
         reconstructionText + inUse},
        {"edit, a run of QuillonCmd", edit("7"), commandLine, {"Images in use"}, commandLineText + inUse},
        {"edit, a deletion of another Quillon",
         edit("8"),
         otherDeletion,
         {"Images in use"},
         deletionInUse,
         "Images there now (that deletion removes them as it goes):"},
        {"stopped run, a run of QuillonCmd",
         stoppedRun,
         commandLine,
         {"Images not deleted"},
         commandLineText + "\n" + namedEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Hold other = c.hold();
        LogCapture log;
        ModalResponder responder;
        for (const QString& title : c.titles) {
            responder.act(
                [](QWidget* box) {
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "images-not-deleted")));
                    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
                },
                title);
        }
        c.deletion();
        EXPECT_TRUE(responder.waitForAll(30000));
        ASSERT_TRUE(window->waitForDeletions(30000));
        QTest::qWait(100); // no notice comes after the question
        ASSERT_EQ(responder.seen().size(), static_cast<std::size_t>(c.titles.size()));
        EXPECT_EQ(responder.seen().back().text, c.lastText);
        if (c.titles.first() == "Images in use") {
            EXPECT_TRUE(responder.seen()[0].informativeText.startsWith(
                c.imagesThere + "\nProjections: 2 radiographs, 1 reference image and 1 dark image in " + projections()))
                << responder.seen()[0].informativeText.toStdString();
            // The run still holds the folder when the images stay: the log names it.
            EXPECT_TRUE(contains(log.messages(boost::log::trivial::info),
                                 "Image files left in place, as the user chose: " +
                                     responder.seen()[0].text.split('\n').first().toStdString()));
        }
        EXPECT_EQ(imagesLeft(), 6) << "nothing deleted, in any folder";
    }
    // Once the other run has ended, the same deletion goes through.
    WorldAccessor::emitDeleteProjections();
    ASSERT_TRUE(window->waitForDeletions(30000));
    EXPECT_EQ(imagesLeft(), 2) << "the radiographs only";
}

// The questions of an edit and of its undo hold the projections folder while they are up: QuillonCmd started on
// the project meanwhile, as from a terminal, is refused naming the question and the window that asks it, and
// writes nothing; the answer deletes what the question counted, and the folder is free again. The question of an
// edit of the reconstruction deletes no projection and holds nothing: a simulation may take the folder meanwhile.
TEST_F(StaleImagesTest, AnEditsQuestionHoldsTheFolderUntilItsAnswerIsActedOn) {
    const std::string refusal = refusalForAQuestion(project);
    const std::string projections = project.parent_path().string() + "/projections";
    const struct {
        const char* name;
        std::function<void()> edit;
        QString title;
        QMessageBox::StandardButton answer;
        int imagesLeft;
        bool holds = true;
    } cases[] = {
        {"a density typed",
         [this] {
             if (SpinBox* entry = wireDensityEntry()) {
                 typeIntoEntry(entry, "5");
             }
         },
         "Simulation already generated", QMessageBox::Ok, 0},
        {"its undo", [this] { pressControl(Qt::Key_Z); }, "Simulation already generated", QMessageBox::Yes, 0},
        {"the reconstruction's transmission floor typed",
         [this] {
             typeIntoEntry(clickTreeThenField<SpinBox>(*window, tree()->topLevelItem(2), "minTransmissionSpinBox"),
                           "2");
         },
         "Reconstruction(s) already generated", QMessageBox::Ok, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRunImages();
        CommandLineRun other;
        ModalResponder responder;
        responder.act(
            [&](QWidget* box) {
                if (c.holds) {
                    other = runQuillonCmd(project);
                } else {
                    // The lock every run of either program takes first.
                    EXPECT_FALSE(outputFolderHeld(projections));
                    const OutputFolderLock run(projections, FileLock::Create::IfMissing,
                                               OutputFolderUser::CommandLineSimulation);
                    EXPECT_TRUE(run.held()) << "a simulation may start while the question is up";
                }
                EXPECT_EQ(imagesLeft(), 6) << "nothing written or deleted while the question is up";
                const std::string shot = "edit-question-holds-the-folder-" + std::to_string(&c - cases + 1);
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, QString::fromStdString(shot))));
                qobject_cast<QMessageBox*>(box)->button(c.answer)->click();
            },
            c.title);
        c.edit();
        EXPECT_TRUE(responder.waitForAll(60000));
        letTheStateSettle();
        if (c.holds) {
            EXPECT_EQ(other.status, 255) << other.output;
            EXPECT_NE(other.output.find(refusal), std::string::npos) << other.output;
        }
        EXPECT_EQ(imagesLeft(), c.imagesLeft);
        EXPECT_FALSE(outputFolderHeld(projections));
    }
}

// An edit of the reconstruction's geometry names what its answer deletes, and deletes that alone: the volume's
// manual set-up and its region (ROI X, typed twice) make no other processed stack, so the question names the
// volume only and the stack stays, its time unchanged. The rotation axis of a whole turn weights nothing; that
// of a scan short of a turn weights its columns about the axis: the stack is named and goes with the volume.
TEST_F(StaleImagesTest, AGeometryEditNamesAndDeletesTheProcessedStackOnlyWhenItWouldBeMadeAgainOtherwise) {
    const fs::path volume = project.parent_path() / "reconstructions" / "rec_256x256x256.raw";
    const fs::path stack = project.parent_path() / "tmp" / "processedProjs_256x256x90.raw";
    const QString named = "Reconstructions: 1 reconstructed volume in " + q(volume.parent_path());
    const QString stackNamed = "\nTemporary images: 1 stack of processed projections in " + q(stack.parent_path());
    auto* sizes = clickTreeThenField<QTableWidget>(*window, tree()->topLevelItem(2), "sizeTableWidget");
    ASSERT_NE(sizes, nullptr);
    QGroupBox* manual = manualGeometryBox(sizes);
    ASSERT_NE(manual, nullptr);
    auto* axis = manual->findChild<SpinBox*>("axisSpinBox");
    ASSERT_NE(axis, nullptr);
    const struct {
        const char* name;
        std::function<void()> edit;
        bool stackGoes;
    } cases[] = {
        {"manual geometry set up",
         [manual] {
             manual->setFocus();
             QTest::keyClick(manual, Qt::Key_Space);
         },
         false},
        {"ROI X typed", [&] { typeIntoCell(sizes, 1, 0, "200"); }, false},
        {"ROI X typed again", [&] { typeIntoCell(sizes, 1, 0, "180"); }, false},
        {"the rotation axis of a whole turn", [&] { typeIntoEntry(axis, "1.5"); }, false},
        {"the rotation axis of a scan short of a turn",
         [&] {
             world().angleRange = 200.0; // the images on disk stand for a run of that scan
             typeIntoEntry(axis, "2.5");
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRunImages();
        struct stat before {};
        ASSERT_EQ(::stat(stack.c_str(), &before), 0);
        ModalResponder responder;
        responder.act(
            [&](QWidget* box) {
                const std::string shot = "geometry-edit-question-" + std::to_string(&c - cases + 1);
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, QString::fromStdString(shot))));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Reconstruction(s) already generated");
        c.edit();
        ASSERT_TRUE(responder.waitForAll(30000));
        letTheStateSettle();
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].informativeText, named + (c.stackGoes ? stackNamed : QString()));
        EXPECT_FALSE(fs::exists(volume));
        struct stat after {};
        EXPECT_EQ(::stat(stack.c_str(), &after) == 0, !c.stackGoes);
        if (!c.stackGoes) {
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the stack is left as it was";
        }
        EXPECT_EQ(imagesLeft(), c.stackGoes ? 4 : 5) << "the radiographs stay";
    }
    EXPECT_EQ(world().volumeSize_x, 180);
    EXPECT_FLOAT_EQ(world().rotationAxis, 2.5f);
    const QImage shot = saveScreenshot(window.get(), "geometry-edited");
    EXPECT_TRUE(childDiffersFromBackground(shot, window.get(), sizes));
}

// The undo and the redo of a geometry edit ask about the reconstructions alone: the processed stack is the one
// either geometry makes, and stays as it is; with no volume on disk they ask nothing. Driven by Ctrl+Z and Ctrl+Y.
TEST_F(StaleImagesTest, TheUndoOfAGeometryEditAsksAboutTheVolumeAloneAndKeepsTheStack) {
    const fs::path volume = project.parent_path() / "reconstructions" / "rec_256x256x256.raw";
    const fs::path stack = project.parent_path() / "tmp" / "processedProjs_256x256x90.raw";
    auto* sizes = clickTreeThenField<QTableWidget>(*window, tree()->topLevelItem(2), "sizeTableWidget");
    ASSERT_NE(sizes, nullptr);
    QGroupBox* manual = manualGeometryBox(sizes);
    ASSERT_NE(manual, nullptr);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Reconstruction(s) already generated"); // the tick's
        responder.press(QDialogButtonBox::Ok, "Reconstruction(s) already generated"); // the region's
        manual->setFocus();
        QTest::keyClick(manual, Qt::Key_Space); // the manual set-up, whose cells take typed values
        letTheStateSettle();
        writeRunImages();
        typeIntoCell(sizes, 1, 0, "200");
        ASSERT_TRUE(responder.waitForAll(30000));
    }
    letTheStateSettle();
    ASSERT_EQ(world().volumeSize_x, 200);
    writeRunImages(); // a reconstruction of the edited geometry
    struct stat before {};
    ASSERT_EQ(::stat(stack.c_str(), &before), 0);
    const struct {
        const char* name;
        Qt::Key key;
        bool volumeOnDisk;
        int volumeSize;
    } steps[] = {{"undo", Qt::Key_Z, true, 256}, {"redo", Qt::Key_Y, false, 200}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ModalResponder responder;
        if (step.volumeOnDisk) {
            responder.press(QDialogButtonBox::Yes, "Reconstruction(s) already generated");
        }
        pressControl(step.key);
        letTheStateSettle();
        EXPECT_EQ(world().volumeSize_x, step.volumeSize);
        ASSERT_EQ(responder.seen().size(), step.volumeOnDisk ? 1u : 0u);
        if (step.volumeOnDisk) {
            EXPECT_TRUE(responder.seen()[0].informativeText.startsWith("Reconstructions: 1 reconstructed volume in " +
                                                                       q(volume.parent_path()) + "\n\n"))
                << responder.seen()[0].informativeText.toStdString();
        }
        EXPECT_FALSE(fs::exists(volume));
        struct stat after {};
        ASSERT_EQ(::stat(stack.c_str(), &after), 0) << "the stack stays";
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "the stack is left as it was";
        EXPECT_EQ(imagesLeft(), 5) << "the radiographs stay";
    }
}

// The volume on show in the Reconstruction tab, deleted by an edit of the reconstruction's geometry that the user
// agreed to: it leaves the list and the viewer with its histogram, and the viewer says what became of it; the log
// records the deletion, and no failure to load the file the user agreed to delete.
TEST_F(StaleImagesTest, TheVolumeOnShowThatAGeometryEditDeletesLeavesTheTabSayingSo) {
    const fs::path volume = project.parent_path() / "reconstructions" / "rec_256x256x256.raw";
    {
        // A volume of zeros (a sparse file) but for slice 100, which holds a ramp of values.
        std::vector<float> slice(256 * 256);
        std::iota(slice.begin(), slice.end(), -1000.0f);
        std::ofstream out(volume.string(), std::ios::binary | std::ios::trunc);
        out.seekp(static_cast<std::streamoff>(100 * slice.size() * sizeof(float)));
        out.write(reinterpret_cast<const char*>(slice.data()), static_cast<std::streamsize>(slice.size() * 4));
        ASSERT_TRUE(out.good());
    }
    fs::resize_file(volume, 256ull * 256 * 256 * sizeof(float));
    auto* tab = window->findChild<ReconstructionWidget*>("reconstructionTab");
    ASSERT_NE(tab, nullptr);
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab);
    Ui::ReconstructionStatusBarForm& strip = tab->form().reconstructionStatusBarWidget->form();
    HistogramWidget* histogram = tab->form().reconstructionInfoWidget->form().histogramWidget;
    ImageViewer* viewer = tab->form().sliceViewerWidget;
    ASSERT_EQ(strip.imageComboBox->currentText(), "Volume");
    typeIntoEntry(strip.volumeSliceIdSpinBox, "100"); // the user looks at slice 100 of the volume
    ASSERT_TRUE(QTest::qWaitFor([&] { return histogram->isEnabled(); }, 30000)) << "the slice's histogram on show";
    ASSERT_TRUE(viewer->plotWidget()->isVisible());
    ASSERT_EQ(viewer->valueRange().upper, 256.0 * 256.0 - 1000.0 - 1.0);

    LogCapture log;
    auto* sizes = clickTreeThenField<QTableWidget>(*window, tree()->topLevelItem(2), "sizeTableWidget");
    ASSERT_NE(sizes, nullptr);
    QGroupBox* manual = manualGeometryBox(sizes);
    ASSERT_NE(manual, nullptr);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Reconstruction(s) already generated");
        manual->setFocus();
        QTest::keyClick(manual, Qt::Key_Space); // "Manual geometry setup" ticked
        ASSERT_TRUE(responder.waitForAll(30000));
    }
    letTheStateSettle();
    ASSERT_FALSE(fs::exists(volume));
    const QLabel* message = viewer->messageWidget();
    const QString said = "The reconstruction on show (Volume) was deleted from " + q(volume.parent_path()) + ".";
    EXPECT_TRUE(QTest::qWaitFor([&] { return message->isVisible() && message->text() == said; }, 10000))
        << message->text().toStdString();
    // Every histogram of the slices shown before has arrived.
    ASSERT_TRUE(joinWorkerThreads(std::chrono::minutes(1)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip.imageComboBox->currentText().isEmpty());
    EXPECT_EQ(strip.imageComboBox->count(), 0);
    EXPECT_FALSE(viewer->plotWidget()->isVisible());
    EXPECT_FALSE(histogram->isEnabled()) << "the deleted volume's histogram went with it";
    // (The fixture's radiographs are stand-ins that no reader takes: the tab's refresh says so, rightly.)
    std::vector<std::string> volumeErrors;
    for (const std::string& error : log.messages(boost::log::trivial::error)) {
        if (error.find("rec_256x256x256") != std::string::npos) {
            volumeErrors.push_back(error);
        }
    }
    EXPECT_EQ(volumeErrors, std::vector<std::string>());
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "The reconstruction result on show was deleted: Volume"), 1);
    const QImage shot = saveScreenshot(tab, "volume-deleted-by-a-geometry-edit");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab, message));
}

// The answer given in "Images in use" holds for the edit it was asked for: an object's deletion, which asks a
// question of its own after the guard's, leaves the images in place also when the run of QuillonCmd that held
// them ends while that question is up. Driven as the user does: a click on the copper wire's trash icon. The
// log says what is so when the images stay: that run has ended.
TEST_F(StaleImagesTest, ImagesKeptForARunOfQuillonCmdStayWhenItEndsWhileTheDeletionIsAsked) {
    const std::string lockFile = (project.parent_path() / "projections" / ".QuillonCmd.lock").string();
    auto commandLine = std::make_unique<ChildLockHolder>(lockFile);
    writeFile(lockFile, "QuillonCmd-simulation " + std::to_string(commandLine->pid()) + "\n");
    LogCapture log;
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok, "Images in use");
    responder.act([&commandLine](QWidget* box) {
        EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "deletion-asked-after-images-in-use")));
        commandLine.reset(); // its run ends, the lock goes, while the user reads
        QTest::qWait(100);
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
    QTreeWidgetItem* wire = clickCopperWire();
    SceneTreeWidget* sceneTree = tree();
    const QPoint trashIcon(sceneTree->header()->sectionViewportPosition(2) + sceneTree->header()->sectionSize(2) / 2,
                           sceneTree->visualItemRect(wire).center().y());
    QTest::mouseClick(sceneTree->viewport(), Qt::LeftButton, {}, trashIcon);
    EXPECT_TRUE(responder.waitForAll(30000));
    letTheStateSettle();
    ASSERT_EQ(responder.seen().size(), 2u);
    EXPECT_EQ(responder.seen()[1].text, "Seleted items will be delete");
    ASSERT_EQ(world().sampleComponents[0].sampleSubComponents.size(), 1u) << "the wire is deleted";
    EXPECT_EQ(imagesLeft(), 6) << "the images stay, as the user was told";
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::info),
                         "Image files in " + projections().toStdString() +
                             " left in place, as the user chose while another run wrote there: that run has "
                             "ended since"));
}

// A projections folder nobody may change (another user's, a read-only mount): the deletion says which images
// it could not delete, per folder, instead of presenting them as gone. Without the run's lock file there no
// lock can be taken, and then nothing goes at all; with it, the other folders' images go.
TEST_F(StaleImagesTest, ADeletionInAFolderThatCannotChangeSaysWhichImagesStay) {
    const fs::path lockFile = project.parent_path() / "projections" / ".QuillonCmd.lock";
    const struct {
        const char* name;
        std::function<void()> deletion;
        int guardQuestions;
        bool lockFileThere;
        int imagesLeft;
        bool otherFoldersNamed;
    } cases[] = {
        {"an edit, no lock file",
         [this] {
             if (SpinBox* density = wireDensityEntry()) {
                 typeIntoEntry(density, "5");
             }
         },
         1, false, 6, true},
        {"an edit, lock file there",
         [this] {
             if (SpinBox* density = wireDensityEntry()) {
                 typeIntoEntry(density, "6");
             }
         },
         1, true, 4, false},
        {"a stopped run", [] { WorldAccessor::emitDeleteProjections(); }, 0, true, 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRunImages();
        fs::remove(lockFile);
        if (c.lockFileThere) {
            writeFile(lockFile, "");
        }
        const FrozenFolder frozen(project.parent_path() / "projections");
        if (!frozen.frozen()) {
            GTEST_SKIP() << "no folder can be made unchangeable here";
        }
        ModalResponder responder;
        if (c.guardQuestions > 0) {
            responder.press(QDialogButtonBox::Ok, "Simulation already generated");
        }
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "images-left-on-disk")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Images not deleted");
        // What the system says to anyone who tries to delete a file there.
        boost::system::error_code refusal;
        fs::remove(project.parent_path() / "projections" / "proj_0000.tif", refusal);
        ASSERT_TRUE(refusal);
        const QString reason = QString::fromStdString(refusal.message());
        c.deletion();
        EXPECT_TRUE(responder.waitForAll(30000));
        ASSERT_TRUE(window->waitForDeletions(30000));
        ASSERT_EQ(responder.seen().size(), c.guardQuestions + 1u);
        const QString text = responder.seen().back().text;
        // Each folder with the reason its files stay; without the lock nothing was tried, and the box gives the
        // reason the lock could not be had.
        EXPECT_TRUE(text.startsWith("Some images could not be deleted:\n2 radiographs, 1 reference image and 1 dark "
                                    "image in " +
                                    projections() + (c.lockFileThere ? ": " + reason + "\n" : "\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(reason)) << text.toStdString();
        EXPECT_EQ(text.contains("1 reconstructed volume in " + q(project.parent_path() / "reconstructions")),
                  c.otherFoldersNamed)
            << text.toStdString();
        EXPECT_TRUE(text.contains("They stay on disk")) << text.toStdString();
        EXPECT_EQ(imagesLeft(), c.imagesLeft);
    }
}

// Deletions that end while the notice of an earlier one is on screen: one that leaves the same images is not
// said again, one that leaves others is said once that notice has closed, rather than never.
TEST_F(StaleImagesTest, ADeletionThatEndsWhileANoticeIsUpIsSaidAfterItUnlessItSaysTheSame) {
    const fs::path folder = project.parent_path() / "projections";
    writeFile(folder / ".QuillonCmd.lock", ""); // the lock can be taken: each deletion tries every image
    auto frozen = std::make_unique<FrozenFolder>(folder);
    if (!frozen->frozen()) {
        GTEST_SKIP() << "no folder can be made unchangeable here";
    }
    ModalResponder responder;
    responder.act(
        [&](QWidget* box) {
            WorldAccessor::emitDeleteProjections(); // the same images stay
            EXPECT_TRUE(window->waitForDeletions(30000));
            // A radiograph gone meanwhile: the next deletion leaves the three others.
            frozen.reset();
            fs::remove(folder / "proj_0000.tif");
            frozen = std::make_unique<FrozenFolder>(folder);
            WorldAccessor::emitDeleteProjections();
            EXPECT_TRUE(window->waitForDeletions(30000));
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            // Scripted only now: an answer for a dialog of this title would be taken for this one while it is up.
            responder.press(QDialogButtonBox::Ok, "Images not deleted");
        },
        "Images not deleted");
    WorldAccessor::emitDeleteProjections();
    EXPECT_TRUE(responder.waitForAll(30000));
    ASSERT_TRUE(window->waitForDeletions(30000));
    frozen.reset();
    ASSERT_EQ(responder.seen().size(), 2u);
    const QString stay = "Some images could not be deleted:\n";
    EXPECT_TRUE(responder.seen()[0].text.startsWith(stay + "2 radiographs, 1 reference image and 1 dark image in " +
                                                    projections()))
        << responder.seen()[0].text.toStdString();
    EXPECT_TRUE(responder.seen()[1].text.startsWith(stay + "1 radiograph, 1 reference image and 1 dark image in " +
                                                    projections()))
        << responder.seen()[1].text.toStdString();
}

} // namespace
