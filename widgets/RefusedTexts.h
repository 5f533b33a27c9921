#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAbstractItemView;

#include <functional>
#include <vector>

// The texts that the project's editors refused and that the user has neither mended nor cancelled. A refused
// text is never taken into the project, and never dropped without a word: it stays on show, red, until it is
// mended or Escape cancels it (an editor left meanwhile shows it again when it comes back, also when another
// setting changed meanwhile so that the entry would take it now), or until the project it was typed into is
// replaced (endAll), and a run or a save first names each one with the value the project keeps, which the run
// or the file uses (confirm).
//
// Only fields of an editor of the project count: fields under a widget given a place (setPlace, the
// properties panel names the editor it shows); the viewers' bounds and the dialogs' fields do not.
class RefusedTexts {
    Q_DECLARE_TR_FUNCTIONS(RefusedTexts)

public:
    struct Refused {
        QString place;             // the editor: "Source", "Copper wire"
        QString field;             // the field's label: "Voltage"
        QString typed;             // the text refused: "9000 kV"
        QString reason;            // why: "'9000 kV' is greater than the authorized maximum of 1000 kV"
        // The value the project keeps and uses, as the field shows it ("80 kV"), read when a run or a save asks:
        // the project's value may change by another path (a detector chosen) while the field's editor is gone.
        std::function<QString()> kept;
        QPointer<QWidget> shownIn; // the field that shows it; null once its editor is gone
        // Puts the kept value back into the field, as Escape does.
        std::function<void()> putBack;
    };

    // Fields under `scope` belong to the editor called `place`; an empty place ends it.
    static void setPlace(QWidget* scope, const QString& place);

    // `field` shows the refused text `typed` for `reason`, and the project keeps the value that `kept` reads.
    // Nothing for a field outside an editor of the project.
    static void note(QWidget* field, const QString& typed, const QString& reason, std::function<QString()> kept,
                     std::function<void()> putBack);
    // `field` took a value, or its text was cancelled: its refusal is settled, and so is the one that an earlier
    // editor of the same place left for this field.
    static void settle(QWidget* field);
    // A field coming on show in an editor that was left with a refused text there: the text to show again and
    // the reason it had (true), which the field notes again as it shows it. Also when the project's value changed
    // meanwhile: the text typed is the user's until it is mended or cancelled.
    static bool takeBack(QWidget* field, QString& typed, QString& reason);
    // The project they were typed into is replaced (another project, an undo, a redo): every refused text ends.
    // A field on show gives way to the value it keeps, unflagged, as Escape does; those of editors left are
    // dropped and never come back.
    static void endAll();
    static std::vector<Refused> pending();

    // Before a run or a save: true at once when no refused text waits; else a question naming each, with the
    // value used in its place. `goOn` (the button's text) takes the project's values, shows them in the fields
    // and gives true; Cancel gives false and puts the focus in the first refused field on show. A text typed
    // into the entry with the focus and not read yet is read first, as Enter reads it.
    static bool confirm(QWidget* parent, const QString& question, const QString& goOn);
    // The same question, but `goOn` leaves the refused texts on show: the caller ends them (endAll) once it has
    // done what was asked about. An operation that stops at a later step (a file name not given) then drops
    // none of them.
    static bool ask(QWidget* parent, const QString& question, const QString& goOn);

    // The rows of `view` are named by `word`, their place and what they show first, where no row header names
    // them: a field in a cell of the second row reads "Filter 2 (Cu), Thickness", and so does its material's
    // ("Filter 2 (Cu), Composition"). A cell showing a refused text names its row by the value the project keeps.
    static void nameRows(QAbstractItemView* view, const QString& word);

    // The label that names a field in the question: its row's label, the label beside it, its table's
    // headers (or its named row and its column's header), else its group's title.
    static QString fieldName(const QWidget* field);
};
