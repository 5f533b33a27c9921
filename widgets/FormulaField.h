#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class RefusalLine;

// A material typed into a line edit (a formula such as "CdWO4", or a catalogue name), judged at every
// character as the user types. A text that gives no material is refused: the field turns red with the reason as
// its tool tip and on the refusal line under its group, and nothing is written. A valid one goes to the editor
// (`take`), which asks the edit guard and writes it, or answers false when the guard was refused (the project's
// material then shows again). Escape shows the project's material again. A refresh that finds the project's
// material unchanged leaves a refused text on show, to be mended; a refused text is one of the RefusedTexts.
class FormulaField : public QObject {
    Q_OBJECT

public:
    // `stored`: the material the project holds, as the field shows it. `restyle`, when given, colours the field
    // once it shows the project's material again (left without colour otherwise).
    FormulaField(QLineEdit* field, RefusalLine* line, std::function<QString()> stored,
                 std::function<bool(const QString&)> take, std::function<void()> restyle = {});

    // Shows the project's material (a refresh), unless a refused text was typed over that same material.
    void showStored();
    // A material that the project did not take because it gives no material (a preset's), shown as a text typed
    // and refused is: flagged, with its reason, and one of the RefusedTexts. Nothing for a valid one.
    void showRefused(const QString& text);
    bool showsRefusal() const { return !refusal.isEmpty(); }

    // Why `typed` gives no material ("'Xx9' is no material: \"Xx\" at position 1 is not an element."), empty
    // when it gives one.
    static QString materialRefusal(const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void edited(const QString& text);
    // The refusal on show (`reason`, empty for none), then the editor's colour (`restyle`).
    void setRefusal(const QString& reason);
    void changeRefusal(const QString& reason);
    // The project's material in the field, without a refusal; the colour is the editor's.
    void showText(const QString& text);
    void bringBackLeftRefusal();

    QLineEdit* field;
    RefusalLine* line;
    std::function<QString()> stored;
    std::function<bool(const QString&)> take;
    std::function<void()> restyle;
    QString shownStored; // the project's material as the field was last given it
    QString refusal;
    QString ownToolTip;
};
