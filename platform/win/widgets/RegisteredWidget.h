#pragma once
#include <win/WindowDirectory.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QWidget;

namespace win {

// Makes a top-level widget a findable window: its entry follows the widget's title,
// visibility, activation (raise) and native window id. Owned by the widget (a child object),
// so the entry goes with it. Create on the GUI thread.
//
// Messages reach the handler on the GUI thread. What it leaves unanswered (nullopt) gets the
// default answer: WM_CLOSE closes the widget, WM_QUERYENDSESSION answers 1, anything else 0.
// A setForeground from another process raises and activates the widget.
class RegisteredWidget : public QObject {
public:
    using Handler = std::function<std::optional<qint64>(quint32 message, quint64 wParam, qint64 lParam)>;

    RegisteredWidget(QWidget *widget, const QString &className, Handler handler = {});

    RegisteredWindow &window() { return m_window; }
    WindowHandle handle() const { return m_window.handle(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    qint64 answer(quint32 message, quint64 wParam, qint64 lParam);
    void followNativeId();

    QPointer<QWidget> m_widget;
    Handler m_handler;
    RegisteredWindow m_window;
};

} // namespace win
