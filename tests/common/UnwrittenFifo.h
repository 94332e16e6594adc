#pragma once
#include <QString>
#include <functional>

// A FIFO nobody writes to: whatever opens it blocking waits for ever. returnsWithin() gives a call
// that may do so a wall-clock limit; past it the FIFO is opened for writing and closed again until
// the call ends, so that a test that finds the fault fails instead of hanging.
class UnwrittenFifo {
public:
    explicit UnwrittenFifo(const QString &path);
    ~UnwrittenFifo();
    UnwrittenFifo(const UnwrittenFifo &) = delete;
    UnwrittenFifo &operator=(const UnwrittenFifo &) = delete;

    bool isMade() const { return m_made; }
    QString path() const { return m_path; }
    // True when call returned within limitMs; false when it had to be freed.
    bool returnsWithin(const std::function<void()> &call, int limitMs) const;

private:
    QString m_path;
    bool m_made = false;
};
