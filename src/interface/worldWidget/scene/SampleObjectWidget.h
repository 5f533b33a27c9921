#pragma once

#include <QWidget>

#include <boost/filesystem/path.hpp>

#include <map>
#include <memory>
#include <string>

class FormulaField;
class ObjectSample;
class QLabel;
class QMovie;
class World;

namespace Ui {
class ComponentForm;
}

// What the component and sub-component editors share: the form, the material fields, the 3-D view colour,
// opacity and display mode, the transformation table and the mesh list of one sample object. The editor keeps
// the object's position, not its address: every use looks the record up in the World again (undo, redo and
// additions reallocate the lists), and a record that is gone leaves the editor disabled and inert.
//
// Edits that change the radiographs are guarded: the World's guard question first; on OK the write and one
// projection announcement; on refusal the record's value back into the field.
class SampleObjectWidget : public QWidget {
    Q_OBJECT

public:
    ~SampleObjectWidget() override;

    // The transformation, the material fields (list entry, formula, density) with their state, the mesh list and
    // the 3-D view's colour, opacity and display mode from the record (after undo and redo).
    void updateUI();
    // The translation, rotation and scale cells and the Size row from the record.
    void updateTransformation();
    // False once the edited record no longer exists in the World; the panel then builds another editor.
    bool hasRecord() const;

    static QString displayModeName(int mode);

signals:
    void transformationChange();
    void colorChange();
    void displayModeChange();
    void objectsChange();

protected:
    SampleObjectWidget(World* world, std::string name, QWidget* parent);

    // Construction shared by both editors, run by the derived constructor once the record can be found.
    void setUpEditor(int densitySignificantDigits);

    // The edited record's object; nullptr when the record is gone.
    virtual ObjectSample* object() const = 0;
    // The shape the record was made as (2: mesh).
    virtual int objectType() const = 0;
    // Writes a transformation cell's value (metres, degrees already folded into [-360, 360], stored scale).
    virtual void writeTransformation(int row, int column, double value) = 0;
    // Whether the custom composition counts as valid and the density as consistent.
    virtual void checkMaterial(bool& compositionValid, bool& densityConsistent) const = 0;
    virtual QString colorDialogTitle() const = 0;

    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

    bool scalesLinked() const;
    void updateSizeRow();
    void fitTransformationTable();
    void updateMeshList();
    void updateMaterialState();
    // The list of catalogue materials, on the entry that holds the record's composition and density (whatever
    // path led there), else on "<custom>", which says why (matchingEntry).
    void fillMaterialList();

    World* world;
    const std::string name; // taken at construction; names the record in logs and in the World's check keys
    std::unique_ptr<Ui::ComponentForm> ui;
    bool updatingTransformation = false;
    int previousMaterialIndex = 0;
    QMovie* loaderMovie = nullptr;
    FormulaField* compositionField = nullptr;
    // Under the material's fields: why "<custom>" shows for a composition that the catalogue holds at another
    // density (the density entry rounds both alike).
    QLabel* catalogueNote = nullptr;

private:
    bool guard() const;
    void createTransformationCell(int row, int column);
    void onTransformationCellChanged(int row, int column, double value);
    void onLinkScalesClicked(bool checked);
    void onMaterialActivated(int index);
    // A composition that gives a material: the guarded edit; false when the guard was refused.
    bool takeComposition(const QString& text);
    void onDensityChanged(double value);
    void importElementDensity();
    void saveMaterial();
    void editMaterial();
    void removeMaterial();
    void chooseColor();
    void onOpacityChanged(int value);
    void onDisplayModeActivated(int index);
    void removeMesh(const boost::filesystem::path& path);
    void setColorButtonStyle();
    // The colour, opacity and display mode of the 3-D view, from the record, signals blocked.
    void showLook();
    // Whether the three scale cells, unlinked, hold one value.
    bool scaleCellsEqual() const;
    // The scale row as one cell for the three axes (linked) or three cells, without a value in them.
    void showScalesLinked(bool linked);
    void showDensity(double kilogramsPerCubicMetre);
    void selectCustomEntry();
    // The list's entry that the record's material and density are, "<custom>" (0) when none; says why in the
    // list's tool tip and, for a composition of the catalogue at another density, in catalogueNote.
    int matchingEntry();
    // After an edit: the list on the entry the record now is (a density typed may make it a catalogue entry),
    // without running the list's choice.
    void selectMatchingEntry();
};
