#include "ProjectionTestWorld.h"

#include "interface/workers/MonteCarloRun.h"
#include "interface/worldWidget/frame/MonteCarloWidget.h"

#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/AngularSubsampling.h"
#include "support/ModalResponder.h"
#include "support/Screenshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

class MonteCarloWidgetTest : public ProjectionTestWorld {
protected:
    void SetUp() override {
        ProjectionTestWorld::SetUp();
        WorldAccessor* hub = WorldAccessor::instance();
        for (auto signal : {&WorldAccessor::onMCSParamsModified, &WorldAccessor::onOtherParamsModified,
                            &WorldAccessor::onClearMonteCarloPreview}) {
            notices.push_back(std::make_unique<QSignalSpy>(hub, signal));
        }
    }

    int noticeCount() const {
        int count = 0;
        for (const auto& spy : notices) {
            count += spy->size();
        }
        return count;
    }
    std::unique_ptr<MonteCarloWidget> makePanel() { return std::make_unique<MonteCarloWidget>(&world); }
    template <class T> static T* child(const MonteCarloWidget& panel, const char* name) {
        return panel.findChild<T*>(name);
    }

    std::vector<std::unique_ptr<QSignalSpy>> notices;
};

TEST_F(MonteCarloWidgetTest, SubsamplingReachesATenthOfTheProjectionsAndAtLeastOne) {
    const std::pair<int, int> cases[] = {{300, 30}, {25, 2}, {10, 1}, {5, 1}, {1, 1}};
    world.monteCarlo.angularSubsampling = 1;
    for (const auto& [n, maximum] : cases) {
        world.n = n;
        const auto panel = makePanel();
        const SpinBox* box = child<SpinBox>(*panel, "angularSubsamplingSpinBox");
        EXPECT_EQ(box->minimum(), 1.0) << n;
        EXPECT_EQ(box->maximum(), maximum) << n;
        EXPECT_EQ(maximumAngularSubsampling(n), maximum);
    }
    // A World that holds more than the tenth shows its own value, not a clamped one.
    world.monteCarlo.angularSubsampling = 10;
    const auto panel = makePanel();
    EXPECT_EQ(child<SpinBox>(*panel, "angularSubsamplingSpinBox")->value(), 10.0);
}

// Until the user chooses a subsampling, the panel shows the default that suits the scan, which is the one a
// run takes: never in red, and without writing it into the World or announcing anything.
TEST_F(MonteCarloWidgetTest, TheDefaultSubsamplingSuitsTheScanAndShowingItWritesNothing) {
    const std::pair<int, int> cases[] = {{300, 10}, {100, 10}, {90, 9}, {25, 2}, {5, 1}};
    for (const auto& [n, shown] : cases) {
        SCOPED_TRACE(n);
        world.n = n;
        const auto panel = makePanel();
        const SpinBox* box = child<SpinBox>(*panel, "angularSubsamplingSpinBox");
        EXPECT_EQ(box->value(), shown);
        EXPECT_EQ(angularSubsampling(world), shown);
        EXPECT_FALSE(box->showsValueOutOfRange());
        EXPECT_EQ(world.monteCarlo.angularSubsampling, std::nullopt);
        for (const SpinBox* entry : panel->findChildren<SpinBox*>()) {
            EXPECT_FALSE(entry->showsValueOutOfRange()) << entry->objectName().toStdString();
        }
    }
    EXPECT_EQ(noticeCount(), 0);

    // The scan changes while the panel is open (an undo): range and default follow it.
    world.n = 90;
    const auto panel = makePanel();
    auto* box = child<SpinBox>(*panel, "angularSubsamplingSpinBox");
    world.n = 300;
    panel->updateUI();
    EXPECT_EQ(box->maximum(), 30.0);
    EXPECT_EQ(box->value(), 10.0);
    EXPECT_FALSE(box->showsValueOutOfRange());
    // A choice is the user's: kept as it is, in red once the scan is too short for it.
    box->setValue(20.0);
    EXPECT_EQ(world.monteCarlo.angularSubsampling, 20);
    world.n = 90;
    panel->updateUI();
    EXPECT_EQ(box->value(), 20.0);
    EXPECT_TRUE(box->showsValueOutOfRange());
    EXPECT_EQ(angularSubsampling(world), 20);
    EXPECT_EQ(noticeCount(), 1);
}

TEST_F(MonteCarloWidgetTest, GuardedEditsAskWhenRadiographsExistAndARefusalRestoresTheWorld) {
    world.n = 300;
    const auto panel = makePanel();
    writeScan();
    auto* enable = child<QCheckBox>(*panel, "enableScatterSimulationCheckBox");
    auto* subsampling = child<SpinBox>(*panel, "angularSubsamplingSpinBox");
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Cancel).press(QDialogButtonBox::Cancel);
        enable->click();
        subsampling->setValue(3);
        ASSERT_EQ(responder.seen().size(), 2u);
        EXPECT_EQ(responder.seen()[0].title, "Simulation already generated");
    }
    EXPECT_FALSE(world.scatterSimulationEnabled);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_EQ(world.monteCarlo.angularSubsampling, std::nullopt);
    EXPECT_EQ(subsampling->value(), 10.0);
    EXPECT_EQ(noticeCount(), 0);
    {
        ModalResponder responder;
        responder.press(QDialogButtonBox::Ok).press(QDialogButtonBox::Ok);
        enable->click();
        subsampling->setValue(3);
    }
    EXPECT_TRUE(world.scatterSimulationEnabled);
    EXPECT_EQ(world.monteCarlo.angularSubsampling, 3);
    EXPECT_EQ(notices[1]->size(), 2); // other-parameter notices
}

TEST_F(MonteCarloWidgetTest, EditsReachTheWorld) {
    const auto panel = makePanel();
    child<SpinBox>(*panel, "seedSpinBox")->setValue(3000000000.0);
    EXPECT_EQ(static_cast<std::int32_t>(world.monteCarlo.seed), static_cast<std::int32_t>(3000000000LL - 4294967296LL));
    EXPECT_LT(static_cast<std::int32_t>(world.monteCarlo.seed), 0);
    child<SpinBox>(*panel, "NparticlesSpinBox")->setValue(2500000.0);
    EXPECT_EQ(world.monteCarlo.Nparticles, 2500000);
    child<SpinBox>(*panel, "maxScattersSpinBox")->setValue(3.0);
    EXPECT_EQ(world.monteCarlo.maxScatter, 3);
    child<SpinBox>(*panel, "NpreviewParticlesSpinBox")->setValue(50.0);
    EXPECT_EQ(world.monteCarlo.NdrawnPhotons, 50);
    EXPECT_EQ(notices[0]->size(), 4);
}

// The engine keeps the scatter limit in a signed byte: the panel takes -1 to 127 and refuses a typed 200 or
// 1000, which would once wrap to "no limit" or to 232.
TEST_F(MonteCarloWidgetTest, ScatterLimitStaysWithinWhatTheEngineTakes) {
    const auto panel = makePanel();
    panel->show();
    auto* box = child<SpinBox>(*panel, "maxScattersSpinBox");
    EXPECT_EQ(box->minimum(), -1.0);
    EXPECT_EQ(box->maximum(), 127.0);
    const auto type = [box](const char* text) {
        box->setFocus();
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    };
    type("127");
    EXPECT_EQ(world.monteCarlo.maxScatter, 127);
    for (const char* refused : {"200", "1000"}) {
        type(refused);
        EXPECT_EQ(world.monteCarlo.maxScatter, 127) << refused;
        EXPECT_EQ(box->value(), 127.0) << refused;
    }
}

TEST_F(MonteCarloWidgetTest, BlurIsShownAndEditedAsAFullWidthWhileTheWorldKeepsASigma) {
    world.monteCarlo.autoScatterBlur = false;
    world.monteCarlo.scatterBlur = 1e-3;
    const auto panel = makePanel();
    auto* blur = child<SpinBox>(*panel, "scatterBlurSpinBox");
    auto* autoBlur = child<QCheckBox>(*panel, "autoScatterBlurCheckBox");
    EXPECT_TRUE(blur->isEnabled());
    EXPECT_NEAR(blur->value(), 2.3548e-3, 2e-5);
    blur->setValue(4.7096e-3);
    EXPECT_NEAR(world.monteCarlo.scatterBlur, 2e-3, 2e-5);

    autoBlur->click();
    EXPECT_TRUE(world.monteCarlo.autoScatterBlur);
    EXPECT_FALSE(blur->isEnabled());
    EXPECT_DOUBLE_EQ(world.monteCarlo.scatterBlur, world.getScatterBlur());
    EXPECT_NEAR(blur->value(), 2.3548 * world.getScatterBlur(), 1e-2 * 2.3548 * world.getScatterBlur());
    autoBlur->click(); // unticking keeps the automatic value
    EXPECT_TRUE(blur->isEnabled());
    EXPECT_FALSE(world.monteCarlo.autoScatterBlur);
    EXPECT_GT(world.monteCarlo.scatterBlur, 0.0);
}

TEST_F(MonteCarloWidgetTest, AutomaticScalingThatCannotBeComputedKeepsTheScaling) {
    world.monteCarlo.autoScaling = false;
    world.monteCarlo.scaling = 2.5;
    const auto panel = makePanel();
    auto* autoScaling = child<QCheckBox>(*panel, "autoScatterScalingCheckBox");
    autoScaling->click(); // no filtered flux known in this program
    EXPECT_TRUE(world.monteCarlo.autoScaling);
    EXPECT_DOUBLE_EQ(world.monteCarlo.scaling, 2.5);
    EXPECT_FALSE(child<SpinBox>(*panel, "scatterScalingSpinBox")->isEnabled());
    world.filteredFluxPerPixel = 1e4;
    autoScaling->click();
    autoScaling->click();
    EXPECT_DOUBLE_EQ(world.monteCarlo.scaling, world.getMonteCarloScaling(-1));
    EXPECT_NE(world.monteCarlo.scaling, 2.5);
}

// With Auto on, the panel shows the blur and the scaling the run will use, computed by the run's own
// functions, not the stored numbers (a blur of 0 m and a scaling of 1 that the run does not use), and follows
// the set-up: the photons typed (the run transports whole passes of them) and the detector distance.
TEST_F(MonteCarloWidgetTest, WithAutoOnThePanelShowsTheBlurAndScalingTheRunUses) {
    world.monteCarlo.autoScatterBlur = true;
    world.monteCarlo.scatterBlur = 0.0;
    world.monteCarlo.autoScaling = true;
    world.monteCarlo.scaling = 1.0;
    world.filteredFluxPerPixel = 2e4; // what the projection tab's read-outs found
    const auto panel = makePanel();
    panel->resize(505, 574);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* blur = child<SpinBox>(*panel, "scatterBlurSpinBox");
    auto* scaling = child<SpinBox>(*panel, "scatterScalingSpinBox");
    const auto expectRunValues = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_GT(monteCarloBlurFwhm(world), 0.0);
        EXPECT_NEAR(blur->value(), monteCarloBlurFwhm(world), 1e-2 * monteCarloBlurFwhm(world));
        const double used = monteCarloScaling(world, world.monteCarlo.Nparticles);
        EXPECT_NEAR(scaling->value(), used, 1e-2 * used);
        EXPECT_NE(scaling->value(), 1.0);
        EXPECT_FALSE(blur->showsValueOutOfRange());
        EXPECT_FALSE(scaling->showsValueOutOfRange());
    };
    expectRunValues("shown");
    EXPECT_DOUBLE_EQ(world.monteCarlo.scaling, 1.0) << "showing writes nothing";
    const double blurShown = blur->value();

    // More photons than one pass holds: the run transports two whole passes, and scales by them.
    auto* photons = child<SpinBox>(*panel, "NparticlesSpinBox");
    photons->setFocus();
    photons->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(photons, "6000000");
    QTest::keyClick(photons, Qt::Key_Return);
    ASSERT_EQ(world.monteCarlo.Nparticles, 6000000);
    EXPECT_NE(monteCarloScaling(world, 6000000), world.getMonteCarloScaling(6000000)) << "two passes of 5120000";
    expectRunValues("after typing the photons");
    // The automatic blur is as wide as the photons' counting noise needs: six times the photons, a blur
    // √6 times narrower.
    EXPECT_NEAR(blur->value(), blurShown / std::sqrt(6.0), 2e-2 * blurShown / std::sqrt(6.0));

    world.d1 *= 2; // an undo moved the detector
    panel->updateUI();
    expectRunValues("after the set-up changed");

    // Auto off goes on with the values the run used, now stored: the run takes them as they are.
    const double usedBlur = monteCarloBlurFwhm(world);
    const double usedScaling = monteCarloScaling(world, world.monteCarlo.Nparticles);
    child<QCheckBox>(*panel, "autoScatterScalingCheckBox")->click();
    child<QCheckBox>(*panel, "autoScatterBlurCheckBox")->click();
    EXPECT_DOUBLE_EQ(world.monteCarlo.scaling, usedScaling);
    EXPECT_DOUBLE_EQ(fwhmPerSigma * world.monteCarlo.scatterBlur, usedBlur);
    EXPECT_DOUBLE_EQ(world.getScatterBlur(), world.monteCarlo.scatterBlur);
    EXPECT_NEAR(scaling->value(), usedScaling, 1e-2 * usedScaling);
    EXPECT_NEAR(blur->value(), usedBlur, 1e-2 * usedBlur);
    child<QCheckBox>(*panel, "autoScatterScalingCheckBox")->click();
    child<QCheckBox>(*panel, "autoScatterBlurCheckBox")->click();
    expectRunValues("Auto on again");

    const QImage shot = saveScreenshot(panel.get(), "auto");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    EXPECT_TRUE(childDiffersFromBackground(shot, panel.get(), blur));
    EXPECT_TRUE(childDiffersFromBackground(shot, panel.get(), scaling));
}

// The engine runs passes of one size, at most 5120000 photons each: where their sum is not the number typed,
// the panel says what the run transports (and scales by).
TEST_F(MonteCarloWidgetTest, ThePhotonsTheRunTransportsAreSaidWhereTheyAreNotTheNumberTyped) {
    const auto panel = makePanel();
    panel->resize(505, 574);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    auto* photons = child<SpinBox>(*panel, "NparticlesSpinBox");
    auto* said = child<QLabel>(*panel, "photonsRunLabel");
    ASSERT_NE(said, nullptr);
    const struct {
        const char* typed;
        std::int64_t asked;
        QString text; // empty: nothing said
    } cases[] = {
        {"4e8", 400000000, "Runs 79 pass(es) of 5120000 photons: 404480000 in all."},
        {"5000000", 5000000, ""},
        {"12000000", 12000000, "Runs 3 pass(es) of 5120000 photons: 15360000 in all."},
        {"10240000", 10240000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        photons->setFocus();
        photons->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(photons, c.typed);
        QTest::keyClick(photons, Qt::Key_Return);
        ASSERT_EQ(world.monteCarlo.Nparticles, c.asked);
        EXPECT_EQ(said->isVisible(), !c.text.isEmpty());
        EXPECT_EQ(said->text(), c.text);
        if (!c.text.isEmpty()) {
            const QImage shot = saveScreenshot(panel.get(), "photons-run");
            EXPECT_TRUE(childDiffersFromBackground(shot, panel.get(), said));
        }
    }
    // Shown from the World as well, as when the panel opens on a project.
    world.monteCarlo.Nparticles = 400000000;
    panel->updateUI();
    EXPECT_TRUE(said->isVisible());
}

TEST_F(MonteCarloWidgetTest, RefreshAnnouncesNothingAndButtonsAskForTheirRuns) {
    world.monteCarlo.autoScaling = false;
    world.monteCarlo.scaling = 2.5;
    world.scatterSimulationEnabled = true;
    const auto panel = makePanel();
    panel->updateUI();
    EXPECT_EQ(noticeCount(), 0);
    EXPECT_TRUE(child<QCheckBox>(*panel, "enableScatterSimulationCheckBox")->isChecked());
    EXPECT_DOUBLE_EQ(child<SpinBox>(*panel, "scatterScalingSpinBox")->value(), 2.5);
    EXPECT_TRUE(child<QCheckBox>(*panel, "savePhaseSpaceCheckBox")->isHidden());

    QSignalSpy runs(WorldAccessor::instance(), &WorldAccessor::onRunMonteCarlo);
    child<QPushButton>(*panel, "runSimulationButton")->click();
    child<QPushButton>(*panel, "runPreviewButton")->click();
    child<QPushButton>(*panel, "clearPhotonsButton")->click();
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0][0].toBool(), false);
    EXPECT_EQ(runs[0][1].toBool(), false);
    EXPECT_EQ(runs[1][0].toBool(), true);
    EXPECT_EQ(runs[1][1].toBool(), false);
    EXPECT_EQ(notices[2]->size(), 2); // the drawing clears the old paths first, then the clear button

    panel->resize(505, 574);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    const QImage shot = saveScreenshot(panel.get(), "panel");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    for (const char* name : {"NparticlesSpinBox", "angularSubsamplingSpinBox", "scatterBlurSpinBox", "seedSpinBox"}) {
        EXPECT_TRUE(childDiffersFromBackground(shot, panel.get(), child<SpinBox>(*panel, name))) << name;
    }
    for (const char* name : {"runSimulationButton", "runPreviewButton", "clearPhotonsButton"}) {
        EXPECT_TRUE(childDiffersFromBackground(shot, panel.get(), child<QPushButton>(*panel, name))) << name;
    }
}

} // namespace
