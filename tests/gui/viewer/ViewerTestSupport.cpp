/*
 * Builds Qt mouse and wheel events and delivers them with QApplication::sendEvent, so the widget
 * has handled each one when the call returns. A drag is one press, evenly spaced moves and one
 * release.
 */
#include "ViewerTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

QString darkStyleSheet() {
    QFile file(":/dark.qss");
    // A resource that cannot be opened gives an empty string.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void sendMouse(QWidget* widget, int type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(static_cast<QEvent::Type>(type), pos, widget->mapToGlobal(pos), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void dragMouse(QWidget* widget, const QPoint& from, const QPoint& to, int steps) {
    sendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing lets the last move land exactly on `to`: over 10 px in 4
        // steps the offsets are 3, 5, 8 and 10.
        const QPoint pos = from + (to - from) * i / steps;
        sendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

void sendWheel(QWidget* widget, const QPoint& pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}
