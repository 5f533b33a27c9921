#pragma once

#include <QLabel>
#include <QString>

#include <utility>
#include <vector>

class QLayout;

// Styles a line that says a problem under an editor's fields: red, word-wrapped, hidden until it is set.
void styleProblemLine(QLabel* line);

// A line under a group of fields that says why a value typed there was refused (red, word-wrapped, hidden
// while nothing is refused). The field stays red with the reason as its tool tip; the line keeps the reason in
// sight once the tip has gone, until the field's refused text is mended or cancelled. With several fields
// refused, each reason still on show has a line of its own, the oldest first.
class RefusalLine : public QLabel {
    Q_OBJECT

public:
    explicit RefusalLine(QWidget* parent = nullptr);

    // Follows the refusals of every numeric entry (SpinBox) under `scope`, as they are now: a table rebuilt
    // with new entries is followed again.
    void followEntriesOf(QWidget* scope);
    // The refusal of a field of another kind (a formula): `field` refused a text for `reason`; an empty reason
    // ends it.
    void setRefusal(QObject* field, const QString& reason);

private:
    void entryRefusalChanged(const QString& reason);
    void fieldGone(QObject* field);
    void forget(const QObject* field);
    void showReasons();

    // Fields whose refusal is on show, oldest first; a field leaves the list when it is destroyed.
    std::vector<std::pair<const QObject*, QString>> refusals;
};

// A refusal line that follows the entries under `scope`, added to `layout` right after `scope` when the layout
// holds it, else at its end (across every column of a grid).
RefusalLine* addRefusalLine(QWidget* scope, QLayout* layout);
