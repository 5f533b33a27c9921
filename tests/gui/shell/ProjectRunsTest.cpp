// The main window's runs and the project's files on disk, on the bundled example driven as a user drives it: a
// run writes nothing, the project file neither, before the user agreed to lose the images on disk; the images
// of a run that did not finish are said to be so when the project opens again, deleted or kept as the user
// chooses, and never reconstructed in silence; a Monte Carlo preview stopped by a save under a new name writes
// nothing afterwards, in the old folder or the new one; a run left with "Close anyway" is none of the next
// project's, and the same project opened again says that its old images are still being deleted.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/workers/MonteCarloWorker.h"
#include "renderer/Renderer.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"
#include "interface/worldWidget/frame/SceneElementPropertiesWidget.h"
#include "interface/worldWidget/frame/SceneWidget.h"

#include "CommandLineRun.h"
#include "ExampleProjectFixture.h"

#include "core/WorkerThreads.h"
#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/ChildLockHolder.h"
#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/SmallScan.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/ImageFileNames.h"
#include "world/OutputFolderLock.h"
#include "world/ProjectFileHash.h"
#include "world/UnfinishedRun.h"

#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class ProjectRunsTest : public ExampleProjectTest {
protected:
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning() && !tab()->runningMonteCarlo(); }, 120000));
        ExampleProjectTest::TearDown();
    }

    QByteArray projectFileMd5() const {
        return QCryptographicHash::hash(QByteArray::fromStdString(readFile(project)), QCryptographicHash::Md5);
    }

    void pressRun() {
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab());
        // A preview render under way (the opening's) ends first: Run waits for none.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !tab()->_isActive(); }, 60000));
        QTest::mouseClick(tab()->infoWidget()->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    }

    ProjectionWidget* tab() const { return window->findChild<ProjectionWidget*>("projectionTab"); }

    // Every radiograph, reference and dark image of the scan, as the render leaves them before the scatter.
    static void writeWholeSeries(const World& world) {
        MemoryImagePtr image = createMemoryImage(FLOAT32, world.width, world.height, 1);
        auto* pixels = static_cast<float*>(image->getRawDataPtr(0, 0));
        std::fill(pixels, pixels + static_cast<std::ptrdiff_t>(world.width) * world.height, 1000.0f);
        const std::pair<const char*, int> series[] = {
            {"proj_", world.n}, {"ref_", world.Nrefs}, {"dark_", world.Ndarks}};
        for (const auto& [prefix, count] : series) {
            for (int i = 0; i < count; ++i) {
                writeToTiffFile(fs::path(world.projectionsDirectory) / imageSeriesFileName(prefix, i, ".tif"), *image);
            }
        }
    }

    // The name dialog of Save as answered as the user does: the name, Ok, then the test's folder for it.
    void nameTheNewProject(ModalResponder& responder, const QString& name) const {
        responder.act([name](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("projectNameEdit")->setText(name);
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
        });
        responder.chooseFile(q(dir.path()));
    }

    // The project closed, the start page on show with its entry enabled. A preview that an edit started ends
    // first: the close would wait for it with a box of its own.
    void closeToTheStartPage() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->worksForOpenProject() && !world().isBusy(); }, 120000));
        ModalResponder noQuestion;
        ASSERT_TRUE(window->closeProject());
        window->showNoProject();
    }

    // The project opened from the start page, each question answered by the button of that text.
    std::vector<ModalResponder::Dialog> openAnswering(const QString& title, const QString& answer) {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        if (!answer.isEmpty()) {
            responder.act(
                [answer](QWidget* box) {
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "opening-question")));
                    for (QAbstractButton* button : qobject_cast<QMessageBox*>(box)->buttons()) {
                        if (button->text() == answer) {
                            button->click();
                        }
                    }
                },
                title);
        }
        clickRecentProject(*window, project);
        EXPECT_TRUE(responder.waitForAll());
        return responder.seen();
    }

    // The line above the viewer while the radiographs are browsed; empty when none shows.
    QString noticeOverTheRadiographs() {
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab());
        EXPECT_TRUE(tab()->isShowingSimulatedProjections());
        QLabel* notice = tab()->staleNoticeLabel();
        QTest::qWait(100);
        return notice->isVisible() ? notice->text() : QString();
    }

    // Run → Yes with the old images' deletion held by `held` (as hundreds of thousands of images hold it).
    void runHeldInTheDeletionOfItsOldImages(World& held) {
        ModalResponder responder;
        responder.act(
            [&held](QWidget* box) {
                ASSERT_TRUE(held.acquireBusy());
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
            },
            "Warning!");
        pressRun();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_TRUE(tab()->isRunning());
    }

    // That run, then the same project opened again through File > Open: Stop, and "Close anyway" while the
    // deletion goes on.
    void openAgainWhileItsOldImagesAreDeleted(World& held) {
        runHeldInTheDeletionOfItsOldImages(held);
        if (HasFatalFailure()) {
            return;
        }
        ModalResponder responder;
        responder.chooseFile(q(project));
        responder.pressButtonText("Stop", "Work in progress");
        responder.pressButtonText("Close anyway");
        responder.leaveAlone("LoadingDialog");
        window->findChild<QAction*>("actionOpen")->trigger();
        EXPECT_TRUE(responder.waitForAll());
        waitForOpeningPreview(*window);
    }
};

// An object renamed (the title shows "*"), then Run in a project whose projections folder holds images: while
// "Files detected" is up the project file is as it was, No leaves it so (and every image), Yes saves the
// project and then deletes the images.
TEST_F(ProjectRunsTest, RunWritesNothingBeforeTheUserAgreedToLoseTheImagesOnDisk) {
    ASSERT_NO_FATAL_FAILURE(renameCopperWire("Wire2"));
    letTheStateSettle();
    ASSERT_EQ(window->windowTitle(), "cylinder-insert.quil* - Quillon 1.4.11");
    const QByteArray before = projectFileMd5();

    const struct {
        QMessageBox::StandardButton answer;
        bool saved;
        int imagesLeft;
    } cases[] = {{QMessageBox::No, false, 6}, {QMessageBox::Yes, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved ? "Yes" : "No");
        ModalResponder responder;
        responder.act(
            [this, &before, &c](QWidget* box) {
                EXPECT_EQ(projectFileMd5(), before) << "nothing written while the question is up";
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "files-detected")));
                qobject_cast<QMessageBox*>(box)->button(c.answer)->click();
            },
            "Warning!");
        pressRun();
        ASSERT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.startsWith("Files detected in " + projections()));
        EXPECT_TRUE(responder.seen()[0].informativeText.startsWith("Images to delete:\n"));
        if (c.saved) {
            // The run writes into the folder it deleted from: stopped at once, it deletes what it wrote.
            EXPECT_NE(readFile(project).find("Wire2"), std::string::npos);
            WorldAccessor::emitStopSimulation();
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 120000));
            letTheStateSettle();
        } else {
            QTest::qWait(200);
            EXPECT_FALSE(tab()->isRunning());
            EXPECT_EQ(projectFileMd5(), before);
        }
        EXPECT_EQ(window->windowTitle(),
                  c.saved ? "cylinder-insert.quil - Quillon 1.4.11" : "cylinder-insert.quil* - Quillon 1.4.11");
        EXPECT_EQ(imagesLeft(), c.imagesLeft);
    }
}

// Every file the process writes is cut at `bytes`, as a full disk cuts it: the project file and the run's record
// are written whole, every image's write fails.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN); // a refused write, not a killed process
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};

// A run that fails once started (no image can be written) says why, then leaves its projections folder as it
// found it: a folder it made goes, with the folders above it that it made; a folder that was there keeps what it
// held (a file of the user's, the lock file of an earlier run), without a lock file it did not have or a record
// of the run; the old images the user agreed to delete stay deleted.
TEST_F(ProjectRunsTest, ARunThatFailsOnceStartedLeavesItsFolderAsItFoundIt) {
    const fs::path projections = project.parent_path() / "projections";
    const std::string lockFile = ".QuillonCmd.lock";
    const struct {
        const char* name;
        std::string folder; // the projections folder, relative to the project's
        std::function<void(const fs::path&)> setUp;
        bool asked;                 // "Files detected" is asked (and answered Yes): the folder holds something
        std::set<std::string> left; // what the folder holds afterwards
        bool folderLeft;
    } cases[] = {
        {"a folder the run makes, in a folder it makes", "made/projections", [](const fs::path&) {}, false, {}, false},
        {"a folder with a file of the user's",
         "projections",
         [](const fs::path& folder) { writeFile(folder / "notes.txt", "mine"); },
         true,
         {"notes.txt"},
         true},
        {"a folder with an earlier run's lock file",
         "projections",
         [&](const fs::path& folder) {
             writeFile(folder / "notes.txt", "mine");
             writeFile(folder / lockFile, "");
         },
         true,
         {lockFile, "notes.txt"},
         true},
        {"a folder whose old images the run deleted",
         "projections",
         [this](const fs::path&) { writeRunImages(); },
         true,
         {},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(projections);
        fs::remove_all(project.parent_path() / "made");
        const fs::path folder = project.parent_path() / c.folder;
        world().projectionsDirectory = folder.string();
        c.setUp(folder);
        ModalResponder responder;
        if (c.asked) {
            responder.press(QDialogButtonBox::Yes, "Warning!");
        }
        responder.press(QDialogButtonBox::Ok, "Simulation error");
        {
            const FileSizeLimit limit(32 * 1024);
            pressRun();
            ASSERT_TRUE(responder.waitForAll(120000));
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 120000));
        }
        EXPECT_TRUE(responder.seen().back().text.startsWith("Error while computing the simulation:\n"))
            << responder.seen().back().text.toStdString();
        ASSERT_TRUE(window->waitForDeletions(30000));
        letTheStateSettle();
        EXPECT_EQ(fs::exists(folder), c.folderLeft);
        EXPECT_FALSE(fs::exists(project.parent_path() / "made")) << "no folder the run made is left";
        if (c.folderLeft) {
            EXPECT_EQ(fileNamesIn(folder), c.left);
            EXPECT_FALSE(outputFolderHeld(folder.string()));
        }
    }
}

// File > Close while the set-up of a scan of 400 000 views is checked (a minute and more of work), then Stop in
// "Work in progress": the checks end on the stop, and with them "Closing project, please wait." and the close;
// nothing is written.
TEST_F(ProjectRunsTest, ACloseWhileALargeScanIsCheckedEndsTheChecksOnTheStop) {
    fs::remove_all(project.parent_path() / "projections");
    world().n = 400000;
    LogCapture log;
    pressRun();
    ASSERT_TRUE(tab()->isRunning());
    QTest::qWait(500); // into the checks
    ModalResponder responder;
    responder.pressButtonText("Stop", "Work in progress");
    responder.leaveAlone("closingWaitBox");
    EXPECT_TRUE(window->closeProject());
    EXPECT_TRUE(responder.waitForAll());
    EXPECT_FALSE(tab()->isRunning());
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_TRUE(contains(info, "The set-up's checks ended on the stop")) << "not by themselves";
    EXPECT_TRUE(contains(info, "Simulation not started: it was stopped while its set-up was checked"));
    EXPECT_FALSE(fs::exists(project.parent_path() / "projections"));
}

// What a run killed at any stage leaves (the record its chain writes, the images it wrote, the lock free, its
// file naming the killed process, whose id may be a running program's by now): opened again from the start
// page, the project says that the run did not finish and what its images lack. A deletion of the images killed
// before its end is said as such, with what it was deleting.
// "Delete them" deletes them with the reconstructions and temporary images; "Keep them" keeps them, is not asked
// again, says it above the radiographs browsed and asks before a reconstruction of them.
TEST_F(ProjectRunsTest, AnInterruptedRunIsSaidWhenTheProjectOpensAgainAndItsImagesGoOrStay) {
    const World opened = world();
    const std::string folder = opened.projectionsDirectory;
    const QString opening = "The last simulation run into " + projections();
    const struct {
        const char* name;
        RunStage stage;
        bool wholeSeries;
        const char* answer;
        QString text;
        QString lacking;
        QString projectionImages; // named by the question
        int imagesLeft;
        bool pidTakenAgain; // the killed run's process id, in the lock file, is a running program's by now
    } cases[] = {
        {"killed during the render, deleted", RunStage::Render, false, "Delete them",
         opening + " did not finish: it stopped while its radiographs were computed.",
         "The folder holds 2 of its 90 projections, 1 of its 10 reference images and 1 of its 5 dark images, none with "
         "its scatter.",
         "2 radiographs, 1 reference image and 1 dark image", 0, false},
        {"killed during the Monte Carlo stage, its process id taken again, deleted", RunStage::MonteCarlo, true,
         "Delete them", opening + " did not finish: it stopped during the Monte Carlo stage.",
         "Its 90 projection(s) hold no scatter.", "90 radiographs, 10 reference images and 5 dark images", 0, true},
        // The previous images of a run, a stopped run's or stale ones, deleted when the program was killed: no
        // run computed anything, and the counts are those of the deletion.
        {"killed while it deleted the images, deleted", RunStage::Deletion, false, "Delete them",
         "A deletion of the images in " + projections() + " did not finish.",
         "The folder still holds 2 of the 90 projections, 1 of the 10 reference images and 1 of the 5 dark images it "
         "was deleting.",
         "2 radiographs, 1 reference image and 1 dark image", 0, false},
        {"killed as it began to delete the images, kept", RunStage::Deletion, true, "Keep them",
         "A deletion of the images in " + projections() + " did not finish.",
         "The folder still holds 90 of the 90 projections, 10 of the 10 reference images and 5 of the 5 dark images "
         "it was deleting.",
         "90 radiographs, 10 reference images and 5 dark images", 6, true},
        {"killed during the Monte Carlo stage, kept", RunStage::MonteCarlo, true, "Keep them",
         opening + " did not finish: it stopped during the Monte Carlo stage.", "Its 90 projection(s) hold no scatter.",
         "90 radiographs, 10 reference images and 5 dark images", 6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        writeRunImages();
        if (c.wholeSeries) {
            writeWholeSeries(opened);
        }
        World killed = opened;
        killed.scatterSimulationEnabled = true;
        UnfinishedRun run = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, killed);
        run.stage = c.stage;
        if (c.stage == RunStage::Deletion) {
            run = UnfinishedRun::deletionOf(seriesWritten(opened)); // what it was deleting: a whole series
        }
        ASSERT_TRUE(markUnfinishedRun(folder, run));
        const fs::path lockFile = fs::path(folder) / ".QuillonCmd.lock";
        fs::remove(lockFile);
        if (c.pidTakenAgain) {
            writeFile(lockFile,
                      std::string(c.stage == RunStage::Deletion ? "Quillon-deletion " : "Quillon-simulation ") +
                          std::to_string(QCoreApplication::applicationPid()) + " 4\n");
        }
        {
            ModalResponder responder;
            responder.leaveAlone("LoadingDialog");
            responder.act(
                [&c](QWidget* box) {
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "unfinished-run")));
                    for (QAbstractButton* button : qobject_cast<QMessageBox*>(box)->buttons()) {
                        if (button->text() == c.answer) {
                            button->click();
                        }
                    }
                },
                "Unfinished run");
            clickRecentProject(*window, project);
            ASSERT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            const QString details = responder.seen()[0].informativeText;
            EXPECT_EQ(responder.seen()[0].text, c.text);
            EXPECT_TRUE(details.startsWith(c.lacking + "\n\n")) << details.toStdString();
            EXPECT_TRUE(details.endsWith(
                "Images to delete:\nProjections: " + c.projectionImages + " in " + projections() +
                "\nReconstructions: 1 reconstructed volume in " + q(project.parent_path() / "reconstructions") +
                "\nTemporary images: 1 stack of processed projections in " + q(project.parent_path() / "tmp")))
                << details.toStdString();
        }
        letTheStateSettle();
        EXPECT_EQ(imagesLeft(), c.imagesLeft);
        EXPECT_EQ(fs::exists(fs::path(folder) / ".unfinishedRun.json"), c.imagesLeft > 0)
            << "gone with the images it was about";
        if (c.imagesLeft == 0) {
            continue;
        }
        // Kept: the radiographs browsed are said to be those of a run that did not finish.
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab());
        ASSERT_TRUE(tab()->isShowingSimulatedProjections());
        QLabel* notice = tab()->staleNoticeLabel();
        EXPECT_TRUE(QTest::qWaitFor([notice] { return notice->isVisible(); }, 5000));
        EXPECT_EQ(notice->text(), c.text + " " + c.lacking);
        const QImage shot = saveScreenshot(tab(), "unfinished-run-browsed");
        EXPECT_TRUE(childDiffersFromBackground(shot, tab(), notice));

        // A reconstruction asks first; No reconstructs nothing.
        {
            ModalResponder responder;
            responder.press(QDialogButtonBox::No, "Unfinished run");
            window->findChild<QTabWidget*>("tabWidget")
                ->setCurrentWidget(window->findChild<QWidget*>("reconstructionTab"));
            QTest::mouseClick(window->findChild<QPushButton*>("startVolumeReconstructionButton"), Qt::LeftButton);
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].text, c.text);
        }
        EXPECT_EQ(imagesLeft(), 6);

        // Opened again: not asked again.
        {
            ModalResponder noQuestion;
            noQuestion.leaveAlone("LoadingDialog");
            ASSERT_TRUE(window->closeProject());
            window->showNoProject();
            clickRecentProject(*window, project);
        }
        EXPECT_TRUE(world().initialized);
    }
}

// A record of the folder that cannot be read (cut short, written by hand) is said in the window when the
// project opens, with the images there, not only in the log. "Delete them" deletes them, the record and the
// hidden temporaries of a killed writer's images with them; "Keep them" keeps the images and removes the
// record, which nothing can be kept of: not asked again, no line above the radiographs.
TEST_F(ProjectRunsTest, ARecordThatCannotBeReadIsSaidWhenTheProjectOpensAndGoesWhateverTheAnswer) {
    const fs::path folder = project.parent_path() / "projections";
    const fs::path record = folder / ".unfinishedRun.json";
    const fs::path temporary = folder / ".proj_0070.tif.0123456789ab.tmp";
    const World opened = world();
    const struct {
        const char* answer;
        int imagesLeft;
        bool temporaryLeft;
    } cases[] = {{"Delete them", 0, false}, {"Keep them", 6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        writeRunImages();
        writeWholeSeries(opened);
        writeFile(record, R"({"program": "Quillon", "stage": )");
        writeFile(temporary, "half an image of a killed run");
        const std::vector<ModalResponder::Dialog> seen = openAnswering("Unfinished run", c.answer);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].text.startsWith("The record of the last simulation run into " + projections() +
                                            " cannot be read (not valid JSON ("))
            << seen[0].text.toStdString();
        EXPECT_TRUE(seen[0].text.endsWith("): its images may be those of a run that did not finish."));
        EXPECT_TRUE(seen[0].informativeText.startsWith(
            "The folder holds 90 projection(s), 10 reference image(s) and 5 dark image(s).\n\n"))
            << seen[0].informativeText.toStdString();
        letTheStateSettle();
        EXPECT_EQ(imagesLeft(), c.imagesLeft);
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(fs::exists(temporary), c.temporaryLeft);
        if (c.imagesLeft > 0) {
            EXPECT_EQ(noticeOverTheRadiographs(), QString());
            ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
            EXPECT_TRUE(openAnswering(QString(), QString()).empty()) << "not asked again";
        }
    }
}

// QuillonCmd adds no scatter. Its whole series in the folder of a project with scatter on is said to hold none
// above the radiographs browsed (no question when the project opens: the series is whole); with scatter off,
// nothing is said.
TEST_F(ProjectRunsTest, QuillonCmdsWholeSeriesIsSaidToHoldNoScatterInAProjectThatAddsIt) {
    World commandLine = world();
    commandLine.scatterSimulationEnabled = true;
    for (const bool scatter : {true, false}) {
        SCOPED_TRACE(scatter ? "scatter on" : "scatter off");
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
        json["scatterSimulationEnabled"] = scatter;
        writeFile(project, QJsonDocument(json).toJson().toStdString());
        writeWholeSeries(commandLine);
        UnfinishedRun run = UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, commandLine);
        run.stage = RunStage::WithoutScatter;
        ASSERT_TRUE(markUnfinishedRun(commandLine.projectionsDirectory, run));

        EXPECT_TRUE(openAnswering(QString(), QString()).empty());
        ASSERT_EQ(world().scatterSimulationEnabled, scatter);
        const QString notice = noticeOverTheRadiographs();
        EXPECT_EQ(notice, scatter ? "The images in " + projections() +
                                        " were written by QuillonCmd, which simulates no scatter. Its 90 "
                                        "projection(s) hold none, while this project adds scatter to its "
                                        "radiographs: a run of Quillon writes them with it."
                                  : QString());
        if (scatter) {
            const QImage shot = saveScreenshot(tab(), "quilloncmd-images-without-scatter");
            EXPECT_TRUE(childDiffersFromBackground(shot, tab(), tab()->staleNoticeLabel()));
        }
    }
}

// While a run writes its images, the question of a save under a new name (which stops the run) counts the
// images a stop would delete as they are on disk while it is up, not as they were when it was asked.
TEST_F(ProjectRunsTest, TheStopQuestionOfSaveAsCountsTheImagesOnDiskWhileItIsUp) {
    const fs::path folder = project.parent_path() / "projections";
    world().n = 900; // a run of minutes
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Yes, "Warning!");
        pressRun();
        ASSERT_TRUE(responder.waitForAll());
    }
    ASSERT_TRUE(tab()->isRunning());
    // Past the deletion of the earlier images, which the run waits for before it renders (its question says
    // another thing), however long a loaded machine takes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return tab()->_isActive(); }, 120000));
    const std::regex counted("Stopping it deletes at least ([0-9]+) image");
    const auto countInText = [&counted](const QString& text) {
        std::smatch match;
        const std::string words = text.toStdString();
        return std::regex_search(words, match, counted) ? std::stoi(match[1].str()) : -1;
    };
    ModalResponder responder;
    nameTheNewProject(responder, "copy");
    responder.act(
        [&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            const int asked = countInText(box->text());
            EXPECT_GE(asked, 0) << box->text().toStdString();
            // More images come while the user reads: the run's own, and these.
            for (int i = 1000; i < 1020; ++i) {
                writeFile(folder / imageSeriesFileName("proj_", i, ".tif"), "image");
            }
            // The box counts again twice a second.
            EXPECT_TRUE(QTest::qWaitFor([&] { return countInText(box->text()) >= asked + 20; }, 30000));
            const int shown = countInText(box->text());
            int onDisk = 0;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                onDisk += isGeneratedImageName(ImageFolder::Projections, entry.path().filename().string()) ? 1 : 0;
            }
            EXPECT_GE(shown, asked + 20);
            EXPECT_LE(shown, onDisk);
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "stop-question-during-a-run")));
            box->button(QMessageBox::Cancel)->click();
        },
        "Work in progress");
    window->findChild<QAction*>("actionSaveAs")->trigger();
    EXPECT_TRUE(responder.waitForAll(30000));
    EXPECT_EQ(window->currentProjectFile().absoluteFilePath(), q(project)) << "Cancel keeps the project";
    WorldAccessor::emitStopSimulation();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 120000));
    letTheStateSettle();
}

// "Manually run a MCS" with many photons, then File > Save as: the question names the preview, Stop stops it,
// and the save under the new name waits for its end. No preview image appears afterwards, in the folder the
// window left or in the new one.
TEST_F(ProjectRunsTest, AMonteCarloPreviewStoppedBySaveAsWritesNothingAfterTheAnswer) {
    // Each preview image by name, with its size and time: a pass that ended after the stop would write them all.
    const auto previewImages = [](const fs::path& folder) {
        std::map<std::string, std::pair<std::uintmax_t, std::time_t>> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find("preview_MCS_") != std::string::npos) {
                found[name] = {fs::file_size(entry.path()), fs::last_write_time(entry.path())};
            }
        }
        return found;
    };
    world().monteCarlo.Nparticles = 200000000; // passes of seconds each, for minutes
    MonteCarloWidget* panel = showScatterPanel(*window);
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    ASSERT_NE(tab()->runningMonteCarlo(), nullptr);
    QTest::qWait(300);
    ModalResponder responder;
    nameTheNewProject(responder, "sg");
    responder.act(
        [](QWidget* box) {
            EXPECT_TRUE(qobject_cast<QMessageBox*>(box)->text().startsWith("A Monte Carlo preview is running."));
            for (QAbstractButton* button : qobject_cast<QMessageBox*>(box)->buttons()) {
                if (button->text() == "Stop") {
                    button->click();
                }
            }
        },
        "Work in progress");
    responder.leaveAlone("closingWaitBox");
    window->findChild<QAction*>("actionSaveAs")->trigger();
    EXPECT_TRUE(responder.waitForAll());
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(dir / "sg" / "sg.quil"));
    EXPECT_EQ(tab()->runningMonteCarlo(), nullptr) << "the save waited for the preview's end";
    const auto oldFolder = previewImages(project.parent_path());
    // Long enough for the pass under way when the question came to end, had it gone on.
    EXPECT_FALSE(QTest::qWaitFor(
        [&] { return previewImages(project.parent_path()) != oldFolder || !previewImages(dir / "sg").empty(); },
        15000));
    // File > Open starts in the new project's folder.
    EXPECT_EQ(QSettings().value("previousProject").toString(), q(dir / "sg"));
}

// Run → Yes in a project whose old images take long to delete (their deletion held here, as tens of thousands of
// images hold it); Stop; then another project opened from the start page, the wait box left with "Close
// anyway" while the deletion goes on. The questions meanwhile say what runs: the deletion, not a simulation,
// and once it was stopped a wait rather than a stop. The next project is its own: its editors usable, its edit
// asks its own question about its own images, and its Run says that the closed project's images are still being
// deleted. Those go once the deletion may go on; the next project's stay, as its question was cancelled.
TEST_F(ProjectRunsTest, AfterCloseAnywayTheNextProjectSeesNoneOfTheClosedProjectsRun) {
    const fs::path other = dir / "other" / "cylinder-insert.quil";
    fs::create_directories(other.parent_path() / "projections");
    fs::copy_file(QUILLON_EXAMPLE_PROJECT, other);
    const fs::path otherImage = other.parent_path() / "projections" / "proj_0000.tif";
    writeFile(otherImage, "image");
    openProject(*window, other); // both in the recent list
    openAnswering(QString(), QString());
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    letTheStateSettle();

    World held = world(); // shares the image-file guard of the project
    // The held deletion goes on however the test ends: the window waits for its threads when it goes.
    struct Release {
        World& held;
        ~Release() { held.setBusy(false); }
    } release{held};
    runHeldInTheDeletionOfItsOldImages(held);
    if (HasFatalFailure()) {
        return;
    }
    const QString folder = WorldAccessor::shownFolderName(world().projectionsDirectory);

    // What a close would stop, before and after Stop: the deletion goes on either way.
    const struct {
        bool stopFirst;
        QString text;
        QString goOn; // the button that goes on with the close
    } questions[] = {
        {false,
         "The previous images are being deleted before the simulation starts: 4 image(s) left in " + folder +
             ". Stopping it starts no simulation; the deletion goes on until they are gone.",
         "Stop"},
        {true,
         "A stopped simulation's previous images are still being deleted: 4 image(s) left in " + folder +
             ". The simulation will not start.",
         "Wait"},
    };
    for (const auto& question : questions) {
        SCOPED_TRACE(question.goOn.toStdString());
        if (question.stopFirst) {
            QTest::mouseClick(tab()->infoWidget()->findChild<QPushButton*>("stopSimulationButton"), Qt::LeftButton);
        }
        ModalResponder responder;
        QStringList buttons;
        responder.act(
            [&buttons, &question](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                for (QAbstractButton* button : message->buttons()) {
                    buttons << button->text();
                }
                if (question.stopFirst) {
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "close-question-during-a-stopped-deletion")));
                }
                message->button(QMessageBox::Cancel)->click();
            },
            "Work in progress");
        EXPECT_FALSE(window->closeProject()) << "Cancel keeps the project";
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, question.text);
        EXPECT_TRUE(buttons.contains(question.goOn)) << buttons.join(", ").toStdString();
    }

    {
        ModalResponder responder;
        responder.pressButtonText("Wait", "Work in progress");
        responder.pressButtonText("Close anyway");
        responder.leaveAlone("LoadingDialog");
        clickRecentProject(*window, other);
        EXPECT_TRUE(responder.waitForAll());
    }
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(other));
    letTheStateSettle();
    EXPECT_FALSE(tab()->isRunning()) << "the closed project's run is not this one's";
    EXPECT_TRUE(tab()->endsClosedProjectWork());
    EXPECT_TRUE(window->findChild<SceneWidget*>()->getProperties()->isEnabled()) << "the editors are usable";

    // Its own question, about its own images; Cancel keeps them and the setting.
    SpinBox* voltage = clickTreeThenField<SpinBox>(*window, tree()->topLevelItem(0)->child(0), "voltageSpinBox");
    ASSERT_NE(voltage, nullptr);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Simulation already generated");
        typeIntoEntry(voltage, "90");
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(
            responder.seen()[0].informativeText.contains(WorldAccessor::shownFolderName(world().projectionsDirectory)))
            << responder.seen()[0].informativeText.toStdString();
    }
    EXPECT_EQ(world().source.voltage, 80000.0);

    // Its Run waits for the closed project's images to go, and says so.
    {
        ModalResponder responder;
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "run-while-the-closed-projects-images-go")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Simulation not started");
        // Greyed for a moment once the closed project's stop left the panel, as after every stop.
        auto* run = tab()->infoWidget()->findChild<QPushButton*>("runSimulationButton");
        ASSERT_TRUE(QTest::qWaitFor([run] { return run->isEnabled(); }, 10000));
        pressRun();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.contains(q(project.parent_path()))) << "names the closed project";
    }
    EXPECT_FALSE(tab()->isRunning());

    held.setBusy(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->endsClosedProjectWork(); }, 60000));
    EXPECT_FALSE(fs::exists(project.parent_path() / "projections" / "proj_0000.tif")) << "the closed project's go";
    EXPECT_FALSE(fs::exists(project.parent_path() / "projections" / ".unfinishedRun.json"));
    EXPECT_TRUE(fs::exists(otherImage)) << "the open project's stay, as its question was cancelled";
    EXPECT_TRUE(window->findChild<SceneWidget*>()->getProperties()->isEnabled());
}

// Run → Yes, the old images' deletion held (as hundreds of thousands of images hold it); then the same project
// opened again through File > Open: Stop, and "Close anyway" while the deletion goes on. This window's stopped
// run holds the projections folder: no other program's. An edit (the copper wire's trash icon clicked, as the user
// does) says what is so, counting the images left; Cancel keeps the wire, and OK deletes it after the question of
// its own. Nothing of the open project's images can go before that deletion has ended, so the edit's deletion
// waits for its end, then runs: no notice of a writer that holds the folder.
TEST_F(ProjectRunsTest, TheSameProjectOpenedAgainAfterCloseAnywaySaysThatItsOldImagesAreStillBeingDeleted) {
    World held = world(); // shares the image-file guard of the project
    struct Release {
        World& held;
        ~Release() { held.setBusy(false); }
    } release{held};
    openAgainWhileItsOldImagesAreDeleted(held);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(window->currentProjectFile().absoluteFilePath(), q(project));
    ASSERT_TRUE(world().initialized);
    ASSERT_TRUE(tab()->endsClosedProjectWork());

    const QString text = "The previous images in " + projections() +
                         " are still being deleted for the project closed before, whose simulation was stopped: 4 "
                         "image(s) left.";
    const QString informative = "If you continue, the setting changes; the images of this project that are still "
                                "there once that has ended are deleted then.";
    const auto pressTrashIcon = [this] {
        QTreeWidgetItem* wire = tree()->topLevelItem(1)->child(0)->child(1);
        tree()->expandAll();
        ASSERT_EQ(wire->text(0), "Copper wire");
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {},
                          QPoint(tree()->header()->sectionViewportPosition(2) + tree()->header()->sectionSize(2) / 2,
                                 tree()->visualItemRect(wire).center().y()));
    };
    LogCapture log;
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel, "Images being deleted");
        pressTrashIcon();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text, text);
        EXPECT_EQ(responder.seen()[0].informativeText, informative);
    }
    letTheStateSettle();
    ASSERT_EQ(world().sampleComponents[0].sampleSubComponents.size(), 2u) << "Cancel keeps the wire";
    {
        ModalResponder responder;
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "images-being-deleted-for-the-closed-project")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Images being deleted");
        responder.press(QDialogButtonBox::Ok);
        pressTrashIcon();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 2u);
        EXPECT_EQ(responder.seen()[0].text, text);
        EXPECT_EQ(responder.seen()[1].text, "Seleted items will be delete");
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(world().sampleComponents[0].sampleSubComponents.size(), 1u) << "OK deletes the wire";
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::info),
                         "The deletion of the images waits for the end of the work that uses their folders"));
    EXPECT_EQ(imagesLeft(), 6) << "nothing deleted while the closed project's deletion waits";

    ModalResponder noNotice; // no "Images not deleted": the edit's deletion waits for the folder
    held.setBusy(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->endsClosedProjectWork(); }, 60000));
    ASSERT_TRUE(window->waitForDeletions(30000));
    EXPECT_EQ(imagesLeft(), 0);
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(),
                         "Removing image files in " + (project.parent_path() / "reconstructions").string()),
              2)
        << "the closed project's deletion, then the open project's";
    EXPECT_TRUE(noNotice.seen().empty());
}

// The same project opened again after "Close anyway" while its old images are deleted (held, as hundreds of
// thousands of images hold it), then File > Quit: the window stays, saying that Quillon ends once that deletion
// has, counting what is left, and what Quit now does. Left to wait, the deletion ends and the box and the window
// close by themselves, nothing left. Quit now stops the deletion where it is: the images it had not deleted stay
// with the folder's record of it, and the next start says so and offers to finish it.
TEST_F(ProjectRunsTest, QuitWaitsForTheDeletionOfTheClosedProjectsImagesOrStopsItAndTheNextStartOffersToFinishIt) {
    for (const bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waited for" : "Quit now");
        World held = world(); // shares the image-file guard of the project
        struct Release {
            World& held;
            ~Release() { held.setBusy(false); }
        } release{held};
        openAgainWhileItsOldImagesAreDeleted(held);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(tab()->endsClosedProjectWork());

        {
            ModalResponder responder;
            responder.act(
                [&held, wait](QWidget* box) {
                    auto* message = qobject_cast<QMessageBox*>(box);
                    EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "quit-waits-for-the-deletion")));
                    if (wait) {
                        held.setBusy(false); // the deletion goes on: the box closes by itself at its end
                        return;
                    }
                    for (QAbstractButton* button : message->buttons()) {
                        if (button->text() == "Quit now") {
                            button->click();
                        }
                    }
                },
                "Quillon");
            window->findChild<QAction*>("actionQuit")->trigger();
            EXPECT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].text, "Quillon ends once this has ended:\nThe previous images in " +
                                                    projections() +
                                                    " are still being deleted for the project closed before, whose "
                                                    "simulation was stopped: 4 image(s) left.");
            EXPECT_EQ(responder.seen()[0].informativeText,
                      "Quit now stops the deletions: the images they have not deleted yet stay on disk, and Quillon "
                      "offers to delete them when their project is opened again.");
        }
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([] { return runningWorkerThreads() == 0; }, wait ? 60000 : 10000))
            << "a stopped deletion ends at once, though the images are still held";
        EXPECT_EQ(imagesLeft(), wait ? 0 : 6);
        EXPECT_EQ(fs::exists(project.parent_path() / "projections" / ".unfinishedRun.json"), !wait);

        // The next start.
        window.reset();
        held.setBusy(false);
        window = std::make_unique<MainWindow>(QUILLON_RESOURCES_DIR);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        {
            ModalResponder responder;
            responder.leaveAlone("LoadingDialog");
            if (!wait) {
                responder.pressButtonText("Delete them", "Unfinished run");
            }
            clickRecentProject(*window, project);
            EXPECT_TRUE(responder.waitForAll());
            if (!wait) {
                ASSERT_EQ(responder.seen().size(), 1u);
                EXPECT_EQ(responder.seen()[0].text,
                          "A deletion of the images in " + projections() + " did not finish.");
                EXPECT_TRUE(responder.seen()[0].informativeText.startsWith(
                    "The folder still holds 2 of the 2 projections, 1 of the 1 reference images and 1 of the 1 dark "
                    "images it was deleting.\n\n"))
                    << responder.seen()[0].informativeText.toStdString();
            }
        }
        letTheStateSettle();
        EXPECT_EQ(imagesLeft(), 0);
        EXPECT_FALSE(fs::exists(project.parent_path() / "projections" / ".unfinishedRun.json"));
        writeRunImages(); // for the next round
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        openAnswering(QString(), QString());
        letTheStateSettle();
    }
}

// Another Quillon (a process of its own) deletes the old images of the project's folder: opening the project says
// so, with the count that deletion gives, and Run is refused naming it, not a simulation that writes there.
TEST_F(ProjectRunsTest, AnotherQuillonsDeletionInTheFolderIsSaidWhenTheProjectOpensAndByItsRun) {
    ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
    const std::string lockFile = (project.parent_path() / "projections" / ".QuillonCmd.lock").string();
    ChildLockHolder other(lockFile);
    writeFile(lockFile, "Quillon-deletion " + std::to_string(other.pid()) + " 812345\n");
    const QString deletion =
        "A deletion of old images by Quillon is under way in " + projections() + ": at most 812345 image(s) left.";
    {
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        responder.act(
            [](QWidget* box) {
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "another-quillons-deletion")));
                qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
            },
            "Images being deleted");
        clickRecentProject(*window, project);
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text,
                  deletion + "\nUntil it has ended, a simulation of this project is refused, and this window deletes "
                             "none of its images.");
    }
    letTheStateSettle();
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Simulation error");
        pressRun();
        EXPECT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].text.toStdString(),
                  (deletion + "\nWait for it to end or choose another projections directory.").toStdString());
    }
    EXPECT_FALSE(tab()->isRunning());
    EXPECT_EQ(imagesLeft(), 6);
}

// The example as QuillonCmd refuses it (8 × 8 pixels of 4.8 mm, 4 views: the open beam gives a pixel 3.3e7
// counts, every reference pixel saturated), saved so and opened with the images of an earlier run on disk. Run
// says why in a box, in QuillonCmd's words, and asks, saves, writes and deletes nothing: every folder lists what
// it did, the project file is as it was. The preview says the same in place of its image.
TEST_F(ProjectRunsTest, ASetUpQuillonCmdRefusesIsRefusedByRunWithNothingWrittenOrDeleted) {
    ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
    QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(project))).object();
    json.remove("hash");
    json.insert("width", 8);
    json.insert("height", 8);
    json.insert("n", 4);
    QJsonObject screen = json.value("screen").toObject();
    for (const char* key : {"pixelSize", "pixelSize_X", "pixelSize_Y"}) {
        screen.insert(key, 4.8e-3);
    }
    json.insert("screen", screen);
    json.insert("hash", QString::fromStdString(projectFileHash(json)));
    writeFile(project, QJsonDocument(json).toJson().toStdString());
    EXPECT_TRUE(openAnswering(QString(), QString()).empty());
    ASSERT_EQ(world().width, 8);
    waitForOpeningPreview(*window);
    const std::string refusal =
        "Every pixel of the reference images would hold the same value: the open beam gives a pixel 3.31622e+07 "
        "counts above a dark offset of 200 counts and a dark current of 32.5 counts (saturation at 65535 counts, "
        "noise of 2804.13 counts), saturated everywhere: the images would hold no signal. The settings that make "
        "it: source.type = 1, ";
    const auto folders = [this] {
        std::vector<std::set<std::string>> listed;
        for (const char* folder : {"", "projections", "reconstructions", "tmp"}) {
            listed.push_back(fileNamesIn(project.parent_path() / folder));
        }
        return listed;
    };
    const std::vector<std::set<std::string>> before = folders();
    const QByteArray file = projectFileMd5();

    LogCapture log;
    ModalResponder responder;
    responder.act(
        [](QWidget* box) {
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "run-refused")));
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        },
        "Simulation refused");
    pressRun();
    ASSERT_TRUE(responder.waitForAll());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 120000));
    QTest::qWait(200); // a question would come from the event loop
    ASSERT_EQ(responder.seen().size(), 1u);
    const std::string text = responder.seen()[0].text.toStdString();
    EXPECT_EQ(text.rfind("The simulation was not started: nothing was written or deleted.\n\n" + refusal, 0), 0u)
        << text;
    const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [&](const std::string& line) { return line.rfind(refusal, 0) == 0; }));
    EXPECT_EQ(folders(), before) << "nothing written or deleted";
    EXPECT_EQ(imagesLeft(), 6);
    EXPECT_EQ(projectFileMd5(), file) << "the project not saved";

    // The preview, asked from the Projections tab, says it in place of its image.
    tab()->showPreviewPage();
    QTest::mouseClick(tab()->infoWidget()->findChild<QPushButton*>("refreshPreviewButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->_isActive(); }, 60000));
    const QLabel* message = tab()->viewer()->messageWidget();
    EXPECT_TRUE(message->text().startsWith("No preview: a simulation of this set-up would be refused.\n" +
                                           QString::fromStdString(refusal)))
        << message->text().toStdString();
    QTest::qWait(100);
    EXPECT_TRUE(childDiffersFromBackground(saveScreenshot(tab(), "refused-preview"), tab(), message));
    EXPECT_EQ(folders(), before) << "the preview wrote nothing";
}

// The example with an exposure of 10 µs typed into the acquisition editor (a scan of 32 × 32 pixels kept short):
// its open beam gives a pixel 0.65 counts, below the dark noise. Run says so in the log and in the notice under the
// Projections tab's controls, in QuillonCmd's words, and the run goes on to its end, its render taking the sample's
// place in the views (its footprint) from its checks.
TEST_F(ProjectRunsTest, ALowCountRunSaysQuillonCmdsWarningsInTheLogAndTheNoticeAndRuns) {
    setSmallScan(world(), 32, 32, 4);
    world().autoPreview = false; // a preview after the edit would find the sample's place for itself
    SpinBox* exposure = clickTreeThenField<SpinBox>(*window, tree()->topLevelItem(0), "exposureSpinBox");
    ASSERT_NE(exposure, nullptr);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Simulation already generated"); // the example's images go
        retypeEntry(exposure, "10 µs");
        EXPECT_TRUE(responder.waitForAll());
    }
    letTheStateSettle();
    ASSERT_DOUBLE_EQ(world().exposureTime, 1e-5);
    const std::vector<std::string> expected = {
        "The open beam gives a pixel 0.648163 counts, below the dark noise of 9.75 counts: the sample will hardly be "
        "seen in the images. The settings that make it: source.type = 1, ",
        "The open beam gives a pixel less than one count: 0.648163 counts above a dark offset of 200 counts and a "
        "dark current of 0.00065 counts (saturation at 65535 counts, noise of 9.75788 counts): the sample will "
        "hardly be seen in the images. The settings that make it: source.type = 1, "};
    QLabel* notice = tab()->runWarningsLabel();
    LogCapture log;
    const std::uint64_t footprints = sampleFootprintsMade();
    {
        ModalResponder noQuestion; // the folder holds no image any more
        pressRun();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 300000));
        EXPECT_TRUE(noQuestion.seen().empty());
    }
    // Where the sample lies in every view is found once, by the run's checks, and its render takes it.
    EXPECT_EQ(sampleFootprintsMade() - footprints, 1u);
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation done"), 1);
    EXPECT_TRUE(fs::exists(project.parent_path() / "projections" / "proj_0003.tif"));
    ASSERT_TRUE(notice->isVisible());
    const QStringList said = notice->text().split('\n');
    const std::vector<std::string> logged = log.messages(boost::log::trivial::warning);
    for (const std::string& words : expected) {
        EXPECT_EQ(std::count_if(said.begin(), said.end(),
                                [&](const QString& line) { return line.toStdString().rfind(words, 0) == 0; }),
                  1)
            << words << "\n"
            << notice->text().toStdString();
        // The same line in the log, every word of it.
        const auto line = std::find_if(said.begin(), said.end(),
                                       [&](const QString& l) { return l.toStdString().rfind(words, 0) == 0; });
        ASSERT_NE(line, said.end());
        EXPECT_TRUE(contains(logged, line->toStdString())) << line->toStdString();
    }
    QTest::qWait(100);
    const QImage shot = saveScreenshot(tab(), "low-count-run-warnings");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab(), notice));
}

// A scan whose views partly repeat (720 typed into the acquisition editor's range, over 4 views) runs, and the run
// says so where it starts, in QuillonCmd's words: in the log and in the notice under the Projections tab's
// controls, which stays until an edit of the set-up, and is said again whenever the project is opened with the
// run's images on disk; an edit that takes the cause away deletes them, and the notice goes for good.
TEST_F(ProjectRunsTest, ARunSaysWhatQuillonCmdWarnsOfInItsLogAndOnTheProjectionsTab) {
    setSmallScan(world(), 32, 32, 4);
    SpinBox* range = clickTreeThenField<SpinBox>(*window, tree()->topLevelItem(0), "angleRangeSpinBox");
    ASSERT_NE(range, nullptr);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Simulation already generated"); // the example's images go
        typeIntoEntry(range, "720");
        EXPECT_TRUE(responder.waitForAll());
    }
    letTheStateSettle();
    ASSERT_EQ(world().angleRange, 720.0);
    const std::string warning =
        "Setting angleRange = 720: the scan takes its n = 4 views at 2 angles only, each view from view 2 on a whole "
        "number of turns past the view 2 before it (view 2 repeats view 0): each radiograph taken 2 times, alike but "
        "for their noise; if 4 angles are meant, give the arc the views cover in degrees (360 for a whole turn).";
    // The 32 × 32 detector sees the middle of the cylinder, not its copper wire: QuillonCmd says that too.
    const std::string wireOutOfView =
        "No triangle of the objects Copper wire falls on the detector or within the reach of the blurs and fringes "
        "past its borders (10, 10, 10 and 10 pixels left, right, top and bottom) in any view of the run (what lies "
        "beyond the detector or behind the source is in no image, and a sub-component shows only inside its "
        "parent): they are in none of the images. Look at the objects' scale and translation, and at d0 and d1";
    const std::string said = warning + "\n" + wireOutOfView;
    QLabel* notice = tab()->runWarningsLabel();
    EXPECT_FALSE(notice->isVisible()) << "nothing said before a run";

    LogCapture log;
    {
        ModalResponder noQuestion; // the folder holds no image any more
        pressRun();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 300000));
        EXPECT_TRUE(noQuestion.seen().empty());
    }
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::warning), warning));
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::warning), wireOutOfView));
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), said);
    QTest::qWait(100);
    const QImage shot = saveScreenshot(tab(), "run-warnings-on-the-projections-tab");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab(), notice));

    // Opened again, twice: the images on disk were made under the warning, whose cause is still set.
    for (const char* opening : {"opened again", "opened once more"}) {
        SCOPED_TRACE(opening);
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        EXPECT_TRUE(openAnswering(QString(), QString()).empty());
        ASSERT_EQ(world().angleRange, 720.0);
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab());
        ASSERT_TRUE(QTest::qWaitFor([notice] { return notice->isVisible(); }, 5000));
        EXPECT_EQ(notice->text().toStdString(), said);
    }
    QTest::qWait(100);
    const QImage reopened = saveScreenshot(tab(), "run-warnings-when-opened-again");
    EXPECT_TRUE(childDiffersFromBackground(reopened, tab(), notice));

    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Simulation already generated"); // the run's images go
        typeIntoEntry(clickTreeThenField<SpinBox>(*window, tree()->topLevelItem(0), "angleRangeSpinBox"), "360");
        EXPECT_TRUE(responder.waitForAll());
    }
    letTheStateSettle();
    EXPECT_FALSE(notice->isVisible()) << "said of the set-up the run had";
    window->save();
    ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
    EXPECT_TRUE(openAnswering(QString(), QString()).empty());
    window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab());
    QTest::qWait(100);
    EXPECT_FALSE(notice->isVisible()) << "no image on disk";
}

// Every question whose answer deletes the images of the projections folder holds the folder while it is up:
// QuillonCmd started on the project meanwhile, as from a terminal, is refused, naming the question and the window
// that asks it (or, while this window's run writes there, that run), and writes nothing; the answer then acts on
// the images the question counted, and the folder is free again. A run that ended while the box was up would
// otherwise lose its whole series to "Delete them". Reconstruct's question deletes nothing and holds nothing: a
// simulation may take the folder while it is up.
TEST_F(ProjectRunsTest, WhileAQuestionAboutTheImagesIsUpQuillonCmdIsRefusedAndTheAnswerActsOnWhatItCounted) {
    const World opened = world();
    const std::string folder = opened.projectionsDirectory;
    const auto reopenWith = [&](UnfinishedRun record) {
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        writeRunImages();
        ASSERT_TRUE(markUnfinishedRun(folder, record));
    };
    const auto answer = [](QWidget* box, const QString& text) {
        for (QAbstractButton* button : qobject_cast<QMessageBox*>(box)->buttons()) {
            if (button->text().remove('&') == text) {
                button->click();
            }
        }
    };
    const std::string questionRefusal = refusalForAQuestion(project);
    const std::string runRefusal =
        "A simulation of Quillon is writing into the projections folder " + commandLineFolder(project);
    const struct {
        const char* name;
        std::function<void()> setUp;
        std::function<void()> ask;
        QString title;
        QString answer;
        std::string refusal; // empty: the folder is free while the question is up
        int imagesLeft;
    } cases[] = {
        {"a killed run's images at opening, deleted",
         [&] { reopenWith(UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, opened)); },
         [&] { clickRecentProject(*window, project); }, "Unfinished run", "Delete them", questionRefusal, 0},
        {"an unfinished deletion's images at opening, kept",
         [&] { reopenWith(UnfinishedRun::deletionOf(seriesWritten(opened))); },
         [&] { clickRecentProject(*window, project); }, "Unfinished run", "Keep them", questionRefusal, 6},
        {"a reconstruction of a killed run's images, not started",
         [&] {
             // Kept when the project opened: its whole series is offered for a reconstruction.
             UnfinishedRun kept = UnfinishedRun::of(OutputFolderUser::CommandLineSimulation, opened);
             kept.kept = true;
             ASSERT_NO_FATAL_FAILURE(reopenWith(kept));
             writeWholeSeries(opened);
             EXPECT_TRUE(openAnswering(QString(), QString()).empty());
         },
         [&] {
             window->findChild<QTabWidget*>("tabWidget")
                 ->setCurrentWidget(window->findChild<QWidget*>("reconstructionTab"));
             QTest::mouseClick(window->findChild<QPushButton*>("startVolumeReconstructionButton"), Qt::LeftButton);
         },
         "Unfinished run", "No", "", 6},
        {"a run's question about the files there, not run", [] {}, [&] { pressRun(); }, "Warning!", "No",
         questionRefusal, 6},
        {"closing during a run, not closed",
         [&] {
             world().n = 900; // a run of minutes
             ModalResponder responder;
             responder.press(QDialogButtonBox::Yes, "Warning!");
             pressRun();
             ASSERT_TRUE(responder.waitForAll());
             ASSERT_TRUE(QTest::qWaitFor([this] { return tab()->_isActive(); }, 120000));
         },
         [&] { window->close(); }, "Work in progress", "Cancel", runRefusal, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.setUp());
        CommandLineRun other;
        ModalResponder responder;
        responder.leaveAlone("LoadingDialog");
        responder.act(
            [&](QWidget* box) {
                const int before = imagesLeft();
                if (!c.refusal.empty()) {
                    other = runQuillonCmd(project);
                } else {
                    // The lock every run of either program takes first.
                    EXPECT_FALSE(outputFolderHeld(folder));
                    const OutputFolderLock run(folder, FileLock::Create::IfMissing,
                                               OutputFolderUser::CommandLineSimulation);
                    EXPECT_TRUE(run.held()) << "a simulation may start while the question is up";
                }
                // This window's run goes on under its question.
                if (c.imagesLeft >= 0) {
                    EXPECT_EQ(imagesLeft(), before) << "nothing written or deleted while the question is up";
                }
                const std::string shot = "question-holds-the-folder-" + std::to_string(&c - cases + 1);
                EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, QString::fromStdString(shot))));
                answer(box, c.answer);
            },
            c.title);
        c.ask();
        ASSERT_TRUE(responder.waitForAll(60000));
        if (!c.refusal.empty()) {
            EXPECT_EQ(other.status, 255) << other.output;
            EXPECT_NE(other.output.find(c.refusal), std::string::npos) << other.output;
        }
        letTheStateSettle();
        if (c.imagesLeft < 0) {
            EXPECT_TRUE(tab()->isRunning()) << "Cancel keeps the run";
            WorldAccessor::emitStopSimulation();
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab()->isRunning(); }, 120000));
            letTheStateSettle();
            world().n = opened.n;
            continue;
        }
        EXPECT_EQ(imagesLeft(), c.imagesLeft);
        EXPECT_FALSE(outputFolderHeld(folder)) << "the folder is free once the answer is acted on";
    }
}

// The radiographs that a run of the scan left when it was stopped, kept when the project opens again, were made
// under the run's warnings too: the notice says them. The images of another scan in the folder say nothing.
TEST_F(ProjectRunsTest, TheImagesOfAnUnfinishedRunOfTheScanBringBackItsWarnings) {
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Simulation already generated"); // the example's images go
        typeIntoEntry(clickTreeThenField<SpinBox>(*window, tree()->topLevelItem(0), "angleRangeSpinBox"), "720");
        EXPECT_TRUE(responder.waitForAll());
    }
    letTheStateSettle();
    window->save();
    const World opened = world();
    ASSERT_EQ(opened.angleRange, 720.0);
    const std::vector<std::string> warnings = opened.runWarnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Setting angleRange = 720: the scan takes its n = 90 views at 45 angles only", 0), 0u)
        << warnings[0];
    const struct {
        const char* name;
        int runProjections; // of the run the folder's record tells of
        bool said;
    } cases[] = {{"a run of the scan", 90, true}, {"a run of another scan", 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(closeToTheStartPage());
        writeRunImages(); // two of the radiographs, one reference and one dark image
        World stopped = opened;
        stopped.n = c.runProjections;
        ASSERT_TRUE(markUnfinishedRun(opened.projectionsDirectory,
                                      UnfinishedRun::of(OutputFolderUser::DesktopSimulation, stopped)));
        const std::vector<ModalResponder::Dialog> seen = openAnswering("Unfinished run", "Keep them");
        ASSERT_EQ(seen.size(), 1u);
        window->findChild<QTabWidget*>("tabWidget")->setCurrentWidget(tab());
        QLabel* notice = tab()->runWarningsLabel();
        // Judged off the window's thread: said once that ends.
        QTest::qWait(100);
        if (c.said) {
            EXPECT_TRUE(QTest::qWaitFor([notice] { return notice->isVisible(); }, 10000));
        }
        EXPECT_EQ(notice->isVisible(), c.said);
        if (c.said) {
            EXPECT_EQ(notice->text().toStdString(), warnings[0]);
            const QImage shot = saveScreenshot(tab(), "run-warnings-of-an-unfinished-run");
            EXPECT_TRUE(childDiffersFromBackground(shot, tab(), notice));
        }
    }
}

} // namespace
