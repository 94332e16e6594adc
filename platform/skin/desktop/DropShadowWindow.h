#pragma once
#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>
#include <functional>

// The window that shows a drop shadow around another window. The desktop must never treat it as
// a window of its own: no window manager manages it (so no frame of the manager's lies over the
// body and takes the pointer, and it gets no stacking layer of its own), its input shape is empty
// (clicks and drags reach whatever lies beneath), it never takes the focus, and it is stacked
// right below the window it shadows.
class DropShadowWindow : public QWidget, public QAbstractNativeEventFilter {
public:
    using Painter = std::function<void(QPainter &, const QRect &)>;

    // draw paints the shadow into the window's whole rectangle, over transparency.
    DropShadowWindow(QWidget *owner, Painter draw);
    ~DropShadowWindow() override;

    // Places the shadow at geometry (screen coordinates), shows it and puts it below the owner.
    void showAt(const QRect &geometry);
    // Stacks the shadow directly below the owner's top-level window (a window manager's frame).
    // A window manager that restacks the owner's frame, or puts another window between the two
    // (as xfwm4 does when its compositor comes back), finds the shadow put below it again.
    void stackBelowOwner();
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_owner;
    Painter m_draw;
    quint32 m_ownerTop = 0; // the owner's top-level window, whose restacking is heard
    bool m_watchingRoot = false; // the restacking of every top-level is heard too
};
