// A process that owns one registered window and reports what reaches it on stdout, so that
// tests can watch messages arrive in another process.
//   windir-owner <title> [className] [propertyName]
// Prints "ready <pid> <handle>" once registered, then "message <msg> <wParam> <lParam> gui=<0|1>"
// for each message. Messages: TestAdd answers wParam + lParam, TestBlock blocks the GUI thread
// until a line comes on stdin, TestNested runs a nested event loop until the next message has been handled (printing
// "nested done" as it ends), TestUnregister unregisters the window inside its handler and then
// ends the process, WM_QUERYENDSESSION answers 1, WM_CLOSE ends the process.
#include "WindowOwnerProtocol.h"

#include <win/WindowDirectory.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: windir-owner <title> [className] [propertyName]\n");
        return 2;
    }

    QEventLoop *nested = nullptr; // the loop a TestNested handler runs, while it runs
    std::unique_ptr<win::RegisteredWindow> window;
    window = std::make_unique<win::RegisteredWindow>(
        args.value(0), args.value(1),
        [&app, &nested, &window](quint32 message, quint64 wParam, qint64 lParam) -> qint64 {
            const bool onGuiThread = QThread::currentThread() == app.thread();
            std::printf("message %u %llu %lld gui=%d\n", message, static_cast<unsigned long long>(wParam),
                        static_cast<long long>(lParam), onGuiThread ? 1 : 0);
            std::fflush(stdout);
            // The nested loop ends after this handler has returned into it.
            if (nested && message != windirtest::TestNested)
                QTimer::singleShot(0, nested, &QEventLoop::quit);
            switch (message) {
            case windirtest::TestAdd:
                return qint64(wParam) + lParam;
            case windirtest::TestBlock: {
                char line[64];
                if (!std::fgets(line, sizeof line, stdin))
                    std::fprintf(stderr, "windir-owner: stdin closed while blocked\n");
                return 0;
            }
            case windirtest::TestNested: {
                QEventLoop loop;
                nested = &loop;
                loop.exec();
                nested = nullptr;
                std::printf("nested done\n");
                std::fflush(stdout);
                return 0;
            }
            case windirtest::TestUnregister:
                window.reset();
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
                return 0;
            case win::WM_QUERYENDSESSION:
                return 1;
            case win::WM_CLOSE:
                QCoreApplication::quit();
                return 0;
            default:
                return 0;
            }
        });
    if (!window->isValid()) {
        std::fprintf(stderr, "cannot register: %s\n", qPrintable(window->error()));
        return 1;
    }
    if (args.size() > 2)
        window->setProperty(args.at(2), 1);
    window->setVisible(true);
    std::printf("ready %lld %llu\n", static_cast<long long>(::getpid()),
                static_cast<unsigned long long>(window->handle()));
    std::fflush(stdout);
    return app.exec();
}
