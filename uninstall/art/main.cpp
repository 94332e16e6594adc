// uninstall-art: draws the uninstaller skin's pictures at build time.
#include "UninstallArt.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char *argv[]) {
    // Painting text needs the GUI application object, although no window is opened.
    QGuiApplication app(argc, argv);
    // Wrong usage exits with 2, a failure to create or write with 1, so a build step can stop.
    if (argc != 2) {
        std::fprintf(stderr, "usage: uninstall-art <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QString error;
    // mkpath() also succeeds when the folder already exists, so repeated runs work.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "uninstall-art: cannot create %s\n", qPrintable(folder));
        return 1;
    }
    if (!drawUninstallArt(folder, &error)) {
        std::fprintf(stderr, "uninstall-art: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
