#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace Ui {
class HistogramForm;
}
class HistogramGraphicsView;

// The contrast strip under an image view: the histogram of the image's values with two draggable lines for
// the display range, the same two bounds as numeric entries, lock buttons that keep a bound when a new
// histogram arrives, the plain or cumulated view, a read-out of the bin under the mouse, and a context menu.
// Its owner passes the viewer's histograms to setHistogram and the viewer's display range to setContrast, and
// applies onContrastChanged to the viewer.
class HistogramWidget : public QWidget {
    Q_OBJECT

public:
    using Histogram = std::pair<std::vector<float>, std::vector<long long>>;

    explicit HistogramWidget(QWidget* parent = nullptr);
    ~HistogramWidget() override;

    // The value range of the image whose histogram is wanted: the histogram edges, and the unlocked bounds.
    // Emits generateHistogram(256, min, max).
    void setValueRange(double min, double max);
    // The display range as applied: moves the lines and the entries, emits nothing.
    void setContrast(double low, double high);
    // An empty histogram (no image on show) disables the strip and leaves its entries without a number.
    void setHistogram(Histogram histogram);
    void refreshSpinBoxes();
    // Unticks both lock buttons, which clears both lock flags: the next histogram or value range moves both
    // bounds again.
    void releaseLocks();

    // State, for owners and tests.
    HistogramGraphicsView* view() const;
    float contrastLowValue() const { return contrastLow; }
    float contrastHighValue() const { return contrastHigh; }
    std::pair<float, float> histogramEdges() const { return {histogramLowEdge, histogramHighEdge}; }
    bool isRangeFixed() const { return fixedRange; }
    bool isShowingCumulated() const { return showCumulated; }
    const Histogram& cumulatedHistogram() const { return cumulated; }

public slots:
    void ShowContextMenu(QPoint pos);

signals:
    void onHistogramEdgesChanged(double lowEdge, double highEdge);
    void onContrastChanged(double lowLine, double highLine);
    void generateHistogram(int Nbins, double lowEdge, double highEdge);

protected:
    void changeEvent(QEvent* event) override;

private:
    void onLowValueChanged(double value);
    void onHighValueChanged(double value);
    void boundEntriesByEachOther();
    void onLinesMoved(double low, double high);
    void showBinReadout(double x);
    void drawCurrentHistogram();

    std::unique_ptr<Ui::HistogramForm> ui;
    Histogram raw;
    Histogram cumulated;
    double totalPopulation = 0.0;
    // Bins of the read-out: those of the last histogram (256 until one arrives), so that the one bin of a
    // constant image reads out over its whole width.
    int binCount = 256;
    float histogramLowEdge = 0.0f;
    float histogramHighEdge = 0.0f;
    bool fixedRange = false;
    float contrastLow = 0.0f;
    float contrastHigh = 0.0f;
    bool lowLocked = false;
    bool highLocked = false;
    bool showCumulated = false;
};
