/*
 * Watches the window's mouse events and moves the window for as long as a drag begun in the grab
 * area lasts.
 */
#include "WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

WindowDrag::WindowDrag(QWidget *window, Area grabArea)
    : QObject(window), m_window(window), m_grabArea(std::move(grabArea)) {
    window->installEventFilter(this);
}

bool WindowDrag::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        m_dragging = mouse->button() == Qt::LeftButton && m_grabArea(mouse->pos());
        // The pointer's distance from the window's corner, in screen coordinates; keeping it
        // constant makes the window follow without a jump.
        m_offset = mouse->globalPos() - m_window->pos();
        break;
    }
    case QEvent::MouseMove:
        if (m_dragging)
            m_window->move(static_cast<QMouseEvent *>(event)->globalPos() - m_offset);
        break;
    case QEvent::MouseButtonRelease:
        m_dragging = false;
        break;
    default:
        break;
    }
    // The window still handles the event itself.
    return false;
}
