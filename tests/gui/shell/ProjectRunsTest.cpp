// The main window's runs and the project's files on disk, on the bundled example driven as a user drives it: a
// run writes nothing, the project file neither, before the user agreed to lose the images on disk; the images
// of a run that did not finish are said to be so when the project opens again, deleted or kept as the user
// chooses, and never reconstructed in silence; a Monte Carlo preview stopped by a save under a new name writes
// nothing afterwards, in the old folder or the new one.

#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"

#include "ExampleProjectFixture.h"

#include "image/ImageFileUtils.h"
#include "image/MemoryImageUtils.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "world/ImageFileNames.h"
#include "world/UnfinishedRun.h"

#include <QAction>
#include <QCryptographicHash>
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

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <map>
#include <memory>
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

// What a run killed at any stage leaves (the record its chain writes, the images it wrote, the lock free):
// opened again from the start page, the project says that the run did not finish and what its images lack.
// "Delete them" deletes them with the reconstructions and temporary images; "Keep them" keeps them, is not asked
// again, says it above the radiographs browsed and asks before a reconstruction of them.
TEST_F(ProjectRunsTest, AnInterruptedRunIsSaidWhenTheProjectOpensAgainAndItsImagesGoOrStay) {
    const World opened = world();
    const std::string folder = opened.projectionsDirectory;
    // Every radiograph, reference and dark image of the scan, as the render leaves them before the scatter.
    const auto writeWholeSeries = [&opened, &folder] {
        MemoryImagePtr image = createMemoryImage(FLOAT32, opened.width, opened.height, 1);
        auto* pixels = static_cast<float*>(image->getRawDataPtr(0, 0));
        std::fill(pixels, pixels + static_cast<std::ptrdiff_t>(opened.width) * opened.height, 1000.0f);
        const std::pair<const char*, int> series[] = {
            {"proj_", opened.n}, {"ref_", opened.Nrefs}, {"dark_", opened.Ndarks}};
        for (const auto& [prefix, count] : series) {
            for (int i = 0; i < count; ++i) {
                writeToTiffFile(fs::path(folder) / imageSeriesFileName(prefix, i, ".tif"), *image);
            }
        }
    };
    const QString opening = "The last simulation run into " + projections();
    const struct {
        const char* name;
        RunStage stage;
        bool wholeSeries;
        const char* answer;
        QString text;
        QString lacking;
        int projectionImages; // named by the question
        int imagesLeft;
    } cases[] = {
        {"killed during the render, deleted", RunStage::Render, false, "Delete them",
         opening + " did not finish: it stopped while its radiographs were computed.",
         "The folder holds 2 of its 90 projections, 1 of its 10 reference images and 1 of its 5 dark images, none with "
         "its scatter.",
         4, 0},
        {"killed during the Monte Carlo stage, kept", RunStage::MonteCarlo, true, "Keep them",
         opening + " did not finish: it stopped during the Monte Carlo stage.", "Its 90 projection(s) hold no scatter.",
         105, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ModalResponder noQuestion;
            ASSERT_TRUE(window->closeProject());
            window->showNoProject(); // the start page, its entry of the project enabled
        }
        writeRunImages();
        if (c.wholeSeries) {
            writeWholeSeries();
        }
        World killed = opened;
        killed.scatterSimulationEnabled = true;
        UnfinishedRun run = UnfinishedRun::of(OutputFolderUser::DesktopSimulation, killed);
        run.stage = c.stage;
        ASSERT_TRUE(markUnfinishedRun(folder, run));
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
            EXPECT_TRUE(details.endsWith("Images to delete:\nProjections: " + QString::number(c.projectionImages) +
                                         " image(s) in " + projections() + "\nReconstructions: 1 image(s) in " +
                                         q(project.parent_path() / "reconstructions") +
                                         "\nTemporary images: 1 image(s) in " + q(project.parent_path() / "tmp")))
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
    responder.act([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("projectNameEdit")->setText("sg");
        QTimer::singleShot(0, dialog->findChild<QPushButton*>("okButton"), &QPushButton::click);
    });
    responder.chooseFile(q(dir.path()));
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

} // namespace
