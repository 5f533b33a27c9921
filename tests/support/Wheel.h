// A notch of the mouse wheel as the window system gives it.
#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

// A spontaneous wheel event to the deepest widget under `pos` (in `widget`'s coordinates): as with a real
// mouse, Qt hands it on to the parents while it is ignored, and gives the focus to a widget that takes the
// focus from the wheel. (A wheel event sent by a program is delivered to its receiver only.) Negative `delta`
// turns the wheel towards the user: a panel scrolls down, an entry steps down.
inline void turnWheel(QWidget* widget, const QPoint& pos, int delta = -120) {
    QWidget* target = widget->childAt(pos) != nullptr ? widget->childAt(pos) : widget;
    const QPoint local = target->mapFrom(widget, pos);
    QWheelEvent event(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() would clear the mark; the application's notify() is what the window system's delivery calls.
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

// A notch over the middle of `child`, one of `window`'s widgets.
inline void turnWheelOver(QWidget* window, QWidget* child, int delta = -120) {
    turnWheel(window, child->mapTo(window, child->rect().center()), delta);
}
