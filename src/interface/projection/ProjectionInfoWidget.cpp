/*
 * Wires the control strip's form to the hub and the tab, and switches it between the preview,
 * progress and simulated-radiograph pages. User input leaves as signals or as a preview angle sent
 * through the hub; the setters bring values back into the controls, with signals blocked where an
 * echo would pass for a new choice. Connections are made before setWorld is called, so the
 * handlers that read the World test it first. After a stop two flags work in turn: showStopping
 * sets `stopping`, and the next switch to the preview or simulated page exchanges it for
 * `runHeld`, which greys the Run button for a while.
 */
#include "interface/projection/ProjectionInfoWidget.h"

#include "interface/projection/ProjectionDisplay.h"

#include "core/ErrorReporting.h"
#include "widgets/WorldAccessor.h"
#include "world/ImageType.h"
#include "world/World.h"

#include <QEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolTip>
#include <QWidgetItem>

#include <algorithm>
#include <stdexcept>

ProjectionInfoWidget::ProjectionInfoWidget(QWidget* parent) : QWidget(parent) {
    form.setupUi(this);

    // The target is itself a signal, so the click is passed straight on to the tab; the run, stop,
    // contrast and histogram connections below work the same way, despite names that read like
    // slots.
    connect(form.autoPreviewCheckBox, &QCheckBox::clicked, this, &ProjectionInfoWidget::onAutoPreviewChanged);
    connect(form.renderModeComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ProjectionInfoWidget::onImageKindChosen);
    // The scan's settings (its arc, its counts) are judged too, though they change no preview.
    for (auto edited : {&WorldAccessor::onProjectionParamsModified, &WorldAccessor::onOtherParamsModified}) {
        connect(WorldAccessor::instance(), edited, this, &ProjectionInfoWidget::checkParameters);
    }
    connect(WorldAccessor::instance(), &WorldAccessor::onSimulationProgress, this, &ProjectionInfoWidget::onProgress);
    connectPreviewControls();

    // The animation repeats until the preview ends, whatever loop count the file holds.
    refreshMovie.setFileName(":/commonDark/refresh.gif");
    connect(&refreshMovie, &QMovie::frameChanged, this,
            [this] { form.refreshPreviewButton->setIcon(QIcon(refreshMovie.currentPixmap())); });
    // QMovie gives -1 for a file that loops forever. Any other count ends with `finished`, which
    // starts the movie again; a stop from setPreviewRunning does not emit it, so the animation
    // does end there.
    if (refreshMovie.loopCount() != -1) {
        connect(&refreshMovie, &QMovie::finished, &refreshMovie, &QMovie::start);
    }

    connect(form.runSimulationButton, &QPushButton::pressed, this, &ProjectionInfoWidget::onRunSimulation);
    connect(form.stopSimulationButton, &QPushButton::pressed, this, &ProjectionInfoWidget::onStopSimulation);
    connectSimulatedProjectionControls();

    connect(form.histogramWidget, &HistogramWidget::onContrastChanged, this, &ProjectionInfoWidget::onContrastChanged);
    connect(form.histogramWidget, &HistogramWidget::generateHistogram, this, &ProjectionInfoWidget::generateHistogram);
}

void ProjectionInfoWidget::connectPreviewControls() {
    connect(form.previewAngleSlider, &QSlider::valueChanged, this, [this](int value) {
        const double angle = previewSliderAngle(value);
        form.previewAngleSpinBox->setRoundedValue(true, angle);
        WorldAccessor::emitPreviewAngleChanged(angle);
    });
    // A QSlider goes from 0 to 99 by default and clamps what it is given: without this range the
    // steps from previewSliderValue would not fit.
    form.previewAngleSlider->setRange(0, previewSliderSteps);
    form.previewAngleSpinBox->setMinimum(true, 0.0);
    form.previewAngleSpinBox->setMaximum(true, 360.0);
    form.previewAngleSpinBox->setSignificantDigits(2);
    form.previewAngleSpinBox->setUnit(QString::fromUtf8("°"));
    connect(form.previewAngleSpinBox, QOverload<double>::of(&SpinBox::valueChanged), this, [this](double angle) {
        {
            // Unblocked, the slider would write its own coarser angle back over the typed one:
            // 12.3456 would return as 12.3444, the nearest step below.
            const QSignalBlocker blocker(form.previewAngleSlider);
            form.previewAngleSlider->setValue(previewSliderValue(angle));
        }
        WorldAccessor::emitPreviewAngleChanged(angle);
    });
    // A Monte Carlo kind has no preview render: refreshing goes back to the radiograph.
    connect(form.refreshPreviewButton, &QPushButton::pressed, this, [this] {
        if (isMonteCarloKind(form.renderModeComboBox->currentIndex())) {
            // Changing the index runs onImageKindChosen, which emits renderModeChanged;
            // onRefreshPreview is not emitted on this path.
            form.renderModeComboBox->setCurrentIndex(PROJECTION_IMAGE);
        } else {
            emit onRefreshPreview();
        }
    });
}

void ProjectionInfoWidget::connectSimulatedProjectionControls() {
    // Serves both the index box (double) and the slider (int, converted). It announces only the
    // angle; the matching radiograph is announced by setSimulationAngle.
    const auto announceImageAngle = [this](double id) {
        if (world) {
            WorldAccessor::emitPreviewAngleChanged(
                simulatedImageAngle(static_cast<int>(id), world->startingAngle, world->angleRange, world->n));
        }
    };
    form.simulationImageSpinBox->setNotation(SpinBox::Integer);
    connect(form.simulationImageSpinBox, QOverload<double>::of(&SpinBox::valueChanged), this, announceImageAngle);
    form.simulationAngleSpinBox->setNotation(SpinBox::Fixed);
    form.simulationAngleSpinBox->setSignificantDigits(2);
    form.simulationAngleSpinBox->setUnit(QString::fromUtf8("°"));
    connect(form.simulationAngleSpinBox, QOverload<double>::of(&SpinBox::valueChanged), this,
            [](double angle) { WorldAccessor::emitPreviewAngleChanged(angle); });
    connect(form.simulationImageSlider, &QSlider::valueChanged, this, announceImageAngle);
}

void ProjectionInfoWidget::setWorld(World* newWorld) {
    if (world) {
        THROW_WITH_STACKTRACE(std::runtime_error, "setWorld should be called only once.");
    }
    world = newWorld;
    refresh();
}

// Needs a World: the callers test it before they come here, and so do those of
// announcePreviewImage.
void ProjectionInfoWidget::announceSimulatedImage(int id) {
    emit onSimulationImageChanged(world->projectionsDirectory + "/" + imageSeriesFileName("proj_", id, std::string()));
}

void ProjectionInfoWidget::announcePreviewImage() {
    emit onSimulationImageChanged(previewStem(*world));
}

void ProjectionInfoWidget::refresh() {
    if (!world) {
        return;
    }
    // The page is switched before the World is judged: the switch may begin the hold after a stop,
    // and checkParameters must see that to keep the Run button greyed.
    if (world->hasProjectionFiles()) {
        showSimulatedProjectionsPage();
    } else {
        showPreviewPage();
        setPreviewAngle(world->previewAngle);
        announcePreviewImage();
    }
    // The run button keeps the state the World before this one gave it until it is judged again: a project
    // opened in place of one without a sample would stay greyed by the old one's problems, whichever page shows.
    checkParameters();
    updateControls();
}

void ProjectionInfoWidget::updateControls() {
    if (!world) {
        return;
    }
    // The slider is not blocked here, so moving it announces a preview angle; on the simulated
    // page that would replace the angle being browsed. After refresh has placed the slider through
    // setPreviewAngle, the same value again emits nothing.
    if (!showingSimulatedProjections) {
        form.previewAngleSlider->setValue(previewSliderValue(world->previewAngle));
    }
    {
        // Without the blocker, showing the World's kind would emit renderModeChanged as if the
        // user had chosen it. The index is the image type itself, so the entries of the combo box
        // must keep the order of the enumeration.
        const QSignalBlocker blocker(form.renderModeComboBox);
        form.renderModeComboBox->setCurrentIndex(world->imageType);
    }
    setAutoPreview(world->autoPreview);
}

// Page 0 of the first stack holds the Run button, page 1 the Stop button; the second stack has the
// preview options at 0, the progress at 1 and the simulated radiographs at 2.
void ProjectionInfoWidget::showPreviewPage() {
    showingSimulatedProjections = false;
    endStopping();
    form.stackedRunStopButton->setCurrentIndex(0);
    form.stackedSimuForm->setCurrentIndex(0);
}

// Called at each progress report, so it switches only when another page is up. It leaves
// showingSimulatedProjections alone: a run that ends unstarted reads it to bring back the page
// shown before.
void ProjectionInfoWidget::showProgressPage() {
    if (form.stackedRunStopButton->currentIndex() != 1) {
        form.stackedRunStopButton->setCurrentIndex(1);
    }
    if (form.stackedSimuForm->currentIndex() != 1) {
        form.stackedSimuForm->setCurrentIndex(1);
    }
}

void ProjectionInfoWidget::showSimulatedProjectionsPage() {
    showingSimulatedProjections = true;
    endStopping();
    form.stackedRunStopButton->setCurrentIndex(0);
    form.stackedSimuForm->setCurrentIndex(2);
    if (!world) {
        return;
    }
    const int n = world->n;
    form.simulationImageSlider->setRange(0, n - 1);
    form.simulationImageSpinBox->setMinimum(true, 0.0);
    form.simulationImageSpinBox->setMaximum(true, n - 1);
    // The views start at the first angle and stop one step short of the full range: 4 images over
    // 360 degrees from 0 lie at 0, 90, 180 and 270, so the maximum is 270 and the single step 90.
    const double first = simulatedImageAngle(0, world->startingAngle, world->angleRange, n);
    form.simulationAngleSpinBox->setMinimum(true, first);
    form.simulationAngleSpinBox->setMaximum(
        true, static_cast<double>(static_cast<float>(n) - 1.0f) * world->angleRange / n + first);
    form.simulationAngleSpinBox->setValue(first);
    form.simulationAngleSpinBox->setSingleStep(true, world->angleRange / n);
    // The angle may already be the one shown, which announces nothing, while the file changed since it was read
    // (a run's merge rewrites every radiograph): the image the page names is read again.
    announceSimulatedImage(static_cast<int>(form.simulationImageSpinBox->value()));
}

void ProjectionInfoWidget::setPreviewAngle(double angle) {
    form.previewAngleSpinBox->setRoundedValue(false, angle);
    // The angle comes from outside: a slider left unblocked would send its truncated step back to
    // the hub as a new angle.
    const QSignalBlocker blocker(form.previewAngleSlider);
    form.previewAngleSlider->setValue(previewSliderValue(angle));
}

// Shows an angle on the simulated page and announces the radiograph it falls on. The angle box
// keeps the exact angle, while the index box and the slider show the image found from it.
void ProjectionInfoWidget::setSimulationAngle(double angle) {
    form.simulationAngleSpinBox->setRoundedValue(false, angle);
    if (!world) {
        return;
    }
    const int id = simulatedImageIndex(angle, world->startingAngle, world->angleRange, world->n);
    form.simulationImageSpinBox->setRoundedValue(false, id);
    {
        // Left unblocked, the slider would announce the image's own angle: with 4 images over 360
        // degrees from 0, an angle of 200 would be replaced by the 180 of image 2.
        const QSignalBlocker blocker(form.simulationImageSlider);
        form.simulationImageSlider->setSliderPosition(id);
    }
    announceSimulatedImage(id);
}

void ProjectionInfoWidget::setAutoPreview(bool on) {
    // The tab hears only `clicked`, which setChecked does not emit; the blocker keeps the check
    // box's other signals quiet as well.
    const QSignalBlocker blocker(form.autoPreviewCheckBox);
    form.autoPreviewCheckBox->setChecked(on);
}

void ProjectionInfoWidget::setPreviewRunning(bool running) {
    if (running) {
        refreshMovie.start();
        form.refreshPreviewButton->setToolTip(tr("Cancel preview"));
    } else {
        // Stopped before the icon is set, since each frame of the movie replaces the button's
        // icon.
        refreshMovie.stop();
        form.refreshPreviewButton->setIcon(QIcon(":/commonDark/refresh.svg"));
        form.refreshPreviewButton->setToolTip(tr("Refresh preview"));
    }
}

// Runs at each edit the hub reports, at each refresh and at the end of the hold after a stop.
// Without an initialized World it leaves the buttons as they are.
void ProjectionInfoWidget::checkParameters() {
    if (!world || !world->initialized) {
        return;
    }
    const std::map<std::string, std::string> problems = world->check();
    const bool valid = problems.empty();
    // During the hold an edit that makes the set-up valid does not bring the Run button back; the
    // timer in endStopping judges again when the hold ends. The refresh button is not held.
    form.runSimulationButton->setEnabled(valid && !runHeld);
    form.refreshPreviewButton->setEnabled(valid);
    if (valid) {
        form.runSimulationButton->setToolTip(tr("Run tomography simulation"));
        form.refreshPreviewButton->setToolTip(tr("Refresh preview"));
        // Forgotten once the set-up is valid, so that the same problems pop up again if a later
        // edit brings them back.
        refusalShown.clear();
        return;
    }
    const QString messages = problemsText(problems);
    form.runSimulationButton->setToolTip(tr("Run tomography simulation") + "\n" + messages);
    form.refreshPreviewButton->setToolTip(tr("Refresh preview") + "\n" + messages);
    // Said once: popped up again at every later edit, the same problems would cover the tips of the entries
    // being edited (a voltage that lowered the current, say). The editors concerned keep showing them.
    if (messages != refusalShown) {
        refusalShown = messages;
        popUpAtRefreshButton(tr("Incorrect parameters") + ":\n" + messages);
    }
}

// The button stays enabled, so the preview can be asked for again. The message leaves the tool tip
// when setPreviewRunning or checkParameters next sets it.
void ProjectionInfoWidget::showPreviewError(const QString& message) {
    form.refreshPreviewButton->setToolTip(tr("Refresh preview") + "\n" + message);
    popUpAtRefreshButton(tr("Preview computation error") + ":\n" + message);
}

// A tool tip takes neither the keyboard nor the focus: what the user is typing meanwhile goes on into its
// entry. Over a hidden tab it would point at nothing.
void ProjectionInfoWidget::popUpAtRefreshButton(const QString& tip) {
    // The widget is the timer's context: if it is destroyed within the 100 ms, the call is
    // dropped. Visibility is tested when the timer fires, as the tab may have changed meanwhile.
    QTimer::singleShot(100, this, [this, tip] {
        QPushButton* button = form.refreshPreviewButton;
        if (button->isVisible()) {
            QToolTip::showText(button->mapToGlobal(QPoint(button->width() - 1, 0)), tip, button, QRect(), 5000);
        }
    });
}

// In one row (run button, preview options, histogram) the strip needs some 800 pixels. A tab that narrow (the
// window of a 1280-pixel screen beside the scene editor's designed width) puts the histogram under the options:
// the strip never asks the tab for the one-row width, so the tab never squeezes the scene editor for it.
int ProjectionInfoWidget::stripWidth(bool histogramUnder) const {
    // Asks for the least size a layout would grant the widget, which does not depend on the cell
    // the widget is in now.
    const auto leastWidth = [](QWidget* widget) { return QWidgetItem(widget).minimumSize().width(); };
    const int spacing = form.frameLayout->horizontalSpacing();
    const int runAndOptions = leastWidth(form.stackedRunStopButton) + spacing + leastWidth(form.stackedSimuForm);
    const int histogram = leastWidth(form.histogramWidget);
    // With 120 for the buttons, 400 for the options, 260 for the histogram and a spacing of 6, one
    // row needs 792 while the stacked form needs 526, the wider of its two rows.
    const int content = histogramUnder ? std::max(runAndOptions, histogram) : runAndOptions + spacing + histogram;
    const QMargins margins = form.frameLayout->contentsMargins() + layout()->contentsMargins();
    return content + margins.left() + margins.right() + 2 * form.frame->frameWidth();
}

QSize ProjectionInfoWidget::minimumSizeHint() const {
    return {stripWidth(true), QWidget::minimumSizeHint().height()};
}

void ProjectionInfoWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Compared with the one-row width whatever the present placement, so moving the histogram does
    // not change the outcome and the strip cannot flip back and forth.
    placeHistogram(width() < stripWidth(false));
}

bool ProjectionInfoWidget::event(QEvent* event) {
    // The base class handles the event first, so the widths are measured after the layout has
    // dealt with the request.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        placeHistogram(width() < stripWidth(false));
    }
    return handled;
}

void ProjectionInfoWidget::placeHistogram(bool under) {
    // Moving the widget makes the layout post another LayoutRequest, which comes back here through
    // event(); this return ends the cycle.
    if (under == histogramBelow) {
        return;
    }
    histogramBelow = under;
    // Only takes the histogram out of its cell; the widget lives on and goes into the new one.
    form.frameLayout->removeWidget(form.histogramWidget);
    if (under) {
        // Row 1, across both columns of the row above. Column 2 is then empty, and its stretch is
        // cleared so that it takes no spare width.
        form.frameLayout->addWidget(form.histogramWidget, 1, 0, 1, 2);
        form.frameLayout->setColumnStretch(2, 0);
    } else {
        form.frameLayout->addWidget(form.histogramWidget, 0, 2);
        form.frameLayout->setColumnStretch(2, 1);
    }
}

void ProjectionInfoWidget::onProgress(const QString& stepName, double progress, double timeRemaining) {
    // An estimate that is not finite becomes -1, for which timeRemainingText gives an empty line.
    setProgress(wholeProgressFigure(progress), stepName, wholeProgressFigure(timeRemaining));
    // A Monte Carlo preview rewrites its files after each pass, so the image is announced again
    // with each report to show the latest one.
    if (world && isMonteCarloKind(form.renderModeComboBox->currentIndex())) {
        announcePreviewImage();
    }
}

void ProjectionInfoWidget::setProgress(int percent, const QString& stepName, int secondsRemaining) {
    showProgressPage();
    form.simulationProgressionBar->setValue(percent);
    if (!stopping) { // the work's last reports say nothing of the stop
        form.simulationProgressionLabel->setText(stepName + "\n" + timeRemainingText(secondsRemaining));
    }
}

void ProjectionInfoWidget::showStopping(const QString& what) {
    // Set before the text, and kept until endStopping: later reports still move the bar, but
    // setProgress no longer writes over `what`.
    stopping = true;
    showProgressPage();
    form.simulationProgressionLabel->setText(what);
    form.stopSimulationButton->setEnabled(false);
    form.stopSimulationButton->setToolTip(tr("Stopping the simulation"));
}

void ProjectionInfoWidget::endStopping() {
    // Both page switches call this each time; only one that follows a stop goes on to hold the Run
    // button.
    if (!stopping) {
        return;
    }
    stopping = false;
    form.stopSimulationButton->setEnabled(true);
    form.stopSimulationButton->setToolTip(tr("Stop simulation"));
    runHeld = true;
    // Read before the button is greyed. The timer restores this state first because
    // checkParameters changes nothing without an initialized World; otherwise its own verdict
    // replaces it.
    const bool enabled = form.runSimulationButton->isEnabled();
    form.runSimulationButton->setEnabled(false);
    QTimer::singleShot(runHoldMs, this, [this, enabled] {
        // Cleared before checkParameters runs, which would otherwise keep the button greyed.
        runHeld = false;
        form.runSimulationButton->setEnabled(enabled);
        checkParameters(); // the problems of the set-up as it is now
    });
}

void ProjectionInfoWidget::selectMonteCarloImage() {
    form.renderModeComboBox->setCurrentIndex(MCS_TOTAL_IMAGE);
}

int ProjectionInfoWidget::currentImageType() const {
    // The kind shown in the combo box, which differs from the World's until the tab has stored a
    // new choice.
    return form.renderModeComboBox->currentIndex();
}

// A kind whose values have another meaning (another axis label) must not keep the previous kind's locked
// contrast bounds.
void ProjectionInfoWidget::onImageKindChosen(int kind) {
    // The World still holds the previous kind here, since the tab stores the new one on
    // renderModeChanged: compared after the emit, the two labels could already be the same and the
    // locks would stay.
    if (world && imageTypeLabel(kind) != imageTypeLabel(world->imageType)) {
        form.histogramWidget->releaseLocks();
    }
    emit renderModeChanged(kind);
}

void ProjectionInfoWidget::setValueRange(double min, double max) {
    form.histogramWidget->setValueRange(min, max);
}

void ProjectionInfoWidget::setContrast(double low, double high) {
    form.histogramWidget->setContrast(low, high);
}

void ProjectionInfoWidget::setHistogram(std::pair<std::vector<float>, std::vector<long long>> histogram) {
    form.histogramWidget->setHistogram(std::move(histogram));
}

void ProjectionInfoWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Renews the texts that come from the form; those set from code are translated when their
        // method sets them.
        form.retranslateUi(this);
    }
    QWidget::changeEvent(event);
}
