#pragma once

#include "image/MemoryImage.h"

#include <qcustomplot.h>

#include <QLabel>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

class HistogramWorker;
class QThread;

// The length unit of an axis from the largest distance to 0 it shows (metres): "(pm)", "(nm)", "(µm)",
// "(mm)", "(cm)" or "(m)" and the metres per displayed unit. A length that is not a positive finite number
// gives "(m)".
void selectLengthUnit(double length, QString& label, double& scale);

// Moves `wanted` into `bounds` without changing its width; a range wider than the bounds becomes the bounds.
QCPRange clampRange(const QCPRange& wanted, const QCPRange& bounds);

// Shows slice 0 of an image as a false-colour map with its colour scale: axes in physical lengths whose unit
// follows the zoom, square pixels at every size, wheel zoom, drag pan and double-click reset of the image and
// of the colour range, a per-pixel read-out, a histogram computed in a thread of its own and a context menu
// (colour map, interpolation) whose choices a named viewer keeps in a settings store of its own
// (organisation "Tarvesk", application "directory " + object name). Images of any pixel type are shown as
// 32-bit floats; one that cannot be read is refused with a message instead of the plot.
class ImageViewer : public QWidget {
    Q_OBJECT

public:
    explicit ImageViewer(QWidget* parent = nullptr);
    ~ImageViewer() override;

    // Shows the image (shared with the caller). resetView re-centres the axes on the whole image;
    // resetColourRange sets the colour range to the image's values and announces it.
    void setImage(MemoryImagePtr img, bool resetView, bool resetColourRange);
    void setMessage(const QString& text);
    // Hides the plot and shows the message; the next image shows the plot again.
    void showMessage();
    void replot();
    // Names the viewer and reads its stored "colormap", "interpolate" and "logScale".
    void loadSettings(const QString& name);

    // Read access for owners and tests.
    QCustomPlot* plotWidget() const { return plot; }
    QCPColorMap* colorMapItem() const { return colorMap; }
    QCPColorScale* colorScaleItem() const { return colorScale; }
    QLabel* messageWidget() const { return messageLabel; }
    int colormapPreset() const { return colormap; }
    bool isLogScale() const { return logScale; }
    const QCPRange& valueRange() const { return valueBounds; }
    const QCPRange& xRangeBounds() const { return xBounds; }
    const QCPRange& yRangeBounds() const { return yBounds; }
    const QString& xUnitLabel() const { return xUnit; }
    const QString& yUnitLabel() const { return yUnit; }
    double xUnitScale() const { return xScale; }
    double yUnitScale() const { return yScale; }

    // The twelve colour-map names in QCustomPlot's gradient preset order, translated.
    static QStringList colormapNames();

    // Set by the owner of a radiograph viewer: whether saturated pixels are to be highlighted, and the
    // saturation level in counts (frames per image × the sensor's largest count).
    bool highlightSaturation = false;
    double saturationLevel = 0.0;

signals:
    // availableData: 0 outside the image, 1 pixel indices only (no pixel size), 2 indices and position in
    // metres. Also sent when the image on show changes, for the cursor where it is.
    void pixelData(int availableData, int xid, int yid, float pixelValue, float posX, float posY);
    void valueRangeChanged(double min, double max);
    void histogramChanged(std::pair<std::vector<float>, std::vector<long long>> histogram);
    void generateHistogram(int Nbins, double lowEdge, double highEdge);

private slots:
    void boundXRange(QCPRange range);
    void boundYRange(QCPRange range);
    void boundValueRange(QCPRange range);
    void adjustAspectRatio();
    void showContextMenu(QPoint pos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct HistogramRequest {
        int Nbins;
        double lowEdge;
        double highEdge;
    };

    void buildToolTip();
    void styleAxes();
    // Steps 4 to 6 of an image: bounds and units, ranges and labels, cells.
    void setBoundsAndUnits(bool resetView);
    void resetAxes();
    void fillCells();
    void setColourRange(const QCPRange& range);
    void showBoundedRange(QCPAxis* axis, const char* name, const QCPRange& range, const QCPRange& bounds, QString& unit,
                          double& scale);
    void setPreset(int preset);
    void storeSetting(const char* key, const QVariant& value) const;
    bool isOverImage(const QPoint& pos) const;
    bool isOverColorScale(const QPoint& pos) const;
    void emitPixelData(const QPoint& pos);
    // The read-out of what is on show now, without a mouse move: the pixel of the new image under a cursor
    // that stayed, else nothing (the cursor elsewhere, a message in place of the image). A read-out of the
    // image shown before never stays beside another one.
    void refreshPixelReadout();
    void refuseImage(const QString& reason);

    void onMousePress(QMouseEvent* event);
    void onMouseRelease(QMouseEvent* event);
    void onMouseMove(QMouseEvent* event);
    void onMouseWheel(QWheelEvent* event);
    void onMouseDoubleClick(QMouseEvent* event);

    // A histogram request runs at once when no worker is in flight; otherwise the latest one waits and runs
    // when the worker finishes, so that a new image never keeps the previous image's histogram.
    void requestHistogram(int Nbins, double lowEdge, double highEdge);
    void startHistogram(const HistogramRequest& request);
    void onHistogramFinished();

    QCustomPlot* plot;
    QCPColorMap* colorMap;
    QCPColorScale* colorScale;
    int colormap = 0;
    QMargins extraMargins{0, 0, 10, 0};
    bool imageDrag = false;
    QPoint imageDragPos;
    bool scaleDrag = false;
    QPoint scaleDragPos;
    double pixelSizeX = -1.0;
    QCPRange xBounds{0.0, 0.0};
    double xScale = 1.0;
    QString xUnit;
    double pixelSizeY = -1.0;
    QCPRange yBounds{0.0, 0.0};
    double yScale = 1.0;
    QString yUnit;
    QLabel* messageLabel;
    MemoryImagePtr image;
    // Slice 0 of the shown image as floats, read once per image (cells and histograms).
    std::vector<float> pixels;
    QCPRange valueBounds{0.0, 0.0};
    bool logScale = false;
    bool logOffered = false;
    HistogramWorker* histogramWorker = nullptr;
    QPointer<QThread> histogramThread;
    std::optional<HistogramRequest> pendingHistogram;
};
