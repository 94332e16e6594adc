// A stand-in host program that loads libHalvex.so by absolute path, as KX does.
//   halvex-host <library> firstrun <version> <appid> | menu <version> <appid>
// Prints "returned" once the call has returned, then "callback <type> <context ok>" with what
// the callback got (it may come before the call returns), then exits 0; exits 3 when no
// callback came within 30 s.
#include <Halvex.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QSemaphore>

#include <cstdio>
#include <unistd.h>

namespace {

int g_marker = 0;
QSemaphore g_called;
int g_upgradeType = 0;
bool g_contextKept = false;

int32_t onUpgradeChecked(UpgradeResult *result) {
    g_upgradeType = result->upgradeType;
    g_contextKept = result->context == &g_marker;
    g_called.release();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: halvex-host <library> firstrun|menu <version> <appid>\n");
        return 2;
    }
    QLibrary library(args.at(1));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 2;
    }
    const QByteArray version = args.at(3).toLocal8Bit();
    const QByteArray appid = args.at(4).toLocal8Bit();
    if (args.at(2) == QLatin1String("menu")) {
        auto callMenu = reinterpret_cast<decltype(&CallMenu)>(library.resolve("CallMenu"));
        if (!callMenu)
            return 2;
        callMenu(version.constData(), appid.constData());
        std::printf("returned\n");
        return 0;
    }
    auto callFirstRun = reinterpret_cast<decltype(&CallFirstRun)>(library.resolve("CallFirstRun"));
    if (!callFirstRun)
        return 2;
    callFirstRun(version.constData(), appid.constData(), &onUpgradeChecked, &g_marker);
    std::printf("returned\n");
    std::fflush(stdout);
    if (!g_called.tryAcquire(1, 30000))
        return 3;
    std::printf("callback %d %d\n", g_upgradeType, g_contextKept ? 1 : 0);
    std::fflush(stdout);
    // The library's check thread may still be winding down, as it would in KX, which goes on
    // running: end without the exit-time clean-up that would race it.
    _exit(0);
}
