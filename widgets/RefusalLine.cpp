/*
 * Merges the refusals of several fields into one label. Entry signals and direct calls both end in
 * setRefusal, which updates the list of reasons; the text is then rebuilt from the whole list, so
 * the two stay in step.
 */
#include "widgets/RefusalLine.h"

#include "widgets/SpinBox.h"

#include <QBoxLayout>
#include <QGridLayout>

#include <QStringList>

#include <algorithm>

void styleProblemLine(QLabel* line) {
    line->setWordWrap(true);
    // A red that reads on the dark style and on a light one.
    line->setStyleSheet("color: rgb(235, 90, 90);");
    line->hide();
}

RefusalLine::RefusalLine(QWidget* parent) : QLabel(parent) {
    setObjectName("refusalLine");
    setTextFormat(Qt::PlainText); // one reason a line; a quoted text is shown as typed
    styleProblemLine(this);
}

void RefusalLine::followEntriesOf(QWidget* scope) {
    for (SpinBox* entry : scope->findChildren<SpinBox*>()) {
        connect(entry, &SpinBox::refusalChanged, this, &RefusalLine::entryRefusalChanged, Qt::UniqueConnection);
    }
}

// The signal carries only the reason, so sender() tells which entry it came from; this works only
// while running as a slot.
void RefusalLine::entryRefusalChanged(const QString& reason) {
    setRefusal(sender(), reason);
}

void RefusalLine::setRefusal(QObject* field, const QString& reason) {
    // Dropping the old entry first leaves a field at most one reason and moves it to the end: with
    // A and B listed, a new refusal of A gives B, A.
    forget(field);
    if (!reason.isEmpty()) {
        refusals.emplace_back(field, reason);
        connect(field, &QObject::destroyed, this, &RefusalLine::fieldGone, Qt::UniqueConnection);
    }
    showReasons();
}

// Runs during the field's destruction, so the pointer is only compared, never dereferenced.
void RefusalLine::fieldGone(QObject* field) {
    forget(field);
    showReasons();
}

void RefusalLine::forget(const QObject* field) {
    refusals.erase(std::remove_if(refusals.begin(), refusals.end(),
                                  [field](const auto& refusal) { return refusal.first == field; }),
                   refusals.end());
}

void RefusalLine::showReasons() {
    if (refusals.empty()) {
        clear();
        hide();
        return;
    }
    QStringList reasons;
    for (const auto& refusal : refusals) {
        reasons << refusal.second;
    }
    setText(reasons.join('\n'));
    show();
}

RefusalLine* addRefusalLine(QWidget* scope, QLayout* layout) {
    auto* line = new RefusalLine(layout->parentWidget());
    line->followEntriesOf(scope);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        // rowCount() is one past the last row: a grid of 3 rows and 2 columns gets the line in row
        // 3, across both columns.
        grid->addWidget(line, grid->rowCount(), 0, 1, grid->columnCount());
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout); box && box->indexOf(scope) >= 0) {
        box->insertWidget(box->indexOf(scope) + 1, line);
    } else {
        layout->addWidget(line);
    }
    return line;
}
