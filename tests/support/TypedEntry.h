// Typing into a numeric entry as a user does: a click into the entry selects its number (not the prefix and
// unit), the typed text replaces it, and Enter hands the text to the entry.
#pragma once

#include "core/widgets/SpinBox.h"

#include <QString>
#include <QTest>

inline void typeIntoEntry(SpinBox* entry, const QString& text) {
    entry->setFocus();
    entry->selectNumber();
    QTest::keyClicks(entry, text);
    QTest::keyClick(entry, Qt::Key_Return);
}
