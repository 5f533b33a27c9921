#include "widgets/FormulaField.h"

#include "widgets/RefusalLine.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"
#include "world/CompositeMaterial.h"
#include "world/PeriodicTable.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <utility>

namespace {

const char* const refusedStyle =
    "QLineEdit { background: rgb(125, 18, 20); selection-background-color: rgb(125, 125, 125); }";

} // namespace

FormulaField::FormulaField(QLineEdit* field, RefusalLine* line, std::function<QString()> stored,
                           std::function<bool(const QString&)> take, std::function<void()> restyle)
    : QObject(field), field(field), line(line), stored(std::move(stored)), take(std::move(take)),
      restyle(std::move(restyle)) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textEdited, this, &FormulaField::edited);
    showText(this->stored());
    bringBackLeftRefusal();
}

QString FormulaField::materialRefusal(const QString& typed) {
    PeriodicTable& table = PeriodicTable::getInstance(true);
    const std::string text = typed.toStdString();
    if (table.getCompositeMaterial(text, std::string(), false, -1)->isValid()) {
        return QString();
    }
    return tr("%1 is no material: %2.")
        .arg(SpinBox::quote(typed), QString::fromStdString(table.compositionRefusal(text)));
}

void FormulaField::edited(const QString& text) {
    // An invalid material is never written: the project keeps the last valid one, which a run can use.
    const QString reason = materialRefusal(text);
    if (!reason.isEmpty()) {
        setRefusal(reason);
        return;
    }
    changeRefusal(QString());
    if (!take(text)) {
        showText(stored()); // the guard was refused
        return;
    }
    shownStored = stored();
}

void FormulaField::setRefusal(const QString& reason) {
    changeRefusal(reason);
    if (restyle) {
        restyle();
    }
}

void FormulaField::changeRefusal(const QString& reason) {
    if (reason.isEmpty() && refusal.isEmpty()) {
        return;
    }
    if (refusal.isEmpty()) {
        ownToolTip = field->toolTip();
    }
    refusal = reason;
    if (reason.isEmpty()) {
        field->setToolTip(ownToolTip);
        RefusedTexts::settle(field);
    } else {
        field->setStyleSheet(refusedStyle);
        field->setToolTip(reason);
        RefusedTexts::note(
            field, field->text(), reason, [kept = shownStored] { return kept; }, [this] { showText(stored()); });
    }
    if (line) {
        line->setRefusal(field, reason);
    }
}

void FormulaField::showText(const QString& text) {
    shownStored = text;
    changeRefusal(QString());
    if (field->text() != text) {
        // Rewriting the same text would move the cursor of a field being typed in.
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
    field->setStyleSheet(QString());
    if (restyle) {
        restyle();
    }
}

void FormulaField::showStored() {
    const QString now = stored();
    if (showsRefusal() && now == shownStored) {
        return;
    }
    if (now != field->text() || showsRefusal()) {
        showText(now);
    }
}

void FormulaField::showRefused(const QString& text) {
    const QString reason = materialRefusal(text);
    if (reason.isEmpty()) {
        return;
    }
    const QSignalBlocker blocker(field);
    field->setText(text);
    setRefusal(reason);
}

void FormulaField::bringBackLeftRefusal() {
    QString typed;
    QString reasonThen;
    if (!RefusedTexts::takeBack(field, typed, reasonThen)) {
        return;
    }
    const QString reason = materialRefusal(typed);
    if (reason.isEmpty()) {
        return; // a text that gives a material now is no refusal to bring back
    }
    const QSignalBlocker blocker(field);
    field->setText(typed);
    setRefusal(reason);
}

bool FormulaField::eventFilter(QObject* watched, QEvent* event) {
    // Escape cancels a material being typed: the project's, the last one taken, is shown again.
    if (watched == field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        const QString taken = stored();
        if (field->text() != taken || showsRefusal()) {
            showText(taken);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
