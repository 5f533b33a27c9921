#pragma once

// Helpers of the viewer tests: the program's dark style sheet (the plots draw white on it) and mouse events
// sent straight to a widget, with the buttons held that a drag needs.

#include <QPoint>
#include <QString>

class QWidget;

QString darkStyleSheet();

void sendMouse(QWidget* widget, int type, const QPoint& pos, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons held = Qt::NoButton);
// A left-button drag from `from` to `to` in `steps` moves.
void dragMouse(QWidget* widget, const QPoint& from, const QPoint& to, int steps = 4);
// One wheel notch of `delta` (120 per notch; negative turns away from the user) at pos.
void sendWheel(QWidget* widget, const QPoint& pos, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
