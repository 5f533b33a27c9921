#pragma once

#include <QWidget>

#include <memory>

class QEvent;
class World;

namespace Ui {
class DetectorForm;
}

// The editor of the detector item: chooses a whole detector preset of DataBase<Detector> (scintillator and
// thickness, lens, sensor, blur model) and copies it into the World, saves the World's custom chain as a
// new user preset and deletes user presets. A chain that is no preset (the World's detector name empty or
// unknown) selects no entry.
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
    void deletePreset();
    void selectWorldEntry();

    World* world;
    std::unique_ptr<Ui::DetectorForm> ui;
};
