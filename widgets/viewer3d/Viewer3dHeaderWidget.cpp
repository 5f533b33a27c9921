/*
 * Turns button clicks and angle edits into signals, and shows the angle it is handed back. Clicks
 * leave through the widget's own signals, while the numeric entry and the slider both report
 * degrees through WorldAccessor. Neither control writes to the other: setStageAngle sets both and
 * stores the range the slider handler needs to turn a position into degrees.
 */
#include "widgets/viewer3d/Viewer3dHeaderWidget.h"

#include "widgets/SpinBox.h"
#include "widgets/WorldAccessor.h"
#include "ui_Viewer3dHeaderForm.h"

#include <QEvent>
#include <QSignalBlocker>

namespace {

// The slider spans the angle range in this many steps.
constexpr int sliderSteps = 100000;

} // namespace

Viewer3dHeaderWidget::Viewer3dHeaderWidget(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::Viewer3dHeaderForm>()) {
    ui->setupUi(this);
    // Queued connections copy their arguments by metatype, so the enum has to be registered to
    // pass through one.
    qRegisterMetaType<PredefinedView>("PredefinedView");
    connect(ui->xyzIsoButton, &QPushButton::clicked, this,
            [this] { emit onSetPredefinedView(PredefinedView::Isometric); });
    connect(ui->xyButton, &QPushButton::clicked, this, [this] { emit onSetPredefinedView(PredefinedView::XY); });
    connect(ui->xzButton, &QPushButton::clicked, this, [this] { emit onSetPredefinedView(PredefinedView::XZ); });
    connect(ui->yzButton, &QPushButton::clicked, this, [this] { emit onSetPredefinedView(PredefinedView::YZ); });
    connect(ui->settingsButton, &QPushButton::clicked, this, [this] { emit onViewer3dSettings(); });

    ui->previewAngleSlider->setRange(0, sliderSteps);
    // One arrow key press moves a tenth of the range, 36 degrees over 0 to 360.
    ui->previewAngleSlider->setSingleStep(10000);
    ui->previewAngleSpinBox->setMinimum(true, 0.0);
    ui->previewAngleSpinBox->setMaximum(true, 360.0);
    ui->previewAngleSpinBox->setSignificantDigits(2);
    ui->previewAngleSpinBox->setUnit(QString::fromUtf8("\u00b0"));

    connect(ui->previewAngleSpinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            [](double angle) { WorldAccessor::emitPreviewAngleChanged(angle); });
    connect(ui->previewAngleSlider, &QSlider::valueChanged, this, [this](int position) {
        // Reverses the mapping in setStageAngle, using the range of its last call: position 25000
        // over 0 to 360 gives 9000000 / 100000 + 0 = 90 degrees.
        const float span = static_cast<float>(position) * (stageAngleMax - stageAngleMin);
        WorldAccessor::emitPreviewAngleChanged(static_cast<double>(span) / sliderSteps + stageAngleMin);
    });
}

Viewer3dHeaderWidget::~Viewer3dHeaderWidget() = default;

void Viewer3dHeaderWidget::setStageAngle(float angle, float min, float max) {
    stageAngleMin = min;
    stageAngleMax = max;
    {
        // Unblocked, new limits or a rounded value could emit valueChanged and send the angle out
        // again as if the user had typed it.
        const QSignalBlocker blocker(ui->previewAngleSpinBox);
        ui->previewAngleSpinBox->setMinimum(false, min);
        ui->previewAngleSpinBox->setMaximum(false, max);
        ui->previewAngleSpinBox->setRoundedValue(false, angle);
    }
    {
        const QSignalBlocker blocker(ui->previewAngleSlider);
        const float fraction = (angle - min) / (max - min);
        // The cast drops any part of a step: 90 over 0 to 360 is 0.25, so position 25000.
        ui->previewAngleSlider->setValue(static_cast<int>(static_cast<double>(fraction) * sliderSteps));
    }
    ui->previewAngleSlider->setToolTip(
        tr("Sample stage angle = %1 degrees").arg(static_cast<double>(angle), 0, 'g', 6));
}

void Viewer3dHeaderWidget::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
    } else {
        QWidget::changeEvent(event);
    }
}
