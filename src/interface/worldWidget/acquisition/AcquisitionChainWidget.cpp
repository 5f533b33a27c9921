#include "interface/worldWidget/acquisition/AcquisitionChainWidget.h"

#include "ui_AcquisitionChainForm.h"

#include "core/SiPrefix.h"
#include "interface/worldWidget/detector/DetectorEntries.h"
#include "widgets/RefusalLine.h"
#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "world/SettingLimits.h"
#include "world/World.h"

#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPaintEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Each of the two distances may reach the largest; the source-to-detector distance is their sum.
const double largestTotal = 2 * settinglimits::distance;
// Counts are stored as int: larger entries would overflow the conversion.
const double largestCount = double(std::numeric_limits<int>::max());
// The largest value of one distance while the source-to-detector distance `total` is held: the other keeps
// its smallest value, to the rounding of the difference and the sum the program forms (a few units in the last
// place of the total), so that neither distance is ever shown out of its range.
double largestHeldDistance(double total) {
    return total - settinglimits::smallestDistance + 4 * (std::nextafter(total, HUGE_VAL) - total);
}

// The distance the program sets when the other one is typed with the total held; one that rounding leaves a
// hair below the smallest distance is the smallest distance.
double heldOtherDistance(double total, double typed) {
    const double other = total - typed;
    return other > 0 && other < settinglimits::smallestDistance ? settinglimits::smallestDistance : other;
}

QString lengthText(double metres) {
    return formatWithSiPrefix(metres, 3, false) + "m";
}

void setUpDistanceEntry(SpinBox* entry) {
    entry->setUnit("m");
    entry->setNotation(SpinBox::SiPrefix);
    entry->setSignificantDigits(2);
    entry->setMinimum(false, settinglimits::smallestDistance);
    entry->setMaximum(false, settinglimits::distance);
    entry->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
}

void setUpCountEntry(SpinBox* entry, int notation, double minimum) {
    entry->setNotation(notation);
    entry->setSignificantDigits(0);
    entry->setMinimum(false, minimum);
    entry->setMaximum(false, largestCount);
}

} // namespace

AcquisitionChainWidget::AcquisitionChainWidget(World* world, QWidget* parent)
    : QWidget(parent), world(world), ui(new Ui::AcquisitionChainForm) {
    ui->setupUi(this);
    // The drawing follows the editor's width; its own width must never hold the editor wide.
    ui->illustration->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    illustration = QPixmap::fromImage(QImage(":/icons/sceneIllustration.svg"));
    setUpEntries();
    repeatedViewsLine = new QLabel(this);
    repeatedViewsLine->setObjectName("repeatedViewsLabel");
    styleProblemLine(repeatedViewsLine);
    ui->acquisitionLayout->addRow(repeatedViewsLine);
    connectEntries();
    updateUI(*world);
}

AcquisitionChainWidget::~AcquisitionChainWidget() = default;

void AcquisitionChainWidget::setUpEntries() {
    for (SpinBox* side : {ui->widthSpinBox, ui->heightSpinBox}) {
        side->setNotation(SpinBox::Integer);
        side->setMinimum(false, settinglimits::smallestImageSide);
        side->setMaximum(false, settinglimits::largestImageSide);
    }
    for (SpinBox* distance :
         {ui->sourceSampleDistanceSpinBox, ui->sampleDetectorDistanceSpinBox, ui->sourceDetectorDistanceSpinBox}) {
        setUpDistanceEntry(distance);
    }
    const QString degree = QString(QChar(0x00B0));
    for (SpinBox* angle : {ui->startAngleSpinBox, ui->angleRangeSpinBox}) {
        angle->setUnit(degree);
        angle->setNotation(SpinBox::Fixed);
        angle->setSignificantDigits(2);
        angle->setMinimum(false, 0);
    }
    ui->startAngleSpinBox->setMaximum(false, 360);
    // A scan of no arc would take every view at one angle: the range must be above 0.
    ui->angleRangeSpinBox->setMinimum(false, std::numeric_limits<double>::min());
    ui->angleRangeSpinBox->setMaximum(false, settinglimits::angle);
    setUpCountEntry(ui->numberProjectionsSpinBox, SpinBox::Integer, 2);
    setUpCountEntry(ui->numberDarksSpinBox, SpinBox::Integer, 2);
    setUpCountEntry(ui->numberReferencesSpinBox, SpinBox::Integer, 2);
    ui->exposureSpinBox->setUnit("s");
    ui->frameRateSpinBox->setUnit("Hz");
    for (SpinBox* time : {ui->exposureSpinBox, ui->frameRateSpinBox}) {
        time->setNotation(SpinBox::SiPrefixNoCenti);
        time->setSignificantDigits(2);
        time->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    }
    // Each range is the other's inverse: an exposure in range shows a frame rate in range.
    ui->exposureSpinBox->setMinimum(false, settinglimits::smallestExposure);
    ui->exposureSpinBox->setMaximum(false, settinglimits::exposure);
    ui->frameRateSpinBox->setMinimum(false, 1.0 / settinglimits::exposure);
    ui->frameRateSpinBox->setMaximum(false, settinglimits::frameRate);
    setUpCountEntry(ui->accumulationSpinBox, SpinBox::Integer, 1);
    ui->accumulationSpinBox->setSingleStep(false, 1);
    ui->accumulationSpinBox->setLocale(QLocale(QLocale::English));
    ui->accumulationSpinBox->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void AcquisitionChainWidget::connectEntries() {
    using Entry = QOverload<double>;
    const auto valueChanged = Entry::of(&QDoubleSpinBox::valueChanged);
    connect(ui->widthSpinBox, valueChanged, this, [this](double x) { regionEdited(true, x); });
    connect(ui->heightSpinBox, valueChanged, this, [this](double x) { regionEdited(false, x); });
    connect(ui->sourceSampleDistanceSpinBox, valueChanged, this,
            [this](double v) { distanceEdited(Distance::SourceSample, v); });
    connect(ui->sampleDetectorDistanceSpinBox, valueChanged, this,
            [this](double v) { distanceEdited(Distance::SampleDetector, v); });
    connect(ui->sourceDetectorDistanceSpinBox, valueChanged, this,
            [this](double v) { distanceEdited(Distance::SourceDetector, v); });

    // Scan settings that change neither the drawing nor the radiographs' content.
    const auto connectOther = [this, valueChanged](SpinBox* entry, auto store, auto stored) {
        connect(entry, valueChanged, this, [this, entry, store, stored](double v) {
            World scan = *this->world;
            store(scan, v);
            if (const QString refusal = sameViewsRefusal(entry, scan); !refusal.isEmpty()) {
                entry->refuseTakenValue(refusal, stored(*this->world));
                return;
            }
            if (!confirm()) {
                entry->showWorldValue(stored(*this->world));
                return;
            }
            store(*this->world, v);
            showRepeatedViews(*this->world);
            WorldAccessor::emitOtherParamsModified();
        });
    };
    connectOther(
        ui->startAngleSpinBox, [](World& w, double v) { w.startingAngle = v; },
        [](const World& w) { return w.startingAngle; });
    connectOther(
        ui->angleRangeSpinBox, [](World& w, double v) { w.angleRange = v; },
        [](const World& w) { return w.angleRange; });
    connectOther(
        ui->numberProjectionsSpinBox, [](World& w, double v) { w.n = int(v); },
        [](const World& w) { return double(w.n); });
    connectOther(
        ui->numberReferencesSpinBox, [](World& w, double v) { w.Nrefs = int(v); },
        [](const World& w) { return double(w.Nrefs); });
    connectOther(
        ui->numberDarksSpinBox, [](World& w, double v) { w.Ndarks = int(v); },
        [](const World& w) { return double(w.Ndarks); });

    connect(ui->exposureSpinBox, valueChanged, this, &AcquisitionChainWidget::exposureEdited);
    // A frame rate is an exposure typed as its inverse: the exposure's own edit runs (nothing when the
    // exposure stays the same).
    connect(ui->frameRateSpinBox, valueChanged, this, [this](double f) {
        ui->exposureSpinBox->setRoundedValue(true, 1.0 / f);
        ui->frameRateSpinBox->showWorldValue(1.0 / this->world->exposureTime);
    });
    connect(ui->accumulationSpinBox, valueChanged, this, [this](double v) {
        if (!confirm()) {
            ui->accumulationSpinBox->showWorldValue(this->world->accumulation);
            return;
        }
        this->world->accumulation = int(v);
        WorldAccessor::emitProjectionParamsModified();
    });
    connect(ui->averageAccumulationCheckBox, &QCheckBox::toggled, this, [this](bool average) {
        if (!confirm()) {
            const QSignalBlocker blocker(ui->averageAccumulationCheckBox);
            ui->averageAccumulationCheckBox->setChecked(this->world->averageAccumulation);
            return;
        }
        this->world->averageAccumulation = average;
        WorldAccessor::emitProjectionParamsModified();
    });
}

QString AcquisitionChainWidget::sameViewsRefusal(const SpinBox* entry, const World& scan) const {
    if (!world->sameViewsProblem().key.empty()) {
        return QString(); // a project's scan of one view repeated: the Run names it, any entry may mend it
    }
    const World::SettingProblem problem = scan.sameViewsProblem();
    if (problem.key.empty()) {
        return QString();
    }
    return SpinBox::quote(entry->text().simplified()) + QStringLiteral(": ") + QString::fromStdString(problem.reason);
}

void AcquisitionChainWidget::showRepeatedViews(const World& shown) {
    const World::SettingProblem repeated = shown.repeatedViewsProblem();
    if (repeated.key.empty()) {
        repeatedViewsLine->clear();
        repeatedViewsLine->hide();
        return;
    }
    repeatedViewsLine->setText(tr("Setting %1 = %2: %3")
                                   .arg(QString::fromStdString(repeated.key))
                                   .arg(shown.angleRange)
                                   .arg(QString::fromStdString(repeated.reason)));
    repeatedViewsLine->show();
}

bool AcquisitionChainWidget::confirm() const {
    return WorldAccessor::confirmProjectionsDeletion(*world);
}

bool AcquisitionChainWidget::freeTotal() const {
    const int type = world->source.type;
    return type == 0 || (type == 4 && !world->detector.lens.directCoupling);
}

void AcquisitionChainWidget::applyGeometryMode() {
    const bool free = freeTotal();
    ui->sourceDetectorDistanceSpinBox->setEnabled(!free);
    if (free) {
        ui->sourceDetectorDistanceSpinBox->setMinimum(false, settinglimits::smallestDistance);
        ui->sourceDetectorDistanceSpinBox->setMaximum(false, largestTotal);
        ui->sourceSampleDistanceSpinBox->setMaximum(false, settinglimits::distance);
        ui->sampleDetectorDistanceSpinBox->setMaximum(false, settinglimits::distance);
    } else {
        setHeldTotalBounds();
    }
}

void AcquisitionChainWidget::setHeldTotalBounds() {
    const double total = world->d0 + world->d1;
    // A typed total moves the detector: the sample-to-detector distance stays within its own bounds, so that
    // the detector stays beyond the sample, which a refusal names rather than the number a hair above it.
    ui->sourceDetectorDistanceSpinBox->setMinimumFrom(false, world->d0 + settinglimits::smallestDistance,
                                                      tr("the source-to-sample distance"), world->d0);
    ui->sourceDetectorDistanceSpinBox->setMaximum(false, world->d0 + settinglimits::distance);
    const double largest = largestHeldDistance(total);
    for (SpinBox* entry : {ui->sourceSampleDistanceSpinBox, ui->sampleDetectorDistanceSpinBox}) {
        if (largest < settinglimits::distance) {
            // The bound is the total, which a refusal names, rather than the number a hair below it.
            entry->setMaximumFrom(false, largest, tr("the source-to-detector distance"), total);
        } else {
            entry->setMaximum(false, settinglimits::distance);
        }
    }
}

void AcquisitionChainWidget::updateUI(World& shown) {
    // The bounds first, so that values within the World's own set-up are not shown as outside them: an undo may
    // have changed the source's kind, the lens or the distances since the editor was built.
    applyGeometryMode();
    updatePixelSizes(shown);
    ui->widthSpinBox->showWorldValue(shown.width);
    ui->heightSpinBox->showWorldValue(shown.height);
    ui->sourceDetectorDistanceSpinBox->showWorldValue(shown.d0 + shown.d1);
    ui->sourceSampleDistanceSpinBox->showWorldValue(shown.d0);
    ui->sampleDetectorDistanceSpinBox->showWorldValue(shown.d1);
    ui->startAngleSpinBox->showWorldValue(shown.startingAngle);
    ui->angleRangeSpinBox->showWorldValue(shown.angleRange);
    ui->numberProjectionsSpinBox->showWorldValue(shown.n);
    ui->numberReferencesSpinBox->showWorldValue(shown.Nrefs);
    ui->numberDarksSpinBox->showWorldValue(shown.Ndarks);
    ui->exposureSpinBox->showWorldValue(shown.exposureTime);
    ui->frameRateSpinBox->showWorldValue(1.0 / shown.exposureTime);
    ui->accumulationSpinBox->showWorldValue(shown.accumulation);
    const QSignalBlocker blocker(ui->averageAccumulationCheckBox);
    ui->averageAccumulationCheckBox->setChecked(shown.averageAccumulation);
    showRepeatedViews(shown);
}

void AcquisitionChainWidget::updatePixelSizes(World& shown) {
    showPixelSizes(shown, ui->pixelSizeScintillatorLineEdit, ui->pixelSizeObjectLineEdit);
}

void AcquisitionChainWidget::regionEdited(bool widthEdited, double value) {
    SpinBox* entry = widthEdited ? ui->widthSpinBox : ui->heightSpinBox;
    int& stored = widthEdited ? world->width : world->height;
    const int other = widthEdited ? world->height : world->width;
    const int pixels = int(value);
    if ((long long)pixels * other > largeRegionPixels && !confirmLargeRegion()) {
        entry->showWorldValue(stored);
        return;
    }
    if (!confirm()) {
        entry->showWorldValue(stored);
        return;
    }
    stored = pixels;
    WorldAccessor::emitSceneGeometryParamsModified();
}

bool AcquisitionChainWidget::confirmLargeRegion() {
    const QString text = tr("You are about to run a simulation that will use a large amount of memory.") + "\n" +
                         tr("Do you really want to continue?");
    return QMessageBox::warning(this, tr("Large memory allocation"), text, QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Cancel) == QMessageBox::Ok;
}

void AcquisitionChainWidget::showDistances() {
    ui->sourceDetectorDistanceSpinBox->showWorldValue(world->d0 + world->d1);
    ui->sourceSampleDistanceSpinBox->showWorldValue(world->d0);
    ui->sampleDetectorDistanceSpinBox->showWorldValue(world->d1);
}

void AcquisitionChainWidget::distanceEdited(Distance edited, double value) {
    const bool free = freeTotal();
    double d0 = world->d0;
    double d1 = world->d1;
    const double total = d0 + d1;
    switch (edited) {
    case Distance::SourceDetector:
        d1 = value - d0;
        break;
    case Distance::SourceSample:
        d0 = value;
        d1 = free ? d1 : heldOtherDistance(total, value);
        break;
    case Distance::SampleDetector:
        d1 = value;
        d0 = free ? d0 : heldOtherDistance(total, value);
        break;
    }
    SpinBox* entry = edited == Distance::SourceDetector ? ui->sourceDetectorDistanceSpinBox
                     : edited == Distance::SourceSample ? ui->sourceSampleDistanceSpinBox
                                                        : ui->sampleDetectorDistanceSpinBox;
    const double kept = edited == Distance::SourceDetector ? total
                        : edited == Distance::SourceSample ? world->d0
                                                           : world->d1;
    // A total that does not reach past the sample, or a sample moved onto the source or the detector (the
    // entry maxima can be out of date when the source kind changed since the editor was built).
    if (!(d0 > 0 && d1 > 0)) {
        const QString refusal =
            edited == Distance::SourceDetector
                ? tr("The source-to-detector distance must be greater than the source-to-sample distance (%1).")
                      .arg(lengthText(world->d0))
                : tr("The sample must stay between the source and the detector (%1 apart).").arg(lengthText(total));
        showDistances();
        entry->refuseTakenValue(refusal, kept);
        return;
    }
    // The distances magnify the focal spot onto the detector: a run refuses a spot seen wider than any detector.
    World moved = *world;
    moved.d0 = d0;
    moved.d1 = d1;
    if (const QString refusal = WorldAccessor::runRefusal(*world, moved, {"source.dim_x", "source.dim_y"});
        !refusal.isEmpty()) {
        showDistances();
        entry->refuseTakenValue(refusal, kept);
        return;
    }
    if (!confirm()) {
        showDistances();
        return;
    }
    world->d0 = d0;
    world->d1 = d1;
    if (!free) {
        setHeldTotalBounds();
    }
    showDistances();
    updatePixelSizes(*world);
    WorldAccessor::emitSceneGeometryParamsModified();
}

void AcquisitionChainWidget::exposureEdited(double exposure) {
    if (!confirm()) {
        ui->exposureSpinBox->showWorldValue(world->exposureTime);
        ui->frameRateSpinBox->showWorldValue(1.0 / world->exposureTime);
        return;
    }
    world->exposureTime = exposure;
    ui->frameRateSpinBox->showWorldValue(1.0 / exposure);
    WorldAccessor::emitProjectionParamsModified();
}

void AcquisitionChainWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const int visibleWidth = visibleRegion().boundingRect().width();
    if (illustration.isNull() || visibleWidth == 0) {
        return;
    }
    const QMargins box = ui->groupBoxDistances->contentsMargins();
    const QMargins inner = ui->groupBoxDistances->layout()->contentsMargins();
    const int width = visibleWidth - 10 - box.left() - box.right() - inner.left() - inner.right();
    if (width <= 0 || scaledIllustration.width() == width) {
        return;
    }
    scaledIllustration = illustration.scaledToWidth(width, Qt::SmoothTransformation);
    ui->illustration->setPixmap(scaledIllustration);
    ui->illustration->setMinimumHeight(scaledIllustration.height());
    ui->illustration->setMaximumHeight(scaledIllustration.height());
}

void AcquisitionChainWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
