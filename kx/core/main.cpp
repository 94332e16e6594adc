// KX.exe: single instance guard, the log, the hall and its event loop.
#include "LogMessageHandler.h"
#include "MorvLudoraEx.h"

#include <win/NamedMutex.h>
#include <win/widgets/SystemLanguage.h>
#include <win/WindowDirectory.h>

#include <QApplication>
#include <QScreen>

namespace {
constexpr quint32 MSG_SECOND_INSTANCE = 1025;
// A hung first instance must not hold the second one forever.
constexpr int kSecondInstanceSendMs = 10000;
} // namespace

int main(int argc, char *argv[]) {
    win::NamedMutex mutex(QStringLiteral("KX.EXE"));
    if (!mutex.tryLock()) {
        const win::WindowHandle running = win::WindowDirectory::findByTitle(QStringLiteral("Kestrix助手"));
        if (running)
            win::WindowDirectory::send(running, MSG_SECOND_INSTANCE, 0, 0, kSecondInstanceSendMs);
        return 0;
    }

    // The hall's windows are painted by widgets alone: raster windows spare loading the GL
    // stack, the largest part of the first window's creation otherwise. Before the application.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    qInstallMessageHandler(logMessageHandler);
    win::useSystemLanguage();

    MorvLudoraEx hall;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        hall.move((area.width() - hall.width()) / 2, (area.height() - hall.height()) / 2);
    }
    hall.show();
    return app.exec();
}
