#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

template <class T> class PresetLine;
class QEvent;
class FormulaField;
class QLabel;
struct Scintillator;
class World;

namespace Ui {
class ScintillatorForm;
}

// The editor of the scintillator of the World's detector chain (formula, density, gain, refractive index,
// under a preset line of DataBase<Scintillator>) and of the chain's scintillator thickness. The formula is
// checked while it is typed: a valid one is written and announced and the field turns green, an invalid one
// only turns the field red, with the reason as its tool tip and under the fields, and leaves the World's
// formula as it was; Escape shows the World's formula again.
class ScintillatorWidget : public QWidget {
    Q_OBJECT

public:
    ScintillatorWidget(World* world, Scintillator& customScintillator, QWidget* parent = nullptr);
    ~ScintillatorWidget() override;

    void updateUI(World& world);

    void selectPreset(int index);
    void savePreset();
    void deletePreset();
    void makeCustom();

    static const char* const validFormulaStyle;
    static const char* const invalidFormulaStyle;

protected:
    void changeEvent(QEvent* event) override;

private:
    // A valid formula typed: the guarded edit; false when the guard was refused.
    bool takeFormula(const QString& text);
    // The refractive index with its bounds: at least the lens's numerical aperture.
    void showRefractiveIndex(const World& shown);
    // A scintillator chosen (a preset, the custom one) whose formula gives no material: the World keeps the
    // formula it had, and the refresh shows the one refused in its field, as a typed one (true).
    bool refuseFormulaOfNoMaterial(const Scintillator& before);

    World* world;
    std::unique_ptr<Ui::ScintillatorForm> ui;
    std::unique_ptr<PresetLine<Scintillator>> presets;
    // Says why the lens's numerical aperture and the scintillator's refractive index do not go together (the
    // aperture is at most the index), as the validity check a run makes says it.
    QLabel* conflictLabel;
    FormulaField* formulaField;
    // The formula of a scintillator chosen that gives no material, for the next refresh to show.
    std::optional<QString> refusedFormula;
};
