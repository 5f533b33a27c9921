#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class QEvent;
class World;

namespace Ui {
class MonteCarloForm;
}

// The editor of the scatter (Monte Carlo) settings of the open project's World: whether a tomography adds
// the simulated scatter, the photon count, the angular subsampling, the blur of the scatter image, the
// scaling, the scatter limit and the seed; and three buttons that ask, through WorldAccessor, for a Monte
// Carlo run at the preview angle, for photon paths drawn in the 3-D view, and for their removal. Only the
// enable box and the subsampling change which images a tomography writes: they are guarded edits.
//
// The World keeps the scatter blur as a standard deviation; the panel shows and edits it as the full width
// at half maximum (2.3548 standard deviations), which is what its label says.
class MonteCarloWidget : public QWidget {
    Q_OBJECT

public:
    MonteCarloWidget(World* world, QWidget* parent = nullptr);
    ~MonteCarloWidget() override;

    // The World's values into the fields, announcing nothing.
    void updateUI();

protected:
    void changeEvent(QEvent* event) override;

private:
    void configureEntries();
    void connectEntries();
    void connectButtons();
    void showRunPhotons();
    void showRunBlur();
    std::optional<double> automaticScaling() const;
    void showRunScaling();

    World* world;
    std::unique_ptr<Ui::MonteCarloForm> ui;
};
