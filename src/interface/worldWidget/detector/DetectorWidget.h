#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QEvent;
class World;
struct Detector;

namespace Ui {
class DetectorForm;
}

// The editor of the detector item: chooses a whole detector preset of DataBase<Detector> (scintillator and
// thickness, lens, sensor, blur model) and copies it into the World, saves the World's custom chain as a
// new user preset and deletes user presets. A chain that is no preset (the World's detector name empty or
// unknown) selects no entry. A preset whose settings a run refuses (a lens's aperture above its scintillator's
// refractive index, in a preset saved from a project that held them), or with a value that the chain's editors
// would refuse typed (a quantum efficiency above 1, a gain past the editors' bound), is not applied, and the box
// says why.
class DetectorWidget : public QWidget {
    Q_OBJECT

public:
    explicit DetectorWidget(World* world, QWidget* parent = nullptr);
    ~DetectorWidget() override;

    // Button states from the selected entry; the argument is not read.
    void updateUI(World& world);
    void addPreset();

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply(int index);
    // Why `chosen` is not applied, for the box: what the validity check would newly refuse in the World with it
    // as its detector, and what the chain's editors would refuse typed, one line each; empty when nothing.
    QString refusal(const Detector& chosen) const;
    void deletePreset();
    void selectWorldEntry();

    World* world;
    std::unique_ptr<Ui::DetectorForm> ui;
};
