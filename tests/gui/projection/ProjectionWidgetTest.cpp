#include "HeldProjectionWidget.h"
#include "ProjectionTestWorld.h"

#include "interface/projection/ProjectionDisplay.h"
#include "interface/projection/ProjectionInfoWidget.h"
#include "interface/projection/ProjectionStatusBarWidget.h"
#include "interface/projection/ProjectionWidget.h"
#include "interface/shell/StartUp.h"
#include "interface/workers/RendererWorker.h"

#include "core/Utilities.h"
#include "renderer/Spectrum.h"
#include "support/LogCapture.h"
#include "support/Screenshot.h"
#include "support/ShownToolTips.h"
#include "widgets/SpinBox.h"
#include "widgets/viewer/ImageViewer.h"
#include "world/ImageType.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

class ProjectionWidgetTest : public ProjectionTestWorld {
protected:
    void SetUp() override {
        ProjectionTestWorld::SetUp();
        // No image: a message in its place (no preview yet).
        QObject::connect(&tab, &ProjectionWidget::newProjection, &tab, [this](const MemoryImagePtr& image) {
            if (image) {
                shown.push_back(*static_cast<const float*>(image->getRawDataPtr(0, 0)));
            }
        });
    }
    void TearDown() override { tab.drain(); }

    std::string previewFile() const { return world.projectDir + "/preview_proj_0000.tif"; }

    HeldProjectionWidget tab;
    std::vector<float> shown; // first pixel of every image put into the viewer
};

TEST_F(ProjectionWidgetTest, SecondWorldIsRefused) {
    tab.setWorld(&world);
    World other;
    EXPECT_THROW(tab.setWorld(&other), std::runtime_error);
}

TEST_F(ProjectionWidgetTest, BurstOfImageRequestsWhileReadingEndsWithTheLastOnly) {
    tab.setWorld(&world);
    const std::string stem = dir.path().string() + "/image";
    writeImage(stem + "1.tif", 1.0f);
    writeImage(stem + "2.tif", 2.0f);
    writeImage(stem + "3.tif", 3.0f);
    tab.hold = true;
    tab.loadImage(stem + "1");
    ASSERT_TRUE(tab.isReadingImage());
    tab.loadImage(stem + "2");
    tab.loadImage(stem + "3");
    tab.hold = false;
    tab.startHeld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return shown.size() >= 2; }, 10000));
    QTest::qWait(200);
    EXPECT_EQ(shown, (std::vector<float>{1.0f, 3.0f}));
}

// A read asked while another is under way is asked again once that one ends: until then a read is due, and
// the end of a test lets go a read asked again after it, as one held before it.
TEST_F(ProjectionWidgetTest, AReadAskedAgainIsDueUntilItEndsAndTheEndOfATestLetsItGo) {
    tab.setWorld(&world);
    const std::string stem = dir.path().string() + "/image";
    writeImage(stem + "1.tif", 1.0f);
    writeImage(stem + "2.tif", 2.0f);
    tab.hold = true;
    tab.loadImage(stem + "1");
    tab.loadImage(stem + "2");
    tab.drain();
    EXPECT_FALSE(tab.isReadingImage());
    EXPECT_EQ(tab.heldCount(), 0u);
    EXPECT_EQ(shown, (std::vector<float>{1.0f, 2.0f}));
}

TEST_F(ProjectionWidgetTest, MissingImageIsReportedInTheViewerWithoutAReader) {
    tab.setWorld(&world);
    const std::string stem = dir.path().string() + "/nothing";
    tab.loadImage(stem);
    EXPECT_FALSE(tab.isReadingImage());
    EXPECT_EQ(tab.viewer()->messageWidget()->text(), QString::fromStdString("File doesn't exists: " + stem + ".tif"));
    // A project without a preview yet (just opened or made) is told so, not that a file is missing.
    tab.loadImage(previewStem(world));
    EXPECT_FALSE(tab.isReadingImage());
    EXPECT_EQ(tab.viewer()->messageWidget()->text(), "No preview yet: press Refresh preview to compute it.");
}

TEST_F(ProjectionWidgetTest, MonteCarloKindOnlyReloadsItsPreviewFile) {
    tab.setWorld(&world);
    writeImage(world.projectDir + "/preview_MCS_scatter_0000.tif", 7.0f);
    tab.infoWidget()->findChild<QComboBox*>("renderModeComboBox")->setCurrentIndex(9);
    EXPECT_EQ(world.imageType, 9);
    EXPECT_FALSE(tab._isActive());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty(); }, 10000));
    EXPECT_EQ(shown.back(), 7.0f);
    EXPECT_FALSE(fs::exists(previewFile()));
}

// A set-up a run refuses gets no radiograph: no render starts, the image of the set-up before gives way to the
// check's reasons, here and on the 3-D detector, and a preview of that set-up still being computed is cancelled
// so that it never replaces them.
TEST_F(ProjectionWidgetTest, APreviewOfASetUpARunRefusesSaysWhyInPlaceOfTheImage) {
    const struct {
        const char* what;
        std::function<void(World&)> refuse;
        const char* reason; // in the check's words
    } cases[] = {
        {"an aperture above the scintillator's index",
         [](World& w) {
             w.detector.lens.directCoupling = false;
             w.detector.scintillator.refractiveIndex = 7;
             w.detector.lens.setNumericalAperture(8);
         },
         "must be at most the scintillator's refractive index"},
        {"no sample", [](World& w) { w.sampleComponents.clear(); }, ""},
    };
    QSignalSpy images(&tab, &ProjectionWidget::newProjection);
    tab.setWorld(&world);
    tab.resize(700, 500);
    tab.show();
    const World valid = world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world = valid;
        shown.clear();
        tab.makePreview();
        ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty() && !tab._isActive(); }, 60000));
        // Refused while a preview of the valid set-up is under way, and again with nothing under way.
        tab.hold = true;
        tab.makePreview();
        QPointer<RendererWorker> running = tab.runningRenderer();
        ASSERT_TRUE(running);
        c.refuse(world);
        const std::string problems = problemsText(world.check()).trimmed().toStdString();
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.find(c.reason), std::string::npos) << problems;
        images.clear();
        tab.makePreview();
        tab.hold = false;
        tab.startHeld();
        ASSERT_TRUE(QTest::qWaitFor([&] { return running.isNull(); }, 60000));
        tab.makePreview();
        QTest::qWait(100);
        EXPECT_FALSE(tab._isActive());
        EXPECT_EQ(tab.heldCount(), 0u);
        EXPECT_EQ(shown.size(), 1u) << "no image after the refused set-up";
        ASSERT_GE(images.count(), 1);
        EXPECT_FALSE(images.last()[0].value<MemoryImagePtr>()) << "none on the 3-D detector either";
        EXPECT_TRUE(tab.viewer()->messageWidget()->isVisible());
        EXPECT_EQ(tab.viewer()->messageWidget()->text().toStdString(),
                  "No preview: a simulation of this set-up would be refused.\n" + problems);
        if (std::string(c.reason).empty()) {
            continue;
        }
        const QImage shot = saveScreenshot(&tab, "refused-set-up");
        EXPECT_TRUE(childDiffersFromBackground(shot, &tab, tab.viewer()->messageWidget()));
    }
}

// A preview the run's checks refuse (renderer/RunChecks.h, judged in the preview's worker) says why in place of the
// image, as a refused set-up does, in the checks' words: the memory of one image past what the machine has (the
// memory limit a little above what the test holds now), references of one value in every pixel (a dark current
// that saturates the camera). Asked by the refresh button, as the user asks for it; the set-up mended, the
// preview comes back.
TEST_F(ProjectionWidgetTest, APreviewTheRunsChecksRefuseSaysWhyInPlaceOfTheImage) {
    const QString refused = "No preview: a simulation of this set-up would be refused.\n";
    const struct {
        const char* what;
        std::function<void(World&)> refuse;
        QString reason; // the beginning of the checks' words
        bool memoryLimit;
        QStringList said = {}; // words the refusal holds further on
    } cases[] = {
        // One image in one slot, whatever the thread count: the advice names neither n nor the thread count.
        {"one image past the memory the machine has",
         [](World& w) {
             w.width = w.height = 6000;
             w.setNcpu(4, false);
         },
         "The run needs ",
         true,
         {"x height 6000 pixels on 1 thread (", "for n = 1 projection: lower the width or the height"}},
        {"references of one value in every pixel", [](World& w) { w.detector.screen.darkElectronPerSeconds = 1e9; },
         "Every pixel of the reference images would hold the same value: ", false},
    };
    tab.setWorld(&world);
    tab.resize(800, 600);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    QPushButton* refresh = tab.infoWidget()->findChild<QPushButton*>("refreshPreviewButton");
    const QLabel* message = tab.viewer()->messageWidget();
    const World valid = world;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        world = valid;
        c.refuse(world);
        if (c.memoryLimit) {
            qputenv(memoryLimitVariable, QByteArray::number(static_cast<qulonglong>(residentBytes() + 64000000)));
        }
        LogCapture log;
        shown.clear();
        QTest::mouseClick(refresh, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab._isActive(); }, 60000));
        qunsetenv(memoryLimitVariable);
        EXPECT_TRUE(shown.empty()) << "no image";
        EXPECT_TRUE(message->isVisible());
        EXPECT_TRUE(message->text().startsWith(refused + c.reason)) << message->text().toStdString();
        if (c.memoryLimit) {
            // The limit that bounds the memory available is named, as QuillonCmd names it.
            EXPECT_TRUE(message->text().contains(
                " available now under the limit of the environment variable QUILLON_MEMORY_LIMIT="))
                << message->text().toStdString();
        }
        for (const QString& words : c.said) {
            EXPECT_TRUE(message->text().contains(words)) << message->text().toStdString();
        }
        EXPECT_FALSE(message->text().contains("Number of threads")) << message->text().toStdString();
        EXPECT_FALSE(fs::exists(previewFile()));
        const std::vector<std::string> info = log.messages(boost::log::trivial::info);
        EXPECT_TRUE(std::any_of(info.begin(), info.end(), [&](const std::string& line) {
            return line.rfind("Preview not computed: " + c.reason.toStdString(), 0) == 0;
        }));
        QTest::qWait(100);
        const QImage shot = saveScreenshot(&tab, c.memoryLimit ? "preview-past-the-memory" : "preview-saturated");
        EXPECT_TRUE(childDiffersFromBackground(shot, &tab, message));
    }
    world = valid;
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty() && !tab._isActive(); }, 60000));
    EXPECT_TRUE(message->isHidden());
}

TEST_F(ProjectionWidgetTest, PreviewDuringARenderCancelsItAndFollowsOnceItsWorkerIsGone) {
    LogCapture log;
    tab.setWorld(&world);
    tab.hold = true;
    tab.makePreview();
    QPointer<RendererWorker> first = tab.runningRenderer();
    ASSERT_TRUE(first);
    tab.hold = false;
    tab.makePreview(); // cancels the first render, which has not written anything yet
    tab.makePreview(); // a second request does not make two previews
    EXPECT_EQ(tab.runningRenderer(), first.data());
    tab.startHeld();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return first.isNull() && !tab._isActive() && fs::exists(previewFile()); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty(); }, 10000));
    QTest::qWait(100);
    EXPECT_FALSE(tab._isActive());
    const std::vector<std::string> info = log.messages(boost::log::trivial::info);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Simulation cancelled."), 1);
    EXPECT_EQ(std::count(info.begin(), info.end(), "Preview computation finished"), 1);
    EXPECT_GE(std::count(info.begin(), info.end(),
                         "Simulation already running. Cancel it and will re-run the makePreview when finished."),
              1);
}

TEST_F(ProjectionWidgetTest, StopCancelsARunningPreviewAndClearsItsWorker) {
    tab.setWorld(&world);
    tab.hold = true;
    tab.makePreview();
    QPointer<RendererWorker> worker = tab.runningRenderer();
    ASSERT_TRUE(worker);
    tab.stopSimulation();
    tab.startHeld();
    ASSERT_TRUE(QTest::qWaitFor([&] { return worker.isNull(); }, 60000));
    EXPECT_FALSE(tab._isActive());
    EXPECT_FALSE(fs::exists(previewFile()));
}

// Keys as the user types them: to whichever window has the keyboard, and there to its focus widget.
void typeIntoFocusWindow(const char* keys) {
    for (const char* key = keys; *key; ++key) {
        QTest::keyClick(QGuiApplication::focusWindow(), *key);
    }
}

// A preview that fails while the user types the next value into an entry: the keys before and after the error
// all reach the entry, the keyboard stays there, and the error shows in the tab without a window of its own.
TEST_F(ProjectionWidgetTest, APreviewErrorLeavesTheKeysInTheEntryBeingTyped) {
    tab.setWorld(&world);
    auto* entry = new SpinBox(&tab);
    entry->setMaximum(false, 100.0);
    entry->setValue(1.0);
    entry->move(10, 200);
    tab.resize(900, 700);
    tab.show();
    QApplication::setActiveWindow(&tab);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    QTest::mouseClick(entry->findChild<QLineEdit*>(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), entry);
    QTest::qWait(20); // the click selects the number, which the typing replaces

    tab.hold = true;
    tab.fake = true;
    tab.makePreview();
    ASSERT_TRUE(tab.runningRenderer());
    tab.startHeld();
    typeIntoFocusWindow("2.");
    // The rest is typed once the error is being shown; a box's own event loop would get these keys.
    bool typed = false;
    QTimer::singleShot(0, &tab, [&typed] {
        typeIntoFocusWindow("6");
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
        typed = true;
    });
    ShownToolTips tips;
    emit tab.runningRenderer()->error("Invalid wavelength -nan");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return typed; }, 30000));

    EXPECT_DOUBLE_EQ(entry->value(), 2.6);
    EXPECT_EQ(QApplication::focusWidget(), entry);
    EXPECT_EQ(QApplication::activeWindow(), &tab);
    EXPECT_FALSE(tab._isActive());
    QLabel* message = tab.viewer()->messageWidget();
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "Error while computing the preview :\nInvalid wavelength -nan");
    auto* refresh = tab.infoWidget()->findChild<QPushButton*>("refreshPreviewButton");
    EXPECT_EQ(refresh->toolTip(), "Refresh preview\nInvalid wavelength -nan");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tips.texts.isEmpty(); }, 10000));
    EXPECT_EQ(tips.texts, QStringList{"Preview computation error:\nInvalid wavelength -nan"});
    EXPECT_EQ(QApplication::focusWidget(), entry) << "the tip took the keyboard";
    const QImage shot = saveScreenshot(&tab, "preview-error");
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, message));
    QToolTip::hideText();
}

TEST_F(ProjectionWidgetTest, PreviewAndReadOutsOnScreen) {
    applyLookAndFeel(*qApp); // the program's dark style, on which the histogram is drawn
    QSignalSpy readOuts(&tab, &ProjectionWidget::ADUChanged);
    QSignalSpy energies(&tab, &ProjectionWidget::meanEnergyChanged);
    tab.setWorld(&world);
    tab.resize(900, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.loadWorld();
    tab.makePreview();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty() && !tab._isActive(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !readOuts.isEmpty(); }, 60000));
    ASSERT_EQ(readOuts.size(), 1);
    EXPECT_TRUE(readOuts[0][1].value<QColor>().isValid());
    EXPECT_TRUE(readOuts[0][3].value<QColor>().isValid());
    EXPECT_GT(readOuts[0][0].toDouble(), 0.0);
    ASSERT_EQ(energies.size(), 1);
    EXPECT_GT(energies[0][0].toDouble(), 1000.0);
    QTest::qWait(300); // histogram and replot

    auto* mean = tab.statusBarWidget()->findChild<QLineEdit*>("radioMeanLineEdit");
    EXPECT_TRUE(mean->text().endsWith(" counts")) << mean->text().toStdString();
    const QImage shot = saveScreenshot(&tab, "preview");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    for (const char* name : {"runSimulationButton", "refreshPreviewButton"}) {
        EXPECT_TRUE(childDiffersFromBackground(shot, &tab, tab.infoWidget()->findChild<QPushButton*>(name))) << name;
    }
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, mean));
    // The radiograph: the cube's shadow in the middle of a brighter field, so the image area holds many
    // colours.
    QCustomPlot* plot = tab.viewer()->plotWidget();
    const QRect area = plot->axisRect()->rect().translated(plot->mapTo(&tab, QPoint(0, 0)));
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            colours.insert(shot.pixel(x, y));
        }
    }
    EXPECT_GE(colours.size(), 3u);
}

// Every edit asks for the read-outs again, each computed in a worker of its own. Whichever ends last, the
// read-outs are those of the set-up last asked for: a computation that ends after a later one's is not shown.
TEST_F(ProjectionWidgetTest, ReadOutsAreTheLastSetUpsWhicheverComputationEndsLast) {
    QSignalSpy energies(&tab, &ProjectionWidget::meanEnergyChanged);
    tab.setWorld(&world);
    tab.hold = true;
    tab.loadData();        // the set-up as it was: the tube
    world.source.type = 4; // now one line at 60 keV
    world.source.energy = 60e3;
    world.source.sigmaEnergy = 0.0;
    tab.loadData();
    ASSERT_EQ(tab.heldCount(), 2u);
    Spectrum asked;
    asked.compute(world);

    tab.startHeldAt(1); // the later computation ends first
    ASSERT_TRUE(QTest::qWaitFor([&] { return !energies.isEmpty(); }, 60000));
    tab.startHeldAt(0);
    tab.drain();
    QCoreApplication::processEvents(); // what the earlier worker sent before its thread ended
    ASSERT_EQ(energies.size(), 1);
    EXPECT_DOUBLE_EQ(energies[0][0].toDouble(), asked.getMeanDetectedEnergy());
}

// The mean counts' read-out counts the dark current as the command-line program's checks do: the set-up's
// open beam leaves room below the saturation (green), the same beam over a dark current that fills the camera
// alone leaves none (red), whatever the open beam itself gives.
TEST_F(ProjectionWidgetTest, ADarkCurrentThatSaturatesTheCameraTurnsTheMeanCountsRed) {
    applyLookAndFeel(*qApp);
    QSignalSpy readOuts(&tab, &ProjectionWidget::ADUChanged);
    tab.setWorld(&world);
    tab.resize(900, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    auto* mean = tab.statusBarWidget()->findChild<QLineEdit*>("radioMeanLineEdit");
    const struct {
        double darkCurrent; // electrons per second
        double hue;
        const char* screenshot;
    } cases[] = {{0.0, 0.35, "mean-counts-room"}, {1e9, 0.0, "mean-counts-dark-current-saturates"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.darkCurrent);
        readOuts.clear();
        world.detector.screen.darkElectronPerSeconds = c.darkCurrent;
        tab.loadWorld();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !readOuts.isEmpty(); }, 60000));
        const QColor colour = readOuts[0][1].value<QColor>();
        EXPECT_NEAR(colour.hsvHueF(), c.hue, 0.01);
        EXPECT_GT(readOuts[0][0].toDouble(), 0.0) << "the open beam itself is unchanged";
        QTest::qWait(100);
        const QImage shot = saveScreenshot(&tab, c.screenshot);
        EXPECT_TRUE(childDiffersFromBackground(shot, &tab, mean));
        const QString background = QString("rgb(%1, %2, %3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
        EXPECT_TRUE(mean->styleSheet().contains(background)) << mean->styleSheet().toStdString();
    }
}

// The pixel read-out and the contrast bounds belong to the image on show: a new image under a cursor that
// stayed reads its own pixel, a new image with the cursor elsewhere reads none, and a message in place of the
// image leaves no value and no bounds of the image that went.
TEST_F(ProjectionWidgetTest, ThePixelReadOutAndTheBoundsFollowTheImageOnShow) {
    applyLookAndFeel(*qApp);
    writeImage(previewFile(), 15510.0f);
    writeImage(world.projectDir + "/preview_MCS_scatter_filtered_0000.tif", 244.5f);
    writeImage(world.projectDir + "/preview_MCS_scatter_0000.tif", 3.0f);
    tab.setWorld(&world);
    tab.resize(900, 700);
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    tab.loadWorld();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !shown.empty() && !tab.isReadingImage(); }, 30000));
    auto* value = tab.statusBarWidget()->findChild<QLineEdit*>("valueLineEdit");
    auto* kinds = tab.infoWidget()->findChild<QComboBox*>("renderModeComboBox");
    QCustomPlot* plot = tab.viewer()->plotWidget();
    const auto showKind = [&](Qt::Key key, float firstPixel) {
        const std::size_t before = shown.size();
        kinds->setFocus();
        QTest::keyClick(kinds, key);
        if (firstPixel >= 0.0f) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() > before && !tab.isReadingImage(); }, 30000));
            EXPECT_EQ(shown.back(), firstPixel);
        }
        QTest::qWait(50);
    };
    const QPoint overImage = plot->axisRect()->rect().center();
    QTest::mouseMove(plot, overImage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return value->text() == "15510 counts"; }, 10000)) << value->text().toStdString();

    showKind(Qt::Key_End, 244.5f); // "MCS - Scatter smoothed"; the cursor has not moved
    EXPECT_EQ(world.imageType, MCS_SCATTER_FILTERED_IMAGE);
    EXPECT_EQ(value->text(), "244.5 counts");
    const QImage shot = saveScreenshot(&tab, "read-out-of-the-new-image");
    EXPECT_TRUE(childDiffersFromBackground(shot, &tab, value));

    QTest::mouseMove(tab.statusBarWidget(), QPoint(5, 5));
    showKind(Qt::Key_Up, 3.0f); // "MCS - Scatter", the cursor off the image
    EXPECT_TRUE(value->text().isEmpty()) << value->text().toStdString();
    QTest::mouseMove(plot, overImage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return value->text() == "3 counts"; }, 10000)) << value->text().toStdString();
    auto* low = tab.infoWidget()->findChild<SpinBox*>("contrastLowValueSpinBox");
    auto* high = tab.infoWidget()->findChild<SpinBox*>("contrastHighValueSpinBox");
    EXPECT_FALSE(high->text().isEmpty());

    showKind(Qt::Key_Up, -1.0f); // "MCS - Direct": no preview of that kind
    EXPECT_EQ(tab.viewer()->messageWidget()->text(), "No Monte Carlo preview yet.");
    EXPECT_TRUE(value->text().isEmpty()) << value->text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return low->text().isEmpty() && high->text().isEmpty(); }, 10000))
        << low->text().toStdString() << " " << high->text().toStdString();
    const QImage message = saveScreenshot(&tab, "no-read-out-under-a-message");
    EXPECT_TRUE(isNotOneFlatColour(message));
    EXPECT_TRUE(childDiffersFromBackground(message, &tab, tab.infoWidget()));
}

} // namespace
