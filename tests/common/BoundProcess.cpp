#include "BoundProcess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Between fork and exec: async-signal-safe calls only.
void BoundProcess::setupChildProcess() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The starter may have gone before the signal was asked for.
    if (::getppid() != m_starter)
        ::_exit(127);
}
