// VemuroPlayer.exe: the edition's front end. One instance per machine; started by the library's
// Morv_LaunchVm and ended by Morv_ShutdownVm or VM-Quit.exe.
#include "EditionPaths.h"
#include "FrontendWindow.h"
#include "TestControl.h"

#include "win/NamedMutex.h"

#include <GoneWindowManager.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
    // The screen is drawn with QPainter alone. Probing the X server's GLX for every window
    // costs start-up time and, on a loaded X server, has held the first window for half a
    // minute, past the time Morv_LaunchVm waits.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    QApplication app(argc, argv);
    GoneWindowManager::ignoreItsCheckWindow();
    app.setQuitOnLastWindowClosed(false);
    win::NamedMutex single(EditionPaths::frontendMutex());
    if (!single.tryLock()) {
        std::fprintf(stderr, "VemuroPlayer: already running\n");
        return 0;
    }
    FrontendWindow window;
    // Tests may slow the boot down to see callers wait for the window.
    const int bootMs = TestControl::instance().value(QStringLiteral("VemuroPlayer"), QStringLiteral("startDelay"), 0);
    // And end it a while after its start, as a front end that dies does.
    const int lifetimeMs = TestControl::instance().value(QStringLiteral("VemuroPlayer"), QStringLiteral("lifetime"), 0);
    QTimer::singleShot(bootMs, &window, [&window, lifetimeMs] {
        if (!window.registerWindow()) {
            std::fprintf(stderr, "VemuroPlayer: cannot register the window\n");
            QCoreApplication::exit(1);
            return;
        }
        if (lifetimeMs > 0)
            QTimer::singleShot(lifetimeMs, &window, &QWidget::close);
    });
    return app.exec();
}
