#pragma once

// The texts of a combo box's entries, in their order, and an entry chosen as a user chooses it.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QTest>

inline QStringList comboTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}

// A click opens the list, a click on the entry `text` chooses it; false when there is no such entry or the
// list did not open and close.
inline bool chooseComboEntry(QComboBox* box, const QString& text) {
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        return false;
    }
    QTest::mouseClick(box, Qt::LeftButton);
    QAbstractItemView* view = box->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 5000)) {
        return false;
    }
    // The list takes no release for a double click's time after it opens (the release of the click that
    // opened it).
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QModelIndex entry = view->model()->index(index, box->modelColumn(), view->rootIndex());
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    return QTest::qWaitFor([view] { return !view->isVisible(); }, 5000);
}
