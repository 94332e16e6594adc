#pragma once
// Mouse gestures for the key-map widget tests: events go through QApplication::notify, so an
// ignored event reaches the parent as it does on screen.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace OverlayTest {
inline void send(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void press(QWidget *w, QPoint local, Qt::MouseButton button = Qt::LeftButton) {
    send(w, QEvent::MouseButtonPress, local, button, button);
}
inline void release(QWidget *w, QPoint local, Qt::MouseButton button = Qt::LeftButton) {
    send(w, QEvent::MouseButtonRelease, local, button, Qt::NoButton);
}
inline void hover(QWidget *w, QPoint local) {
    send(w, QEvent::MouseMove, local, Qt::NoButton, Qt::NoButton);
}
inline void click(QWidget *w, QPoint local, Qt::MouseButton button = Qt::LeftButton) {
    press(w, local, button);
    release(w, local, button);
}

// A press at local, moves by each step (in screen coordinates, counted from the press), and a
// release where the pointer ended. The widget may move under the pointer meanwhile.
inline void drag(QWidget *w, QPoint local, const QList<QPoint> &steps) {
    const QPoint start = w->mapToGlobal(local);
    press(w, local);
    QPoint global = start;
    for (const QPoint &step : steps) {
        global = start + step;
        QMouseEvent e(QEvent::MouseMove, w->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    QMouseEvent e(QEvent::MouseButtonRelease, w->mapFromGlobal(global), global, Qt::LeftButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
} // namespace OverlayTest
