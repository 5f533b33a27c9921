#pragma once

// The control panel of the reconstruction tab: start the whole volume or one chosen slice, stop the run, and
// the contrast histogram of the shown slice. It runs nothing itself: its buttons become its signals, which
// the tab acts on, and it relays contrast and histogram data between the tab's slice viewer and its
// histogram. It reads whether radiographs exist and the volume's slice count from the World.

#include "ui_ReconstructionInfoForm.h"

#include <QWidget>

#include <utility>
#include <vector>

class QEvent;
class World;

class ReconstructionInfoWidget : public QWidget {
    Q_OBJECT

public:
    explicit ReconstructionInfoWidget(QWidget* parent = nullptr);

    // Once only: a second call throws std::runtime_error and keeps the first World.
    void setWorld(World* world);
    // Start buttons enabled (with their tool tips) only when the World's radiographs are on disk; the
    // slice range 0 … volumeSize_z − 1, showing the middle slice, without any signal.
    void refresh();
    // The run has started (its questions answered, nothing refused): the stop button in place of the volume
    // button, the slice button greyed. Until then a press of either leaves them as they are.
    void showRunStarted();
    // Back to the start page with the slice button enabled, after any end of a run.
    void resetRunButtons();
    void setHistogram(const std::pair<std::vector<float>, std::vector<long long>>& histogram);
    void setContrast(double low, double high);

    Ui::ReconstructionInfoForm& form() { return ui; }

signals:
    // sliceId −1: the whole volume.
    void onRunReconstruction(int sliceId);
    void onStopReconstruction();
    void onContrastChanged(double lowEdge, double highEdge);
    void generateHistogram(int Nbins, double lowEdge, double highEdge);

protected:
    void changeEvent(QEvent* event) override;

private:
    // Whether the projections folder holds generated images, though not the series the project needs.
    bool holdsOtherImages() const;

    Ui::ReconstructionInfoForm ui;
    World* world = nullptr;
};
