#pragma once

// The control strip at the top of the projection tab: the run and stop buttons of a tomography run, the
// preview options (refresh, automatic refresh, image kind, angle), the progress page of a run, the page that
// browses the simulated radiographs, and the contrast histogram of the shown image. It reads the project's
// World but never writes it: user choices leave as signals, which the tab stores and acts on. It listens to
// the hub's projection-parameter and progress signals, announces the preview angle through the hub, and
// leaves stop requests to its tab, which may ask first.

#include "ui_ProjectionInfoForm.h"

#include <QMovie>
#include <QString>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class World;

class ProjectionInfoWidget : public QWidget {
    Q_OBJECT

public:
    explicit ProjectionInfoWidget(QWidget* parent = nullptr);

    // Once only: a second call throws "setWorld should be called only once." and keeps the first World.
    void setWorld(World* world);
    // The simulated-projections page when the whole scan is on disk, else the preview page; announces the
    // image to show; judges the World for the run and refresh buttons (checkParameters); then updateControls.
    void refresh();
    // Preview angle, image kind and automatic refresh of the World into the controls.
    void updateControls();
    void showPreviewPage();
    void showProgressPage();
    // The page that browses the simulated radiographs, at the first angle; announces the image it names.
    void showSimulatedProjectionsPage();
    bool isShowingSimulatedProjections() const { return showingSimulatedProjections; }
    void setPreviewAngle(double angle);
    void setSimulationAngle(double angle);
    void setAutoPreview(bool on);
    // The refresh button's animation while a preview is computed.
    void setPreviewRunning(bool running);
    // The World's problems disable the run and refresh buttons and are listed in their tool tips.
    void checkParameters();
    // A failed preview, the way the World's problems are shown: in the refresh button's tool tip (until the
    // next preview) and in a tip that pops up at the button for a few seconds.
    void showPreviewError(const QString& message);
    void setProgress(int percent, const QString& stepName, int secondsRemaining);
    // A stop asked for and not done yet: the progress page says `what` (what the run does until it ends) and
    // its Stop button takes no press. Once the run has ended and the Run button is back where Stop was, the
    // Run button stays greyed for runHoldMs, so that a second press meant for Stop starts no run.
    void showStopping(const QString& what);
    bool isStopping() const { return stopping; }
    static constexpr int runHoldMs = 1500;
    // "MCS - All", with the kind change's signals.
    void selectMonteCarloImage();
    int currentImageType() const;
    void setValueRange(double min, double max);
    void setContrast(double low, double high);
    void setHistogram(std::pair<std::vector<float>, std::vector<long long>> histogram);

    // The narrowest the strip gets: the histogram under the preview options.
    QSize minimumSizeHint() const override;
    bool histogramUnderOptions() const { return histogramBelow; }

signals:
    void onAutoPreviewChanged(bool bAutoPreview);
    void onRefreshPreview();
    void onRunSimulation();
    // The Stop button was pressed: the tab decides whether to ask before it stops the run.
    void onStopSimulation();
    // A path without extension.
    void onSimulationImageChanged(std::string filename);
    void onContrastChanged(double lowEdge, double highEdge);
    void renderModeChanged(int renderMode);
    void generateHistogram(int Nbins, double lowEdge, double highEdge);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The strip's least widths grow once its entries are shown (they measure their texts then): the place of
    // the histogram is decided again.
    bool event(QEvent* event) override;

private:
    void connectPreviewControls();
    void connectSimulatedProjectionControls();
    void onImageKindChosen(int kind);
    void onProgress(const QString& stepName, double progress, double timeRemaining);
    void announceSimulatedImage(int id);
    void announcePreviewImage();
    void popUpAtRefreshButton(const QString& tip);
    // The strip's least width with the histogram beside the preview options (one row) or under them.
    int stripWidth(bool histogramUnder) const;
    void placeHistogram(bool under);
    // The run buttons's page is back after a stop: the Run button is held (see showStopping).
    void endStopping();

    Ui_ProjectionInfoForm form;
    QMovie refreshMovie;
    World* world = nullptr;
    bool showingSimulatedProjections = false;
    bool histogramBelow = false;
    bool stopping = false;
    bool runHeld = false;
    QString refusalShown; // the problems last popped up at the refresh button, until the set-up is valid
};
