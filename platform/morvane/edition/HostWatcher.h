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

    // When wanted, runs show(true) if the window lies in a host that maps it or is on the
    // screen, else show(false); the window's mapping on the X server follows, also where the
    // toolkit already believes it shown or hidden. All with the X server grabbed: no host can
    // hide the window or hand it back to the root between the look and the mapping. Without X,
    // show(false).
    void showIfHosted(bool wanted, const std::function<void(bool)> &show);
    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // The window was moved to another parent, or mapped or unmapped by its host, or its host
    // was mapped, unmapped or came onto the screen.
    void placeChanged();

private:
    void followHost(quint32 host);

    quint64 m_window;
    quint32 m_host = 0;
};
