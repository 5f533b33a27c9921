#pragma once

#include <QWidget>

#include <memory>

template <class T> class PresetLine;
class QEvent;
class QLabel;
class QLayout;
struct Lens;
class World;

namespace Ui {
class LensForm;
}

// The editor of the optics of the World's detector chain: numerical aperture or f-number, magnification and
// transmission under a preset line of DataBase<Lens>, or a flat panel (scintillator directly on the sensor)
// with only its coupling efficiency. Turning the flat panel on keeps the lens in the panel's kept custom
// lens; turning it off brings that lens back (but for an aperture the scintillator's index refuses). Below,
// the pixel sizes that follow from the chain.
class LensWidget : public QWidget {
    Q_OBJECT

public:
    LensWidget(World* world, Lens& customLens, QWidget* parent = nullptr);
    ~LensWidget() override;

    void updateUI(World& world);

    void selectPreset(int index);
    void savePreset();
    void deletePreset();
    void makeCustom();

protected:
    void changeEvent(QEvent* event) override;

private:
    void flatPanelToggled(bool on);
    void apertureKindChosen(int index);
    void showAperture();
    // The aperture entry's bounds for a numerical aperture or an f-number, with the scintillator's index.
    void setApertureRange(bool asFnumber);
    void showLensRows(bool shown);
    // A lens chosen (a preset, the custom one, the lens kept while a flat panel was on) whose aperture the entry
    // would refuse typed (above the scintillator's refractive index, past the entry's bounds): the World's lens
    // keeps the aperture it had, given the chosen lens's way, and the refresh shows the one refused in its
    // entry, as a typed one (true).
    bool refuseApertureBeyondBounds(const Lens& before);

    World* world;
    Lens& customLens;
    std::unique_ptr<Ui::LensForm> ui;
    std::unique_ptr<PresetLine<Lens>> presets;
    // The preset line while it is out of the form (flat panel).
    std::unique_ptr<QLayout> detachedPresetLine;
    // Says why the lens's numerical aperture and the scintillator's refractive index do not go together (the
    // aperture is at most the index), as the validity check a run makes says it.
    QLabel* conflictLabel;
};
