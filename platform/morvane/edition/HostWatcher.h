#pragma once
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <functional>

// Follows where one X window of this process lies: held by a window of another program (the
// player embedding the front end) or a child of the desktop's root. A held window is no
// desktop window: mapped there, no window manager manages it and the desktop never shows it
// by itself.
class HostWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit HostWatcher(quint64 window, QObject *parent = nullptr);
    ~HostWatcher() override;

    // Runs show(true) when the window lies in a host that maps it or is on the screen, else
    // show(false), with the X server grabbed: no host can hide the window or hand it back to
    // the root between the look and the mapping. Without X, show(false).
    void showIfHosted(const std::function<void(bool)> &show) const;
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // The window was moved to another parent, or mapped or unmapped by its host.
    void placeChanged();

private:
    quint64 m_window;
};
