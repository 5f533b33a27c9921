#pragma once

#include <QWidget>

#include <memory>

template <class T> class PresetLine;
class QEvent;
class QLabel;
struct Screen;
class World;

namespace Ui {
class CameraForm;
}

// The editor of the camera sensor of the World's detector chain: pixel pitches, light efficiency, gain,
// saturation, noise and dark signal, under a preset line of DataBase<Screen>. Every field edit is guarded
// (WorldAccessor.h) and turns a preset into a custom sensor; the panel's kept custom sensor remembers it.
class CameraWidget : public QWidget {
    Q_OBJECT

public:
    CameraWidget(World* world, Screen& customScreen, QWidget* parent = nullptr);
    ~CameraWidget() override;

    // Shows the World's sensor with the entries' signals blocked.
    void updateUI(World& world);

    void selectPreset(int index);
    void savePreset();
    void deletePreset();
    void makeCustom();

protected:
    void changeEvent(QEvent* event) override;

private:
    World* world;
    std::unique_ptr<Ui::CameraForm> ui;
    std::unique_ptr<PresetLine<Screen>> presets;
    // Says when settings valid alone leave the images without meaning (a saturation below the dark offset).
    QLabel* conflictLabel;
};
