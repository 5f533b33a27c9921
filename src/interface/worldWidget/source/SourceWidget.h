#pragma once

#include <QWidget>

#include <memory>
#include <vector>

class DrawFirstColumnWithoutBorderDelegate;
class FilterMaterialCell;
class QComboBox;
class QEvent;
class RefusalLine;
class Spectrum;
class World;

namespace Ui {
class SourceForm;
}

// The editor of the World's X-ray source (synchrotron spectrum file, reflexion or transmission tube,
// monochromatic line), of its focal spot and spectrum sampling, and of the beam filters placed in the beam.
// Each change is a guarded edit (WorldAccessor.h): the guard's question first, then the World write and one
// announcement, or on refusal the World's value back into the widget. Showing the World never writes it.
class SourceWidget : public QWidget {
    Q_OBJECT

public:
    explicit SourceWidget(World& world, QWidget* parent = nullptr);
    ~SourceWidget() override;

    // Shows every value of the World's source and filters (an undo or a redo may have changed any of them): the
    // page and the fields of its kind, the monochromatic line, the focal spot, the sampling and the filters. A
    // spectrum that cannot be computed is shown as a message above the pages.
    void updateUI();

    // Material choice of one filter row (an entry picked or Enter typed in its combo).
    void filterMaterialChosen(int row, const QString& text);

    // Style sheets of a filter's material combo while its text is typed.
    static const char* const validMaterialStyle;
    static const char* const invalidMaterialStyle;
    static const char* const plainMaterialStyle;

protected:
    void changeEvent(QEvent* event) override;

private:
    // The World's spectrum; an error is shown in the editor and false returned.
    bool computeSpectrum(Spectrum& spectrum);
    void kindChosen(int index);
    void selectTypeEntry();
    void updateVoltageRange(const Spectrum& spectrum);
    void setPowerMode(bool power);
    void updateGapRange();
    // Shows the World's gap in the slider and the entry (the gap of the column in use).
    void showGap();
    // Under the gap: that the gap typed, `asked` (mm), lies between two columns of the spectrum file and was
    // set to the one below; hidden when it is a column.
    void showGapNote(double asked);
    void updateTubePage(const Spectrum& spectrum);
    void updateAnodeData();
    bool isTube() const;
    // Stores a voltage. A power-driven tube keeps its power and draws power / voltage; a current-driven one
    // keeps its current and takes voltage x current. Where the other would leave its bounds (a current above
    // 10 A, a power above 1 MW), the driven one is brought to the value that keeps the other at its bound, and
    // the text says so (empty when the drive is kept).
    QString setVoltage(double voltage);
    // A voltage edit: setVoltage, the drive's entry and its range at the new voltage, and a tool tip at the
    // drive's entry when it changed.
    void changeVoltage(double voltage);
    // The note under the voltage: what a change of the voltage does to the power and the current, and where.
    void showVoltageNote();
    // Runs the guard; false on refusal.
    bool confirm() const;

    // The values shown whatever the source's kind: the monochromatic line, the focal spot and the spectrum's
    // sampling.
    void showLineSpotAndSampling();
    // Shows the World's filters: in the rows on show when there are as many, else in a table built anew.
    void showFilters();
    // Rebuilds the filters table from the World: one row per filter, in list order.
    void updateFiltersTable();
    FilterMaterialCell* materialCell(int row) const;
    void addFilter();
    void removeFilter(int row);
    void colourMaterialCombo(QComboBox* combo, const QString& text);
    // Shows a tool tip at the top-right corner of `widget` 100 ms later, unless either widget is gone.
    void showDelayedToolTip(QWidget* widget, const QString& text);

    World& world;
    std::unique_ptr<Ui::SourceForm> ui;
    DrawFirstColumnWithoutBorderDelegate* firstColumnDelegate = nullptr;
    // Says why a value typed into the filters table was refused; the table's entries are made anew at each
    // rebuild.
    RefusalLine* filtersRefusalLine = nullptr;
    // The gap columns of the synchrotron spectrum file on show (mm, increasing): the gap slider's positions.
    std::vector<float> gapColumns;
};
