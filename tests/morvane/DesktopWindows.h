#pragma once
// What the X server of $DISPLAY says of its windows, on a connection of its own: which windows
// were mapped as windows of the desktop (children of the root) since this object was made, and
// what a window manager wrote on a window. Only ever asks.
#include <QByteArray>
#include <QRect>
#include <QVector>
#include <optional>

struct xcb_connection_t;

class DesktopWindows {
public:
    DesktopWindows();
    ~DesktopWindows();
    DesktopWindows(const DesktopWindows &) = delete;
    DesktopWindows &operator=(const DesktopWindows &) = delete;

    bool isConnected() const { return m_connection != nullptr; }
    // Every window mapped as a child of the root since construction, in order; complete up to
    // every request the server carried out before this call.
    QVector<quint32> mappedOnTheDesktop();

    std::optional<quint32> parentOf(quint32 window);
    bool isViewable(quint32 window);
    std::optional<QRect> geometry(quint32 window);
    bool hasProperty(quint32 window, const QByteArray &name);
    // The CARDINAL or WINDOW values of a property; empty when it is not set.
    QVector<quint32> values(quint32 window, const QByteArray &name);
    quint32 root() const { return m_root; }

private:
    quint32 atom(const QByteArray &name);
    void takeEvents();

    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
    QVector<quint32> m_mapped;
};
