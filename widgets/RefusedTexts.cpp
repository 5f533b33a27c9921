#include "widgets/RefusedTexts.h"

#include "widgets/SpinBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocumentFragment>

#include <algorithm>
#include <utility>

namespace {

const char* const placeProperty = "quillonRefusalPlace";
const char* const rowWordProperty = "quillonRefusalRowWord";

std::vector<RefusedTexts::Refused>& refusals() {
    static std::vector<RefusedTexts::Refused> list;
    return list;
}

// The editor a field belongs to, named by the nearest place above it in its window; empty outside an editor.
QString placeOf(const QWidget* field) {
    for (const QWidget* w = field; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        const QVariant place = w->property(placeProperty);
        if (place.isValid()) {
            return place.toString();
        }
    }
    return QString();
}

// A label's words: plain text, without the colon that ends it.
QString labelWords(const QWidget* widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        text = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    } else if (const auto* list = qobject_cast<const QComboBox*>(widget)) {
        text = list->currentText(); // a label column that chooses the field's kind ("f-number")
    }
    text = text.simplified();
    while (text.endsWith(':')) {
        text.chop(1);
    }
    return text.trimmed();
}

bool isLabel(const QWidget* widget) {
    return widget && widget->isVisibleTo(widget->parentWidget()) &&
           (qobject_cast<const QLabel*>(widget) || qobject_cast<const QComboBox*>(widget)) &&
           !labelWords(widget).isEmpty();
}

// The layouts from the one that holds `target` (innermost first), each with the index of the item that leads
// to it.
bool pathTo(QLayout* layout, const QWidget* target, std::vector<std::pair<QLayout*, int>>& path) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == target || (item->layout() && pathTo(item->layout(), target, path))) {
            path.emplace_back(layout, i);
            return true;
        }
    }
    return false;
}

// The label before the item at `index` of `layout`: its form row's label, the nearest one to its left in its
// grid row, or the nearest one before it in its box.
QString labelBefore(QLayout* layout, int index) {
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        int row = 0;
        QFormLayout::ItemRole role = QFormLayout::LabelRole;
        form->getItemPosition(index, &row, &role);
        QLayoutItem* label = role == QFormLayout::FieldRole ? form->itemAt(row, QFormLayout::LabelRole) : nullptr;
        return label && isLabel(label->widget()) ? labelWords(label->widget()) : QString();
    }
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        for (int c = column - 1; c >= 0; --c) {
            QLayoutItem* item = grid->itemAtPosition(row, c);
            if (item && isLabel(item->widget())) {
                return labelWords(item->widget());
            }
        }
        return QString();
    }
    if (qobject_cast<QBoxLayout*>(layout)) {
        for (int i = index - 1; i >= 0; --i) {
            if (isLabel(layout->itemAt(i)->widget())) {
                return labelWords(layout->itemAt(i)->widget());
            }
        }
    }
    return QString();
}

// What a row of a table shows first: the text of a list, a line or an item ("Cu"); for a cell that shows a refused
// text, the value the project keeps there, never the text refused.
QString rowText(const QAbstractItemView* view, int row) {
    const QAbstractItemModel* model = view->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QModelIndex index = model->index(row, c);
        QString text;
        if (const QWidget* cell = view->indexWidget(index)) {
            const std::vector<RefusedTexts::Refused>& pending = refusals();
            const auto refused = std::find_if(pending.begin(), pending.end(),
                                              [cell](const RefusedTexts::Refused& r) { return r.shownIn == cell; });
            if (refused != pending.end()) {
                text = refused->kept();
            } else if (const auto* list = qobject_cast<const QComboBox*>(cell)) {
                text = list->currentText();
            } else if (const auto* line = qobject_cast<const QLineEdit*>(cell)) {
                text = line->text();
            }
        } else {
            text = model->data(index).toString();
        }
        text = text.simplified();
        if (!text.isEmpty()) {
            return text;
        }
    }
    return QString();
}

// A cell's entry of a table: "Translation X" by its headers; in a table whose rows are named (nameRows),
// "Filter 2 (Cu), Thickness".
QString cellName(const QAbstractItemView* view, const QWidget* cellWidget) {
    const QModelIndex cell = view->indexAt(cellWidget->mapTo(view->viewport(), cellWidget->rect().center()));
    if (!cell.isValid()) {
        return QString();
    }
    const QAbstractItemModel* model = view->model();
    QStringList words;
    const QString rowHeader = model->headerData(cell.row(), Qt::Vertical).toString().simplified();
    // Row numbers say nothing a user would look for.
    const bool rowNamedByHeader = !rowHeader.isEmpty() && rowHeader != QString::number(cell.row() + 1);
    if (rowNamedByHeader) {
        words << rowHeader;
    }
    const QString column = model->headerData(cell.column(), Qt::Horizontal).toString().simplified();
    if (!column.isEmpty() && column != QString::number(cell.column() + 1)) {
        words << column;
    }
    const QString rowWord = view->property(rowWordProperty).toString();
    if (rowNamedByHeader || rowWord.isEmpty()) {
        return words.join(' ');
    }
    // Two rows may show the same text (two copper filters): the row's place tells them apart.
    QString row = RefusedTexts::tr("%1 %2").arg(rowWord).arg(cell.row() + 1);
    if (const QString text = rowText(view, cell.row()); !text.isEmpty()) {
        row = RefusedTexts::tr("%1 (%2)").arg(row, text);
    }
    words.prepend(row);
    return words.join(", ");
}

bool sameField(const RefusedTexts::Refused& refused, const QString& place, const QString& field) {
    return refused.place == place && refused.field == field;
}

QString sentence(const QString& text) {
    return text.endsWith('.') || text.endsWith('?') ? text : text + '.';
}

} // namespace

void RefusedTexts::setPlace(QWidget* scope, const QString& place) {
    scope->setProperty(placeProperty, place.isEmpty() ? QVariant() : QVariant(place));
}

void RefusedTexts::nameRows(QAbstractItemView* view, const QString& word) {
    view->setProperty(rowWordProperty, word);
}

QString RefusedTexts::fieldName(const QWidget* field) {
    for (const QWidget* w = field; w && !w->isWindow(); w = w->parentWidget()) {
        QWidget* parent = w->parentWidget();
        if (!parent) {
            break;
        }
        if (const auto* view = qobject_cast<const QAbstractItemView*>(parent->parentWidget());
            view && parent == view->viewport()) {
            const QString name = cellName(view, w);
            if (!name.isEmpty()) {
                return name;
            }
        }
        std::vector<std::pair<QLayout*, int>> path;
        if (parent->layout() && pathTo(parent->layout(), w, path)) {
            for (const auto& [layout, index] : path) {
                const QString label = labelBefore(layout, index);
                if (!label.isEmpty()) {
                    return label;
                }
            }
        }
        if (const auto* group = qobject_cast<const QGroupBox*>(parent); group && !group->title().isEmpty()) {
            return group->title();
        }
    }
    return field->objectName();
}

void RefusedTexts::note(QWidget* field, const QString& typed, const QString& reason, std::function<QString()> kept,
                        std::function<void()> putBack) {
    const QString place = placeOf(field);
    if (place.isEmpty()) {
        return;
    }
    std::vector<Refused>& list = refusals();
    // One refusal per field: the latest text, in the place of an earlier one of the same field. Listed before the
    // field is named, so that a cell that names its row does so by the value kept.
    list.erase(std::remove_if(list.begin(), list.end(), [field](const Refused& r) { return r.shownIn == field; }),
               list.end());
    list.push_back({place, QString(), typed, reason, std::move(kept), field, std::move(putBack)});
    const QString name = fieldName(field);
    list.erase(
        std::remove_if(list.begin(), list.end() - 1, [&](const Refused& r) { return sameField(r, place, name); }),
        list.end() - 1);
    list.back().field = name;
}

void RefusedTexts::settle(QWidget* field) {
    std::vector<Refused>& list = refusals();
    const auto it = std::find_if(list.begin(), list.end(), [field](const Refused& r) { return r.shownIn == field; });
    QString place, name;
    if (it != list.end()) {
        place = it->place;
        name = it->field;
    } else {
        place = placeOf(field);
        if (place.isEmpty() || list.empty()) {
            return;
        }
        name = fieldName(field);
    }
    list.erase(std::remove_if(
                   list.begin(), list.end(),
                   [&](const Refused& r) { return r.shownIn == field || (!r.shownIn && sameField(r, place, name)); }),
               list.end());
}

bool RefusedTexts::takeBack(QWidget* field, QString& typed, QString& reason) {
    std::vector<Refused>& list = refusals();
    if (list.empty()) {
        return false;
    }
    const QString place = placeOf(field);
    if (place.isEmpty()) {
        return false;
    }
    const QString name = fieldName(field);
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const Refused& r) { return !r.shownIn && sameField(r, place, name); });
    if (it == list.end()) {
        return false;
    }
    typed = it->typed;
    reason = it->reason;
    list.erase(it);
    return true;
}

void RefusedTexts::endAll() {
    // Taken out of the list first: a field's put-back settles its refusal, which looks the list up again.
    const std::vector<Refused> ended = std::exchange(refusals(), {});
    for (const Refused& refused : ended) {
        if (refused.shownIn && refused.putBack) {
            refused.putBack();
        }
    }
    refusals().clear();
}

std::vector<RefusedTexts::Refused> RefusedTexts::pending() {
    return refusals();
}

bool RefusedTexts::confirm(QWidget* parent, const QString& question, const QString& goOn) {
    if (!ask(parent, question, goOn)) {
        return false;
    }
    // What is used is what the fields show from now on.
    endAll();
    return true;
}

bool RefusedTexts::ask(QWidget* parent, const QString& question, const QString& goOn) {
    // Ctrl+S right after typing: the text is the user's last word, read as Enter reads it.
    QWidget* focused = parent ? parent->window()->focusWidget() : QApplication::focusWidget();
    for (QWidget* w = focused; w; w = w->parentWidget()) {
        if (auto* entry = qobject_cast<SpinBox*>(w)) {
            entry->readTypedText();
            break;
        }
    }
    const std::vector<Refused> list = refusals();
    if (list.empty()) {
        return true;
    }
    QStringList lines;
    for (const Refused& refused : list) {
        lines << tr("%1, %2: %3 The project keeps %4.")
                     .arg(refused.place, refused.field, sentence(refused.reason), refused.kept());
    }
    QMessageBox box(QMessageBox::Warning, tr("Refused values"),
                    tr("These values were refused and are not in the project:") + "\n" + lines.join("\n"),
                    QMessageBox::NoButton, parent);
    box.setObjectName("refusedValuesQuestion");
    box.setInformativeText(question);
    QPushButton* use = box.addButton(goOn, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != use) {
        for (const Refused& refused : refusals()) {
            if (refused.shownIn && refused.shownIn->isVisible()) {
                refused.shownIn->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
        return false;
    }
    return true;
}
