/*
 * Keeps one display range, contrastLow and contrastHigh, in step between the two lines of the
 * plot, the two spin boxes and the owner. A new histogram enters through setHistogram, which moves
 * the unlocked bounds, builds the running sums and draws. A typed value enters through
 * onLowValueChanged or onHighValueChanged and a drag through onLinesMoved; they store the bound in
 * single precision, renew the limits of the entries and emit onContrastChanged. setContrast is the
 * way back from the owner. An empty raw.first stands for no image, and refreshSpinBoxes,
 * onLinesMoved and showBinReadout return early on it.
 */
#include "widgets/viewer/HistogramWidget.h"

#include "ui_HistogramForm.h"
#include "widgets/GuiMetaTypes.h"

#include <QEvent>
#include <QIcon>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The number of bins asked for in setValueRange; the histogram that arrives may have another
// number, which binCount then takes.
constexpr int histogramBins = 256;

// A display range bound as the strip keeps it: in single precision, a larger one at the end of that range.
float singlePrecisionBound(double value) {
    // Clamped before the cast, because converting a double beyond the range of float is undefined:
    // 1e300 becomes about 3.4e38.
    const double largest = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -largest, largest));
}

// The double of the shortest text that reads back as `value` in single precision: 6476.9 for the float nearest
// it, whose own double is 6476.89990234375.
double shortestDecimal(float value) {
    // Infinities and NaN have no decimal text to shorten and pass unchanged.
    if (!std::isfinite(value)) {
        return value;
    }
    char text[32];
    // Without a precision, to_chars writes the fewest digits that read back as the same float: the
    // float nearest 0.1 is 0.10000000149 as a double, but is written 0.1.
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    double shortest = value;
    std::from_chars(text, written.ptr, shortest);
    return shortest;
}

void setLockIcon(QPushButton* button, bool locked) {
    button->setIcon(QIcon(locked ? ":/commonDark/lock.svg" : ":/commonDark/unlock.svg"));
}

} // namespace

HistogramWidget::HistogramWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::HistogramForm>()) {
    registerGuiMetaTypes();
    ui->setupUi(this);
    // Stays disabled until setHistogram receives a histogram with edges.
    setEnabled(false);
    connect(ui->histogramGraphicsView, &HistogramGraphicsView::onMouseOver, this, &HistogramWidget::showBinReadout);
    connect(ui->histogramGraphicsView, &HistogramGraphicsView::onVerticalLinesMoved, this,
            &HistogramWidget::onLinesMoved);
    for (SpinBox* box : {ui->contrastLowValueSpinBox, ui->contrastHighValueSpinBox}) {
        box->setNotation(SpinBox::Automatic);
        box->setSignificantDigits(2);
        // The bounds are kept in single precision, as the images' values are: a bound beyond it is refused.
        box->setMinimum(false, -std::numeric_limits<float>::max());
        box->setMaximum(false, std::numeric_limits<float>::max());
        box->showNoValue(); // no image yet: no bounds to show
    }
    // Connected after the limits are set, so that a value change caused by them does not reach the
    // handlers during construction.
    connect(ui->contrastLowValueSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &HistogramWidget::onLowValueChanged);
    connect(ui->contrastHighValueSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &HistogramWidget::onHighValueChanged);
    // lowLocked is written nowhere else, so the flag, the button and its icon change together.
    connect(ui->lockMinButton, &QPushButton::toggled, this, [this](bool checked) {
        lowLocked = checked;
        setLockIcon(ui->lockMinButton, checked);
    });
    connect(ui->lockMaxButton, &QPushButton::toggled, this, [this](bool checked) {
        highLocked = checked;
        setLockIcon(ui->lockMaxButton, checked);
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, SIGNAL(customContextMenuRequested(QPoint)), this, SLOT(ShowContextMenu(QPoint)));
}

// Defined here, where Ui::HistogramForm is a complete type, as the unique_ptr needs for deleting
// it.
HistogramWidget::~HistogramWidget() = default;

HistogramGraphicsView* HistogramWidget::view() const {
    return ui->histogramGraphicsView;
}

// setChecked emits toggled when the state changes, and the lambdas connected to it clear the flags
// and swap the icons.
void HistogramWidget::releaseLocks() {
    ui->lockMinButton->setChecked(false);
    ui->lockMaxButton->setChecked(false);
}

// The bounds stored here do not move the lines or the entries yet; that follows when the histogram
// asked for comes back through setHistogram.
void HistogramWidget::setValueRange(double min, double max) {
    histogramLowEdge = static_cast<float>(min);
    histogramHighEdge = static_cast<float>(max);
    if (!lowLocked) {
        contrastLow = static_cast<float>(min);
    }
    if (!highLocked) {
        contrastHigh = static_cast<float>(max);
    }
    // A hundredth of the display range: 5 for a range of 0 to 500. The difference is taken in
    // double, since in float it would overflow for bounds such as -3e38 and 3e38.
    const double step = (static_cast<double>(contrastHigh) - contrastLow) / 100.0;
    ui->contrastLowValueSpinBox->setSingleStep(true, step);
    ui->contrastHighValueSpinBox->setSingleStep(true, step);
    emit generateHistogram(histogramBins, histogramLowEdge, histogramHighEdge);
}

// The locks are not consulted: they hold a bound against new histograms and value ranges, not
// against a range given by the owner.
void HistogramWidget::setContrast(double low, double high) {
    contrastLow = singlePrecisionBound(low);
    contrastHigh = singlePrecisionBound(high);
    ui->histogramGraphicsView->setVerticalLines(low, high);
    refreshSpinBoxes();
}

void HistogramWidget::setHistogram(Histogram histogram) {
    raw = std::move(histogram);
    const std::vector<float>& edges = raw.first;
    if (edges.empty()) {
        // The image went: its bounds are no bounds of what is on show now, and its bins go with it, so that
        // the view drawn again (shown, resized) draws nothing.
        ui->histogramGraphicsView->drawHistogram({});
        ui->histogramGraphicsView->clearHistogram();
        ui->contrastLowValueSpinBox->showNoValue();
        ui->contrastHighValueSpinBox->showNoValue();
        setEnabled(false);
        return;
    }
    setEnabled(true);
    // A fixed range keeps the edges used by the read-out; the contrast bounds below depend on the
    // locks alone.
    if (!fixedRange) {
        histogramLowEdge = edges.front();
        histogramHighEdge = edges.back();
    }
    if (!lowLocked) {
        contrastLow = edges.front();
    }
    if (!highLocked) {
        contrastHigh = edges.back();
    }
    ui->histogramGraphicsView->setVerticalLines(contrastLow, contrastHigh);
    emit onContrastChanged(contrastLow, contrastHigh);

    {
        const double step = (static_cast<double>(contrastHigh) - contrastLow) / 100.0;
        // The limits go before the values, because a QDoubleSpinBox confines its value to its
        // limits: going from an image of 0 to 10 to one of 50 to 90, the old limit of 10 would cut
        // the new Min of 50.
        boundEntriesByEachOther();
        // Blocked until the end of these braces, or the values set here would return through the
        // two handlers as if typed and emit onContrastChanged again.
        const QSignalBlocker blockLow(ui->contrastLowValueSpinBox);
        const QSignalBlocker blockHigh(ui->contrastHighValueSpinBox);
        ui->contrastLowValueSpinBox->setRoundedValue(true, contrastLow);
        ui->contrastHighValueSpinBox->setRoundedValue(true, contrastHigh);
        ui->contrastLowValueSpinBox->setSingleStep(true, step);
        ui->contrastHighValueSpinBox->setSingleStep(true, step);
    }

    totalPopulation = 0.0;
    // The copy keeps the edges and turns its counts into running sums: 2, 3, 5 become 2, 5, 10,
    // with a total population of 10.
    cumulated = raw;
    long long runningSum = 0;
    for (long long& count : cumulated.second) {
        totalPopulation += static_cast<double>(count);
        runningSum += count;
        count = runningSum;
    }
    // binCount is a divisor in showBinReadout, so it is never set to zero.
    if (!raw.second.empty()) {
        binCount = static_cast<int>(raw.second.size());
    }
    drawCurrentHistogram();
    refreshSpinBoxes();
}

void HistogramWidget::drawCurrentHistogram() {
    ui->histogramGraphicsView->drawHistogram(showCumulated ? cumulated : raw);
}

// Without a histogram the entries show no value; writing the bounds would put numbers back into
// them.
void HistogramWidget::refreshSpinBoxes() {
    if (raw.first.empty()) {
        return;
    }
    boundEntriesByEachOther();
    ui->contrastLowValueSpinBox->setRoundedValue(false, contrastLow);
    ui->contrastHighValueSpinBox->setRoundedValue(false, contrastHigh);
}

// Each bound is refused past the other, with the other named, rather than replaced by it in silence: the Min
// is at most the Max, the Max at least the Min (equal bounds are taken). The bounds are held in single
// precision: the other bound is said, and taken when typed, as its shortest text.
void HistogramWidget::boundEntriesByEachOther() {
    const double high = shortestDecimal(contrastHigh);
    const double low = shortestDecimal(contrastLow);
    // Takes the largest of both forms of both bounds. The float nearest 0.7 is about 0.69999999,
    // so the limit must be 0.7 for a typed 0.7 to pass. Counting the Min itself keeps a locked Min
    // of 20 within its entry when a new histogram brings a Max of 10.
    ui->contrastLowValueSpinBox->setMaximumFrom(false, std::max({high, double(contrastHigh), low, double(contrastLow)}),
                                                tr("the Max"), high, SpinBox::SettingBound::Included);
    // The mirror case takes the smallest: the float nearest 0.1 lies just above 0.1, so the limit
    // must be 0.1 itself.
    ui->contrastHighValueSpinBox->setMinimumFrom(false,
                                                 std::min({low, double(contrastLow), high, double(contrastHigh)}),
                                                 tr("the Min"), low, SpinBox::SettingBound::Included);
}

void HistogramWidget::onLowValueChanged(double value) {
    // A new value range may have moved the other bound since the entries were bounded.
    if (static_cast<float>(value) > contrastHigh) {
        // Renewing the limits lets the entry check further input against the current Max.
        // contrastLow, the lines and the owner are left as they were.
        boundEntriesByEachOther();
        ui->contrastLowValueSpinBox->refuseTakenValue(
            tr("%1 must be at most the Max (%2).")
                .arg(SpinBox::quote(ui->contrastLowValueSpinBox->text()))
                .arg(QString::number(shortestDecimal(contrastHigh), 'g', QLocale::FloatingPointShortest)),
            contrastLow);
        return;
    }
    contrastLow = static_cast<float>(value);
    // Comes after the store, because the minimum of the Max entry is derived from contrastLow.
    boundEntriesByEachOther();
    ui->histogramGraphicsView->setVerticalLines(contrastLow, contrastHigh);
    emit onContrastChanged(contrastLow, contrastHigh);
}

void HistogramWidget::onHighValueChanged(double value) {
    // Compared in single precision so that equal bounds pass: with a Min of 0.1, a typed 0.1 as a
    // double would be below the stored 0.10000000149.
    if (static_cast<float>(value) < contrastLow) {
        boundEntriesByEachOther();
        ui->contrastHighValueSpinBox->refuseTakenValue(
            tr("%1 must be at least the Min (%2).")
                .arg(SpinBox::quote(ui->contrastHighValueSpinBox->text()))
                .arg(QString::number(shortestDecimal(contrastLow), 'g', QLocale::FloatingPointShortest)),
            contrastHigh);
        return;
    }
    contrastHigh = static_cast<float>(value);
    boundEntriesByEachOther();
    ui->histogramGraphicsView->setVerticalLines(contrastLow, contrastHigh);
    emit onContrastChanged(contrastLow, contrastHigh);
}

// The lines are where the drag left them, so the entries and the owner are what remains to be
// told.
void HistogramWidget::onLinesMoved(double low, double high) {
    if (raw.first.empty()) {
        return;
    }
    contrastLow = static_cast<float>(low);
    contrastHigh = static_cast<float>(high);
    refreshSpinBoxes();
    emit onContrastChanged(contrastLow, contrastHigh);
}

void HistogramWidget::showBinReadout(double x) {
    if (raw.first.empty()) {
        return;
    }
    // The bin follows from equal widths: with 4 bins over 0 to 100 the width is 25, and x = 60
    // gives position 2.4, so bin 2.
    const float width = (histogramHighEdge - histogramLowEdge) / static_cast<float>(binCount);
    const double position = (x - histogramLowEdge) / width;
    // Limited while still a double, so that the cast is in range: positions past the end give the
    // last bin, while negative ones and NaN give bin 0.
    const int bin = position > 0.0 ? static_cast<int>(std::min(position, binCount - 1.0)) : 0;
    if (static_cast<std::size_t>(bin) >= raw.second.size() || static_cast<std::size_t>(bin) + 1 >= raw.first.size()) {
        return;
    }
    const auto number = [](double value) { return QString::number(value, 'g', 6); };
    ui->histogramGraphicsView->setToolTip(
        tr("<u><b>Current bin: </b></u>Population: </i> %1<br><i>Cumulative population: </i> %2<br><i>Edges: </i> "
           "[%3, %4[<br><br><u><b>Global histogram: </b></u><br>Population: %5<br>Edges: [%6, %7[")
            .arg(number(static_cast<double>(raw.second[bin])), number(static_cast<double>(cumulated.second[bin])),
                 number(raw.first[bin]), number(raw.first[bin + 1]), number(totalPopulation), number(histogramLowEdge),
                 number(histogramHighEdge)));
}

void HistogramWidget::ShowContextMenu(QPoint pos) {
    // On the heap because popup returns at once; the menu deletes itself when closed, and the next
    // opening builds a new one from the current state.
    auto* menu = new QMenu(tr("Histogram settings"), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction* fix = menu->addAction("Fix histogram range");
    fix->setCheckable(true);
    fix->setChecked(fixedRange);
    // Takes effect when the next histogram arrives; nothing is redrawn here.
    connect(fix, &QAction::toggled, this, [this](bool checked) { fixedRange = checked; });

    QAction* cumulate =
        menu->addAction(QIcon(showCumulated ? ":/commonDark/cumulativeHistogram.svg" : ":/commonDark/histogram.svg"),
                        showCumulated ? tr("Show uncumulated histogram") : tr("Show cumulated histogram"));
    cumulate->setCheckable(true);
    cumulate->setChecked(showCumulated);
    connect(cumulate, &QAction::toggled, this, [this](bool checked) {
        showCumulated = checked;
        drawCurrentHistogram();
    });
    menu->popup(mapToGlobal(pos));
}

void HistogramWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
