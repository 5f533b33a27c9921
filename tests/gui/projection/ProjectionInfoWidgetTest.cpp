#include "ProjectionTestWorld.h"
#include "support/ShownToolTips.h"

#include "interface/projection/ProjectionInfoWidget.h"

#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

class ProjectionInfoWidgetTest : public ProjectionTestWorld {
protected:
    template <class T> T* child(const char* name) const { return panel.findChild<T*>(name); }
    QComboBox* kinds() const { return child<QComboBox>("renderModeComboBox"); }
    QPushButton* lockButton(const char* name) const { return child<QPushButton>(name); }

    // Every image path the panel announces.
    void recordImages() {
        QObject::connect(&panel, &ProjectionInfoWidget::onSimulationImageChanged, &panel,
                         [this](std::string path) { images.push_back(path); });
    }

    ProjectionInfoWidget panel;
    std::vector<std::string> images;
};

TEST_F(ProjectionInfoWidgetTest, SecondWorldIsRefusedAndTheFirstStays) {
    recordImages();
    world.imageType = 4;
    panel.setWorld(&world);
    World other;
    EXPECT_THROW(panel.setWorld(&other), std::runtime_error);
    panel.refresh();
    ASSERT_EQ(images.size(), 2u);
    // Without radiographs: the preview page and the preview image of the World's kind.
    EXPECT_EQ(images.back(), world.projectDir + "/preview_phaseShift_0000");
    EXPECT_FALSE(panel.isShowingSimulatedProjections());
    EXPECT_EQ(kinds()->currentIndex(), 4);
}

TEST_F(ProjectionInfoWidgetTest, RefreshWithTheWholeScanOnDiskShowsTheSimulatedRadiographs) {
    writeScan();
    recordImages();
    panel.setWorld(&world);
    EXPECT_TRUE(panel.isShowingSimulatedProjections());
    EXPECT_EQ(child<QStackedWidget>("stackedSimuForm")->currentIndex(), 2);
    EXPECT_EQ(child<QStackedWidget>("stackedRunStopButton")->currentIndex(), 0);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back(), world.projectionsDirectory + "/proj_0000");
    EXPECT_EQ(child<QSlider>("simulationImageSlider")->maximum(), 3);

    panel.setSimulationAngle(200.0); // 4 projections over 360 degrees: image 2
    EXPECT_EQ(images.back(), world.projectionsDirectory + "/proj_0002");
    EXPECT_EQ(child<SpinBox>("simulationImageSpinBox")->value(), 2.0);
}

TEST_F(ProjectionInfoWidgetTest, SimulatedImageSliderAnnouncesItsAngle) {
    world.n = 300;
    panel.setWorld(&world);
    panel.showSimulatedProjectionsPage();
    QSignalSpy angles(WorldAccessor::instance(), &WorldAccessor::onPreviewAngleChanged);
    child<QSlider>("simulationImageSlider")->setValue(150);
    ASSERT_EQ(angles.size(), 1);
    EXPECT_DOUBLE_EQ(angles[0][0].toDouble(), 180.0);
}

TEST_F(ProjectionInfoWidgetTest, RefreshOnAMonteCarloKindGoesBackToTheRadiographWithoutAPreview) {
    panel.setWorld(&world);
    kinds()->setCurrentIndex(9); // "MCS - Scatter"
    QSignalSpy refreshes(&panel, &ProjectionInfoWidget::onRefreshPreview);
    QSignalSpy kindChanges(&panel, &ProjectionInfoWidget::renderModeChanged);
    QTest::mousePress(child<QPushButton>("refreshPreviewButton"), Qt::LeftButton);
    EXPECT_EQ(kinds()->currentIndex(), 0);
    EXPECT_EQ(refreshes.size(), 0);
    ASSERT_EQ(kindChanges.size(), 1);
    EXPECT_EQ(kindChanges[0][0].toInt(), 0);

    QTest::mousePress(child<QPushButton>("refreshPreviewButton"), Qt::LeftButton);
    EXPECT_EQ(refreshes.size(), 1);
}

TEST_F(ProjectionInfoWidgetTest, AKindWithAnotherAxisLabelReleasesTheContrastLocks) {
    struct Case {
        int kind;
        bool released;
    };
    const Case cases[] = {{1, false}, {2, false}, {3, true}, {5, true}, {7, false}};
    panel.setWorld(&world);
    for (const Case& c : cases) {
        world.imageType = 0;
        {
            const QSignalBlocker blocker(kinds());
            kinds()->setCurrentIndex(0);
        }
        lockButton("lockMinButton")->setChecked(true);
        lockButton("lockMaxButton")->setChecked(true);
        // The locks are already in their final state when the kind change is announced.
        std::vector<std::pair<int, bool>> announced;
        QMetaObject::Connection connection =
            QObject::connect(&panel, &ProjectionInfoWidget::renderModeChanged, &panel, [&](int kind) {
                announced.emplace_back(kind, lockButton("lockMinButton")->isChecked() ||
                                                 lockButton("lockMaxButton")->isChecked());
            });
        kinds()->setCurrentIndex(c.kind);
        QObject::disconnect(connection);
        ASSERT_EQ(announced.size(), 1u) << c.kind;
        EXPECT_EQ(announced[0].first, c.kind);
        EXPECT_EQ(announced[0].second, !c.released) << c.kind;
    }
}

TEST_F(ProjectionInfoWidgetTest, WorldProblemsDisableTheButtonsAndListThemInTheirToolTips) {
    QPushButton* run = child<QPushButton>("runSimulationButton");
    QPushButton* refresh = child<QPushButton>("refreshPreviewButton");
    world.sampleComponents.clear();
    world.exposureTime = 0.0;
    panel.setWorld(&world);
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(refresh->isEnabled());
    QString messages;
    for (const auto& [key, message] : world.check()) {
        messages += QString::fromStdString(message) + "\n";
    }
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(run->toolTip(), "Run tomography simulation\n" + messages);
    EXPECT_EQ(refresh->toolTip(), "Refresh preview\n" + messages);

    // An uninitialized World (no project) leaves the buttons as they were.
    world.initialized = false;
    panel.checkParameters();
    EXPECT_FALSE(run->isEnabled());

    world = World();
    SetUp();
    panel.checkParameters();
    EXPECT_TRUE(run->isEnabled());
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(run->toolTip(), "Run tomography simulation");
    EXPECT_EQ(refresh->toolTip(), "Refresh preview");
}

// The problems pop up at the refresh button when they appear or change, not again at every later edit (they
// would cover the tips of the entries being edited); once the set-up is valid, the next problem pops up again.
TEST_F(ProjectionInfoWidgetTest, TheSameProblemsPopUpOnce) {
    panel.setWorld(&world);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    const auto popUps = [](const ShownToolTips& tips) {
        return static_cast<int>(tips.texts.filter("Incorrect parameters").size());
    };
    const auto editAndWait = [this] {
        panel.checkParameters();
        QTest::qWait(300);
        QToolTip::hideText(); // gone after Qt's fade-out delay: the next tip is a new one
        QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
        QTest::qWait(50);
    };
    ShownToolTips tips;
    world.exposureTime = 0.0;
    editAndWait();
    EXPECT_EQ(popUps(tips), 1) << tips.texts.join(" | ").toStdString();
    editAndWait(); // another edit, the same problem
    EXPECT_EQ(popUps(tips), 1) << tips.texts.join(" | ").toStdString();
    world.d0 = -1.0; // a second problem
    editAndWait();
    EXPECT_EQ(popUps(tips), 2) << tips.texts.join(" | ").toStdString();
    world.exposureTime = 1.0;
    world.d0 = 0.25;
    editAndWait();
    world.exposureTime = 0.0; // the first problem once more, after a valid set-up
    editAndWait();
    EXPECT_EQ(popUps(tips), 3) << tips.texts.join(" | ").toStdString();
}

// A project whose scan covers no arc, one too small to tell its views apart, or views a whole turn apart, greys
// the run with the check's reason; a range typed in the acquisition editor (which announces the scan's settings
// as "other" settings) makes it runnable again.
TEST_F(ProjectionInfoWidgetTest, AScanOfNoArcGreysTheRunUntilARangeIsGiven) {
    QPushButton* run = child<QPushButton>("runSimulationButton");
    world.n = 4;
    world.angleRange = 0;
    panel.setWorld(&world);
    for (const double arc : {0.0, 1e-9, 1440.0}) {
        world.angleRange = arc;
        WorldAccessor::emitOtherParamsModified();
        EXPECT_FALSE(run->isEnabled()) << arc;
        const QString reason =
            QString("Setting angleRange = %1: the scan would take its n = 4 views at one angle").arg(arc);
        EXPECT_TRUE(run->toolTip().contains(reason)) << run->toolTip().toStdString();
        world.angleRange = 180;
        WorldAccessor::emitOtherParamsModified();
        EXPECT_TRUE(run->isEnabled()) << run->toolTip().toStdString();
        EXPECT_EQ(run->toolTip(), "Run tomography simulation");
    }
}

TEST_F(ProjectionInfoWidgetTest, ProgressReportsShowTheProgressPageWithTheRemainingTime) {
    panel.setWorld(&world);
    WorldAccessor::emitSimulationProgress("Computing projections", 42.7, 3600.9);
    EXPECT_EQ(child<QStackedWidget>("stackedSimuForm")->currentIndex(), 1);
    EXPECT_EQ(child<QStackedWidget>("stackedRunStopButton")->currentIndex(), 1);
    EXPECT_EQ(child<QProgressBar>("simulationProgressionBar")->value(), 42);
    EXPECT_EQ(child<QLabel>("simulationProgressionLabel")->text(),
              "Computing projections\nTime remaining: 60 minutes  0.0 seconds");

    // On a Monte Carlo kind every report reloads the Monte Carlo preview image.
    recordImages();
    world.imageType = 7;
    kinds()->setCurrentIndex(7);
    WorldAccessor::emitSimulationProgress("Monte Carlo Simulation (CPU)", -1, -1);
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.back(), world.projectDir + "/preview_MCS_total_0000");
    EXPECT_EQ(child<QLabel>("simulationProgressionLabel")->text(), "Monte Carlo Simulation (CPU)\n");
}

TEST_F(ProjectionInfoWidgetTest, PreviewAngleControlsFollowEachOtherAndAnnounceTheAngle) {
    panel.setWorld(&world);
    QSignalSpy angles(WorldAccessor::instance(), &WorldAccessor::onPreviewAngleChanged);
    child<QSlider>("previewAngleSlider")->setValue(25000);
    ASSERT_FALSE(angles.isEmpty());
    EXPECT_DOUBLE_EQ(angles.last()[0].toDouble(), 90.0);
    EXPECT_DOUBLE_EQ(child<SpinBox>("previewAngleSpinBox")->value(), 90.0);

    angles.clear();
    panel.setPreviewAngle(45.0); // from the World: nothing announced
    EXPECT_TRUE(angles.isEmpty());
    EXPECT_EQ(child<QSlider>("previewAngleSlider")->value(), 12500);
}

} // namespace
