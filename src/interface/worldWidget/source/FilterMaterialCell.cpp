#include "interface/worldWidget/source/FilterMaterialCell.h"

#include "interface/worldWidget/source/SourceWidget.h"
#include "widgets/FormulaField.h"
#include "widgets/RefusalLine.h"
#include "widgets/RefusedTexts.h"
#include "widgets/SpinBox.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolTip>

#include <utility>

FilterMaterialCell::FilterMaterialCell(QComboBox* combo, RefusalLine* line, std::function<QString()> stored)
    : QObject(combo), combo(combo), edit(combo->lineEdit()), line(line), stored(std::move(stored)) {
    combo->installEventFilter(this);
    if (edit) {
        edit->installEventFilter(this);
    }
}

void FilterMaterialCell::refuse(const QString& typed, const QString& refusal) {
    if (reason.isEmpty()) {
        ownToolTip = combo->toolTip();
    }
    reason = refusal;
    typedOver = stored();
    {
        const QSignalBlocker blocker(combo);
        // Return put the text into the list as an entry: a text that gives no material is none to choose.
        if (const int inserted = combo->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive); inserted >= 0) {
            combo->removeItem(inserted);
        }
        combo->setEditText(typed);
    }
    combo->setStyleSheet(SourceWidget::invalidMaterialStyle);
    combo->setToolTip(refusal);
    if (line) {
        line->setRefusal(combo, refusal);
    }
    // Nothing but an undo or a redo, which ends the refusal, changes the filter's material while the cell is gone.
    RefusedTexts::note(
        combo, typed, refusal, [kept = typedOver] { return kept; }, [this] { showStored(); });
}

void FilterMaterialCell::endRefusal() {
    if (reason.isEmpty()) {
        return;
    }
    // The tip that said the refusal goes with it, as an entry's does.
    if (QToolTip::isVisible() && QToolTip::text() == reason) {
        QToolTip::hideText();
    }
    reason.clear();
    combo->setToolTip(ownToolTip);
    if (line) {
        line->setRefusal(combo, QString());
    }
    RefusedTexts::settle(combo);
}

void FilterMaterialCell::showStored() {
    endRefusal();
    {
        const QSignalBlocker blocker(combo);
        combo->setCurrentText(stored());
    }
    combo->setStyleSheet(SourceWidget::plainMaterialStyle);
}

bool FilterMaterialCell::showsRefusalOver(const std::string& material) const {
    return !reason.isEmpty() && typedOver == QString::fromStdString(material);
}

void FilterMaterialCell::bringBackLeftRefusal() {
    QString typed;
    QString then;
    if (!RefusedTexts::takeBack(combo, typed, then)) {
        return;
    }
    // Refused now for the reason it has now; a text that gives a material now (the catalogue changed meanwhile)
    // stays with the refusal it had, for Return to take it or Escape to cancel it.
    const QString now = FormulaField::materialRefusal(typed);
    refuse(typed, now.isEmpty() ? SpinBox::refusedWhenTyped(then) : now);
}

bool FilterMaterialCell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == combo && event->type() == QEvent::Show && !shownBefore) {
        shownBefore = true;
        bringBackLeftRefusal();
    } else if ((watched == combo || watched == edit) && event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
               (!reason.isEmpty() || combo->currentText() != stored())) {
        showStored();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
