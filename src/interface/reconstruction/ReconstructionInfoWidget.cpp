/*
 * Turns the panel's buttons into run requests and keeps its controls in step with the project. A
 * press only emits a signal; the tab answers with showRunStarted once the run is under way and
 * with resetRunButtons when it ends. Spin box and slider mirror one another, and the slider's
 * value is the one sent. Tool tips, button states and the slice range come from the World in
 * refresh, so setWorld has to be called before it.
 */
#include "interface/reconstruction/ReconstructionInfoWidget.h"

#include "core/ErrorReporting.h"
#include "widgets/WorldAccessor.h"
#include "world/World.h"

#include <QEvent>
#include <QLocale>
#include <QSignalBlocker>

#include <exception>
#include <stdexcept>

ReconstructionInfoWidget::ReconstructionInfoWidget(QWidget* parent) : QWidget(parent) {
    ui.setupUi(this);
    ui.stackedReconstructionForm->setCurrentIndex(0);
    ui.startSliceReconstructionButton->setEnabled(true);
    ui.sliceIdSlider->setSingleStep(1);

    // A press asks for a run; the buttons change only once the tab has started it (showRunStarted), so that they
    // keep their idle look while a question before it is up, and after a refusal.
    connect(ui.startSliceReconstructionButton, &QPushButton::clicked, this,
            [this] { emit onRunReconstruction(ui.sliceIdSlider->value()); });
    // refresh gives the slider a minimum of 0, so -1 cannot be mistaken for a slice.
    connect(ui.startVolumeReconstructionButton, &QPushButton::clicked, this, [this] { emit onRunReconstruction(-1); });
    connect(ui.stopReconstructionButton, &QPushButton::clicked, this, &ReconstructionInfoWidget::onStopReconstruction);

    ui.sliceIdSpinBox->setNotation(SpinBox::Integer);
    // A fixed locale keeps the number's format the same whatever the system's language.
    ui.sliceIdSpinBox->setLocale(QLocale(QLocale::English, QLocale::AnyCountry));
    ui.sliceIdSpinBox->setAlignment(Qt::AlignLeft);
    ui.sliceIdSpinBox->setSingleStep(true, 1.0);
    // The two controls follow each other without feeding back: each sets the other with its signals off.
    connect(ui.sliceIdSpinBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        const QSignalBlocker blocker(ui.sliceIdSlider);
        ui.sliceIdSlider->setValue(static_cast<int>(v));
    });
    connect(ui.sliceIdSlider, &QSlider::valueChanged, this,
            [this](int v) { ui.sliceIdSpinBox->setRoundedValue(false, v); });

    // These two connections join signal to signal: the arguments pass on unchanged without a slot
    // in between.
    connect(ui.histogramWidget, &HistogramWidget::onContrastChanged, this,
            &ReconstructionInfoWidget::onContrastChanged);
    connect(ui.histogramWidget, &HistogramWidget::generateHistogram, this,
            &ReconstructionInfoWidget::generateHistogram);
}

void ReconstructionInfoWidget::setWorld(World* newWorld) {
    // The guard tests the stored pointer, so a null World passed first would still let a later
    // call through. The panel does not own the World, which must stay alive as long as refresh can
    // be called.
    if (world) {
        THROW_WITH_STACKTRACE(std::runtime_error, "setWorld should be called only once.");
    }
    world = newWorld;
}

void ReconstructionInfoWidget::showRunStarted() {
    ui.stackedReconstructionForm->setCurrentIndex(1);
    // The volume button needs no greying, since the page just chosen has the stop button in its
    // place.
    ui.startSliceReconstructionButton->setEnabled(false);
}

void ReconstructionInfoWidget::refresh() {
    // Button states and tool tips are set together in each case, so that a tip does not outlast
    // the state it explains.
    const bool ready = world->hasProjectionFiles();
    ui.startSliceReconstructionButton->setEnabled(ready);
    ui.startVolumeReconstructionButton->setEnabled(ready);
    if (ready) {
        ui.startSliceReconstructionButton->setToolTip(tr("Single slice reconstruction."));
        ui.startVolumeReconstructionButton->setToolTip(tr("Full volume reconstruction."));
    } else if (holdsOtherImages()) {
        // Images of another scan (other settings, an interrupted run): the buttons are greyed for a reason the
        // user cannot see.
        const QString why =
            tr("The images in %1 do not match the project: it needs %2 projection(s), %3 reference and %4 dark "
               "image(s) of %5 x %6 pixels. Run the simulation again in the Projection tab.")
                .arg(WorldAccessor::shownFolderName(world->projectionsDirectory))
                .arg(world->n)
                .arg(world->Nrefs)
                .arg(world->Ndarks)
                .arg(world->width)
                .arg(world->height);
        ui.startSliceReconstructionButton->setToolTip(why);
        ui.startVolumeReconstructionButton->setToolTip(why);
    } else {
        ui.startSliceReconstructionButton->setToolTip(
            tr("You should run a simulation in the Projection tab to run a slice reconstruction."));
        ui.startVolumeReconstructionButton->setToolTip(
            tr("You should run a simulation in the Projection tab to run a volume reconstruction."));
    }

    // Slices count from 0 and the division drops the remainder: 100 slices give the range 0 to 99
    // and slice 50, 101 give 0 to 100 and again slice 50.
    const int slices = world->volumeSize_z;
    {
        // Blocking the signals also stops the mirroring, which is why both controls get their
        // range and value separately here.
        const QSignalBlocker blocker(ui.sliceIdSpinBox);
        ui.sliceIdSpinBox->setMinimum(false, 0);
        ui.sliceIdSpinBox->setMaximum(false, slices - 1);
        ui.sliceIdSpinBox->setValue(slices / 2);
    }
    // A smaller maximum can push the slider's old value down; unblocked, that passing value would
    // be written into the spin box just set.
    const QSignalBlocker blocker(ui.sliceIdSlider);
    ui.sliceIdSlider->setMinimum(0);
    ui.sliceIdSlider->setMaximum(slices - 1);
    ui.sliceIdSlider->setSingleStep(1);
    // The value follows the limits, because a slider still ending at 9 would cut 50 down to 9.
    ui.sliceIdSlider->setValue(slices / 2);
}

// refresh asks this only after hasProjectionFiles has said no, so true means images that do not
// fit the project. It catches exceptions so that an unreadable folder cannot break off the
// refresh.
bool ReconstructionInfoWidget::holdsOtherImages() const {
    try {
        return world->hasProjectionImages();
    } catch (const std::exception&) {
        return false; // a folder that cannot be listed holds nothing to name
    }
}

void ReconstructionInfoWidget::resetRunButtons() {
    ui.stackedReconstructionForm->setCurrentIndex(0);
    // Only the slice button is enabled again, as showRunStarted greyed no other; the volume button
    // keeps the state refresh gave it.
    ui.startSliceReconstructionButton->setEnabled(true);
}

void ReconstructionInfoWidget::setHistogram(const std::pair<std::vector<float>, std::vector<long long>>& histogram) {
    ui.histogramWidget->setHistogram(histogram);
}

void ReconstructionInfoWidget::setContrast(double low, double high) {
    ui.histogramWidget->setContrast(low, high);
}

void ReconstructionInfoWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui.retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
