// Typing into a numeric entry as a user does, then Enter, which hands the text to the entry.
#pragma once

#include "widgets/SpinBox.h"

#include <QLineEdit>
#include <QString>
#include <QTest>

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
