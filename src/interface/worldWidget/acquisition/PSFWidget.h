#pragma once

#include <QWidget>

#include <memory>

class MTF;
class QEvent;
class QLabel;
class World;

namespace Ui {
class PSFForm;
}

// The editor of the detector's blur: the World's MTF record, as no blur, a Gaussian PSF or a Lorentzian
// MTF of a given full width at half maximum (pixels), or an empirical MTF read from a text file of
// "frequency;amplitude" lines. Each change is a guarded edit (WorldAccessor.h) that unties the chain from
// the detector preset it came from (the World's detector name is emptied).
//
// A change is computed on a copy of the record and stored only when its table could be built: a file that
// cannot be read leaves model, file name and table as they were, so renders never use a stale table and a
// project never saves a file name whose table it does not hold. Choosing the empirical model while no file is
// known asks for the file at once; a cancelled choice keeps the model in force. A line below the group says what
// the validity check refuses of the table, or what it warns of (World::settingConflicts: a table whose frequencies
// run far past the radiographs', most likely in cycles per millimetre).
class PSFWidget : public QWidget {
    Q_OBJECT

public:
    // Throws as updateUI() does.
    explicit PSFWidget(World* world, QWidget* parent = nullptr);
    ~PSFWidget() override;

    // Selects the World's model and shows its widgets and values. Throws
    // std::runtime_error "Unsupported PSF model type" for a model outside 0 to 3.
    void updateUI(World& world);

protected:
    void changeEvent(QEvent* event) override;

private:
    void modelChosen(World& world, int model);
    void fwhmChanged(World& world, double fwhm);
    void browse(World& world);
    // The MTF file the user picks (a box when it cannot be opened, the caller's read then reports why), or
    // empty when the choice was cancelled.
    QString chooseFile();
    // Stores the changed record, unties the detector preset and announces the change.
    void commit(World& world, MTF changed);
    void selectWorldModel(const World& world);

    std::unique_ptr<Ui::PSFForm> ui;
    QLabel* conflictLabel = nullptr;
};
