#include "widgets/CurvesWidget.h"

#include "core/ErrorReporting.h"

#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace {

QPen cosmeticPen(const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(colour, width, style);
    pen.setCosmetic(true);
    return pen;
}

// The tick step in keV for an energy span d per 300 pixels: 1, 2, 5, 10, ... 500, then d itself.
double tickStepFor(double d) {
    static constexpr std::pair<double, double> steps[] = {{2, 1},    {5, 2},     {10, 5},    {20, 10},   {50, 20},
                                                          {100, 50}, {200, 100}, {500, 200}, {1000, 500}};
    for (const auto& [below, step] : steps) {
        if (d < below) {
            return step;
        }
    }
    return d;
}

// Of 1 and the divisors of n from 2 to n / 2, the one nearest to 4 (the smaller one on a tie): vertical grid
// lines every so many ticks.
long long gridTickMultiple(long long n) {
    long long best = 1;
    for (long long candidate = 2; candidate <= n / 2; ++candidate) {
        if (n % candidate == 0 && std::llabs(candidate - 4) < std::llabs(best - 4)) {
            best = candidate;
        }
    }
    return best;
}

} // namespace

CurvesWidget::CurvesWidget(QWidget* parent) : QGraphicsView(parent), maxEnergy(-FLT_MAX) {
    setScene(new QGraphicsScene(this));
    viewport()->installEventFilter(this);
    setMouseTracking(true);
    // Panning and zooming move the view; its extent is never scrolled by hand.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void CurvesWidget::addCurve(const std::string& name, const std::vector<std::pair<float, float>>& points,
                            const QColor& colour, int z) {
    if (curves.count(name) != 0) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Curve with name " + name + " has already been added");
    }
    // A curve without points has no energy extent to plot.
    if (points.empty()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Curve with name " + name + " has no point");
    }
    Curve curve;
    curve.points = points;
    curve.colour = colour;
    curve.z = z;
    const auto [lowest, highest] = std::minmax_element(points.begin(), points.end(),
                                                       [](const auto& a, const auto& b) { return a.first < b.first; });
    curve.xMin = lowest->first;
    curve.xMax = highest->first;

    maxEnergy = std::max(maxEnergy, curve.xMax);
    const float M = maxEnergy;
    plotHeight = std::min(std::max(plotHeight, M / 2.0f), 2.0f * M);
    verticalMargin = std::max(verticalMargin, plotHeight * 0.01f);
    horizontalMargin = std::max(horizontalMargin, M * 0.01f);
    curves.emplace(name, std::move(curve));

    setSceneRect(-horizontalMargin, -verticalMargin, M + 2.0f * horizontalMargin, 1.2f * plotHeight);
    fitInView(sceneRect(), Qt::KeepAspectRatio);
    redrawCurves();
}

const CurvesWidget::Curve& CurvesWidget::curveNamed(const std::string& name) const {
    const auto found = curves.find(name);
    if (found == curves.end()) {
        THROW_WITH_STACKTRACE(std::runtime_error, "Curve with name " + name + " does not exist");
    }
    return found->second;
}

void CurvesWidget::setCurveVisibility(const std::string& name, bool visible) {
    Curve& curve = const_cast<Curve&>(curveNamed(name));
    curve.visible = visible;
    if (curve.item) {
        curve.item->setVisible(visible);
    }
}

bool CurvesWidget::getCurveVisibility(const std::string& name) const {
    return curveNamed(name).visible;
}

const QGraphicsPolygonItem* CurvesWidget::curveItem(const std::string& name) const {
    return curveNamed(name).item;
}

void CurvesWidget::redrawCurves() {
    zoom = 1.0;
    for (auto& [name, curve] : curves) {
        delete curve.item;
        curve.item = nullptr;
    }
    for (auto& [name, curve] : curves) {
        QPolygonF polygon;
        polygon << QPointF(curve.xMin, plotHeight);
        for (const auto& [energy, value] : curve.points) {
            polygon << QPointF(energy, (1.0 - value) * plotHeight);
        }
        polygon << QPointF(curve.xMax, plotHeight) << QPointF(curve.xMin, plotHeight);
        auto* item = new QGraphicsPolygonItem(polygon);
        QPen pen = cosmeticPen(curve.colour, 2);
        pen.setCapStyle(Qt::RoundCap);
        item->setPen(pen);
        QColor fill = curve.colour;
        fill.setAlpha(0);
        item->setBrush(fill);
        item->setZValue(curve.z);
        item->setFlag(QGraphicsItem::ItemIsSelectable, false);
        item->setVisible(curve.visible);
        scene()->addItem(item);
        curve.item = item;
    }
    redrawAxes();
}

void CurvesWidget::addAxisItem(QGraphicsItem* item) {
    scene()->addItem(item);
    axisItems << item;
}

void CurvesWidget::redrawAxes() {
    qDeleteAll(axisItems);
    axisItems.clear();
    const double M = maxEnergy;
    const double Hp = plotHeight;
    const int W = std::max(1, width());
    const int H = std::max(1, height());

    tickStep = tickStepFor(300.0 * M / (W * zoom));
    const double tickBottom = Hp + 5.0 * Hp / H;
    if (M >= 0) {
        QFont labelFont = font();
        labelFont.setPointSize(9);
        const double sceneUnitsPerPixel = (M + 2.0 * horizontalMargin) / (W * zoom);
        for (double g = 0; g <= M; g = std::trunc(g + tickStep)) {
            auto* tick = new QGraphicsLineItem(g, Hp, g, tickBottom);
            tick->setPen(cosmeticPen(Qt::white, 2));
            tick->setZValue(2);
            addAxisItem(tick);

            auto* label = new QGraphicsSimpleTextItem(QString::number(static_cast<long long>(g)));
            label->setFont(labelFont);
            label->setPen(QPen(Qt::white));
            label->setBrush(Qt::white);
            label->setFlag(QGraphicsItem::ItemIgnoresTransformations);
            label->setPos(g - label->boundingRect().width() / 2.0 * sceneUnitsPerPixel, tickBottom);
            addAxisItem(label);
        }
    }

    auto* baseLine = new QGraphicsLineItem(0.0, Hp, M, Hp);
    baseLine->setPen(cosmeticPen(Qt::white, 2));
    baseLine->setZValue(20);
    addAxisItem(baseLine);

    const QPen gridPen = cosmeticPen(QColor(150, 150, 180), 1, Qt::DashLine);
    for (double y : {0.0, Hp / 4.0, Hp / 2.0, 3.0 * Hp / 4.0}) {
        auto* line = new QGraphicsLineItem(0.0, y, M, y);
        line->setPen(gridPen);
        line->setZValue(0);
        addAxisItem(line);
    }
    if (M >= 0) {
        const auto n = static_cast<long long>(std::trunc(std::trunc(M) / tickStep));
        const double spacing = static_cast<double>(gridTickMultiple(n)) * tickStep;
        for (double x = 0; x <= M; x = std::trunc(x + spacing)) {
            auto* line = new QGraphicsLineItem(x, 0.0, x, Hp);
            line->setPen(gridPen);
            line->setZValue(0);
            addAxisItem(line);
        }
    }

    QFont titleFont = font();
    titleFont.setPointSize(14);
    titleFont.setWeight(QFont::Normal);
    auto* title = new QGraphicsSimpleTextItem(tr("Energy (keV)"));
    title->setFont(titleFont);
    title->setPen(QPen(Qt::white));
    title->setBrush(Qt::white);
    title->setFlag(QGraphicsItem::ItemIgnoresTransformations);
    const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    const double unitsPerPixel = visible.width() / std::max(1, viewport()->width());
    title->setPos(visible.center().x() - title->boundingRect().width() / 2.0 * unitsPerPixel, Hp + 1.0 + 20.0 * Hp / H);
    addAxisItem(title);
}

void CurvesWidget::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    fitInView(sceneRect(), Qt::KeepAspectRatio);
    redrawCurves();
}

void CurvesWidget::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    fitInView(sceneRect(), Qt::KeepAspectRatio);
    redrawCurves();
}

void CurvesWidget::keepMousePointAtAnchor() {
    const QPointF centre = mapToScene(viewport()->rect().center());
    const QPointF atAnchor = mapToScene(anchor.toPoint());
    centerOn(mouseScenePosition + (centre - atAnchor));
}

bool CurvesWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport()) {
        return QGraphicsView::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        panning = true;
        lastPixelPosition = static_cast<QMouseEvent*>(event)->localPos();
        break;
    case QEvent::MouseButtonRelease:
        panning = false;
        break;
    case QEvent::MouseMove: {
        const QPointF pos = static_cast<QMouseEvent*>(event)->localPos();
        anchor = pos;
        mouseScenePosition = mapToScene(pos.toPoint());
        if (panning) {
            // The content follows the mouse.
            anchor = pos + (pos - lastPixelPosition);
            keepMousePointAtAnchor();
            lastPixelPosition = pos;
            redrawAxes();
        }
        break;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->angleDelta().x() == 0 && wheel->angleDelta().y() != 0 && wheel->modifiers() == Qt::NoModifier) {
            zoomBy(std::pow(1.0015, wheel->angleDelta().y()));
            return true;
        }
        break;
    }
    default:
        break;
    }
    return false;
}

void CurvesWidget::zoomBy(double f) {
    scale(f, 1.0);
    zoom *= f;
    keepMousePointAtAnchor();
    redrawAxes();
}
