#pragma once
#include <QProcess>

#include <sys/types.h>
#include <unistd.h>

// A QProcess whose program ends with the process that started it, however that one ends: killed
// at the suite's time limit, or left through exit() (as QtTest does for -functions) with no
// destructor run. The kernel sends it SIGTERM once its starter is gone, so no server, window
// manager or helper of a test outlives the test. The signal follows the thread that started it:
// start it from a thread that lives as long as the program should.
class BoundProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;

private:
    pid_t m_starter = ::getpid();
};
