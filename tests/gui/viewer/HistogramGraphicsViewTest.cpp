// The histogram plot: one closed step outline, axis labels by width, the two lines at their values, the log
// record of equal lines, drags that stop at the ends and at the other line, and the drawing kept over a clear.

#include "widgets/viewer/HistogramGraphicsView.h"

#include "ViewerTestSupport.h"
#include "support/LogCapture.h"
#include "support/Screenshot.h"

#include <QGraphicsPolygonItem>
#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using HistogramPair = std::pair<std::vector<float>, std::vector<long long>>;

// Builds equally wide bins: there is one more edge than there are counts.
HistogramPair rampHistogram(int bins, float low, float high) {
    HistogramPair histogram;
    for (int i = 0; i <= bins; ++i) {
        histogram.first.push_back(low + (high - low) * static_cast<float>(i) / static_cast<float>(bins));
    }
    for (int i = 0; i < bins; ++i) {
        // The remainder is taken first, so bin 6 holds 10 + 6 * 7 = 52 and bin 7 drops back to 10.
        // No bin is below 10, so each one has some height in the outline.
        histogram.second.push_back(10 + i % 7 * (i + 1));
    }
    return histogram;
}

// Counts the text items only, since the axis list may hold other items too.
int labelCount(const HistogramGraphicsView& view) {
    int labels = 0;
    for (const QGraphicsItem* item : view.axisItemList()) {
        labels += dynamic_cast<const QGraphicsTextItem*>(item) ? 1 : 0;
    }
    return labels;
}

class HistogramView : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(1000, 150);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The view position of a line at half the plot's height.
    QPoint linePoint(double x) const { return view.mapFromScene(QPointF(x, view.drawnMaximumCount() / 2)); }

    HistogramGraphicsView view;
};

TEST_F(HistogramView, Draws256BinsAsOneClosedOutlineWithTheLinesAtTheEnds) {
    view.drawHistogram(rampHistogram(256, 0.0f, 1.0f));
    view.setVerticalLines(0.0, 1.0);
    ASSERT_NE(view.outlineItem(), nullptr);
    const QPolygonF outline = view.outlineItem()->polygon();
    // Two points for each of the 256 bins and three more make 515. The first and last coincide on
    // the base line, which is at y = maximum count because scene y grows downwards.
    EXPECT_EQ(outline.size(), 515);
    EXPECT_EQ(outline.front(), QPointF(0.0, view.drawnMaximumCount()));
    EXPECT_EQ(outline.back(), QPointF(0.0, view.drawnMaximumCount()));
    EXPECT_EQ(view.lowLineX(), 0.0);
    EXPECT_EQ(view.highLineX(), 1.0);
    EXPECT_EQ(view.xMinimum(), 0.0);
    EXPECT_EQ(view.xMaximum(), 1.0);
    EXPECT_EQ(labelCount(view), 11);
}

TEST_F(HistogramView, LabelCountFollowsTheWidth) {
    view.drawHistogram(rampHistogram(256, 0.0f, 1.0f));
    view.setVerticalLines(0.2, 0.8);
    // The expected numbers are one label per full 100 pixels plus one: 199 gives 2 and 200 gives
    // 3.
    const std::pair<int, int> cases[] = {{150, 2}, {199, 2}, {200, 3}, {1000, 11}};
    for (const auto& [width, labels] : cases) {
        view.resize(width, 150);
        // Nothing redraws between the resize and this count, so the resize itself must rebuild the
        // axis.
        EXPECT_EQ(labelCount(view), labels) << width;
    }
}

TEST_F(HistogramView, EqualLinesAreLoggedOnceAndTheHighOneDrawnOneStepRight) {
    view.drawHistogram(rampHistogram(10, 0.0f, 10.0f));
    // Started after the histogram is drawn, so that only records from setting the lines are
    // counted.
    LogCapture log;
    view.setVerticalLines(5.0, 5.0);
    const auto records = log.messages(boost::log::trivial::info);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              "HistogramWidget::setVerticalLines: Low edge, should be strictly lower than high edge. Value:5");
    EXPECT_EQ(view.lowLineX(), 5.0);
    // The next double above 5, the smallest shift that keeps the low edge strictly below the high
    // one.
    EXPECT_EQ(view.highLineX(), std::nextafter(5.0, 6.0));
    view.setVerticalLines(0.1, 7.0);
    EXPECT_EQ(log.messages(boost::log::trivial::info).size(), 1u);
}

TEST_F(HistogramView, DraggedLinesStopAtThePlotEndsAndAtEachOther) {
    view.resize(500, 150);
    view.drawHistogram(rampHistogram(10, 0.0f, 10.0f));
    view.setVerticalLines(2.0, 8.0);
    QSignalSpy moved(&view, &HistogramGraphicsView::onVerticalLinesMoved);

    // The ten units span nearly 500 pixels, so the line at 2 is about 100 pixels from the left and
    // a drag of 400 goes well past the end.
    dragMouse(view.viewport(), linePoint(2.0), linePoint(2.0) - QPoint(400, 0));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(moved.last()[0].toDouble(), view.xMinimum());
    EXPECT_EQ(moved.last()[1].toDouble(), 8.0);

    dragMouse(view.viewport(), linePoint(8.0), linePoint(8.0) + QPoint(400, 0));
    EXPECT_EQ(moved.last()[1].toDouble(), view.xMaximum());

    // The high line is at the right end after the previous drag, so the low line crosses the whole
    // plot. Unlike setVerticalLines(), a drag may leave both lines at the same value.
    dragMouse(view.viewport(), linePoint(view.lowLineX()), linePoint(view.lowLineX()) + QPoint(1000, 0), 10);
    EXPECT_EQ(moved.last()[0].toDouble(), moved.last()[1].toDouble()) << "the low line stops at the high one";
    EXPECT_EQ(view.lowLineX(), view.highLineX());

    // A press in the axis band below the plot grabs nothing.
    moved.clear();
    // Separates the lines again, so that the press below has the low line's x and misses it only
    // by height.
    view.setVerticalLines(2.0, 8.0);
    // Since y grows downwards, 1.05 times the maximum count lies just under the base line.
    const QPoint band = view.mapFromScene(QPointF(2.0, view.drawnMaximumCount() * 1.05));
    dragMouse(view.viewport(), band, band + QPoint(100, 0));
    EXPECT_TRUE(moved.isEmpty());
}

TEST_F(HistogramView, ReportsTheValueUnderTheMouse) {
    view.drawHistogram(rampHistogram(10, 0.0f, 10.0f));
    view.setVerticalLines(2.0, 8.0);
    QSignalSpy over(&view, &HistogramGraphicsView::onMouseOver);
    sendMouse(view.viewport(), QEvent::MouseMove, linePoint(4.0), Qt::NoButton);
    ASSERT_EQ(over.count(), 1);
    // Ten units over nearly 1000 pixels make about 0.01 per pixel, so the tolerance covers the
    // rounding to whole pixels.
    EXPECT_NEAR(over[0][0].toDouble(), 4.0, 0.05);
}

TEST_F(HistogramView, AClearedDrawingComesBackAtTheNextResize) {
    view.setStyleSheet(darkStyleSheet());
    view.drawHistogram(rampHistogram(64, -1.0f, 3.0f));
    view.setVerticalLines(-0.5, 2.0);
    view.clearHistogram();
    EXPECT_EQ(view.outlineItem(), nullptr);
    EXPECT_TRUE(view.axisItemList().isEmpty());
    // Clearing removes the drawn items but not the data: the resize alone must bring back the
    // outline of 64 bins and the lines at their former values.
    view.resize(600, 160);
    ASSERT_NE(view.outlineItem(), nullptr);
    EXPECT_EQ(view.outlineItem()->polygon().size(), 2 * 64 + 3);
    EXPECT_EQ(view.lowLineX(), -0.5);
    const QImage shot = saveScreenshot(&view, "redrawn");
    EXPECT_TRUE(isNotOneFlatColour(shot));
}

// Lines beyond the drawing's single precision (an infinity) are drawn at its ends, and any later drawing is
// fitted to the view anew: a degenerate fit once made is never scaled from.
TEST_F(HistogramView, ADrawingAfterOneOfExtremeLinesFillsTheViewAgain) {
    view.drawHistogram(rampHistogram(256, 0.0f, 1.0f));
    // Gives the outline's extent in view pixels. The item is fetched at each call, so no pointer
    // is kept across a redraw.
    const auto outlineSpan = [this] {
        return view.mapFromScene(view.outlineItem()->polygon()).boundingRect();
    };
    // The first two values exceed the largest float, about 3.4e38, and are drawn there. The last
    // is a valid but extremely narrow distance from the low line at 0.
    for (const double high : {std::numeric_limits<double>::infinity(), 1e49, 1e-30}) {
        SCOPED_TRACE(high);
        view.setVerticalLines(0.0, high);
        EXPECT_EQ(view.highLineX(), std::min(high, double(std::numeric_limits<float>::max())));
        EXPECT_TRUE(std::isfinite(view.transform().m11()) && std::isfinite(view.transform().m22()));
        // Ordinary lines on the same view must restore the full fit, and the next extreme value
        // then starts from that state.
        view.setVerticalLines(0.0, 1.0);
        const QRect span = outlineSpan();
        EXPECT_LE(std::abs(span.left()), 4); // fitInView leaves a margin of two pixels
        EXPECT_LE(std::abs(span.right() - view.viewport()->width()), 4);
        EXPECT_EQ(labelCount(view), 11);
    }
}

} // namespace
