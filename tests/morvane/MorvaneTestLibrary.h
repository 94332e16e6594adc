#pragma once
// Loads libMorvane.so from the program folder by absolute path, as KX does, and collects the
// events it reports.
#include "Morvane.h"

#include <QByteArray>
#include <QLibrary>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>
#include <thread>

struct MorvEvent {
    int type = 0;
    int code = 0;
    void *data = nullptr;
    QByteArray text; // data read as a string when the event carries the package name
    std::thread::id thread;
};

class MorvaneTestLibrary {
public:
    static MorvaneTestLibrary &instance();

    bool load();
    QString error() const { return m_library.errorString(); }
    template <typename F> F fn(const char *name) { return reinterpret_cast<F>(m_library.resolve(name)); }

    // Waits up to timeoutMs for the next event; type 0 when none came.
    // The machine's start alone may take minutes on a busy machine.
    MorvEvent next(int timeoutMs = 240000);
    // Every event that arrives within ms (used to prove that nothing more comes).
    QVector<MorvEvent> drain(int ms);

    static QString programDir();

private:
    static void MORV_CALL onEvent(int32_t type, int32_t code, char *data);

    QLibrary m_library;
    QMutex m_mutex;
    QWaitCondition m_arrived;
    QVector<MorvEvent> m_events;
};
