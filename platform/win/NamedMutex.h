#pragma once
#include <QString>

namespace win {

// A machine-wide named mutex: an flock'd file under <root>/run/mutex/. The kernel frees it
// when the holding process dies, also on SIGKILL.
class NamedMutex {
public:
    explicit NamedMutex(const QString &name);
    ~NamedMutex(); // releases
    NamedMutex(const NamedMutex &) = delete;
    NamedMutex &operator=(const NamedMutex &) = delete;

    // Takes the mutex without waiting. False when another holder has it ("already exists"),
    // also another NamedMutex of this process, or the file cannot be opened (see error()).
    // Names are case-sensitive.
    bool tryLock();
    // Waits until the mutex is free, then takes it. False only when the file cannot be used.
    bool lock();
    void unlock();
    bool isLocked() const { return m_locked; }
    QString error() const { return m_error; }

    // True when some process holds the mutex now.
    static bool isHeld(const QString &name);

private:
    bool acquire(int operation);

    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
    QString m_error;
};

} // namespace win
