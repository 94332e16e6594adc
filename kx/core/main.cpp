// KX.exe: single instance guard, the log, the hall and its event loop.
#include "LogMessageHandler.h"
#include "MorvLudoraEx.h"

#include <GoneWindowManager.h>
#include <win/EndSignals.h>
#include <win/NamedMutex.h>
#include <win/SystemRoot.h>
#include <win/WindowDirectory.h>
#include <win/widgets/SystemLanguage.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <QtDebug>

#include <cstdio>

namespace {
constexpr quint32 MSG_SECOND_INSTANCE = 1025;
// A hung first instance must not hold the second one forever.
constexpr int kSecondInstanceSendMs = 10000;
// The first hall holds the mutex from its first moment, but its window comes only with the end
// of its start-up, which a slow machine may take this long for.
constexpr int kStartingHallWaitMs = 60000;

enum class FirstHall { Woken, Ended, Silent };

// Wakes the hall that holds the mutex, once its window is there. Ended: it went meanwhile, and
// the mutex is now ours.
FirstHall wakeFirstHall(win::NamedMutex &mutex) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (const win::WindowHandle running = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"))) {
            win::WindowDirectory::send(running, MSG_SECOND_INSTANCE, 0, 0, kSecondInstanceSendMs);
            return FirstHall::Woken;
        }
        if (mutex.tryLock())
            return FirstHall::Ended;
        if (waited.elapsed() >= kStartingHallWaitMs)
            return FirstHall::Silent;
        QThread::msleep(50);
    }
}
} // namespace

int main(int argc, char *argv[]) {
    // Waiting mends no machine folder the hall cannot use.
    if (QString error; !win::systemRootUsable(&error)) {
        std::fprintf(stderr, "KX.exe: cannot use the system root %s\n", qPrintable(error));
        return 1;
    }
    win::NamedMutex mutex(QStringLiteral("KX.EXE"));
    if (!mutex.tryLock() && !mutex.error().isEmpty()) {
        // No other hall holds it: its file cannot be used.
        std::fprintf(stderr, "KX.exe: cannot use the system root %s: %s\n", qPrintable(win::systemRoot()),
                     qPrintable(mutex.error()));
        return 1;
    }
    if (!mutex.isLocked()) {
        switch (wakeFirstHall(mutex)) {
        case FirstHall::Woken:
            return 0;
        case FirstHall::Silent:
            std::fprintf(stderr, "KX.exe: a hall is running but shows no window; not started twice\n");
            return 1;
        case FirstHall::Ended:
            break; // this one is the hall now
        }
    }

    // The hall's windows are painted by widgets alone: raster windows spare loading the GL
    // stack, the largest part of the first window's creation otherwise. Before the application.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    // The version the hall reports to the upgrade service is the one its file carries.
    QCoreApplication::setApplicationVersion(QStringLiteral(KX_FILE_VERSION_STRING));
    qInstallMessageHandler(logMessageHandler);
    GoneWindowManager::ignoreItsCheckWindow();
    win::useSystemLanguage();

    // Before the hall: a signal that comes during its construction is taken up by its loop.
    win::EndSignals endSignals([](int signal) {
        if (MorvLudoraEx *hall = MorvLudoraEx::instance())
            hall->quitOnEndSignal(signal);
    });
    if (!endSignals.isValid())
        qWarning().noquote() << "end signals:" << endSignals.error();

    MorvLudoraEx hall;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        hall.move((area.width() - hall.width()) / 2, (area.height() - hall.height()) / 2);
    }
    hall.show();
    return app.exec();
}
