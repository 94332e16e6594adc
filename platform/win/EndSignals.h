#pragma once
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;

namespace win {

// SIGTERM, SIGINT and SIGHUP (a logout, kill, a terminal that goes) reach the program as a
// call on the thread that made this object, in its event loop, so that the program ends as
// its own quit does. The handler only writes the signal's number to a pipe. One per process;
// the signals' default actions come back when it goes.
class EndSignals : public QObject {
public:
    explicit EndSignals(std::function<void(int signal)> received, QObject *parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals &) = delete;
    EndSignals &operator=(const EndSignals &) = delete;

    // False when the signals could not be taken over; error() says why.
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    void readSignals();

    std::function<void(int)> m_received;
    QSocketNotifier *m_notifier = nullptr;
    QString m_error;
};

} // namespace win
