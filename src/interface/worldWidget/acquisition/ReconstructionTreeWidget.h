#pragma once

#include <QWidget>

#include <memory>

class QEvent;
class QPaintEvent;
class World;

namespace Ui {
class ReconstructionTreeForm;
}

// The reconstruction settings of the World: the transmission floor, the ramp filter's apodization, phase
// retrieval with its delta/beta ratio, and the reconstructed volume (voxel size, region, offset, rotation
// axis), derived from the acquisition geometry or, with "Manual geometry setup" checked, set by hand. Each
// change is a guarded edit behind the reconstruction guard (WorldAccessor.h).
class ReconstructionTreeWidget : public QWidget {
    Q_OBJECT

public:
    explicit ReconstructionTreeWidget(World* world, QWidget* parent = nullptr);
    ~ReconstructionTreeWidget() override;

    // Shows the World's settings, signals blocked.
    void updateUI(World& world);
    // Shows the geometry; in automatic mode it is first derived from the acquisition again.
    void updateGeometryTable();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setUpEntries();
    void connectWidgets();
    // The table gets exactly the size of its cells and headers: no scroll bars, no empty space.
    void fitTableToContents();
    void cellChanged(int row, int column);
    // Stores a cell's text into `target` (the World or the copy an edit is judged on); when it is not a value the
    // reconstruction can use, `target` stays as it was and the result says why (empty when stored).
    QString storeCell(World& target, int row, int column, const QString& text) const;
    bool confirm() const;
    // The guard of an edit of the geometry into `edited`: the processed stack is asked about (and goes) only
    // when the edited geometry would not make it again.
    bool confirmGeometry(const World& edited) const;

    World* world;
    std::unique_ptr<Ui::ReconstructionTreeForm> ui;
};
