// A stand-in host program that loads libHalvex.so by absolute path, as KX does.
//   halvex-host <library> firstrun <version> <appid> | menu <version> <appid>
// Prints "returned" once the call has returned and "callback <type> <context ok>" from the
// callback, then exits 0; exits 3 when no callback came within 30 s.
#include <Halvex.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QSemaphore>

#include <cstdio>

namespace {

int g_marker = 0;
QSemaphore g_called;

int32_t onUpgradeChecked(UpgradeResult *result) {
    std::printf("callback %d %d\n", result->upgradeType, result->context == &g_marker ? 1 : 0);
    std::fflush(stdout);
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
    return g_called.tryAcquire(1, 30000) ? 0 : 3;
}
