#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

// The key the screen shows as held ("按键 <name>"). It ends with the key's release, and also
// when the release never reaches the window (a window manager or another program took the
// keyboard in between): while it is shown, the X server is asked whether that key is still down.
// Without X the hint ends after a short time. GUI thread only.
class HeldKey : public QObject {
    Q_OBJECT
public:
    explicit HeldKey(QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    // keycode: the key's X key code (the event's native scan code); 0 when unknown.
    void press(const QString &name, quint32 keycode);
    void release();

signals:
    void changed();

private:
    bool stillDown();

    QString m_name;
    quint32 m_keycode = 0;
    QTimer m_check;
    int m_checksWithoutX = 0;
};
