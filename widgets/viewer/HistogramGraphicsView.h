#pragma once

#include <QGraphicsView>
#include <QList>
#include <QPointF>

#include <utility>
#include <vector>

class QGraphicsEllipseItem;
class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPolygonItem;
class QGraphicsRectItem;

// The plot of a contrast histogram: the histogram as a filled step outline over a value axis, and two
// vertical lines (green low, red high) for the display range, which the user drags with the mouse. Scene x is
// the value; scene y grows downwards from 0 at the top to the largest count on the base line, below which
// lies the axis band. The owner gives the histogram and the line positions; the view reports drags and the
// value under the mouse.
class HistogramGraphicsView : public QGraphicsView {
    Q_OBJECT

public:
    explicit HistogramGraphicsView(QWidget* parent = nullptr);

    void drawHistogram(const std::pair<std::vector<float>, std::vector<long long>>& histogram);
    // Equal or reversed positions are logged and the high line drawn one representable step above `high`.
    // Positions beyond the single-precision range of the drawing are drawn at its ends.
    void setVerticalLines(double low, double high);
    // Hides the drawing; the histogram and line positions are kept for the next redraw.
    void clearHistogram();
    void redraw();

    // What the last drawing shows, for owners and tests.
    const QGraphicsPolygonItem* outlineItem() const { return outline; }
    const QList<QGraphicsItem*>& axisItemList() const { return axisItems; }
    double lowLineX() const;
    double highLineX() const;
    double drawnMaximumCount() const { return maxCount; }
    double xMinimum() const { return xMin; }
    double xMaximum() const { return xMax; }

signals:
    void onMouseOver(double x_pos);
    void onVerticalLinesMoved(double lowEdge, double highEdge);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void removeDrawing();
    void fitDrawing();
    void drawAxis(double range, double sY, double pX);
    void placeLine(QGraphicsLineItem* line, QGraphicsEllipseItem* handle, double x);
    void placeShades();
    // Distance in pixels from a view point to a line.
    double pixelDistance(const QPoint& pos, const QGraphicsLineItem* line) const;
    bool isInPlotHeight(const QPointF& scenePos) const;

    std::vector<float> edges;
    std::vector<long long> counts;
    double lowLineValue = 0.0;
    double highLineValue = 0.0;
    double xMin = 0.0;
    double xMax = 0.0;
    double maxCount = 0.0;
    int grabTolerance = 5;
    int tickLength = 5;
    QGraphicsLineItem* draggedLine = nullptr;
    QPointF lastMousePosition;

    QGraphicsLineItem* lowLine;
    QGraphicsLineItem* highLine;
    QGraphicsEllipseItem* lowHandle;
    QGraphicsEllipseItem* highHandle;
    QGraphicsRectItem* leftShade;
    QGraphicsRectItem* rightShade;
    QGraphicsRectItem* plotFrame;
    QGraphicsPolygonItem* outline = nullptr;
    QList<QGraphicsItem*> axisItems;
};
