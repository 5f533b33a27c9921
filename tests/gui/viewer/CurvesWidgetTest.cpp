// The energy curves view: plot height and scene rectangle from the energies, the tick step at a width,
// refused names and curves, hidden curves kept hidden, the wheel zoom, and what the user sees.

#include "widgets/CurvesWidget.h"

#include "ViewerTestSupport.h"
#include "support/LogCapture.h"
#include "support/Screenshot.h"

#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsSimpleTextItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using Points = std::vector<std::pair<float, float>>;

// A transmission-like curve from 5 to 40 keV.
Points transmission(float thickness) {
    Points points;
    // The step of 0.5 is exact in binary, so the loop ends on 40 itself and gives 71 points.
    for (float e = 5.0f; e <= 40.0f; e += 0.5f) {
        // Absorption falls with the cube of the energy. For a thickness of 1 the value is exp(-8),
        // about 0.0003, at 5 keV and exp(-0.0156), about 0.98, at 40 keV.
        points.emplace_back(e, std::exp(-thickness * 1000.0f / (e * e * e)));
    }
    return points;
}

// Collects the texts in the order of the item list and skips axis items of other types, so a test
// can compare tick labels and axis title in one go.
QStringList labels(const CurvesWidget& view) {
    QStringList texts;
    for (const QGraphicsItem* item : view.axisItemList()) {
        if (const auto* text = dynamic_cast<const QGraphicsSimpleTextItem*>(item)) {
            texts << text->text();
        }
    }
    return texts;
}

class Curves : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(600, 300);
        view.show();
        // A fatal failure here keeps the test body from running on a window that was never shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    CurvesWidget view;
};

TEST_F(Curves, EnergiesFrom5To40KeVSetThePlotHeightSceneAndTicks) {
    view.addCurve("aluminium", transmission(1.0f), Qt::cyan, 1);
    EXPECT_EQ(view.maximumEnergy(), 40.0f);
    EXPECT_EQ(view.plotHeightValue(), 80.0f);
    const QRectF scene = view.sceneRect();
    // The margins are 1 % of the plot: 0.4 of the 40 keV on the left and right, 0.8 of the height
    // 80 on top. The scene height of 96 reaches down to 95.2, which leaves 15.2 below the plot for
    // the axis.
    EXPECT_NEAR(scene.x(), -0.4, 1e-6);
    EXPECT_NEAR(scene.y(), -0.8, 1e-6);
    EXPECT_NEAR(scene.width(), 40.8, 1e-5);
    EXPECT_NEAR(scene.height(), 96.0, 1e-5);
    ASSERT_EQ(view.width(), 600);
    EXPECT_EQ(view.tickStepValue(), 20.0);
    EXPECT_EQ(labels(view), QStringList({"0", "20", "40", "Energy (keV)"}));

    const QPolygonF outline = view.curveItem("aluminium")->polygon();
    // The 71 curve points plus three more make 74. The first extra point lies on the base line
    // under 5 keV, so the curve's own data starts at index 1.
    EXPECT_EQ(outline.size(), static_cast<int>(transmission(1.0f).size()) + 3);
    EXPECT_EQ(outline.front(), QPointF(5.0, 80.0));
    // Scene y grows downwards, so a transmission of 1 is at y = 0 and a transmission of 0 at y =
    // 80.
    EXPECT_NEAR(outline[1].y(), (1.0 - transmission(1.0f)[0].second) * 80.0, 1e-4);
}

TEST_F(Curves, RefusesADuplicateNameAndAnEmptyCurveLeavingTheViewAsItWas) {
    view.addCurve("water", transmission(2.0f), Qt::yellow, 1);
    const QPolygonF before = view.curveItem("water")->polygon();
    LogCapture log;
    // The duplicate comes with other points than the first "water", so a curve that was
    // overwritten despite the error would show in the polygon comparison. The messages below
    // follow the same order.
    const std::pair<const char*, Points> refused[] = {{"water", transmission(5.0f)}, {"empty", {}}};
    const char* messages[] = {"Curve with name water has already been added", "Curve with name empty has no point"};
    for (int i = 0; i < 2; ++i) {
        try {
            view.addCurve(refused[i].first, refused[i].second, Qt::red, 2);
            ADD_FAILURE() << "no error for " << refused[i].first;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), messages[i]);
        }
    }
    EXPECT_EQ(view.curveItem("water")->polygon(), before);
    EXPECT_EQ(view.maximumEnergy(), 40.0f);
    EXPECT_THROW(view.curveItem("empty"), std::runtime_error);
    const auto errors = log.messages(boost::log::trivial::error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], messages[0]);
    EXPECT_THROW(view.setCurveVisibility("unknown", false), std::runtime_error);
    EXPECT_THROW((void)view.getCurveVisibility("unknown"), std::runtime_error);
}

TEST_F(Curves, AHiddenCurveStaysHiddenWhenCurvesAreAdded) {
    view.addCurve("a", transmission(1.0f), Qt::cyan, 1);
    view.setCurveVisibility("a", false);
    EXPECT_FALSE(view.curveItem("a")->isVisible());
    // This curve reaches 80 keV, twice the range of the first, so the view has to adapt while "a"
    // is hidden. The plot height remains the 80 that the first curve gave.
    view.addCurve("b", {{1.0f, 0.5f}, {80.0f, 0.9f}}, Qt::magenta, 2);
    EXPECT_FALSE(view.getCurveVisibility("a"));
    EXPECT_FALSE(view.curveItem("a")->isVisible());
    EXPECT_TRUE(view.curveItem("b")->isVisible());
    EXPECT_EQ(view.plotHeightValue(), 80.0f) << "80 lies in [40, 160]";
}

TEST_F(Curves, TheWheelZoomsHorizontallyAndTheTickStepFollowsButNotWithCtrl) {
    view.addCurve("a", transmission(1.0f), Qt::cyan, 1);
    const QPoint centre = view.viewport()->rect().center();
    sendMouse(view.viewport(), QEvent::MouseMove, centre, Qt::NoButton);
    const double verticalScale = view.transform().m22();
    // With Ctrl held the wheel must leave the zoom alone, so the factor is still exactly 1 when
    // the plain wheel steps begin.
    sendWheel(view.viewport(), centre, 120, Qt::ControlModifier);
    EXPECT_EQ(view.zoomFactor(), 1.0);
    for (int i = 0; i < 5; ++i) {
        sendWheel(view.viewport(), centre, 120);
    }
    // Five steps of 120 add up to 600, and 1.0015 to the power 600 is about 2.46. The tick
    // distance of 20 shrinks to about 8.1 by that factor, and the step drawn is 5.
    EXPECT_NEAR(view.zoomFactor(), std::pow(1.0015, 600), 1e-9);
    EXPECT_EQ(view.transform().m22(), verticalScale);
    EXPECT_EQ(view.tickStepValue(), 5.0) << "d = 20 / 2.46";
}

TEST_F(Curves, ScreenshotShowsTwoCurvesOnTheirAxis) {
    view.setStyleSheet(darkStyleSheet());
    view.addCurve("aluminium", transmission(1.0f), QColor(80, 200, 255), 1);
    view.addCurve("copper", transmission(6.0f), QColor(255, 160, 60), 2);
    QTest::qWait(20);
    const QImage shot = saveScreenshot(&view, "two-curves");
    EXPECT_TRUE(isNotOneFlatColour(shot));
    // Looks for one pixel within 29 of the wanted value in each channel, since smoothed line edges
    // and blending shift the drawn colour. For a red of 80 that accepts 51 to 109.
    const auto hasColour = [&](const QColor& wanted) {
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - wanted.red()) < 30 && std::abs(c.green() - wanted.green()) < 30 &&
                    std::abs(c.blue() - wanted.blue()) < 30) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(hasColour(QColor(80, 200, 255)));
    EXPECT_TRUE(hasColour(QColor(255, 160, 60)));
}

} // namespace
