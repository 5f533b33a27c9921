#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QList>
#include <QPointF>

#include <map>
#include <string>
#include <utility>
#include <vector>

class QGraphicsItem;
class QGraphicsPolygonItem;

// Plots named curves of fractions (0 on the base line, 1 at the top) against energy in keV: a white axis
// titled "Energy (keV)" whose tick step follows the zoom, dashed grid lines, horizontal zoom with the wheel
// and panning by dragging. Curves are added once under a unique name and shown or hidden by name.
class CurvesWidget : public QGraphicsView {
    Q_OBJECT

public:
    explicit CurvesWidget(QWidget* parent = nullptr);

    // (energy in keV, fraction) pairs. Raises std::runtime_error for a name already present and for a curve
    // without any point; the view is then unchanged.
    void addCurve(const std::string& name, const std::vector<std::pair<float, float>>& points, const QColor& colour,
                  int z);
    // Raise std::runtime_error for an unknown name.
    void setCurveVisibility(const std::string& name, bool visible);
    bool getCurveVisibility(const std::string& name) const;

    // What the last drawing used, for owners and tests.
    float maximumEnergy() const { return maxEnergy; }
    float plotHeightValue() const { return plotHeight; }
    double zoomFactor() const { return zoom; }
    double tickStepValue() const { return tickStep; }
    const QList<QGraphicsItem*>& axisItemList() const { return axisItems; }
    const QGraphicsPolygonItem* curveItem(const std::string& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Curve {
        std::vector<std::pair<float, float>> points;
        QGraphicsPolygonItem* item = nullptr;
        bool visible = true;
        QColor colour;
        float xMin = 0.0f;
        float xMax = 0.0f;
        int z = 0;
    };

    void redrawCurves();
    void redrawAxes();
    void addAxisItem(QGraphicsItem* item);
    void zoomBy(double f);
    // Scrolls so that the scene point under the mouse is shown at the anchor.
    void keepMousePointAtAnchor();
    const Curve& curveNamed(const std::string& name) const;

    std::map<std::string, Curve> curves;
    float maxEnergy;
    float plotHeight = 100.0f;
    float verticalMargin = 0.0f;
    float horizontalMargin = 0.0f;
    double zoom = 1.0;
    double tickStep = 1.0;
    QList<QGraphicsItem*> axisItems;
    QPointF mouseScenePosition;
    QPointF anchor;
    bool panning = false;
    QPointF lastPixelPosition;
};
