#pragma once

// A panel taller than its scroll area with one widget near its top, as the editors sit in the properties
// panel, and the keyboard focus in a name field above the widget: where a wheel turned over the widget must
// scroll the panel rather than change the widget's value.

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

struct ScrolledPanel {
    explicit ScrolledPanel(QWidget* widget) {
        auto* panel = new QWidget;
        auto* layout = new QVBoxLayout(panel);
        name = new QLineEdit(panel);
        layout->addWidget(name);
        layout->addWidget(widget);
        layout->addSpacing(2000);
        area.setWidget(panel);
        area.resize(240, 200);
    }
    // Shown, with the keyboard focus in the name field; false when the window never showed.
    bool show() {
        area.show();
        if (!QTest::qWaitForWindowExposed(&area)) {
            return false;
        }
        name->setFocus();
        return true;
    }
    int scrolled() const { return area.verticalScrollBar()->value(); }

    QScrollArea area;
    QLineEdit* name = nullptr;
};
