#pragma once

// The strip above the 3-D view: four predefined cameras, the settings button and the sample-stage angle as a
// numeric entry and a slider. Buttons only emit; an angle change goes to WorldAccessor, and the main window
// sets both controls back through setStageAngle, which is how they stay in step.

#include "widgets/viewer3d/PredefinedView.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Viewer3dHeaderForm;
}

class Viewer3dHeaderWidget : public QWidget {
    Q_OBJECT

public:
    explicit Viewer3dHeaderWidget(QWidget* parent = nullptr);
    ~Viewer3dHeaderWidget() override;

    // Shows the angle in the entry (rounded as shown) and as the slider position over [min, max]; emits nothing.
    void setStageAngle(float angle, float min, float max);

signals:
    void onSetPredefinedView(PredefinedView viewId);
    void onViewer3dSettings();

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<Ui::Viewer3dHeaderForm> ui;
    float stageAngleMin = 0.0f;
    float stageAngleMax = 360.0f;
};
