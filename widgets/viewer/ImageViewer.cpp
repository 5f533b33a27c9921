/*
 * Shows an image as a QCustomPlot colour map and has its histogram computed in a worker thread.
 * setImage reads the pixels as floats, sets the bounds and units, fills the cells, sets the colour
 * range and asks for a histogram. xBounds and yBounds are in metres, or in pixels when the pixel
 * size is unknown, while the axes show them divided by xScale and yScale; drags and zooms convert
 * to bounds units, clamp, and convert back. adjustAspectRatio then gives both axes the same number
 * of screen pixels per unit. One histogram worker runs at a time, with the latest request waiting
 * behind it.
 */
#include "widgets/viewer/ImageViewer.h"

#include "core/WorkerThreads.h"
#include "widgets/GuiMetaTypes.h"
#include "widgets/viewer/HistogramMath.h"
#include "widgets/viewer/HistogramWorker.h"
#include "image/MemoryImageUtils.h"

#include <QActionGroup>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QSettings>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// Must equal the length of colormapNames, whose order is that of QCustomPlot's gradient presets:
// the index is stored in the settings, looked up in the names and cast to a preset.
constexpr int colormapCount = 12;
constexpr int histogramBins = 256;
// Scale of fonts against the screen (the label space of the axes).
constexpr double screenScaleFactor = 1.0;

// Multiplying by an axis scale turns displayed units into those of the bounds, and by its inverse
// turns them back: 0 to 5 on a millimetre axis, scale 1e-3, is 0 to 0.005 m.
QCPRange scaled(const QCPRange& range, double factor) {
    return QCPRange(range.lower * factor, range.upper * factor);
}

QCPRange valueWindow(const QCPRange& range) {
    const auto bounds = nonEmptyWindow(range.lower, range.upper);
    return QCPRange(bounds.first, bounds.second);
}

// Pixel centres of n pixels of the given pitch, centred on 0. One pixel gets its own extent, so that a
// one-pixel-wide image still has an axis range.
QCPRange centredBounds(std::size_t n, double pitch) {
    // Five pixels of pitch 2 give -4 to 4, the centres of the outer pixels; one pixel of pitch 2
    // gives -1 to 1.
    const double halfExtent = static_cast<double>(n > 1 ? n - 1 : 1) * pitch / 2.0;
    return QCPRange(-halfExtent, halfExtent);
}

// Height in pixels of an axis's label and tick labels with their paddings.
int axisSpace(const QCPAxis* axis) {
    // The automatic margins are switched off in styleAxes, so adjustAspectRatio has to reserve
    // this space itself.
    const double fonts = QFontMetrics(axis->labelFont()).height() + QFontMetrics(axis->tickLabelFont()).height();
    return static_cast<int>(axis->labelPadding() + axis->tickLabelPadding() + fonts * screenScaleFactor);
}

// Widens `range` by `extra` within `bounds`: half of it below, the rest above, what the upper bound leaves
// below again.
QCPRange widenWithin(QCPRange range, double extra, const QCPRange& bounds) {
    // Widening [6, 8] by 6 within [0, 9] takes 3 below (3), 1 above (9), then the remaining 2
    // below again, giving [1, 9]. The max with 0 keeps a range already beyond a bound from
    // shrinking.
    const double down = std::max(0.0, std::min(extra / 2.0, range.lower - bounds.lower));
    range.lower -= down;
    double rest = extra - down;
    const double up = std::max(0.0, std::min(rest, bounds.upper - range.upper));
    range.upper += up;
    rest -= up;
    range.lower -= std::max(0.0, std::min(rest, range.lower - bounds.lower));
    return range;
}

// An odd tick count, about one tick per 100 pixels.
int oddTickCount(double pixels) {
    // 450 pixels give 4, made 5; 50 pixels give 0, made 1, so there is at least one tick.
    const int n = static_cast<int>(pixels) / 100;
    return n % 2 == 0 ? n + 1 : n;
}

// Index of the pixel whose centre is nearest to `position` (pixel 0 centred on firstCentre), within
// [0, count - 1].
int nearestPixel(double position, double firstCentre, double pitch, std::size_t count) {
    // Adding 0.5 before the floor rounds to the nearest centre: with four pixels of pitch 1 the
    // first centre is -1.5, and position 0.4 gives floor(2.4) = 2. count must be at least 1, since
    // count - 1 is unsigned.
    const double index = std::floor((position - firstCentre) / pitch + 0.5);
    return static_cast<int>(std::clamp(index, 0.0, static_cast<double>(count - 1)));
}

} // namespace

void selectLengthUnit(double length, QString& label, double& scale) {
    const double magnitude = std::abs(length);
    // Zero, infinity and NaN yield no usable power of ten, so they fall back to metres.
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) {
        label = "(m)";
        scale = 1.0;
        return;
    }
    // The power of ten of the length: 3e-4 m gives -4 and is shown as 300 µm, 0.05 m gives -2 and
    // is shown as 50 mm, 0.5 m gives -1 and is shown as 50 cm.
    const int K = static_cast<int>(std::floor(std::log10(magnitude)));
    if (K < -9) {
        label = "(pm)";
        scale = 1e-12;
    } else if (K < -6) {
        label = "(nm)";
        scale = 1e-9;
    } else if (K < -3) {
        label = QString::fromUtf8("(µm)");
        scale = 1e-6;
    } else if (K < -1) {
        label = "(mm)";
        scale = 1e-3;
    } else if (K == -1) {
        label = "(cm)";
        scale = 1e-2;
    } else {
        label = "(m)";
        scale = 1.0;
    }
}

// Shifts the range into the bounds and keeps its length where it fits. Within [0, 10], [-2, 4]
// becomes [0, 6], [7, 13] becomes [4, 10], and [-5, 15], which is too long, becomes [0, 10].
QCPRange clampRange(const QCPRange& wanted, const QCPRange& bounds) {
    const double a = wanted.lower;
    const double b = wanted.upper;
    const double c = bounds.lower;
    const double d = bounds.upper;
    const double e = a < c ? c + (b - a) : b;
    if (d < e) {
        return QCPRange(d - std::min(d - c, b - a), d);
    }
    return QCPRange(std::max(a, c), e);
}

QStringList ImageViewer::colormapNames() {
    return {tr("Gray"), tr("Hot"),     tr("Cold"),  tr("Night"),    tr("Candy"), tr("Geography"),
            tr("Ion"),  tr("Thermal"), tr("Polar"), tr("Spectrum"), tr("Jet"),   tr("Hues")};
}

ImageViewer::ImageViewer(QWidget* parent)
    : QWidget(parent), plot(new QCustomPlot(this)), messageLabel(new QLabel(this)) {
    registerGuiMetaTypes();
    setMinimumSize(100, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    buildToolTip();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(plot);
    layout->addWidget(messageLabel);
    plot->hide();
    messageLabel->setAlignment(Qt::AlignCenter);
    // A message as long as a file path breaks between its words instead of running past both edges.
    messageLabel->setWordWrap(true);
    messageLabel->show();

    // With false the top and right axes do not follow the ranges of the others; adjustAspectRatio
    // sets all four.
    plot->axisRect()->setupFullAxesBox(false);
    colorMap = new QCPColorMap(plot->xAxis, plot->yAxis);
    colorMap->setInterpolate(false);
    colorScale = new QCPColorScale(plot);
    plot->plotLayout()->addElement(0, 1, colorScale);
    colorScale->setType(QCPAxis::atRight);
    // From here on the map and the scale share their gradient and data range, so setting one of
    // them changes both.
    colorMap->setColorScale(colorScale);
    setPreset(colormap);
    styleAxes();

    connect(colorScale, &QCPColorScale::dataRangeChanged, this,
            [this](const QCPRange& range) { emit valueRangeChanged(range.lower, range.upper); });
    connect(plot, &QCustomPlot::mouseDoubleClick, this, &ImageViewer::onMouseDoubleClick);
    connect(plot, &QCustomPlot::mousePress, this, &ImageViewer::onMousePress);
    connect(plot, &QCustomPlot::mouseRelease, this, &ImageViewer::onMouseRelease);
    connect(plot, &QCustomPlot::mouseWheel, this, &ImageViewer::onMouseWheel);
    connect(plot, &QCustomPlot::mouseMove, this, &ImageViewer::onMouseMove);
    // The read-out follows the mouse without a button held.
    plot->setMouseTracking(true);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, &ImageViewer::showContextMenu);
    // The viewer answers its own signal: an emit of generateHistogram also requests the
    // computation.
    connect(this, &ImageViewer::generateHistogram, this, &ImageViewer::requestHistogram);
}

ImageViewer::~ImageViewer() {
    // The worker's thread quits by itself once its histogram is done (it needs no event loop of ours);
    // waiting here keeps a thread from outliving the program's last viewer.
    if (histogramThread) {
        histogramThread->wait();
        // The deleteLater tied to the thread's end needs an event loop to run, so the thread is
        // deleted here; Qt drops a deletion still posted for a destroyed object.
        delete histogramThread.data();
    }
}

void ImageViewer::buildToolTip() {
    QString text = "<html><head/><body>";
    text += "<p>" + tr("Image interactions: ") + "<ul>";
    text += "<li>" + tr("Wheel button to zoom in/out") + "</li>";
    text += "<li>" + tr("Click and hold to translate") + "</li>";
    text += "<li>" + tr("Double click to reset view") + "</li>";
    text += "</ul></p>";
    text += "<p>" + tr("Colormap interactions:") + "<ul>";
    text += "<li>" + tr("Wheel button to increase/decrease range") + "</li>";
    text += "<li>" + tr("Click and hold to shift range") + "</li>";
    text += "<li>" + tr("Double click to reset range") + "</li>";
    text += "</ul></p>";
    text += "</body></html>";
    setToolTip(text);
}

void ImageViewer::styleAxes() {
    QFont tickFont = font();
    tickFont.setPointSize(8);
    QFont labelFont = tickFont;
    labelFont.setBold(true);

    QCPAxis* scaleAxis = colorScale->axis();
    scaleAxis->setTickLabelColor(Qt::white);
    scaleAxis->setLabelColor(Qt::white);
    scaleAxis->setBasePen(Qt::NoPen);
    scaleAxis->setLabelFont(labelFont);
    scaleAxis->setTickLabelRotation(45);

    // adjustAspectRatio sets the margins by hand, and automatic ones would overwrite them.
    plot->axisRect()->setAutoMargins(QCP::msNone);
    plot->setBackground(QColor(49, 54, 59));
    plot->xAxis->setLabel("X (m)");
    plot->yAxis->setLabel("Y (m)");
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis, plot->xAxis2, plot->yAxis2}) {
        axis->grid()->setPen(Qt::NoPen);
        axis->grid()->setZeroLinePen(Qt::NoPen);
        axis->setLabelColor(Qt::white);
        axis->setTickLabelColor(Qt::white);
        axis->setBasePen(Qt::NoPen);
        axis->setTickLabelFont(tickFont);
        axis->setLabelFont(labelFont);
    }
    plot->yAxis->setTickLabelRotation(90);
}

// The steps depend on each other: the map needs its size before the cells are written, and
// fillCells computes the valueBounds that the colour range and the histogram request use.
// resetView and resetColourRange choose whether the zoom and the colour range of the previous
// image are given up.
void ImageViewer::setImage(MemoryImagePtr img, bool resetView, bool resetColourRange) {
    image = std::move(img);
    if (!image) {
        // Nothing shown any more: the histogram and the read-out of the image shown before go with it.
        pixels.clear();
        // With no image, startHistogram answers with an empty histogram. If a worker is still
        // busy, the request waits, so the empty histogram arrives after the one of the old image.
        emit generateHistogram(histogramBins, valueBounds.lower, valueBounds.upper);
        refreshPixelReadout();
        return;
    }
    // Any pixel type is read as floats; an image whose pixels cannot be read is refused, never read past.
    try {
        pixels = sliceAsFloats(*image, 0);
    } catch (const std::exception& error) {
        refuseImage(tr("This image cannot be shown: %1").arg(QString::fromStdString(error.what())));
        return;
    }
    if (pixels.empty()) {
        refuseImage(tr("This image cannot be shown: it has no pixel."));
        return;
    }

    messageLabel->hide();
    plot->show();
    colorMap->data()->setSize(static_cast<int>(image->xSize), static_cast<int>(image->ySize));
    setBoundsAndUnits(resetView);
    fillCells();
    if (resetColourRange) {
        setColourRange(valueBounds);
        // Emitted explicitly because the scale reports a range only when it changes; an image with
        // the same range as the last one would otherwise go unreported.
        const QCPRange shown = colorScale->dataRange();
        emit valueRangeChanged(shown.lower, shown.upper);
    }
    emit generateHistogram(histogramBins, valueBounds.lower, valueBounds.upper);
    setPreset(colormap);
    repaint();
    // Comes before the replot, which draws with the margins and ranges set here.
    adjustAspectRatio();
    replot();
    refreshPixelReadout();
}

// The image is dropped before the request, so that startHistogram finds none and sends an empty
// histogram.
void ImageViewer::refuseImage(const QString& reason) {
    image.reset();
    pixels.clear();
    setMessage(reason);
    showMessage();
    emit generateHistogram(histogramBins, valueBounds.lower, valueBounds.upper);
    refreshPixelReadout();
}

void ImageViewer::setBoundsAndUnits(bool resetView) {
    const std::size_t W = image->xSize;
    const std::size_t H = image->ySize;
    QCPRange newXBounds;
    QCPRange newYBounds;
    if (image->pixelSizeX > 0.0) {
        pixelSizeX = image->pixelSizeX;
        pixelSizeY = image->pixelSizeY;
        newXBounds = centredBounds(W, pixelSizeX);
        newYBounds = centredBounds(H, pixelSizeY);
    } else {
        // A size of -1 marks an unknown pixel size. The bounds then count pixels, the scales stay
        // 1, and the empty units keep showBoundedRange from choosing a length unit.
        pixelSizeX = -1.0;
        pixelSizeY = -1.0;
        newXBounds = centredBounds(W, 1.0);
        newYBounds = centredBounds(H, 1.0);
        xScale = 1.0;
        yScale = 1.0;
        xUnit.clear();
        yUnit.clear();
    }
    // An image with the same bounds as the last keeps the user's zoom and position unless a reset
    // is asked for.
    const bool changed = newXBounds != xBounds || newYBounds != yBounds;
    xBounds = newXBounds;
    yBounds = newYBounds;
    if (changed || resetView) {
        resetAxes();
    }
}

void ImageViewer::resetAxes() {
    if (pixelSizeX > 0.0) {
        // The unit follows from the end farthest from 0: 1000 pixels of 1 µm reach 4.995e-4 m, so
        // the axis runs from -499.5 to 499.5 µm. X and Y may get different units.
        selectLengthUnit(std::max(std::abs(xBounds.lower), std::abs(xBounds.upper)), xUnit, xScale);
        selectLengthUnit(std::max(std::abs(yBounds.lower), std::abs(yBounds.upper)), yUnit, yScale);
    }
    // The map's own ranges must use the same scale as the axes, or the image would be drawn at the
    // wrong size and place.
    colorMap->data()->setKeyRange(scaled(xBounds, 1.0 / xScale));
    colorMap->data()->setValueRange(scaled(yBounds, 1.0 / yScale));
    plot->xAxis->setRange(scaled(xBounds, 1.0 / xScale));
    plot->yAxis->setRange(scaled(yBounds, 1.0 / yScale));
    plot->xAxis->setLabel("X " + xUnit);
    plot->yAxis->setLabel("Y " + yUnit);
}

void ImageViewer::fillCells() {
    const int W = static_cast<int>(image->xSize);
    const int H = static_cast<int>(image->ySize);
    QCPColorMapData* cells = colorMap->data();
    // The extremes start crossed, so that the first finite cell replaces both.
    double smallest = std::numeric_limits<float>::max();
    double largest = -std::numeric_limits<float>::max();
    for (int i = 0; i < H; ++i) {
        // Rows lie one after another, W floats each. The cast makes the product a std::size_t,
        // which an int could overflow for a large image.
        const float* row = pixels.data() + static_cast<std::size_t>(i) * W;
        for (int j = 0; j < W; ++j) {
            float cell = row[j];
            if (logScale) {
                // Zero, negative and NaN pixels become NaN and are drawn blank; the histogram
                // skips the same pixels.
                cell = cell > 0.0f ? std::log(cell) : std::numeric_limits<float>::quiet_NaN();
            }
            cells->setCell(j, i, cell);
            // Infinite pixels are shown but give no colour range.
            if (std::isfinite(cell)) {
                smallest = std::min<double>(smallest, cell);
                largest = std::max<double>(largest, cell);
            }
        }
    }
    // With logScale these are bounds of the logarithms, the same quantity that the histogram
    // worker counts.
    valueBounds = QCPRange(smallest, largest);
}

void ImageViewer::setColourRange(const QCPRange& range) {
    // A constant image gets a window around its value (a uniform mid colour); the gradient never divides by
    // a zero-width range.
    colorScale->setDataRange(valueWindow(range));
}

void ImageViewer::setPreset(int preset) {
    QCPColorGradient gradient(static_cast<QCPColorGradient::GradientPreset>(preset));
    // Cells without a value (the logarithm of a pixel at most 0) stay blank.
    gradient.setNanHandling(QCPColorGradient::nhTransparent);
    colorMap->setGradient(gradient);
}

void ImageViewer::setMessage(const QString& text) {
    messageLabel->setText(text);
    update();
}

void ImageViewer::showMessage() {
    plot->hide();
    messageLabel->show();
    // Runs after the plot is hidden, which makes the read-out report no pixel.
    refreshPixelReadout();
}

// Asks for the cursor's global position because the image can change under a resting mouse, when
// no move event would renew the read-out.
void ImageViewer::refreshPixelReadout() {
    const QPoint cursor = plot->mapFromGlobal(QCursor::pos());
    if (plot->isVisible() && plot->rect().contains(cursor)) {
        emitPixelData(cursor);
    } else {
        emit pixelData(0, 0, 0, 0.0f, 0.0f, 0.0f);
    }
}

// Queued replots merge, so several calls before the next pass of the event loop draw once.
void ImageViewer::replot() {
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void ImageViewer::loadSettings(const QString& name) {
    // The object name is also the key under which storeSetting saves; an empty name means that
    // nothing is loaded or saved.
    setObjectName(name);
    if (name.isEmpty()) {
        return;
    }
    QSettings settings("Tarvesk", "directory " + name);
    if (settings.contains("colormap")) {
        const int stored = settings.value("colormap").toInt();
        // A stored number is checked because setPreset casts it to a preset without a test of its
        // own.
        if (stored >= 0 && stored < colormapCount) {
            colormap = stored;
            setPreset(colormap);
        }
    }
    if (settings.contains("interpolate")) {
        colorMap->setInterpolate(settings.value("interpolate").toBool());
    }
    if (settings.contains("logScale")) {
        // Changes no cells by itself: it applies from the next setImage.
        logScale = settings.value("logScale").toBool();
    }
}

void ImageViewer::storeSetting(const char* key, const QVariant& value) const {
    if (!objectName().isEmpty()) {
        QSettings("Tarvesk", "directory " + objectName()).setValue(key, value);
    }
}

// Clamps a wanted axis range (displayed units) into the bounds (metres), re-picks the unit from it when the
// axis has one, and shows it on the axis.
void ImageViewer::showBoundedRange(QCPAxis* axis, const char* name, const QCPRange& range, const QCPRange& bounds,
                                   QString& unit, double& scale) {
    // Converted with the old scale, before selectLengthUnit may replace it below. Zooming a
    // millimetre axis to -0.4 to 0.4 gives 4e-4 m, so the unit becomes µm and the axis shows -400
    // to 400.
    const QCPRange r = clampRange(scaled(range, scale), bounds);
    if (!unit.isEmpty()) {
        selectLengthUnit(std::max(std::abs(r.lower), std::abs(r.upper)), unit, scale);
        axis->setLabel(name + unit);
    }
    axis->setRange(scaled(r, 1.0 / scale));
}

void ImageViewer::boundXRange(QCPRange range) {
    showBoundedRange(plot->xAxis, "X ", range, xBounds, xUnit, xScale);
    // The unit may have changed with the range, so the map's extent is expressed in it again.
    colorMap->data()->setKeyRange(scaled(xBounds, 1.0 / xScale));
}

void ImageViewer::boundYRange(QCPRange range) {
    showBoundedRange(plot->yAxis, "Y ", range, yBounds, yUnit, yScale);
    colorMap->data()->setValueRange(scaled(yBounds, 1.0 / yScale));
}

void ImageViewer::boundValueRange(QCPRange range) {
    // A constant image is limited to the window around its value, since clamping to its own bounds
    // would leave a range of zero width.
    colorScale->setDataRange(clampRange(range, valueWindow(valueBounds)));
}

void ImageViewer::adjustAspectRatio() {
    // The plot's own layout is brought up to date first: a resize reaches the plot's elements only at its
    // next replot.
    plot->setViewport(plot->rect());
    for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout}) {
        plot->plotLayout()->update(phase);
    }
    QCPAxisRect* rect = plot->axisRect();
    const int bottomSpace = axisSpace(plot->xAxis);
    const int leftSpace = axisSpace(plot->yAxis);
    // Wp and Hp are the screen pixels left for the image once the labels and extra margins have
    // their space.
    const double Wp = rect->outerRect().width() - extraMargins.left() - extraMargins.right() - leftSpace;
    const double Hp = rect->outerRect().height() - bottomSpace;
    // Too small to hold its labels: margins and ranges stay as they are until there is room.
    if (Wp <= 0 || Hp <= 0) {
        return;
    }
    QCPRange X = scaled(plot->xAxis->range(), xScale);
    QCPRange Y = scaled(plot->yAxis->range(), yScale);
    const double sX = Wp / X.size();
    const double sY = Hp / Y.size();
    double s;
    // Picks the smaller scale, at which both ranges fit. For 400 by 300 pixels showing 10 by 5
    // units, sX = 40 and sY = 60; -200 <= 100 selects 40, and Y may then grow by 300 / 40 - 5 =
    // 2.5 units to fill the height.
    if (Wp - sY * X.size() <= Hp - Y.size() * sX) {
        s = sX;
        Y = widenWithin(Y, Hp / sX - Y.size(), yBounds);
    } else {
        s = sY;
        X = widenWithin(X, Wp / sY - X.size(), xBounds);
    }
    // What the bounds did not allow to be filled becomes equal margins: if Y stays at 5 units at
    // scale 40, the 100 spare pixels leave 50 above and 50 below.
    const int ox = static_cast<int>((Wp - X.size() * s) / 2);
    const int oy = static_cast<int>((Hp - Y.size() * s) / 2);
    rect->setMargins(QMargins(extraMargins.left() + ox + leftSpace, oy, extraMargins.right() + ox, oy + bottomSpace));

    const int xTicks = oddTickCount(X.size() * s);
    const int yTicks = oddTickCount(Y.size() * s);
    plot->xAxis->ticker()->setTickCount(xTicks);
    plot->xAxis2->ticker()->setTickCount(xTicks);
    plot->yAxis->ticker()->setTickCount(yTicks);
    plot->yAxis2->ticker()->setTickCount(yTicks);
    for (QCPAxis* axis : {plot->xAxis, plot->xAxis2}) {
        axis->setRange(scaled(X, 1.0 / xScale));
    }
    for (QCPAxis* axis : {plot->yAxis, plot->yAxis2}) {
        axis->setRange(scaled(Y, 1.0 / yScale));
    }
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    adjustAspectRatio();
    replot();
}

void ImageViewer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    adjustAspectRatio();
    replot();
}

// Tested against the axis ranges, so the margins around the image count as outside.
bool ImageViewer::isOverImage(const QPoint& pos) const {
    return plot->xAxis->range().contains(plot->xAxis->pixelToCoord(pos.x())) &&
           plot->yAxis->range().contains(plot->yAxis->pixelToCoord(pos.y()));
}

bool ImageViewer::isOverColorScale(const QPoint& pos) const {
    return colorScale->outerRect().contains(pos);
}

void ImageViewer::onMousePress(QMouseEvent* event) {
    if (isOverColorScale(event->pos())) {
        // The kind of drag is settled at the press and lasts until the release, even when the
        // mouse leaves the area where it began.
        scaleDrag = true;
        scaleDragPos = event->pos();
    } else if (isOverImage(event->pos())) {
        imageDrag = true;
        imageDragPos = event->pos();
    }
    replot();
}

void ImageViewer::onMouseRelease(QMouseEvent*) {
    imageDrag = false;
    scaleDrag = false;
    replot();
}

void ImageViewer::onMouseMove(QMouseEvent* event) {
    const QPoint pos = event->pos();
    if (scaleDrag) {
        const QCPRange range = colorScale->dataRange();
        const double height = std::max(1, colorScale->rect().height());
        // Pixels become values through the height of the scale: with 200 pixels for 0 to 100,
        // moving 20 pixels down gives a shift of -10 and the range 10 to 110.
        const double shift = (scaleDragPos.y() - pos.y()) * (range.size() / height);
        // A downward drag raises the range.
        colorScale->setDataRange(QCPRange(range.lower - shift, range.upper - shift));
        scaleDragPos = pos;
        replot();
    } else if (imageDrag) {
        const QCPRange x = plot->xAxis->range();
        const QCPRange y = plot->yAxis->range();
        // The ranges move against the mouse, so that the image follows it. Screen y grows
        // downwards, hence dy is subtracted below where dx is added. The max with 1 avoids a
        // division by zero in an empty plot area.
        const double dx = (imageDragPos.x() - pos.x()) * (x.size() / std::max(1, plot->axisRect()->width()));
        const double dy = (imageDragPos.y() - pos.y()) * (y.size() / std::max(1, plot->axisRect()->height()));
        boundXRange(QCPRange(x.lower + dx, x.upper + dx));
        boundYRange(QCPRange(y.lower - dy, y.upper - dy));
        // The next move is measured from here, since the ranges, and perhaps their units, have
        // just changed.
        imageDragPos = pos;
        replot();
    } else {
        emitPixelData(pos);
    }
}

// The first argument of pixelData tells what the others hold: 0 for no pixel, 1 for a pixel index
// and value, 2 for these and a position in metres. The value is that of the cell, so it is a
// logarithm when logScale is on.
void ImageViewer::emitPixelData(const QPoint& pos) {
    if (!image || !isOverImage(pos)) {
        emit pixelData(0, 0, 0, 0.0f, 0.0f, 0.0f);
        return;
    }
    const double key = plot->xAxis->pixelToCoord(pos.x());
    const double value = plot->yAxis->pixelToCoord(pos.y());
    const std::size_t W = image->xSize;
    const std::size_t H = image->ySize;
    if (pixelSizeX > 0.0) {
        const double posX = key * xScale;
        const double posY = value * yScale;
        // Subtracting 1.0 turns the unsigned width into a double before the sign is changed; an
        // unsigned negation would wrap around.
        const int xid = nearestPixel(posX, -(W - 1.0) * pixelSizeX / 2.0, pixelSizeX, W);
        const int yid = nearestPixel(posY, -(H - 1.0) * pixelSizeY / 2.0, pixelSizeY, H);
        emit pixelData(2, xid, yid, static_cast<float>(colorMap->data()->cell(xid, yid)), static_cast<float>(posX),
                       static_cast<float>(posY));
    } else {
        // The pixel under the cursor is the one whose centre is nearest, as for known pixel sizes.
        const int xid = nearestPixel(key, -(W - 1.0) / 2.0, 1.0, W);
        const int yid = nearestPixel(value, -(H - 1.0) / 2.0, 1.0, H);
        emit pixelData(1, xid, yid, static_cast<float>(colorMap->data()->cell(xid, yid)), 0.0f, 0.0f);
    }
}

void ImageViewer::onMouseWheel(QWheelEvent* event) {
    const double f = event->angleDelta().y() < 0 ? 1.05 : 0.95;
    const QPoint pos = event->position().toPoint();
    // The value v under the mouse keeps its relative place: zooming 0 to 100 about 20 with 0.95
    // gives 1 to 96, where 20 still lies a fifth of the way along.
    const auto zoomAbout = [f](const QCPRange& range, double v) {
        return QCPRange(v + (range.lower - v) * f, v + (range.upper - v) * f);
    };
    if (isOverColorScale(pos)) {
        const double v = colorScale->axis()->pixelToCoord(pos.y());
        colorScale->setDataRange(zoomAbout(colorScale->dataRange(), v));
    } else if (isOverImage(pos)) {
        const double kx = plot->xAxis->pixelToCoord(pos.x());
        const double ky = plot->yAxis->pixelToCoord(pos.y());
        boundXRange(zoomAbout(plot->xAxis->range(), kx));
        boundYRange(zoomAbout(plot->yAxis->range(), ky));
        // One axis may reach its bounds before the other and change the ratio of the ranges. A
        // drag does not need this, because clampRange keeps the length of a range that fits.
        adjustAspectRatio();
    }
    replot();
}

void ImageViewer::onMouseDoubleClick(QMouseEvent* event) {
    if (isOverColorScale(event->pos())) {
        setColourRange(valueBounds);
    } else if (isOverImage(event->pos())) {
        resetAxes();
        adjustAspectRatio();
    }
    replot();
}

void ImageViewer::showContextMenu(QPoint pos) {
    auto* menu = new QMenu(tr("Image settings"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QMenu* colormaps = menu->addMenu(QIcon(":/commonDark/colorMap.png"), "Colormap");
    // An action group is exclusive by default, so ticking one colormap unticks the others; its
    // parent is the submenu, with which it is deleted.
    auto* group = new QActionGroup(colormaps);
    const QStringList names = colormapNames();
    for (int preset = 0; preset < colormapCount; ++preset) {
        QAction* action = colormaps->addAction(names[preset]);
        action->setCheckable(true);
        action->setChecked(preset == colormap);
        group->addAction(action);
        // Uses triggered because the group also toggles the action it unticks, which would apply
        // the old preset again.
        connect(action, &QAction::triggered, this, [this, preset] {
            colormap = preset;
            storeSetting("colormap", preset);
            setPreset(preset);
            replot();
        });
    }

    QAction* interpolate = menu->addAction("Linear interpolation");
    interpolate->setCheckable(true);
    interpolate->setChecked(colorMap->interpolate());
    // Connected after setChecked, so that building the menu does not store a setting.
    connect(interpolate, &QAction::toggled, this, [this](bool on) {
        colorMap->setInterpolate(on);
        storeSetting("interpolate", on);
        replot();
    });

    if (logOffered) {
        QAction* logImage = menu->addAction("Log image");
        logImage->setCheckable(true);
        logImage->setToolTip(tr("Display the logarithm of the image."));
        logImage->setChecked(logScale);
        connect(logImage, &QAction::toggled, this, [this](bool on) {
            logScale = on;
            storeSetting("logScale", on);
            // Cells, value bounds and histogram all change with the logarithm, so the image is set
            // again. The view is kept, but the colour range is renewed because the old one is on
            // the other scale.
            setImage(image, false, true);
            replot();
        });
    }
    menu->popup(plot->mapToGlobal(pos));
}

void ImageViewer::requestHistogram(int Nbins, double lowEdge, double highEdge) {
    const HistogramRequest request{Nbins, lowEdge, highEdge};
    if (histogramWorker) {
        // A newer request replaces the one waiting, so a quick series of images computes the
        // running histogram and then the latest, skipping those between.
        pendingHistogram = request;
        return;
    }
    startHistogram(request);
}

void ImageViewer::startHistogram(const HistogramRequest& request) {
    if (!image) {
        emit histogramChanged({});
        return;
    }
    // The worker takes its own copy of the pixels, so setImage may replace them while it counts.
    // valueBounds come from float cells, so casting them back to float loses nothing.
    auto* worker = new HistogramWorker(pixels, request.Nbins, static_cast<float>(request.lowEdge),
                                       static_cast<float>(request.highEdge), logScale);
    histogramWorker = worker;
    auto* thread = new QThread;
    registerWorkerThread(thread);
    histogramThread = thread;
    // Must come before the connection to started: start then runs in the new thread. An object
    // with a parent could not be moved, so the worker has none.
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &HistogramWorker::start);
    // This signal and finished are delivered to the viewer in the order sent, so the histogram is
    // passed on before a waiting request starts.
    connect(worker, &HistogramWorker::histogramGenerated, this, &ImageViewer::histogramChanged);
    // Direct: the thread ends as soon as the histogram is out, also while the GUI thread waits for it.
    connect(worker, &HistogramWorker::finished, thread, &QThread::quit, Qt::DirectConnection);
    // The worker lives in the thread that is ending; Qt carries out its pending deletion when that
    // thread finishes.
    connect(worker, &HistogramWorker::finished, worker, &QObject::deleteLater);
    // The viewer is the context: a viewer destroyed meanwhile receives nothing.
    connect(worker, &HistogramWorker::finished, this, &ImageViewer::onHistogramFinished);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void ImageViewer::onHistogramFinished() {
    // The worker deletes itself, so its pointer is just cleared, which lets requestHistogram start
    // a new one.
    histogramWorker = nullptr;
    if (pendingHistogram) {
        const HistogramRequest request = *pendingHistogram;
        // Taken out before the start, so that it runs once. The request holds just bins and edges:
        // the pixels and logScale used are those current now.
        pendingHistogram.reset();
        startHistogram(request);
    }
}
