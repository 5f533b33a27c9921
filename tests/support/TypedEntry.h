// Typing into a numeric entry as a user does, then Enter, which hands the text to the entry.
#pragma once

#include "widgets/SpinBox.h"

#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

// A click into the entry selects its number (not the prefix and unit): the typed number replaces it.
inline void typeIntoEntry(SpinBox* entry, const QString& number) {
    entry->setFocus();
    entry->selectNumber();
    QTest::keyClicks(entry, number);
    QTest::keyClick(entry, Qt::Key_Return);
}

// The whole text selected first: the typed text, prefix and unit included, replaces it.
inline void retypeEntry(SpinBox* entry, const QString& text) {
    entry->setFocus();
    entry->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(entry, text);
    QTest::keyClick(entry, Qt::Key_Return);
}

// Types a text into a table's cell through its editor (a click, a double click, the text, Enter), as a user does.
inline void typeIntoCell(QTableWidget* table, int row, int column, const QString& text) {
    const QPoint centre = table->visualItemRect(table->item(row, column)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, centre);
    QPointer<QLineEdit> editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr) << "no cell editor opened";
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The view commits the text and closes its editor from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&editor] { return editor.isNull(); }, 10000));
}
