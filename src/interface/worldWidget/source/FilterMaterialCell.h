#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QComboBox;
class QEvent;
class QLineEdit;
class RefusalLine;

// The material cell of a beam filter's row, as the other material fields refuse a text: a material typed that
// gives none is never stored, and stays on show, red, with its reason as the cell's tool tip and on the refusal
// line under the filters, until a material is chosen or Escape shows the filter's own again. It is one of the
// RefusedTexts: a run or a save asks about it, and the Source editor shown again brings it back.
class FilterMaterialCell : public QObject {
    Q_OBJECT

public:
    // `stored`: the filter's material, as the cell shows it.
    FilterMaterialCell(QComboBox* combo, RefusalLine* line, std::function<QString()> stored);

    // `typed` gives no material, for `reason`: it stays on show, flagged.
    void refuse(const QString& typed, const QString& reason);
    // The filter's material, without a refusal.
    void showStored();
    // Whether a refused text is on show over `material`, the filter's material it was typed over: a refresh
    // that finds it unchanged leaves the text to be mended.
    bool showsRefusalOver(const std::string& material) const;

protected:
    // Escape in the cell (the key reaches the list, which has the focus, or its text) shows the filter's material
    // again; the cell's first show brings back a text refused in the editor shown before in its place.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endRefusal();
    void bringBackLeftRefusal();

    QComboBox* combo;
    // The cell's text, compared with as it is (never asked for through the cell, which may be going).
    QLineEdit* edit;
    RefusalLine* line;
    std::function<QString()> stored;
    QString reason;     // the refusal on show, empty while none is
    QString typedOver;  // the filter's material the refused text was typed over
    QString ownToolTip; // the cell's tool tip, given back when the refusal ends
    bool shownBefore = false;
};
