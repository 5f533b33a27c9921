/*
 * Draws a histogram with two draggable vertical lines in a scene whose x is the data value and
 * whose y runs down from the largest count at 0 to the base line at maxCount. The setters store
 * their values and call redraw(), which deletes and rebuilds the outline and the axis but only
 * moves the fixed items, so a line held by the mouse stays valid. A drag moves the line items and
 * emits their positions without touching lowLineValue and highLineValue: the next redraw puts the
 * lines back at the stored values, unless setVerticalLines has been given the new ones.
 */
#include "widgets/viewer/HistogramGraphicsView.h"

#include "core/Logger.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QMouseEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

// The view stretches x and y by unrelated factors; a cosmetic pen keeps its width in pixels
// whatever the transform.
QPen cosmeticPen(const QColor& colour, int width) {
    QPen pen(colour, width);
    pen.setCosmetic(true);
    return pen;
}

// The scene takes ownership of the item, which stays hidden until redraw() has given it a place.
// The stacking is frame 1, axis 2, shades 3, outline 5, lines and handles 6.
template <typename Item> Item* fixedItem(QGraphicsScene* scene, Item* item, qreal z) {
    item->setZValue(z);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    item->setVisible(false);
    scene->addItem(item);
    return item;
}

} // namespace

HistogramGraphicsView::HistogramGraphicsView(QWidget* parent) : QGraphicsView(parent) {
    auto* scene = new QGraphicsScene(this);
    setScene(scene);
    // Without tracking, moves would arrive only while a button is held, and the hover cursor and
    // onMouseOver would not follow a free pointer.
    setMouseTracking(true);
    // The drawing always fills the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const QColor green(Qt::green);
    const QColor red(Qt::red);
    lowLine = fixedItem(scene, new QGraphicsLineItem, 6);
    lowLine->setPen(cosmeticPen(green, 1));
    highLine = fixedItem(scene, new QGraphicsLineItem, 6);
    highLine->setPen(cosmeticPen(red, 1));
    lowHandle = fixedItem(scene, new QGraphicsEllipseItem, 6);
    lowHandle->setPen(cosmeticPen(green, 1));
    lowHandle->setBrush(green);
    highHandle = fixedItem(scene, new QGraphicsEllipseItem, 6);
    highHandle->setPen(cosmeticPen(red, 1));
    highHandle->setBrush(red);
    leftShade = fixedItem(scene, new QGraphicsRectItem, 3);
    leftShade->setPen(Qt::NoPen);
    leftShade->setBrush(QColor(0, 255, 0, 30));
    rightShade = fixedItem(scene, new QGraphicsRectItem, 3);
    rightShade->setPen(Qt::NoPen);
    rightShade->setBrush(QColor(255, 0, 0, 30));
    plotFrame = fixedItem(scene, new QGraphicsRectItem, 1);
    plotFrame->setPen(cosmeticPen(Qt::gray, 1));
    plotFrame->setBrush(Qt::NoBrush);
}

// Read from the item, so during a drag this is the dragged position and not lowLineValue.
double HistogramGraphicsView::lowLineX() const {
    return lowLine->line().x1();
}

double HistogramGraphicsView::highLineX() const {
    return highLine->line().x1();
}

void HistogramGraphicsView::drawHistogram(const std::pair<std::vector<float>, std::vector<long long>>& histogram) {
    edges = histogram.first;
    counts = histogram.second;
    redraw();
}

void HistogramGraphicsView::setVerticalLines(double low, double high) {
    // The drawing is in single precision: a line beyond it (an infinity) would leave no finite drawing.
    const double largest = std::numeric_limits<float>::max();
    low = std::clamp(low, -largest, largest);
    high = std::clamp(high, -largest, largest);
    if (low >= high) {
        std::ostringstream value;
        // Seventeen significant digits are enough to tell neighbouring doubles apart in the log.
        value << std::setprecision(17) << low;
        BOOST_LOG_SEV(globalLogger(), boost::log::trivial::info)
            << "HistogramWidget::setVerticalLines: Low edge, should be strictly lower than high edge. Value:"
            << value.str();
        high = std::nextafter(high, std::numeric_limits<double>::infinity());
    }
    lowLineValue = low;
    highLineValue = high;
    redraw();
}

void HistogramGraphicsView::clearHistogram() {
    removeDrawing();
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{lowLine, highLine, lowHandle, highHandle,
                                                                     leftShade, rightShade, plotFrame}) {
        item->setVisible(false);
    }
    // A button may still be held: without this, the next move would drag a line and show it again.
    draggedLine = nullptr;
}

// Deleting a graphics item also takes it out of its scene. The pointers are cleared so that a
// second call in a row does nothing.
void HistogramGraphicsView::removeDrawing() {
    delete outline;
    outline = nullptr;
    qDeleteAll(axisItems);
    axisItems.clear();
}

void HistogramGraphicsView::redraw() {
    removeDrawing();
    if (edges.empty()) {
        return;
    }
    // The plot covers the lines as well as the bins: edges from 0 to 10 with lines at -5 and 20
    // give a plot from -5 to 20.
    const float lowest = std::min(edges.front(), static_cast<float>(lowLineValue));
    float highest = std::max(edges.back() + 1e-9f, static_cast<float>(highLineValue));
    // A drawing needs a width: all edges and both lines at one value get a sliver around it.
    if (!(highest > lowest)) {
        // The sliver grows with the value because a fixed 1e-9 would be lost in single precision:
        // near 1000 floats are about 6e-5 apart, while 1000 * 1e-6 = 1e-3 survives.
        highest = lowest + std::max(std::abs(lowest) * 1e-6f, 1e-9f);
    }
    xMin = lowest;
    xMax = highest;
    // Counts without both edges are left out: 5 counts with 4 edges draw 3 bins, and a single edge
    // draws none. The subtraction cannot wrap, as edges is not empty here.
    const std::size_t bins = std::min(counts.size(), edges.size() - 1);
    const auto largest = std::max_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(bins));
    // Without any population the plot keeps a height of one count, so that its base line has a place.
    maxCount = largest != counts.begin() + static_cast<std::ptrdiff_t>(bins) && *largest > 0
                   ? static_cast<double>(*largest)
                   : 1.0;
    const double range = xMax - xMin;
    const int W = std::max(1, width());
    const int H = std::max(1, height());
    const int fh = fontMetrics().height();

    QPolygonF polygon;
    polygon << QPointF(xMin, maxCount);
    for (std::size_t i = 0; i < bins; ++i) {
        // Scene y grows downwards, so counts are turned over: with maxCount 10, a bin of 3 has its
        // top at 7 and an empty bin lies on the base line at 10.
        const double top = maxCount - static_cast<double>(counts[i]);
        polygon << QPointF(edges[i], top) << QPointF(edges[i + 1], top);
    }
    polygon << QPointF(edges.back(), maxCount) << QPointF(edges.front(), maxCount);
    outline = new QGraphicsPolygonItem(polygon);
    outline->setPen(cosmeticPen(Qt::white, 2));
    outline->setBrush(QColor(255, 255, 255, 30));
    outline->setZValue(5);
    outline->setFlag(QGraphicsItem::ItemIsSelectable, false);
    scene()->addItem(outline);

    plotFrame->setRect(xMin, 0.0, range, maxCount);
    plotFrame->setVisible(true);

    const int band = tickLength + fh + 4;
    // Scene units per pixel, with `band` pixels kept below the plot for ticks and labels. For a
    // height of 200, a band of 24 and maxCount 88, sY is 88 / 176 = 0.5; the scene is then 88 + 24
    // * 0.5 = 100 high, again 0.5 per pixel.
    const double sY = maxCount / std::max(1, H - band);
    const double pX = range / W;
    drawAxis(range, sY, pX);

    setSceneRect(xMin, 0.0, range, maxCount + band * sY);
    fitDrawing();

    placeLine(lowLine, lowHandle, lowLineValue);
    placeLine(highLine, highHandle, highLineValue);
    // Comes after both placeLine calls, since the shades take their inner borders from the line
    // items.
    placeShades();
}

void HistogramGraphicsView::drawAxis(double range, double sY, double pX) {
    const QPen pen = cosmeticPen(Qt::white, 1);
    const double yAxis = maxCount + sY;
    auto* axis = new QGraphicsLineItem(xMin, yAxis, xMax, yAxis);
    axis->setPen(pen);
    axis->setZValue(2);
    scene()->addItem(axis);
    axisItems << axis;

    const int k = static_cast<int>(std::log10(range));
    // Labels are rounded to a tenth of the range's power of ten: a range of 250 gives k = 2 and P
    // = 10, so 123.4 is labelled 120.
    const double P = std::pow(10.0, k - 1);
    const int W = width();
    // About one interval per 100 pixels: a width of 450 gives 4 intervals and 5 ticks. Below 200
    // pixels only the two ends are marked.
    const int N = W - 1 > 198 ? W / 100 : 1;
    for (int i = 0; i <= N; ++i) {
        const float x = i == N ? static_cast<float>(xMax)
                               : static_cast<float>(xMin) + static_cast<float>(i) * static_cast<float>(range) / N;
        auto* tick = new QGraphicsLineItem(x, yAxis, x, yAxis + tickLength * sY);
        tick->setPen(pen);
        tick->setZValue(2);
        scene()->addItem(tick);
        axisItems << tick;

        auto* label = new QGraphicsTextItem(QString::number(std::round(x / P) * P, 'g', 5));
        label->setFont(font());
        label->setDefaultTextColor(Qt::white);
        label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
        // The label ignores the view's transform, so its width is in pixels and needs pX to become
        // scene units: 40 pixels at 0.25 units each are 10 units. The end labels are aligned
        // inwards to stay in the view, the others centred on their tick.
        const double textWidth = label->boundingRect().width() * pX;
        const double left = i == 0 ? x : (i == N ? x - textWidth : x - textWidth / 2.0);
        label->setPos(left, yAxis);
        scene()->addItem(label);
        axisItems << label;
    }
}

void HistogramGraphicsView::placeLine(QGraphicsLineItem* line, QGraphicsEllipseItem* handle, double x) {
    line->setLine(x, 0.0, x, maxCount);
    line->setVisible(true);
    // About six pixels expressed in scene units, so that the handle looks round at any data range:
    // a range of 300 in a view 600 wide gives 3 units.
    const double handleWidth = (xMax - xMin) * 6.0 / std::max(1, width());
    const double handleHeight = 6.0 * maxCount / std::max(1, height());
    handle->setRect(x - handleWidth / 2.0, maxCount / 2.0 - handleHeight / 2.0, handleWidth, handleHeight);
    handle->setVisible(true);
}

void HistogramGraphicsView::placeShades() {
    const double low = lowLineX();
    const double high = highLineX();
    leftShade->setRect(xMin, 0.0, low - xMin, maxCount);
    rightShade->setRect(high, 0.0, xMax - high, maxCount);
    leftShade->setVisible(true);
    rightShade->setVisible(true);
}

void HistogramGraphicsView::fitDrawing() {
    // Fitted from scratch: fitInView scales the current transform, and one made degenerate (a drawing without
    // width or height) never scales back.
    resetTransform();
    fitInView(sceneRect(), Qt::IgnoreAspectRatio);
}

void HistogramGraphicsView::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    redraw();
    // Without edges redraw() returns before its own fit, so the fit is made here as well.
    fitDrawing();
}

void HistogramGraphicsView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    // Refitting alone would not do: the axis band, the number of ticks, the label offsets and the
    // handle sizes are all worked out from the size in pixels.
    redraw();
    fitDrawing();
}

// Measured in view pixels, so that grabTolerance means the same reach whatever the data range.
double HistogramGraphicsView::pixelDistance(const QPoint& pos, const QGraphicsLineItem* line) const {
    const QPoint onLine = mapFromScene(QPointF(line->line().x1(), mapToScene(pos).y()));
    return std::abs(onLine.x() - pos.x());
}

bool HistogramGraphicsView::isInPlotHeight(const QPointF& scenePos) const {
    return scenePos.y() >= 0.0 && scenePos.y() <= maxCount;
}

void HistogramGraphicsView::mousePressEvent(QMouseEvent* event) {
    QGraphicsView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    lastMousePosition = mapToScene(event->pos());
    if (!isInPlotHeight(lastMousePosition) || !lowLine->isVisible()) {
        return;
    }
    const double toLow = pixelDistance(event->pos(), lowLine);
    const double toHigh = pixelDistance(event->pos(), highLine);
    if (toLow < grabTolerance || toHigh < grabTolerance) {
        // The nearer line is taken; at equal distances, as when both lines coincide, it is the
        // high one.
        draggedLine = toLow < toHigh ? lowLine : highLine;
    } else {
        draggedLine = nullptr;
    }
}

void HistogramGraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        draggedLine = nullptr;
    }
}

void HistogramGraphicsView::mouseMoveEvent(QMouseEvent* event) {
    QGraphicsView::mouseMoveEvent(event);
    const QPointF scenePos = mapToScene(event->pos());
    const bool nearLine =
        lowLine->isVisible() && isInPlotHeight(scenePos) &&
        (pixelDistance(event->pos(), lowLine) < grabTolerance || pixelDistance(event->pos(), highLine) < grabTolerance);
    if (nearLine) {
        viewport()->setCursor(draggedLine ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    } else {
        viewport()->setCursor(Qt::ArrowCursor);
    }

    if (draggedLine) {
        const double dx = scenePos.x() - lastMousePosition.x();
        if (draggedLine == lowLine) {
            // The lines may meet but not cross: with the high line at 8, a low line dragged to 11
            // stops at 8. The inner max keeps the bounds in order, which std::clamp requires, as
            // the plot's limits are rounded to single precision and a line's value may lie just
            // outside them.
            placeLine(lowLine, lowHandle, std::clamp(lowLineX() + dx, xMin, std::max(xMin, highLineX())));
        } else {
            placeLine(highLine, highHandle, std::clamp(highLineX() + dx, std::min(lowLineX(), xMax), xMax));
        }
        placeShades();
        emit onVerticalLinesMoved(lowLineX(), highLineX());
        const QRectF rect = sceneRect();
        // Holding the last position inside the scene makes a line stopped at the border wait for
        // the pointer. With xMax 10 and the pointer at 15, 10 is kept: going back to 14 moves
        // nothing, going on to 9 moves the line by -1.
        lastMousePosition = QPointF(std::clamp(scenePos.x(), rect.left(), rect.right()), scenePos.y());
    }

    // The axis band belongs to the scene rectangle, so positions below the plot are reported too;
    // xMax itself is not.
    if (sceneRect().contains(scenePos) && xMin <= scenePos.x() && scenePos.x() < xMax) {
        emit onMouseOver(scenePos.x());
    }
}
