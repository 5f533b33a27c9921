#pragma once

// The texts of a combo box's entries, in their order.

#include <QComboBox>
#include <QStringList>

inline QStringList comboTexts(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) {
        texts << box->itemText(i);
    }
    return texts;
}
