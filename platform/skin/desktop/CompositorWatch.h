#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>

// Whether the desktop composites translucent windows, and when that changes because a
// compositing manager starts or stops while the program runs. Without one, X draws the
// see-through pixels of a translucent window as black.
class CompositorWatch : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static CompositorWatch *instance();
    // True off X11 (the platform composites) and on X11 while a compositing manager runs.
    bool isCompositing() const;

signals:
    void compositingChanged(bool compositing);

private:
    CompositorWatch();
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;
    void recheck();

    bool m_compositing = false;
    int m_selectionNotify = -1; // the XFIXES selection-owner event, whose owner Qt tracks
};
