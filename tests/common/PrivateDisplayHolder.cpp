// Holds a private display with a window manager, as a test does, and ends the way a test may
// end without its destructors: private-display-holder <openbox|xfwm4> <wait|exit>. Prints the
// display's process ids once it is up; "wait" then waits to be killed, "exit" leaves through exit().
#include "PrivateDisplay.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool xfwm4 = args.value(0) == QLatin1String("xfwm4");
    PrivateDisplay display;
    if (!display.start(xfwm4 ? PrivateDisplay::NoCompositor : PrivateDisplay::WithCompositor) ||
        !display.startWindowManager(xfwm4 ? PrivateDisplay::Xfwm4Compositor : PrivateDisplay::Openbox)) {
        std::fprintf(stderr, "private display: %s\n", qPrintable(display.error()));
        return 1;
    }
    for (qint64 id : display.processIds())
        std::printf("%lld ", static_cast<long long>(id));
    std::printf("\n");
    std::fflush(stdout);
    if (args.value(1) == QLatin1String("exit"))
        std::exit(0);
    for (;;)
        QThread::sleep(60);
}
