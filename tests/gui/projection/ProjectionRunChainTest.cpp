#include "HeldProjectionWidget.h"
#include "ProjectionTestWorld.h"

#include "interface/projection/ProjectionDisplay.h"
#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/workers/MergeWorker.h"
#include "interface/workers/MonteCarloWorker.h"
#include "interface/workers/RendererWorker.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"

#include "core/Utilities.h"
#include "support/FrozenFolder.h"
#include "support/LogCapture.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "support/TypedEntry.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/FilterSettings.h"
#include "world/ImageFileNames.h"
#include "world/ImageType.h"
#include "world/OutputFolderLock.h"

#include <glm/gtc/matrix_transform.hpp>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

TEST(RunProgress, SumsTheImagesOfAllThreeSeries) {
    struct Case {
        int step, sum;
        double runTime;
        int done, percent, remaining;
    };
    // n = 300 projections, 30 references, 30 darks: 360 images.
    const Case cases[] = {
        {0, 1, 1.0, 1, 0, 359},      {0, 150, 60.0, 150, 41, 84}, {1, 10, 120.0, 310, 86, 19},
        {2, 30, 144.0, 360, 100, 0}, {-1, 3, 3.0, 3, 0, 357},
    };
    for (const Case& c : cases) {
        const RenderProgress progress = renderProgress({300, 30, 30}, c.step, c.sum, c.runTime, 0);
        EXPECT_EQ(progress.done, c.done) << c.step << " " << c.sum;
        EXPECT_EQ(progress.percent, c.percent) << c.step << " " << c.sum;
        EXPECT_EQ(progress.remainingSeconds, c.remaining) << c.step << " " << c.sum;
    }
}

TEST(RunProgress, NeverGoesBackWhenReportsArriveOutOfOrder) {
    // Rendering threads report in any order: a report of fewer images done keeps the figure reached.
    const std::vector<std::pair<int, int>> reports = {{0, 1}, {0, 3}, {0, 2}, {0, 4}, {1, 1}, {0, 4}, {2, 1}, {1, 1}};
    int done = 0;
    int lastPercent = 0;
    for (const auto& [step, sum] : reports) {
        const RenderProgress progress = renderProgress({4, 1, 1}, step, sum, 1.0, done);
        EXPECT_GE(progress.percent, lastPercent) << step << " " << sum;
        lastPercent = progress.percent;
        done = progress.done;
    }
    EXPECT_EQ(lastPercent, 100);
}

class ProjectionRunChainTest : public ProjectionTestWorld {
protected:
    void SetUp() override {
        ProjectionTestWorld::SetUp();
        tab.setWorld(&world);
        tab.hold = true;
        tab.fake = true;
        finished = std::make_unique<QSignalSpy>(&tab, &ProjectionWidget::finished);
        computed = std::make_unique<QSignalSpy>(&tab, &ProjectionWidget::projectionsComputed);
        processing = std::make_unique<QSignalSpy>(&tab, &ProjectionWidget::processing);
        deletions = std::make_unique<QSignalSpy>(WorldAccessor::instance(), &WorldAccessor::onDeleteProjections);
    }
    void TearDown() override { tab.drain(); }

    // The run started, its render held back in an idle thread whose signals the test plays. The render comes
    // once the run's checks have ended, and into a filled folder once the old images are deleted.
    RendererWorker* startRun() {
        QMetaObject::invokeMethod(tab.infoWidget(), "onRunSimulation");
        EXPECT_TRUE(QTest::qWaitFor([this] { return tab.runningRenderer() != nullptr || !tab.isRunning(); }, 60000));
        tab.startHeld();
        return tab.runningRenderer();
    }

    // A run that must not start: its one message, answered with `answer`, has this title and, when one is
    // given, a text beginning with `textStart`.
    void expectRunRefused(QDialogButtonBox::StandardButton answer, const QString& title,
                          const QString& textStart = QString()) {
        ModalResponder responder;
        responder.press(answer);
        EXPECT_EQ(startRun(), nullptr);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, title);
        if (!textStart.isEmpty()) {
            EXPECT_TRUE(responder.seen()[0].text.startsWith(textStart));
        }
    }

    // A run with scatter brought to `stage` (0 render, 1 Monte Carlo, 2 merge), whose worker then runs idle;
    // the signal counts start afresh.
    bool runToStage(int stage) {
        finished->clear();
        computed->clear();
        deletions->clear();
        world.scatterSimulationEnabled = true;
        RendererWorker* render = startRun();
        if (!render || stage == 0) {
            return render != nullptr;
        }
        emit render->finished(false);
        tab.startHeld();
        MonteCarloWorker* monteCarlo = tab.runningMonteCarlo();
        if (!monteCarlo || stage == 1) {
            return monteCarlo != nullptr;
        }
        emit monteCarlo->finished(false);
        tab.startHeld();
        return tab.runningMerge() != nullptr;
    }

    // The worker of a stage (0 render, 1 Monte Carlo, 2 merge) ends as a cancelled or a finished job of its own.
    void endStage(int stage, bool cancelled) {
        if (stage == 0) {
            emit tab.runningRenderer()->finished(cancelled);
        } else if (stage == 1) {
            emit tab.runningMonteCarlo()->finished(cancelled);
        } else {
            emit tab.runningMerge()->finished(cancelled);
        }
    }

    void expectStopped() {
        EXPECT_EQ(finished->size(), 1);
        EXPECT_EQ(computed->size(), 0);
        EXPECT_EQ(deletions->size(), 1);
        EXPECT_FALSE(world.isBusy());
        EXPECT_FALSE(tab.isRunning());
        EXPECT_FALSE(tab.isShowingSimulatedProjections());
        EXPECT_EQ(tab.infoWidget()->findChild<QStackedWidget*>("stackedSimuForm")->currentIndex(), 0);
    }

    // The image the tab shows once the readers it started have ended (the held ones are let go): null when
    // it shows none.
    MemoryImagePtr shownImage(QSignalSpy& shown) {
        // A read's image reaches the tab before its end does: both are queued to the tab in that order.
        EXPECT_TRUE(tab.finishImageReads());
        return shown.isEmpty() ? nullptr : shown.last()[0].value<MemoryImagePtr>();
    }

    // A run into the filled folder, Yes to its question: the busy flag, taken by another deletion as the
    // question is answered, holds the run's deletion on its own thread while the GUI thread goes on, until the
    // test clears it.
    void startRunWithTheDeletionHeld() {
        ModalResponder responder;
        responder.act([this](QWidget* box) {
            ASSERT_TRUE(world.acquireBusy());
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
        });
        QMetaObject::invokeMethod(tab.infoWidget(), "onRunSimulation");
        EXPECT_TRUE(responder.waitForAll()); // asked once the images are counted
        ASSERT_EQ(responder.seen().size(), 1u);
    }

    void pressStop() {
        QPushButton* stop = tab.infoWidget()->findChild<QPushButton*>("stopSimulationButton");
        QTest::mousePress(stop, Qt::LeftButton);
        QTest::mouseRelease(stop, Qt::LeftButton);
    }

    static float firstPixel(const MemoryImagePtr& image) {
        return image ? *static_cast<const float*>(image->getRawDataPtr(0, 0)) : -1.0f;
    }

    HeldProjectionWidget tab;
    std::unique_ptr<QSignalSpy> finished, computed, processing, deletions;
};

TEST_F(ProjectionRunChainTest, RenderAloneEndsDoneAndHoldsTheBusyFlagMeanwhile) {
    RendererWorker* render = startRun();
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(world.isBusy());
    EXPECT_EQ(processing->size(), 1);
    QSignalSpy progress(WorldAccessor::instance(), &WorldAccessor::onSimulationProgress);
    emit render->progress(0, 1, 4, 0.5, 0);
    emit render->progress(0, 1, 1, 0.5, 1);
    ASSERT_EQ(progress.size(), 2);
    EXPECT_EQ(progress[0][0].toString(), "Computing projections");
    EXPECT_EQ(progress[0][1].toDouble(), 16.0); // 1 of 6
    EXPECT_EQ(progress[1][0].toString(), "Computing reference images");
    EXPECT_EQ(progress[1][1].toDouble(), 83.0); // 5 of 6
    emit render->finished(false);
    EXPECT_EQ(tab.runningRenderer(), nullptr);
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(computed->size(), 1);
    EXPECT_EQ(deletions->size(), 0);
    EXPECT_FALSE(world.isBusy());
    EXPECT_TRUE(tab.isShowingSimulatedProjections());
}

TEST_F(ProjectionRunChainTest, DuringARunTheViewerShowsAFewRadiographsASecondTheNewestLast) {
    world.n = 40;
    RendererWorker* render = startRun();
    ASSERT_NE(render, nullptr);
    // No file is written: each radiograph the tab asks for names itself in the viewer's message.
    const QLabel* message = tab.viewer()->messageWidget();
    const auto shown = [message](int index) {
        return message->text().endsWith(QString::fromStdString(imageSeriesFileName("proj_", index, ".tif")));
    };
    for (int i = 0; i < 20; ++i) {
        emit render->progress(i, i + 1, world.n, 0.01, 0);
    }
    EXPECT_TRUE(shown(0)) << "the first radiograph at once, not every later one";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(19); }, 2 * ProjectionWidget::runImageIntervalMs))
        << "the newest one next, within the interval";
    emit render->progress(20, 21, world.n, 0.01, 0);
    EXPECT_TRUE(shown(19)) << "not before the interval has passed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(20); }, 2 * ProjectionWidget::runImageIntervalMs));
    emit render->finished(false);
}

TEST_F(ProjectionRunChainTest, ScatterRunGoesThroughTheThreeStagesUnderOneBusyFlag) {
    LogCapture log;
    world.scatterSimulationEnabled = true;
    emit startRun()->finished(false);
    tab.startHeld();
    MonteCarloWorker* monteCarlo = tab.runningMonteCarlo();
    ASSERT_NE(monteCarlo, nullptr);
    EXPECT_TRUE(monteCarlo->fullTomography);
    EXPECT_FALSE(monteCarlo->drawPhotons);
    EXPECT_TRUE(world.isBusy());
    EXPECT_EQ(processing->size(), 2);
    emit monteCarlo->finished(false);
    tab.startHeld();
    MergeWorker* merge = tab.runningMerge();
    ASSERT_NE(merge, nullptr);
    EXPECT_EQ(tab.runningMonteCarlo(), nullptr);
    EXPECT_TRUE(world.isBusy());
    EXPECT_EQ(finished->size(), 0);
    emit merge->finished(false);
    EXPECT_EQ(tab.runningMerge(), nullptr);
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(computed->size(), 1);
    EXPECT_FALSE(world.isBusy());
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation done"), 1);
}

TEST_F(ProjectionRunChainTest, APreviewNeverCancelsARunAndTheGuardsAskWhetherToStopIt) {
    RendererWorker* render = startRun();
    ASSERT_NE(render, nullptr);
    EXPECT_TRUE(WorldAccessor::isSimulationRunning());
    tab.makePreview(); // what the state timer does after an edit
    EXPECT_EQ(tab.runningRenderer(), render);
    EXPECT_TRUE(tab.isRunning());
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel);
        EXPECT_FALSE(WorldAccessor::confirmProjectionsDeletion(world));
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation running");
    }
    emit render->finished(false);
    EXPECT_EQ(computed->size(), 1);
    EXPECT_FALSE(WorldAccessor::isSimulationRunning());
}

TEST_F(ProjectionRunChainTest, CancelAtEachStageStopsTheRunAndAsksForTheDeletion) {
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(runToStage(stage));
        endStage(stage, true);
        expectStopped();
        EXPECT_EQ(tab.runningMonteCarlo(), nullptr);
        EXPECT_EQ(tab.runningMerge(), nullptr);
    }
}

// Once the render has written every radiograph, a stop deletes them: Stop in the scatter stages asks first,
// naming them, and Cancel (or Escape) keeps the run going with its images; during the render it stops at once.
TEST_F(ProjectionRunChainTest, StopAfterTheRenderAsksAndCancelKeepsTheRunAndItsRadiographs) {
    const QString named = "A simulation is running. Stopping it deletes at least 6 image(s) in " +
                          QString::fromStdString(world.projectionsDirectory) +
                          ": those written so far and those it writes until it stops.";
    const struct {
        const char* name;
        int stage;
        std::function<void(ModalResponder&)> answer;
        bool asked;
        bool stopped;
    } cases[] = {
        {"render, no question", 0, [](ModalResponder&) {}, false, true},
        {"Monte Carlo, Cancel", 1, [](ModalResponder& r) { r.press(QDialogButtonBox::Cancel); }, true, false},
        {"Monte Carlo, Escape", 1, [](ModalResponder& r) { r.pressEscape(); }, true, false},
        {"Monte Carlo, Stop", 1, [](ModalResponder& r) { r.pressButtonText("Stop"); }, true, true},
        {"merge, Cancel", 2, [](ModalResponder& r) { r.press(QDialogButtonBox::Cancel); }, true, false},
        {"merge, Stop", 2, [](ModalResponder& r) { r.pressButtonText("Stop"); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runToStage(c.stage));
        writeScan(); // what the render wrote: 4 radiographs, a flat and a dark image
        {
            ModalResponder responder;
            c.answer(responder);
            pressStop();
            ASSERT_EQ(responder.seen().size(), c.asked ? 1u : 0u);
            if (c.asked) {
                EXPECT_EQ(responder.seen()[0].title, "Work in progress");
                EXPECT_EQ(responder.seen()[0].text, named);
            }
        }
        if (c.stage == 1) {
            EXPECT_EQ(tab.runningMonteCarlo()->canceled(), c.stopped);
        }
        // The fake workers end as a cancelled or a finished job of theirs would.
        if (c.stage == 0) {
            emit tab.runningRenderer()->finished(c.stopped);
        } else if (c.stage == 1) {
            emit tab.runningMonteCarlo()->finished(c.stopped);
            if (!c.stopped) {
                tab.startHeld();
                emit tab.runningMerge()->finished(false);
            }
        } else {
            emit tab.runningMerge()->finished(c.stopped);
        }
        if (c.stopped) {
            expectStopped();
        } else {
            EXPECT_EQ(computed->size(), 1) << "the run went on to its end";
            EXPECT_EQ(deletions->size(), 0);
            EXPECT_FALSE(tab.isRunning());
        }
        fs::remove_all(world.projectionsDirectory); // the next run starts on an empty folder
    }
}

// From its first deletion or image until its images are whole, a run says in its folder at which stage it is,
// so that a kill at any stage (the record outlives the process, the lock does not) leaves the images said to
// be unfinished. A run that ends done leaves no record; a stopped one leaves it beside its images, which the
// main window then deletes.
TEST_F(ProjectionRunChainTest, ARunSaysItsStageInItsFolderUntilItsImagesAreWhole) {
    const fs::path record = fs::path(world.projectionsDirectory) / ".unfinishedRun.json";
    const auto recorded = [&record](const char* key) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(readFile(record))).object().value(key);
    };
    const char* const stages[] = {"render", "monteCarlo", "merge"};
    for (const bool stop : {false, true}) {
        for (int stage = 0; stage < 3; ++stage) {
            SCOPED_TRACE(std::string(stop ? "stopped at " : "done after ") + stages[stage]);
            fs::remove(record);
            ASSERT_TRUE(runToStage(stage));
            ASSERT_TRUE(fs::exists(record));
            EXPECT_EQ(recorded("program").toString(), "Quillon");
            EXPECT_EQ(recorded("stage").toString(), stages[stage]);
            EXPECT_EQ(recorded("projections").toInt(), 4);
            EXPECT_EQ(recorded("references").toInt(), 1);
            EXPECT_EQ(recorded("darks").toInt(), 1);
            EXPECT_TRUE(recorded("scatter").toBool());
            // The worker of the stage reached ends (cancelled or done), then those of the later stages.
            for (int next = stage; next < 3; ++next) {
                endStage(next, stop);
                if (stop) {
                    break;
                }
                tab.startHeld();
            }
            EXPECT_FALSE(tab.isRunning());
            EXPECT_EQ(fs::exists(record), stop);
        }
    }
}

// The radiograph on show goes with the stopped run's images: the preview, which stays, takes its place
// instead of a "File doesn't exists" message.
TEST_F(ProjectionRunChainTest, AStoppedRunShowsThePreviewAgainAtEachStage) {
    writeImage(previewStem(world) + ".tif", 7.0f);
    const std::string radiograph = world.projectionsDirectory + "/proj_0003";
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(runToStage(stage));
        writeImage(radiograph + ".tif", 50.0f);
        QSignalSpy shown(&tab, &ProjectionWidget::newProjection);
        tab.loadImage(radiograph); // the newest radiograph of the render on show
        ASSERT_EQ(firstPixel(shownImage(shown)), 50.0f);
        {
            ModalResponder responder; // the finished radiographs of the scatter stages are asked about
            if (stage > 0) {
                responder.pressButtonText("Stop", "Work in progress");
            }
            pressStop();
        }
        if (stage == 0) {
            emit tab.runningRenderer()->finished(true);
        } else if (stage == 1) {
            ASSERT_TRUE(tab.runningMonteCarlo()->canceled());
            emit tab.runningMonteCarlo()->finished(true);
        } else {
            emit tab.runningMerge()->finished(true);
        }
        expectStopped();
        EXPECT_EQ(firstPixel(shownImage(shown)), 7.0f);
        EXPECT_TRUE(tab.viewer()->messageWidget()->isHidden());
        fs::remove(radiograph + ".tif");
        tab.dropDeletedImage(); // what the main window does once the run's images are gone
        EXPECT_TRUE(tab.viewer()->messageWidget()->isHidden());
    }
}

// The merge rewrites every radiograph: the one the page names at the run's end is read again, although the
// viewer showed it (unmerged) under the same name and at the same angle during the render.
TEST_F(ProjectionRunChainTest, AFinishedRunShowsTheRadiographAsTheMergeLeftIt) {
    const std::string first = world.projectionsDirectory + "/proj_0000.tif";
    ASSERT_TRUE(runToStage(0));
    writeImage(first, 50.0f);
    QSignalSpy shown(&tab, &ProjectionWidget::newProjection);
    emit tab.runningRenderer()->progress(0, 1, 4, 0.1, 0);
    ASSERT_EQ(firstPixel(shownImage(shown)), 50.0f);
    emit tab.runningRenderer()->finished(false);
    tab.startHeld();
    ASSERT_NE(tab.runningMonteCarlo(), nullptr);
    emit tab.runningMonteCarlo()->finished(false);
    tab.startHeld();
    ASSERT_NE(tab.runningMerge(), nullptr);
    writeImage(first, 60.0f); // the radiograph with its scatter
    emit tab.runningMerge()->finished(false);
    EXPECT_EQ(computed->size(), 1);
    EXPECT_TRUE(tab.isShowingSimulatedProjections());
    EXPECT_EQ(tab.infoWidget()->findChild<SpinBox*>("simulationImageSpinBox")->value(), 0.0);
    EXPECT_EQ(firstPixel(shownImage(shown)), 60.0f);
}

// A Monte Carlo preview stopped before its first pass ends computed nothing: the viewer says so instead of
// leaving the images of an earlier run on show (a read of them still under way included), and so does the log.
TEST_F(ProjectionRunChainTest, AMonteCarloPreviewStoppedBeforeItsFirstPassSaysNothingNewWasComputed) {
    tab.fake = false; // the real worker, stopped before its first pass
    world.monteCarlo.Nparticles = 10000;
    world.monteCarlo.autoScaling = false; // the automatic one needs the flux the main window provides
    writeImage(world.projectDir + "/preview_MCS_total_0000.tif", 3.0f); // of an earlier run
    tab.resize(700, 600);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    MonteCarloWidget panel(&world);
    LogCapture log;
    ModalResponder responder; // the run asks nothing and fails with no box
    QSignalSpy shown(&tab, &ProjectionWidget::newProjection);
    QTest::mouseClick(panel.findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    MonteCarloWorker* worker = tab.runningMonteCarlo();
    ASSERT_NE(worker, nullptr);
    EXPECT_TRUE(tab.isReadingImage()) << "the earlier preview image, asked for by the switch to its kind";
    QPushButton* stop = tab.infoWidget()->findChild<QPushButton*>("stopSimulationButton");
    QTest::mousePress(stop, Qt::LeftButton);
    QTest::mouseRelease(stop, Qt::LeftButton);
    tab.startHeld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return tab.runningMonteCarlo() == nullptr; }, 120000));
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(shownImage(shown), nullptr);
    const QLabel* message = tab.viewer()->messageWidget();
    EXPECT_EQ(message->text(),
              "The Monte Carlo preview was stopped before its first pass ended:\nnothing new was computed.");
    EXPECT_TRUE(message->isVisible());
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::info),
                         "Monte Carlo simulation stopped by the user before its first pass ended: nothing new was "
                         "computed."));
    const QImage shot = saveScreenshot(&tab, "stopped-monte-carlo-preview");
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, message));
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, tab.infoWidget()));

    // The next image asked for is shown again.
    tab.loadImage(world.projectDir + "/preview_MCS_total_0000");
    EXPECT_EQ(firstPixel(shownImage(shown)), 3.0f);
    EXPECT_TRUE(message->isHidden());
}

// A Monte Carlo preview is computed on request only, never by a preview refresh: once the set-up it was
// computed for changes, a line above the image says so. An edit that gives the same preview (the scan's other
// angles, the drawn photons, the reconstruction) says nothing, nor does one undone.
TEST_F(ProjectionRunChainTest, AMonteCarloPreviewOfAnEarlierSetUpIsSaidToBeOne) {
    tab.fake = false; // the real worker
    world.monteCarlo.Nparticles = 10000;
    world.monteCarlo.autoScaling = false; // the automatic one needs the flux the main window provides
    tab.resize(800, 650);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.loadWorld();
    MonteCarloWidget panel(&world);
    panel.show();
    ModalResponder responder; // the run asks nothing
    QSignalSpy shown(&tab, &ProjectionWidget::newProjection);
    QTest::mouseClick(panel.findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    tab.startHeld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return tab.runningMonteCarlo() == nullptr; }, 120000));
    ASSERT_NE(shownImage(shown), nullptr);
    EXPECT_EQ(tab.infoWidget()->currentImageType(), MCS_TOTAL_IMAGE);
    QLabel* notice = tab.staleNoticeLabel();
    EXPECT_TRUE(notice->isHidden()) << "the preview of the set-up as it is";

    const auto typeInPanel = [&panel](const char* entry, const char* text) {
        retypeEntry(panel.findChild<SpinBox*>(entry), text);
    };
    const struct {
        const char* name;
        std::function<void()> edit;
        bool stale;
    } edits[] = {
        {"the source further from the sample",
         [this] {
             world.d0 *= 1.25;
             WorldAccessor::emitSceneGeometryParamsModified();
         },
         true},
        {"a 10 m filter",
         [this] {
             FilterSettings aluminium;
             aluminium.name = "Al";
             aluminium.length = 10.0;
             aluminium.density = 2700.0;
             world.filters.push_back(aluminium);
             WorldAccessor::emitProjectionParamsModified();
         },
         true},
        {"the seed, typed", [&] { typeInPanel("seedSpinBox", "7"); }, true},
        {"the photons, typed", [&] { typeInPanel("NparticlesSpinBox", "20000"); }, true},
        {"the preview angle",
         [this] {
             world.previewAngle = 30.0f;
             WorldAccessor::emitPreviewAngleChanged(30.0);
         },
         true},
        {"the number of projections",
         [this] {
             world.n = 8;
             WorldAccessor::emitProjectionParamsModified();
         },
         false},
        {"the drawn photons, typed", [&] { typeInPanel("NpreviewParticlesSpinBox", "50"); }, false},
        {"the voxel size", [this] { world.voxelSize_x *= 2.0f; }, false},
    };
    const World computedFor = world;
    bool shot = false;
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        e.edit();
        tab.loadData(); // as the main window does after every edit
        QTest::qWait(20);
        EXPECT_EQ(notice->isVisible(), e.stale);
        if (e.stale && !shot) {
            shot = true;
            EXPECT_EQ(notice->text(),
                      "This Monte Carlo preview was computed before the last changes of the set-up: it does not show "
                      "the project as it is now. \"Manually run a MCS\" (Scatter Simulation) computes it again; "
                      "Refresh preview shows the radiograph.");
            const QImage picture = saveScreenshot(&tab, "monte-carlo-preview-of-an-earlier-set-up");
            EXPECT_TRUE(childDiffersFromBackground(picture, &tab, notice));
            EXPECT_TRUE(childDiffersFromBackground(picture, &tab, tab.viewer()));
        }
        world = computedFor; // undone
        panel.updateUI();
        tab.loadData();
        QTest::qWait(20);
        EXPECT_TRUE(notice->isHidden());
    }
}

TEST_F(ProjectionRunChainTest, AnErrorAtEachStageEndsTheRunWithOneBox) {
    for (int stage = 0; stage < 3; ++stage) {
        SCOPED_TRACE(stage);
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok);
        ASSERT_TRUE(runToStage(stage));
        if (stage == 0) {
            emit tab.runningRenderer()->error("no disk");
        } else if (stage == 1) {
            emit tab.runningMonteCarlo()->error("no photons");
        } else {
            MergeWorker* merge = tab.runningMerge();
            emit merge->error("bad scatter image"); // the merge then always ends with finished
            emit merge->finished(false);
        }
        ASSERT_TRUE(responder.waitForAll());
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, stage == 0 ? "Simulation error" : "MCS error");
        expectStopped();
    }
    // The Monte Carlo worker that failed is gone: the next request is accepted.
    tab.runMonteCarlo(false, false);
    tab.startHeld();
    ASSERT_NE(tab.runningMonteCarlo(), nullptr);
    emit tab.runningMonteCarlo()->finished(true);
    EXPECT_EQ(tab.runningMonteCarlo(), nullptr);
}

TEST_F(ProjectionRunChainTest, MonteCarloPreviewShowsTheMonteCarloImageAndPhotonDrawingIsRefusedDuringATomography) {
    tab.runMonteCarlo(false, false);
    tab.startHeld();
    EXPECT_EQ(tab.infoWidget()->currentImageType(), 7);
    EXPECT_EQ(world.imageType, 7);
    ASSERT_NE(tab.runningMonteCarlo(), nullptr);
    EXPECT_FALSE(tab.runningMonteCarlo()->fullTomography);
    tab.runMonteCarlo(false, false); // refused: one Monte Carlo run at a time
    emit tab.runningMonteCarlo()->finished(false);
    EXPECT_EQ(finished->size(), 1);
    EXPECT_EQ(tab.runningMonteCarlo(), nullptr);

    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    tab.runMonteCarlo(true, true);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "MCS error");
    EXPECT_EQ(tab.runningMonteCarlo(), nullptr);
}

TEST_F(ProjectionRunChainTest, FilesInTheProjectionsDirectoryAreAskedAboutAndOnlyImagesAreDeleted) {
    writeScan();
    writeFile(fs::path(world.projectionsDirectory) / "notes.txt", "keep me");
    ASSERT_NO_FATAL_FAILURE(expectRunRefused(QDialogButtonBox::No, "Warning!", "Files detected in "));
    EXPECT_TRUE(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif"));
    EXPECT_FALSE(tab.isRunning());
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Yes);
        RendererWorker* render = startRun();
        ASSERT_NE(render, nullptr);
        emit render->finished(true);
    }
    EXPECT_FALSE(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif"));
    EXPECT_TRUE(fs::exists(fs::path(world.projectionsDirectory) / "notes.txt"));
}

// Nothing is written before the user agreed to lose the images, the project file neither: the save a run asks
// for comes after the question about the folder's files, and No asks for none.
TEST_F(ProjectionRunChainTest, TheProjectIsSavedForARunOnlyOnceTheUserAgreedToDeleteTheOldImages) {
    QStringList events;
    const QMetaObject::Connection saving =
        QObject::connect(WorldAccessor::instance(), &WorldAccessor::onSaveProject, [&events] { events << "save"; });
    const struct {
        QMessageBox::StandardButton answer;
        QStringList events;
    } cases[] = {{QMessageBox::No, {"question"}}, {QMessageBox::Yes, {"question", "save"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events.join(", ").toStdString());
        writeScan();
        events.clear();
        ModalResponder responder;
        responder.act(
            [&events, &c](QWidget* box) {
                events << "question";
                qobject_cast<QMessageBox*>(box)->button(c.answer)->click();
            },
            "Warning!");
        RendererWorker* render = startRun();
        EXPECT_EQ(events, c.events);
        if (render) {
            emit render->finished(true);
        }
    }
    QObject::disconnect(saving);
}

// Old images that cannot be deleted (a folder of another user, a read-only mount) would be taken for the new
// run's: the run does not start, and says which images stay.
TEST_F(ProjectionRunChainTest, OldImagesThatCannotBeDeletedAreNamedAndTheRunDoesNotStart) {
    writeScan();
    const fs::path projections = world.projectionsDirectory;
    writeFile(projections / ".QuillonCmd.lock", ""); // left by an earlier run: the run can lock the folder
    const FrozenFolder frozen(projections);
    if (!frozen.frozen()) {
        GTEST_SKIP() << "no folder can be made unchangeable here";
    }
    ModalResponder responder;
    responder.press(QDialogButtonBox::Yes, "Warning!");
    responder.act(
        [](QWidget* box) {
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "old-images-left")));
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        },
        "Images not deleted");
    QMetaObject::invokeMethod(tab.infoWidget(), "onRunSimulation");
    EXPECT_TRUE(responder.waitForAll(30000));
    ASSERT_EQ(responder.seen().size(), 2u);
    const QString text = responder.seen()[1].text;
    EXPECT_TRUE(
        text.contains("Some images could not be deleted:\n4 radiographs, 1 reference image and 1 dark image in " +
                      QString::fromStdString(projections.lexically_normal().string())))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith("The simulation was not started.")) << text.toStdString();
    EXPECT_FALSE(tab.isRunning());
    EXPECT_EQ(tab.runningRenderer(), nullptr);
    EXPECT_EQ(finished->size(), 1);
    EXPECT_FALSE(world.isBusy());
    EXPECT_TRUE(fs::exists(projections / "proj_0000.tif"));
}

// A stop while the old images go ends the run there, and leaves no record of a run that did not finish.
TEST_F(ProjectionRunChainTest, TheOldImagesGoOffTheGuiThreadBeforeTheRenderStartsAndStopEndsTheRunThere) {
    const fs::path radiograph = fs::path(world.projectionsDirectory) / "proj_0000.tif";
    writeImage(previewStem(world) + ".tif", 7.0f);
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop);
        writeScan();
        finished->clear();
        processing->clear();
        QSignalSpy shown(&tab, &ProjectionWidget::newProjection);
        tab.loadImage(radiograph.parent_path().string() + "/proj_0000"); // the last scan on show
        ASSERT_EQ(firstPixel(shownImage(shown)), 100.0f);
        startRunWithTheDeletionHeld();
        QTest::qWait(50);
        EXPECT_TRUE(tab.isRunning());
        EXPECT_EQ(processing->size(), 1) << "the editors are locked from the deletion on";
        EXPECT_TRUE(fs::exists(radiograph));
        EXPECT_EQ(tab.heldCount(), 0u) << "no render before the old images are gone";
        if (stop) {
            WorldAccessor::emitStopSimulation();
        }
        world.setBusy(false);
        if (stop) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return !tab.isRunning(); }, 60000));
            EXPECT_EQ(tab.heldCount(), 1u) << "the preview's reader, no render";
            EXPECT_EQ(finished->size(), 1);
            EXPECT_FALSE(world.isBusy());
            EXPECT_EQ(firstPixel(shownImage(shown)), 7.0f) << "the preview, not the deleted scan";
        } else {
            ASSERT_TRUE(QTest::qWaitFor([this] { return tab.heldCount() > 0; }, 60000));
            tab.startHeld();
            RendererWorker* render = tab.runningRenderer();
            ASSERT_NE(render, nullptr);
            EXPECT_TRUE(world.isBusy()) << "the render's";
            emit render->finished(false);
            EXPECT_EQ(finished->size(), 1);
        }
        EXPECT_FALSE(fs::exists(radiograph));
        // Stopped before it wrote an image, or done: nothing is left to call unfinished.
        EXPECT_FALSE(fs::exists(radiograph.parent_path() / ".unfinishedRun.json"));
    }
}

// Stop while the old images go: the panel says what the stop does until the run has ended, and its Stop
// button takes no second press; once the Run button is back in its place, it is greyed for a moment, so that a
// press meant for Stop starts no run.
TEST_F(ProjectionRunChainTest, AStopDuringTheDeletionSaysWhatItDoesAndAPressMeantForItStartsNoRun) {
    writeScan();
    startRunWithTheDeletionHeld(); // as thousands of images hold it
    QTest::qWait(50);
    ASSERT_TRUE(tab.isRunning());
    auto* label = tab.infoWidget()->findChild<QLabel*>("simulationProgressionLabel");
    auto* stop = tab.infoWidget()->findChild<QPushButton*>("stopSimulationButton");
    auto* run = tab.infoWidget()->findChild<QPushButton*>("runSimulationButton");
    EXPECT_TRUE(label->text().startsWith("Deleting the previous images")) << label->text().toStdString();

    pressStop();
    EXPECT_EQ(label->text(), "Stopping: the previous images are still being deleted; the simulation will not start.");
    EXPECT_FALSE(stop->isEnabled());
    const QImage shot = saveScreenshot(tab.infoWidget(), "stopping-during-deletion");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab.infoWidget(), label));
    pressStop(); // a second press, on a button that takes none
    EXPECT_TRUE(tab.isRunning());

    world.setBusy(false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab.isRunning(); }, 60000));
    EXPECT_EQ(finished->size(), 1);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(run->isEnabled()) << "a press meant for Stop lands on a greyed Run";
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_FALSE(tab.isRunning());
    EXPECT_TRUE(QTest::qWaitFor([run] { return run->isEnabled(); }, ProjectionInfoWidget::runHoldMs + 5000));
    EXPECT_EQ(processing->size(), 1) << "no other run started";
}

// Into a folder that holds images, Run counts them on a thread of its own (a folder of a million names held the
// window for 20 s): the press returns at once, the panel saying what goes on, and the editors are taken; a close
// meanwhile would ask about a stop that deletes nothing. A click meanwhile is taken: Stop ends the run there,
// with nothing asked and nothing deleted. Left alone, the question comes once the images are counted, counting
// what the listing found; No ends the run as it began.
TEST_F(ProjectionRunChainTest, TheImagesAreCountedOffTheGuiThreadAndAClickMeanwhileIsTaken) {
    writeScan();
    auto* label = tab.infoWidget()->findChild<QLabel*>("simulationProgressionLabel");
    auto* run = tab.infoWidget()->findChild<QPushButton*>("runSimulationButton");
    const QString folder = QString::fromStdString(world.projectionsDirectory);
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "Stop while they are counted" : "left alone");
        ASSERT_TRUE(QTest::qWaitFor([run] { return run->isEnabled(); }, ProjectionInfoWidget::runHoldMs + 5000));
        finished->clear();
        processing->clear();
        ModalResponder responder;
        if (!stop) {
            responder.press(QDialogButtonBox::No, "Warning!");
        }
        tab.holdJobs = true; // the run's checks, then the count, each let go by the test
        QTest::mouseClick(run, Qt::LeftButton);
        EXPECT_TRUE(responder.seen().empty()) << "the press returns before the question";
        EXPECT_TRUE(tab.isRunning());
        EXPECT_TRUE(label->text().startsWith("Checking the set-up before the simulation\n")) << label->text().toStdString();
        ASSERT_EQ(tab.heldCount(), 1u);
        tab.startHeld();
        ASSERT_TRUE(QTest::qWaitFor([this] { return tab.heldCount() == 1; }, 60000)) << "the count under way";
        tab.holdJobs = false;
        EXPECT_TRUE(responder.seen().empty());
        EXPECT_TRUE(label->text().startsWith("Counting the images in " + folder)) << label->text().toStdString();
        EXPECT_EQ(processing->size(), 1) << "the editors are taken while the images are counted";
        bool stoppable = false;
        EXPECT_EQ(tab.runDescription(stoppable), "A simulation is about to start: the images in " + folder +
                                                     " are being counted for its question. Stopping it deletes no "
                                                     "image.")
            << "what a close or an open asks about meanwhile";
        EXPECT_TRUE(stoppable);
        if (stop) {
            const QImage shot = saveScreenshot(tab.infoWidget(), "counting-the-images");
            EXPECT_TRUE(childDiffersFromBackground(shot, tab.infoWidget(), label));
            pressStop();
            EXPECT_EQ(label->text(), "Stopping: the images are no longer counted; the simulation will not start.");
            tab.startHeld();
        } else {
            tab.startHeld();
            EXPECT_TRUE(responder.waitForAll());
            ASSERT_EQ(responder.seen().size(), 1u);
            EXPECT_EQ(responder.seen()[0].informativeText,
                      "Images to delete:\nProjections: 4 radiographs, 1 reference image and 1 dark image in " + folder);
        }
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tab.isRunning(); }, 60000));
        QTest::qWait(100); // a question would come from the event loop
        EXPECT_EQ(responder.seen().size(), stop ? 0u : 1u);
        EXPECT_EQ(finished->size(), 1) << "the editors back";
        EXPECT_EQ(tab.runningRenderer(), nullptr);
        EXPECT_TRUE(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif"));
        EXPECT_FALSE(fs::exists(fs::path(world.projectionsDirectory) / ".unfinishedRun.json"));
    }
    EXPECT_NO_THROW(OutputFolderLock(world.projectionsDirectory)) << "the run's lock released";
}

// Run is judged first by the checks QuillonCmd makes, on a thread of their own (a second for a large scan): the
// press returns at once, the panel says so and the editors are taken; a close meanwhile would ask about a stop that
// deletes nothing, and Stop ends the run there once they end, nothing asked, written or deleted.
TEST_F(ProjectionRunChainTest, TheRunIsJudgedOffTheGuiThreadFirstAndAStopMeanwhileEndsItThere) {
    writeScan();
    const std::set<std::string> before = fileNamesIn(world.projectionsDirectory);
    auto* label = tab.infoWidget()->findChild<QLabel*>("simulationProgressionLabel");
    auto* run = tab.infoWidget()->findChild<QPushButton*>("runSimulationButton");
    tab.resize(700, 500);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    LogCapture log;
    ModalResponder responder; // nothing is asked
    tab.holdJobs = true;
    QTest::mouseClick(run, Qt::LeftButton);
    EXPECT_TRUE(tab.isRunning());
    EXPECT_EQ(tab.heldCount(), 1u) << "the checks, held by the test";
    EXPECT_TRUE(label->text().startsWith("Checking the set-up before the simulation\n")) << label->text().toStdString();
    EXPECT_EQ(processing->size(), 1) << "the editors are taken while the set-up is checked";
    bool stoppable = false;
    EXPECT_EQ(tab.runDescription(stoppable),
              "A simulation is about to start: its set-up is being checked. Stopping it deletes no image.");
    EXPECT_TRUE(stoppable);
    EXPECT_TRUE(tab.worksForOpenProject()) << "a close waits for the checks' end";
    const QImage shot = saveScreenshot(tab.infoWidget(), "checking-the-set-up");
    EXPECT_TRUE(childDiffersFromBackground(shot, tab.infoWidget(), label));
    pressStop();
    EXPECT_EQ(label->text(), "Stopping: the set-up is no longer checked; the simulation will not start.");
    tab.holdJobs = false;
    tab.startHeld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !tab.isRunning(); }, 60000));
    QTest::qWait(100); // a question would come from the event loop
    EXPECT_TRUE(responder.seen().empty());
    EXPECT_EQ(finished->size(), 1) << "the editors back";
    EXPECT_EQ(tab.runningRenderer(), nullptr);
    EXPECT_EQ(fileNamesIn(world.projectionsDirectory), before);
    EXPECT_TRUE(contains(log.messages(boost::log::trivial::info),
                         "Simulation not started: it was stopped while its set-up was checked"));
}

// Stop takes effect within the stage under way, however long that stage would last: the checks and the count of
// the previous images (each kept going here until it hears the stop, as a scan of 400 000 views over as many old
// names keeps them going for a minute) end on it, and the run with them, nothing asked, written or deleted.
TEST_F(ProjectionRunChainTest, StopEndsTheChecksAndTheCountOfTheOldImagesWhileTheyRun) {
    writeScan();
    const std::set<std::string> before = fileNamesIn(world.projectionsDirectory);
    std::atomic<bool> entered{false};
    std::atomic<bool> heardTheStop{false};
    // The stage's work, endless until `stopped` says so (bounded, so that a fault ends the test).
    const auto untilStopped = [&](const std::function<bool()>& stopped) {
        entered = true;
        const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!stopped() && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        heardTheStop = stopped();
    };
    const struct {
        const char* stage;
        std::function<void()> makeItLong;
        std::string said;
    } cases[] = {
        {"the checks",
         [&] {
             tab.judgeWith([&](const World& snapshot, const RunCheckContext& context) {
                 untilStopped([&context] { return context.stop != nullptr && context.stop->load(); });
                 return judgeRun(snapshot, context);
             });
         },
         "Simulation not started: it was stopped while its set-up was checked"},
        {"the count",
         [&] {
             tab.listWith([&](const World& snapshot, World::RemovalProgress* progress) {
                 untilStopped([progress] { return progress->stopRequested(); });
                 return snapshot.listImagesToRemove(
                     {ImageFolder::Projections, ImageFolder::Reconstructions, ImageFolder::Temporary}, progress);
             });
         },
         "Simulation not started: it was stopped while the images were counted"},
    };
    tab.fake = false;
    tab.hold = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        entered = false;
        heardTheStop = false;
        finished->clear();
        c.makeItLong();
        LogCapture log;
        ModalResponder responder; // nothing is asked
        QMetaObject::invokeMethod(tab.infoWidget(), "onRunSimulation");
        ASSERT_TRUE(QTest::qWaitFor([&] { return entered.load(); }, 60000));
        QTest::qWait(50);
        EXPECT_TRUE(tab.isRunning()) << "the stage goes on by itself";
        pressStop();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tab.isRunning(); }, 60000));
        EXPECT_TRUE(heardTheStop) << "the stage ended on the stop";
        QTest::qWait(100); // a question would come from the event loop
        EXPECT_TRUE(responder.seen().empty());
        EXPECT_EQ(finished->size(), 1) << "the editors back";
        EXPECT_EQ(tab.runningRenderer(), nullptr);
        EXPECT_EQ(fileNamesIn(world.projectionsDirectory), before);
        EXPECT_TRUE(contains(log.messages(boost::log::trivial::info), c.said));
        tab.judgeWith(nullptr);
        tab.listWith(nullptr);
    }
}

// The scatter panel's Monte Carlo preview of a sample in no view of the preview angle, which it could not scatter
// in: refused in a box naming the problem in the checks' words, nothing written, the tab as it was.
TEST_F(ProjectionRunChainTest, AMonteCarloPreviewTheChecksRefuseIsSaidInABoxAndWritesNothing) {
    tab.fake = false; // the real worker, whose checks refuse it
    world.monteCarlo.Nparticles = 10000;
    world.monteCarlo.autoScaling = false;
    world.sampleComponents[0].objectSample.transform(glm::translate(glm::dmat4(1.0), glm::dvec3(1.0, 0.0, 0.0)));
    tab.resize(700, 600);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    MonteCarloWidget panel(&world);
    LogCapture log;
    ModalResponder responder;
    responder.act(
        [](QWidget* box) {
            EXPECT_TRUE(isNotOneFlatColour(saveScreenshot(box, "monte-carlo-preview-refused")));
            qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        },
        "Monte Carlo run refused");
    QTest::mouseClick(panel.findChild<QPushButton*>("runSimulationButton"), Qt::LeftButton);
    ASSERT_NE(tab.runningMonteCarlo(), nullptr);
    tab.startHeld();
    ASSERT_TRUE(responder.waitForAll());
    ASSERT_TRUE(QTest::qWaitFor([this] { return tab.runningMonteCarlo() == nullptr; }, 60000));
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_TRUE(responder.seen()[0].text.startsWith(
        "The Monte Carlo preview was not computed: nothing was written.\n\nNo triangle of the sample (Cube) falls on "
        "the detector"))
        << responder.seen()[0].text.toStdString();
    EXPECT_EQ(finished->size(), 1);
    for (const char* kind : {"direct_", "scatter_", "scatter_filtered_", "total_"}) {
        EXPECT_FALSE(fs::exists(world.projectDir + "/preview_MCS_" + kind + "0000.tif")) << kind;
    }
    const std::vector<std::string> errors = log.messages(boost::log::trivial::error);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& line) {
        return line.rfind("No triangle of the sample (Cube)", 0) == 0;
    }));
}

// The scatter panel's Monte Carlo preview and photon drawing, pressed as a user presses them, of set-ups they
// cannot run: a detector whose images need more memory than the machine has, a beam no photon passes, figures
// beyond single precision, a photon stack beyond the memory left under QUILLON_MEMORY_LIMIT. Each is refused in
// the box of the checks' refusals, in the checks' words, with nothing written in the project's folder.
TEST_F(ProjectionRunChainTest, AMonteCarloRunTheEngineCouldNotHoldOrScaleIsRefusedInABoxAndWritesNothing) {
    tab.fake = false; // the real worker, whose checks refuse it
    world.monteCarlo.Nparticles = 10000;
    world.monteCarlo.NdrawnPhotons = 10;
    world.monteCarlo.autoScaling = false;
    tab.resize(700, 600);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    const World original = world;
    const std::string preview = "The Monte Carlo preview was not computed: nothing was written.\n\n";
    const std::string drawing = "No photon path was drawn.\n\n";
    const struct Case {
        const char* what;
        std::function<void(World&)> change;
        const char* button;
        std::string text;           // the box's text begins so
        std::uint64_t headroom = 0; // bytes above the resident set under QUILLON_MEMORY_LIMIT; 0: no limit
    } cases[] = {
        {"a preview of 200000 x 200000 pixels", [](World& w) { w.width = w.height = 200000; }, "runSimulationButton",
         preview + "The Monte Carlo preview needs up to "},
        {"a drawing behind 1 m of lead",
         [](World& w) {
             w.filters = {FilterSettings{"Pb", 1.0, 11350.0}};
         },
         "runPreviewButton", drawing + "The filters absorb the open beam to nothing"},
        {"a drawing with an exposure of 1e36 s", [](World& w) { w.exposureTime = 1e36; }, "runPreviewButton",
         drawing + "The open beam of a pixel gives figures beyond single precision"},
        {"a drawing of 1e8 photons with 100 MB left", [](World& w) { w.monteCarlo.NdrawnPhotons = 100000000; },
         "runPreviewButton", drawing + "The drawing of photon paths needs up to ", 100000000},
    };
    const auto projectFiles = [this] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(world.projectDir)) {
            names.insert(entry.path().string());
        }
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world = original;
        c.change(world);
        MonteCarloWidget panel(&world);
        const std::set<std::string> before = projectFiles();
        if (c.headroom > 0) {
            setenv("QUILLON_MEMORY_LIMIT", std::to_string(residentBytes() + c.headroom).c_str(), 1);
        }
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok, "Monte Carlo run refused");
        QTest::mouseClick(panel.findChild<QPushButton*>(c.button), Qt::LeftButton);
        ASSERT_NE(tab.runningMonteCarlo(), nullptr);
        tab.startHeld();
        EXPECT_TRUE(responder.waitForAll(60000));
        EXPECT_TRUE(QTest::qWaitFor([this] { return tab.runningMonteCarlo() == nullptr; }, 60000));
        unsetenv("QUILLON_MEMORY_LIMIT");
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_TRUE(responder.seen()[0].text.startsWith(QString::fromStdString(c.text)))
            << responder.seen()[0].text.toStdString();
        EXPECT_EQ(projectFiles(), before);
    }
    EXPECT_EQ(finished->size(), 1) << "the preview's editors back; a drawing takes none";
}

TEST_F(ProjectionRunChainTest, TheRunStartQuestionNamesEveryFolderThatLosesImagesAndHowMany) {
    world.projectionsDirectory = (dir.path() / "elsewhere").string();
    writeScan();
    writeFile(fs::path(world.reconstructionDirectory) / "rec_16x16x16.raw", "volume");
    writeFile(fs::path(world.projectDir) / "tmp" / "processedProjs_16x16x4.raw", "stack");
    ModalResponder responder;
    responder.press(QDialogButtonBox::No);
    EXPECT_EQ(startRun(), nullptr);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].informativeText,
              "Images to delete:\nProjections: 4 radiographs, 1 reference image and 1 dark image in " +
                  QString::fromStdString(world.projectionsDirectory) +
                  " (outside the project folder)\nReconstructions: 1 reconstructed volume in " +
                  QString::fromStdString(world.reconstructionDirectory) +
                  "\nTemporary images: 1 stack of processed projections in " +
                  QString::fromStdString(world.projectDir + "/tmp"));
    EXPECT_TRUE(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif"));
    EXPECT_TRUE(fs::exists(fs::path(world.reconstructionDirectory) / "rec_16x16x16.raw"));
}

TEST_F(ProjectionRunChainTest, AFolderLockedByAnotherRunIsRefusedAndAKilledRunsTemporariesGo) {
    writeScan();
    const fs::path leftover = fs::path(world.projectionsDirectory) / ".proj_0001.tif.0123456789ab.tmp";
    writeFile(leftover, "half an image");
    {
        const OutputFolderLock other(world.projectionsDirectory); // another run writes there
        ASSERT_NO_FATAL_FAILURE(
            expectRunRefused(QDialogButtonBox::Ok, "Simulation error", "Another simulation is writing into "));
        EXPECT_TRUE(fs::exists(leftover)) << "the other run's temporary";
        EXPECT_FALSE(tab.isRunning());
    }
    ModalResponder responder;
    responder.press(QDialogButtonBox::Yes);
    RendererWorker* render = startRun();
    ASSERT_NE(render, nullptr);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_THROW(OutputFolderLock(world.projectionsDirectory), OutputFolderInUse) << "held while the run writes";
    emit render->finished(true);
    EXPECT_NO_THROW(OutputFolderLock(world.projectionsDirectory));
}

TEST_F(ProjectionRunChainTest, AWorldThatIsNoOpenProjectRunsNothing) {
    world.initialized = false; // a closed project: its World stays behind until the next one is open
    ASSERT_NO_FATAL_FAILURE(expectRunRefused(QDialogButtonBox::Ok, "Simulation error"));
    EXPECT_FALSE(tab.isRunning());
    EXPECT_FALSE(fs::exists(world.projectionsDirectory));
}

TEST_F(ProjectionRunChainTest, ARunWaitsForARunningReconstructionAndDeletesNothing) {
    writeScan();
    WorldAccessor::setReconstructionRunning(true); // it reads these radiographs
    ModalResponder responder;
    responder.press(QDialogButtonBox::Ok);
    EXPECT_EQ(startRun(), nullptr);
    WorldAccessor::setReconstructionRunning(false);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].title, "Simulation error");
    EXPECT_FALSE(tab.isRunning());
    EXPECT_TRUE(fs::exists(fs::path(world.projectionsDirectory) / "proj_0000.tif"));
}

TEST_F(ProjectionRunChainTest, WithoutAProjectionsDirectoryTheUserChoosesOneAndCancelStartsNothing) {
    world.projectionsDirectory.clear();
    {
        ModalResponder responder;
        responder.pressEscape();
        EXPECT_EQ(startRun(), nullptr);
        ASSERT_EQ(responder.seen().size(), 1u);
        EXPECT_EQ(responder.seen()[0].title, "Select projections directory");
    }
    EXPECT_FALSE(tab.isRunning());
    EXPECT_EQ(processing->size(), finished->size()) << "the editors the run's checks took given back";
    EXPECT_EQ(tab.runningRenderer(), nullptr);
    EXPECT_TRUE(world.projectionsDirectory.empty());

    const QString chosen = QString::fromStdString((dir.path() / "chosen").string());
    QDir().mkpath(chosen);
    ModalResponder responder;
    responder.chooseFile(chosen);
    RendererWorker* render = startRun();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(world.projectionsDirectory, chosen.toStdString());
    emit render->finished(true);
}

} // namespace
