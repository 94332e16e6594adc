// KxCloseProbe.exe: a stand-in for a running KX.exe with one visible window.
//   KxCloseProbe.exe [--answer <n>] [--ignore-close] [--ignore-term] [--no-window | --window-after <ms>]
// --answer: the reply to the end-of-session probe (default 1); --window-after: the window comes
// that long after "ready", as a program's does after its start-up. Prints "ready <pid>" once its
// window is registered (or is not yet to be) and "message <number>" for every message that reaches it.
#include <win/WindowDirectory.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int answerAt = args.indexOf(QStringLiteral("--answer"));
    const qint64 answer = answerAt > 0 ? args.value(answerAt + 1).toLongLong() : 1;
    const bool ignoreClose = args.contains(QStringLiteral("--ignore-close"));
    if (args.contains(QStringLiteral("--ignore-term")))
        std::signal(SIGTERM, SIG_IGN);

    std::unique_ptr<win::RegisteredWindow> window;
    const auto registerWindow = [&] {
        window = std::make_unique<win::RegisteredWindow>(QStringLiteral("Kestrix助手"), QString(),
                                                         [&](quint32 message, quint64, qint64) -> qint64 {
                                                             std::printf("message %u\n", message);
                                                             std::fflush(stdout);
                                                             if (message == win::WM_QUERYENDSESSION)
                                                                 return answer;
                                                             if (message == win::WM_CLOSE && !ignoreClose)
                                                                 QCoreApplication::quit();
                                                             return 0;
                                                         });
        if (!window->isValid()) {
            std::fprintf(stderr, "cannot register: %s\n", qPrintable(window->error()));
            std::exit(1);
        }
        window->setVisible(true);
    };
    const int windowAfterAt = args.indexOf(QStringLiteral("--window-after"));
    if (windowAfterAt > 0)
        QTimer::singleShot(args.value(windowAfterAt + 1).toInt(), registerWindow);
    else if (!args.contains(QStringLiteral("--no-window")))
        registerWindow();
    std::printf("ready %lld\n", static_cast<long long>(::getpid()));
    std::fflush(stdout);
    return app.exec();
}
