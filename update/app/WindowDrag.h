#pragma once
#include <QObject>
#include <QPoint>
#include <functional>

class QWidget;

// Lets the user drag a frameless window by pressing the left button on the window itself
// (not on its controls) inside the area that grabArea accepts (window coordinates).
class WindowDrag : public QObject {
public:
    using Area = std::function<bool(const QPoint &)>;
    WindowDrag(QWidget *window, Area grabArea);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    Area m_grabArea;
    QPoint m_offset;
    bool m_dragging = false;
};
