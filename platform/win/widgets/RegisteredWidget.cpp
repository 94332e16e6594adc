/*
 * Ties a top-level widget to its entry in the window directory, in both directions. An event
 * filter copies title, visibility, activation and native id from the widget into m_window, while
 * messages and activation requests come back through the two lambdas set in the constructor.
 * m_widget is a QPointer and reads null once the widget is being destroyed, so the paths back to
 * it test it first.
 */
#include "RegisteredWidget.h"

#include <QEvent>
#include <QWidget>

namespace win {

RegisteredWidget::RegisteredWidget(QWidget *widget, const QString &className, Handler handler)
    : QObject(widget), m_widget(widget), m_handler(std::move(handler)),
      m_window(widget->windowTitle(), className,
               [this](quint32 message, quint64 wParam, qint64 lParam) { return answer(message, wParam, lParam); }) {
    m_window.setActivationHandler([this] {
        if (m_widget) {
            m_widget->raise();
            m_widget->activateWindow();
        }
    });
    // The widget may already be on screen, in which case no Show event would follow to report it.
    m_window.setVisible(widget->isVisible());
    followNativeId();
    widget->installEventFilter(this);
}

qint64 RegisteredWidget::answer(quint32 message, quint64 wParam, qint64 lParam) {
    if (m_handler) {
        // A copy: the handler may delete the widget and with it this object.
        const Handler handler = m_handler;
        if (const auto reply = handler(message, wParam, lParam))
            return *reply;
    }
    switch (message) {
    case WM_CLOSE:
        // close() lets the widget refuse; the sender gets 0 either way.
        if (m_widget)
            m_widget->close();
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    default:
        return 0;
    }
}

void RegisteredWidget::followNativeId() {
    // internalWinId: never forces a native window into being just to report it.
    if (m_widget && quint64(m_widget->internalWinId()) != m_window.entry().nativeId)
        m_window.setNativeId(quint64(m_widget->internalWinId()));
}

bool RegisteredWidget::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        m_window.setTitle(m_widget->windowTitle());
        break;
    case QEvent::Show:
        // The id goes out before the entry turns visible.
        followNativeId();
        m_window.setVisible(true);
        break;
    case QEvent::Hide:
        m_window.setVisible(false);
        break;
    case QEvent::WindowActivate:
        m_window.raise();
        break;
    case QEvent::WinIdChange:
        followNativeId();
        break;
    default:
        break;
    }
    return false;
}

} // namespace win
